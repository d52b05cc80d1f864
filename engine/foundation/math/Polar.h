#pragma once

#include <cstdint>

#include "foundation/math/Vector.h"
#include "foundation/text/String.h"

// Reflection names, declared only: the registration is in PolarDescription.cpp.
class MetaClassDescription;

// A direction or offset as a radius, an angle about Vector3::Up (mTheta) and an angle about
// the X axis (mPhi), in radians.
struct Polar {
    static constexpr char kMetaTypeName[] = "Polar";
    float mR = 0.0f;
    float mTheta = 0.0f;
    float mPhi = 0.0f;

    constexpr Polar() = default;
    constexpr Polar(float r, float theta, float phi) : mR(r), mTheta(theta), mPhi(phi) {}
    // mPhi is the pitch Quaternion::SetDirection uses: a positive y gives a negative mPhi.
    explicit Polar(const Vector3& v);
    // (mR cos mPhi sin mTheta, mR sin mPhi, mR cos mPhi cos mTheta): a positive mPhi raises
    // the vector, so a vector converted to Polar and back comes out as (x, -y, z).
    explicit operator Vector3() const;

    String ToString() const;
    void FromString(const String& text);
    // Every member within 1e-6 of the other's.
    static bool Equivalent(const Polar& a, const Polar& b);

    static void InternalGetMetaClassDescription(MetaClassDescription* d);
};
