#include "render/shadow/ShadowCasterVolume.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "foundation/math/Quaternion.h"
#include "foundation/memory/TempBuffer.h"

namespace {

using VolumeEdge = int32_t[2];

// The work area as it lies in the temporary block: two vertex lists, then two edge lists.
static_assert(sizeof(Vector3) == 12, "the work area is laid out for three-float vectors");
static_assert(2 * ShadowCasterVolume::kMaxVertices * sizeof(Vector3) +
                      2 * ShadowCasterVolume::kMaxEdges * sizeof(VolumeEdge) ==
                  ShadowCasterVolume::kWorkAreaBytes,
              "the work area is two vertex lists and two edge lists");

float VolumeAxis(const Vector3& v, int axis) {
    return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
}

void GrowBounds(BoundingBox& out, const Vector3& v) {
    if (v.x < out.mMin.x) out.mMin.x = v.x;
    if (v.y < out.mMin.y) out.mMin.y = v.y;
    if (v.z < out.mMin.z) out.mMin.z = v.z;
    if (v.x > out.mMax.x) out.mMax.x = v.x;
    if (v.y > out.mMax.y) out.mMax.y = v.y;
    if (v.z > out.mMax.z) out.mMax.z = v.z;
}

void GrowByCellCorners(BoundingBox& out, const Vector3* corners) {
    for (int i = 0; i < 8; ++i) GrowBounds(out, corners[i]);
}

// Chooses the axes a cap polygon is walked on: the axis of largest extent (ties go to z, then y) and the
// one of middle extent.
void CapPolygonAxes(const BoundingBox& bounds, int& mainAxis, int& secondAxis) {
    const Vector3 extent = bounds.mMax - bounds.mMin;
    if (extent.z >= extent.y && extent.z >= extent.x)
        mainAxis = 2;
    else if (extent.y >= extent.x)
        mainAxis = 1;
    else
        mainAxis = 0;
    const int a = (mainAxis + 1) % 3, b = (mainAxis + 2) % 3;
    const int high = a > b ? a : b, low = a > b ? b : a;
    secondAxis = VolumeAxis(extent, high) >= VolumeAxis(extent, low) ? high : low;
}

}  // namespace

ShadowCasterVolume::ShadowCasterVolume() : mPlaneCount(0), mDirection(0.0f, 0.0f, 0.0f), mbSweptBox(false) {
    for (ShadowPlane& plane : mPlanes) plane = ShadowPlane{Vector3(0.0f, 0.0f, 0.0f), 0.0f};
    for (Vector3& corner : mBoxCorners) corner = Vector3(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < 8; ++i) mBoxX[i] = mBoxY[i] = mBoxZ[i] = 0.0f;
}

void ShadowCasterVolume::MakeExtrudedBox(const Vector3& center, const Vector3* corners,
                                         const Vector3& direction, float length) {
    (void)center;
    mPlaneCount = 0;
    for (int i = 0; i < 8; ++i) {
        mBoxCorners[i] = corners[i];
        mBoxX[i] = corners[i].x;
        mBoxY[i] = corners[i].y;
        mBoxZ[i] = corners[i].z;
    }
    mDirection = direction;
    mbSweptBox = true;
    // Bit i: face i of the box is turned away from the light.
    int awayFaces = 0;
    for (int i = 0; i < 6; ++i) {
        const int32_t* k = BoundingBox::faces[i].mCorners;
        const Vector3 normal =
            ShadowMath::SafeNormalize((corners[k[1]] - corners[k[0]]).Cross(corners[k[3]] - corners[k[0]]));
        if (normal.Dot(direction) > -1e-6f) awayFaces |= 1 << i;
    }
    const Vector3 sweep = direction * length;
    for (const BoundingBox::EdgeRecord& edge : BoundingBox::edges) {
        const int shared = awayFaces & edge.mFaces;
        // An edge between two faces turned the same way is not on the silhouette.
        if (shared == 0 || shared == edge.mFaces) continue;
        const bool forward = shared == edge.mLoop;
        const Vector3& q = forward ? corners[edge.mCorner1] : corners[edge.mCorner0];
        const Vector3& p = forward ? corners[edge.mCorner0] : corners[edge.mCorner1];
        const Vector3 normal = ShadowMath::SafeNormalize((p - q).Cross(sweep));
        if (mPlaneCount < kMaxPlanes) mPlanes[mPlaneCount++] = ShadowPlane{normal, -normal.Dot(q)};
    }
}

void ShadowCasterVolume::MakeCone(const Matrix4& frame, float coneAngle) {
    const float half = coneAngle * 0.5f;
    const Vector3 normals[4] = {
        Vector3::Right * Quaternion(Vector3::Up, half),
        Vector3::Left * Quaternion(Vector3::Up, -half),
        Vector3::Down * Quaternion(Vector3::Right, half),
        Vector3::Up * Quaternion(Vector3::Right, -half),
    };
    for (int i = 0; i < 4; ++i) mPlanes[i] = ShadowMath::TransformPlane(ShadowPlane{normals[i], 0.0f}, frame);
    mPlaneCount = 4;
    mbSweptBox = false;
}

bool ShadowCasterVolume::Intersect(BoundingBox& out, const Vector3* corners) const {
    out.Start();
    return _ClipCell(out, corners, nullptr);
}

bool ShadowCasterVolume::_IntersectUnlessWithin(BoundingBox& out, const Vector3* corners, float keptMinZ,
                                                float keptMaxZ) const {
    out.Start();
    const float kept[2] = {keptMinZ, keptMaxZ};
    return _ClipCell(out, corners, kept);
}

bool ShadowCasterVolume::_IntersectBoxWithCaster(BoundingBox& out, const Vector3* corners) const {
    return _ClipCell(out, corners, nullptr);
}

void ShadowCasterVolume::DebugRender(ZqRenderInstManager& manager,
                                     const RenderPrimitiveParams& params) const {
    (void)manager;
    (void)params;
}

bool ShadowCasterVolume::_SeparatedFromCell(const Vector3* corners) const {
    if (!mbSweptBox) return false;
    // The swept box is the box moved along the whole sweep line, so on any axis across the sweep it covers
    // exactly the box's own interval; a convex cell and it are apart when, on the axis across the sweep and
    // one of the cell's edges, their intervals are apart (the planes' own axes were tested by the caller).
    // The cell's edges run along x and y (its near and far faces) and along its four corner rays.
    const Vector3 edges[6] = {corners[1] - corners[0], corners[3] - corners[0], corners[4] - corners[0],
                              corners[5] - corners[1], corners[6] - corners[2], corners[7] - corners[3]};
    // The margin: far above the rounding of the clipping, at the scale of the coordinates involved.
    float scale = 0.0f;
    for (const Vector3* v : {&corners[0], &corners[6], &mBoxCorners[0], &mBoxCorners[7]})
        scale = std::max(scale, std::max(std::fabs(v->x), std::max(std::fabs(v->y), std::fabs(v->z))));
    const float margin = 1e-4f * scale;
    for (const Vector3& edge : edges) {
        const Vector3 axis = mDirection.Cross(edge);
        const float lengthSquared = axis.LengthSquared();
        if (!(lengthSquared > 1e-12f * edge.LengthSquared())) continue;  // the edge runs along the sweep
        float cellMin = 3.4e38f, cellMax = -3.4e38f, boxMin = 3.4e38f, boxMax = -3.4e38f;
        for (int i = 0; i < 8; ++i) {
            const float c = axis.Dot(corners[i]), b = axis.Dot(mBoxCorners[i]);
            cellMin = std::min(cellMin, c);
            cellMax = std::max(cellMax, c);
            boxMin = std::min(boxMin, b);
            boxMax = std::max(boxMax, b);
        }
        const float gap = std::max(boxMin - cellMax, cellMin - boxMax);
        if (gap > 0.0f && gap * gap > margin * margin * lengthSquared) return true;
    }
    return false;
}

bool ShadowCasterVolume::_DepthsWithin(const Vector3* corners, float minZ, float maxZ) const {
    if (!mbSweptBox) return false;
    const Vector3& d = mDirection;
    float scale = 0.0f;
    for (const Vector3* v : {&corners[0], &corners[6], &mBoxCorners[0], &mBoxCorners[6]})
        scale = std::max(scale, std::max(std::fabs(v->x), std::max(std::fabs(v->y), std::fabs(v->z))));
    // The clipping's rounding, the side faces' own (their corners are made at two depths) and the silhouette's
    // tolerance are all far below this.
    const float margin = 2e-3f * scale;
    // What the clipping keeps lies in the cell's depth range and in the sweep of the box.
    float low = corners[0].z, high = corners[4].z;
    // A side face (points a, b, c on it, `inside` within the cell; normal n, not of unit length) bounds the
    // sweep line through a box point q on one side: n.(q + t d) + e >= 0 gives t >= or <= -(n.q + e) / (n.d),
    // so the depth q.z + t d.z is above or below z(q) = q.z - d.z (n.q + e) / (n.d), which is linear in q:
    // its extremes over the box are at its corners.
    static constexpr int kFaces[4][4] = {{0, 3, 4, 1}, {1, 2, 5, 0}, {0, 1, 4, 3}, {3, 2, 7, 0}};
    for (const auto& face : kFaces) {
        const Vector3& a = corners[face[0]];
        Vector3 n = (corners[face[1]] - a).Cross(corners[face[2]] - a);
        if (n.Dot(corners[face[3]] - a) < 0.0f) n = n * -1.0f;
        const float along = n.Dot(d);
        // A face the sweep runs nearly along bounds nothing worth its rounding.
        if (!(along * along > 0.0025f * n.LengthSquared())) continue;
        const float k = d.z / along;
        // z(q) = g.q + h
        const float gx = -k * n.x, gy = -k * n.y, gz = 1.0f - k * n.z, h = k * n.Dot(a);
        float zMin = 3.4e38f, zMax = -3.4e38f;
        for (int i = 0; i < 8; ++i) {
            const float z = gx * mBoxX[i] + gy * mBoxY[i] + gz * mBoxZ[i] + h;
            zMin = std::min(zMin, z);
            zMax = std::max(zMax, z);
        }
        // along < 0 bounds t from above, along > 0 from below; d.z turns that into depth.
        if ((along < 0.0f) == (d.z > 0.0f))
            high = std::min(high, zMax);
        else
            low = std::max(low, zMin);
    }
    return std::isfinite(low) && std::isfinite(high) && std::isfinite(margin) && low - margin >= minZ &&
           high + margin <= maxZ;
}

bool ShadowCasterVolume::_ClipCell(BoundingBox& out, const Vector3* corners, const float* kept) const {
    // Clipping only ever shrinks the hexahedron, so a plane that keeps all 8 corners keeps everything
    // clipped from them too and can be left out; one that keeps none leaves nothing.
    int cutting[kMaxPlanes];
    int cuttingCount = 0;
    const int planeCount = mPlaneCount < kMaxPlanes ? mPlaneCount : kMaxPlanes;
    for (int p = 0; p < planeCount; ++p) {
        int inside = 0;
        for (int i = 0; i < 8; ++i) inside += mPlanes[p].mNormal.Dot(corners[i]) + mPlanes[p].mD >= 0.0f;
        if (inside == 0) return false;
        if (inside < 8) cutting[cuttingCount++] = p;
    }
    if (cuttingCount == 0) {
        GrowByCellCorners(out, corners);
        return true;
    }
    // Most cells a caster's swept bounds cover lie beside its shadow without being wholly outside one of
    // its planes; the clipping would end with nothing left after several cuts.
    if (kept && _DepthsWithin(corners, kept[0], kept[1])) return false;
    if (_SeparatedFromCell(corners)) return false;
    TempBuffer block;
    void* memory = block.Allocate(kWorkAreaBytes, 16);
    if (!memory) {
        GrowByCellCorners(out, corners);
        return true;
    }
    Vector3* vertexLists[2] = {static_cast<Vector3*>(memory), static_cast<Vector3*>(memory) + kMaxVertices};
    VolumeEdge* edgeLists[2] = {reinterpret_cast<VolumeEdge*>(vertexLists[1] + kMaxVertices),
                                reinterpret_cast<VolumeEdge*>(vertexLists[1] + kMaxVertices) + kMaxEdges};
    int current = 0;
    int vertexCount = 8, edgeCount = 12;
    std::memcpy(static_cast<void*>(vertexLists[0]), corners, 8 * sizeof(Vector3));
    for (int i = 0; i < 12; ++i) {
        edgeLists[0][i][0] = BoundingBox::edges[i].mCorner0;
        edgeLists[0][i][1] = BoundingBox::edges[i].mCorner1;
    }

    int newIndex[kMaxVertices];
    float distance[kMaxVertices];
    int cap[kMaxVertices];
    for (int c = 0; c < cuttingCount; ++c) {
        const ShadowPlane& plane = mPlanes[cutting[c]];
        const Vector3* inVertices = vertexLists[current];
        const VolumeEdge* inEdges = edgeLists[current];
        Vector3* outVertices = vertexLists[current ^ 1];
        VolumeEdge* outEdges = edgeLists[current ^ 1];

        // Without branches: every vertex is copied to the next free place, which only a kept one takes.
        int kept = 0;
        for (int i = 0; i < vertexCount; ++i) {
            const float s = plane.mNormal.Dot(inVertices[i]) + plane.mD;
            const int keep = s >= 0.0f;
            distance[i] = s;
            outVertices[kept] = inVertices[i];
            newIndex[i] = keep ? kept : -1;
            kept += keep;
        }
        if (kept == 0) return false;
        if (kept == vertexCount) continue;

        // The cut edges end on the plane; their new ends are the vertices of the cap polygon.
        int capCount = 0;
        BoundingBox capBounds;
        capBounds.Start();
        int outEdgeCount = 0;
        bool overflow = false;
        for (int e = 0; e < edgeCount && !overflow; ++e) {
            const int a = inEdges[e][0], b = inEdges[e][1];
            const bool keepA = newIndex[a] >= 0, keepB = newIndex[b] >= 0;
            if (!keepA && !keepB) continue;
            if (outEdgeCount >= kMaxEdges) {
                overflow = true;
                break;
            }
            if (keepA && keepB) {
                outEdges[outEdgeCount][0] = newIndex[a];
                outEdges[outEdgeCount][1] = newIndex[b];
                ++outEdgeCount;
                continue;
            }
            if (kept >= kMaxVertices) {
                overflow = true;
                break;
            }
            const float sa = distance[a], sb = distance[b];
            const Vector3 crossing = inVertices[a] + (inVertices[b] - inVertices[a]) * (sa / (sa - sb));
            outVertices[kept] = crossing;
            cap[capCount++] = kept;
            GrowBounds(capBounds, crossing);
            outEdges[outEdgeCount][0] = keepA ? newIndex[a] : kept;
            outEdges[outEdgeCount][1] = keepA ? kept : newIndex[b];
            ++outEdgeCount;
            ++kept;
        }

        if (!overflow && capCount >= 2) {
            int mainAxis = 2, secondAxis = 1;
            CapPolygonAxes(capBounds, mainAxis, secondAxis);
            // Each cap vertex's coordinates on the two axes, read once.
            float keyMain[kMaxVertices], keySecond[kMaxVertices];
            for (int i = 0; i < capCount; ++i) {
                keyMain[i] = VolumeAxis(outVertices[cap[i]], mainAxis);
                keySecond[i] = VolumeAxis(outVertices[cap[i]], secondAxis);
            }
            // Insertion sort on the main axis, ties on the second (stable, no allocation); `order` holds
            // places in cap[].
            int order[kMaxVertices];
            for (int i = 0; i < capCount; ++i) {
                int j = i - 1;
                while (j >= 0 && (keyMain[i] < keyMain[order[j]] ||
                                  (keyMain[i] == keyMain[order[j]] && keySecond[i] < keySecond[order[j]]))) {
                    order[j + 1] = order[j];
                    --j;
                }
                order[j + 1] = i;
            }
            // The cap is convex, so the line from its first to its last vertex (on the two axes of largest
            // extent) parts it into two chains: walk out along the one below the line and back along the
            // other, then round to the first. A split at the first vertex's second coordinate alone would
            // cross the polygon (a bow tie) whenever the ends differ on that axis or several vertices share
            // the main coordinate, and the next plane would then cut false edges and lose part of the cell.
            const int first = order[0], last = order[capCount - 1];
            const float dm = keyMain[last] - keyMain[first];
            const float ds = keySecond[last] - keySecond[first];
            auto below = [&](int place) {
                return dm * (keySecond[place] - keySecond[first]) - ds * (keyMain[place] - keyMain[first]) < 0.0f;
            };
            int previous = cap[first];
            auto link = [&](int vertex) {
                if (outEdgeCount >= kMaxEdges) {
                    overflow = true;
                    return;
                }
                outEdges[outEdgeCount][0] = previous;
                outEdges[outEdgeCount][1] = vertex;
                ++outEdgeCount;
                previous = vertex;
            };
            for (int i = 1; i < capCount - 1 && !overflow; ++i)
                if (below(order[i])) link(cap[order[i]]);
            if (!overflow) link(cap[last]);
            for (int i = capCount - 2; i >= 1 && !overflow; --i)
                if (!below(order[i])) link(cap[order[i]]);
            if (capCount > 2 && !overflow) link(cap[first]);
        }
        if (overflow) {
            // The work area cannot hold this clip: the whole cell is the safe answer.
            GrowByCellCorners(out, corners);
            return true;
        }
        current ^= 1;
        vertexCount = kept;
        edgeCount = outEdgeCount;
    }
    for (int i = 0; i < vertexCount; ++i) GrowBounds(out, vertexLists[current][i]);
    return true;
}
