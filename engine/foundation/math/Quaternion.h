#pragma once

#include <cmath>
#include <cstdint>

#include "foundation/math/Curve.h"
#include "foundation/math/Vector.h"
#include "foundation/text/String.h"

// Reflection names, declared only: the registration is in QuaternionDescription.cpp.
class MetaClassDescription;

// Rotation quaternion (x, y, z, w): vector part (x, y, z), scalar part w. Products are Hamilton
// products; rotating by b first and then by a is a * b.
struct Quaternion {
    static constexpr char kMetaTypeName[] = "Quaternion";
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;

    constexpr Quaternion() = default;
    constexpr Quaternion(float ax, float ay, float az, float aw) : x(ax), y(ay), z(az), w(aw) {}
    // Rotation by angle (radians) about a unit axis.
    Quaternion(const Vector3& axis, float angle);

    static const Quaternion kIdentity;
    static const Quaternion kBackward;
    static const Quaternion kUp;
    static const Quaternion kDown;
    // Rotation tolerance, in component units, used when animation keys are compared.
    static float sfAnimEquivalentTolerance;

    Quaternion operator*(const Quaternion& b) const {
        return {w * b.x + x * b.w + y * b.z - z * b.y, w * b.y - x * b.z + y * b.w + z * b.x,
                w * b.z + x * b.y - y * b.x + z * b.w, w * b.w - x * b.x - y * b.y - z * b.z};
    }
    Quaternion& operator*=(const Quaternion& b) { return *this = *this * b; }
    Quaternion operator+(const Quaternion& b) const { return {x + b.x, y + b.y, z + b.z, w + b.w}; }
    Quaternion operator-(const Quaternion& b) const { return {x - b.x, y - b.y, z - b.z, w - b.w}; }
    Quaternion operator-() const { return {-x, -y, -z, -w}; }
    Quaternion operator*(float s) const { return {x * s, y * s, z * s, w * s}; }
    bool operator==(const Quaternion& b) const { return x == b.x && y == b.y && z == b.z && w == b.w; }

    float Dot(const Quaternion& b) const { return x * b.x + y * b.y + z * b.z + w * b.w; }
    float LengthSquared() const { return Dot(*this); }
    Quaternion Conjugate() const { return {-x, -y, -z, w}; }
    // The inverse of a unit rotation: its conjugate.
    Quaternion Inverse() const { return Conjugate(); }
    // Unit quaternion, or the identity when the squared length is below 1e-20.
    // The unit quaternion of the same direction; identity when the length is below 1e-10.
    Quaternion Normalized() const {
        const float s = LengthSquared();
        if (s - 1e-20f >= 0.0f) return *this * (1.0f / std::sqrt(s));
        return kIdentity;
    }
    void Normalize() { *this = Normalized(); }
    // True when 0.95 <= |q| <= 1.05.
    bool IsNormalized() const;

    void AnimationBlend(const Quaternion& target, float t, Quaternion& out) const;

    // Euler angles (radians): SetEuler applies x about X, then z about Z, then y about Y;
    // SetEulerXYZ applies x, then y, then z.
    void SetEuler(float ex, float ey, float ez);
    void GetEuler(float& ex, float& ey, float& ez) const;
    void SetEulerXYZ(float ex, float ey, float ez);
    void GetEulerXYZ(float& ex, float& ey, float& ez) const;

    void GetAxisAngle(Vector3& axis, float& angle) const;

    // The roll-free rotation turning Vector3::Forward into dir; nothing happens unless
    // 0.999999 <= |dir| <= 1.000001.
    void SetDirection(const Vector3& dir);
    void SetDirectionXYZ(const Vector3& dir);

    // Rotation vectors (axis times angle).
    void ExponentialMap(const Vector3& v);
    Vector3 LogMap() const;

    // 32-bit code; normalises this quaternion in place.
    uint32_t Compress();
    // Sets this quaternion from a 32-bit code and returns its 11-bit scalar field.
    uint32_t Decompress(uint32_t code);
    // 48-bit code in the low bits of the result; this quaternion is not changed.
    uint64_t Compress48() const;
    void Decompress48(uint64_t code);

    // Text form "%f,%f,%f,%f" of x, y, z, w.
    String ToString() const;
    void FromString(const String& text);
    // Exact comparison of all four components (q and -q differ; NaN never differs).
    static bool Equivalent(const Quaternion& a, const Quaternion& b);

    // SerializeAsync writes or reads x, y, z, w as four floats.
    static void InternalGetMetaClassDescription(MetaClassDescription* d);
};

// Active rotation of v by q: v + 2w(u x v) + 2u x (u x v), u = (q.x, q.y, q.z).
inline Vector3 operator*(const Vector3& v, const Quaternion& q) {
    Vector3 u(q.x, q.y, q.z);
    Vector3 uv = u.Cross(v);
    Vector3 uuv = u.Cross(uv);
    return v + uv * (2.0f * q.w) + uuv * 2.0f;
}

// Spherical interpolation along the shorter arc; the result is not normalised.
void Quaternion_Slerp(Quaternion& out, const Quaternion& a, const Quaternion& b, float t);

// Rotations keep the four control rotations unchanged in mA .. mD (p0 .. p3); the segment runs from mB (t = 0)
// to mC (t = 1) and its point comes from sign-aligned, normalised blends (GetPoint), not from coefficients.
template <>
struct CatmullRomCurve<Quaternion> : Curve<Quaternion> {
    void Setup(const Quaternion& p0, const Quaternion& p1, const Quaternion& p2, const Quaternion& p3) {
        mA = p0;
        mB = p1;
        mC = p2;
        mD = p3;
    }
    // A unit rotation; t is clamped to [0, 1] (not a number gives 0).
    Quaternion GetPoint(float t) const;
};

// Key-reduction tests of animation keys.
template <typename T>
bool AnimEquivalent(const T& a, const T& b, float scale);
template <typename T>
bool AnimOptimizable(const T& a, const T& b);

template <>
bool AnimEquivalent<Quaternion>(const Quaternion& a, const Quaternion& b, float scale);
template <>
bool AnimOptimizable<Quaternion>(const Quaternion& a, const Quaternion& b);
