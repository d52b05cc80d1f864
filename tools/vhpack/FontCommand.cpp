// vhpack font: the engine's default font ("default.font"), a bitmap font of the printable ASCII characters
// drawn in this file, on one ARGB8 texture page written by the texture command's writer.
//
// Each character is a 5 x 8 design (rows 0-6 above the baseline, row 7 for descenders) in an 8 x 8 cell of
// the page, one texel in from the cell's left edge. The cells run 16 to a row, code 32 first; the last cell
// holds an empty box for code 0, which the font answers for every code it lacks.
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "StoredObjectFile.h"
#include "TextureWriter.h"
#include "VhpackTool.h"
#include "font/Font.h"

namespace vhpack {

namespace {

struct GlyphDesign {
    unsigned char mCode;
    const char* mRows;  // eight rows of five texels ('#' set), separated by blanks
};

// clang-format off
const GlyphDesign kGlyphs[] = {
    {' ', "..... ..... ..... ..... ..... ..... ..... ....."},
    {'!', "..#.. ..#.. ..#.. ..#.. ..#.. ..... ..#.. ....."},
    {'"', ".#.#. .#.#. ..... ..... ..... ..... ..... ....."},
    {'#', ".#.#. .#.#. ##### .#.#. ##### .#.#. .#.#. ....."},
    {'$', "..#.. .#### #.#.. .###. ..#.# ####. ..#.. ....."},
    {'%', "##... ##..# ...#. ..#.. .#... #..## ...## ....."},
    {'&', ".##.. #..#. #.#.. .#... #.#.# #..#. .##.# ....."},
    {'\'', "..#.. ..#.. .#... ..... ..... ..... ..... ....."},
    {'(', "...#. ..#.. .#... .#... .#... ..#.. ...#. ....."},
    {')', ".#... ..#.. ...#. ...#. ...#. ..#.. .#... ....."},
    {'*', "..... ..#.. #.#.# .###. #.#.# ..#.. ..... ....."},
    {'+', "..... ..#.. ..#.. ##### ..#.. ..#.. ..... ....."},
    {',', "..... ..... ..... ..... ..... .##.. ..#.. .#..."},
    {'-', "..... ..... ..... ##### ..... ..... ..... ....."},
    {'.', "..... ..... ..... ..... ..... .##.. .##.. ....."},
    {'/', "..... ....# ...#. ..#.. .#... #.... ..... ....."},
    {'0', ".###. #...# #..## #.#.# ##..# #...# .###. ....."},
    {'1', "..#.. .##.. ..#.. ..#.. ..#.. ..#.. .###. ....."},
    {'2', ".###. #...# ....# ...#. ..#.. .#... ##### ....."},
    {'3', "##### ...#. ..#.. ...#. ....# #...# .###. ....."},
    {'4', "...#. ..##. .#.#. #..#. ##### ...#. ...#. ....."},
    {'5', "##### #.... ####. ....# ....# #...# .###. ....."},
    {'6', "..##. .#... #.... ####. #...# #...# .###. ....."},
    {'7', "##### ....# ...#. ..#.. .#... .#... .#... ....."},
    {'8', ".###. #...# #...# .###. #...# #...# .###. ....."},
    {'9', ".###. #...# #...# .#### ....# ...#. .##.. ....."},
    {':', "..... .##.. .##.. ..... .##.. .##.. ..... ....."},
    {';', "..... .##.. .##.. ..... .##.. ..#.. .#... ....."},
    {'<', "...#. ..#.. .#... #.... .#... ..#.. ...#. ....."},
    {'=', "..... ..... ##### ..... ##### ..... ..... ....."},
    {'>', ".#... ..#.. ...#. ....# ...#. ..#.. .#... ....."},
    {'?', ".###. #...# ....# ...#. ..#.. ..... ..#.. ....."},
    {'@', ".###. #...# ....# .##.# #.#.# #.#.# .###. ....."},
    {'A', ".###. #...# #...# ##### #...# #...# #...# ....."},
    {'B', "####. #...# #...# ####. #...# #...# ####. ....."},
    {'C', ".###. #...# #.... #.... #.... #...# .###. ....."},
    {'D', "###.. #..#. #...# #...# #...# #..#. ###.. ....."},
    {'E', "##### #.... #.... ####. #.... #.... ##### ....."},
    {'F', "##### #.... #.... ####. #.... #.... #.... ....."},
    {'G', ".###. #...# #.... #.### #...# #...# .#### ....."},
    {'H', "#...# #...# #...# ##### #...# #...# #...# ....."},
    {'I', ".###. ..#.. ..#.. ..#.. ..#.. ..#.. .###. ....."},
    {'J', "..### ...#. ...#. ...#. ...#. #..#. .##.. ....."},
    {'K', "#...# #..#. #.#.. ##... #.#.. #..#. #...# ....."},
    {'L', "#.... #.... #.... #.... #.... #.... ##### ....."},
    {'M', "#...# ##.## #.#.# #.#.# #...# #...# #...# ....."},
    {'N', "#...# #...# ##..# #.#.# #..## #...# #...# ....."},
    {'O', ".###. #...# #...# #...# #...# #...# .###. ....."},
    {'P', "####. #...# #...# ####. #.... #.... #.... ....."},
    {'Q', ".###. #...# #...# #...# #.#.# #..#. .##.# ....."},
    {'R', "####. #...# #...# ####. #.#.. #..#. #...# ....."},
    {'S', ".#### #.... #.... .###. ....# ....# ####. ....."},
    {'T', "##### ..#.. ..#.. ..#.. ..#.. ..#.. ..#.. ....."},
    {'U', "#...# #...# #...# #...# #...# #...# .###. ....."},
    {'V', "#...# #...# #...# #...# #...# .#.#. ..#.. ....."},
    {'W', "#...# #...# #...# #.#.# #.#.# #.#.# .#.#. ....."},
    {'X', "#...# #...# .#.#. ..#.. .#.#. #...# #...# ....."},
    {'Y', "#...# #...# .#.#. ..#.. ..#.. ..#.. ..#.. ....."},
    {'Z', "##### ....# ...#. ..#.. .#... #.... ##### ....."},
    {'[', ".###. .#... .#... .#... .#... .#... .###. ....."},
    {'\\', "..... #.... .#... ..#.. ...#. ....# ..... ....."},
    {']', ".###. ...#. ...#. ...#. ...#. ...#. .###. ....."},
    {'^', "..#.. .#.#. #...# ..... ..... ..... ..... ....."},
    {'_', "..... ..... ..... ..... ..... ..... ..... #####"},
    {'`', ".#... ..#.. ...#. ..... ..... ..... ..... ....."},
    {'a', "..... ..... .###. ....# .#### #...# .#### ....."},
    {'b', "#.... #.... #.##. ##..# #...# #...# ####. ....."},
    {'c', "..... ..... .###. #.... #.... #...# .###. ....."},
    {'d', "....# ....# .##.# #..## #...# #...# .#### ....."},
    {'e', "..... ..... .###. #...# ##### #.... .###. ....."},
    {'f', "..##. .#..# .#... ###.. .#... .#... .#... ....."},
    {'g', "..... ..... .#### #...# #...# .#### ....# .###."},
    {'h', "#.... #.... #.##. ##..# #...# #...# #...# ....."},
    {'i', "..#.. ..... .##.. ..#.. ..#.. ..#.. .###. ....."},
    {'j', "...#. ..... ..##. ...#. ...#. ...#. #..#. .##.."},
    {'k', "#.... #.... #..#. #.#.. ##... #.#.. #..#. ....."},
    {'l', ".##.. ..#.. ..#.. ..#.. ..#.. ..#.. .###. ....."},
    {'m', "..... ..... ##.#. #.#.# #.#.# #...# #...# ....."},
    {'n', "..... ..... #.##. ##..# #...# #...# #...# ....."},
    {'o', "..... ..... .###. #...# #...# #...# .###. ....."},
    {'p', "..... ..... ####. #...# #...# ####. #.... #...."},
    {'q', "..... ..... .#### #...# #...# .#### ....# ....#"},
    {'r', "..... ..... #.##. ##..# #.... #.... #.... ....."},
    {'s', "..... ..... .###. #.... .###. ....# ####. ....."},
    {'t', ".#... .#... ###.. .#... .#... .#..# ..##. ....."},
    {'u', "..... ..... #...# #...# #...# #..## .##.# ....."},
    {'v', "..... ..... #...# #...# #...# .#.#. ..#.. ....."},
    {'w', "..... ..... #...# #...# #.#.# #.#.# .#.#. ....."},
    {'x', "..... ..... #...# .#.#. ..#.. .#.#. #...# ....."},
    {'y', "..... ..... #...# #...# #...# .#### ....# .###."},
    {'z', "..... ..... ##### ...#. ..#.. .#... ##### ....."},
    {'{', "...#. ..#.. ..#.. .#... ..#.. ..#.. ...#. ....."},
    {'|', "..#.. ..#.. ..#.. ..#.. ..#.. ..#.. ..#.. ....."},
    {'}', ".#... ..#.. ..#.. ...#. ..#.. ..#.. .#... ....."},
    {'~', "..... ..... .#... #.#.# ...#. ..... ..... ....."},
    {0,   "##### #...# #...# #...# #...# #...# ##### ....."},
};
// clang-format on

constexpr int kCell = 8;                 // texels per cell side
constexpr int kCellsAcross = 16;
constexpr int kPageWidth = kCell * kCellsAcross;
constexpr int kPageHeight = 64;          // six rows of cells used
constexpr float kGlyphWidth = 6.0f;      // the margin column and the five design columns
constexpr float kLineHeight = 10.0f;     // a texel above and below the cell
constexpr float kBase = 8.0f;            // top of the line to the baseline (under design row 6)
constexpr uint32_t kInk = 0xFFFFFFFFu;   // opaque white: text takes its colour from the draw
constexpr uint32_t kPaper = 0x00FFFFFFu; // white with no coverage, so filtering leaves no dark fringe

// The cell of the design at `index` of kGlyphs: code 32 in cell 0 on, code 0 in the last.
void CellOf(size_t index, int& x, int& y) {
    x = int(index % kCellsAcross) * kCell;
    y = int(index / kCellsAcross) * kCell;
}

}  // namespace

int RunFont(const Arguments& arguments) {
    const std::string& out = arguments.mOperands[0];
    std::vector<uint32_t> texels(size_t(kPageWidth) * size_t(kPageHeight), kPaper);
    Font font;
    const size_t slash = out.find_last_of('/');
    std::string name = out.substr(slash == std::string::npos ? 0 : slash + 1);
    if (const size_t dot = name.rfind('.'); dot != std::string::npos && dot != 0) name.resize(dot);
    font.mName = String(name.c_str());
    font.mHeight = kLineHeight;
    font.mBase = kBase;
    for (size_t index = 0; index < std::size(kGlyphs); ++index) {
        const GlyphDesign& design = kGlyphs[index];
        const size_t cell = design.mCode == 0 ? std::size(kGlyphs) - 1 : index;
        int cx = 0, cy = 0;
        CellOf(cell, cx, cy);
        for (int row = 0; row < kCell; ++row)
            for (int column = 0; column < 5; ++column)
                if (design.mRows[row * 6 + column] == '#')
                    texels[size_t(cy + row) * kPageWidth + size_t(cx + 1 + column)] = kInk;
        Font::GlyphInfo& glyph = font.mGlyphInfo[design.mCode];
        glyph.mGlyph.left = float(cx) / kPageWidth;
        glyph.mGlyph.right = (float(cx) + kGlyphWidth) / kPageWidth;
        glyph.mGlyph.top = float(cy) / kPageHeight;
        glyph.mGlyph.bottom = float(cy + kCell) / kPageHeight;
        glyph.mWidth = kGlyphWidth;
        glyph.mHeight = float(kCell);
        glyph.mXOffset = 0.0f;
        glyph.mYOffset = 1.0f;
        glyph.mXAdvance = kGlyphWidth;
    }

    StartTextureLayer();
    ZqTexture* page = font.mTexturePages.Push_Back();
    if (page == nullptr || !MakeTexture(*page, std::move(texels), kPageWidth, kPageHeight, eSurface_ARGB8, 1))
        return Fail("%s: the font's page cannot be made", Printable(out).c_str());
    page->mName = String((name + "_page0.d3dtx").c_str());
    page->mAlphaMode = ZqTexture::eTxAlphaBlend;
    page->mColorMode = ZqTexture::eTxColorFull;
    if (!WriteStoredObjectFile(out, font)) return Fail("%s: the font could not be written", Printable(out).c_str());
    return kExitOk;
}

}  // namespace vhpack
