#include "font/TextGeometry.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "reflection/Callbacks.h"
#include "render/RenderFrameUpdateList.h"
#include "render/RenderGeometry.h"
#include "render/RenderUtility.h"
#include "render/ZqTexture.h"

namespace {

using Vertex = RenderVertex_Position3Texture2Color;

uint32_t ColorByte(float c) {
    if (c >= 1.0f) return 255;
    if (!(c > 0.0f)) return 0;  // also NaN
    return uint32_t(c * 255.0f);
}

void WriteVertex(Vertex& v, float x, float y, float u, float tv, uint32_t color) {
    v.mX = x;
    v.mY = y;
    v.mZ = 0.0f;
    v.mU = u;
    v.mV = tv;
    v.mColor = color;
}

void WriteGlyphQuad(Vertex* v, const TextPageElementCache::GlyphInstance& g) {
    const Font::GlyphInfo& glyph = *g.mpGlyph;
    const float s = g.mGlyphScale;
    const float k = g.mSkew;
    const float top = g.mY + (g.mFontHeight - glyph.mYOffset) * s;
    const float bottom = top - glyph.mHeight * s;
    const float o = glyph.mXOffset;
    const float w = glyph.mWidth;
    const auto& r = glyph.mGlyph;
    const uint32_t color = TextGeometryQuads::PackColor(g.mColor);
    WriteVertex(v[0], g.mX + (o + k) * s, top, r.left, r.top, color);
    WriteVertex(v[1], g.mX + (o - k) * s, bottom, r.left, r.bottom, color);
    WriteVertex(v[2], g.mX + (o - k + w) * s, bottom, r.right, r.bottom, color);
    WriteVertex(v[3], g.mX + (o + k + w) * s, top, r.right, r.top, color);
}

void WriteImageQuad(Vertex* v, const ZqTexture* texture, const TextPageElementCache::ImageInstance& i) {
    float ou = 0.0f, ov = 0.0f, su = 1.0f, sv = 1.0f;
    if (texture != nullptr) {
        ou = texture->mUVOffset.x;
        ov = texture->mUVOffset.y;
        su = texture->mUVScale.x;
        sv = texture->mUVScale.y;
    }
    const float w = i.mWidth * i.mScale;
    const float h = i.mHeight * i.mScale;
    const uint32_t color = TextGeometryQuads::PackColor(i.mColor);
    WriteVertex(v[0], i.mX, i.mY + h, ou, ov, color);
    WriteVertex(v[1], i.mX, i.mY, ou, ov + sv, color);
    WriteVertex(v[2], i.mX + w, i.mY, ou + su, ov + sv, color);
    WriteVertex(v[3], i.mX + w, i.mY + h, ou + su, ov, color);
}

// Realizes one map: a page record per page, then its quads. Stops where the capacity ends.
template <class MapType, class WriteQuad>
int RealizeMap(const MapType& map, bool distanceField, Vertex* vertices, int capacity, int written,
               std::vector<TexturePageDraw>& pages, WriteQuad write) {
    for (const auto& [page, instances] : map) {
        const int room = (capacity - written) / 4;
        const int n = std::min(int(instances.size()), std::max(room, 0));
        if (n == 0) continue;
        pages.push_back(TexturePageDraw{page, 6 * n, 4 * n, distanceField});
        for (int i = 0; i < n; ++i, written += 4) write(vertices + written, page, instances[size_t(i)]);
    }
    return written;
}

// The free callback a geometry registers on each texture it draws from. Texture free callbacks pass the
// texture itself as the value.
class TextureFreedFunction final : public FunctionBase {
public:
    explicit TextureFreedFunction(TextGeometry* geometry) : mpGeometry(geometry) {}
    bool Equals(const FunctionBase& other) const override {
        const auto* o = dynamic_cast<const TextureFreedFunction*>(&other);
        return o != nullptr && o->mpGeometry == mpGeometry;
    }
    void* GetMethodObj() const override { return mpGeometry; }
    void Call(void* value, const MetaClassDescription*) override {
        mpGeometry->OnTextureDeleted(static_cast<ZqTexture*>(value));
    }
    using FunctionBase::Call;

private:
    TextGeometry* mpGeometry;
};

}  // namespace

uint32_t TextGeometryQuads::PackColor(const Color& color) {
    return ColorByte(color.r) | ColorByte(color.g) << 8 | ColorByte(color.b) << 16 | ColorByte(color.a) << 24;
}

// --- TextPageElementCache ---------------------------------------------------------------------------------

void TextPageElementCache::AddGlyphInstance(ZqTexture* page, const Font::GlyphInfo& glyph, const Handle<Font>& font,
                                            float x, float y, float skew, const Color& color, float glyphScale) {
    mFonts.insert(font);
    HandleObjectInfo* info = font.GetHandleObjectInfo();
    if (info != nullptr && info->mpObject.load(std::memory_order_acquire) == nullptr) info->EnsureIsLoaded();
    const Font* f = font.GetObject();
    const bool distanceField = f != nullptr && f->mIsDistanceField;
    GlyphInstance instance;
    instance.mpGlyph = &glyph;
    instance.mFontHeight = f != nullptr ? f->mHeight : 0.0f;
    instance.mX = x;
    instance.mY = y;
    instance.mSkew = skew;
    instance.mColor = color;
    instance.mGlyphScale = glyphScale;
    (distanceField ? mDistanceFieldGlyphs : mGlyphs)[page].push_back(instance);
}

void TextPageElementCache::AddImageInstance(ZqTexture* texture, float x, float y, float width, float height,
                                            const Color& color, float scale) {
    mImages[texture].push_back(ImageInstance{x, y, width, height, color, scale});
}

int TextPageElementCache::EstimateVerts() const {
    size_t n = 0;
    for (const auto& [page, v] : mGlyphs) n += v.size();
    for (const auto& [page, v] : mDistanceFieldGlyphs) n += v.size();
    for (const auto& [page, v] : mImages) n += v.size();
    return int(n * 4);
}

int TextPageElementCache::RealizeVerts(RenderVertex_Position3Texture2Color* vertices, int capacity,
                                       std::vector<TexturePageDraw>& pages) const {
    auto glyph = [](Vertex* v, ZqTexture*, const GlyphInstance& g) { WriteGlyphQuad(v, g); };
    auto image = [](Vertex* v, ZqTexture* t, const ImageInstance& i) { WriteImageQuad(v, t, i); };
    int written = RealizeMap(mGlyphs, false, vertices, capacity, 0, pages, glyph);
    written = RealizeMap(mDistanceFieldGlyphs, true, vertices, capacity, written, pages, glyph);
    return RealizeMap(mImages, false, vertices, capacity, written, pages, image);
}

void TextPageElementCache::GetFontList(std::set<Handle<Font>>& fonts) const {
    fonts.insert(mFonts.begin(), mFonts.end());
}

void TextPageElementCache::Clear() {
    mFonts.clear();
    mGlyphs.clear();
    mDistanceFieldGlyphs.clear();
    mImages.clear();
}

// --- TextGeometryBuilder ----------------------------------------------------------------------------------

void TextGeometryBuilder::AddGlpyhInstance(int element, ZqTexture* page, const Font::GlyphInfo& glyph,
                                           const Handle<Font>& font, float x, float y, float skew,
                                           const Color& color, float shadowHeight, const Color& shadowColor,
                                           float glyphScale) {
    if (element < 0 || size_t(element) >= mMainTextures.size()) return;
    if (shadowHeight > 0.0f) {
        mShadow.AddGlyphInstance(page, glyph, font, x + shadowHeight, y - shadowHeight, skew, shadowColor,
                                 glyphScale);
        mShadowTextures[size_t(element)] = page;
    }
    mMain.AddGlyphInstance(page, glyph, font, x, y, skew, color, glyphScale);
    mMainTextures[size_t(element)] = page;
}

void TextGeometryBuilder::AddImageInstance(int element, ZqTexture* texture, float x, float y, float, float,
                                           const Color& color, float shadowHeight, const Color& shadowColor,
                                           float scale) {
    if (element < 0 || size_t(element) >= mMainTextures.size()) return;
    const float w = texture != nullptr ? float(texture->mWidth) : 0.0f;
    const float h = texture != nullptr ? float(texture->mHeight) : 0.0f;
    if (shadowHeight > 0.0f) {
        mShadow.AddImageInstance(texture, x + shadowHeight, y - shadowHeight, w, h, shadowColor, scale);
        mShadowTextures[size_t(element)] = texture;
    }
    mMain.AddImageInstance(texture, x, y, w, h, color, scale);
    mMainTextures[size_t(element)] = texture;
}

int TextGeometryBuilder::RealizeVerts(RenderVertex_Position3Texture2Color* vertices, int capacity,
                                      std::vector<TexturePageDraw>& main, std::vector<TexturePageDraw>& shadow) const {
    const int shadowCount = mShadow.RealizeVerts(vertices, capacity, shadow);
    return shadowCount + mMain.RealizeVerts(vertices + shadowCount, capacity - shadowCount, main);
}

void TextGeometryBuilder::GetFontList(std::set<Handle<Font>>& fonts) const {
    mMain.GetFontList(fonts);
    mShadow.GetFontList(fonts);
}

// --- TextGeometry -----------------------------------------------------------------------------------------

TextGeometry::TextGeometry(int elementCount, float minWidth, float minHeight, float extrudeX, float extrudeY,
                           Flags flags, IDeletedCallback* deleted)
    : mElementCount(elementCount),
      mVertexCapacity(elementCount > 0 ? elementCount * 4 : 0),
      mMinWidth(minWidth),
      mMinHeight(minHeight),
      mExtrudeX(extrudeX),
      mExtrudeY(extrudeY),
      mFlags(flags),
      mpDeletedCallback(deleted) {}

TextGeometry::~TextGeometry() {
    delete mpBuilder;
    mpBuilder = nullptr;
    for (ZqTexture* texture : mTextures) UnregisterFrom(texture);
    mTextures.clear();
    mpVertexState = nullptr;
}

TextGeometryBuilder* TextGeometry::Begin(int count) {
    if (mpBuilder != nullptr) return mpBuilder;
    const size_t n = count > 0 ? size_t(count) : 0;
    mMainTextures.assign(n, nullptr);
    mShadowTextures.assign(n, nullptr);
    mPageElements.clear();
    mpBuilder = new TextGeometryBuilder(mMainTextures, mShadowTextures);
    return mpBuilder;
}

namespace {
std::atomic<uint64_t> gTextGeometryFinalizeStamps{0};
}

void TextGeometry::Finalize(RenderFrameUpdateList& list) {
    if (mpBuilder == nullptr) return;
    mFinalizeStamp = ++gTextGeometryFinalizeStamps;
    mVertexCapacity = mpBuilder->EstimateVerts();
    if (mVertexCapacity > 0) {
        RenderGeometryServices& s = RenderGeometryServices::sServices;
        if (!mpVertexState) {
            if (ZqMeshVertexState* made = s.mpCreateVertexState()) {
                mpVertexState = made;
                s.mpReleaseVertexState(made);  // the geometry holds it
                s.mpSetIndexBuffer(*mpVertexState, RenderUtility::GetQuadIndices());
            }
        }
        void* memory = mpVertexState ? RenderGeometry::UpdateStaticVertices(
                                           *mpVertexState, list, eRenderVertex_Position3Texture2Color, mVertexCapacity)
                                     : nullptr;
        if (memory != nullptr) {
            auto* vertices = static_cast<Vertex*>(memory);
            mVertexCount = mpBuilder->RealizeVerts(vertices, mVertexCapacity, mMainPages, mShadowPages);
            mpBuilder->GetFontList(mFonts);
            std::memset(static_cast<void*>(vertices + mVertexCount), 0,
                        sizeof(Vertex) * size_t(mVertexCapacity - mVertexCount));
        }
    }
    delete mpBuilder;
    mpBuilder = nullptr;
    mPageElements.clear();
    const auto countPages = [this](const std::vector<TexturePageDraw>& pages, const std::vector<ZqTexture*>& textures) {
        for (const TexturePageDraw& page : pages)
            mPageElements.push_back(int32_t(std::count(textures.begin(), textures.end(), page.mpTexturePage)));
    };
    countPages(mShadowPages, mShadowTextures);
    countPages(mMainPages, mMainTextures);
    // A texture gets one free callback however many finalizes draw from it (the destructor removes one); a null
    // texture (drawn white) none.
    const auto watch = [this](ZqTexture* texture) {
        if (texture == nullptr || !mTextures.insert(texture).second) return;
        if (FunctionBase* closure = new TextureFreedFunction(this)) texture->mDestroyCallbacks.AddCallbackBase(closure);
    };
    for (const TexturePageDraw& page : mMainPages) watch(page.mpTexturePage);
    for (const TexturePageDraw& page : mShadowPages) watch(page.mpTexturePage);
}

void TextGeometry::OnTextureDeleted(ZqTexture* texture) {
    if (mpDeletedCallback != nullptr) mpDeletedCallback->Do();
    if (texture == nullptr) return;
    UnregisterFrom(texture);
    mTextures.erase(texture);
}

void TextGeometry::UnregisterFrom(ZqTexture* texture) {
    TextureFreedFunction like(this);
    texture->mDestroyCallbacks.RemoveCallbackBase(&like);
}
