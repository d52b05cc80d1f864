// Lays out arbitrary bytes as marked-up text: the first three bytes choose the wrap width (0: none), the
// lines per page and the alignment, the rest is the text. It goes through the spans, the document and the
// geometry of every page on a CPU update list. Counts must agree, every quad must lie in the buffer, and
// nothing may crash or hang.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "FuzzSupport.h"
#include "font/Font.h"
#include "font/TextDocument.h"
#include "font/TextGeometry.h"
#include "foundation/memory/LinearHeap.h"
#include "render/RenderFrameUpdateList.h"
#include "render/ZqMeshBuffer.h"
#include "render/ZqTexture.h"

namespace {

template <class T>
T* CacheObject(const char* name, Handle<T>& handle) {
    MetaClassDescription* type = MetaClassDescription_Typed<T>::GetMetaClassDescription();
    auto* object = static_cast<T*>(type->New());
    handle = Handle<T>(HandleObjectInfoCache::smSingleton->AddCachedObject(ResourceAddress(Symbol(name)), object, type));
    return object;
}

struct World {
    Handle<Font> mhFont;
    Handle<Font> mhFieldFont;
    Handle<ZqTexture> mhIcon;
};
World* gWorld = nullptr;

// At exit the fonts and the texture leave the cache with it.
void Stop() {
    delete gWorld;
    gWorld = nullptr;
    StopObjectCache();
}

// A font of two pages with the printable ASCII range and a few wider letters, a distance-field font, and an
// icon texture ("icon.d3dtx") for image tags.
World* Start() {
    StartStoredForms();
    ResourceFinder::Initialize();
    HandleObjectInfoCache::Create();
    HandleBase::Initialize();
    ZqMeshUtil::Initialize();
    auto* world = new World;
    for (const char* name : {"fuzz.font", "Serif.font"}) {
        Handle<Font> handle;
        Font* font = CacheObject(name, handle);
        font->mbUnicode = true;
        font->mHeight = 12.0f;
        font->mBase = 9.0f;
        font->mIsDistanceField = name[0] == 'S';
        font->mTexturePages.Push_Back();
        font->mTexturePages.Push_Back();
        for (unsigned c = 32; c < 127; ++c) {
            Font::GlyphInfo& g = font->mGlyphInfo[c];
            g.mTexturePage = int(c & 1);
            g.mGlyph.right = 0.5f;
            g.mWidth = c == 32 ? 0.0f : float(1 + c % 5);
            g.mHeight = 8.0f;
            g.mXAdvance = float(1 + c % 5);
        }
        for (unsigned c : {0xE9u, 0x3B1u, 0x4E00u, 0x3002u}) {
            Font::GlyphInfo& g = font->mGlyphInfo[c];
            g.mGlyph.right = 0.5f;
            g.mWidth = 6.0f;
            g.mHeight = 8.0f;
            g.mXAdvance = 7.0f;
        }
        (name[0] == 'S' ? world->mhFieldFont : world->mhFont) = handle;
    }
    ZqTexture* icon = CacheObject("icon.d3dtx", world->mhIcon);
    icon->mWidth = 16;
    icon->mHeight = 8;
    gWorld = world;
    std::atexit(&Stop);
    return world;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World* world = Start();
    if (size < 3 || size > 0x4000) return 0;
    TextDocument document;
    document.mhFont = world->mhFont;
    document.mWidth = float(data[0] % 64);
    document.mMaxLines = data[1] % 8;
    document.mHAlign = data[2] % 4;
    document.mShadowHeight = (data[2] & 4) ? 1.0f : 0.0f;
    document.SetText(String(reinterpret_cast<const char*>(data + 3), String::size_type(size - 3)));
    document.RegenerateIfNeeded();

    // Counts agree between lines, pages and page starts.
    int total = 0;
    for (const TextDocument::PageDef& page : document.mPages) {
        int pageElements = 0;
        for (const TextDocument::LineDef& line : page.mLines) {
            int lineElements = 0;
            for (const Ptr<IInlineBox>& box : line.mBoxes) lineElements += box->GetElementCount();
            Check(lineElements == line.mElementCount);
            Check(line.mDescent >= 0.0f);
            pageElements += line.mElementCount;
        }
        Check(pageElements == page.mElementCount);
        Check(document.mMaxLines <= 0 || int(page.mLines.size()) <= document.mMaxLines);
        total += pageElements;
    }
    Check(total == document.mTotalElements);
    Check(document.mPageStarts.GetSize() == (document.mPages.empty() ? 0 : int(document.mPages.size()) + 1));
    const int pages = int(document.mPages.size());
    const int pageNumber = document.GetPageNumber(0.5f);
    Check(pages == 0 ? pageNumber == -2 : (pageNumber >= 0 && pageNumber < pages));
    (void)document.GetInterval(pages / 2);

    // The geometry of every page.
    LinearHeap heap(0x10000);
    for (const TextDocument::PageDef& page : document.mPages) {
        TextGeometry geometry(page.mElementCount, 0, 0, 0, 0, Flags(), nullptr);
        TextGeometryBuilder* builder = geometry.Begin(page.mElementCount);
        int element = 0;
        float y = 0.0f;
        for (const TextDocument::LineDef& line : page.mLines) {
            y -= line.mHeight;
            float x = 0.0f;
            for (const Ptr<IInlineBox>& box : line.mBoxes) {
                box->OutputElements(x, y + line.mDescent, line.mBaseLine, element, *builder);
                x += box->GetWidth();
                element += box->GetElementCount();
            }
        }
        const int estimate = builder->EstimateVerts();
        RenderFrameUpdateList list(heap, 1);
        geometry.Finalize(list);
        Check(geometry.mVertexCount <= geometry.mVertexCapacity && geometry.mVertexCapacity == estimate);
        int quads = 0;
        for (const TexturePageDraw& draw : geometry.mShadowPages) quads += draw.mVertexCount / 4;
        for (const TexturePageDraw& draw : geometry.mMainPages) quads += draw.mVertexCount / 4;
        Check(quads * 4 == geometry.mVertexCount);
    }
    std::vector<String> lines;
    document.GetLines(lines);
    document.mPages.clear();
    return 0;
}
