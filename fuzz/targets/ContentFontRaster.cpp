// Reads arbitrary bytes as a font for vhcontent font (FreeType and the glue that packs its glyphs): a
// damaged font must be refused with a one-line reason, never a crash, a hang or a write outside a page.
// What rasterizes is consistent: every image inside its page, pages of the one size, code 0 first.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ContentFont.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<uint32_t> codes = [] {
        std::vector<uint32_t> list;
        std::string error;
        vhcontent::ParseCodeRanges("32-126,0xE9,0x4E00", list, error);
        return list;
    }();
    vhcontent::FontAtlas atlas;
    std::string error;
    if (!vhcontent::RasterizeFont(data, size, 12, codes, atlas, error)) {
        Check(!error.empty() && error.find('\n') == std::string::npos && atlas.mGlyphs.empty());
        return 0;
    }
    Check(!atlas.mPages.empty() && !atlas.mGlyphs.empty() && atlas.mGlyphs[0].mCode == 0);
    const int side = atlas.mPageSize;
    for (const std::vector<uint8_t>& page : atlas.mPages) Check(page.size() == size_t(side) * size_t(side));
    for (const vhcontent::FontAtlasGlyph& g : atlas.mGlyphs) {
        Check(g.mPage >= 0 && size_t(g.mPage) < atlas.mPages.size());
        Check(g.mX >= 0 && g.mY >= 0 && g.mX + g.mWidth <= side && g.mY + g.mHeight <= side);
    }
    Check(atlas.mGlyphs.size() + atlas.mMissing.size() == codes.size() + 1);
    return 0;
}
