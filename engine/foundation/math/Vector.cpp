#include "foundation/math/Vector.h"

#include <cmath>

#include "foundation/math/MathText.h"

const Vector3 Vector3::Zero(0.0f, 0.0f, 0.0f);
const Vector3 Vector3::Up(0.0f, 1.0f, 0.0f);
const Vector3 Vector3::Down(0.0f, -1.0f, 0.0f);
const Vector3 Vector3::Forward(0.0f, 0.0f, 1.0f);
const Vector3 Vector3::Backward(0.0f, 0.0f, -1.0f);
const Vector3 Vector3::Left(1.0f, 0.0f, 0.0f);
const Vector3 Vector3::Right(-1.0f, 0.0f, 0.0f);
const Vector3 Vector3::VeryFar(1000000.0f, 1000000.0f, 1000000.0f);
const Vector3 Vector3::Identity(1.0f, 1.0f, 1.0f);

namespace Random::Global {
RandomNumberGenerator gtRand;
}

namespace {

// One quantised field: trunc((v - min) / (max - min) * M), 0 for an empty axis. Values outside
// the box are not clamped; the truncation goes through a wide integer so it stays defined.
uint32_t EncodeField(float v, float min, float max, float m) {
    float range = max - min;
    if (!(range > 0.0f)) return 0;
    float f = (v - min) / range * m;
    if (!(f > -2147483648.0f && f < 4294967296.0f)) return 0;
    return static_cast<uint32_t>(static_cast<int64_t>(f));
}

float DecodeField(uint32_t field, float min, float max, float inverseM) {
    return static_cast<float>(field) * inverseM * (max - min) + min;
}

constexpr float kInv65535 = 1.0f / 65535.0f;
constexpr float kInv2047 = 1.0f / 2047.0f;
constexpr float kInv1023 = 1.0f / 1023.0f;
constexpr float kInv255 = 1.0f / 255.0f;
constexpr float kInv63 = 1.0f / 63.0f;
constexpr float kInv31 = 1.0f / 31.0f;

}  // namespace

float Vector2::Length() const {
    return std::sqrt(LengthSquared());
}

Vector2 Vector2::Normalized() const {
    float s = LengthSquared();
    if (s - 1e-20f >= 0.0f) return *this * (1.0f / std::sqrt(s));
    return *this;
}

uint32_t Vector2::Compress(const Vector2& min, const Vector2& max) const {
    return EncodeField(x, min.x, max.x, 65535.0f) | (EncodeField(y, min.y, max.y, 65535.0f) << 16);
}

void Vector2::Decompress(uint32_t code, const Vector2& min, const Vector2& max) {
    x = DecodeField(code & 0xFFFFu, min.x, max.x, kInv65535);
    y = DecodeField(code >> 16, min.y, max.y, kInv65535);
}

String Vector2::ToString() const {
    const float v[2] = {x, y};
    return FormatMathFloats(v, 2);
}

void Vector2::FromString(const String& text) {
    float v[2];
    ParseMathFloats(text, v, 2);
    x = v[0];
    y = v[1];
}

bool Vector2::Equivalent(const Vector2& a, const Vector2& b) {
    return (a - b).LengthSquared() < 1e-6f;
}

float Vector3::Length() const {
    return std::sqrt(LengthSquared());
}

Vector3 Vector3::Normalized() const {
    float s = LengthSquared();
    if (s - 1e-20f >= 0.0f) return *this * (1.0f / std::sqrt(s));
    return *this;
}

uint32_t Vector3::Compress32(const Vector3& min, const Vector3& max) const {
    return EncodeField(x, min.x, max.x, 1023.0f) | (EncodeField(y, min.y, max.y, 2047.0f) << 10) |
           (EncodeField(z, min.z, max.z, 2047.0f) << 21);
}

void Vector3::Decompress32(uint32_t code, const Vector3& min, const Vector3& max) {
    x = DecodeField(code & 0x3FFu, min.x, max.x, kInv1023);
    y = DecodeField((code >> 10) & 0x7FFu, min.y, max.y, kInv2047);
    z = DecodeField(code >> 21, min.z, max.z, kInv2047);
}

uint32_t Vector3::Compress24(const Vector3& min, const Vector3& max) const {
    return EncodeField(x, min.x, max.x, 255.0f) | (EncodeField(y, min.y, max.y, 255.0f) << 8) |
           (EncodeField(z, min.z, max.z, 255.0f) << 16);
}

void Vector3::Decompress24(uint32_t code, const Vector3& min, const Vector3& max) {
    x = DecodeField(code & 0xFFu, min.x, max.x, kInv255);
    y = DecodeField((code >> 8) & 0xFFu, min.y, max.y, kInv255);
    z = DecodeField((code >> 16) & 0xFFu, min.z, max.z, kInv255);
}

uint16_t Vector3::Compress16(const Vector3& min, const Vector3& max) const {
    uint32_t code = EncodeField(x, min.x, max.x, 31.0f) | (EncodeField(y, min.y, max.y, 63.0f) << 5) |
                    (EncodeField(z, min.z, max.z, 31.0f) << 11);
    return static_cast<uint16_t>(code);
}

void Vector3::Decompress16(uint16_t code, const Vector3& min, const Vector3& max) {
    x = DecodeField(code & 0x1Fu, min.x, max.x, kInv31);
    y = DecodeField((code >> 5) & 0x3Fu, min.y, max.y, kInv63);
    z = DecodeField((code >> 11) & 0x1Fu, min.z, max.z, kInv31);
}

String Vector3::ToString() const {
    const float v[3] = {x, y, z};
    return FormatMathFloats(v, 3);
}

void Vector3::FromString(const String& text) {
    float v[3];
    ParseMathFloats(text, v, 3);
    x = v[0];
    y = v[1];
    z = v[2];
}

bool Vector3::Equivalent(const Vector3& a, const Vector3& b) {
    return (a - b).LengthSquared() < 1e-8f;
}

void Random::RandomNumberGenerator::SetSeeds(uint32_t s0, uint32_t s1, uint32_t s2, uint32_t s3) {
    x = s0;
    y = s1 != 0 ? s1 : s0 * s0;
    z = s2 != 0 ? s2 : s0 * y;
    w = s3 != 0 ? s3 : s0 * z;
}

float TRange<float>::Random() const {
    return Random(::Random::Global::gtRand);
}

float TRange<float>::Random(::Random::RandomNumberGenerator& gen) const {
    float u = static_cast<float>(gen.Xor128());
    return min + ((max - min) * 0x1p-32f) * u;
}
