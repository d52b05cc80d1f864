#pragma once
// The render utility: the engine's built-in geometry (static vertex states and index buffers others reuse),
// its built-in textures (white, black, lookup textures, toon ramps), the default font, and simple drawing
// without a mesh or material: 2D lines, rectangles, strings, full-screen quads and effects, cursors and 3D
// debug shapes. Every draw pushes draw records into a pass of a view, with its parameters on the pass heap;
// nothing is drawn at once. docs/render-utility.md.
//
// Threads: set-up, resources and shutdown on the main thread; draws on the thread building the frame.
#include <cstdint>

#include "containers/Map.h"
#include "foundation/math/Color.h"
#include "foundation/math/Curve.h"
#include "foundation/math/GeometryQueries.h"
#include "foundation/math/Matrix4.h"
#include "foundation/math/Vector.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/String.h"
#include "resource/HandleBase.h"
#include "render/RenderFrame.h"
#include "render/ZqEffectCache.h"
#include "render/ZqEffectParameterGroup.h"
#include "render/ZqEffectTypes.h"
#include "render/ZqMeshBuffer.h"
#include "render/ZqRenderInst.h"
#include "render/ZqRenderStateBlock.h"
#include "render/ZqSurfaceFormat.h"
#include "render/ZqTexture.h"

class Agent;
class Font;
class LinearHeap;
struct Vector2I;
class RenderFrameUpdateList;

// The glyph of one character: its rectangle in the font's first texture page (texture coordinates), its size
// and offset in pixels and the pen advance.
struct RenderFontGlyph {
    float mLeft = 0.0f, mTop = 0.0f, mRight = 0.0f, mBottom = 0.0f;
    float mWidth = 0.0f, mHeight = 0.0f;
    float mXOffset = 0.0f, mYOffset = 0.0f;
    float mXAdvance = 0.0f;
};

// What the render utility needs of fonts, which live above this folder: the font side fills the hooks while
// it is statically initialised; tests install doubles. Until then no font exists and text draws nothing (one
// verbose notice says so).
struct RenderFontServices {
    // The reflected type of fonts (handles to "default.font" are made with it); null: no fonts.
    const MetaClassDescription* (*mpGetFontDescription)();
    // False for a character the font does not have (the pen does not move then).
    bool (*mpGetGlyphInfo)(const Font& font, int character, RenderFontGlyph& glyph);
    // The line height.
    float (*mpGetHeight)(const Font& font);
    // The first texture page (null without one).
    ZqTexture* (*mpGetTexture)(const Font& font);

    static RenderFontServices sServices;
    static const RenderFontServices kDefaults;
};

// One corner of a string's quad: pixel position relative to the string's origin and texture coordinates.
struct RenderStringVertex {
    float mX, mY, mU, mV;
};

// Lays a string out in a font, quad by quad; the pen starts at (0, 0). '\n' and '\r' return the pen to x 0
// one line further down; spaces and glyphs without width advance the pen but make no quad.
class RenderStringLayout {
public:
    RenderStringLayout(const Font& font, const char* text, int length);
    // Lays out up to maxQuads further quads (4 vertices each, null to count only); answers their number.
    int Next(RenderStringVertex* vertices, int maxQuads);
    bool IsDone() const { return mPosition >= mLength; }
    float GetPenX() const { return mX; }
    float GetPenY() const { return mY; }

private:
    const Font* mpFont;
    const char* mpText;
    int mLength;
    int mPosition = 0;
    float mX = 0.0f;
    float mY = 0.0f;
    float mLineHeight = 0.0f;
};

// The style of a debug shape.
enum RenderPrimitiveStyle : int32_t {
    eRenderPrimitiveStyle_Solid = 0,
    eRenderPrimitiveStyle_Wire = 1,
};

// Parameters of the 3D debug shapes.
struct RenderPrimitiveParams {
    RenderPrimitiveParams();
    // Applies the mode to the render state when it differs from the current one.
    void SetBlendMode(ZqBlendMode mode);

    const char* mName = "Object";
    uint32_t mSortKey[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};  // low word first
    ZqRenderPass mPassType = eRenderPass_Main_Alpha;
    ZqEffectStaticFeatures mEffectFeatures;
    Color mColor{1.0f, 1.0f, 1.0f, 1.0f};
    ZqRenderStateBlock mRenderState;
    Plane mClipPlane{};  // (0, 0, 0, 0): no clip plane
    Matrix4 mWorldMatrix;
    ZqBlendMode mBlendMode = eBlendMode_Alpha;
};

// Parameters of the 2D draws. Positions are fractions of the 2D space of mScreenWidth x mScreenHeight pixels
// (y down), which the caller sets.
struct RenderPrimitiveParams2D {
    RenderPrimitiveParams2D();
    void SetBlendMode(ZqBlendMode mode);

    const char* mName = "Object";
    uint32_t mSortKey[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
    Font* mpFont = nullptr;  // null: the default font
    ZqRenderPass mPassType = eRenderPass_Main_Alpha;
    ZqEffectStaticFeatures mEffectFeatures;
    Color mColor{1.0f, 1.0f, 1.0f, 1.0f};
    ZqTexture* mpTexture = nullptr;
    Vector2 mUVOffset{0.0f, 0.0f};
    Vector2 mUVScale{1.0f, 1.0f};
    ZqRenderStateBlock mRenderState;
    int32_t mScreenWidth = 0;
    int32_t mScreenHeight = 0;
    ZqBlendMode mBlendMode = eBlendMode_Alpha;
};

struct RenderLine2D {
    Vector2 mStart, mEnd;
    Color mStartColor, mEndColor;
};
struct RenderLine {
    Vector3 mStart, mEnd;
    Color mStartColor, mEndColor;
};
struct RenderTriangle {
    Vector3 mPoints[3];
    Color mColor;
};

// Packed vertex colour channels (R, G, B, A bytes): below 0 is 0, 1 or more is 255, else trunc(c x 255).
uint8_t RenderUtility_PackColorChannel(float c);
uint32_t RenderUtility_PackColor(const Color& color);  // bytes R, G, B, A in memory order

// True only for eSurface_DepthStencil32.
bool ZqSurfaceFormat_IsStencilFormat(ZqSurfaceFormat format);

// Rotation of the external screen (unused).
enum ZqMatrixRotation : int32_t { eMatrixRotation_None = 0 };

class RenderUtility {
public:
    // The built-in geometry slots.
    enum VertexArrayType : int32_t {
        eVertexArray_Color0 = 0,          // 65535 opaque black colours, attribute index 0
        eVertexArray_Color1 = 1,          // the same, attribute index 1
        eVertexArray_Empty = 2,
        eVertexArray_QuadCorners = 3,     // (-1,-1) (1,-1) (1,1) (-1,1): corners of dynamic quads
        eVertexArray_Quad2D = 4,          // unit quad, triangle strip
        eVertexArray_FullScreenQuad = 5,  // full-screen quad, triangle strip; third coordinate = corner
        eVertexArray_Cube = 6,            // the 8 corners of the unit cube (-1..1)
        eVertexArray_WireBox = 7,         // four line strips of three segments
        eVertexArray_SolidBox = 8,        // 12 triangles
        eVertexArray_WireSphere = 9,      // 231 vertices, 400 lines
        eVertexArray_Arrow = 10,          // shaft 0-1, head 2-13 along +Z
        eVertexArray_Axis = 11,           // three coloured lines
        eVertexArray_WireCircle = 12,     // 33 rim vertices
        eVertexArray_SolidDisc = 13,      // centre + 33 rim vertices
        eVertexArray_Count = 14,
    };

    static constexpr int kQuadCount = 16384;                // quads of the shared quad index list
    static constexpr int kQuadIndexCount = kQuadCount * 6;  // 98304
    static constexpr int kTextBoxIndexCount = 42;
    static constexpr int kColorVertexCount = 65535;
    static constexpr int kSphereVertexCount = 231;
    static constexpr int kSphereIndexCount = 800;
    static constexpr int kArcVertexCount = 34;
    static constexpr int kCurveVertexCount = 22;
    static constexpr int kMaxStringLength = 2047;  // DrawStringf draws at most this many characters
    static const uint16_t kTextBoxIndices[kTextBoxIndexCount];
    static constexpr const char* kWhiteTextureAddress = "vhcache:static_white_texture.d3dtx";
    static constexpr const char* kBlackTextureAddress = "vhcache:static_black_texture.d3dtx";
    static constexpr const char* kRandomTextureName = "random_lookup.d3dtx";
    static constexpr const char* kSMAAAreaTextureName = "smaa_area_lookup.d3dtx";
    static constexpr const char* kSMAASearchTextureName = "smaa_search_lookup.d3dtx";
    static constexpr const char* kDefaultFontName = "default.font";

    struct Data {
        Ptr<ZqMeshVertexState> mVertexStates[eVertexArray_Count];
        Ptr<ZqMeshBuffer> mTextBoxIndices;
        Ptr<ZqMeshBuffer> mQuadIndices;
        HandleLock<ZqTexture> mWhiteTexture;
        HandleLock<ZqTexture> mBlackTexture;
        Handle<ZqTexture> mRandomTexture;
        Handle<ZqTexture> mSMAAAreaTexture;
        Handle<ZqTexture> mSMAASearchTexture;
        // The default font's handle, locked while bound (fonts are typed above this folder).
        HandleBase mDefaultFont;
        Font* mpDefaultFont = nullptr;
        Map<int, ZqTexture*> mToonTextures;  // owned
    };
    static Data mData;

    // Set-up and resources (main thread).
    static void Initialize();
    static void InitializeResources();
    static void ReleaseResources();
    static void Shutdown();
    static Font* GetDefaultFont();
    static ZqMeshVertexState* _GetVertexState(VertexArrayType type, unsigned frame);
    // The slot without marking it used (null before Initialize).
    static ZqMeshVertexState* GetVertexState(VertexArrayType type) { return mData.mVertexStates[type].get(); }
    static ZqMeshBuffer* GetQuadIndices() { return mData.mQuadIndices.get(); }
    static ZqMeshBuffer* GetTextBoxIndices() { return mData.mTextBoxIndices.get(); }

    // Textures: marked used on the frame; null when they cannot be had.
    static ZqTexture* GetWhiteTx(unsigned frame);
    static ZqTexture* GetBlackTx(unsigned frame);
    static ZqTexture* GetRandomTexture(unsigned frame);
    static ZqTexture* GetSMAAAreaLookupTexture(unsigned frame);
    static ZqTexture* GetSMAASearchLookupTexture(unsigned frame);
    static ZqTexture* GetToonTexture(RenderFrameUpdateList& list, int bands);
    // The random and SMAA lookup textures for the sampler types of the set that name them.
    static void SetDefaultTextureParameters(ZqEffectParameterTextures& textures, const ZqEffectParameterTypes& types,
                                            unsigned frame);

    // 2D draws.
    static void DrawLines(RenderViewPass& pass, const RenderPrimitiveParams2D& params, const RenderLine2D* lines,
                          int count);
    static void DrawLines(RenderSceneView& view, const RenderPrimitiveParams2D& params, const RenderLine2D* lines,
                          int count);
    static void DrawBillboad(RenderViewPass& pass, const RenderPrimitiveParams2D& params, const Vector2& position,
                             const Vector2& size, float angle);
    static void DrawBillboad(RenderSceneView& view, const RenderPrimitiveParams2D& params, const Vector2& position,
                             const Vector2& size, float angle);
    // Text is drawn in records of at most kQuadCount characters each.
    static void DrawString(RenderViewPass& pass, const RenderPrimitiveParams2D& params, const Vector2& position,
                           const char* text, int length);
    static void DrawString(RenderViewPass& pass, const RenderPrimitiveParams2D& params, const Vector2& position,
                           const String& text);
    static void DrawString(RenderSceneView& view, const RenderPrimitiveParams2D& params, const Vector2& position,
                           const char* text, int length);
    static void DrawString(RenderSceneView& view, const RenderPrimitiveParams2D& params, const Vector2& position,
                           const String& text);
    // Text from data goes in only as a "%s" argument.
    static void DrawStringf(RenderSceneView& view, const RenderPrimitiveParams2D& params, const Vector2& position,
                            const char* format, ...) __attribute__((format(printf, 4, 5)));
    static void DrawFullScreenEffect(RenderViewPass& pass, const ZqEffectCacheVariantRef& effect,
                                     const ZqEffectParameterGroupStack& parameters,
                                     const ZqRenderStateBlock& renderState, int maxIndex);
    static void DrawFullScreenQuad(LinearHeap& heap, ZqRenderInst& inst, unsigned frame);
    static void DrawRectFullScreen(RenderViewPass& pass, ZqTexture* texture, const Color& color, bool keepAspect,
                                   bool flipY);
    static void DrawBackground(RenderViewPass& pass, const RenderPrimitiveParams2D& params, bool keepAspect,
                               bool flipY);
    static void DrawCursors(RenderSceneView& view);

    // 3D debug shapes.
    static void DrawBox(RenderSceneView& view, const RenderPrimitiveParams& params, RenderPrimitiveStyle style,
                        const Vector3& min, const Vector3& max);
    static void DrawArc(RenderSceneView& view, const RenderPrimitiveParams& params, RenderPrimitiveStyle style,
                        float radius, float a, float b);
    static void DrawCurve(RenderSceneView& view, const RenderPrimitiveParams& params, const Curve<Vector3>& curve);
    static void DrawSphere(RenderSceneView& view, const RenderPrimitiveParams& params, RenderPrimitiveStyle style,
                           float radius);
    static void DrawSphere(RenderSceneView& view, const RenderPrimitiveParams& params, RenderPrimitiveStyle style,
                           const Vector3& scale);
    static void DrawArrow(RenderSceneView& view, const RenderPrimitiveParams& params, float length);
    static void DrawAxis(RenderSceneView& view, const RenderPrimitiveParams& params, float length);
    static void DrawLines(RenderSceneView& view, const RenderPrimitiveParams& params, const RenderLine* lines,
                          int count);
    static void DrawTriangles(RenderSceneView& view, const RenderPrimitiveParams& params,
                              const RenderTriangle* triangles, int count);
    static void RenderFramebufferToExternalScreen(int, ZqMatrixRotation) {}

    // The agent under a screen position, for the cursors' roll-over (the game window, above this folder,
    // fills it while statically initialised); null: no agent.
    static Agent* (*spGetAgentAtScreenPos)(Vector2I position, bool selectableOnly);

    // The rim of an arc from a to b degrees (style 0: the origin first); answers the vertices written (at most
    // kArcVertexCount).
    static int SetArcVerts(Vector3* vertices, RenderPrimitiveStyle style, float a, float b);
};
