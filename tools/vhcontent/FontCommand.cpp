// vhcontent font: a TrueType or OpenType font rasterized through FreeType (ContentFont.h) into the engine's
// font: ARGB8 pages of white texels whose alpha is the coverage, the glyph table with each glyph's
// rectangle, image size, offsets and advance, the line height and base line. Text is read as UTF-8. The
// file is read back by the engine's font loader and checked against what was written before it is put in
// place.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "../vhpack/TextureWriter.h"
#include "ContentFont.h"
#include "ContentJson.h"
#include "ContentTool.h"
#include "font/Font.h"
#include "reflection/MetaClassDescription_Typed.h"

namespace vhcontent {

namespace {

using vhpack::Fail;
using vhpack::Printable;
using vhpack::Refuse;

constexpr uint64_t kMaxFontFileBytes = uint64_t(64) << 20;
constexpr uint32_t kPaper = 0x00FFFFFFu;  // white with no coverage: filtering leaves no dark fringe

bool SameGlyph(const Font::GlyphInfo& a, const Font::GlyphInfo& b) {
    return a.mTexturePage == b.mTexturePage && a.mGlyph.left == b.mGlyph.left && a.mGlyph.right == b.mGlyph.right &&
           a.mGlyph.top == b.mGlyph.top && a.mGlyph.bottom == b.mGlyph.bottom && a.mWidth == b.mWidth &&
           a.mHeight == b.mHeight && a.mXOffset == b.mXOffset && a.mYOffset == b.mYOffset && a.mXAdvance == b.mXAdvance;
}

}  // namespace

int RunFont(const Arguments& arguments) {
    const std::string& in = arguments.mOperands[0];
    const std::string& out = arguments.mOperands[1];
    const size_t slash = out.find_last_of('/');
    std::string name = out.substr(slash == std::string::npos ? 0 : slash + 1);
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".font") == 0) name.resize(name.size() - 5);
    if (!IsBareResourceName(name)) return Refuse("font", "'%s' does not end in a resource name", Printable(out).c_str());
    int pixels = 24;
    if (const std::string* size = arguments.Value("--size")) {
        char* end = nullptr;
        const long value = std::strtol(size->c_str(), &end, 10);
        if (*end != '\0' || value < kMinFontPixels || value > kMaxFontPixels)
            return Refuse("font", "--size '%s' is not a whole number of pixels from %d to %d", Printable(*size).c_str(),
                          kMinFontPixels, kMaxFontPixels);
        pixels = int(value);
    }
    std::vector<uint32_t> codes;
    std::string error;
    const std::string* ranges = arguments.Value("--characters");
    if (!ParseCodeRanges(ranges ? *ranges : "32-126,160-255", codes, error))
        return Refuse("font", "--characters: %s", Printable(error).c_str());

    std::string source;
    if (!ReadInputFile(in, kMaxFontFileBytes, source, error)) return Fail("%s: %s", Printable(in).c_str(), error.c_str());
    FontAtlas atlas;
    if (!RasterizeFont(reinterpret_cast<const uint8_t*>(source.data()), source.size(), pixels, codes, atlas, error))
        return Fail("%s: %s", Printable(in).c_str(), Printable(error).c_str());
    if (!atlas.mMissing.empty()) {
        std::string list;
        for (size_t i = 0; i < atlas.mMissing.size() && i < 8; ++i) {
            char code[16];
            std::snprintf(code, sizeof code, "%sU+%04X", i ? ", " : "", atlas.mMissing[i]);
            list += code;
        }
        if (atlas.mMissing.size() > 8) list += ", ...";
        vhpack::Note("%s: no glyph for %zu of the characters asked for (%s): the font shows its missing-glyph image",
                     Printable(in).c_str(), atlas.mMissing.size(), list.c_str());
    }

    vhpack::StartTextureLayer();
    Font font;
    font.mName = String(name.c_str());
    font.mbUnicode = true;
    font.mHeight = atlas.mLineHeight;
    font.mBase = atlas.mBase;
    const float side = float(atlas.mPageSize);
    for (const FontAtlasGlyph& g : atlas.mGlyphs) {
        Font::GlyphInfo& glyph = font.mGlyphInfo[g.mCode];
        glyph.mTexturePage = g.mPage;
        glyph.mGlyph.left = float(g.mX) / side;
        glyph.mGlyph.right = float(g.mX + std::max(g.mWidth, 1)) / side;
        glyph.mGlyph.top = float(g.mY) / side;
        glyph.mGlyph.bottom = float(g.mY + std::max(g.mHeight, 1)) / side;
        // The layout moves the pen only past glyphs with a width, so a glyph without an image (a space) gets
        // the width of its advance and no height: it keeps its place in a line and its quad covers no pixel.
        glyph.mWidth = g.mWidth > 0 ? float(g.mWidth) : std::max(g.mAdvance, 0.0f);
        glyph.mHeight = float(g.mHeight);
        glyph.mXOffset = g.mXOffset;
        glyph.mYOffset = g.mYOffset;
        glyph.mXAdvance = g.mAdvance;
    }
    for (size_t p = 0; p < atlas.mPages.size(); ++p) {
        std::vector<uint32_t> texels(atlas.mPages[p].size());
        for (size_t i = 0; i < texels.size(); ++i) texels[i] = kPaper | uint32_t(atlas.mPages[p][i]) << 24;
        ZqTexture* page = font.mTexturePages.Push_Back();
        if (page == nullptr || !vhpack::MakeTexture(*page, std::move(texels), atlas.mPageSize, atlas.mPageSize, eSurface_ARGB8, 1))
            return Fail("%s: the font's page %zu cannot be made", Printable(out).c_str(), p);
        page->mName = String((name + "_page" + std::to_string(p) + ".d3dtx").c_str());
        page->mAlphaMode = ZqTexture::eTxAlphaBlend;
        page->mColorMode = ZqTexture::eTxColorFull;
    }
    font.RebuildGlyphIndex();

    // Read back by the engine's loader: the same metrics, pages and glyphs. (A loaded font's pages hand their
    // texels to the video memory, so it is not stored again.)
    const MetaClassDescription* type = MetaClassDescription_Typed<Font>::GetMetaClassDescription();
    std::string bytes;
    if (!StoreObject(type, &font, bytes, error)) return Fail("%s: %s", Printable(out).c_str(), error.c_str());
    ObjectPtr loaded = LoadObject(type, bytes, error);
    if (!loaded) return Fail("%s: %s", Printable(out).c_str(), error.c_str());
    const Font& read = *static_cast<const Font*>(loaded.get());
    bool same = read.mHeight == font.mHeight && read.mBase == font.mBase && read.mbUnicode &&
                read.mTexturePages.GetSize() == font.mTexturePages.GetSize() && read.ValidateGlyphPages() &&
                read.mGlyphInfo.size() == font.mGlyphInfo.size();
    for (const FontAtlasGlyph& g : atlas.mGlyphs)
        same = same && SameGlyph(read.GetGlyphInfo(g.mCode), font.mGlyphInfo[g.mCode]);
    if (!same) return Fail("%s: read back, the font differs from the one written", Printable(out).c_str());
    if (!vhpack::WriteWholeFile(out, bytes, error))
        return Fail("%s: %s", Printable(out).c_str(), error.c_str());
    // What the loader read, for the author: glyphs, pages, metrics, and the advance of "M" when it has one.
    const Font::GlyphInfo& em = read.GetGlyphInfo('M');
    std::printf("%s: %zu glyphs on %d page(s) of %u x %u texels, line height %g, base %g, advance of M %g\n",
                Printable(out).c_str(), read.mGlyphInfo.size(), read.mTexturePages.GetSize(),
                unsigned(read.mTexturePages[0].mWidth), unsigned(read.mTexturePages[0].mHeight), double(read.mHeight),
                double(read.mBase), double(em.mXAdvance));
    return kExitOk;
}

}  // namespace vhcontent
