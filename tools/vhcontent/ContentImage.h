#pragma once

// The content builder's image path: a PNG file decoded to 8-bit RGBA through libpng, and the mip chain a
// texture is written with. Sources are outside input: the size in the header is bounded before any texel
// is allocated, and a damaged or truncated file is refused with the reason.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vhcontent {

// The largest width or height a source image may have, and the most texels it may hold (256 MiB of RGBA).
constexpr uint32_t kMaxImageSide = 16384;
constexpr uint64_t kMaxImageTexels = uint64_t(1) << 26;

// One image level: texels row by row from the top, each AARRGGBB (the engine's ARGB8 texel as a number).
struct ImageLevel {
    int mWidth = 0;
    int mHeight = 0;
    std::vector<uint32_t> mTexels;
};

// Decodes a PNG of any colour type and depth (palette, grey, 16-bit and interlaced images included) to
// 8-bit RGBA; an image without alpha is opaque. False with the reason in `error` ("width 20000 is above
// 16384", "truncated: ...", libpng's own message for a damaged file); `out` is then left empty.
bool DecodePng(const uint8_t* data, size_t size, ImageLevel& out, std::string& error);

// How the levels below the first are averaged.
enum class MipFilter {
    kLinear,     // each channel's mean as stored
    kSrgb,       // colour averaged in linear light (sRGB decoded, then encoded again); alpha as stored
    kNormalMap,  // colour holds a unit vector (c / 255 * 2 - 1): the mean vector is normalized again
};

// The chain starting at `first` (moved in), of `levels` levels at most (fewer once a level is 1 x 1): each
// level half the size of the one above (a side of 1 stays 1), each texel the box-filtered mean of the up to
// 2 x 2 texels above it (3 at an odd last row or column), so every texel of the level above counts.
std::vector<ImageLevel> BuildMipChain(ImageLevel first, MipFilter filter, int levels);

}  // namespace vhcontent
