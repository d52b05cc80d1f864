#pragma once

#include <cstdint>

// An integer position in pixels.
struct Vector2I {
    int32_t x = 0;
    int32_t y = 0;
    constexpr Vector2I() = default;
    constexpr Vector2I(int32_t ax, int32_t ay) : x(ax), y(ay) {}
    bool operator==(const Vector2I& other) const { return x == other.x && y == other.y; }
};
