#include "foundation/math/PlacedVolumes.h"

#include <algorithm>
#include <cmath>

namespace {

Vector3 WorldCenter(const Sphere& s, const Transform& t) {
    return t.mTrans + s.mCenter * t.mRot;
}

bool InsideInclusive(const Vector3& p, const Vector3& lo, const Vector3& hi) {
    return p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y && p.z >= lo.z && p.z <= hi.z;
}

}  // namespace

bool IsOverlapping(const Sphere& a, const Transform& ta, const Sphere& b, const Transform& tb) {
    return (WorldCenter(a, ta) - WorldCenter(b, tb)).Length() < a.mRadius + b.mRadius;
}

bool IsContaining(const Sphere& a, const Transform& ta, const Sphere& b, const Transform& tb) {
    return (WorldCenter(a, ta) - WorldCenter(b, tb)).Length() < a.mRadius - b.mRadius;
}

bool IsOverlapping(const BoundingBox& box, const Transform& tbox, const Sphere& s, const Transform& ts) {
    Vector3 c = tbox.InverseTransformPoint(WorldCenter(s, ts));
    Vector3 r(s.mRadius, s.mRadius, s.mRadius);
    return InsideInclusive(c, box.mMin - r, box.mMax + r);
}

bool IsContaining(const BoundingBox& box, const Transform& tbox, const Sphere& s, const Transform& ts) {
    Vector3 c = tbox.InverseTransformPoint(WorldCenter(s, ts));
    Vector3 r(s.mRadius, s.mRadius, s.mRadius);
    return InsideInclusive(c, box.mMin + r, box.mMax - r);
}

bool IsContaining(const Sphere& s, const Transform& ts, const BoundingBox& box, const Transform& tbox) {
    Vector3 c = tbox.InverseTransformPoint(WorldCenter(s, ts));
    for (int i = 0; i < 8; ++i) {
        Vector3 corner((i & 1) ? box.mMin.x : box.mMax.x, (i & 2) ? box.mMin.y : box.mMax.y,
                       (i & 4) ? box.mMin.z : box.mMax.z);
        if (!((corner - c).Length() < s.mRadius)) return false;
    }
    return true;
}

bool IsOverlapping(const BoundingBox& a, const Transform& ta, const BoundingBox& b, const Transform& tb) {
    float reachA = std::sqrt(std::max(a.mMax.LengthSquared(), a.mMin.LengthSquared()));
    float reachB = std::sqrt(std::max(b.mMax.LengthSquared(), b.mMin.LengthSquared()));
    if ((ta.mTrans - tb.mTrans).Length() >= reachA + reachB) return false;

    Vector3 centerA = ta.mTrans + a.GetCenter() * ta.mRot;
    Vector3 centerB = tb.mTrans + b.GetCenter() * tb.mRot;
    Vector3 halfA = (a.mMax - a.mMin) * 0.5f;
    Vector3 halfB = (b.mMax - b.mMin) * 0.5f;
    const Vector3 axesA[3] = {Vector3(1, 0, 0) * ta.mRot, Vector3(0, 1, 0) * ta.mRot,
                              Vector3(0, 0, 1) * ta.mRot};
    const Vector3 axesB[3] = {Vector3(1, 0, 0) * tb.mRot, Vector3(0, 1, 0) * tb.mRot,
                              Vector3(0, 0, 1) * tb.mRot};
    Vector3 between = centerB - centerA;

    auto separated = [&](const Vector3& axis) {
        float ra = std::fabs(axesA[0].Dot(axis)) * halfA.x + std::fabs(axesA[1].Dot(axis)) * halfA.y +
                   std::fabs(axesA[2].Dot(axis)) * halfA.z;
        float rb = std::fabs(axesB[0].Dot(axis)) * halfB.x + std::fabs(axesB[1].Dot(axis)) * halfB.y +
                   std::fabs(axesB[2].Dot(axis)) * halfB.z;
        return std::fabs(between.Dot(axis)) > ra + rb;
    };

    for (int i = 0; i < 3; ++i)
        if (separated(axesA[i]) || separated(axesB[i])) return false;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (separated(axesA[i].Cross(axesB[j]))) return false;
    return true;
}

bool IsContaining(const BoundingBox& outer, const Transform& to, const BoundingBox& inner,
                  const Transform& ti) {
    Quaternion toOuter = to.mRot.Conjugate();
    Quaternion relRot = toOuter * ti.mRot;
    Vector3 offset = (ti.mTrans - to.mTrans) * toOuter;
    for (int i = 0; i < 8; ++i) {
        Vector3 p = offset + inner.GetCorner(i) * relRot;
        if (!InsideInclusive(p, outer.mMin, outer.mMax)) return false;
    }
    return true;
}
