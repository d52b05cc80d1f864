#include "render/shadow/ShadowUtil.h"

#include <cmath>

namespace {

constexpr float kOrthoLargestFloat = 3.4028235e38f;

// The box's 12 triangles over corners numbered 4x + 2y + z.
constexpr int kOrthoBoxTriangles[12][3] = {{0, 1, 2}, {1, 2, 3}, {4, 5, 6}, {5, 6, 7}, {0, 2, 4}, {2, 4, 6},
                                           {1, 3, 5}, {3, 5, 7}, {0, 1, 4}, {1, 4, 5}, {2, 3, 6}, {3, 6, 7}};

// Each clip at most doubles the list and there are four clips.
constexpr int kMaxOrthoClippedTriangles = 16;

struct OrthoClipTriangle {
    Vector3 mVertex[3];
    bool mbCulled;
};

float& OrthoAxis(Vector3& v, int axis) {
    return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
}

float OrthoAxis(const Vector3& v, int axis) {
    return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
}

// The point of segment a-b at the plane's coordinate.
Vector3 OrthoCrossing(const Vector3& a, const Vector3& b, int axis, float bound) {
    const float t = (bound - OrthoAxis(a, axis)) / (OrthoAxis(b, axis) - OrthoAxis(a, axis));
    Vector3 p = a + (b - a) * t;
    OrthoAxis(p, axis) = bound;
    return p;
}

}  // namespace

namespace ShadowUtil {

bool ComputeNearAndFar(float& nearPlane, float& farPlane, const Vector3& orthoMin, const Vector3& orthoMax,
                       const Vector3* boxCorners) {
    float zMin = kOrthoLargestFloat, zMax = -kOrthoLargestFloat;
    // x > min.x, x < max.x, y > min.y, y < max.y.
    const int axes[4] = {0, 0, 1, 1};
    const float bounds[4] = {orthoMin.x, orthoMax.x, orthoMin.y, orthoMax.y};
    const bool above[4] = {true, false, true, false};

    for (const auto& triangle : kOrthoBoxTriangles) {
        OrthoClipTriangle list[kMaxOrthoClippedTriangles];
        int count = 1;
        for (int k = 0; k < 3; ++k) list[0].mVertex[k] = boxCorners[triangle[k]];
        list[0].mbCulled = false;

        for (int plane = 0; plane < 4; ++plane) {
            const int axis = axes[plane];
            const float bound = bounds[plane];
            auto inside = [&](const Vector3& v) {
                return above[plane] ? OrthoAxis(v, axis) > bound : OrthoAxis(v, axis) < bound;
            };
            for (int t = 0; t < count; ++t) {
                OrthoClipTriangle& tri = list[t];
                if (tri.mbCulled) continue;
                bool in[3];
                int insideCount = 0;
                for (int k = 0; k < 3; ++k) insideCount += (in[k] = inside(tri.mVertex[k])) ? 1 : 0;
                if (insideCount == 0) {
                    tri.mbCulled = true;
                } else if (insideCount == 1) {
                    const int i = in[0] ? 0 : (in[1] ? 1 : 2);
                    const Vector3 a = tri.mVertex[i], b = tri.mVertex[(i + 1) % 3],
                                  c = tri.mVertex[(i + 2) % 3];
                    tri.mVertex[0] = a;
                    tri.mVertex[1] = OrthoCrossing(a, b, axis, bound);
                    tri.mVertex[2] = OrthoCrossing(a, c, axis, bound);
                } else if (insideCount == 2) {
                    const int o = !in[0] ? 0 : (!in[1] ? 1 : 2);
                    const Vector3 a = tri.mVertex[(o + 1) % 3], b = tri.mVertex[(o + 2) % 3],
                                  out = tri.mVertex[o];
                    const Vector3 bc = OrthoCrossing(b, out, axis, bound),
                                  ac = OrthoCrossing(a, out, axis, bound);
                    tri.mVertex[0] = a;
                    tri.mVertex[1] = b;
                    tri.mVertex[2] = bc;
                    if (count < kMaxOrthoClippedTriangles) {
                        OrthoClipTriangle& second = list[count++];
                        second.mVertex[0] = a;
                        second.mVertex[1] = bc;
                        second.mVertex[2] = ac;
                        second.mbCulled = false;
                    }
                }
            }
        }
        for (int t = 0; t < count; ++t) {
            if (list[t].mbCulled) continue;
            for (const Vector3& v : list[t].mVertex) {
                zMin = std::fmin(zMin, v.z);
                zMax = std::fmax(zMax, v.z);
            }
        }
    }
    nearPlane = -zMax;
    farPlane = -zMin;
    return zMax > zMin;
}

void MapShadowProjectionToPixels(Vector3& orthoMin, Vector3& orthoMax, const Vector3* corners, int size) {
    (void)corners;
    if (size < 1) return;
    const float texels = static_cast<float>(size);
    for (int axis = 0; axis < 3; ++axis) {
        float low = OrthoAxis(orthoMin, axis), high = OrthoAxis(orthoMax, axis);
        const float half = (high - low) * 0.5f / texels;
        high += half;
        low -= half;
        const float texel = (high - low) / texels;
        // A flat axis has no texel to snap to; keep it, as one whose bounds are not finite.
        if (!(texel > 0.0f) || !std::isfinite(texel) || !std::isfinite(low) || !std::isfinite(high)) continue;
        OrthoAxis(orthoMin, axis) = std::floor(low / texel) * texel;
        OrthoAxis(orthoMax, axis) = std::floor(high / texel) * texel;
    }
}

}  // namespace ShadowUtil
