#include "render/RenderUtility.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "foundation/math/Quaternion.h"
#include "foundation/math/Vector2I.h"
#include "foundation/memory/StaticOrder.h"
#include "foundation/threads/Thread.h"
#include "foundation/text/Symbol.h"
#include "reflection/Console.h"
#include "render/RenderDevice.h"
#include "render/RenderFrameUpdateList.h"
#include "render/TextureMatrix.h"
#include "render/ZqEffectBufferContents.h"
#include "render/ZqGFXResource.h"
#include "render/ZqRenderResource.h"
#include "resource/HandleObjectInfo.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/address/ResourceAddress.h"
#include "scene/Agent.h"
#include "scene/Cursor.h"

// Constant-initialised: the font side fills it from its own static initialisers, in any order.
constinit RenderFontServices RenderFontServices::sServices = {nullptr, nullptr, nullptr, nullptr};
const RenderFontServices RenderFontServices::kDefaults = {nullptr, nullptr, nullptr, nullptr};
VH_STATIC_GROUP(10) RenderUtility::Data RenderUtility::mData;
Agent* (*RenderUtility::spGetAgentAtScreenPos)(Vector2I position, bool selectableOnly) = nullptr;


const uint16_t RenderUtility::kTextBoxIndices[kTextBoxIndexCount] = {
    0, 1, 3, 3, 1, 4, 2, 3, 6, 6, 3, 7, 7,  3, 4, 7,  4, 8,  8, 4, 5,
    8, 5, 9, 7, 8, 10, 8, 11, 10, 2, 0, 3, 4, 1, 5, 6, 7, 10, 11, 8, 9,
};

namespace {

struct RuPosition2Texture2 {
    float mX, mY, mU, mV;
};
struct RuPosition3Texture3 {
    float mPosition[3];
    float mTexture[3];
};
struct RuPosition3Color {
    Vector3 mPosition;
    uint32_t mColor;
};
struct RuPosition2Color {
    float mX, mY;
    uint32_t mColor;
};
static_assert(sizeof(RuPosition2Texture2) == 16 && sizeof(RuPosition3Texture3) == 24 && sizeof(RuPosition3Color) == 16 &&
              sizeof(RuPosition2Color) == 12);

constexpr float kRuAspect16By9 = 16.0f / 9.0f;

bool RuOnMainThread() { return Thread::IsMainThread(); }

// Said once per process, for engine developers, when VORNHOLM_VERBOSE is "1": no font type has installed its
// services (a program built without the font floor).
void RuNoticeNoFonts() {
    static std::atomic<bool> said{false};
    if (said.exchange(true)) return;
    const char* verbose = std::getenv("VORNHOLM_VERBOSE");
    if (verbose != nullptr && std::strcmp(verbose, "1") == 0 && ConsoleBase::pgCon != nullptr)
        ConsoleBase::pgCon->Printf("render utility: no font type is registered yet; text draws nothing\n");
}

// A frame's update list and dynamic geometry, reached from a pass or a view.
RenderFrame* RuFrameOf(const RenderSceneView* view) {
    return view != nullptr && view->mpScene != nullptr ? view->mpScene->mpFrame : nullptr;
}

ZqEffectCacheVariantRef RuGetVariant(RenderFrame& frame, ZqEffectType type, ZqEffectStaticFeatures statics,
                                   ZqBlendMode blend, bool clip) {
    ZqEffectDynamicFeatures dynamic;
    if (blend != eBlendMode_Default) ZqBlendMode_SetEffectFeatures(blend, dynamic);
    if (clip) dynamic.Set(eEffectFeature_VAR_CLIP_PLANE);
    return ZqEffectCache::GetVariantRef(frame.GetUpdateList(), frame.mFrameIndex, type, statics, dynamic, blend,
                                        eEffectQuality_None);
}

template <class Buffer>
Buffer* RuBufferOf(ZqEffectParameterGroup* group, ZqEffectParameterType type) {
    return static_cast<Buffer*>(group->GetParameterBufferData(type));
}

Color RuDrawColor(const Color& color) {
    Color c = color;
    if (RenderDevice::mRenderPrefs.mbGammaCorrect) c.GammaToLinear();
    return c;
}

void RuSetSimple(ZqEffectParameterGroup* group, const Color& color, const Plane& plane, const TextureMatrix* uv) {
    auto* simple = RuBufferOf<ZqEffectParameter_BufferSimple>(group, eEffectParameter_BufferSimple);
    if (simple == nullptr) return;
    ZqEffectSimpleParams params;
    params.mColor = RuDrawColor(color);
    params.mClipPlane = plane;
    if (uv != nullptr) {
        params.mTextureMatrixRow0[0] = uv->mA;
        params.mTextureMatrixRow0[1] = uv->mB;
        params.mTextureMatrixRow0[2] = uv->mC;
        params.mTextureMatrixRow0[3] = uv->mD;
        params.mTextureMatrixRow1[0] = uv->mE;
        params.mTextureMatrixRow1[1] = uv->mF;
    }
    ZqEffectSimpleUtil::SetParameters(*simple, params);
}

void RuSetObject(ZqEffectParameterGroup* group, const Matrix4& world) {
    if (auto* object = RuBufferOf<ZqEffectParameter_BufferObject>(group, eEffectParameter_BufferObject))
        ZqEffectObjectUtil::SetParameters(*object, world, ZqEffectObjectParams());
}

void RuSetCamera(ZqEffectParameterGroup* group, const RenderViewPass& pass, const Matrix4& projection) {
    auto* camera = RuBufferOf<ZqEffectParameter_BufferCamera>(group, eEffectParameter_BufferCamera);
    if (camera == nullptr) return;
    ZqEffectCameraParams params;
    params.mViewportX = pass.mViewport.mX;
    params.mViewportY = pass.mViewport.mY;
    params.mViewportWidth = pass.mViewport.mWidth;
    params.mViewportHeight = pass.mViewport.mHeight;
    params.mTargetWidth = pass.mWidth;
    params.mTargetHeight = pass.mHeight;
    params.mProjectionMatrix = projection;
    params.mAspectRatio = kRuAspect16By9;
    ZqEffectCameraUtil::SetParameters(*camera, params);
}

void RuStreamTexture(RenderFrame& frame, ZqTexture* texture) {
    if (texture == nullptr) return;
    frame.GetUpdateList().UpdateTextureStreaming(texture, eTextureStreaming_Full, 0.0f);
    ZqRenderResource::SetUsedOnFrame(texture, frame.mFrameIndex);
}

// A 2D record: pushed into the pass with the variant, sort key and render state, and its camera, object and
// simple parameters (and the diffuse texture). Null when nothing can be drawn.
ZqRenderInst* RuPush2D(RenderViewPass& pass, RenderFrame& frame, const ZqEffectCacheVariantRef& variant,
                     const uint32_t sortKey[2], const ZqRenderStateBlock& state, const Matrix4& projection,
                     const Matrix4& world, const Color& color, ZqTexture* texture, const TextureMatrix* uv) {
    ZqRenderInst* inst = pass.PushRenderInst();
    if (inst == nullptr) return nullptr;
    if (sortKey != nullptr) {
        inst->mSortKey[0] = sortKey[0];
        inst->mSortKey[1] = sortKey[1];
    }
    inst->mRenderState = state;
    inst->mEffectRef = variant;
    ZqEffectParameterTypes types;
    types.Set(eEffectParameter_BufferCamera);
    types.Set(eEffectParameter_BufferObject);
    types.Set(eEffectParameter_BufferSimple);
    if (texture != nullptr) types.Set(eEffectParameter_SamplerDiffuseMap);
    ZqEffectParameterGroup* group = inst->mParameters.AllocateParametersWithBuffer(*pass.mpHeap, types);
    if (group == nullptr) return inst;
    RuSetCamera(group, pass, projection);
    RuSetObject(group, world);
    RuSetSimple(group, color, Plane{Vector3(0, 0, 0), 0.0f}, uv);
    if (texture != nullptr) {
        group->SetTexture(eEffectParameter_SamplerDiffuseMap, texture);
        RuStreamTexture(frame, texture);
    }
    return inst;
}

Matrix4 RuPixelProjection(const RenderPrimitiveParams2D& params) {
    Matrix4 m;
    MatrixOrthographicOffCenterLH(m, 0.0f, float(params.mScreenWidth), float(params.mScreenHeight), 0.0f, 0.0f, 1.0f);
    return m;
}

// A 3D record in the view's pass: variant, sort key, render state, object and simple parameters.
ZqRenderInst* RuPush3D(RenderSceneView& view, const RenderPrimitiveParams& params, bool vertexColor,
                     const Matrix4& transform) {
    RenderFrame* frame = RuFrameOf(&view);
    if (frame == nullptr || view.GetScenePass(params.mPassType) == nullptr) return nullptr;
    ZqEffectStaticFeatures statics = params.mEffectFeatures;
    if (vertexColor) statics.Set(eEffectFeature_VERTEX_COLOR);
    const ZqEffectCacheVariantRef variant =
        RuGetVariant(*frame, eEffectType_SceneSimple, statics, params.mBlendMode, params.mClipPlane.mD != 0.0f);
    if (!variant) return nullptr;
    ZqRenderInst* inst = view.PushRenderInst(params.mPassType);
    if (inst == nullptr) return nullptr;
    inst->mSortKey[0] = params.mSortKey[0];
    inst->mSortKey[1] = params.mSortKey[1];
    inst->mRenderState = params.mRenderState;
    inst->mEffectRef = variant;
    ZqEffectParameterTypes types;
    types.Set(eEffectParameter_BufferObject);
    types.Set(eEffectParameter_BufferSimple);
    ZqEffectParameterGroup* group = inst->mParameters.AllocateParametersWithBuffer(*view.mpHeap, types);
    if (group != nullptr) {
        RuSetObject(group, transform * params.mWorldMatrix);
        RuSetSimple(group, params.mColor, params.mClipPlane, nullptr);
    }
    return inst;
}

void RuUseSlot(ZqRenderInst& inst, RenderUtility::VertexArrayType slot, unsigned frame) {
    inst.mpVertexState = RenderUtility::_GetVertexState(slot, frame);
}

// Dynamic vertices for one record; null when the frame has none to give.
void* RuDynamicVertices(RenderFrame& frame, ZqRenderInst& inst, RenderVertexFormat layout, unsigned count,
                      RenderIndexType indexType = eRenderIndex_None) {
    RenderDynamicDrawResult result;
    if (!RenderGeometry::PrepareDynamicDraw(frame.mDynamicGeometry, frame.GetUpdateList(), result, layout, count,
                                            indexType))
        return nullptr;
    inst.mpVertexState = result.mpVertexState;
    return result.mpVertexData;
}

Matrix4 RuScaleTranslate(const Vector3& scale, const Vector3& translation) {
    Matrix4 s, t;
    MatrixScaling(s, scale.x, scale.y, scale.z);
    MatrixTranslation(t, translation);
    return s * t;
}

Matrix4 RuUniform(float s) {
    Matrix4 m;
    MatrixScaling(m, s);
    return m;
}

void RuBindTexture(HandleLock<ZqTexture>& handle, const char* name, const char* address, const Color& color) {
    if (handle.Loadable()) return;
    HandleObjectInfoCache* cache = HandleObjectInfoCache::smSingleton;
    if (cache == nullptr) return;
    auto* texture = new ZqTexture();
    texture->SetName(String(name));
    texture->CreateSolidTexture(color);
    const MetaClassDescription* type = MetaClassDescription_Typed<ZqTexture>::GetMetaClassDescription();
    handle = cache->AddCachedObject(ResourceAddress(String(address)), texture, type);
}

ZqTexture* RuLookupTexture(Handle<ZqTexture>& handle, const char* name, unsigned frame) {
    if (!handle.Loadable()) handle = ResourceAddress(String(name));
    ZqTexture* texture = handle.GetObject();
    if (texture != nullptr) ZqRenderResource::SetUsedOnFrame(texture, frame);
    return texture;
}

// Builds a slot unless it exists (or always when `rebuild`); the contents come from `fill`.
template <class Fill>
void RuBuildSlot(RenderUtility::VertexArrayType slot, RenderVertexFormat layout, int count, bool rebuild, Fill fill) {
    Ptr<ZqMeshVertexState>& state = RenderUtility::mData.mVertexStates[slot];
    if (state && !rebuild) return;
    RenderGeometryServices& s = RenderGeometryServices::sServices;
    ZqMeshVertexState* made = s.mpCreateVertexState();
    if (made == nullptr) return;
    state = made;
    s.mpReleaseVertexState(made);  // the slot holds it
    if (count == 0) return;
    void* vertices = RenderGeometry::BeginStaticVertices(*state, layout, count);
    if (vertices == nullptr) return;
    fill(vertices);
    RenderGeometry::EndStaticVertices(*state);
}

void RuBuildIndices(ZqMeshVertexState* state, const uint16_t* indices, int count) {
    if (state == nullptr) return;
    void* out = RenderGeometry::BeginStaticIndices(*state, count);
    if (out == nullptr) return;
    std::memcpy(out, indices, sizeof(uint16_t) * size_t(count));
    RenderGeometry::EndStaticIndices(*state);
}

void RuBuildCube(void* vertices) {
    auto* v = static_cast<Vector3*>(vertices);
    for (int i = 0; i < 8; ++i)
        v[i] = Vector3((i & 4) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (i & 1) ? 1.0f : -1.0f);
}

ZqMeshBuffer* RuQuadIndexService() { return RenderUtility::mData.mQuadIndices.get(); }

// The quad-corner stream (slot 3) merged into an instanced state, four vertices per instance.
void RuMergeQuadCornersService(ZqMeshVertexState& state) {
    if (ZqMeshVertexState* corners = RenderUtility::mData.mVertexStates[RenderUtility::eVertexArray_QuadCorners].get())
        ZqMeshUtil::MergeVertexState(state, *corners);
    state.mVertexCountPerInstance = 4;
}

}  // namespace

// ---- Parameters

RenderPrimitiveParams::RenderPrimitiveParams() {
    mRenderState.SetBlendMode(eBlendMode_Alpha, false);
    mRenderState.InternalSetRenderState(eRenderState_CullMode, 0);
}

void RenderPrimitiveParams::SetBlendMode(ZqBlendMode mode) {
    if (mode == mBlendMode) return;
    mRenderState.SetBlendMode(mode, false);
    mBlendMode = mode;
}

RenderPrimitiveParams2D::RenderPrimitiveParams2D() {
    mRenderState.SetBlendMode(eBlendMode_Alpha, false);
    mRenderState.InternalSetRenderState(eRenderState_CullMode, 0);
}

void RenderPrimitiveParams2D::SetBlendMode(ZqBlendMode mode) {
    if (mode == mBlendMode) return;
    mRenderState.SetBlendMode(mode, false);
    mBlendMode = mode;
}

uint8_t RenderUtility_PackColorChannel(float c) {
    if (!(c > 0.0f)) return 0;
    if (c >= 1.0f) return 255;
    return uint8_t(c * 255.0f);
}

uint32_t RenderUtility_PackColor(const Color& color) {
    const uint8_t bytes[4] = {RenderUtility_PackColorChannel(color.r), RenderUtility_PackColorChannel(color.g),
                              RenderUtility_PackColorChannel(color.b), RenderUtility_PackColorChannel(color.a)};
    uint32_t packed;
    std::memcpy(&packed, bytes, 4);
    return packed;
}

bool ZqSurfaceFormat_IsStencilFormat(ZqSurfaceFormat format) { return format == eSurface_DepthStencil32; }

// ---- String layout

RenderStringLayout::RenderStringLayout(const Font& font, const char* text, int length)
    : mpFont(&font), mpText(text), mLength(text != nullptr && length > 0 ? length : 0) {
    const RenderFontServices& f = RenderFontServices::sServices;
    mLineHeight = f.mpGetHeight != nullptr ? f.mpGetHeight(font) : 0.0f;
}

int RenderStringLayout::Next(RenderStringVertex* vertices, int maxQuads) {
    const RenderFontServices& f = RenderFontServices::sServices;
    int quads = 0;
    while (mPosition < mLength && quads < maxQuads) {
        const char c = mpText[mPosition++];
        if (c == '\n' || c == '\r') {
            mX = 0.0f;
            mY += mLineHeight;
            continue;
        }
        RenderFontGlyph g;
        if (f.mpGetGlyphInfo == nullptr || !f.mpGetGlyphInfo(*mpFont, int(static_cast<signed char>(c)), g)) continue;
        if (c != ' ' && g.mWidth > 0.0f) {
            if (vertices != nullptr) {
                const float x0 = mX + g.mXOffset, y0 = mY + g.mYOffset;
                const float x1 = x0 + g.mWidth, y1 = y0 + g.mHeight;
                RenderStringVertex* v = vertices + 4 * quads;
                v[0] = {x0, y0, g.mLeft, g.mTop};
                v[1] = {x0, y1, g.mLeft, g.mBottom};
                v[2] = {x1, y1, g.mRight, g.mBottom};
                v[3] = {x1, y0, g.mRight, g.mTop};
            }
            ++quads;
        }
        mX += g.mXAdvance;
    }
    return quads;
}

// ---- Set-up

void RenderUtility::Initialize() {
    ZqMeshUtil::Initialize();
    RuBindTexture(mData.mWhiteTexture, "Static White Texture", kWhiteTextureAddress, Color(1, 1, 1, 1));
    RuBindTexture(mData.mBlackTexture, "Static Black Texture", kBlackTextureAddress, Color(0, 0, 0, 0));

    const uint32_t black = RenderUtility_PackColor(Color(0, 0, 0, 1));
    auto fillBlack = [black](void* v) {
        auto* colors = static_cast<uint32_t*>(v);
        for (int i = 0; i < kColorVertexCount; ++i) colors[i] = black;
    };
    RuBuildSlot(eVertexArray_Color0, eRenderVertex_Color, kColorVertexCount, false, fillBlack);
    RuBuildSlot(eVertexArray_Color1, eRenderVertex_Color1, kColorVertexCount, false, fillBlack);
    RuBuildSlot(eVertexArray_Empty, eRenderVertex_Position3, 0, false, [](void*) {});
    RuBuildSlot(eVertexArray_QuadCorners, eRenderVertex_Texture2, 4, false, [](void* v) {
        const float corners[8] = {-1, -1, 1, -1, 1, 1, -1, 1};
        std::memcpy(v, corners, sizeof corners);
    });
    RuBuildSlot(eVertexArray_Quad2D, eRenderVertex_Position2Texture2, 4, true, [](void* v) {
        const RuPosition2Texture2 quad[4] = {{0, 0, 0, 0}, {0, 1, 0, 1}, {1, 0, 1, 0}, {1, 1, 1, 1}};
        std::memcpy(v, quad, sizeof quad);
    });
    RuBuildSlot(eVertexArray_FullScreenQuad, eRenderVertex_Position3Texture3, 4, true, [](void* v) {
        const RuPosition3Texture3 quad[4] = {{{-1, 1, 0}, {0, 1, 0}},
                                           {{-1, -1, 0}, {0, 0, 1}},
                                           {{1, 1, 0}, {1, 1, 2}},
                                           {{1, -1, 0}, {1, 0, 3}}};
        std::memcpy(v, quad, sizeof quad);
    });
    RuBuildSlot(eVertexArray_Cube, eRenderVertex_Position3, 8, false, RuBuildCube);
    if (!mData.mVertexStates[eVertexArray_WireBox]) {
        RuBuildSlot(eVertexArray_WireBox, eRenderVertex_Position3, 8, false, RuBuildCube);
        static const uint16_t kWire[16] = {7, 6, 2, 3, 6, 4, 0, 2, 4, 5, 1, 0, 5, 7, 3, 1};
        RuBuildIndices(mData.mVertexStates[eVertexArray_WireBox].get(), kWire, 16);
    }
    if (!mData.mVertexStates[eVertexArray_SolidBox]) {
        RuBuildSlot(eVertexArray_SolidBox, eRenderVertex_Position3, 8, false, RuBuildCube);
        static const uint16_t kSolid[36] = {6, 2, 0, 0, 4, 6, 1, 3, 7, 7, 5, 1, 2, 6, 7, 7, 3, 2,
                                            5, 4, 0, 0, 1, 5, 3, 1, 0, 0, 2, 3, 4, 5, 7, 7, 6, 4};
        RuBuildIndices(mData.mVertexStates[eVertexArray_SolidBox].get(), kSolid, 36);
    }
    if (!mData.mVertexStates[eVertexArray_WireSphere]) {
        RuBuildSlot(eVertexArray_WireSphere, eRenderVertex_Position3, kSphereVertexCount, false, [](void* v) {
            auto* p = static_cast<Vector3*>(v);
            for (int i = 0; i <= 10; ++i) {
                const float polar = float(i) * 0.31415927f;
                for (int j = 0; j <= 20; ++j) {
                    const float az = float(j) * 0.31415927f;
                    *p++ = Vector3(std::cos(az) * std::sin(polar), std::cos(polar), std::sin(az) * std::sin(polar));
                }
            }
        });
        uint16_t indices[kSphereIndexCount];
        int n = 0;
        for (int r = 0; r < 10; ++r)
            for (int j = 0; j < 20; ++j) {
                const int a = 21 * r + j;
                indices[n++] = uint16_t(a);
                indices[n++] = uint16_t(a + 1);
                indices[n++] = uint16_t(a + 1);
                indices[n++] = uint16_t(a + 22);
            }
        RuBuildIndices(mData.mVertexStates[eVertexArray_WireSphere].get(), indices, kSphereIndexCount);
    }
    RuBuildSlot(eVertexArray_Arrow, eRenderVertex_Position3, 14, false, [](void* v) {
        const float h = 0.075f;
        const Vector3 arrow[14] = {{0, 0, 0},     {0, 0, 0.75f},  {-h, -h, 0.75f}, {-h, h, 0.75f}, {0, 0, 1},
                                   {h, -h, 0.75f}, {h, h, 0.75f},  {0, 0, 1},       {-h, h, 0.75f}, {h, h, 0.75f},
                                   {0, 0, 1},      {-h, -h, 0.75f}, {h, -h, 0.75f}, {0, 0, 1}};
        std::memcpy(v, arrow, sizeof arrow);
    });
    RuBuildSlot(eVertexArray_Axis, eRenderVertex_Position3Color, 6, false, [](void* v) {
        const uint32_t r = RenderUtility_PackColor(Color(1, 0, 0, 1)), g = RenderUtility_PackColor(Color(0, 1, 0, 1)),
                       b = RenderUtility_PackColor(Color(0, 0, 1, 1));
        const RuPosition3Color axis[6] = {{{1, 0, 0}, r}, {{0, 0, 0}, r}, {{0, 1, 0}, g},
                                        {{0, 0, 0}, g}, {{0, 0, 1}, b}, {{0, 0, 0}, b}};
        std::memcpy(v, axis, sizeof axis);
    });
    RuBuildSlot(eVertexArray_WireCircle, eRenderVertex_Position3, kArcVertexCount, false, [](void* v) {
        auto* p = static_cast<Vector3*>(v);
        const int n = SetArcVerts(p, eRenderPrimitiveStyle_Wire, 0.0f, 360.0f);
        for (int i = n; i < kArcVertexCount; ++i) p[i] = p[n - 1];
    });
    RuBuildSlot(eVertexArray_SolidDisc, eRenderVertex_Position3, kArcVertexCount, false,
              [](void* v) { SetArcVerts(static_cast<Vector3*>(v), eRenderPrimitiveStyle_Solid, 0.0f, 360.0f); });

    RenderGeometryServices& s = RenderGeometryServices::sServices;
    if (!mData.mTextBoxIndices) {
        ZqMeshBuffer* buffer = nullptr;
        if (void* out = RenderGeometry::BeginStaticIndices(buffer, kTextBoxIndexCount))
            std::memcpy(out, kTextBoxIndices, sizeof kTextBoxIndices);
        RenderGeometry::EndStaticIndices(buffer);
        if (buffer != nullptr) {
            mData.mTextBoxIndices = buffer;
            s.mpReleaseBuffer(buffer);
        }
    }
    if (!mData.mQuadIndices) {
        ZqMeshBuffer* buffer = nullptr;
        if (auto* out = static_cast<uint16_t*>(RenderGeometry::BeginStaticIndices(buffer, kQuadIndexCount))) {
            for (int q = 0; q < kQuadCount; ++q) {
                const uint16_t b = uint16_t(4 * q);
                uint16_t* i = out + 6 * q;
                i[0] = b;
                i[1] = uint16_t(b + 1);
                i[2] = uint16_t(b + 2);
                i[3] = uint16_t(b + 2);
                i[4] = uint16_t(b + 3);
                i[5] = b;
            }
        }
        RenderGeometry::EndStaticIndices(buffer);
        if (buffer != nullptr) {
            mData.mQuadIndices = buffer;
            s.mpReleaseBuffer(buffer);
        }
    }
    s.mpGetQuadIndexBuffer = &RuQuadIndexService;
    s.mpMergeQuadCorners = &RuMergeQuadCornersService;
    ZqEffectParameterUtil::spGetDefaultTexture = [](uint32_t frame) -> ZqTextureBase* { return GetBlackTx(frame); };
    RenderGeometry::Initialize();
}

void RenderUtility::InitializeResources() {
    const RenderFontServices& f = RenderFontServices::sServices;
    const MetaClassDescription* type = f.mpGetFontDescription != nullptr ? f.mpGetFontDescription() : nullptr;
    if (type == nullptr) {
        RuNoticeNoFonts();
        return;
    }
    HandleBase handle;
    handle.SetObject(ResourceAddress(String(kDefaultFontName)), type);
    if (handle.GetHandleObjectInfo() != mData.mDefaultFont.GetHandleObjectInfo()) {
        if (HandleObjectInfo* info = handle.GetHandleObjectInfo()) info->ModifyLockCount(1);
        if (HandleObjectInfo* old = mData.mDefaultFont.GetHandleObjectInfo()) old->ModifyLockCount(-1);
        mData.mDefaultFont = handle;
    }
    mData.mpDefaultFont = static_cast<Font*>(mData.mDefaultFont.GetHandleObjectPointer());
}

void RenderUtility::ReleaseResources() {
    RenderGeometry::Reset();
    mData.mWhiteTexture.Clear();
    mData.mBlackTexture.Clear();
    mData.mRandomTexture.Clear();
    mData.mSMAAAreaTexture.Clear();
    mData.mSMAASearchTexture.Clear();
    if (HandleObjectInfo* info = mData.mDefaultFont.GetHandleObjectInfo()) info->ModifyLockCount(-1);
    mData.mDefaultFont.Clear();
    mData.mpDefaultFont = nullptr;
}

void RenderUtility::Shutdown() {
    RenderGeometry::Shutdown();
    RenderGeometryServices& s = RenderGeometryServices::sServices;
    s.mpGetQuadIndexBuffer = RenderGeometryServices::kDefaults.mpGetQuadIndexBuffer;
    s.mpMergeQuadCorners = RenderGeometryServices::kDefaults.mpMergeQuadCorners;
    ZqEffectParameterUtil::spGetDefaultTexture = nullptr;
    for (Ptr<ZqMeshVertexState>& state : mData.mVertexStates) state = nullptr;
    mData.mTextBoxIndices = nullptr;
    mData.mQuadIndices = nullptr;
    for (auto& entry : mData.mToonTextures) ZqRenderResource::Destroy(entry.second);
    mData.mToonTextures.clear();
    ReleaseResources();
    ZqMeshUtil::Shutdown();
}

Font* RenderUtility::GetDefaultFont() {
    if (mData.mpDefaultFont != nullptr) return mData.mpDefaultFont;
    if (!RuOnMainThread()) return nullptr;
    if (mData.mDefaultFont.IsEmpty()) {
        const RenderFontServices& f = RenderFontServices::sServices;
        const MetaClassDescription* type = f.mpGetFontDescription != nullptr ? f.mpGetFontDescription() : nullptr;
        if (type == nullptr) {
            RuNoticeNoFonts();
            return nullptr;
        }
        HandleBase handle;
        handle.SetObject(ResourceAddress(String(kDefaultFontName)), type);
        return static_cast<Font*>(handle.GetHandleObjectPointer());
    }
    return static_cast<Font*>(mData.mDefaultFont.GetHandleObjectPointer());
}

ZqMeshVertexState* RenderUtility::_GetVertexState(VertexArrayType type, unsigned frame) {
    if (type < 0 || type >= eVertexArray_Count) return nullptr;
    ZqMeshVertexState* state = mData.mVertexStates[type].get();
    if (state != nullptr) ZqGFXResourceUtil::SetUsedOnFrame(*state, frame);
    return state;
}

// ---- Textures

ZqTexture* RenderUtility::GetWhiteTx(unsigned frame) {
    ZqTexture* texture = mData.mWhiteTexture.GetObject();
    if (texture != nullptr) ZqRenderResource::SetUsedOnFrame(texture, frame);
    return texture;
}

ZqTexture* RenderUtility::GetBlackTx(unsigned frame) {
    ZqTexture* texture = mData.mBlackTexture.GetObject();
    if (texture != nullptr) ZqRenderResource::SetUsedOnFrame(texture, frame);
    return texture;
}

ZqTexture* RenderUtility::GetRandomTexture(unsigned frame) {
    return RuLookupTexture(mData.mRandomTexture, kRandomTextureName, frame);
}
ZqTexture* RenderUtility::GetSMAAAreaLookupTexture(unsigned frame) {
    return RuLookupTexture(mData.mSMAAAreaTexture, kSMAAAreaTextureName, frame);
}
ZqTexture* RenderUtility::GetSMAASearchLookupTexture(unsigned frame) {
    return RuLookupTexture(mData.mSMAASearchTexture, kSMAASearchTextureName, frame);
}

ZqTexture* RenderUtility::GetToonTexture(RenderFrameUpdateList& list, int bands) {
    const unsigned frame = list.GetFrameIndex();
    if (bands == 0) return GetWhiteTx(frame);
    auto found = mData.mToonTextures.find(bands);
    if (found != mData.mToonTextures.end()) {
        ZqRenderResource::SetUsedOnFrame(found->second, frame);
        return found->second;
    }
    auto* texture = new ZqTexture();
    texture->mSamplerState.InternalSetSamplerState(0, 0);
    texture->mSamplerState.InternalSetSamplerState(1, 0);
    char name[32];
    std::snprintf(name, sizeof name, "ToonTexture_%d", bands);
    texture->SetName(String(name));
    list.InitializeToonTexture(texture, Color(0.7f, 0.7f, 0.7f, 1.0f), Color(1, 1, 1, 1), bands);
    mData.mToonTextures[bands] = texture;
    return texture;
}

void RenderUtility::SetDefaultTextureParameters(ZqEffectParameterTextures& textures, const ZqEffectParameterTypes& types,
                                                unsigned frame) {
    if (types.Test(eEffectParameter_SamplerRandomLookup))
        textures.SetTexture(eEffectParameter_SamplerRandomLookup, GetRandomTexture(frame));
    if (types.Test(eEffectParameter_SamplerSMAAAreaLookup))
        textures.SetTexture(eEffectParameter_SamplerSMAAAreaLookup, GetSMAAAreaLookupTexture(frame));
    if (types.Test(eEffectParameter_SamplerSMAASearchLookup))
        textures.SetTexture(eEffectParameter_SamplerSMAASearchLookup, GetSMAASearchLookupTexture(frame));
}

// ---- 2D draws

void RenderUtility::DrawLines(RenderViewPass& pass, const RenderPrimitiveParams2D& params, const RenderLine2D* lines,
                              int count) {
    RenderFrame* frame = RuFrameOf(pass.mpOwner);
    if (count < 1 || lines == nullptr || frame == nullptr) return;
    ZqEffectStaticFeatures statics = params.mEffectFeatures;
    statics.Set(eEffectFeature_VERTEX_COLOR);
    const ZqEffectCacheVariantRef variant = RuGetVariant(*frame, eEffectType_SceneSimple, statics, params.mBlendMode, false);
    if (!variant) return;
    ZqRenderInst* inst = RuPush2D(pass, *frame, variant, params.mSortKey, params.mRenderState, RuPixelProjection(params),
                                Matrix4(), params.mColor, nullptr, nullptr);
    if (inst == nullptr) return;
    auto* v = static_cast<RuPosition2Color*>(RuDynamicVertices(*frame, *inst, eRenderVertex_Position2Color, 2u * count));
    if (v == nullptr) return;
    for (int i = 0; i < count; ++i) {
        v[2 * i] = {lines[i].mStart.x, lines[i].mStart.y, RenderUtility_PackColor(lines[i].mStartColor)};
        v[2 * i + 1] = {lines[i].mEnd.x, lines[i].mEnd.y, RenderUtility_PackColor(lines[i].mEndColor)};
    }
    inst->DrawPrimitive(eGFXPlatformPrimitive_Lines, 0, uint32_t(count), 1);
}

void RenderUtility::DrawLines(RenderSceneView& view, const RenderPrimitiveParams2D& params, const RenderLine2D* lines,
                              int count) {
    if (RenderViewPass* pass = view.GetScenePass(params.mPassType)) DrawLines(*pass, params, lines, count);
}

void RenderUtility::DrawBillboad(RenderViewPass& pass, const RenderPrimitiveParams2D& params, const Vector2& position,
                                 const Vector2& size, float angle) {
    RenderFrame* frame = RuFrameOf(pass.mpOwner);
    if (frame == nullptr) return;
    const Vector2 p(position.x * float(params.mScreenWidth), position.y * float(params.mScreenHeight));
    const float grow = angle != 0.0f ? 2.0f : 1.0f;
    if (!(p.x >= -size.x * grow && position.x < 1.0f && p.y >= -size.y * grow && position.y < 1.0f)) return;
    ZqTexture* texture = params.mpTexture;
    const ZqEffectCacheVariantRef variant =
        RuGetVariant(*frame, texture != nullptr ? eEffectType_SceneSimple_Texture : eEffectType_SceneSimple,
                   params.mEffectFeatures, params.mBlendMode, false);
    if (!variant) return;
    Matrix4 world;
    if (std::fabs(angle) > 1e-6f) {
        Matrix4 rotation, centre;
        MatrixRotation(rotation, Quaternion(Vector3::Backward, angle));
        MatrixTranslation(centre, Vector3(p.x + size.x * 0.5f, p.y + size.y * 0.5f, 0.0f));
        world = RuScaleTranslate(Vector3(size.x, size.y, 1.0f), Vector3(-size.x * 0.5f, -size.y * 0.5f, 0.0f)) *
                rotation * centre;
    } else {
        world = RuScaleTranslate(Vector3(size.x, size.y, 1.0f), Vector3(p.x, p.y, 0.0f));
    }
    TextureMatrix uv;
    TextureMatrixUtil::BuildSubRect(uv, Vector2(0.0f, 0.0f), Vector2(1.0f, 1.0f), params.mUVOffset, params.mUVScale);
    ZqRenderInst* inst = RuPush2D(pass, *frame, variant, params.mSortKey, params.mRenderState, RuPixelProjection(params),
                                world, params.mColor, texture, &uv);
    if (inst == nullptr) return;
    RuUseSlot(*inst, eVertexArray_Quad2D, frame->mFrameIndex);
    inst->DrawPrimitive(eGFXPlatformPrimitive_TriangleStrip, 0, 2, 1);
}

void RenderUtility::DrawBillboad(RenderSceneView& view, const RenderPrimitiveParams2D& params, const Vector2& position,
                                 const Vector2& size, float angle) {
    RenderViewPass* pass = view.GetScenePass(params.mPassType);
    if (pass == nullptr) return;
    if (RenderFrame* frame = RuFrameOf(&view)) RuStreamTexture(*frame, params.mpTexture);
    DrawBillboad(*pass, params, position, size, angle);
}

void RenderUtility::DrawString(RenderViewPass& pass, const RenderPrimitiveParams2D& params, const Vector2& position,
                               const char* text, int length) {
    RenderFrame* frame = RuFrameOf(pass.mpOwner);
    if (frame == nullptr || text == nullptr || length <= 0) return;
    const Font* font = params.mpFont != nullptr ? params.mpFont : GetDefaultFont();
    const RenderFontServices& f = RenderFontServices::sServices;
    if (font == nullptr || f.mpGetGlyphInfo == nullptr) return;
    const ZqEffectCacheVariantRef variant =
        RuGetVariant(*frame, eEffectType_SceneSimple_Texture, params.mEffectFeatures, params.mBlendMode, false);
    if (!variant) return;
    ZqTexture* texture = f.mpGetTexture != nullptr ? f.mpGetTexture(*font) : nullptr;
    if (texture != nullptr) ZqRenderResource::SetGFXBusyOnFrame(texture, frame->GetUpdateList());
    Matrix4 world;
    MatrixTranslation(world, Vector3(position.x * float(params.mScreenWidth), position.y * float(params.mScreenHeight), 0));
    const Matrix4 projection = RuPixelProjection(params);
    // A record draws at most as many quads as the shared quad index list holds: long texts take several.
    RenderStringLayout layout(*font, text, length);
    while (!layout.IsDone()) {
        RenderStringLayout counter = layout;
        const int quads = counter.Next(nullptr, kQuadCount);
        if (quads == 0) break;
        ZqRenderInst* inst = RuPush2D(pass, *frame, variant, params.mSortKey, params.mRenderState, projection, world,
                                    params.mColor, texture, nullptr);
        if (inst == nullptr) return;
        auto* v = static_cast<RenderStringVertex*>(
            RuDynamicVertices(*frame, *inst, eRenderVertex_Position2Texture2, 4u * uint32_t(quads), eRenderIndex_Quads));
        if (v == nullptr) return;
        layout.Next(v, quads);
        inst->DrawPrimitive(eGFXPlatformPrimitive_Triangles, 0, 2u * uint32_t(quads), 1);
        inst->SetIndexRange(0, 4u * uint32_t(quads) - 1);
    }
}

void RenderUtility::DrawString(RenderViewPass& pass, const RenderPrimitiveParams2D& params, const Vector2& position,
                               const String& text) {
    DrawString(pass, params, position, text.c_str(), int(text.length()));
}

void RenderUtility::DrawString(RenderSceneView& view, const RenderPrimitiveParams2D& params, const Vector2& position,
                               const char* text, int length) {
    if (RenderViewPass* pass = view.GetScenePass(params.mPassType)) DrawString(*pass, params, position, text, length);
}

void RenderUtility::DrawString(RenderSceneView& view, const RenderPrimitiveParams2D& params, const Vector2& position,
                               const String& text) {
    DrawString(view, params, position, text.c_str(), int(text.length()));
}

void RenderUtility::DrawStringf(RenderSceneView& view, const RenderPrimitiveParams2D& params, const Vector2& position,
                                const char* format, ...) {
    if (format == nullptr) return;
    char buffer[kMaxStringLength + 1];
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (written <= 0) return;
    DrawString(view, params, position, buffer, written < kMaxStringLength ? written : kMaxStringLength);
}

void RenderUtility::DrawFullScreenEffect(RenderViewPass& pass, const ZqEffectCacheVariantRef& effect,
                                         const ZqEffectParameterGroupStack& parameters,
                                         const ZqRenderStateBlock& renderState, int maxIndex) {
    const unsigned frameIndex = pass.mpOwner != nullptr ? pass.mpOwner->mFrameIndex : 0;
    ZqRenderInst* inst = pass.PushRenderInst();
    if (inst == nullptr) return;
    inst->mEffectRef = effect;
    inst->mRenderState = renderState;
    inst->mRenderState.InternalSetRenderState(eRenderState_CullMode, 0);
    ZqEffectParameterTypes types;
    types.Set(eEffectParameter_BufferCamera);
    types.Set(eEffectParameter_BufferObject);
    types.Set(eEffectParameter_SamplerSMAAAreaLookup);
    types.Set(eEffectParameter_SamplerSMAASearchLookup);
    if (ZqEffectParameterGroup* group = inst->mParameters.AllocateParametersWithBuffer(*pass.mpHeap, types)) {
        RuSetCamera(group, pass, Matrix4());
        RuSetObject(group, Matrix4());
        group->SetTexture(eEffectParameter_SamplerSMAAAreaLookup, GetSMAAAreaLookupTexture(frameIndex));
        group->SetTexture(eEffectParameter_SamplerSMAASearchLookup, GetSMAASearchLookupTexture(frameIndex));
    }
    inst->mParameters.PushParameters(*pass.mpHeap, parameters);
    RuUseSlot(*inst, eVertexArray_FullScreenQuad, frameIndex);
    inst->DrawPrimitive(eGFXPlatformPrimitive_TriangleStrip, 0, 2, 1);
    inst->SetIndexRange(0, uint32_t(maxIndex));
}

void RenderUtility::DrawFullScreenQuad(LinearHeap&, ZqRenderInst& inst, unsigned frame) {
    RuUseSlot(inst, eVertexArray_FullScreenQuad, frame);
    inst.DrawPrimitive(eGFXPlatformPrimitive_TriangleStrip, 0, 2, 1);
}

namespace {

Matrix4 RuBackgroundProjection(bool keepAspect, bool flipY) {
    const float f = keepAspect ? RenderDevice::GetGameContentAspectRatio() / RenderDevice::GetWidescreenAspectRatio()
                               : 1.0f;
    const float l = (1.0f - f) * 0.5f;
    const float r = f + (1.0f - f) * 0.5f;
    float b = 1.0f, t = 0.0f;
    if (flipY) std::swap(b, t);
    Matrix4 m;
    MatrixOrthographicOffCenterLH(m, l, r, b, t, 0.0f, 1.0f);
    return m;
}

void RuFullScreenState(ZqRenderStateBlock& state) {
    state.InternalSetRenderState(eRenderState_CullMode, 0);
    state.InternalSetRenderState(eRenderState_DepthTest, 0);
    state.InternalSetRenderState(eRenderState_DepthWrite, 0);
    state.InternalSetRenderState(eRenderState_DepthFunc, 3);
}

}  // namespace

void RenderUtility::DrawRectFullScreen(RenderViewPass& pass, ZqTexture* texture, const Color& color, bool keepAspect,
                                       bool flipY) {
    RenderFrame* frame = RuFrameOf(pass.mpOwner);
    if (frame == nullptr) return;
    const ZqEffectCacheVariantRef variant =
        RuGetVariant(*frame, eEffectType_SceneSimple_Texture, ZqEffectStaticFeatures(), eBlendMode_Default, false);
    if (!variant) return;
    ZqRenderStateBlock state;
    state.SetBlendMode(eBlendMode_Normal, false);
    RuFullScreenState(state);
    ZqRenderInst* inst = RuPush2D(pass, *frame, variant, nullptr, state, RuBackgroundProjection(keepAspect, flipY),
                                Matrix4(), color, texture, nullptr);
    if (inst == nullptr) return;
    RuUseSlot(*inst, eVertexArray_Quad2D, frame->mFrameIndex);
    inst->DrawPrimitive(eGFXPlatformPrimitive_TriangleStrip, 0, 2, 1);
}

void RenderUtility::DrawBackground(RenderViewPass& pass, const RenderPrimitiveParams2D& params, bool keepAspect,
                                   bool flipY) {
    RenderFrame* frame = RuFrameOf(pass.mpOwner);
    if (frame == nullptr) return;
    ZqTexture* texture = params.mpTexture;
    const ZqEffectCacheVariantRef variant =
        RuGetVariant(*frame, texture != nullptr ? eEffectType_SceneSimple_Texture : eEffectType_SceneSimple,
                   params.mEffectFeatures, params.mBlendMode, false);
    if (!variant) return;
    ZqRenderStateBlock state = params.mRenderState;
    RuFullScreenState(state);
    ZqRenderInst* inst = RuPush2D(pass, *frame, variant, nullptr, state, RuBackgroundProjection(keepAspect, flipY),
                                Matrix4(), params.mColor, texture, nullptr);
    if (inst == nullptr) return;
    RuUseSlot(*inst, eVertexArray_Quad2D, frame->mFrameIndex);
    inst->DrawPrimitive(eGFXPlatformPrimitive_TriangleStrip, 0, 2, 1);
}

void RenderUtility::DrawCursors(RenderSceneView& view) {
    RenderPrimitiveParams2D params;
    params.mName = "DrawCursors";
    params.SetBlendMode(eBlendMode_Alpha);
    RuFullScreenState(params.mRenderState);
    params.mPassType = eRenderPass_Main_Alpha;
    int w = 0, h = 0;
    RenderDevice::GetDeviceResolution(w, h);
    params.mScreenWidth = w;
    params.mScreenHeight = h;
    if (w <= 0 || h <= 0) return;
    for (int i = 0; i < Cursor::GetCursorCount(); ++i) {
        Ptr<Cursor> cursor = Cursor::GetCursor(i);
        if (!cursor || !cursor->GetDraw()) continue;
        const Vector2I at = cursor->GetPosition();
        Agent* agent = spGetAgentAtScreenPos != nullptr ? spGetAgentAtScreenPos(at, true) : nullptr;
        if (agent != nullptr) {
            if (agent != cursor->GetRollOverAgent()) {
                cursor->HandleRollOff();
                cursor->HandleRollOn(agent);
            }
        } else {
            cursor->HandleRollOff();
        }
        ZqTexture* texture = Handle<ZqTexture>(cursor->GetTexture()).GetObject();
        if (texture == nullptr)
            if (Cursor* fallback = Cursor::GetDefaultCursor()) texture = Handle<ZqTexture>(fallback->GetTexture()).GetObject();
        if (texture == nullptr) continue;
        params.mpTexture = texture;
        params.mColor = cursor->GetColor();
        float ox = 0.0f, oy = 0.0f;
        cursor->GetOffset(&ox, &oy);
        const float x = std::min(std::max(float(at.x), 0.0f), float(w));
        const float y = std::min(std::max(float(at.y), 0.0f), float(h));
        const float s = cursor->GetSize();
        DrawBillboad(view, params, Vector2((x + ox) / float(w), (y - oy) / float(h)), Vector2(s, s), 0.0f);
    }
}

// ---- 3D debug shapes

void RenderUtility::DrawBox(RenderSceneView& view, const RenderPrimitiveParams& params, RenderPrimitiveStyle style,
                            const Vector3& min, const Vector3& max) {
    if (style != eRenderPrimitiveStyle_Solid && style != eRenderPrimitiveStyle_Wire) return;
    const Matrix4 transform = RuScaleTranslate((max - min) * 0.5f, (min + max) * 0.5f);
    if (style == eRenderPrimitiveStyle_Wire) {
        for (int strip = 0; strip < 4; ++strip) {
            ZqRenderInst* inst = RuPush3D(view, params, false, transform);
            if (inst == nullptr) return;
            RuUseSlot(*inst, eVertexArray_WireBox, view.mFrameIndex);
            inst->SetIndexRange(0, 15);
            inst->DrawPrimitive(eGFXPlatformPrimitive_LineStrip, uint32_t(4 * strip), 3, 1);
        }
        return;
    }
    ZqRenderInst* inst = RuPush3D(view, params, false, transform);
    if (inst == nullptr) return;
    RuUseSlot(*inst, eVertexArray_SolidBox, view.mFrameIndex);
    inst->SetIndexRange(0, 35);
    inst->DrawPrimitive(eGFXPlatformPrimitive_Triangles, 0, 12, 1);
}

int RenderUtility::SetArcVerts(Vector3* vertices, RenderPrimitiveStyle style, float a, float b) {
    int n = 0;
    if (style == eRenderPrimitiveStyle_Solid) vertices[n++] = Vector3(0.0f, 0.0f, 0.0f);
    auto rim = [](float degrees) {
        const float half = degrees * 0.008726646f;
        const float s = std::sin(half);
        Quaternion q(Vector3::Down.x * s, Vector3::Down.y * s, Vector3::Down.z * s, std::cos(half));
        const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
        q = length < 1e-20f ? Quaternion(0, 0, 0, 1) : Quaternion(q.x / length, q.y / length, q.z / length, q.w / length);
        return Vector3::Forward * q;
    };
    const float step = (b - a) / 32.0f;
    float d = a;
    // The step count is bounded by the array: 32 steps plus the end (and the origin).
    while (d < b - 0.001f && n < kArcVertexCount - 1) {
        vertices[n++] = rim(d);
        d += step;
    }
    vertices[n++] = rim(b);
    return n;
}

void RenderUtility::DrawArc(RenderSceneView& view, const RenderPrimitiveParams& params, RenderPrimitiveStyle style,
                            float radius, float a, float b) {
    if (style != eRenderPrimitiveStyle_Solid && style != eRenderPrimitiveStyle_Wire) return;
    const float lo = std::min(a, b), hi = std::max(a, b);
    RenderFrame* frame = RuFrameOf(&view);
    if (frame == nullptr) return;
    ZqRenderInst* inst = RuPush3D(view, params, false, RuUniform(radius));
    if (inst == nullptr) return;
    if (hi - lo >= 360.0f) {
        RuUseSlot(*inst, style == eRenderPrimitiveStyle_Wire ? eVertexArray_WireCircle : eVertexArray_SolidDisc,
                view.mFrameIndex);
    } else {
        auto* v = static_cast<Vector3*>(RuDynamicVertices(*frame, *inst, eRenderVertex_Position3, kArcVertexCount));
        if (v == nullptr) return;
        const int n = SetArcVerts(v, style, lo, hi);
        for (int i = n; i < kArcVertexCount; ++i) v[i] = v[n - 1];
    }
    inst->DrawPrimitive(style == eRenderPrimitiveStyle_Wire ? eGFXPlatformPrimitive_LineStrip
                                                            : eGFXPlatformPrimitive_TriangleFan,
                        0, 32, 1);
}

void RenderUtility::DrawCurve(RenderSceneView& view, const RenderPrimitiveParams& params, const Curve<Vector3>& curve) {
    RenderFrame* frame = RuFrameOf(&view);
    if (frame == nullptr) return;
    ZqRenderInst* inst = RuPush3D(view, params, false, Matrix4());
    if (inst == nullptr) return;
    auto* v = static_cast<Vector3*>(RuDynamicVertices(*frame, *inst, eRenderVertex_Position3, kCurveVertexCount));
    if (v == nullptr) return;
    int n = 0;
    for (float t = 0.0f; t < 0.999f && n < kCurveVertexCount - 1; t += 0.05f) {
        const float u = std::min(std::max(t, 0.0f), 1.0f);
        v[n++] = ((curve.mA * u + curve.mB) * u + curve.mC) * u + curve.mD;
    }
    v[n++] = curve.mA + curve.mB + curve.mC + curve.mD;
    for (int i = n; i < kCurveVertexCount; ++i) v[i] = v[n - 1];
    inst->DrawPrimitive(eGFXPlatformPrimitive_LineStrip, 0, 20, 1);
}

void RenderUtility::DrawSphere(RenderSceneView& view, const RenderPrimitiveParams& params, RenderPrimitiveStyle style,
                               float radius) {
    DrawSphere(view, params, style, Vector3(radius, radius, radius));
}

void RenderUtility::DrawSphere(RenderSceneView& view, const RenderPrimitiveParams& params, RenderPrimitiveStyle style,
                               const Vector3& scale) {
    if (style != eRenderPrimitiveStyle_Wire) return;
    Matrix4 transform;
    MatrixScaling(transform, scale.x, scale.y, scale.z);
    ZqRenderInst* inst = RuPush3D(view, params, false, transform);
    if (inst == nullptr) return;
    RuUseSlot(*inst, eVertexArray_WireSphere, view.mFrameIndex);
    inst->SetIndexRange(0, kSphereVertexCount - 1);
    inst->DrawPrimitive(eGFXPlatformPrimitive_Lines, 0, 400, 1);
}

void RenderUtility::DrawArrow(RenderSceneView& view, const RenderPrimitiveParams& params, float length) {
    for (int part = 0; part < 2; ++part) {
        ZqRenderInst* inst = RuPush3D(view, params, false, RuUniform(length));
        if (inst == nullptr) return;
        RuUseSlot(*inst, eVertexArray_Arrow, view.mFrameIndex);
        if (part == 0)
            inst->DrawPrimitive(eGFXPlatformPrimitive_LineStrip, 0, 1, 1);
        else
            inst->DrawPrimitive(eGFXPlatformPrimitive_Triangles, 2, 4, 1);
    }
}

void RenderUtility::DrawAxis(RenderSceneView& view, const RenderPrimitiveParams& params, float length) {
    ZqRenderInst* inst = RuPush3D(view, params, true, RuUniform(length));
    if (inst == nullptr) return;
    RuUseSlot(*inst, eVertexArray_Axis, view.mFrameIndex);
    inst->DrawPrimitive(eGFXPlatformPrimitive_Lines, 0, 3, 1);
}

void RenderUtility::DrawLines(RenderSceneView& view, const RenderPrimitiveParams& params, const RenderLine* lines,
                              int count) {
    RenderFrame* frame = RuFrameOf(&view);
    if (count < 1 || lines == nullptr || frame == nullptr) return;
    ZqRenderInst* inst = RuPush3D(view, params, true, Matrix4());
    if (inst == nullptr) return;
    auto* v = static_cast<RuPosition3Color*>(RuDynamicVertices(*frame, *inst, eRenderVertex_Position3Color, 2u * count));
    if (v == nullptr) return;
    for (int i = 0; i < count; ++i) {
        v[2 * i] = {lines[i].mStart, RenderUtility_PackColor(lines[i].mStartColor)};
        v[2 * i + 1] = {lines[i].mEnd, RenderUtility_PackColor(lines[i].mEndColor)};
    }
    inst->DrawPrimitive(eGFXPlatformPrimitive_Lines, 0, uint32_t(count), 1);
}

void RenderUtility::DrawTriangles(RenderSceneView& view, const RenderPrimitiveParams& params,
                                  const RenderTriangle* triangles, int count) {
    RenderFrame* frame = RuFrameOf(&view);
    if (count < 1 || triangles == nullptr || frame == nullptr) return;
    ZqRenderInst* inst = RuPush3D(view, params, true, Matrix4());
    if (inst == nullptr) return;
    auto* v = static_cast<RuPosition3Color*>(RuDynamicVertices(*frame, *inst, eRenderVertex_Position3Color, 3u * count));
    if (v == nullptr) return;
    for (int i = 0; i < count; ++i) {
        const uint32_t color = RenderUtility_PackColor(triangles[i].mColor);
        for (int k = 0; k < 3; ++k) v[3 * i + k] = {triangles[i].mPoints[k], color};
    }
    inst->DrawPrimitive(eGFXPlatformPrimitive_Triangles, 0, uint32_t(count), 1);
}
