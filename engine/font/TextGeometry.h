#pragma once
// Text geometry: the glyph and image quads of laid-out text, grouped by texture page while they are added and
// written once into one static vertex buffer drawn with the shared quad index buffer. docs/text-rendering.md.
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "font/Font.h"
#include "foundation/math/Color.h"
#include "foundation/math/Matrix4.h"
#include "foundation/math/Quaternion.h"
#include "foundation/math/Vector.h"
#include "foundation/text/Symbol.h"
#include "render/RenderFrame.h"
#include "render/ZqEffectParameterType.h"
#include "render/ZqRenderStateBlock.h"
#include "foundation/memory/Ptr.h"
#include "reflection/Flags.h"
#include "render/ZqMeshBuffer.h"
#include "resource/HandleBase.h"

class Camera;
class RenderFrameUpdateList;
class RenderSceneView;
class ZqEffectParameterGroupStack;
class ZqTexture;

// What a text object decides per frame for the draw of its geometry.
struct TextDrawParameters {
    Symbol mName;
    ZqRenderStateBlock mRenderStates;
    ZqRenderPass mPass = eRenderPass_Main_Alpha;
    int32_t mRenderLayer = 0;
    Vector3 mPosition{0.0f, 0.0f, 0.0f};
    Quaternion mRotation;
    Vector3 mScale{1.0f, 1.0f, 1.0f};
    Color mTextColor;
    Color mBackgroundColor;
    float mTextAlpha = 1.0f;
    float mBackgroundAlpha = 1.0f;
    float mSmoothness = 0.0f;
    int32_t mFirstElement = 0;
    int32_t mEndElement = 0;
};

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
    // The shadow quads, then the main quads, one record per texture page holding revealed elements (those
    // below end element - first element); sub-layers count up from `subLayer`.
    void Draw(RenderSceneView& view, const TextDrawParameters& params, const ZqEffectParameterTypes& types,
              int subLayer, const ZqEffectParameterGroupStack& camera);

    int32_t mElementCount = 0;
    int32_t mVertexCapacity = 0;
    int32_t mVertexCount = 0;
    // Stamped by every Finalize, from one count of all geometries: larger than the stamp of any geometry
    // finalized before (0: never finalized).
    uint64_t mFinalizeStamp = 0;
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
    // Per page (the shadow pages, then the main pages): its entries among the per-element textures, counted
    // by Finalize; a draw that shows every element takes them instead of counting.
    std::vector<int32_t> mPageElements;
    IDeletedCallback* mpDeletedCallback = nullptr;
    std::set<ZqTexture*> mTextures;

private:
    void UnregisterFrom(ZqTexture* texture);
};

// The overlay's projection: orthographic over the overlay's width and height in reference units, depth from
// near to far; with `mbWorldZ` the depth the vertices carry is passed through (the third column 0, 0, 1, 0).
struct TextOverlayProjection {
    float mWidth = 0.0f;
    float mHeight = 0.0f;
    float mNear = 0.0f;
    float mFar = 100.0f;
    int32_t mbWorldZ = 0;
    void Make(Matrix4& out) const;
};

// The camera a group draws with: a camera of the caller's, or else an overlay projection (a camera at the
// origin with that projection, whose parameter block a draw cache can keep).
struct TextDrawCamera {
    Camera* mpCamera = nullptr;
    const TextOverlayProjection* mpOverlay = nullptr;
};

// The parameter groups and records of a group's draw, kept by the text object from one frame to the next: the
// overlay camera's block, the background's group and one group per texture page of each geometry (object and
// simple buffers, the page), laid out in one block of the owner's memory, followed by prepared records of the
// last reveal. A draw compares the inputs they were made from (the key, the pages' textures, the records' key);
// when they are the same it copies the groups and records into the frame heap with one memcpy, moves the
// copy's pointers by the copy's distance and links the records into the pass, else it builds what changed
// first. Records only ever refer to the frame's copy, so the render thread never reads the owner's block.
// docs/text-rendering.md.
class TextDrawCache {
public:
    // Everything the groups are made from besides the pages' textures. Compared bytewise: every byte is a field.
    struct Key {
        // The camera's block (all zero when the camera is drawn per frame): the surroundings of the view and
        // pass it was made in (TgViewState: the pass's viewport and target, the game resolution, the render
        // metrics, the depth flip; ids are never reused) and the overlay's projection.
        uint64_t mSurroundings;
        float mOverlay[4];  // width, height, near, far
        int32_t mbWorldZ;
        int32_t mbOverlay;
        // The records' groups.
        uint64_t mGroupSerial;  // TextGeometryGroup::mSerial: the geometries and their pages
        float mPosition[3];
        float mRotation[4];
        float mScale[3];
        float mTextAlpha;
        float mSmoothness;
        float mBackground[4];  // after the gamma conversion and the background alpha
    };
    // What the prepared records are made from besides the groups.
    struct RecordKey {
        uint32_t mBuild;  // mBuilds when they were made
        int32_t mShown;   // the elements revealed
        uint32_t mStates[3];
        int32_t mLayer;
        int32_t mbBackground;
        int32_t mbGlyphs;  // the glyph buckets were found
    };
    // One prepared record: where it lies in the block, its effect bucket (TgRefs order) and the texture it marks.
    struct Record {
        uint32_t mAt = 0;
        uint32_t mBucket = 0;
        ZqTexture* mpTexture = nullptr;
    };
    struct alignas(16) Chunk {
        unsigned char mBytes[16];
    };

    // Forgets the block (the next draw builds it).
    void Reset() {
        mbValid = false;
        mbRecordsValid = false;
    }

    bool mbValid = false;
    Key mKey{};
    std::vector<ZqTexture*> mSlotTextures;  // per slot: the background's white texture, then the pages'
    // What the slots were taken from: the white texture, the group's geometry count and the latest finalize
    // stamp among them. A group's geometries are only ever added, and a geometry finalized again takes a stamp
    // above every earlier one, so the three stay the same exactly while the slots do.
    ZqTexture* mpSlotsWhite = nullptr;
    size_t mSlotsGeometries = 0;
    uint64_t mSlotsFinalizeStamp = 0;
    std::vector<Chunk> mBlock;
    int32_t mCameraGroup = -1;        // byte offset of the camera's group; -1 when built per frame
    uint32_t mCameraBytes = 0;        // the camera's group and block come first, then the slots' groups
    std::vector<uint32_t> mGroups;    // byte offset of each slot's group
    uint32_t mLinks = 0;              // byte offset of the two stack links, after the groups
    uint32_t mRecordsAt = 0;          // byte offset of the records (room for one per slot)
    uint32_t mBuilds = 0;             // blocks built (tests)
    // The prepared records (valid with the block they were made in).
    bool mbRecordsValid = false;
    RecordKey mRecordKey{};
    std::vector<Record> mRecords;
    uint32_t mCopyFrom = 0;              // the copied part: from here to the end of the last record
    uint32_t mCopyBytes = 0;
    std::vector<uint32_t> mRelocations;  // pointers into the copied part, as byte offsets from mCopyFrom
};

// The geometries of the page a text object shows, its bounds and its optional background (an octagon around
// the text, drawn first). Flags: 0x1 left, 0x2 centred (else right), 0x8 top, 0x20 bottom (else middle),
// 0x80 background.
class TextGeometryGroup {
public:
    // The element total and the deleted callback are accepted and not kept.
    TextGeometryGroup(int elementTotal, float minWidth, float minHeight, float extrudeX, float extrudeY, Flags flags,
                      TextGeometry::IDeletedCallback* deleted);
    ~TextGeometryGroup();
    TextGeometryGroup(const TextGeometryGroup&) = delete;
    TextGeometryGroup& operator=(const TextGeometryGroup&) = delete;

    void AddGeometry(TextGeometry* geometry);
    // The text extent; with a background, grown to the minimum size and by the extrusion.
    void Finalize(RenderFrameUpdateList& list, float minX, float maxX, float minY, float maxY);
    void Draw(RenderSceneView& view, Camera& camera, const TextDrawParameters& params);
    // The same records; with a cache, their parameter groups come from the cache's block copied into the frame.
    void Draw(RenderSceneView& view, const TextDrawCamera& camera, const TextDrawParameters& params,
              TextDrawCache* cache);

    // Unique per group made in this run (a draw cache's key).
    const uint64_t mSerial;
    float mMinWidth = 0.0f;
    float mMinHeight = 0.0f;
    float mExtrudeX = 0.0f;
    float mExtrudeY = 0.0f;
    Flags mFlags;
    Ptr<ZqMeshVertexState> mpBackgroundVertexState;
    std::vector<TextGeometry*> mGeometries;
    float mBoundsMinX = 0.0f;
    float mBoundsMinY = 0.0f;
    float mBoundsMaxX = 0.0f;
    float mBoundsMaxY = 0.0f;
};
