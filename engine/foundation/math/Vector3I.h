#pragma once

#include <cstdint>

// Three integers: the x, y and z codes of a quantised vector.
struct Vector3I {
    int32_t x = 0;
    int32_t y = 0;
    int32_t z = 0;
    constexpr Vector3I() = default;
    constexpr Vector3I(int32_t ax, int32_t ay, int32_t az) : x(ax), y(ay), z(az) {}
    bool operator==(const Vector3I& other) const { return x == other.x && y == other.y && z == other.z; }
};
