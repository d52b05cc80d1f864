#include "foundation/math/Sphere.h"

#include <algorithm>
#include <cmath>

bool Sphere::CollideWithCone(const Vector3& apex, const Vector3& axis, float length,
                             float cosHalfAngle) const {
    Vector3 v = mCenter - apex;
    float d2 = v.LengthSquared();
    float reach = mRadius + length;
    if (d2 > reach * reach) return false;
    if (d2 < mRadius * mRadius) return true;
    float h = v.Dot(axis);
    if (h < -mRadius) return false;
    Vector3 w = v - axis * h;
    float ws = w.LengthSquared();
    float l = ws < 1e-20f ? 1.0f : std::sqrt(ws);
    float s = std::sqrt(1.0f - cosHalfAngle * cosHalfAngle);
    if (!(l > (s / cosHalfAngle) * h)) return true;
    Vector3 side = (w / l) * s + axis * cosHalfAngle;
    float t = std::clamp(v.Dot(side), 0.0f, length);
    return (v - side * t).LengthSquared() < mRadius * mRadius;
}

bool Sphere::FullyContains(const Sphere& other) const {
    if (other.mRadius == 0.0f || std::isnan(other.mRadius)) return true;
    return !((mCenter - other.mCenter).Length() + other.mRadius > mRadius * 1.0001f);
}

void Sphere::Merge(const Sphere& other) {
    if (mRadius == 0.0f) {
        *this = other;
        return;
    }
    Vector3 delta = other.mCenter - mCenter;
    float l = delta.Length();
    if (l + mRadius <= other.mRadius * 1.0001f) {
        *this = other;
        return;
    }
    if (other.mRadius != 0.0f && l + other.mRadius > mRadius * 1.0001f) {
        float radius = (other.mRadius + l + mRadius) * 0.5f;
        mCenter = mCenter + delta * ((other.mRadius + l - mRadius) * 0.5f / l);
        mRadius = radius;
    }
}
