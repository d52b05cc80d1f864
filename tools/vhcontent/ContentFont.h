#pragma once

// The content builder's font path: a TrueType or OpenType face rasterized through the distribution's
// FreeType at one pixel size, the glyphs asked for packed onto square coverage pages, with the metrics the
// engine's font stores (line height, base line, per glyph its image size, offsets from the pen and
// advance). The face's missing-glyph image is code 0, which the engine's font answers for every code it
// lacks. Nothing here knows the engine: the font command makes the engine's font from the atlas.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vhcontent {

constexpr int kMinFontPixels = 4;
constexpr int kMaxFontPixels = 256;
// The most characters one font may ask for, and the largest page side.
constexpr size_t kMaxFontCodes = 65536;
constexpr int kMaxFontPage = 2048;
constexpr int kMaxFontPages = 16;

struct FontAtlasGlyph {
    uint32_t mCode = 0;
    int mPage = 0;
    int mX = 0, mY = 0;           // the image's first texel on its page
    int mWidth = 0, mHeight = 0;  // the image in texels; 0 for a glyph without one (a space)
    float mXOffset = 0;           // pen to the image's left edge
    float mYOffset = 0;           // top of the line down to the image's top row
    float mAdvance = 0;
};

struct FontAtlas {
    float mLineHeight = 0;  // the face's line spacing at the size
    float mBase = 0;        // top of the line to the base line (the face's ascender)
    int mPageSize = 0;      // every page is mPageSize x mPageSize
    std::vector<std::vector<uint8_t>> mPages;  // coverage, row by row
    std::vector<FontAtlasGlyph> mGlyphs;       // code 0 first, then in the order asked
    std::vector<uint32_t> mMissing;            // codes asked for that the face has no glyph for
    // A glyph without an image still needs a rectangle of non-zero width (an empty one: the engine's
    // lookup takes a glyph whose rectangle has no width as absent): the blank texel at (0, 0) of page 0.
};

// "32-126,160-255" (decimal or 0x hexadecimal codes, single codes or inclusive ranges) into codes, sorted,
// each once; false with the reason for an empty, malformed or too large list.
bool ParseCodeRanges(const std::string& text, std::vector<uint32_t>& codes, std::string& error);

// Rasterizes the face in `data` (its first face) at `pixels` per em for `codes`; false with a one-line reason
// ("not a font FreeType reads (error 2)", "glyph U+0041: ...") and `out` empty.
bool RasterizeFont(const uint8_t* data, size_t size, int pixels, const std::vector<uint32_t>& codes, FontAtlas& out,
                   std::string& error);

}  // namespace vhcontent
