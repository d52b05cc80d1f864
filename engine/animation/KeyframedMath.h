#pragma once

#include <cstdint>

#include "foundation/math/Color.h"
#include "foundation/math/Curve.h"
#include "foundation/math/Polar.h"
#include "foundation/math/Quaternion.h"
#include "foundation/math/Transform.h"
#include "foundation/math/Vector.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "resource/HandleBase.h"

// What evaluating a keyframed value of type T needs of T, one row per value type (KeyframedValueMath<T>):
//
//   Zero(additive)            the answer of a value without keys (and of a rate outside the keys), for the
//                             value field or the additive field
//   Linear(lo, hi, t)         the value between a Knot key and a following Knot or Stepped key; t unclamped
//   Reflect(a, b)             b mirrored through a: the control point beyond a key whose neighbour is missing
//   SplinePoint(p0..p3, t)    the value on a spline segment from p1 to p2
//   LinearRate(lo, hi, r)     the rate between two Knot keys, r the reciprocal of their gap
//   SplineRate(p0..p3, u, r)  the rate on a spline segment
//   kScalesAdditive, Scale    whether (and how) an additive answer is scaled by a contribution below 0.99999
//
// Numbers interpolate; rotations blend spherically; kinds without arithmetic (handles, names, texts) pick one
// of the keys by fixed rules. A value type of a higher folder puts its row beside itself, in a header that
// whoever instantiates its keyframed value includes.

// The contribution at and above which an additive answer is stored unscaled.
constexpr float kKeyframedUnscaledContribution = 0.99999f;

// Spline rate of rotations: the central difference of the spline point in u (step 0.001, one-sided at the ends
// of the segment) times r, normalised (the identity when the length vanishes).
Quaternion KeyframedRotationSplineRate(const CatmullRomCurve<Quaternion>& curve, float u, float r);

// The number row: float, Vector3 and any type with + - and * float and a CatmullRomCurve.
template <class T, bool ScalesAdditive>
struct KeyframedNumberMath {
    static constexpr bool kScalesAdditive = ScalesAdditive;
    static T Zero(bool /*additive*/) { return T(); }
    static T Linear(const T& lo, const T& hi, float t) { return (hi - lo) * t + lo; }
    static T Reflect(const T& a, const T& b) { return (a - b) * 2.0f + b; }
    static T SplinePoint(const T& p0, const T& p1, const T& p2, const T& p3, float t) {
        CatmullRomCurve<T> curve;
        curve.Setup(p0, p1, p2, p3);
        return curve.GetPoint(t);
    }
    static T LinearRate(const T& lo, const T& hi, float r) { return (hi - lo) * r; }
    static T SplineRate(const T& p0, const T& p1, const T& p2, const T& p3, float u, float r) {
        CatmullRomCurve<T> curve;
        curve.Setup(p0, p1, p2, p3);
        return curve.GetDerivative(u) * r;
    }
    static void Scale(T& value, float c) { value = value * c; }
};

template <class T>
struct KeyframedValueMath : KeyframedNumberMath<T, false> {};

template <>
struct KeyframedValueMath<float> : KeyframedNumberMath<float, true> {};

// Colours: every channel as a float, alpha included; the value of no keys is (0, 0, 0, 0) in either slot (not
// the default colour), and additive answers are never scaled.
template <>
struct KeyframedValueMath<Color> : KeyframedNumberMath<Color, false> {
    static Color Zero(bool) { return Color(0.0f, 0.0f, 0.0f, 0.0f); }
};
template <>
struct KeyframedValueMath<Vector3> : KeyframedNumberMath<Vector3, true> {};

// Integers: differences wrap as 32-bit two's complement; float results are truncated toward zero, saturating
// at the ends of the int range (not a number gives 0).
template <>
struct KeyframedValueMath<int32_t> {
    static constexpr bool kScalesAdditive = false;
    static int32_t Zero(bool) { return 0; }
    static int32_t Linear(int32_t lo, int32_t hi, float t) {
        return CurveWrapAdd(lo, CurveTruncToInt(float(CurveWrapSub(hi, lo)) * t));
    }
    static int32_t Reflect(int32_t a, int32_t b) { return CurveWrapAdd(b, CurveTruncToInt(2.0f * float(CurveWrapSub(a, b)))); }
    static int32_t SplinePoint(int32_t p0, int32_t p1, int32_t p2, int32_t p3, float t) {
        CatmullRomCurve<int32_t> curve;
        curve.Setup(p0, p1, p2, p3);
        return curve.GetPoint(t);
    }
    static int32_t LinearRate(int32_t lo, int32_t hi, float r) { return CurveTruncToInt(float(CurveWrapSub(hi, lo)) * r); }
    static int32_t SplineRate(int32_t p0, int32_t p1, int32_t p2, int32_t p3, float u, float r) {
        CatmullRomCurve<int32_t> curve;
        curve.Setup(p0, p1, p2, p3);
        return CurveTruncToInt(float(curve.GetDerivative(u)) * r);
    }
    static void Scale(int32_t&, float) {}
};

// 64-bit identifiers: differences and sums wrap modulo 2^64; the arithmetic runs in single precision. F is the
// conversion to float; T the conversion back, truncating toward zero and saturating (not a number and negatives
// give 0, anything from 2^64 up the largest value), so no conversion is ever undefined.
struct KeyframedU64Math {
    using U = unsigned long long;
    static constexpr bool kScalesAdditive = false;
    static float F(U v) { return static_cast<float>(v); }
    static U T(float v) {
        if (!(v > 0.0f)) return 0;
        if (v >= 18446744073709551616.0f) return ~U(0);
        return static_cast<U>(v);
    }
    static U Zero(bool) { return 0; }
    static U Linear(U lo, U hi, float t) { return lo + T(t * F(hi - lo)); }
    static U Reflect(U a, U b) { return b + T(2.0f * F(a - b)); }
    struct Coefficients {
        float a, b, c, d;
    };
    // Each coefficient passes through T and back, as the track's values do.
    static Coefficients Setup(U p0, U p1, U p2, U p3) {
        const float f0 = F(p0), f1 = F(p1), f2 = F(p2), f3 = F(p3);
        return {F(T(1.5f * f1 - 0.5f * f0 - 1.5f * f2 + 0.5f * f3)), F(T(2.0f * f2 - 2.5f * f1 + f0 - 0.5f * f3)),
                F(T(0.5f * (f2 - f0))), F(T(f1))};
    }
    static U SplinePoint(U p0, U p1, U p2, U p3, float t) {
        const Coefficients k = Setup(p0, p1, p2, p3);
        const float u = CurveClampParameter(t);
        return T(((k.a * u + k.b) * u + k.c) * u + k.d);
    }
    static U LinearRate(U lo, U hi, float r) { return T(F(hi - lo) * r); }
    static U SplineRate(U p0, U p1, U p2, U p3, float u, float r) {
        const Coefficients k = Setup(p0, p1, p2, p3);
        const float s = CurveClampParameter(u);
        return T(r * F(T((2.0f * k.b + 3.0f * s * k.a) * s + k.c)));
    }
    static void Scale(U&, float) {}
};

template <>
struct KeyframedValueMath<unsigned long long> : KeyframedU64Math {};

// Polar values: the number rules over their three floats; additive answers are not scaled.
template <>
struct KeyframedValueMath<Polar> {
    static constexpr bool kScalesAdditive = false;
    static Polar Zero(bool) { return Polar(0.0f, 0.0f, 0.0f); }
    static Polar Linear(const Polar& lo, const Polar& hi, float t) {
        return {(hi.mR - lo.mR) * t + lo.mR, (hi.mTheta - lo.mTheta) * t + lo.mTheta, (hi.mPhi - lo.mPhi) * t + lo.mPhi};
    }
    static Polar Reflect(const Polar& a, const Polar& b) {
        return {(a.mR - b.mR) * 2.0f + b.mR, (a.mTheta - b.mTheta) * 2.0f + b.mTheta, (a.mPhi - b.mPhi) * 2.0f + b.mPhi};
    }
    static Polar SplinePoint(const Polar& p0, const Polar& p1, const Polar& p2, const Polar& p3, float t) {
        CatmullRomCurve<Polar> curve;
        curve.Setup(p0, p1, p2, p3);
        return curve.GetPoint(t);
    }
    static Polar LinearRate(const Polar& lo, const Polar& hi, float r) {
        return {(hi.mR - lo.mR) * r, (hi.mTheta - lo.mTheta) * r, (hi.mPhi - lo.mPhi) * r};
    }
    static Polar SplineRate(const Polar& p0, const Polar& p1, const Polar& p2, const Polar& p3, float u, float r) {
        CatmullRomCurve<Polar> curve;
        curve.Setup(p0, p1, p2, p3);
        const Polar d = curve.GetDerivative(u);
        return {d.mR * r, d.mTheta * r, d.mPhi * r};
    }
    static void Scale(Polar&, float) {}
};

// Rotations: spherical blends; the spline point is normalised; the value of no keys is the zero quaternion, the
// additive value the identity.
template <>
struct KeyframedValueMath<Quaternion> {
    static constexpr bool kScalesAdditive = true;
    static Quaternion Zero(bool additive) { return additive ? Quaternion::kIdentity : Quaternion(0.0f, 0.0f, 0.0f, 0.0f); }
    static Quaternion Linear(const Quaternion& lo, const Quaternion& hi, float t) {
        Quaternion out;
        lo.AnimationBlend(hi, t, out);
        return out;
    }
    static Quaternion Reflect(const Quaternion& a, const Quaternion& b) {
        Quaternion out;
        Quaternion_Slerp(out, b, a, 2.0f);
        return out;
    }
    static Quaternion SplinePoint(const Quaternion& p0, const Quaternion& p1, const Quaternion& p2, const Quaternion& p3,
                                  float t) {
        CatmullRomCurve<Quaternion> curve;
        curve.Setup(p0, p1, p2, p3);
        return curve.GetPoint(t).Normalized();
    }
    // Component by component, not normalised.
    static Quaternion LinearRate(const Quaternion& lo, const Quaternion& hi, float r) { return (hi - lo) * r; }
    static Quaternion SplineRate(const Quaternion& p0, const Quaternion& p1, const Quaternion& p2, const Quaternion& p3,
                                 float u, float r) {
        CatmullRomCurve<Quaternion> curve;
        curve.Setup(p0, p1, p2, p3);
        return KeyframedRotationSplineRate(curve, u, r);
    }
    static void Scale(Quaternion& value, float c) {
        Quaternion out;
        Quaternion_Slerp(out, Quaternion::kIdentity, value, c);
        value = out;
    }
};

// Transforms: the rotation as Quaternion, the translation as Vector3.
template <>
struct KeyframedValueMath<Transform> {
    using R = KeyframedValueMath<Quaternion>;
    using V = KeyframedValueMath<Vector3>;
    static constexpr bool kScalesAdditive = true;
    static Transform Zero(bool additive) { return additive ? Transform::kIdentity : Transform::kZero; }
    static Transform Linear(const Transform& lo, const Transform& hi, float t) {
        return {R::Linear(lo.mRot, hi.mRot, t), V::Linear(lo.mTrans, hi.mTrans, t)};
    }
    static Transform Reflect(const Transform& a, const Transform& b) {
        return {R::Reflect(a.mRot, b.mRot), V::Reflect(a.mTrans, b.mTrans)};
    }
    static Transform SplinePoint(const Transform& p0, const Transform& p1, const Transform& p2, const Transform& p3,
                                 float t) {
        return {R::SplinePoint(p0.mRot, p1.mRot, p2.mRot, p3.mRot, t),
                V::SplinePoint(p0.mTrans, p1.mTrans, p2.mTrans, p3.mTrans, t)};
    }
    static Transform LinearRate(const Transform& lo, const Transform& hi, float r) {
        return {R::LinearRate(lo.mRot, hi.mRot, r), V::LinearRate(lo.mTrans, hi.mTrans, r)};
    }
    static Transform SplineRate(const Transform& p0, const Transform& p1, const Transform& p2, const Transform& p3,
                                float u, float r) {
        return {R::SplineRate(p0.mRot, p1.mRot, p2.mRot, p3.mRot, u, r),
                V::SplineRate(p0.mTrans, p1.mTrans, p2.mTrans, p3.mTrans, u, r)};
    }
    static void Scale(Transform& value, float c) {
        R::Scale(value.mRot, c);
        value.mTrans = value.mTrans * c;
    }
};

// On/off values (true = 1, false = 0): the Catmull-Rom rules with every coefficient reduced to whether it is
// non-zero. Additive answers are never scaled.
template <>
struct KeyframedValueMath<bool> {
    static constexpr bool kScalesAdditive = false;
    static bool Zero(bool) { return false; }
    // The later key from the middle of the segment on (t not a number: the earlier one).
    static bool Linear(bool lo, bool hi, float t) { return t >= 0.5f ? hi : lo; }
    static bool Reflect(bool a, bool) { return a; }
    struct Coefficients {
        float c1, c2, c3;
    };
    static Coefficients Setup(bool p0, bool p1, bool p2, bool p3) {
        const float f0 = p0, f1 = p1, f2 = p2, f3 = p3;
        return {f2 != f0 ? 1.0f : 0.0f, (f0 - 2.5f * f1 + 2.0f * f2 - 0.5f * f3) != 0.0f ? 1.0f : 0.0f,
                (-0.5f * f0 + 1.5f * f1 - 1.5f * f2 + 0.5f * f3) != 0.0f ? 1.0f : 0.0f};
    }
    static bool SplinePoint(bool p0, bool p1, bool p2, bool p3, float t) {
        const Coefficients c = Setup(p0, p1, p2, p3);
        const float s = CurveClampParameter(t);
        return (((c.c3 * s + c.c2) * s + c.c1) * s + float(p1)) != 0.0f;
    }
    static bool LinearRate(bool lo, bool hi, float r) { return (float(hi) - float(lo)) * r != 0.0f; }
    static bool SplineRate(bool p0, bool p1, bool p2, bool p3, float u, float r) {
        const Coefficients c = Setup(p0, p1, p2, p3);
        const float s = CurveClampParameter(u);
        const float d = c.c1 + (2.0f * c.c2 + 3.0f * c.c3 * s) * s != 0.0f ? 1.0f : 0.0f;
        return d * r != 0.0f;
    }
    static void Scale(bool&, float) {}
};

// Picking rows, for kinds without arithmetic. `nearer`: the earlier key below the middle of the segment (or for a
// parameter that is not a number), the later one from the middle on.
template <class T>
const T& KeyframedNearer(const T& lo, const T& hi, float t) {
    return t >= 0.5f ? hi : lo;
}

// Resource handles: a Knot segment takes the later key at once; a spline takes its last control point. Copies
// count references; nothing is loaded.
template <class T>
struct KeyframedHandleMath {
    static constexpr bool kScalesAdditive = false;
    static T Zero(bool) { return T(); }
    static T Linear(const T&, const T& hi, float) { return hi; }
    static T Reflect(const T& a, const T&) { return a; }
    static T SplinePoint(const T&, const T&, const T&, const T& p3, float) { return p3; }
    static T LinearRate(const T&, const T& hi, float) { return hi; }
    static T SplineRate(const T&, const T&, const T&, const T& p3, float, float) { return p3; }
    static void Scale(T&, float) {}
};

template <class X>
struct KeyframedValueMath<Handle<X>> : KeyframedHandleMath<Handle<X>> {};

// Handle tracks of every kind choose their key in one shared implementation over HandleBase
// (animation/HandleKeyTrack.h); the rows above state the same choices in template terms.
template <class T>
inline constexpr bool kIsHandleValue = false;
template <class X>
inline constexpr bool kIsHandleValue<Handle<X>> = true;

// Names: the nearer key on a Knot segment, the first control point on a spline.
template <class T>
struct KeyframedFirstPointMath {
    static constexpr bool kScalesAdditive = false;
    static T Zero(bool) { return T(); }
    static T Linear(const T& lo, const T& hi, float t) { return KeyframedNearer(lo, hi, t); }
    static T Reflect(const T& a, const T&) { return a; }
    static T SplinePoint(const T& p0, const T&, const T&, const T&, float) { return p0; }
    static T LinearRate(const T&, const T& hi, float) { return hi; }
    static T SplineRate(const T& p0, const T&, const T&, const T&, float, float) { return p0; }
    static void Scale(T&, float) {}
};

template <>
struct KeyframedValueMath<Symbol> : KeyframedFirstPointMath<Symbol> {};

// Texts: the nearer key on Knot and spline segments alike. The spline rate is the empty text when
// EmptySplineRate, else the earlier key.
template <class T, bool EmptySplineRate>
struct KeyframedNearerMath {
    static constexpr bool kScalesAdditive = false;
    static T Zero(bool) { return T(); }
    static T Linear(const T& lo, const T& hi, float t) { return KeyframedNearer(lo, hi, t); }
    static T Reflect(const T& a, const T&) { return a; }
    static T SplinePoint(const T&, const T& p1, const T& p2, const T&, float t) { return KeyframedNearer(p1, p2, t); }
    static T LinearRate(const T&, const T& hi, float) { return hi; }
    static T SplineRate(const T&, const T& p1, const T&, const T&, float, float) {
        if constexpr (EmptySplineRate) {
            return T();
        } else {
            return p1;
        }
    }
    static void Scale(T&, float) {}
};

template <>
struct KeyframedValueMath<String> : KeyframedNearerMath<String, true> {};
