#pragma once
// Fonts made in memory for the text tests: a cell font for layout and records, and for pixel tests one ARGB8
// page of 16 x 8 texels holding two 8 x 8 cells side by side.
#include <cstdint>
#include <cstring>

#include "font/Font.h"
#include "render/ZqTexture.h"

// Creates the page and fills each texel with the 0xAARRGGBB word `texel(row, column)` answers; false when
// the texture cannot be made or locked.
template <class TexelOf>
bool FillGlyphPage(ZqTexture& page, TexelOf texel) {
    ZqTextureBase::CreateParams create;
    create.mSurfaceFormat = eSurface_ARGB8;
    create.mWidth = 16;
    create.mHeight = 8;
    create.mNumMipLevels = 1;
    if (!page.CreateTexture(create)) return false;
    ZqTextureBase::LockParams lockParams;
    lockParams.mbWriteAccess = true;
    ZqTextureBase::LockContext lock;
    auto* texels = static_cast<uint8_t*>(page.Lock(lock, lockParams));
    if (texels == nullptr) return false;
    for (int row = 0; row < 8; ++row)
        for (int column = 0; column < 16; ++column) {
            const uint32_t value = texel(row, column);
            std::memcpy(texels + size_t(row) * size_t(lock.mPitch) + size_t(column) * 4, &value, 4);
        }
    page.Unlock(lock);
    return true;
}

// Glyphs `first` and `second` on the left and right cell of page 0, each `width` x `height` and advancing by
// its width.
inline void SetTwoCellGlyphs(Font& font, char first, char second, float width, float height) {
    for (const char c : {first, second}) {
        Font::GlyphInfo& g = font.mGlyphInfo[static_cast<unsigned char>(c)];
        const float left = c == first ? 0.0f : 0.5f;
        g.mGlyph = {left, left + 0.5f, 0.0f, 1.0f};
        g.mWidth = g.mXAdvance = width;
        g.mHeight = height;
    }
}

// A font of the printable ASCII range in cells 10 wide and 20 high (base 16) on `pages` pages, glyph code c
// on page c % pages, each glyph the left half of its page.
inline Font* NewCellFont(int pages = 1) {
    auto* font = new Font();
    font->mHeight = 20.0f;
    font->mBase = 16.0f;
    font->mTexturePages.SetSize(pages);
    for (unsigned c = 32; c < 127; ++c) {
        Font::GlyphInfo g;
        g.mTexturePage = static_cast<int>(c % pages);
        g.mGlyph.right = 0.5f;
        g.mGlyph.bottom = 1.0f;
        g.mWidth = g.mXAdvance = 10.0f;
        g.mHeight = 20.0f;
        font->mGlyphInfo[c] = g;
    }
    return font;
}
