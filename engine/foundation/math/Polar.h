#pragma once

#include <cstdint>

#include "foundation/math/Curve.h"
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

// The spline segment of Polar values: the number curve over the three floats, one by one.
template <>
struct Curve<Polar> {
    Polar mA;
    Polar mB;
    Polar mC;
    Polar mD;

    Polar GetPoint(float u) const {
        return {Component(&Polar::mR).GetPoint(u), Component(&Polar::mTheta).GetPoint(u),
                Component(&Polar::mPhi).GetPoint(u)};
    }
    Polar GetDerivative(float u) const {
        return {Component(&Polar::mR).GetDerivative(u), Component(&Polar::mTheta).GetDerivative(u),
                Component(&Polar::mPhi).GetDerivative(u)};
    }

protected:
    Curve<float> Component(float Polar::*member) const {
        return Curve<float>{mA.*member, mB.*member, mC.*member, mD.*member};
    }
};

template <>
struct CatmullRomCurve<Polar> : Curve<Polar> {
    void Setup(const Polar& p0, const Polar& p1, const Polar& p2, const Polar& p3) {
        for (float Polar::*member : {&Polar::mR, &Polar::mTheta, &Polar::mPhi}) {
            CatmullRomCurve<float> c;
            c.Setup(p0.*member, p1.*member, p2.*member, p3.*member);
            mA.*member = c.mA;
            mB.*member = c.mB;
            mC.*member = c.mC;
            mD.*member = c.mD;
        }
    }
};
