#pragma once
// The two lookup textures of the morphological anti-aliasing chain ("FX_SMAA_*", docs/shaders.md), computed
// here from the geometry they encode and stored as the game files "smaa_area_lookup.d3dtx" and
// "smaa_search_lookup.d3dtx".
//
// Edges: a pixel's edge flags say whether its colour steps against its neighbour one texel back along x (red)
// and along y (green). A run is a line of pixels along one axis sharing the flag for that axis; at each end of
// the run a crossing edge may turn the boundary towards the "back" side (the row or column the flag faces) or
// towards the pixel's own side. The boundary the picture had before it was sampled is taken as the line from
// half a texel into the side of one crossing to half a texel into the side of the other (a Z shape), or from
// half a texel at a crossing end to the run's middle (an L shape; both ends the same way make a U of two such
// halves); a run without crossings is a straight edge and takes no blending.
//
// Area lookup (kSmaaAreaSize x kSmaaAreaSize, 8 bits a channel): texel (e1 x kSmaaMaxDistance + d1,
// e2 x kSmaaMaxDistance + d2) holds, for the pixel d1 texels after the run's first pixel and d2 before its last
// (d clamped to kSmaaMaxDistance - 1), with e the crossing at that end (0 none, 1 back side, 2 own side, 3 both,
// treated as none): red = the part of the pixel that the line leaves on the back side (what the pixel takes
// from its back neighbour), green = the part of the back neighbour that the line leaves on the pixel's side
// (what the back neighbour takes from the pixel).
//
// Search lookup (kSmaaSearchWidth x 1): the run search reads two flags at once by one filtered fetch a quarter
// texel off the nearer one's centre (0.75 x nearer + 0.25 x farther); texel round(4 x that) holds in red half
// the count of flags in a row the run continues by (0, 1 or 2 texels).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace ShaderPack {

inline constexpr int kSmaaMaxDistance = 16;
inline constexpr int kSmaaAreaSize = 4 * kSmaaMaxDistance;
inline constexpr int kSmaaSearchWidth = 8;

// Height of a run end's line above the edge (towards the back side), in texels.
inline float SmaaEndHeight(int crossing) { return crossing == 1 ? 0.5f : crossing == 2 ? -0.5f : 0.0f; }

// The integral of max(s y(t), 0) over [a, b] for the line y from (t0, y0) to (t1, y1), s = +1 or -1.
inline float SmaaSegmentArea(float t0, float y0, float t1, float y1, float a, float b, float s) {
    a = std::max(a, t0);
    b = std::min(b, t1);
    if (b <= a || t1 <= t0) return 0.0f;
    const int kSteps = 64;  // exact enough for 8-bit storage; the line may cross zero inside the pixel
    float sum = 0.0f;
    for (int i = 0; i < kSteps; ++i) {
        const float t = a + (b - a) * (float(i) + 0.5f) / float(kSteps);
        const float y = y0 + (y1 - y0) * (t - t0) / (t1 - t0);
        sum += std::max(s * y, 0.0f);
    }
    return sum * (b - a) / float(kSteps);
}

// (taken from the back neighbour, given to the back neighbour) for one pixel of a run.
inline void SmaaArea(int e1, int e2, int d1, int d2, float& take, float& give) {
    const float h1 = SmaaEndHeight(e1), h2 = SmaaEndHeight(e2);
    const float length = float(d1 + d2 + 1);
    const float a = float(d1), b = a + 1.0f;
    take = give = 0.0f;
    auto add = [&](float t0, float y0, float t1, float y1) {
        take += SmaaSegmentArea(t0, y0, t1, y1, a, b, -1.0f);
        give += SmaaSegmentArea(t0, y0, t1, y1, a, b, 1.0f);
    };
    if (h1 != 0.0f && h2 != 0.0f && h1 != h2) {
        add(0.0f, h1, length, h2);  // Z: one line across the run
    } else {
        if (h1 != 0.0f) add(0.0f, h1, 0.5f * length, 0.0f);  // L or half a U
        if (h2 != 0.0f) add(0.5f * length, 0.0f, length, h2);
    }
}

inline uint32_t SmaaTexel(float r, float g) {
    auto byte = [](float v) { return uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    return 0xFF000000u | (byte(r) << 16) | (byte(g) << 8);
}

// AARRGGBB texels, row by row (row e2 x kSmaaMaxDistance + d2).
inline std::vector<uint32_t> SmaaAreaTexels() {
    std::vector<uint32_t> texels(size_t(kSmaaAreaSize) * kSmaaAreaSize);
    for (int y = 0; y < kSmaaAreaSize; ++y)
        for (int x = 0; x < kSmaaAreaSize; ++x) {
            float take = 0.0f, give = 0.0f;
            SmaaArea(x / kSmaaMaxDistance, y / kSmaaMaxDistance, x % kSmaaMaxDistance, y % kSmaaMaxDistance, take,
                     give);
            texels[size_t(y) * kSmaaAreaSize + size_t(x)] = SmaaTexel(take, give);
        }
    return texels;
}

inline std::vector<uint32_t> SmaaSearchTexels() {
    std::vector<uint32_t> texels(kSmaaSearchWidth, SmaaTexel(0.0f, 0.0f));
    // 4 x (0.75 nearer + 0.25 farther): 0 neither, 1 only the farther (the run stops at once), 3 only the
    // nearer, 4 both.
    texels[3] = SmaaTexel(0.5f, 0.0f);
    texels[4] = SmaaTexel(1.0f, 0.0f);
    return texels;
}

}  // namespace ShaderPack
