#include "font/Font.h"

#include "reflection/Console.h"
#include "reflection/MetaDefaultOperations.h"
#include "render/GFXResourceServices.h"
#include "render/RenderThread.h"
#include "render/RenderUtility.h"
#include "resource/HandleObjectInfo.h"
#include "resource/MetaLoadSave.h"
#include "stream/MetaStream.h"

const Font::GlyphInfo Font::sDummyGlyphInfo{};

constinit Font::RenderThreadWait Font::sRenderThreadWait = {&RenderThread::IsRenderThread, &RenderThread::FinishFrame};
const Font::RenderThreadWait Font::kRenderThreadWait = {&RenderThread::IsRenderThread, &RenderThread::FinishFrame};

Font::~Font() {
    // No frame still in the render thread's hands may draw from the pages freed below.
    if (sRenderThreadWait.mpIsRenderThread == nullptr || !sRenderThreadWait.mpIsRenderThread()) {
        if (sRenderThreadWait.mpFinishFrame != nullptr) sRenderThreadWait.mpFinishFrame();
    }
    // The members go in reverse order of declaration: the pages, the glyph table, then the name.
}

void Font::OnDestroyFromMainThread() {
    for (int i = 0; i < mTexturePages.GetSize(); ++i) mTexturePages[i]._QueueForDestruction();
}

void Font::RaiseToOwnedFrames(uint32_t& lastUsedFrame, uint32_t& gfxBusyFrame) const {
    for (int i = 0; i < mTexturePages.GetSize(); ++i) {
        uint32_t pageUsed = 0, pageBusy = 0;
        mTexturePages[i].GetFramesWithOwned(pageUsed, pageBusy);
        if (pageUsed > lastUsedFrame) lastUsedFrame = pageUsed;
        if (pageBusy > gfxBusyFrame) gfxBusyFrame = pageBusy;
    }
}

void Font::RebuildGlyphIndex() {
    auto it = mGlyphInfo.cbegin();
    for (unsigned code = 0; code < GlyphIndex::kIndexedCodes; ++code) {
        const GlyphInfo* entry = nullptr;
        if (it != mGlyphInfo.cend() && it->first == code) entry = &(it++)->second;
        mGlyphIndex.mEntries[code] = entry;
    }
    mGlyphIndex.mEntryZero =
        !mGlyphInfo.empty() && mGlyphInfo.cbegin()->first == 0 ? &mGlyphInfo.cbegin()->second : nullptr;
    mGlyphIndex.mCount = mGlyphInfo.size();
}

namespace {
// A glyph answers for its code when its rectangle has a width; NaN counts as none.
inline bool HasImageWidth(const Font::GlyphInfo& glyph) {
    const float width = glyph.mGlyph.Width();
    return width > 0.0f || width < 0.0f;
}
}  // namespace

const Font::GlyphInfo& Font::GetGlyphInfo(unsigned int code) const {
    if (code < GlyphIndex::kIndexedCodes && mGlyphIndex.mCount == mGlyphInfo.size()) {
        const GlyphInfo* entry = mGlyphIndex.mEntries[code];
        if (entry != nullptr && HasImageWidth(*entry)) return *entry;
        return mGlyphIndex.mEntryZero != nullptr ? *mGlyphIndex.mEntryZero : sDummyGlyphInfo;
    }
    const auto found = mGlyphInfo.find(code);
    if (found != mGlyphInfo.end() && HasImageWidth(found->second)) return found->second;
    if (!mGlyphInfo.empty() && mGlyphInfo.begin()->first == 0) return mGlyphInfo.begin()->second;
    return sDummyGlyphInfo;
}

bool Font::ValidateGlyphPages() const {
    const int pages = mTexturePages.GetSize();
    for (const auto& [code, glyph] : mGlyphInfo) {
        if (glyph.mTexturePage >= 0 && glyph.mTexturePage < pages) continue;
        Console_Printf("Font \"%s\" refused: glyph %u names page %d, the font has %d\n", mName.c_str(), code,
                       glyph.mTexturePage, pages);
        return false;
    }
    return true;
}

size_t Font::GetHeapUsageBytes() const {
    return sizeof(Font) + mGlyphInfo.size() * sizeof(GlyphInfo) + size_t(mTexturePages.GetSize()) * sizeof(ZqTexture);
}

// --- Operations ---------------------------------------------------------------------------------------

MetaOpResult Font::MetaOperation_SerializeAsync(void* obj, const MetaClassDescription* type,
                                                const MetaMemberDescription* member, void* userData) {
    auto* font = static_cast<Font*>(obj);
    auto* stream = static_cast<MetaStream*>(userData);
    // A read replaces the glyphs: the index over the old ones is dropped first (a failed read leaves none).
    if (font != nullptr && stream != nullptr && stream->IsRead()) font->mGlyphIndex.mCount = GlyphIndex::kUnbuilt;
    const MetaOpResult result = Meta::MetaOperation_SerializeAsync(obj, type, member, userData);
    if (result != eMetaOpResultSuccess || font == nullptr || stream == nullptr || !stream->IsRead()) return result;
    // Drawing indexes the pages by the glyphs' page numbers: a font naming a page it lacks is not taken.
    if (!font->ValidateGlyphPages()) return eMetaOpResultFailure;
    font->RebuildGlyphIndex();
    for (int i = 0; i < font->mTexturePages.GetSize(); ++i)
        font->mTexturePages[i].SetGFXAllocationType(eGFXPlatformAllocation_FontTexture);
    return result;
}

MetaOpResult Font::MetaOperation_AddToCache(void* obj, const MetaClassDescription* type,
                                            const MetaMemberDescription* member, void* userData) {
    const MetaOpResult result = Meta::MetaOperation_AddToCache(obj, type, member, userData);
    if (result == eMetaOpResultSuccess && obj != nullptr && userData != nullptr)
        static_cast<HandleObjectInfo*>(userData)->SetHeapUsage(static_cast<Font*>(obj)->GetHeapUsageBytes());
    return result;
}

MetaOpResult Font::MetaOperation_Destroy(void* obj, const MetaClassDescription*, const MetaMemberDescription*, void*) {
    ZqRenderResource::Destroy(static_cast<Font*>(obj));
    return eMetaOpResultSuccess;
}

MetaOpResult Font::MetaOperation_GetEstimatedVramUsage(void* obj, const MetaClassDescription*,
                                                       const MetaMemberDescription*, void* userData) {
    if (obj == nullptr || userData == nullptr) return eMetaOpResultFailure;
    const Font* font = static_cast<const Font*>(obj);
    uint32_t bytes = 0;
    for (int i = 0; i < font->mTexturePages.GetSize(); ++i) bytes += font->mTexturePages[i].mMemoryOwner.mUsage;
    *static_cast<uint32_t*>(userData) = bytes;
    return eMetaOpResultSuccess;
}

// --- What the render utility draws strings with ----------------------------------------------------------

namespace {

const MetaClassDescription* FontDescriptionService() {
    return MetaClassDescription_Typed<Font>::GetMetaClassDescription();
}

// The render utility draws from the first page only: glyphs on other pages (and missing ones) draw nothing
// and do not move the pen. Bytes from 0x80 up are the codes 128-255.
bool FontGlyphService(const Font& font, int character, RenderFontGlyph& out) {
    const Font::GlyphInfo& g = font.GetGlyphInfo(static_cast<unsigned int>(character) & 0xFFu);
    if (&g == &Font::sDummyGlyphInfo || g.mTexturePage != 0) return false;
    out.mLeft = g.mGlyph.left;
    out.mRight = g.mGlyph.right;
    out.mTop = g.mGlyph.top;
    out.mBottom = g.mGlyph.bottom;
    out.mWidth = g.mWidth;
    out.mHeight = g.mHeight;
    out.mXOffset = g.mXOffset;
    out.mYOffset = g.mYOffset;
    out.mXAdvance = g.mXAdvance;
    return true;
}

float FontHeightService(const Font& font) { return font.mHeight; }

ZqTexture* FontTextureService(const Font& font) {
    return font.mTexturePages.GetSize() > 0 ? const_cast<ZqTexture*>(&font.mTexturePages[0]) : nullptr;
}

}  // namespace

void Font::InstallRenderFontServices() {
    RenderFontServices::sServices = {&FontDescriptionService, &FontGlyphService, &FontHeightService,
                                     &FontTextureService};
}

// The render utility's strings (its debug text and the overlays' text objects) reach fonts through these
// from the start.
[[maybe_unused]] const bool sFontRenderServicesFilled = (Font::InstallRenderFontServices(), true);
