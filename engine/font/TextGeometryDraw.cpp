// Drawing text geometry: the group's background octagon, then per geometry the shadow and main quads, one
// record per texture page holding revealed elements. docs/text-rendering.md.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <new>

#include "font/TextGeometry.h"
#include "foundation/math/Matrix4.h"
#include "render/RenderDevice.h"
#include "render/RenderFrame.h"
#include "render/RenderFrameUpdateList.h"
#include "render/RenderGeometry.h"
#include "render/RenderUtility.h"
#include "render/ZqEffectBufferContents.h"
#include "render/ZqEffectCache.h"
#include "render/ZqEffectParameterGroup.h"
#include "render/ZqGFXResource.h"
#include "render/ZqRenderInst.h"
#include "render/ZqRenderResource.h"
#include "render/ZqTexture.h"
#include "foundation/memory/LinearHeap.h"
#include "resource/HandleObjectInfo.h"
#include "scene/Camera.h"

namespace {

template <class Buffer>
Buffer* TgBuffer(ZqEffectParameterGroup* group, ZqEffectParameterType type) {
    return static_cast<Buffer*>(group->GetParameterBufferData(type));
}

RenderFrame* TgFrame(const RenderSceneView& view) { return view.mpScene != nullptr ? view.mpScene->mpFrame : nullptr; }

// The per-draw group: object buffer from the world matrix, simple buffer, the texture in the diffuse slot.
void TgFillGroup(ZqEffectParameterGroup* group, const TextDrawParameters& params, const ZqEffectSimpleParams& simple,
                 ZqTexture* texture, uint32_t frame) {
    if (group == nullptr) return;
    if (auto* object = TgBuffer<ZqEffectParameter_BufferObject>(group, eEffectParameter_BufferObject)) {
        Matrix4 world;
        MatrixTransformation(world, params.mScale, params.mRotation, params.mPosition);
        ZqEffectObjectUtil::SetParameters(*object, world, ZqEffectObjectParams());
    }
    if (auto* buffer = TgBuffer<ZqEffectParameter_BufferSimple>(group, eEffectParameter_BufferSimple))
        ZqEffectSimpleUtil::SetParameters(*buffer, simple);
    if (texture != nullptr) {
        group->SetTexture(eEffectParameter_SamplerDiffuseMap, texture);
        ZqRenderResource::SetUsedOnFrame(texture, frame);
    }
}

// The per-draw group types: object buffer, simple buffer, diffuse map.
ZqEffectParameterTypes TgRecordTypes() {
    ZqEffectParameterTypes types;
    types.Set(eEffectParameter_BufferObject);
    types.Set(eEffectParameter_BufferSimple);
    types.Set(eEffectParameter_SamplerDiffuseMap);
    return types;
}

// The effect buckets of a draw.
struct TgRefs {
    ZqEffectCacheRef mBackground;  // SceneSimple
    ZqEffectCacheRef mTextured;    // SceneSimple_Texture, VERTEX_COLOR
    ZqEffectCacheRef mAlphaOnly;   // SceneSimple_Texture_AlphaOnly, VERTEX_COLOR
    ZqEffectCacheRef mDistance;    // SceneText, VERTEX_COLOR
    bool Glyphs() const { return mTextured && mAlphaOnly && mDistance; }
};

// The four buckets at the current quality. Kept (per thread) once all four were found, while the effect cache
// that holds them and the quality stay the same; a missing bucket is looked up again at the next draw.
TgRefs TgGetRefs() {
    struct Kept {
        uint32_t mLifetime = 0;
        ZqEffectQuality mQuality{};
        TgRefs mRefs;
    };
    thread_local Kept kept;
    const ZqEffectQuality quality = ZqEffectUtil::GetCurrentEffectQuality();
    const uint32_t lifetime = ZqEffectCache::GetLifetimeId();
    if (kept.mRefs.mBackground && kept.mRefs.Glyphs() && kept.mLifetime == lifetime && kept.mQuality == quality)
        return kept.mRefs;
    TgRefs refs;
    refs.mBackground = ZqEffectCache::GetRef(eEffectType_SceneSimple, ZqEffectStaticFeatures(), 0, quality);
    ZqEffectStaticFeatures statics;
    statics.Set(eEffectFeature_VERTEX_COLOR);
    refs.mTextured = ZqEffectCache::GetRef(eEffectType_SceneSimple_Texture, statics, 0, quality);
    refs.mAlphaOnly = ZqEffectCache::GetRef(eEffectType_SceneSimple_Texture_AlphaOnly, statics, 0, quality);
    refs.mDistance = ZqEffectCache::GetRef(eEffectType_SceneText, statics, 0, quality);
    kept.mLifetime = lifetime;
    kept.mQuality = quality;
    kept.mRefs = refs;
    return refs;
}

// The simple buffer of a glyph record.
ZqEffectSimpleParams TgGlyphSimple(const TextDrawParameters& params) {
    ZqEffectSimpleParams simple;
    simple.mColor = Color(1.0f, 1.0f, 1.0f, params.mTextAlpha);
    simple.mClipPlane = Plane{Vector3(0, 0, 0), 0.0f};
    simple.mTextSmoothness = params.mSmoothness;
    return simple;
}

// The simple buffer of the background record (`background` after the gamma conversion).
ZqEffectSimpleParams TgBackgroundSimple(const TextDrawParameters& params, const Color& background) {
    ZqEffectSimpleParams simple;
    simple.mColor = background;
    simple.mColor.a = background.a * params.mBackgroundAlpha;
    simple.mClipPlane = Plane{Vector3(0, 0, 0), 0.0f};
    return simple;
}

// Fills the camera block of a camera; the viewport and target are the pass's.
void TgFillCamera(ZqEffectParameterGroup* group, Camera* camera, const RenderViewPass& pass) {
    if (group == nullptr) return;
    if (auto* buffer = TgBuffer<ZqEffectParameter_BufferCamera>(group, eEffectParameter_BufferCamera)) {
        ZqEffectCameraParams cp;
        ZqEffectCameraUtil::GetParametersForCamera(cp, camera);
        cp.mViewportX = pass.mViewport.mX;
        cp.mViewportY = pass.mViewport.mY;
        cp.mViewportWidth = pass.mViewport.mWidth;
        cp.mViewportHeight = pass.mViewport.mHeight;
        cp.mTargetWidth = pass.mWidth;
        cp.mTargetHeight = pass.mHeight;
        ZqEffectCameraUtil::SetParameters(*buffer, cp);
    }
}

// The records of one geometry: the shadow pages, then the main pages, one record per page holding revealed
// elements (of the first `shown`), sub-layers counting up from `subLayer`, one running start index. `attach(inst, slot, texture)`
// gives the record its per-draw group: `slot` counts the geometry's pages (shadow pages first), whether they
// draw or not; `texture` is the page, or the white texture for a null page. A record starts with the pass's
// stack and the `camera` stack pushed on it, or without `camera`, with the pass's stack for `attach` to replace.
// The font whose pages the text drawn last on this thread marked busy, and the view it was drawn into.
struct TgMarkedFont {
    uint64_t mViewSerial = 0;  // RenderSceneView::mSerial; 0: none
    const HandleObjectInfo* mpInfo = nullptr;
    const Font* mpFont = nullptr;
};

// Marks the geometry's fonts used by the frame: their pages busy on the GPU frame, their handles used. Within
// one view, a font the text drawn before marked already is not marked again: its pages' stamps are already
// raised to the frame and their busy stores queued, its handle stamped with the same frame counters.
void TgMarkFonts(const TextGeometry& geometry, RenderFrameUpdateList& list, uint64_t viewSerial) {
    thread_local TgMarkedFont marked;
    for (const Handle<Font>& handle : geometry.mFonts) {
        HandleObjectInfo* info = handle.GetHandleObjectInfo();
        Font* font = handle.GetObject();
        if (viewSerial != 0 && marked.mViewSerial == viewSerial && marked.mpInfo == info && marked.mpFont == font)
            continue;
        if (font != nullptr)
            for (int i = 0; i < font->mTexturePages.GetSize(); ++i)
                ZqRenderResource::SetGFXBusyOnFrame(&font->mTexturePages[i], list);
        if (info != nullptr) {
            info->mLastUsedFrame = HandleObjectInfo::smCurrentFrame.load();
            info->mLockFrame = HandleObjectInfo::smCurrentLockFrame.load();
        }
        marked.mViewSerial = viewSerial;
        marked.mpInfo = info;
        marked.mpFont = font;
    }
}

template <class Attach>
void TgDrawGeometry(TextGeometry& geometry, RenderViewPass& pass, RenderFrame& frame, uint64_t viewSerial,
                    const TextDrawParameters& params, int shown, const TgRefs& refs, int subLayer,
                    const ZqEffectParameterGroupStack* camera, Attach&& attach) {
    if (!refs.Glyphs()) return;
    if (geometry.mpVertexState) ZqGFXResourceUtil::SetUsedOnFrame(*geometry.mpVertexState, frame.mFrameIndex);
    if (geometry.mVertexCount == 0 || !geometry.mpVertexState) return;
    ZqEffectDynamicFeatures dynamic;
    ZqBlendMode_SetEffectFeatures(eBlendMode_Alpha, dynamic);
    RenderFrameUpdateList& list = frame.GetUpdateList();
    TgMarkFonts(geometry, list, viewSerial);
    int start = 0;
    int slot = 0;
    // Every element shown: the pages' counts made when the geometry was finalized.
    const bool counted = geometry.mPageElements.size() == geometry.mShadowPages.size() + geometry.mMainPages.size();
    auto drawLayer = [&](const std::vector<TexturePageDraw>& pages, const std::vector<ZqTexture*>& perElement,
                         const ZqEffectCacheRef& bucket) {
        const int elements = std::min(shown, int(perElement.size()));
        const bool all = counted && elements == int(perElement.size());
        for (const TexturePageDraw& page : pages) {
            int count = 0;
            if (all) {
                count = geometry.mPageElements[size_t(slot)];
            } else {
                for (int i = 0; i < elements; ++i)
                    if (perElement[size_t(i)] == page.mpTexturePage) ++count;
            }
            if (count >= 1) {
                if (ZqRenderInst* inst = camera != nullptr ? pass.PushRenderInst(*camera) : pass.PushRenderInst()) {
                    inst->mRenderState = params.mRenderStates;
                    inst->SetRenderLayer(eTransparencyMode_Overlay, params.mRenderLayer, subLayer++);
                    inst->mEffectRef = ZqEffectCache::GetVariantRef(list, frame.mFrameIndex,
                                                                    page.mbDistanceField ? refs.mDistance : bucket,
                                                                    dynamic, ZqBlendMode(-1));
                    inst->mpVertexState = geometry.mpVertexState.get();
                    ZqTexture* texture =
                        page.mpTexturePage != nullptr ? page.mpTexturePage : RenderUtility::GetWhiteTx(frame.mFrameIndex);
                    attach(inst, slot, texture);
                    inst->SetIndexRange(0, uint32_t(std::max(geometry.mVertexCapacity - 1, 0)));
                    inst->DrawPrimitive(eGFXPlatformPrimitive_Triangles, uint32_t(start), uint32_t(2 * count), 1);
                }
            }
            start += page.mIndexCount;
            ++slot;
        }
    };
    if (!geometry.mShadowPages.empty()) drawLayer(geometry.mShadowPages, geometry.mShadowTextures, refs.mAlphaOnly);
    drawLayer(geometry.mMainPages, geometry.mMainTextures, refs.mTextured);
}

// --- The draw cache's block ---

constexpr uint32_t TgRound16(uint32_t v) { return (v + 15u) & ~15u; }

// Where one group of a block lies, and what it is built from.
struct TgGroupLayout {
    uint32_t mGroup = 0;  // the ZqEffectParameterGroup
    uint32_t mEntries = 0;
    uint32_t mData = 0;
    uint32_t mDataScalars = 0;
    ZqEffectParameterGroupHeader mHeader;
    ZqEffectParameterBufferOffsets mOffsets;
};

// Lays a group of `types` out at `at` (16-byte aligned), moving `at` past it; false when its block needs a
// stronger alignment than the block's 16 bytes.
bool TgLayoutGroup(const ZqEffectParameterTypes& types, uint32_t& at, TgGroupLayout& out) {
    out.mGroup = at;
    at += TgRound16(uint32_t(sizeof(ZqEffectParameterGroup)));
    const uint32_t bytes = ZqEffectParameterGroup::InitializeHeader(out.mHeader, types);
    if (out.mHeader.mMaxAlign * 4 > 16) return false;
    out.mEntries = at;
    at += TgRound16(bytes ? bytes : 4);
    out.mDataScalars = ZqEffectParameterUtil::AllocateBuffer(0, types, out.mOffsets);
    out.mData = at;
    at += TgRound16(out.mDataScalars * 4);
    return true;
}

ZqEffectParameterGroup* TgMakeGroup(unsigned char* base, const TgGroupLayout& layout) {
    auto* group = new (base + layout.mGroup) ZqEffectParameterGroup();
    group->Initialize(base + layout.mEntries, layout.mHeader);
    if (layout.mDataScalars != 0) group->AddBufferData(base + layout.mData, layout.mOffsets, layout.mDataScalars);
    return group;
}

// Points the group copied with the block (from `from` to `to`, `size` bytes) at the copy: its entry table and
// the data of its buffer entries.
void TgRebaseGroup(ZqEffectParameterGroup& group, const unsigned char* from, uint32_t size, unsigned char* to) {
    group.Rebase(from, size, to);
    for (int i = 0; i < group.GetParameterCount(); ++i) {
        if (group.GetParameterStorage(i) != eEffectParameterStorage_BufferData) continue;
        auto* slot = static_cast<ZqEffectParameterBufferSlot*>(group.GetParameterByIndex(i));
        const auto* data = static_cast<const unsigned char*>(slot->mpPointer);
        if (data >= from && data < from + size) slot->mpPointer = to + (data - from);
    }
}

// The key has no padding: every byte of it is a field, so writing every field makes it comparable as bytes.
static_assert(sizeof(TextDrawCache::Key) == 16 * 4 + 16 * 4 + 8 + 16 * 4, "the draw cache key has no padding");

// The cache key of a draw. Every field is written; the camera's part is all zero without an overlay.
void TgMakeKey(TextDrawCache::Key& key, const TextGeometryGroup& group, const TextDrawCamera& camera,
               const RenderViewPass& pass, const TextDrawParameters& params, const Color& background) {
    if (camera.mpOverlayProjection == nullptr) std::memset(&key, 0, offsetof(TextDrawCache::Key, mGroupSerial));
    key.mGroupSerial = group.mSerial;
    // The camera's part first: a camera block shared in a view compares just that part (TgCameraKeyBytes).
    if (camera.mpOverlayProjection != nullptr) {
        key.mbOverlay = 1;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) key.mProjection[r * 4 + c] = (*camera.mpOverlayProjection)(r, c);
        key.mViewport[0] = pass.mViewport.mX;
        key.mViewport[1] = pass.mViewport.mY;
        key.mViewport[2] = pass.mViewport.mWidth;
        key.mViewport[3] = pass.mViewport.mHeight;
        key.mTarget[0] = pass.mWidth;
        key.mTarget[1] = pass.mHeight;
        RenderDevice::GetGameResolution(key.mGameResolution[0], key.mGameResolution[1]);
        // What a camera reads of the render metrics (its aspect when it has none of its own).
        Camera::RenderMetrics metrics;
        if (Camera::spGetRenderMetrics != nullptr) Camera::spGetRenderMetrics(metrics);
        key.mMetrics[0] = metrics.mGameWidth;
        key.mMetrics[1] = metrics.mGameHeight;
        key.mMetrics[2] = metrics.mOffsetX;
        key.mMetrics[3] = metrics.mOffsetY;
        std::memcpy(&key.mMetrics[4], &metrics.mGameAspect, sizeof(float));
        key.mMetrics[5] = metrics.mDepthSize;
        key.mDepthFlip = RenderDevice::mDepthFlip ? 1 : 0;
    }
    key.mPosition[0] = params.mPosition.x;
    key.mPosition[1] = params.mPosition.y;
    key.mPosition[2] = params.mPosition.z;
    key.mRotation[0] = params.mRotation.x;
    key.mRotation[1] = params.mRotation.y;
    key.mRotation[2] = params.mRotation.z;
    key.mRotation[3] = params.mRotation.w;
    key.mScale[0] = params.mScale.x;
    key.mScale[1] = params.mScale.y;
    key.mScale[2] = params.mScale.z;
    key.mTextAlpha = params.mTextAlpha;
    key.mSmoothness = params.mSmoothness;
    key.mBackground[0] = background.r;
    key.mBackground[1] = background.g;
    key.mBackground[2] = background.b;
    key.mBackground[3] = background.a * params.mBackgroundAlpha;
}

constexpr size_t TgCameraKeyBytes = offsetof(TextDrawCache::Key, mGroupSerial);

// The overlay camera block last copied into a view's frame heap, for the next text drawn into the same view,
// pass and heap with the same camera inputs.
struct TgSharedCamera {
    uint64_t mViewSerial = 0;  // RenderSceneView::mSerial; 0: none
    const RenderViewPass* mpPass = nullptr;
    const LinearHeap* mpHeap = nullptr;
    unsigned char mKey[TgCameraKeyBytes] = {};
    ZqEffectParameterGroup* mpGroup = nullptr;
};

// The textures of a group's slots: the background's, then per geometry its shadow pages and main pages (the
// white texture for a null page).
void TgSlotTextures(const TextGeometryGroup& group, ZqTexture* white, std::vector<ZqTexture*>& out) {
    out.clear();
    out.push_back(white);
    for (const TextGeometry* geometry : group.mGeometries) {
        for (const TexturePageDraw& page : geometry->mShadowPages)
            out.push_back(page.mpTexturePage != nullptr ? page.mpTexturePage : white);
        for (const TexturePageDraw& page : geometry->mMainPages)
            out.push_back(page.mpTexturePage != nullptr ? page.mpTexturePage : white);
    }
}

// Whether the group's slots have the textures `kept` (TgSlotTextures, without making the list).
bool TgSlotTexturesAre(const TextGeometryGroup& group, ZqTexture* white, const std::vector<ZqTexture*>& kept) {
    size_t i = 0;
    if (kept.empty() || kept[i++] != white) return false;
    const auto same = [&](const std::vector<TexturePageDraw>& pages) {
        for (const TexturePageDraw& page : pages)
            if (i >= kept.size() || kept[i++] != (page.mpTexturePage != nullptr ? page.mpTexturePage : white)) return false;
        return true;
    };
    for (const TextGeometry* geometry : group.mGeometries)
        if (!same(geometry->mShadowPages) || !same(geometry->mMainPages)) return false;
    return i == kept.size();
}

// Builds the cache's block for the key and slot textures; false (the cache left invalid) when a group cannot
// be laid out in it.
bool TgBuildBlock(TextDrawCache& cache, const TextDrawCamera& camera, const RenderViewPass& pass,
                  const TextDrawParameters& params, const Color& background) {
    cache.mbValid = false;
    ZqEffectParameterTypes cameraTypes;
    cameraTypes.Set(eEffectParameter_BufferCamera);
    const ZqEffectParameterTypes types = TgRecordTypes();
    uint32_t at = 0;
    TgGroupLayout cameraLayout;
    const bool overlay = camera.mpOverlayProjection != nullptr;
    if (overlay && !TgLayoutGroup(cameraTypes, at, cameraLayout)) return false;
    cache.mCameraBytes = at;
    const size_t slots = cache.mSlotTextures.size();
    thread_local std::vector<TgGroupLayout> layouts;
    layouts.resize(slots);
    for (TgGroupLayout& layout : layouts)
        if (!TgLayoutGroup(types, at, layout)) return false;
    cache.mBlock.assign(at / 16, TextDrawCache::Chunk{});
    auto* base = reinterpret_cast<unsigned char*>(cache.mBlock.data());
    cache.mCameraGroup = -1;
    if (overlay) {
        Camera origin;
        origin.SetProjectionMatrix(*camera.mpOverlayProjection);
        TgFillCamera(TgMakeGroup(base, cameraLayout), &origin, pass);
        cache.mCameraGroup = int32_t(cameraLayout.mGroup);
    }
    cache.mGroups.resize(slots);
    const ZqEffectSimpleParams glyph = TgGlyphSimple(params);
    const ZqEffectSimpleParams backdrop = TgBackgroundSimple(params, background);
    for (size_t i = 0; i < slots; ++i) {
        ZqEffectParameterGroup* group = TgMakeGroup(base, layouts[i]);
        cache.mGroups[i] = layouts[i].mGroup;
        // The frame mark of the texture is the draw's, not the build's.
        if (auto* object = TgBuffer<ZqEffectParameter_BufferObject>(group, eEffectParameter_BufferObject)) {
            Matrix4 world;
            MatrixTransformation(world, params.mScale, params.mRotation, params.mPosition);
            ZqEffectObjectUtil::SetParameters(*object, world, ZqEffectObjectParams());
        }
        if (auto* buffer = TgBuffer<ZqEffectParameter_BufferSimple>(group, eEffectParameter_BufferSimple))
            ZqEffectSimpleUtil::SetParameters(*buffer, i == 0 ? backdrop : glyph);
        if (cache.mSlotTextures[i] != nullptr)
            group->SetTexture(eEffectParameter_SamplerDiffuseMap, cache.mSlotTextures[i]);
    }
    cache.mbValid = true;
    ++cache.mBuilds;
    return true;
}

}  // namespace

// --- The group ---

namespace {
std::atomic<uint64_t> gTextGroupSerial{0};
}

TextGeometryGroup::TextGeometryGroup(int, float minWidth, float minHeight, float extrudeX, float extrudeY, Flags flags,
                                     TextGeometry::IDeletedCallback*)
    : mSerial(++gTextGroupSerial),
      mMinWidth(minWidth),
      mMinHeight(minHeight),
      mExtrudeX(extrudeX),
      mExtrudeY(extrudeY),
      mFlags(flags) {}

TextGeometryGroup::~TextGeometryGroup() {
    for (auto it = mGeometries.rbegin(); it != mGeometries.rend(); ++it) delete *it;
    mGeometries.clear();
    mpBackgroundVertexState = nullptr;
}

void TextGeometryGroup::AddGeometry(TextGeometry* geometry) {
    if (geometry != nullptr) mGeometries.push_back(geometry);
}

void TextGeometryGroup::Finalize(RenderFrameUpdateList& list, float minX, float maxX, float minY, float maxY) {
    mBoundsMinX = minX;
    mBoundsMinY = minY;
    mBoundsMaxX = maxX;
    mBoundsMaxY = maxY;
    const uint32_t flags = uint32_t(mFlags.mFlags);
    if ((flags & 0x80u) == 0) return;
    if (maxX - minX < mMinWidth) {
        if (flags & 0x1u) {
            maxX = mMinWidth;
        } else if (flags & 0x2u) {
            minX = -0.5f * mMinWidth;
            maxX = 0.5f * mMinWidth;
        } else {
            minX = maxX - mMinWidth;
        }
    }
    const float height = maxY - minY;
    if (height < mMinHeight) {
        if (flags & 0x8u) {
            minY = maxY - mMinHeight;
        } else if (flags & 0x20u) {
            maxY = mMinHeight;
        } else {
            minY -= (mMinHeight - height) * 0.5f;
            maxY += (mMinHeight - height) * 0.5f;
        }
    }
    RenderGeometryServices& s = RenderGeometryServices::sServices;
    if (!mpBackgroundVertexState) {
        if (ZqMeshVertexState* made = s.mpCreateVertexState()) {
            mpBackgroundVertexState = made;
            s.mpReleaseVertexState(made);
            s.mpSetIndexBuffer(*mpBackgroundVertexState, RenderUtility::GetTextBoxIndices());
        }
    }
    const float ex = mExtrudeX, ey = mExtrudeY;
    if (mpBackgroundVertexState) {
        if (auto* v = static_cast<float*>(
                RenderGeometry::UpdateStaticVertices(*mpBackgroundVertexState, list, eRenderVertex_Position2, 12))) {
            const float xy[24] = {minX - ex, maxY,      minX - ex, minY,      minX,      maxY + ey, minX,      maxY,
                                  minX,      minY,      minX,      minY - ey, maxX,      maxY + ey, maxX,      maxY,
                                  maxX,      minY,      maxX,      minY - ey, maxX + ex, maxY,      maxX + ex, minY};
            std::copy(xy, xy + 24, v);
        }
    }
    mBoundsMinX = minX - ex;
    mBoundsMinY = minY - ey;
    mBoundsMaxX = maxX + ex;
    mBoundsMaxY = maxY + ey;
}

void TextGeometryGroup::Draw(RenderSceneView& view, Camera& camera, const TextDrawParameters& params) {
    TextDrawCamera drawCamera;
    drawCamera.mpCamera = &camera;
    Draw(view, drawCamera, params, nullptr);
}

void TextGeometryGroup::Draw(RenderSceneView& view, const TextDrawCamera& camera, const TextDrawParameters& params,
                             TextDrawCache* cache) {
    RenderViewPass* pass = view.GetScenePass(params.mPass);
    RenderFrame* frame = TgFrame(view);
    if (pass == nullptr || frame == nullptr || pass->mpHeap == nullptr) return;
    if (camera.mpCamera == nullptr && camera.mpOverlayProjection == nullptr) return;
    LinearHeap& heap = *pass->mpHeap;
    const uint32_t frameIndex = frame->mFrameIndex;
    const TgRefs refs = TgGetRefs();
    if (!refs.mBackground) return;
    ZqEffectDynamicFeatures dynamic;
    ZqBlendMode_SetEffectFeatures(eBlendMode_Alpha, dynamic);
    Color background = params.mBackgroundColor;
    if (RenderDevice::mRenderPrefs.mbGammaCorrect) background.GammaToLinear();
    const bool drawBackground = (uint32_t(mFlags.mFlags) & 0x80u) != 0 && mpBackgroundVertexState;

    // With a cache: its block, the same inputs or built again, copied into the frame heap.
    unsigned char* copy = nullptr;  // the copy of the slots' part from `skip` (the background's only when drawn)
    uint32_t skip = 0;
    // With the copy: the stack under every record's group, then the pass's stack under the camera.
    ZqEffectParameterGroupStack* link = nullptr;
    if (cache != nullptr) {
        ZqTexture* white = RenderUtility::GetWhiteTx(frameIndex);
        TextDrawCache::Key key;
        TgMakeKey(key, *this, camera, *pass, params, background);
        if (!cache->mbValid || std::memcmp(&key, &cache->mKey, sizeof key) != 0 ||
            !TgSlotTexturesAre(*this, white, cache->mSlotTextures)) {
            cache->mKey = key;
            TgSlotTextures(*this, white, cache->mSlotTextures);
            TgBuildBlock(*cache, camera, *pass, params, background);
        }
        if (cache->mbValid) {
            const auto* block = reinterpret_cast<const unsigned char*>(cache->mBlock.data());
            const auto size = uint32_t(cache->mBlock.size() * sizeof(TextDrawCache::Chunk));
            skip = drawBackground || cache->mGroups.size() < 2 ? cache->mCameraBytes : cache->mGroups[1];
            const uint32_t slots = size - skip;  // a multiple of 16; the records' two links follow
            auto* to = static_cast<unsigned char*>(heap.InternalAllocate(slots + 2 * 16, 16));
            if (to == nullptr) return;
            std::memcpy(to, block + skip, slots);
            copy = to;
            static_assert(sizeof(ZqEffectParameterGroupStack) == 16, "two links in 32 bytes");
            link = new (to + slots) ZqEffectParameterGroupStack();
            new (to + slots + 16) ZqEffectParameterGroupStack();
            for (uint32_t offset : cache->mGroups)
                if (offset >= skip)
                    TgRebaseGroup(*reinterpret_cast<ZqEffectParameterGroup*>(to + (offset - skip)), block + skip, slots,
                                  to);
        }
    }

    // The camera block shared by every record of the object: with a cache, the one the last text copied into
    // this view's pass when it was made from the same inputs, else the cache's copied now.
    ZqEffectParameterGroupStack cameraStack;
    if (copy != nullptr && cache->mCameraGroup >= 0) {
        thread_local TgSharedCamera shared;
        if (view.mSerial != 0 && shared.mViewSerial == view.mSerial && shared.mpPass == pass && shared.mpHeap == &heap &&
            std::memcmp(shared.mKey, &cache->mKey, TgCameraKeyBytes) == 0) {
            cameraStack.mpTop = shared.mpGroup;
        } else {
            const auto* block = reinterpret_cast<const unsigned char*>(cache->mBlock.data());
            auto* to = static_cast<unsigned char*>(heap.InternalAllocate(cache->mCameraBytes, 16));
            if (to == nullptr) return;
            std::memcpy(to, block, cache->mCameraBytes);
            auto* group = reinterpret_cast<ZqEffectParameterGroup*>(to + cache->mCameraGroup);
            TgRebaseGroup(*group, block, cache->mCameraBytes, to);
            cameraStack.mpTop = group;
            shared.mViewSerial = view.mSerial;
            shared.mpPass = pass;
            shared.mpHeap = &heap;
            std::memcpy(shared.mKey, &cache->mKey, TgCameraKeyBytes);
            shared.mpGroup = group;
        }
    } else {
        Camera* drawCamera = camera.mpCamera;
        if (drawCamera == nullptr) {
            drawCamera = view.mpHeap != nullptr ? view.mpHeap->New<Camera>() : nullptr;
            if (drawCamera == nullptr) return;
            drawCamera->SetProjectionMatrix(*camera.mpOverlayProjection);
        }
        ZqEffectParameterTypes cameraTypes;
        cameraTypes.Set(eEffectParameter_BufferCamera);
        TgFillCamera(cameraStack.AllocateParametersWithBuffer(heap, cameraTypes), drawCamera, *pass);
    }
    // With the copy, every record's stack is its slot's group on `link`, which holds the pass's stack with the
    // camera pushed (what pushing the camera and then the group on each record makes, built once).
    const ZqEffectParameterGroupStack* rest = nullptr;
    if (copy != nullptr) {
        // The camera stack is one group (or none when it had no memory).
        ZqEffectParameterGroupStack under = pass->mParameters;
        if (cameraStack.mpTop != nullptr) {
            link[1] = under;
            under.mpRest = under.mpTop != nullptr ? &link[1] : under.mpRest;
            under.mpTop = cameraStack.mpTop;
        }
        link[0] = under;
        rest = under.mpTop != nullptr ? &link[0] : under.mpRest;
    }
    const ZqEffectParameterGroupStack* pushed = copy != nullptr ? nullptr : &cameraStack;
    // A record's group: the copy's group of the slot, or a new one filled here.
    auto slotGroup = [&](ZqRenderInst* inst, size_t slot, ZqTexture* texture, const ZqEffectSimpleParams& simple) {
        if (copy != nullptr) {
            inst->mParameters.mpTop = reinterpret_cast<ZqEffectParameterGroup*>(copy + (cache->mGroups[slot] - skip));
            inst->mParameters.mpRest = rest;
            if (texture != nullptr) ZqRenderResource::SetUsedOnFrame(texture, frameIndex);
        } else {
            TgFillGroup(inst->mParameters.AllocateParametersWithBuffer(heap, TgRecordTypes()), params, simple, texture,
                        frameIndex);
        }
    };

    int subLayer = 0;
    if (drawBackground) {
        ZqGFXResourceUtil::SetUsedOnFrame(*mpBackgroundVertexState, frameIndex);
        if (ZqRenderInst* inst = pushed != nullptr ? pass->PushRenderInst(*pushed) : pass->PushRenderInst()) {
            inst->mRenderState = params.mRenderStates;
            slotGroup(inst, 0, RenderUtility::GetWhiteTx(frameIndex), TgBackgroundSimple(params, background));
            inst->SetRenderLayer(eTransparencyMode_Overlay, params.mRenderLayer, 0);
            inst->mEffectRef = ZqEffectCache::GetVariantRef(frame->GetUpdateList(), frameIndex, refs.mBackground, dynamic,
                                                            ZqBlendMode(-1));
            inst->mpVertexState = mpBackgroundVertexState.get();
            inst->SetIndexRange(0, 11);
            inst->DrawPrimitive(eGFXPlatformPrimitive_Triangles, 0, 14, 1);
        }
        subLayer = 1;
    }
    const ZqEffectSimpleParams glyph = TgGlyphSimple(params);
    int remaining = params.mEndElement - params.mFirstElement;
    size_t slotBase = 1;
    for (TextGeometry* geometry : mGeometries) {
        const int shown = std::min(geometry->mElementCount, std::max(remaining, 0));
        TgDrawGeometry(*geometry, *pass, *frame, view.mSerial, params, shown, refs, subLayer, pushed,
                       [&](ZqRenderInst* inst, int slot, ZqTexture* texture) {
                           slotGroup(inst, slotBase + size_t(slot), texture, glyph);
                       });
        remaining -= geometry->mElementCount;
        slotBase += geometry->mShadowPages.size() + geometry->mMainPages.size();
    }
}

// --- One geometry ---

void TextGeometry::Draw(RenderSceneView& view, const TextDrawParameters& params, const ZqEffectParameterTypes& types,
                        int subLayer, const ZqEffectParameterGroupStack& camera) {
    RenderViewPass* pass = view.GetScenePass(params.mPass);
    RenderFrame* frame = TgFrame(view);
    if (pass == nullptr || frame == nullptr) return;
    const ZqEffectSimpleParams simple = TgGlyphSimple(params);
    TgDrawGeometry(*this, *pass, *frame, view.mSerial, params, params.mEndElement - params.mFirstElement, TgGetRefs(),
                   subLayer, &camera,
                   [&](ZqRenderInst* inst, int, ZqTexture* texture) {
                       TgFillGroup(inst->mParameters.AllocateParametersWithBuffer(*pass->mpHeap, types), params,
                                   simple, texture, frame->mFrameIndex);
                   });
}
