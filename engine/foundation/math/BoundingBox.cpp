#include "foundation/math/BoundingBox.h"

#include <cmath>

#include "foundation/math/GeometryQueries.h"
#include "foundation/math/Sphere.h"

const BoundingBox::FaceRecord BoundingBox::faces[6] = {
    {{7, 3, 2, 6}, Vector3(0.0f, 1.0f, 0.0f)},  {{4, 5, 1, 0}, Vector3(0.0f, -1.0f, 0.0f)},
    {{0, 1, 2, 3}, Vector3(-1.0f, 0.0f, 0.0f)}, {{4, 7, 6, 5}, Vector3(1.0f, 0.0f, 0.0f)},
    {{0, 3, 7, 4}, Vector3(0.0f, 0.0f, -1.0f)}, {{1, 5, 6, 2}, Vector3(0.0f, 0.0f, 1.0f)},
};

const BoundingBox::EdgeRecord BoundingBox::edges[12] = {
    {0, 1, 6, 4, Vector3(0.0f, 0.0f, 1.0f)},  {1, 2, 36, 4, Vector3(0.0f, 1.0f, 0.0f)},
    {2, 3, 5, 4, Vector3(0.0f, 0.0f, 1.0f)},  {3, 0, 20, 4, Vector3(0.0f, 1.0f, 0.0f)},
    {5, 4, 10, 8, Vector3(0.0f, 0.0f, 1.0f)}, {4, 7, 24, 8, Vector3(0.0f, 1.0f, 0.0f)},
    {7, 6, 9, 8, Vector3(0.0f, 0.0f, 1.0f)},  {6, 5, 40, 8, Vector3(0.0f, 1.0f, 0.0f)},
    {0, 4, 18, 2, Vector3(1.0f, 0.0f, 0.0f)}, {5, 1, 34, 2, Vector3(1.0f, 0.0f, 0.0f)},
    {2, 6, 33, 1, Vector3(1.0f, 0.0f, 0.0f)}, {7, 3, 17, 1, Vector3(1.0f, 0.0f, 0.0f)},
};

const int32_t BoundingBox::parallel_edges[12] = {8, 9, 10, 11, 1, 3, 5, 7, 0, 2, 4, 6};

namespace {

constexpr float kLargestFloat = 3.4028235e38f;

float Component(const Vector3& v, int axis) {
    return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
}

void SetComponent(Vector3& v, int axis, float value) {
    (axis == 0 ? v.x : (axis == 1 ? v.y : v.z)) = value;
}

bool Near(float a, float b) {
    return std::fabs(a - b) <= 1e-6f;
}

}  // namespace

void BoundingBox::Start() {
    mMin = Vector3(kLargestFloat, kLargestFloat, kLargestFloat);
    mMax = -mMin;
}

void BoundingBox::Finalize() {
    for (int axis = 0; axis < 3; ++axis) {
        if (Component(mMin, axis) > Component(mMax, axis)) {
            SetComponent(mMin, axis, 0.0f);
            SetComponent(mMax, axis, 0.0f);
        }
    }
}

Vector3 BoundingBox::GetCorner(int index) const {
    bool b0 = (index & 1) != 0;
    bool b1 = (index & 2) != 0;
    return Vector3((index & 4) ? mMax.x : mMin.x, b1 ? mMax.y : mMin.y, (b0 != b1) ? mMax.z : mMin.z);
}

uint32_t BoundingBox::GetRegionCode(const Vector3& p) const {
    uint32_t code = 0;
    if (p.y > mMax.y) code |= 1;
    if (p.y < mMin.y) code |= 2;
    if (p.x < mMin.x) code |= 4;
    if (p.x > mMax.x) code |= 8;
    if (p.z < mMin.z) code |= 16;
    if (p.z > mMax.z) code |= 32;
    return code;
}

Vector3 BoundingBox::PointOnBox(const Vector3& p) const {
    Vector3 r = p;
    for (int axis = 0; axis < 3; ++axis) {
        if (!(Component(r, axis) >= Component(mMin, axis))) SetComponent(r, axis, Component(mMin, axis));
        if (Component(r, axis) > Component(mMax, axis)) SetComponent(r, axis, Component(mMax, axis));
    }
    return r;
}

void BoundingBox::TranslateFace(int face, const Vector3& v) {
    switch (face) {
        case eFaceMaxY:
            mMax.y += v.y;
            break;
        case eFaceMinY:
            mMin.y += v.y;
            break;
        case eFaceMaxX:
            mMax.x += v.x;
            break;
        case eFaceMinX:
            mMin.x += v.x;
            break;
        case eFaceMaxZ:
            mMax.z += v.z;
            break;
        case eFaceMinZ:
            mMin.z += v.z;
            break;
        default:
            break;
    }
}

Vector3 BoundingBox::GetFaceCenter(int face) const {
    Vector3 c = GetCenter();
    switch (face) {
        case eFaceMaxY:
            c.y = mMax.y;
            break;
        case eFaceMinY:
            c.y = mMin.y;
            break;
        case eFaceMaxX:
            c.x = mMax.x;
            break;
        case eFaceMinX:
            c.x = mMin.x;
            break;
        case eFaceMinZ:
            c.z = mMin.z;
            break;
        default:
            c.z = mMax.z;
            break;
    }
    return c;
}

void BoundingBox::GetEnclosingSphere(Sphere& out) const {
    out.mCenter = GetCenter();
    out.mRadius = (mMax - mMin).Length() * 0.5f;
}

int BoundingBox::CycleEdges(int face, bool forward) {
    static const int kCycle[6] = {1, 16, 8, 32, 4, 2};
    for (int i = 0; i < 6; ++i)
        if (kCycle[i] == face) return kCycle[forward ? (i + 1) % 6 : (i + 5) % 6];
    return 0;
}

bool BoundingBox::CollideWithSphere(const Sphere& s) const {
    float d = 0.0f;
    for (int axis = 0; axis < 3; ++axis) {
        float c = Component(s.mCenter, axis);
        float lo = Component(mMin, axis);
        float hi = Component(mMax, axis);
        if (c < lo)
            d += (c - lo) * (c - lo);
        else if (c > hi)
            d += (c - hi) * (c - hi);
    }
    return !(d > s.mRadius * s.mRadius);
}

namespace {

// The faces in the order segments visit them: minimum x, maximum x, minimum y, maximum y, minimum z,
// maximum z, each selected by its region bit.
struct BoxPlane {
    int bit;
    int axis;
    bool max;
};
constexpr BoxPlane kBoxPlanes[6] = {{4, 0, false}, {8, 0, true}, {2, 1, false}, {1, 1, true}, {16, 2, false}, {32, 2, true}};

}  // namespace

bool BoundingBox::LineCrossesFace(const Vector3& start, const Vector3& delta, int face, Vector3& p, float& s) const {
    const BoxPlane& plane = kBoxPlanes[face];
    float d = Component(delta, plane.axis);
    if (d == 0.0f) return false;  // parallel to the plane
    float bound = Component(plane.max ? mMax : mMin, plane.axis);
    s = (bound - Component(start, plane.axis)) * (1.0f / d);
    p = start + delta * s;
    SetComponent(p, plane.axis, bound);
    for (int other = 0; other < 3; ++other) {
        if (other == plane.axis) continue;
        float c = Component(p, other);
        if (!(c >= Component(mMin, other) && c <= Component(mMax, other))) return false;
    }
    return true;
}

bool BoundingBox::LineIntersection(const Vector3& start, const Vector3& end, int planeMask, Vector3& hit,
                                   float& s) const {
    float best = 2.0f;
    bool found = false;
    Vector3 bestPoint;
    const Vector3 delta = end - start;
    for (int face = 0; face < 6; ++face) {
        if (!(planeMask & kBoxPlanes[face].bit)) continue;
        Vector3 p;
        float t = 0.0f;
        if (!LineCrossesFace(start, delta, face, p, t) || !(t < best)) continue;
        best = t;
        bestPoint = p;
        found = true;
    }
    if (!found) return false;
    hit = bestPoint;
    s = best;
    return true;
}

bool BoundingBox::LineIntersection(const Vector3& start, const Vector3& end, int planeMask) const {
    const Vector3 delta = end - start;
    for (int face = 0; face < 6; ++face) {
        if (!(planeMask & kBoxPlanes[face].bit)) continue;
        Vector3 p;
        float t = 0.0f;
        if (LineCrossesFace(start, delta, face, p, t)) return true;
    }
    return false;
}

bool BoundingBox::CollideWithTriangle(const Vector3& a, const Vector3& b, const Vector3& c) const {
    uint32_t ca = GetRegionCode(a), cb = GetRegionCode(b), cc = GetRegionCode(c);
    if (ca & cb & cc) return false;
    if (ca == 0 || cb == 0 || cc == 0) return true;

    Vector3 hit;
    float s;
    if (LineIntersection(a, b, static_cast<int>(ca ^ cb), hit, s) ||
        LineIntersection(b, c, static_cast<int>(cb ^ cc), hit, s) ||
        LineIntersection(c, a, static_cast<int>(cc ^ ca), hit, s))
        return true;

    Vector3 n = (b - a).Cross(c - a).Normalized();
    float na = n.Dot(a);
    const Vector3 diagonals[4][2] = {
        {mMin, mMax},
        {Vector3(mMin.x, mMin.y, mMax.z), Vector3(mMax.x, mMax.y, mMin.z)},
        {Vector3(mMin.x, mMax.y, mMin.z), Vector3(mMax.x, mMin.y, mMax.z)},
        {Vector3(mMin.x, mMax.y, mMax.z), Vector3(mMax.x, mMin.y, mMin.z)},
    };
    for (const auto& diagonal : diagonals) {
        const Vector3& from = diagonal[0];
        const Vector3& to = diagonal[1];
        float ds = n.Dot(from) - na;
        float de = n.Dot(to) - na;
        if ((ds >= 0.0f) != (de >= 0.0f)) {
            Vector3 crossing = from + (to - from) * (ds / (ds - de));
            if (IsPointOnTriangle(crossing, a, b, c)) return true;
        }
    }
    return false;
}

int BoundingBox::HitFace(const Vector3& p) const {
    if (Near(p.z, mMax.z)) return eFaceMaxZ;
    if (Near(p.z, mMin.z)) return eFaceMinZ;
    if (Near(p.x, mMax.x)) return eFaceMaxX;
    if (Near(p.x, mMin.x)) return eFaceMinX;
    if (Near(p.y, mMax.y)) return eFaceMaxY;
    return eFaceMinY;
}

int BoundingBox::HitFace(const Vector3& origin, const Vector3& dir, Vector3* hit) const {
    Vector3 far = origin + dir * 1000.0f;
    uint32_t codeOrigin = GetRegionCode(origin);
    uint32_t codeFar = GetRegionCode(far);
    Vector3 point;
    if (codeOrigin == 0) {
        point = origin;
    } else {
        if (codeOrigin & codeFar) return 0;
        // Only the planes the probe crosses are tested, so the nearest accepted crossing is
        // where it enters the box, also when the far end lies inside.
        float s;
        if (!LineIntersection(origin, far, static_cast<int>(codeOrigin ^ codeFar), point, s)) return 0;
    }
    if (hit) *hit = point;
    return HitFace(point);
}
