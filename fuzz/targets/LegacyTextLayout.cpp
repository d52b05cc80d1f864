// Lays out arbitrary bytes as the text of a legacy text object over a five-page Unicode font: the first two
// bytes pick alignment, wrap width, lines per page, reveal and the empty-glyph switch, the rest is the text.
// Pages, lines, widths and the geometry build must stay consistent and inside their buffers.
#include <cstdint>
#include <new>
#include <vector>

#include "FuzzSupport.h"
#include "font/RenderObject_Text.h"
#include "resource/address/ResourceAddress.h"

namespace {

Handle<Font> gFont;

void StartLayout() {
    StartPropertySetReading();
    // In static storage and never destroyed: the cache outlives the run, and what the font holds stays
    // reachable.
    alignas(Font) static unsigned char storage[sizeof(Font)];
    auto* font = new (storage) Font();
    font->mbUnicode = true;
    font->mHeight = 20.0f;
    font->mBase = 16.0f;
    font->mTexturePages.SetSize(5);
    for (unsigned c = 0; c < 300; c += (c < 128 ? 1 : 7)) {
        Font::GlyphInfo g;
        g.mTexturePage = static_cast<int>(c % 5);
        g.mGlyph.right = c == 65 ? 0.0f : 0.25f;  // 'A' falls back to entry 0
        g.mGlyph.bottom = 1.0f;
        g.mWidth = c % 11 == 0 ? 0.0f : 6.0f + float(c % 7);
        g.mHeight = 20.0f;
        g.mXAdvance = 4.0f + float(c % 9);
        font->mGlyphInfo[c] = g;
    }
    for (unsigned c : {0x3002u, 0x3042u, 0xFF08u, 0xFF21u, 0x2014u}) {
        Font::GlyphInfo g;
        g.mGlyph.right = 0.5f;
        g.mWidth = g.mXAdvance = 20.0f;
        g.mHeight = 20.0f;
        font->mGlyphInfo[c] = g;
    }
    const MetaClassDescription* type = MetaClassDescription_Typed<Font>::GetMetaClassDescription();
    gFont = Handle<Font>(
        HandleObjectInfoCache::smSingleton->AddCachedObject(ResourceAddress(Symbol("fuzz_layout.font")), font, type));
}

void NoSeeds(const char*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartOnce(&StartLayout, &NoSeeds);
    if (size < 2 || size > 4096) return 0;
    const uint8_t a = data[0], b = data[1];
    RenderObject_Text text{Ptr<Scene>()};
    text.SetFont(gFont);
    EnumHTextAlignmentType h;
    h.mVal = a & 3;
    text.SetHorizontalAlignment(h);
    EnumVTextAlignmentType v;
    v.mVal = (a >> 2) & 3;
    text.SetVerticalAlignment(v);
    text.SetWidth((a >> 4) * 0.15f);
    text.SetMaxLinesToDisplay((b & 7) - 1);
    text.SetPercentToDisplay(static_cast<float>((b >> 3) & 15) / 12.0f);
    const float speed = static_cast<float>(b >> 7) * 5.0f;
    text.SetPlaybackSpeed(speed);
    text.EnableBackground((b & 0x40) != 0);
    RenderObject_Text::msbRenderEmptyChars = (b & 0x80) != 0;
    const String value(reinterpret_cast<const char*>(data + 2), size - 2);
    text.SetText(value);

    const int length = text.Length(value);
    Check(length >= 0 && length <= static_cast<int>(value.size()));
    text.ComputePages(value);
    const int entries = text.mPageStarts.GetSize();
    Check(entries >= 2 && text.mPageStarts[0] == 0 && text.mPageStarts[entries - 1] == length);
    for (int i = 1; i < entries; ++i) Check(text.mPageStarts[i] >= text.mPageStarts[i - 1]);
    Check(text.GetNumPages(value) == entries - 1);
    DCArray<String> lines;
    const int count = text.GetLines(&lines, value);
    Check(count >= 1 && lines.GetSize() >= 1);
    (void)text.GetTextXDim(value);
    (void)text.GetTextYDim(value);
    (void)text.GetYOffset(value);

    std::vector<float> glyphs(static_cast<size_t>(length) * 20 + 20);
    float background[24];
    text.CreateTextInto(glyphs.data(), background, value);
    const int shown = text.mCharTexturePages.GetSize();
    Check(shown <= RenderObject_Text::kMaxPageCharacters && text.mGlyphVertexCount <= 4 * shown + 4 * length);
    int previous = 0;
    for (int k = 0; k < 4; ++k) {
        Check(text.mPageIndexCounts[k] == 0 || text.mPageIndexCounts[k] >= previous);
        if (text.mPageIndexCounts[k] > 0) previous = text.mPageIndexCounts[k];
        Check(text.GetNumCharactersToDrawForPage(value, k) <= shown);
    }
    Check(previous <= 6 * shown);
    for (int i = 0; i < shown; ++i) Check(text.mCharTexturePages[i] >= -1 && text.mCharTexturePages[i] < 4);
    text.SetCurDisplayPage(entries - 2);
    (void)text.ComputeCurPage(value);
    RenderObject_Text::msbRenderEmptyChars = false;
    return 0;
}
