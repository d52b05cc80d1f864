#pragma once

// A bitmap font (".font"): texture pages holding glyph images and a table from character code to the
// rectangle of a glyph on its page and the metrics that place it. Fonts are built offline (tools/vhpack
// "font"); the engine only reads them and answers glyph lookups. A font is a render resource: its pages
// live in video memory and its destruction is coordinated with the render thread. docs/text-rendering.md
// has the stored form, the lookup rules and the rules for other threads.
#include <cstdint>

#include "foundation/math/Rect.h"
#include "foundation/text/String.h"
#include "containers/DCArray.h"
#include "containers/Map.h"
#include "reflection/MetaForward.h"
#include "render/ZqRenderResource.h"
#include "render/ZqTexture.h"

// The stored name of the glyph rectangle, registered with the font (FontDescription.cpp).
template <>
struct MetaTypeName<TRect<float>> {
    static constexpr MetaName value{"TRect<float>"};
};

class Font : public ZqRenderResource {
public:
    static constexpr char kMetaTypeName[] = "Font";

    // One glyph. Metrics are in the font's units; `mGlyph` is in texture coordinates of page `mTexturePage`.
    struct GlyphInfo {
        static constexpr char kMetaTypeName[] = "Font::GlyphInfo";
        int32_t mTexturePage = 0;
        int32_t mChannel = 0;
        TRect<float> mGlyph;
        float mWidth = -1.0f;  // 0 or less: the glyph has no image
        float mHeight = -1.0f;
        float mXOffset = 0.0f;
        float mYOffset = 0.0f;
        float mXAdvance = -1.0f;
        static void InternalGetMetaClassDescription(MetaClassDescription* description);
    };

    // The parameters a font is built from, kept in font configurations for the font tools; the engine reads
    // none of them. Only six are registered (and so stored); the others keep their place and defaults.
    struct FontCreateParam {
        static constexpr char kMetaTypeName[] = "Font::FontCreateParam";
        String faceName;
        int32_t pointSize = 20;
        int32_t weight = 0;
        uint32_t mQuality = 0;
        int32_t mPageWidth = 512;
        int32_t mPageHeight = 512;
        bool mbPackPages = true;
        const char* mpCharacterRanges = "32-126,160-255";  // shared by copies, never owned
        int32_t outlineThickness = 0;
        bool mbOutlineOnly = false;
        int32_t mPaddingX = 4;
        int32_t mPaddingY = 4;
        bool bUnfiltered = false;
        bool bSuperSampling = true;
        static void InternalGetMetaClassDescription(MetaClassDescription* description);
    };

    // The glyph table, ordered by code. Stored under the name the data was made with, where long was 32 bits
    // wide ("Map<unsigned long, Font::GlyphInfo>"), each key as a uint32.
    using GlyphMap = Map<unsigned int, GlyphInfo>;

    // No glyphs, no pages, the defaults of the fields below.
    Font() = default;
    // Off the render thread, waits until the render thread has finished every submitted frame, then frees
    // the pages in place. Through Destroy with the render thread running it is deleted on the render thread,
    // once no frame in flight may draw from a page.
    ~Font() override;

    // Queues every page for destruction (each runs its own main-thread step).
    void OnDestroyFromMainThread() override;
    // Frames draw from the pages, which are stamped rather than the font: the font (and the pages with it)
    // goes only once the newest frame that used a page is done.
    void RaiseToOwnedFrames(uint32_t& lastUsedFrame, uint32_t& gfxBusyFrame) const override;

    // The glyph for `code`: its entry when that has a non-zero rectangle width; else entry 0 when the
    // smallest code is 0 (whatever its rectangle); else sDummyGlyphInfo. Never null; the reference lives as
    // long as the font (the dummy for the whole run).
    const GlyphInfo& GetGlyphInfo(unsigned int code) const;

    // Builds the direct index of the small codes GetGlyphInfo answers from. Reading a font builds it; code
    // that adds or removes glyphs calls it afterwards (a glyph changed in place needs nothing). Until then,
    // a table whose count changed is searched instead.
    void RebuildGlyphIndex();

    // The missing-glyph record: width, height and advance -1, everything else 0. Callers recognise it by
    // its non-positive width.
    static const GlyphInfo sDummyGlyphInfo;

    // False (with one console line naming the font) when a glyph names a page the font does not have.
    // Reading refuses such a font, so every loaded font passes.
    bool ValidateGlyphPages() const;

    // Reflection ----------------------------------------------------------------------------------------
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
    META_DECLARE_OPERATION(SerializeAsync);         // 74: pages read move to the "Font Texture" category
    META_DECLARE_OPERATION(AddToCache);             // 72: records the heap usage on the handle
    META_DECLARE_OPERATION(Destroy);                // 76: through ZqRenderResource::Destroy
    META_DECLARE_OPERATION(GetEstimatedVramUsage);  // 77: the pages' video memory in bytes

    // What the destructor waits with off the render thread; tests put doubles in.
    struct RenderThreadWait {
        bool (*mpIsRenderThread)();
        void (*mpFinishFrame)();
    };
    static RenderThreadWait sRenderThreadWait;
    static const RenderThreadWait kRenderThreadWait;

    // Fills the render utility's font services (RenderFontServices) with this type's: done while the engine
    // is statically initialised; tests that installed doubles call it to put the fonts back.
    static void InstallRenderFontServices();

    // The heap bytes AddToCache records (the object, its glyphs and its pages).
    size_t GetHeapUsageBytes() const;

    // Fields in declaration order; the stored order puts mIsDistanceField last (after mTexturePages).
    String mName;
    bool mbUnicode = false;  // true: text is UTF-8 decoded into code points; false: one byte, one character
    float mHeight = 0.0f;    // height of a line
    float mBase = 0.0f;      // top of a line to its baseline
    float mWiiScale = 0.5f;
    float mFontScale = 1.0f;
    bool mIsDistanceField = false;
    GlyphMap mGlyphInfo;
    DCArray<ZqTexture> mTexturePages;

private:
    // A direct index over the glyph table for the codes below kIndexedCodes: the entry of each code present
    // (a pointer into the table's node, so a glyph changed in place is seen) and entry 0 when the smallest
    // code is 0. It answers only while the table holds the count it was built over; a copy starts unbuilt.
    struct GlyphIndex {
        static constexpr unsigned kIndexedCodes = 256;
        static constexpr size_t kUnbuilt = ~size_t(0);
        GlyphIndex() = default;
        GlyphIndex(const GlyphIndex&) {}
        GlyphIndex& operator=(const GlyphIndex&) {
            mCount = kUnbuilt;
            return *this;
        }
        size_t mCount = kUnbuilt;  // the table's count when built
        const GlyphInfo* mEntryZero = nullptr;
        const GlyphInfo* mEntries[kIndexedCodes] = {};
    };
    GlyphIndex mGlyphIndex;
};

// The stored name of the glyph table (see Font::GlyphMap).
template <>
struct MetaTypeName<Font::GlyphMap> {
    static constexpr MetaName value{"Map<unsigned long,Font::GlyphInfo,std::less<unsigned long>>"};
};
