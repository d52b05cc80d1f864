#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

// One segment of a uniform Catmull-Rom spline through four control points p0 .. p3, running from p1 (u = 0)
// to p2 (u = 1). For number types the four members are the coefficients of the cubic in u:
// point(u) = mA u^3 + mB u^2 + mC u + mD. Types that cannot be added or scaled specialise the curve and keep
// control points in the members instead. A segment lives for one evaluation on the caller's stack.
template <typename T>
struct Curve {
    T mA{};
    T mB{};
    T mC{};
    T mD{};

    T GetPoint(float u) const;
    T GetDerivative(float u) const;
};

template <typename T>
struct CatmullRomCurve : Curve<T> {
    // Fills the coefficients for the segment from p1 to p2, p0 being the point before and p3 the one after.
    void Setup(const T& p0, const T& p1, const T& p2, const T& p3);
};

// The segment parameter the curves evaluate: below 0 (or not a number) gives 0, above 1 gives 1.
inline float CurveClampParameter(float u) {
    if (!(u > 0.0f)) return 0.0f;
    if (1.0f - u < 0.0f) return 1.0f;
    return u;
}

// Truncation toward zero of a float into an int: values beyond the int range saturate, NaN gives 0.
inline int32_t CurveTruncToInt(float v) {
    if (!(v == v)) return 0;
    if (v >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// a + b and a - b of ints, wrapping as 32-bit two's complement instead of overflowing.
inline int32_t CurveWrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t CurveWrapSub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// Number types (float, Vector3: anything with + - and * float). The coefficients are evaluated in this order
// so that every instance rounds alike.
template <typename T>
void CatmullRomCurve<T>::Setup(const T& p0, const T& p1, const T& p2, const T& p3) {
    this->mA = ((p1 * 1.5f - p0 * 0.5f) - p2 * 1.5f) + p3 * 0.5f;
    this->mB = ((p0 - p1 * 2.5f) + p2 * 2.0f) - p3 * 0.5f;
    this->mC = (p2 - p0) * 0.5f;
    this->mD = p1;
}

template <typename T>
T Curve<T>::GetPoint(float u) const {
    u = CurveClampParameter(u);
    return ((mA * u + mB) * u + mC) * u + mD;
}

template <typename T>
T Curve<T>::GetDerivative(float u) const {
    u = CurveClampParameter(u);
    return (mA * (3.0f * u) + mB * 2.0f) * u + mC;
}

// Integers: the coefficients are computed in float and truncated toward zero; points and derivatives are
// computed in float from them and truncated again.
template <>
struct Curve<int32_t> {
    int32_t mA = 0;
    int32_t mB = 0;
    int32_t mC = 0;
    int32_t mD = 0;

    int32_t GetPoint(float u) const {
        u = CurveClampParameter(u);
        return CurveTruncToInt(float(mD) + (float(mC) + (float(mB) + float(mA) * u) * u) * u);
    }
    int32_t GetDerivative(float u) const {
        u = CurveClampParameter(u);
        return CurveTruncToInt((float(mA) * (3.0f * u) + 2.0f * float(mB)) * u + float(mC));
    }
};

template <>
struct CatmullRomCurve<int32_t> : Curve<int32_t> {
    void Setup(int32_t p0, int32_t p1, int32_t p2, int32_t p3) {
        const float f0 = float(p0), f1 = float(p1), f2 = float(p2), f3 = float(p3);
        mA = CurveTruncToInt(((1.5f * f1 - 0.5f * f0) - 1.5f * f2) + 0.5f * f3);
        mB = CurveTruncToInt((2.0f * f2 + (f0 - 2.5f * f1)) - 0.5f * f3);
        mC = CurveTruncToInt((f2 - f0) * 0.5f);
        mD = p1;
    }
};
