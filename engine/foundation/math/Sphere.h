#pragma once

#include "foundation/math/Vector.h"

class MetaClassDescription;

// Bounding sphere; a radius of exactly 0 marks an empty sphere for Merge and FullyContains.
struct Sphere {
    static constexpr char kMetaTypeName[] = "Sphere";

    Vector3 mCenter;
    float mRadius = 0.0f;

    constexpr Sphere() = default;
    constexpr Sphere(const Vector3& center, float radius) : mCenter(center), mRadius(radius) {}

    // Cone from apex along a unit axis, with the given length and cosine of the half angle.
    bool CollideWithCone(const Vector3& apex, const Vector3& axis, float length, float cosHalfAngle) const;
    // With a tolerance of 1e-4 of this radius; an empty other sphere is always contained.
    bool FullyContains(const Sphere& other) const;
    // Grows this sphere to the smallest sphere around both.
    void Merge(const Sphere& other);

    // "mCenter" then "mRadius" (SphereDescription.cpp).
    static void InternalGetMetaClassDescription(MetaClassDescription* d);
};
