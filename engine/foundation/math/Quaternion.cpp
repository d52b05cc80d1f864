#include "foundation/math/Quaternion.h"

#include <algorithm>
#include <cmath>

#include "foundation/math/MathText.h"
#include "foundation/math/Polar.h"

constinit const Quaternion Quaternion::kIdentity(0.0f, 0.0f, 0.0f, 1.0f);
constinit const Quaternion Quaternion::kBackward(0.0f, 1.0f, 0.0f, -4.371139e-8f);
constinit const Quaternion Quaternion::kUp(0.70710677f, 0.0f, 0.0f, 0.70710677f);
constinit const Quaternion Quaternion::kDown(-0.70710677f, 0.0f, 0.0f, 0.70710677f);
float Quaternion::sfAnimEquivalentTolerance = 2.618e-4f;

namespace {

constexpr double kQuaternionPi = 3.14159265358979323846;

// Truncation toward zero of a value already known to be a small non-negative number; NaN and
// out-of-range values (only reachable through rounding at the ends) are held to [0, limit].
uint32_t TruncToField(float v, uint32_t limit) {
    if (!(v > 0.0f)) return 0;
    if (v >= static_cast<float>(limit)) return limit;
    return static_cast<uint32_t>(v);
}

// Polynomial sine used by the 32-bit decoder, clamped to at most 1.
float PolySin(float v) {
    float v2 = v * v;
    float v3 = v2 * v;
    float v5 = v3 * v2;
    float v7 = v5 * v2;
    float s = v - 0.16666657f * v3 + 0.008332208f * v5 - 0.00019516895f * v7;
    return std::min(s, 1.0f);
}

// Sign-aligned normalised interpolation of the spline: the first key is flipped when the two
// disagree in sign.
Quaternion SignedLerp(Quaternion a, const Quaternion& b, float s) {
    if (a.Dot(b) < 0.0f) a = -a;
    return (a + (b - a) * s).Normalized();
}

// qY(yaw) * qX(pitch) from half-angle sines and cosines.
Quaternion YawPitch(float sy, float cy, float sx, float cx) {
    Quaternion qy(0.0f, sy, 0.0f, cy);
    Quaternion qx(sx, 0.0f, 0.0f, cx);
    return (qy * qx).Normalized();
}

}  // namespace

Quaternion::Quaternion(const Vector3& axis, float angle) {
    float s = std::sin(angle * 0.5f);
    x = axis.x * s;
    y = axis.y * s;
    z = axis.z * s;
    w = std::cos(angle * 0.5f);
}

bool Quaternion::IsNormalized() const {
    float l = std::sqrt(LengthSquared());
    return l >= 0.95f && l <= 1.05f;
}

void Quaternion_Slerp(Quaternion& out, const Quaternion& a, const Quaternion& b, float t) {
    float d = a.Dot(b);
    Quaternion bb = b;
    if (d < 0.0f) {
        bb = -b;
        d = -d;
    }
    float wa, wb;
    if (1.0 - static_cast<double>(d) > static_cast<double>(1e-6f)) {
        float angle = std::acos(d);
        float inv = 1.0f / std::sin(angle);
        wa = std::sin((1.0f - t) * angle) * inv;
        wb = std::sin(t * angle) * inv;
    } else {
        wa = 1.0f - t;
        wb = t;
    }
    out = a * wa + bb * wb;
}

void Quaternion::AnimationBlend(const Quaternion& target, float t, Quaternion& out) const {
    Quaternion_Slerp(out, *this, target, t);
}

Quaternion CatmullRomCurve<Quaternion>::GetPoint(float t) const {
    t = CurveClampParameter(t);
    Quaternion a1 = SignedLerp(mA, mB, t + 1.0f);
    Quaternion a2 = SignedLerp(mB, mC, t);
    Quaternion a3 = SignedLerp(mC, mD, t - 1.0f);
    Quaternion b1 = SignedLerp(a1, a2, (t + 1.0f) * 0.5f);
    Quaternion b2 = SignedLerp(a2, a3, t * 0.5f);
    return SignedLerp(b1, b2, t);
}

void Quaternion::SetEuler(float ex, float ey, float ez) {
    float sx = std::sin(ex * 0.5f), cx = std::cos(ex * 0.5f);
    float sy = std::sin(ey * 0.5f), cy = std::cos(ey * 0.5f);
    float sz = std::sin(ez * 0.5f), cz = std::cos(ez * 0.5f);
    *this = Quaternion(sx * cy * cz + cx * sy * sz, cx * sy * cz + sx * cy * sz, cx * cy * sz - sx * sy * cz,
                       cx * cy * cz - sx * sy * sz)
                .Normalized();
}

void Quaternion::GetEuler(float& ex, float& ey, float& ez) const {
    float n = x * x + y * y + z * z + w * w;
    float test = z * w + y * x;
    if (static_cast<double>(test) > 0.499 * static_cast<double>(n)) {
        ex = 0.0f;
        ey = 2.0f * std::atan2(x, w);
        ez = static_cast<float>(kQuaternionPi / 2);
        return;
    }
    if (static_cast<double>(test) < -0.499 * static_cast<double>(n)) {
        ex = 0.0f;
        ey = -2.0f * std::atan2(x, w);
        ez = static_cast<float>(-kQuaternionPi / 2);
        return;
    }
    ey = std::atan2(2.0f * w * y - 2.0f * x * z, x * x + w * w - y * y - z * z);
    ez = std::asin(2.0f * test / n);
    ex = std::atan2(2.0f * w * x - 2.0f * z * y, w * w - x * x + y * y - z * z);
}

void Quaternion::SetEulerXYZ(float ex, float ey, float ez) {
    double sx = std::sin(ex * 0.5), cx = std::cos(ex * 0.5);
    double sy = std::sin(ey * 0.5), cy = std::cos(ey * 0.5);
    double sz = std::sin(ez * 0.5), cz = std::cos(ez * 0.5);
    *this = Quaternion(static_cast<float>(sx * cy * cz - cx * sy * sz),
                       static_cast<float>(cx * sy * cz + sx * cy * sz),
                       static_cast<float>(cx * cy * sz - sx * sy * cz),
                       static_cast<float>(cx * cy * cz + sx * sy * sz))
                .Normalized();
}

void Quaternion::GetEulerXYZ(float& ex, float& ey, float& ez) const {
    double qx = x, qy = y, qz = z, qw = w;
    double n = qx * qx + qy * qy + qz * qz + qw * qw;
    double test = qw * qy - qz * qx;
    if (test > 0.49999 * n) {
        ex = static_cast<float>(2.0 * std::atan2(qx, qw));
        ey = static_cast<float>(kQuaternionPi / 2);
        ez = 0.0f;
        return;
    }
    if (test < -0.49999 * n) {
        ex = static_cast<float>(2.0 * std::atan2(qx, qw));
        ey = static_cast<float>(-kQuaternionPi / 2);
        ez = 0.0f;
        return;
    }
    ex = static_cast<float>(std::atan2(2.0 * (qz * qy + qw * qx), -qx * qx - qy * qy + qz * qz + qw * qw));
    ey = static_cast<float>(std::asin(2.0 * test / n));
    ez = static_cast<float>(std::atan2(2.0 * (qy * qx + qz * qw), qx * qx - qy * qy - qz * qz + qw * qw));
}

void Quaternion::GetAxisAngle(Vector3& axis, float& angle) const {
    float half = std::acos(w);
    angle = 2.0f * half;
    if ((angle > -1e-6f && angle < 1e-6f) || (angle > 6.2831845f && angle < 6.2831864f)) {
        axis = Vector3(1.0f, 0.0f, 0.0f);
        return;
    }
    axis = (Vector3(x, y, z) * (1.0f / std::sin(half))).Normalized();
}

void Quaternion::SetDirection(const Vector3& dir) {
    float l = dir.Length();
    if (!(l >= 0.999999f && l <= 1.000001f)) return;
    float yaw = std::atan2(dir.x, dir.z);
    float pitch = -std::asin(dir.y);
    *this =
        YawPitch(std::sin(yaw * 0.5f), std::cos(yaw * 0.5f), std::sin(pitch * 0.5f), std::cos(pitch * 0.5f));
}

void Quaternion::SetDirectionXYZ(const Vector3& dir) {
    float l = dir.Length();
    if (!(l >= 0.999999f && l <= 1.000001f)) return;
    double yaw = std::atan2(static_cast<double>(dir.x), static_cast<double>(dir.z));
    double pitch = -std::asin(static_cast<double>(dir.y));
    *this = YawPitch(static_cast<float>(std::sin(yaw * 0.5)), static_cast<float>(std::cos(yaw * 0.5)),
                     static_cast<float>(std::sin(pitch * 0.5)), static_cast<float>(std::cos(pitch * 0.5)));
}

void Quaternion::ExponentialMap(const Vector3& v) {
    float theta = v.Length();
    float k = theta >= 0.06499675f ? std::sin(theta * 0.5f) / theta : 0.5f - theta * theta * 0.020833334f;
    x = v.x * k;
    y = v.y * k;
    z = v.z * k;
    w = std::cos(theta * 0.5f);
}

Vector3 Quaternion::LogMap() const {
    Vector3 u(x, y, z);
    float l = u.Length();
    if (l >= 0.001f) return u * (2.0f * std::acos(std::clamp(w, -1.0f, 1.0f)) / l);
    return Vector3::Zero;
}

uint32_t Quaternion::Compress() {
    Normalize();
    Quaternion q = w < 0.0f ? -*this : *this;
    uint32_t signs = (q.x < 0.0f ? 1u : 0u) | (q.y < 0.0f ? 2u : 0u) | (q.z < 0.0f ? 4u : 0u);
    uint32_t u = TruncToField(std::sqrt(std::max(0.0f, 1.0f - q.w)) * 2047.0f, 2047);

    Vector3 a(std::fabs(q.x), std::fabs(q.y), std::fabs(q.z));
    float ls = a.LengthSquared();
    float l = ls < 1e-20f ? 1.0f : std::sqrt(ls);
    float phi = std::fabs(std::asin(std::min(a.z / l, 1.0f)));
    float theta =
        std::fabs(static_cast<float>(std::atan2(static_cast<double>(a.y / l), static_cast<double>(a.x / l))));
    uint32_t e = TruncToField(theta * 324.67609f, 510);
    uint32_t k = 510 - e;
    uint32_t p = TruncToField(phi * 0.63661981f * static_cast<float>(2 * k), 2 * k);
    uint32_t n = k * k + p;
    return n << 14 | u << 3 | signs;
}

uint32_t Quaternion::Decompress(uint32_t code) {
    uint32_t u = (code >> 3) & 0x7FFu;
    if (u == 0) {
        *this = kIdentity;
        return 0;
    }
    uint32_t n = code >> 14;
    float b = static_cast<float>(u) * (1.0f / 2047.0f);
    float qw = 1.0f - b * b;
    float k = std::floor(std::sqrt(static_cast<float>(n)));
    float theta = (510.0f - k) * 0.003079993f;
    float ring = (k + 1.0f) * (k + 1.0f) - k * k - 1.0f;
    float phi = 0.0f;
    if ((k + 1.0f) * (k + 1.0f) - k * k - 1.000001f >= 0.0f)
        phi = (static_cast<float>(n) - k * k) / ring * 1.5707964f;
    float st = PolySin(theta);
    float ct = std::sqrt(1.0f - st * st);
    float sp = PolySin(phi);
    float cp = std::sqrt(1.0f - sp * sp);
    float r = 2.0f * std::sqrt(1.0f - qw * qw);
    float sx = (code & 1u) ? -0.5f : 0.5f;
    float sy = (code & 2u) ? -0.5f : 0.5f;
    float sz = (code & 4u) ? -0.5f : 0.5f;
    *this = Quaternion(sx * r * ct * cp, sy * r * st * cp, sz * r * sp, qw);
    return u;
}

uint64_t Quaternion::Compress48() const {
    uint64_t code = (x < 0.0f ? 1u : 0u) | (y < 0.0f ? 2u : 0u) | (z < 0.0f ? 4u : 0u);
    Quaternion q = Normalized();
    if (q.w < 0.0f) {
        q = -q;
        code |= 8u;
    }
    uint64_t u = TruncToField(std::sqrt(std::max(0.0f, 1.0f - q.w)) * 4095.0f, 4095);
    Vector3 a(std::fabs(q.x), std::fabs(q.y), std::fabs(q.z));
    float ls = a.LengthSquared();
    a = a * (1.0f / (ls < 1e-20f ? 1.0f : std::sqrt(ls)));
    // The polar form of a unit direction; its radius is 1 to rounding, so clamp the sine.
    a.y = std::min(a.y, 1.0f);
    Polar polar(a);
    uint32_t o = TruncToField(std::fabs(polar.mPhi) * 41720.242f, 65534);
    uint64_t k = 65534 - o;
    uint64_t p = TruncToField(std::fabs(polar.mTheta) * 0.63661981f * static_cast<float>(2 * k),
                              static_cast<uint32_t>(2 * k));
    uint64_t n = k * k + p;
    return code | u << 4 | n << 16;
}

void Quaternion::Decompress48(uint64_t code) {
    bool negW = (code & 8u) != 0;
    uint64_t u = (code >> 4) & 0xFFFu;
    if (u == 0) {
        *this = Quaternion(0.0f, 0.0f, 0.0f, negW ? -1.0f : 1.0f);
        return;
    }
    uint64_t n = (code >> 16) & 0xFFFFFFFFull;
    float b = static_cast<float>(u) * 0.00024420026f;
    float qw = 1.0f - b * b;
    uint64_t k = static_cast<uint64_t>(std::sqrt(static_cast<double>(n)));
    // Rounding of the square root near a perfect square: keep k with k^2 <= n < (k+1)^2.
    while (k * k > n) --k;
    while ((k + 1) * (k + 1) <= n) ++k;
    float theta = 0.0f;
    if (2 * k > 0) theta = static_cast<float>(n - k * k) / static_cast<float>(2 * k) * 1.5707964f;
    float phi = static_cast<float>(65534 - static_cast<int64_t>(k)) * 2.3969182e-5f;
    Vector3 dir = static_cast<Vector3>(Polar(1.0f, theta, phi));
    float ds = dir.LengthSquared();
    float len = ds < 1e-20f ? 1.0f : std::sqrt(ds);
    dir = dir * (std::sqrt(std::max(0.0f, 1.0f - qw * qw)) / len);
    if (code & 1u) dir.x = -dir.x;
    if (code & 2u) dir.y = -dir.y;
    if (code & 4u) dir.z = -dir.z;
    *this = Quaternion(dir.x, dir.y, dir.z, negW ? -qw : qw).Normalized();
}

String Quaternion::ToString() const {
    const float v[4] = {x, y, z, w};
    return FormatMathFloats(v, 4);
}

void Quaternion::FromString(const String& text) {
    float v[4];
    ParseMathFloats(text, v, 4);
    *this = Quaternion(v[0], v[1], v[2], v[3]);
}

bool Quaternion::Equivalent(const Quaternion& a, const Quaternion& b) {
    const float va[4] = {a.x, a.y, a.z, a.w};
    const float vb[4] = {b.x, b.y, b.z, b.w};
    for (int i = 0; i < 4; ++i)
        if (va[i] < vb[i] || va[i] > vb[i]) return false;
    return true;
}

template <>
bool AnimEquivalent<Quaternion>(const Quaternion& a, const Quaternion& b, float scale) {
    Quaternion aa = a.Dot(b) < 0.0f ? -a : a;
    float tol = scale * Quaternion::sfAnimEquivalentTolerance;
    return (aa - b).LengthSquared() < tol * tol;
}

template <>
bool AnimOptimizable<Quaternion>(const Quaternion& a, const Quaternion& b) {
    const Vector3 axes[3] = {Vector3::Right, Vector3::Up, Vector3::Forward};
    for (const Vector3& v : axes) {
        float d = (v * a).Dot(v * b);
        if (d < 1.0f && std::acos(d) * 57.29578f > 89.0f) return false;
    }
    return true;
}
