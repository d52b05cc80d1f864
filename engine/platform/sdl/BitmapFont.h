#pragma once

#include <cstdint>

// The small built-in font of the shell's own windows (the sign-in and text boxes): printable ASCII in
// cells of 5 x 7 pixels. Every other byte shows as a hollow box.
namespace BitmapFont {

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;
// Pixels between the cells of two characters.
constexpr int kAdvance = kGlyphWidth + 1;

// The seven rows of a character, top first; bit 4 of a row is its leftmost pixel.
const uint8_t* Glyph(unsigned char c);

// True when pixel (x, y) of the character's cell is set.
inline bool PixelSet(unsigned char c, int x, int y) {
    if (x < 0 || x >= kGlyphWidth || y < 0 || y >= kGlyphHeight) return false;
    return ((Glyph(c)[y] >> (kGlyphWidth - 1 - x)) & 1) != 0;
}

}  // namespace BitmapFont
