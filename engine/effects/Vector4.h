#pragma once

class MetaClassDescription;

// Four floats; the value a pre-shader computes. Its stored form holds x, y and z only (as a Vector3's): w
// is not stored and keeps what it had when read. Registered in ZqMaterialTypes.cpp.
struct Vector4 {
    static constexpr char kMetaTypeName[] = "Vector4";

    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;

    constexpr Vector4() = default;
    constexpr Vector4(float ax, float ay, float az, float aw) : x(ax), y(ay), z(az), w(aw) {}
    constexpr float& operator[](int i) { return i == 0 ? x : i == 1 ? y : i == 2 ? z : w; }
    constexpr float operator[](int i) const { return i == 0 ? x : i == 1 ? y : i == 2 ? z : w; }

    static void InternalGetMetaClassDescription(MetaClassDescription* d);
};
