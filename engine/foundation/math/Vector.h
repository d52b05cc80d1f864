#pragma once

#include <cstdint>

#include "foundation/text/String.h"

// Reflection names, declared only: the registration is in VectorDescription.cpp.
class MetaClassDescription;

// Single-precision 2D vector: positions on a plane, texture coordinates.
struct Vector2 {
    static constexpr char kMetaTypeName[] = "Vector2";
    float x = 0.0f;
    float y = 0.0f;

    constexpr Vector2() = default;
    constexpr Vector2(float ax, float ay) : x(ax), y(ay) {}

    Vector2 operator+(const Vector2& o) const { return {x + o.x, y + o.y}; }
    Vector2 operator-(const Vector2& o) const { return {x - o.x, y - o.y}; }
    Vector2 operator-() const { return {-x, -y}; }
    Vector2 operator*(float s) const { return {x * s, y * s}; }
    Vector2 operator/(float s) const { return {x / s, y / s}; }
    Vector2& operator+=(const Vector2& o) {
        x += o.x;
        y += o.y;
        return *this;
    }
    Vector2& operator-=(const Vector2& o) {
        x -= o.x;
        y -= o.y;
        return *this;
    }
    Vector2& operator*=(float s) {
        x *= s;
        y *= s;
        return *this;
    }
    bool operator==(const Vector2& o) const { return x == o.x && y == o.y; }

    float Dot(const Vector2& o) const { return x * o.x + y * o.y; }
    float LengthSquared() const { return x * x + y * y; }
    float Length() const;
    // Unit vector, or the vector unchanged when its squared length is below 1e-20.
    Vector2 Normalized() const;
    void Normalize() { *this = Normalized(); }

    // 16-bit fields per axis inside the box [min, max]; the vector is not changed.
    uint32_t Compress(const Vector2& min, const Vector2& max) const;
    void Decompress(uint32_t code, const Vector2& min, const Vector2& max);

    // Text form "%f,%f"; reading follows the comma rules of ParseMathFloats.
    String ToString() const;
    void FromString(const String& text);
    // Equivalent when the squared distance is below 1e-6.
    static bool Equivalent(const Vector2& a, const Vector2& b);

    static void InternalGetMetaClassDescription(MetaClassDescription* d);
};

// Single-precision 3D vector. Y is up, Z is forward, Left is +X.
struct Vector3 {
    static constexpr char kMetaTypeName[] = "Vector3";
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    constexpr Vector3() = default;
    constexpr Vector3(float ax, float ay, float az) : x(ax), y(ay), z(az) {}

    static const Vector3 Zero;
    static const Vector3 Up;
    static const Vector3 Down;
    static const Vector3 Forward;
    static const Vector3 Backward;
    static const Vector3 Left;
    static const Vector3 Right;
    static const Vector3 VeryFar;
    static const Vector3 Identity;

    Vector3 operator+(const Vector3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    Vector3 operator-(const Vector3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    Vector3 operator-() const { return {-x, -y, -z}; }
    Vector3 operator*(float s) const { return {x * s, y * s, z * s}; }
    Vector3 operator/(float s) const { return {x / s, y / s, z / s}; }
    // Component-wise product (scales).
    Vector3 operator*(const Vector3& o) const { return {x * o.x, y * o.y, z * o.z}; }
    Vector3& operator+=(const Vector3& o) {
        x += o.x;
        y += o.y;
        z += o.z;
        return *this;
    }
    Vector3& operator-=(const Vector3& o) {
        x -= o.x;
        y -= o.y;
        z -= o.z;
        return *this;
    }
    Vector3& operator*=(float s) {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    bool operator==(const Vector3& o) const { return x == o.x && y == o.y && z == o.z; }

    float Dot(const Vector3& o) const { return x * o.x + y * o.y + z * o.z; }
    Vector3 Cross(const Vector3& o) const {
        return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x};
    }
    float LengthSquared() const { return x * x + y * y + z * z; }
    float Length() const;
    // Unit vector, or the vector unchanged when its squared length is below 1e-20.
    Vector3 Normalized() const;
    void Normalize() { *this = Normalized(); }

    // Quantised codes inside the box [min, max] (fields 10/11/11, 8/8/8 and 5/6/5 bits).
    uint32_t Compress32(const Vector3& min, const Vector3& max) const;
    void Decompress32(uint32_t code, const Vector3& min, const Vector3& max);
    uint32_t Compress24(const Vector3& min, const Vector3& max) const;
    void Decompress24(uint32_t code, const Vector3& min, const Vector3& max);
    uint16_t Compress16(const Vector3& min, const Vector3& max) const;
    void Decompress16(uint16_t code, const Vector3& min, const Vector3& max);

    // Text form "%f,%f,%f"; reading follows the comma rules of ParseMathFloats.
    String ToString() const;
    void FromString(const String& text);
    // Equivalent when the squared distance is below 1e-8.
    static bool Equivalent(const Vector3& a, const Vector3& b);

    // SerializeAsync writes or reads x, y, z as three floats.
    static void InternalGetMetaClassDescription(MetaClassDescription* d);
};

inline Vector2 operator*(float s, const Vector2& v) {
    return v * s;
}
inline Vector3 operator*(float s, const Vector3& v) {
    return v * s;
}

inline float Dot(const Vector3& a, const Vector3& b) {
    return a.Dot(b);
}
inline Vector3 Cross(const Vector3& a, const Vector3& b) {
    return a.Cross(b);
}
inline float Length(const Vector3& v) {
    return v.Length();
}
inline Vector3 Normalize(const Vector3& v) {
    return v.Normalized();
}

namespace Random {
// Marsaglia's xorshift128 generator.
class RandomNumberGenerator {
public:
    struct State {
        uint32_t x;
        uint32_t y;
        uint32_t z;
        uint32_t w;
    };

    RandomNumberGenerator() = default;
    RandomNumberGenerator(uint32_t s0, uint32_t s1, uint32_t s2, uint32_t s3) { SetSeeds(s0, s1, s2, s3); }
    explicit RandomNumberGenerator(const State& s) { SetState(s); }

    // A zero seed after the first is replaced by s0 times the word chosen before it.
    void SetSeeds(uint32_t s0, uint32_t s1, uint32_t s2, uint32_t s3);
    void SetState(const State& s) {
        x = s.x;
        y = s.y;
        z = s.z;
        w = s.w;
    }
    State GetState() const { return State{x, y, z, w}; }

    uint32_t Xor128() {
        uint32_t t = x ^ (x << 11);
        x = y;
        y = z;
        z = w;
        w = w ^ (w >> 19) ^ t ^ (t >> 8);
        return w;
    }
    uint32_t operator()() { return Xor128(); }

private:
    uint32_t x = 123456789u;
    uint32_t y = 362436069u;
    uint32_t z = 521288629u;
    uint32_t w = 88675123u;
};

namespace Global {
// The process-wide generator, for the main thread.
extern RandomNumberGenerator gtRand;
}  // namespace Global
}  // namespace Random

// Closed interval; min need not be below max.
template <typename T>
struct TRange {
    T min{};
    T max{};

    constexpr TRange() = default;
    constexpr TRange(T lo, T hi) : min(lo), max(hi) {}
};

// Id ranges (line ids of a language database, a dialog's lines in the lookup map).
template <>
struct TRange<unsigned int> {
    static constexpr char kMetaTypeName[] = "TRange<unsigned int>";
    unsigned int min = 0;
    unsigned int max = 0;

    constexpr TRange() = default;
    constexpr TRange(unsigned int lo, unsigned int hi) : min(lo), max(hi) {}

    // Members "min" and "max".
    static void InternalGetMetaClassDescription(MetaClassDescription* d);
};

template <>
struct TRange<float> {
    static constexpr char kMetaTypeName[] = "TRange<float>";
    float min = 0.0f;
    float max = 0.0f;

    constexpr TRange() = default;
    constexpr TRange(float lo, float hi) : min(lo), max(hi) {}

    // A value in the closed interval drawn with the global generator or the given one.
    float Random() const;
    float Random(::Random::RandomNumberGenerator& gen) const;

    // Members "min" and "max"; class flags 0x6.
    static void InternalGetMetaClassDescription(MetaClassDescription* d);
};
