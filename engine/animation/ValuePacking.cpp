#include "animation/ValuePacking.h"

#include <cmath>

namespace {

// The code of a normalized value n in a field of `bits` bits: the field's maximum from n = 1 on, else
// n times the maximum truncated toward zero. n is clamped first, so no value (infinite, not a number)
// reaches the conversion outside the field; not a number gives 0.
uint32_t QuantizeUnit(float n, int bits) {
    const uint32_t maximum = (1u << bits) - 1u;
    if (!(n > 0.0f)) return 0;
    if (n - 1.0f >= 0.0f) return maximum;
    return static_cast<uint32_t>(n * static_cast<float>(maximum));
}

uint32_t QuantizeRange(float c, float minimum, float range, int bits) {
    return QuantizeUnit((c - minimum) / range, bits);
}

// The split layout: x 20 bits, y and z 22 bits, low-order bits in the low word.
uint64_t PackSplit(uint32_t x, uint32_t y, uint32_t z) {
    const uint32_t low = (x & 0x3FFu) | (y & 0x7FFu) << 10 | (z & 0x7FFu) << 21;
    const uint32_t high = (x >> 10 & 0x3FFu) | (y >> 11 & 0x7FFu) << 10 | (z >> 11 & 0x7FFu) << 21;
    return uint64_t{high} << 32 | low;
}

void UnpackSplit(uint64_t code, uint32_t& x, uint32_t& y, uint32_t& z) {
    const uint32_t low = static_cast<uint32_t>(code);
    const uint32_t high = static_cast<uint32_t>(code >> 32);
    x = (low & 0x3FFu) | (high & 0x3FFu) << 10;
    y = (low >> 10 & 0x7FFu) | (high >> 10 & 0x7FFu) << 11;
    z = (low >> 21 & 0x7FFu) | (high >> 21 & 0x7FFu) << 11;
}

uint32_t Pack32(uint32_t x, uint32_t y, uint32_t z) { return x | y << 10 | z << 21; }

float ClampUnit(float c) { return c < -1.0f ? -1.0f : (c > 1.0f ? 1.0f : c); }

float RebuildW(float x, float y, float z) {
    const float ww = 1.0f - x * x - y * y - z * z;
    return std::sqrt(ww > 0.0f ? ww : 0.0f);
}

constexpr float kInv20 = 1.0f / 1048575.0f;
constexpr float kInv22 = 1.0f / 4194303.0f;
constexpr float kTwoInv20 = 2.0f / 1048575.0f;
constexpr float kTwoInv22 = 2.0f / 4194303.0f;
constexpr float kInv10 = 1.0f / 1023.0f;
constexpr float kInv11 = 1.0f / 2047.0f;
constexpr float kInv5 = 1.0f / 31.0f;
constexpr float kInv6 = 1.0f / 63.0f;

float Scale(uint32_t code, float factor) { return static_cast<float>(code) * factor; }

}  // namespace

uint64_t Quaternion_Compress64(const Quaternion& q) {
    const float sign = q.w < 0.0f ? -1.0f : 1.0f;
    const float x = ClampUnit(q.x) * sign, y = ClampUnit(q.y) * sign, z = ClampUnit(q.z) * sign;
    return PackSplit(QuantizeUnit((x + 1.0f) * 0.5f, 20), QuantizeUnit((y + 1.0f) * 0.5f, 22),
                     QuantizeUnit((z + 1.0f) * 0.5f, 22));
}

Quaternion Quaternion_Decompress64(uint64_t code) {
    uint32_t cx, cy, cz;
    UnpackSplit(code, cx, cy, cz);
    const float x = Scale(cx, kTwoInv20) - 1.0f;
    const float y = Scale(cy, kTwoInv22) - 1.0f;
    const float z = Scale(cz, kTwoInv22) - 1.0f;
    return {x, y, z, RebuildW(x, y, z)};
}

uint32_t Quaternion_Compress32(const Quaternion& q, const Vector3& m, const Vector3& r) {
    // The decoder rebuilds a non-negative w, so a rotation with w < 0 is stored as its negation (the same
    // rotation); the range the caller gives must cover the stored form.
    const float sign = q.w < 0.0f ? -1.0f : 1.0f;
    return Pack32(QuantizeRange(q.x * sign, m.x, r.x, 10), QuantizeRange(q.y * sign, m.y, r.y, 11),
                  QuantizeRange(q.z * sign, m.z, r.z, 11));
}

Quaternion Quaternion_Decompress32(uint32_t code, const Vector3& m, const Vector3& r) {
    const float x = Scale(code & 0x3FFu, kInv10) * r.x + m.x;
    const float y = Scale(code >> 10 & 0x7FFu, kInv11) * r.y + m.y;
    const float z = Scale(code >> 21 & 0x7FFu, kInv11) * r.z + m.z;
    return {x, y, z, RebuildW(x, y, z)};
}

uint64_t Vector3_Compress64(const Vector3& v, const Vector3& m, const Vector3& r) {
    return PackSplit(QuantizeRange(v.x, m.x, r.x, 20), QuantizeRange(v.y, m.y, r.y, 22),
                     QuantizeRange(v.z, m.z, r.z, 22));
}

Vector3 Vector3_Decompress64(uint64_t code, const Vector3& m, const Vector3& r) {
    uint32_t cx, cy, cz;
    UnpackSplit(code, cx, cy, cz);
    return {Scale(cx, kInv20) * r.x + m.x, Scale(cy, kInv22) * r.y + m.y, Scale(cz, kInv22) * r.z + m.z};
}

uint32_t Vector3_Compress32(const Vector3& v, const Vector3& m, const Vector3& r) {
    return Pack32(QuantizeRange(v.x, m.x, r.x, 10), QuantizeRange(v.y, m.y, r.y, 11), QuantizeRange(v.z, m.z, r.z, 11));
}

Vector3 Vector3_Decompress32(uint32_t code, const Vector3& m, const Vector3& r) {
    return {Scale(code & 0x3FFu, kInv10) * r.x + m.x, Scale(code >> 10 & 0x7FFu, kInv11) * r.y + m.y,
            Scale(code >> 21 & 0x7FFu, kInv11) * r.z + m.z};
}

uint16_t Vector3_Compress16(const Vector3& v, const Vector3& m, const Vector3& r) {
    const uint32_t x = QuantizeRange(v.x, m.x, r.x, 5);
    const uint32_t y = QuantizeRange(v.y, m.y, r.y, 5);
    const uint32_t z = QuantizeRange(v.z, m.z, r.z, 6);
    return static_cast<uint16_t>(x | y << 5 | z << 10);
}

Vector3 Vector3_Decompress16(uint16_t code, const Vector3& m, const Vector3& r) {
    return {Scale(code & 0x1Fu, kInv5) * r.x + m.x, Scale(code >> 5 & 0x1Fu, kInv5) * r.y + m.y,
            Scale(code >> 10 & 0x3Fu, kInv6) * r.z + m.z};
}
