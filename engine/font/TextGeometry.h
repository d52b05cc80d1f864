#pragma once
// Text geometry: the glyph and image quads of laid-out text, grouped by texture page while they are added and
// written once into one static vertex buffer drawn with the shared quad index buffer. docs/text-rendering.md.
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "font/Font.h"
#include "foundation/math/Color.h"
#include "foundation/memory/Ptr.h"
#include "reflection/Flags.h"
#include "render/ZqMeshBuffer.h"
#include "resource/HandleBase.h"

class RenderFrameUpdateList;
class ZqTexture;

// One vertex of a text quad (vertex format 11): position, texture coordinates and the packed colour word
// (red in the low byte, alpha in the high byte).
struct RenderVertex_Position3Texture2Color {
    float mX = 0.0f;
    float mY = 0.0f;
    float mZ = 0.0f;
    float mU = 0.0f;
    float mV = 0.0f;
    uint32_t mColor = 0;
};
static_assert(sizeof(RenderVertex_Position3Texture2Color) == 24, "text vertices are 24 bytes");

// One run of quads in a geometry's vertex buffer: a texture page, 6 indices and 4 vertices per quad.
struct TexturePageDraw {
    ZqTexture* mpTexturePage = nullptr;
    int32_t mIndexCount = 0;
    int32_t mVertexCount = 0;
    bool mbDistanceField = false;
};

namespace TextGeometryQuads {
// Each component clamped to 0..1 and truncated to a byte; red | green << 8 | blue << 16 | alpha << 24.
uint32_t PackColor(const Color& color);
}  // namespace TextGeometryQuads

// The instances of one layer (main or shadow), grouped by texture page as they are added. Pages come out in
// the order of their texture pointers; within a page, instances keep the order they were added in.
class TextPageElementCache : public RefCountObj_DebugPtr {
public:
    struct GlyphInstance {
        const Font::GlyphInfo* mpGlyph = nullptr;
        float mFontHeight = 0.0f;  // the font's line height when the glyph was added
        float mX = 0.0f;           // pen position along the line
        float mY = 0.0f;           // bottom of the line box (y grows upwards)
        float mSkew = 0.0f;
        Color mColor;
        float mGlyphScale = 1.0f;
    };
    struct ImageInstance {
        float mX = 0.0f;  // bottom-left corner
        float mY = 0.0f;
        float mWidth = 0.0f;  // texture pixels
        float mHeight = 0.0f;
        Color mColor;
        float mScale = 1.0f;
    };
    using GlyphMap = std::map<ZqTexture*, std::vector<GlyphInstance>>;
    using ImageMap = std::map<ZqTexture*, std::vector<ImageInstance>>;

    void AddGlyphInstance(ZqTexture* page, const Font::GlyphInfo& glyph, const Handle<Font>& font, float x, float y,
                          float skew, const Color& color, float glyphScale);
    void AddImageInstance(ZqTexture* texture, float x, float y, float width, float height, const Color& color,
                          float scale);
    // 4 vertices per instance.
    int EstimateVerts() const;
    // Appends one page record per page (ordinary glyph pages, distance-field pages, image textures) and writes
    // the quads of at most `capacity` vertices; answers the vertices written.
    int RealizeVerts(RenderVertex_Position3Texture2Color* vertices, int capacity,
                     std::vector<TexturePageDraw>& pages) const;
    void GetFontList(std::set<Handle<Font>>& fonts) const;
    void Clear();

    std::set<Handle<Font>> mFonts;
    GlyphMap mGlyphs;
    GlyphMap mDistanceFieldGlyphs;
    ImageMap mImages;
};

// Collects the instances of one geometry between TextGeometry::Begin and Finalize. An instance of an
// element index outside the count the geometry was opened with is dropped.
class TextGeometryBuilder {
public:
    TextGeometryBuilder(std::vector<ZqTexture*>& mainTextures, std::vector<ZqTexture*>& shadowTextures)
        : mMainTextures(mainTextures), mShadowTextures(shadowTextures) {}

    // The name keeps its historic spelling.
    void AddGlpyhInstance(int element, ZqTexture* page, const Font::GlyphInfo& glyph, const Handle<Font>& font,
                          float x, float y, float skew, const Color& color, float shadowHeight,
                          const Color& shadowColor, float glyphScale);
    // The image's size is always the texture's own (the width and height passed are not used).
    void AddImageInstance(int element, ZqTexture* texture, float x, float y, float width, float height,
                          const Color& color, float shadowHeight, const Color& shadowColor, float scale);
    int EstimateVerts() const { return mMain.EstimateVerts() + mShadow.EstimateVerts(); }
    // Shadow quads first, then main quads; answers the vertices written.
    int RealizeVerts(RenderVertex_Position3Texture2Color* vertices, int capacity, std::vector<TexturePageDraw>& main,
                     std::vector<TexturePageDraw>& shadow) const;
    void GetFontList(std::set<Handle<Font>>& fonts) const;

    TextPageElementCache mMain;
    TextPageElementCache mShadow;

private:
    std::vector<ZqTexture*>& mMainTextures;
    std::vector<ZqTexture*>& mShadowTextures;
};

// The quads of one chunk of laid-out text. Built once (Begin, the instances, Finalize) and then drawn until it
// is deleted; a texture it draws from that is freed tells its deleted callback, whose owner rebuilds.
class TextGeometry {
public:
    class IDeletedCallback {
    public:
        virtual ~IDeletedCallback() = default;
        virtual void Do() = 0;
    };

    TextGeometry(int elementCount, float minWidth, float minHeight, float extrudeX, float extrudeY, Flags flags,
                 IDeletedCallback* deleted);
    ~TextGeometry();
    TextGeometry(const TextGeometry&) = delete;
    TextGeometry& operator=(const TextGeometry&) = delete;

    // The open builder, or a new one over `count` per-element texture entries (all null).
    TextGeometryBuilder* Begin(int count);
    // Writes the quads into the frame's vertex memory and closes the builder.
    void Finalize(RenderFrameUpdateList& list);
    // The free callback of every texture the geometry draws from.
    void OnTextureDeleted(ZqTexture* texture);

    int32_t mElementCount = 0;
    int32_t mVertexCapacity = 0;
    int32_t mVertexCount = 0;
    float mMinWidth = 0.0f;
    float mMinHeight = 0.0f;
    float mExtrudeX = 0.0f;
    float mExtrudeY = 0.0f;
    Flags mFlags;
    TextGeometryBuilder* mpBuilder = nullptr;
    Ptr<ZqMeshVertexState> mpVertexState;
    std::set<Handle<Font>> mFonts;
    std::vector<TexturePageDraw> mMainPages;
    std::vector<TexturePageDraw> mShadowPages;
    std::vector<ZqTexture*> mMainTextures;
    std::vector<ZqTexture*> mShadowTextures;
    IDeletedCallback* mpDeletedCallback = nullptr;
    std::set<ZqTexture*> mTextures;

private:
    void UnregisterFrom(ZqTexture* texture);
};
