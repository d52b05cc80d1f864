#include "foundation/math/MathUtil.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr double kPi = 3.14159265358979323846;

int& NaNNormalCounter() {
    static int count = 0;
    return count;
}

bool TangentFrame(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector2& t0,
                  const Vector2& t1, const Vector2& t2, Vector3& tangent, Vector3& bitangent) {
    float du1 = t1.x - t0.x, dv1 = t1.y - t0.y;
    float du2 = t2.x - t0.x, dv2 = t2.y - t0.y;
    float det = du1 * dv2 - du2 * dv1;
    if (!(std::fabs(det) >= 1e-8f)) {
        tangent = Vector3::Zero;
        bitangent = Vector3::Zero;
        return false;
    }
    Vector3 e1 = p1 - p0;
    Vector3 e2 = p2 - p0;
    tangent = ((e1 * dv2 - e2 * dv1) / det).Normalized();
    bitangent = ((e2 * du1 - e1 * du2) / det).Normalized();
    return true;
}

}  // namespace

bool QuadraticSolver(float a, float b, float c, float& x1, float& x2) {
    float d = (-4.0f * a) * c + b * b;
    if (!(d > 0.0f)) return false;
    float s = b > 0.0f ? 1.0f : (b < 0.0f ? -1.0f : 0.0f);
    float q = -0.5f * (b + s * std::sqrt(d));
    x1 = q / a;
    x2 = c / q;
    return true;
}

int CubicSolver(float c0, float c1, float c2, float c3, float& r1, float& r2, float& r3) {
    float b = c2 / c3;
    float cn = c1 / c3;
    float dn = c0 / c3;
    float b2 = b * b;
    double bd = b, b2d = b2, cd = cn, dd = dn;
    float p = static_cast<float>((cd - b2d / 3.0) / 3.0);
    float q = static_cast<float>((dd + ((2.0 / 27.0) * bd * b2d - cd * (bd / 3.0))) * 0.5);
    float shift = b / 3.0f;
    float delta = q * q + p * p * p;

    float y[3] = {0.0f, 0.0f, 0.0f};
    int count;
    if (std::fabs(delta) >= 1e-6f && delta >= 0.0f) {
        float u = static_cast<float>(
            std::pow(static_cast<double>(std::fabs(q) + std::sqrt(delta)), static_cast<double>(1.0f / 3.0f)));
        y[0] = q > 0.0f ? p / u - u : u - p / u;
        count = 1;
    } else if (std::fabs(delta) >= 1e-6f) {
        double pd = p;
        double theta = std::acos(-static_cast<double>(q) / std::sqrt(-pd * pd * pd));
        double phi = static_cast<float>(theta / 3.0);
        double m = 2.0 * std::sqrt(-pd);
        const double third = static_cast<double>(1.0471976f);
        y[0] = static_cast<float>(m * std::cos(phi));
        y[1] = static_cast<float>(-m * std::cos(phi + third));
        y[2] = static_cast<float>(-m * std::cos(phi - third));
        count = 3;
    } else if (std::fabs(q) >= 1e-6f) {
        float u = std::cbrt(-q);
        y[0] = 2.0f * u;
        y[1] = -u;
        count = 2;
    } else {
        count = 1;
    }
    float* out[3] = {&r1, &r2, &r3};
    for (int i = 0; i < 3; ++i) *out[i] = i < count ? y[i] - shift : 0.0f;
    return count;
}

void GetTangentBinorm(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector2& t0,
                      const Vector2& t1, const Vector2& t2, Vector3& tangent, Vector3& bitangent) {
    TangentFrame(p0, p1, p2, t0, t1, t2, tangent, bitangent);
}

Vector3 GetTangent1(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector2& t0,
                    const Vector2& t1, const Vector2& t2) {
    Vector3 tangent, bitangent;
    TangentFrame(p0, p1, p2, t0, t1, t2, tangent, bitangent);
    return bitangent;
}

Vector3 GetTangent2(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector2& t0,
                    const Vector2& t1, const Vector2& t2) {
    Vector3 tangent, bitangent;
    TangentFrame(p0, p1, p2, t0, t1, t2, tangent, bitangent);
    return tangent;
}

uint32_t Compress(float value, int bits, float lo, float hi) {
    if (!std::isfinite(value)) return 0;
    float mn = std::min(lo, hi);
    float mx = std::max(lo, hi);
    value = std::clamp(value, mn, mx);
    float f = mx == mn ? 0.0f : (value - mn) / (mx - mn);
    uint32_t maxCode = (1u << (static_cast<uint32_t>(bits) & 31u)) - 1u;
    float scaled = f * static_cast<float>(maxCode);
    if (!(scaled > 0.0f)) return 0;
    if (scaled >= 4294967295.0f) return maxCode;
    return std::min(static_cast<uint32_t>(scaled), maxCode);
}

float Decompress(uint32_t code, int bits, float lo, float hi) {
    float mn = std::min(lo, hi);
    float mx = std::max(lo, hi);
    uint32_t mask = ((1u << (static_cast<uint32_t>(bits) & 31u)) - 1u) & 0x7FFFFFFFu;
    if (mask == 0) return mn;
    float field = static_cast<float>(static_cast<double>(code & mask));
    float fmask = static_cast<float>(static_cast<double>(mask));
    float v = field * (mx - mn) / fmask + mn;
    return std::clamp(v, mn, mx);
}

float Fixed16ToFloat(uint32_t value, uint32_t fractionBits) {
    int16_t signedValue = static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFFu));
    return std::ldexp(static_cast<float>(signedValue), -static_cast<int>(std::min(fractionBits, 64u)));
}

Vector2 NormalToSpherical(const Vector3& n) {
    if (std::isnan(n.x) || std::isnan(n.y) || std::isnan(n.z)) {
        int& count = NaNNormalCounter();
        if (count < 50) ++count;
        return Vector2(0.0f, 0.0f);
    }
    float theta = 0.0f;
    if (n.x != 0.0f || n.y != 0.0f)
        theta = static_cast<float>(std::atan2(static_cast<double>(n.y), static_cast<double>(n.x)));
    float phi;
    if (n.z >= 1.0f)
        phi = 0.0f;
    else if (n.z <= -1.0f)
        phi = static_cast<float>(kPi);
    else
        phi = std::acos(n.z);
    return Vector2(theta, phi);
}

int NormalToSphericalNaNCount() {
    return NaNNormalCounter();
}

Vector3 SphericalToNormal(const Vector2& s) {
    double theta = s.x, phi = s.y;
    return Vector3(static_cast<float>(std::cos(theta) * std::sin(phi)),
                   static_cast<float>(std::sin(phi) * std::sin(theta)), std::cos(s.y));
}

uint16_t FloatToHalf(float value) {
    uint32_t f;
    std::memcpy(&f, &value, sizeof f);
    uint32_t sign = (f >> 16) & 0x8000u;
    uint32_t exponent = (f >> 23) & 0xFFu;
    uint32_t mantissa = f & 0x7FFFFFu;

    if (exponent == 0xFFu)  // infinity, or NaN kept quiet and non-zero
        return static_cast<uint16_t>(sign | 0x7C00u | (mantissa ? 0x200u | (mantissa >> 13) : 0u));

    int e = static_cast<int>(exponent) - 127 + 15;
    if (e >= 31) return static_cast<uint16_t>(sign | 0x7C00u);

    if (e <= 0) {
        // Subnormal half (or zero): the value in units of 2^-24, rounded to nearest even.
        if (e < -10) return static_cast<uint16_t>(sign);
        uint32_t m = mantissa | 0x800000u;
        uint32_t shift = static_cast<uint32_t>(14 - e);
        uint32_t half = m >> shift;
        uint32_t rest = m & ((1u << shift) - 1u);
        uint32_t halfway = 1u << (shift - 1);
        if (rest > halfway || (rest == halfway && (half & 1u))) ++half;
        return static_cast<uint16_t>(sign | half);
    }

    uint32_t half = (static_cast<uint32_t>(e) << 10) | (mantissa >> 13);
    uint32_t rest = mantissa & 0x1FFFu;
    // A carry out of the mantissa steps the exponent, up to infinity, as it should.
    if (rest > 0x1000u || (rest == 0x1000u && (half & 1u))) ++half;
    return static_cast<uint16_t>(sign | half);
}

float HalfToFloat(uint16_t value) {
    uint32_t sign = static_cast<uint32_t>(value & 0x8000u) << 16;
    uint32_t exponent = (value >> 10) & 0x1Fu;
    uint32_t mantissa = value & 0x3FFu;
    uint32_t bits;
    if (exponent == 0) {
        float magnitude = std::ldexp(static_cast<float>(mantissa), -24);
        return sign ? -magnitude : magnitude;
    }
    if (exponent == 31)
        bits = sign | 0x7F800000u | (mantissa << 13);
    else
        bits = sign | ((exponent - 15 + 127) << 23) | (mantissa << 13);
    float out;
    std::memcpy(&out, &bits, sizeof out);
    return out;
}
