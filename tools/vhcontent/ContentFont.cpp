// Font rasterizing through FreeType and the packing of the glyph pages (ContentFont.h).
#include "ContentFont.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace vhcontent {

namespace {

constexpr int kPadding = 1;  // empty texels between images, so filtering does not bleed

std::string Hex(uint32_t code) {
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", code);
    return text;
}

struct Library {
    FT_Library mLibrary = nullptr;
    FT_Face mFace = nullptr;
    ~Library() {
        if (mFace) FT_Done_Face(mFace);
        if (mLibrary) FT_Done_FreeType(mLibrary);
    }
};

struct Image {
    FontAtlasGlyph mGlyph;
    std::vector<uint8_t> mCoverage;
};

// Places every image on pages of side `side`, in order, shelf by shelf; false when one does not fit at all
// or more than kMaxFontPages are needed.
bool Pack(std::vector<Image>& images, int side, int& pages) {
    pages = 1;
    int x = kPadding + 1, y = 0, shelf = 0;  // (0, 0) holds the blank texel
    for (Image& image : images) {
        FontAtlasGlyph& g = image.mGlyph;
        if (g.mWidth == 0) {
            g.mPage = 0, g.mX = 0, g.mY = 0;
            continue;
        }
        if (g.mWidth + kPadding > side || g.mHeight + kPadding > side) return false;
        if (x + g.mWidth + kPadding > side) x = 0, y += shelf, shelf = 0;
        if (y + g.mHeight + kPadding > side) {
            if (++pages > kMaxFontPages) return false;
            x = 0, y = 0, shelf = 0;
        }
        g.mPage = pages - 1, g.mX = x, g.mY = y;
        x += g.mWidth + kPadding;
        shelf = std::max(shelf, g.mHeight + kPadding);
    }
    return true;
}

}  // namespace

bool ParseCodeRanges(const std::string& text, std::vector<uint32_t>& codes, std::string& error) {
    codes.clear();
    size_t at = 0;
    const auto number = [&](uint32_t& value) {
        const char* start = text.c_str() + at;
        if (*start < '0' || *start > '9') return false;
        char* end = nullptr;
        const bool hex = start[0] == '0' && (start[1] == 'x' || start[1] == 'X');
        const unsigned long parsed = std::strtoul(hex ? start + 2 : start, &end, hex ? 16 : 10);
        if (hex && end == start + 2) return false;
        if (end == start || parsed > 0x10FFFF) return false;
        value = uint32_t(parsed);
        at += size_t(end - start);
        return true;
    };
    while (at < text.size()) {
        uint32_t low = 0, high = 0;
        if (!number(low)) break;
        high = low;
        if (at < text.size() && text[at] == '-') {
            ++at;
            if (!number(high) || high < low) break;
        }
        if (codes.size() + (high - low) >= kMaxFontCodes) {
            error = "more than " + std::to_string(kMaxFontCodes) + " characters";
            return false;
        }
        for (uint32_t code = low; code <= high; ++code) codes.push_back(code);
        if (at == text.size()) {
            std::sort(codes.begin(), codes.end());
            codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
            return true;
        }
        if (text[at] != ',') break;
        ++at;
    }
    error = "'" + text + "' is not a list of codes and ranges such as \"32-126,160-255\"";
    codes.clear();
    return false;
}

bool RasterizeFont(const uint8_t* data, size_t size, int pixels, const std::vector<uint32_t>& codes, FontAtlas& out,
                   std::string& error) {
    out = FontAtlas();
    if (pixels < kMinFontPixels || pixels > kMaxFontPixels) {
        error = "the size " + std::to_string(pixels) + " is not between " + std::to_string(kMinFontPixels) + " and " +
                std::to_string(kMaxFontPixels) + " pixels";
        return false;
    }
    Library ft;
    FT_Error problem = FT_Init_FreeType(&ft.mLibrary);
    if (!problem) problem = FT_New_Memory_Face(ft.mLibrary, data, FT_Long(size), 0, &ft.mFace);
    if (problem) {
        error = "not a font FreeType reads (error " + std::to_string(problem) + ")";
        return false;
    }
    if (!ft.mFace->charmap) {
        error = "the font has no character map";
        return false;
    }
    if ((problem = FT_Set_Pixel_Sizes(ft.mFace, 0, FT_UInt(pixels)))) {
        error = "the font has no size " + std::to_string(pixels) + " (error " + std::to_string(problem) + ")";
        return false;
    }
    const FT_Size_Metrics& metrics = ft.mFace->size->metrics;
    out.mBase = float(metrics.ascender) / 64.0f;
    out.mLineHeight = float(metrics.height) / 64.0f;
    // An image larger than this is a damaged font rather than a glyph.
    const int largest = pixels * 4 + 16;

    std::vector<Image> images;
    uint64_t texels = 0;
    std::vector<uint32_t> wanted = {0};
    wanted.insert(wanted.end(), codes.begin(), codes.end());
    for (const uint32_t code : wanted) {
        if (code == 0 && images.size() == 1) continue;  // code 0 asked for: the missing-glyph image is it
        const FT_UInt index = code == 0 ? 0 : FT_Get_Char_Index(ft.mFace, code);
        if (code != 0 && index == 0) {
            out.mMissing.push_back(code);
            continue;
        }
        if ((problem = FT_Load_Glyph(ft.mFace, index, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL))) {
            error = "glyph " + Hex(code) + ": FreeType error " + std::to_string(problem);
            return false;
        }
        const FT_GlyphSlot slot = ft.mFace->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        if (int(bitmap.width) > largest || int(bitmap.rows) > largest ||
            (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY && bitmap.pixel_mode != FT_PIXEL_MODE_MONO && bitmap.rows > 0)) {
            error = "glyph " + Hex(code) + ": an image of " + std::to_string(bitmap.width) + " x " + std::to_string(bitmap.rows) +
                    " texels in pixel mode " + std::to_string(int(bitmap.pixel_mode)) + " is not taken";
            return false;
        }
        Image image;
        FontAtlasGlyph& g = image.mGlyph;
        g.mCode = code;
        g.mAdvance = float(slot->advance.x) / 64.0f;
        texels += uint64_t(bitmap.width) * bitmap.rows;
        if (texels > uint64_t(kMaxFontPages) * kMaxFontPage * kMaxFontPage) {
            error = "the glyphs do not fit on " + std::to_string(kMaxFontPages) + " pages of " + std::to_string(kMaxFontPage) +
                    " x " + std::to_string(kMaxFontPage);
            return false;
        }
        if (bitmap.width > 0 && bitmap.rows > 0) {
            g.mWidth = int(bitmap.width);
            g.mHeight = int(bitmap.rows);
            g.mXOffset = float(slot->bitmap_left);
            g.mYOffset = out.mBase - float(slot->bitmap_top);
            image.mCoverage.resize(size_t(g.mWidth) * size_t(g.mHeight));
            for (int row = 0; row < g.mHeight; ++row) {
                const unsigned char* line = bitmap.buffer + long(row) * bitmap.pitch;
                for (int column = 0; column < g.mWidth; ++column)
                    image.mCoverage[size_t(row) * size_t(g.mWidth) + size_t(column)] =
                        bitmap.pixel_mode == FT_PIXEL_MODE_GRAY ? line[column]
                                                                : ((line[column >> 3] >> (7 - (column & 7))) & 1) ? 255 : 0;
            }
        }
        images.push_back(std::move(image));
    }

    // The smallest square page that holds everything, else as many of the largest as needed.
    int side = 64, pages = 0;
    while (!Pack(images, side, pages) || (pages > 1 && side < kMaxFontPage)) {
        if (side >= kMaxFontPage) {
            error = "the glyphs do not fit on " + std::to_string(kMaxFontPages) + " pages of " + std::to_string(kMaxFontPage) +
                    " x " + std::to_string(kMaxFontPage);
            return false;
        }
        side *= 2;
    }
    out.mPageSize = side;
    out.mPages.assign(size_t(pages), std::vector<uint8_t>(size_t(side) * size_t(side), 0));
    for (Image& image : images) {
        const FontAtlasGlyph& g = image.mGlyph;
        std::vector<uint8_t>& page = out.mPages[size_t(g.mPage)];
        for (int row = 0; row < g.mHeight; ++row)
            std::copy_n(image.mCoverage.begin() + long(row) * g.mWidth, g.mWidth,
                        page.begin() + (long(g.mY) + row) * side + g.mX);
        out.mGlyphs.push_back(g);
    }
    return true;
}

}  // namespace vhcontent
