// Drawing text geometry: the group's background octagon, then per geometry the shadow and main quads, one
// record per texture page holding revealed elements. docs/text-rendering.md.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <new>
#include <type_traits>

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
    // By the index a prepared record keeps: 0 the background's, 1 textured, 2 alpha only, 3 distance field.
    const ZqEffectCacheRef& Get(uint32_t bucket) const {
        return bucket == 0 ? mBackground : bucket == 1 ? mTextured : bucket == 2 ? mAlphaOnly : mDistance;
    }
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
    auto it = geometry.mFonts.begin();
    if (it == geometry.mFonts.end()) return;
    // One font (the common case) without walking the set.
    if (geometry.mFonts.size() == 1 && viewSerial != 0 && marked.mViewSerial == viewSerial &&
        marked.mpInfo == it->GetHandleObjectInfo() && marked.mpFont == it->GetObject())
        return;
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

// The frame's marks of a geometry drawn with the glyph buckets found: its vertex state used, and when it has
// quads its fonts (TgMarkFonts). False when it has nothing to draw.
bool TgMarkGeometry(const TextGeometry& geometry, RenderFrame& frame, uint64_t viewSerial) {
    if (geometry.mpVertexState) ZqGFXResourceUtil::SetUsedOnFrame(*geometry.mpVertexState, frame.mFrameIndex);
    if (geometry.mVertexCount == 0 || !geometry.mpVertexState) return false;
    TgMarkFonts(geometry, frame.GetUpdateList(), viewSerial);
    return true;
}

// The records of one geometry with quads: the shadow pages, then the main pages, one record per page holding
// revealed elements (of the first `shown`), sub-layers counting up from `subLayer`, one running start index.
// `make(bucket, slot, texture)` answers a record (or null) with its parameters and effect: `bucket` as
// TgRefs::Get, `slot` counts the geometry's pages (shadow pages first) whether they draw or not, `texture` is
// the page, or `white()` for a null page. The rest of the record is filled here.
template <class White, class Make>
void TgGeometryRecords(const TextGeometry& geometry, const TextDrawParameters& params, int shown, int subLayer,
                       White&& white, Make&& make) {
    int start = 0;
    int slot = 0;
    // Every element shown: the pages' counts made when the geometry was finalized.
    const bool counted = geometry.mPageElements.size() == geometry.mShadowPages.size() + geometry.mMainPages.size();
    auto drawLayer = [&](const std::vector<TexturePageDraw>& pages, const std::vector<ZqTexture*>& perElement,
                         uint32_t bucket) {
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
                ZqTexture* texture = page.mpTexturePage != nullptr ? page.mpTexturePage : white();
                if (ZqRenderInst* inst = make(page.mbDistanceField ? 3u : bucket, slot, texture)) {
                    inst->mRenderState = params.mRenderStates;
                    inst->SetRenderLayer(eTransparencyMode_Overlay, params.mRenderLayer, subLayer++);
                    inst->mpVertexState = geometry.mpVertexState.get();
                    inst->SetIndexRange(0, uint32_t(std::max(geometry.mVertexCapacity - 1, 0)));
                    inst->DrawPrimitive(eGFXPlatformPrimitive_Triangles, uint32_t(start), uint32_t(2 * count), 1);
                }
            }
            start += page.mIndexCount;
            ++slot;
        }
    };
    if (!geometry.mShadowPages.empty()) drawLayer(geometry.mShadowPages, geometry.mShadowTextures, 2u);
    drawLayer(geometry.mMainPages, geometry.mMainTextures, 1u);
}

// The records of one geometry pushed on the pass (TgGeometryRecords), after its marks. A record starts with the
// pass's stack and the `camera` stack pushed on it, or without `camera`, with the pass's stack for `attach` to
// replace; `attach(inst, slot, texture)` gives it its per-draw group.
template <class Attach>
void TgDrawGeometry(TextGeometry& geometry, RenderViewPass& pass, RenderFrame& frame, uint64_t viewSerial,
                    const TextDrawParameters& params, int shown, const TgRefs& refs, int subLayer,
                    const ZqEffectParameterGroupStack* camera, Attach&& attach) {
    if (!refs.Glyphs()) return;
    if (!TgMarkGeometry(geometry, frame, viewSerial)) return;
    ZqEffectDynamicFeatures dynamic;
    ZqBlendMode_SetEffectFeatures(eBlendMode_Alpha, dynamic);
    RenderFrameUpdateList& list = frame.GetUpdateList();
    TgGeometryRecords(
        geometry, params, shown, subLayer, [&] { return RenderUtility::GetWhiteTx(frame.mFrameIndex); },
        [&](uint32_t bucket, int slot, ZqTexture* texture) {
            ZqRenderInst* inst = camera != nullptr ? pass.PushRenderInst(*camera) : pass.PushRenderInst();
            if (inst != nullptr) {
                inst->mEffectRef =
                    ZqEffectCache::GetVariantRef(list, frame.mFrameIndex, refs.Get(bucket), dynamic, ZqBlendMode(-1));
                attach(inst, slot, texture);
            }
            return inst;
        });
}

// --- What every text of a view reads alike ---

// Fetched once per view and pass (RenderSceneView::mSerial, per thread), as nothing of it changes while a view
// is filled: the effect buckets, the white texture (marked used on the view's frame), the blend features and
// the surroundings of an overlay camera's block (the pass's viewport and target, the game resolution, the
// render metrics, the depth flip) under an id that changes whenever they do.
struct TgViewState {
    uint64_t mViewSerial = 0;  // 0: none
    const RenderViewPass* mpPass = nullptr;
    uint32_t mFrameIndex = 0;
    TgRefs mRefs;
    bool mbGlyphs = false;  // mRefs.Glyphs()
    ZqTexture* mpWhite = nullptr;
    ZqEffectDynamicFeatures mDynamic;
    int32_t mSurroundings[15] = {};
    uint64_t mSurroundingsId = 0;  // never reused, on any thread
};

std::atomic<uint64_t> gTgSurroundingsIds{0};

const TgViewState& TgViewStateFor(const RenderSceneView& view, const RenderViewPass& pass, uint32_t frameIndex) {
    thread_local TgViewState state;
    if (view.mSerial != 0 && state.mViewSerial == view.mSerial && state.mpPass == &pass &&
        state.mFrameIndex == frameIndex)
        return state;
    state.mViewSerial = view.mSerial;
    state.mpPass = &pass;
    state.mFrameIndex = frameIndex;
    state.mRefs = TgGetRefs();
    state.mbGlyphs = state.mRefs.Glyphs();
    state.mpWhite = RenderUtility::GetWhiteTx(frameIndex);
    state.mDynamic = ZqEffectDynamicFeatures();
    ZqBlendMode_SetEffectFeatures(eBlendMode_Alpha, state.mDynamic);
    int32_t v[15];
    v[0] = pass.mViewport.mX;
    v[1] = pass.mViewport.mY;
    v[2] = pass.mViewport.mWidth;
    v[3] = pass.mViewport.mHeight;
    v[4] = pass.mWidth;
    v[5] = pass.mHeight;
    RenderDevice::GetGameResolution(v[6], v[7]);
    // What a camera reads of the render metrics (its aspect when it has none of its own).
    Camera::RenderMetrics metrics;
    if (Camera::spGetRenderMetrics != nullptr) Camera::spGetRenderMetrics(metrics);
    v[8] = metrics.mGameWidth;
    v[9] = metrics.mGameHeight;
    v[10] = metrics.mOffsetX;
    v[11] = metrics.mOffsetY;
    std::memcpy(&v[12], &metrics.mGameAspect, sizeof(float));
    v[13] = metrics.mDepthSize;
    v[14] = RenderDevice::mDepthFlip ? 1 : 0;
    if (state.mSurroundingsId == 0 || std::memcmp(v, state.mSurroundings, sizeof v) != 0) {
        std::memcpy(state.mSurroundings, v, sizeof v);
        state.mSurroundingsId = ++gTgSurroundingsIds;
    }
    return state;
}

// --- The draw cache's block ---

constexpr uint32_t TgRound16(uint32_t v) { return (v + 15u) & ~15u; }

// Whether the first `N` bytes (a multiple of 8) at `a` and `b` are the same, read 8 bytes at a time (inline,
// where a call to memcmp would cost more than the comparison of a key).
template <size_t N>
bool TgSameBytes(const void* a, const void* b) {
    static_assert(N % 8 == 0, "compared 8 bytes at a time");
    uint64_t differ = 0;
    for (size_t i = 0; i < N; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, static_cast<const unsigned char*>(a) + i, 8);
        std::memcpy(&y, static_cast<const unsigned char*>(b) + i, 8);
        differ |= x ^ y;
    }
    return differ == 0;
}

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

// The keys have no padding: every byte of them is a field, so writing every field makes them comparable as bytes.
static_assert(sizeof(TextDrawCache::Key) == 8 + 6 * 4 + 8 + 16 * 4, "the draw cache key has no padding");
static_assert(sizeof(TextDrawCache::RecordKey) == 8 * 4, "the records' key has no padding");

// Visits every field of the cache key of a draw with the value the draw gives it: `field(kept, made)`. The
// camera's part comes first and is all zero without an overlay: a camera block shared in a view compares just
// that part (TgCameraKeyBytes).
template <class Key, class Field>
void TgKeyFields(Key& key, const TextGeometryGroup& group, const TextDrawCamera& camera, uint64_t surroundings,
                 const TextDrawParameters& params, const Color& background, Field&& field) {
    const TextOverlayProjection* overlay = camera.mpOverlay;
    field(key.mSurroundings, overlay != nullptr ? surroundings : uint64_t(0));
    field(key.mOverlay[0], overlay != nullptr ? overlay->mWidth : 0.0f);
    field(key.mOverlay[1], overlay != nullptr ? overlay->mHeight : 0.0f);
    field(key.mOverlay[2], overlay != nullptr ? overlay->mNear : 0.0f);
    field(key.mOverlay[3], overlay != nullptr ? overlay->mFar : 0.0f);
    field(key.mbWorldZ, overlay != nullptr && overlay->mbWorldZ != 0 ? 1 : 0);
    field(key.mbOverlay, overlay != nullptr ? 1 : 0);
    field(key.mGroupSerial, group.mSerial);
    field(key.mPosition[0], params.mPosition.x);
    field(key.mPosition[1], params.mPosition.y);
    field(key.mPosition[2], params.mPosition.z);
    field(key.mRotation[0], params.mRotation.x);
    field(key.mRotation[1], params.mRotation.y);
    field(key.mRotation[2], params.mRotation.z);
    field(key.mRotation[3], params.mRotation.w);
    field(key.mScale[0], params.mScale.x);
    field(key.mScale[1], params.mScale.y);
    field(key.mScale[2], params.mScale.z);
    field(key.mTextAlpha, params.mTextAlpha);
    field(key.mSmoothness, params.mSmoothness);
    field(key.mBackground[0], background.r);
    field(key.mBackground[1], background.g);
    field(key.mBackground[2], background.b);
    field(key.mBackground[3], background.a * params.mBackgroundAlpha);
}

// The bits of a key field: keys compare as bytes (a NaN equals itself, -0 differs from 0).
inline uint64_t TgBits(uint64_t v) { return v; }
inline uint64_t TgBits(int32_t v) { return uint32_t(v); }
inline uint64_t TgBits(uint32_t v) { return v; }
inline uint64_t TgBits(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

// Whether the kept key's fields all hold what `fields` (TgKeyFields's form) makes now. The values made are compared
// where they are computed, field by field: a key written into memory and read back in wider pieces at once would
// wait for its stores each time.
template <class Key, class Fields>
bool TgKeyHolds(const Key& kept, Fields&& fields) {
    uint64_t differ = 0;
    fields(kept, [&differ](const auto& field, auto made) { differ |= TgBits(field) ^ TgBits(std::remove_cvref_t<decltype(field)>(made)); });
    return differ == 0;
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

// The latest finalize stamp among the group's geometries.
uint64_t TgLatestFinalize(const TextGeometryGroup& group) {
    uint64_t latest = 0;
    for (const TextGeometry* geometry : group.mGeometries) latest = std::max(latest, geometry->mFinalizeStamp);
    return latest;
}

// Whether the group's slots are still those the cache's were taken from (TgSlotTextures), read from the
// geometries' stamps the cache keeps beside them instead of their page lists.
bool TgSlotsAsTaken(const TextGeometryGroup& group, ZqTexture* white, const TextDrawCache& cache) {
    return cache.mpSlotsWhite == white && group.mGeometries.size() == cache.mSlotsGeometries &&
           TgLatestFinalize(group) <= cache.mSlotsFinalizeStamp;
}

constexpr uint32_t TgRecordBytes = TgRound16(uint32_t(sizeof(ZqRenderInst)));
static_assert(std::is_trivially_copyable_v<ZqRenderInst>, "prepared records are copied as bytes");
static_assert(std::is_trivially_copyable_v<ZqEffectParameterGroupStack>, "stack links are copied as bytes");

// Builds the cache's block for the key and slot textures: the camera's group (overlay only), one group per slot,
// two stack links and room for one record per slot. False (the cache left invalid) when a group cannot be laid
// out in it.
bool TgBuildBlock(TextDrawCache& cache, const TextDrawCamera& camera, const RenderViewPass& pass,
                  const TextDrawParameters& params, const Color& background) {
    cache.mbValid = false;
    cache.mbRecordsValid = false;
    ZqEffectParameterTypes cameraTypes;
    cameraTypes.Set(eEffectParameter_BufferCamera);
    const ZqEffectParameterTypes types = TgRecordTypes();
    uint32_t at = 0;
    TgGroupLayout cameraLayout;
    const bool overlay = camera.mpOverlay != nullptr;
    if (overlay && !TgLayoutGroup(cameraTypes, at, cameraLayout)) return false;
    cache.mCameraBytes = at;
    const size_t slots = cache.mSlotTextures.size();
    thread_local std::vector<TgGroupLayout> layouts;
    layouts.resize(slots);
    for (TgGroupLayout& layout : layouts)
        if (!TgLayoutGroup(types, at, layout)) return false;
    cache.mLinks = at;
    at += 2 * TgRound16(uint32_t(sizeof(ZqEffectParameterGroupStack)));
    cache.mRecordsAt = at;
    at += uint32_t(slots) * TgRecordBytes;
    cache.mBlock.assign(at / 16, TextDrawCache::Chunk{});
    auto* base = reinterpret_cast<unsigned char*>(cache.mBlock.data());
    cache.mCameraGroup = -1;
    if (overlay) {
        Camera origin;
        Matrix4 projection;
        camera.mpOverlay->Make(projection);
        origin.SetProjectionMatrix(projection);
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

// Prepares the draw's records in the block's record room: the background's (when drawn), then per geometry
// with quads TgGeometryRecords's, each over its slot's group and the first stack link, without an effect (the
// frame's draw takes it from the record's bucket) and without `mpNext`. Lists the pointers into the copied part
// (from the first slot group drawn to the last record) for the copy. False when they cannot be laid out.
bool TgBuildRecords(TextDrawCache& cache, const TextGeometryGroup& group, const TextDrawParameters& params,
                    int shown, bool drawBackground, bool glyphs, ZqTexture* white) {
    cache.mbRecordsValid = false;
    cache.mRecords.clear();
    cache.mRelocations.clear();
    auto* base = reinterpret_cast<unsigned char*>(cache.mBlock.data());
    const size_t slots = cache.mGroups.size();
    const uint32_t from = drawBackground || slots < 2 ? cache.mCameraBytes : cache.mGroups[1];
    const uint32_t end = cache.mRecordsAt + uint32_t(slots) * TgRecordBytes;
    // A pointer field at `field` holding an address in the copied part.
    const auto relocate = [&](const void* field) {
        const auto at = uint32_t(static_cast<const unsigned char*>(field) - base);
        cache.mRelocations.push_back(at - from);
    };
    for (const uint32_t offset : cache.mGroups) {
        if (offset < from) continue;
        void** pointers[8];
        const int n = reinterpret_cast<ZqEffectParameterGroup*>(base + offset)->GetInternalPointers(pointers, 8);
        if (n > 8) return false;
        for (int i = 0; i < n; ++i) {
            const auto* to = static_cast<const unsigned char*>(*pointers[i]);
            if (to < base + from || to >= base + end) return false;  // the groups' data lies in the block
            relocate(pointers[i]);
        }
    }
    uint32_t at = cache.mRecordsAt;
    const auto record = [&](uint32_t bucket, size_t slot, ZqTexture* texture) -> ZqRenderInst* {
        if (cache.mRecords.size() >= slots || slot >= slots) return nullptr;
        auto* inst = new (base + at) ZqRenderInst();
        inst->mParameters.mpTop = reinterpret_cast<ZqEffectParameterGroup*>(base + cache.mGroups[slot]);
        inst->mParameters.mpRest = reinterpret_cast<ZqEffectParameterGroupStack*>(base + cache.mLinks);
        relocate(&inst->mParameters.mpTop);
        relocate(&inst->mParameters.mpRest);
        cache.mRecords.push_back({at, bucket, texture});
        at += TgRecordBytes;
        return inst;
    };
    int subLayer = 0;
    if (drawBackground) {
        if (ZqRenderInst* inst = record(0, 0, white)) {
            inst->mRenderState = params.mRenderStates;
            inst->SetRenderLayer(eTransparencyMode_Overlay, params.mRenderLayer, 0);
            inst->mpVertexState = group.mpBackgroundVertexState.get();
            inst->SetIndexRange(0, 11);
            inst->DrawPrimitive(eGFXPlatformPrimitive_Triangles, 0, 14, 1);
        }
        subLayer = 1;
    }
    int remaining = shown;
    size_t slotBase = 1;
    for (const TextGeometry* geometry : group.mGeometries) {
        const int n = std::min(geometry->mElementCount, std::max(remaining, 0));
        if (glyphs && geometry->mVertexCount != 0 && geometry->mpVertexState)
            TgGeometryRecords(*geometry, params, n, subLayer, [&] { return white; },
                              [&](uint32_t bucket, int slot, ZqTexture* texture) {
                                  return record(bucket, slotBase + size_t(slot), texture);
                              });
        remaining -= geometry->mElementCount;
        slotBase += geometry->mShadowPages.size() + geometry->mMainPages.size();
    }
    cache.mCopyFrom = from;
    cache.mCopyBytes = at - from;
    cache.mbRecordsValid = true;
    return true;
}

// The draw with a cache: the block and the records made again when what they are made from changed, then
// copied into the frame heap, the copy's pointers moved, its stack links pointed at the pass's stack under the
// camera's group, and its records given their effects and linked into the pass. False when the groups cannot
// be laid out in a block (the caller draws without the cache).
bool TgDrawCached(const TextGeometryGroup& group, const RenderSceneView& view, RenderViewPass& pass,
                  RenderFrame& frame, const TextDrawCamera& camera, const TextDrawParameters& params,
                  TextDrawCache& cache) {
    LinearHeap& heap = *pass.mpHeap;
    const uint32_t frameIndex = frame.mFrameIndex;
    const TgViewState& state = TgViewStateFor(view, pass, frameIndex);
    if (!state.mRefs.mBackground) return true;
    Color background = params.mBackgroundColor;
    if (RenderDevice::mRenderPrefs.mbGammaCorrect) background.GammaToLinear();
    const bool drawBackground = (uint32_t(group.mFlags.mFlags) & 0x80u) != 0 && group.mpBackgroundVertexState;

    const auto keyFields = [&](auto& key, auto&& field) {
        TgKeyFields(key, group, camera, state.mSurroundingsId, params, background, field);
    };
    if (!cache.mbValid || !TgKeyHolds(cache.mKey, keyFields) ||
        !TgSlotsAsTaken(group, state.mpWhite, cache)) {
        keyFields(cache.mKey, [](auto& field, auto made) { field = made; });
        TgSlotTextures(group, state.mpWhite, cache.mSlotTextures);
        cache.mpSlotsWhite = state.mpWhite;
        cache.mSlotsGeometries = group.mGeometries.size();
        cache.mSlotsFinalizeStamp = TgLatestFinalize(group);
        if (!TgBuildBlock(cache, camera, pass, params, background)) return false;
    }
    const int32_t shown = params.mEndElement - params.mFirstElement;
    const auto recordKeyFields = [&](auto& key, auto&& field) {
        field(key.mBuild, cache.mBuilds);
        field(key.mShown, shown);
        for (size_t i = 0; i < std::size(key.mStates); ++i) field(key.mStates[i], params.mRenderStates.mData[i]);
        field(key.mLayer, params.mRenderLayer);
        field(key.mbBackground, drawBackground ? 1 : 0);
        field(key.mbGlyphs, state.mbGlyphs ? 1 : 0);
    };
    if (!cache.mbRecordsValid || !TgKeyHolds(cache.mRecordKey, recordKeyFields)) {
        recordKeyFields(cache.mRecordKey, [](auto& field, auto made) { field = made; });
        if (!TgBuildRecords(cache, group, params, shown, drawBackground, state.mbGlyphs,
                            state.mpWhite)) {
            cache.mbValid = false;
            return false;
        }
    }

    // The copy, its pointers moved by its distance from the block.
    const auto* block = reinterpret_cast<const unsigned char*>(cache.mBlock.data());
    auto* to = static_cast<unsigned char*>(heap.InternalAllocate(cache.mCopyBytes, 16));
    if (to == nullptr) return true;
    std::memcpy(to, block + cache.mCopyFrom, cache.mCopyBytes);
    const uintptr_t distance = uintptr_t(to) - uintptr_t(block + cache.mCopyFrom);
    for (const uint32_t at : cache.mRelocations) {
        uintptr_t pointer;
        std::memcpy(&pointer, to + at, sizeof pointer);
        pointer += distance;
        std::memcpy(to + at, &pointer, sizeof pointer);
    }

    // The camera's group: for an overlay the one the last text copied into this view's pass when it was made
    // from the same inputs, else the block's copied now; the view's camera's made per frame.
    ZqEffectParameterGroup* cameraGroup = nullptr;
    if (cache.mCameraGroup >= 0) {
        thread_local TgSharedCamera shared;
        if (view.mSerial != 0 && shared.mViewSerial == view.mSerial && shared.mpPass == &pass &&
            shared.mpHeap == &heap && TgSameBytes<TgCameraKeyBytes>(shared.mKey, &cache.mKey)) {
            cameraGroup = shared.mpGroup;
        } else {
            auto* copy = static_cast<unsigned char*>(heap.InternalAllocate(cache.mCameraBytes, 16));
            if (copy == nullptr) return true;
            std::memcpy(copy, block, cache.mCameraBytes);
            cameraGroup = reinterpret_cast<ZqEffectParameterGroup*>(copy + cache.mCameraGroup);
            TgRebaseGroup(*cameraGroup, block, cache.mCameraBytes, copy);
            shared.mViewSerial = view.mSerial;
            shared.mpPass = &pass;
            shared.mpHeap = &heap;
            std::memcpy(shared.mKey, &cache.mKey, TgCameraKeyBytes);
            shared.mpGroup = cameraGroup;
        }
    } else {
        ZqEffectParameterTypes cameraTypes;
        cameraTypes.Set(eEffectParameter_BufferCamera);
        ZqEffectParameterGroupStack cameraStack;
        cameraGroup = cameraStack.AllocateParametersWithBuffer(heap, cameraTypes);
        TgFillCamera(cameraGroup, camera.mpCamera, pass);
    }
    // Every record's stack is its slot's group on the first link: the camera's group over the pass's stack (what
    // pushing the camera and then the group on each record makes, built once).
    auto* link = reinterpret_cast<ZqEffectParameterGroupStack*>(to + (cache.mLinks - cache.mCopyFrom));
    const ZqEffectParameterGroupStack under = pass.mParameters;
    link[1] = under;
    if (cameraGroup != nullptr) {
        link[0].mpTop = cameraGroup;
        link[0].mpRest = under.mpTop != nullptr ? &link[1] : under.mpRest;
    } else {
        link[0] = under;
    }

    // The frame's marks, then the records.
    if (drawBackground) ZqGFXResourceUtil::SetUsedOnFrame(*group.mpBackgroundVertexState, frameIndex);
    if (state.mbGlyphs)
        for (const TextGeometry* geometry : group.mGeometries) TgMarkGeometry(*geometry, frame, view.mSerial);
    RenderFrameUpdateList& list = frame.GetUpdateList();
    for (const TextDrawCache::Record& r : cache.mRecords) {
        auto* inst = reinterpret_cast<ZqRenderInst*>(to + (r.mAt - cache.mCopyFrom));
        inst->mEffectRef =
            ZqEffectCache::GetVariantRef(list, frameIndex, state.mRefs.Get(r.mBucket), state.mDynamic, ZqBlendMode(-1));
        if (r.mpTexture != nullptr) ZqRenderResource::SetUsedOnFrame(r.mpTexture, frameIndex);
        pass.mRenderInsts.AddRenderInst(inst);
    }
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
    if (camera.mpCamera == nullptr && camera.mpOverlay == nullptr) return;
    if (cache != nullptr && TgDrawCached(*this, view, *pass, *frame, camera, params, *cache)) return;
    LinearHeap& heap = *pass->mpHeap;
    const uint32_t frameIndex = frame->mFrameIndex;
    const TgRefs refs = TgGetRefs();
    if (!refs.mBackground) return;
    ZqEffectDynamicFeatures dynamic;
    ZqBlendMode_SetEffectFeatures(eBlendMode_Alpha, dynamic);
    Color background = params.mBackgroundColor;
    if (RenderDevice::mRenderPrefs.mbGammaCorrect) background.GammaToLinear();
    const bool drawBackground = (uint32_t(mFlags.mFlags) & 0x80u) != 0 && mpBackgroundVertexState;

    // The camera block shared by every record of the object, made on the frame heap.
    ZqEffectParameterGroupStack cameraStack;
    Camera* drawCamera = camera.mpCamera;
    if (drawCamera == nullptr) {
        drawCamera = view.mpHeap != nullptr ? view.mpHeap->New<Camera>() : nullptr;
        if (drawCamera == nullptr) return;
        Matrix4 projection;
        camera.mpOverlay->Make(projection);
        drawCamera->SetProjectionMatrix(projection);
    }
    ZqEffectParameterTypes cameraTypes;
    cameraTypes.Set(eEffectParameter_BufferCamera);
    TgFillCamera(cameraStack.AllocateParametersWithBuffer(heap, cameraTypes), drawCamera, *pass);
    // A record's group: a new one filled here.
    auto slotGroup = [&](ZqRenderInst* inst, ZqTexture* texture, const ZqEffectSimpleParams& simple) {
        TgFillGroup(inst->mParameters.AllocateParametersWithBuffer(heap, TgRecordTypes()), params, simple, texture,
                    frameIndex);
    };

    int subLayer = 0;
    if (drawBackground) {
        ZqGFXResourceUtil::SetUsedOnFrame(*mpBackgroundVertexState, frameIndex);
        if (ZqRenderInst* inst = pass->PushRenderInst(cameraStack)) {
            inst->mRenderState = params.mRenderStates;
            slotGroup(inst, RenderUtility::GetWhiteTx(frameIndex), TgBackgroundSimple(params, background));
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
    for (TextGeometry* geometry : mGeometries) {
        const int shown = std::min(geometry->mElementCount, std::max(remaining, 0));
        TgDrawGeometry(*geometry, *pass, *frame, view.mSerial, params, shown, refs, subLayer, &cameraStack,
                       [&](ZqRenderInst* inst, int, ZqTexture* texture) { slotGroup(inst, texture, glyph); });
        remaining -= geometry->mElementCount;
    }
}

void TextOverlayProjection::Make(Matrix4& out) const {
    MatrixOrthographicOffCenterLH(out, 0.0f, mWidth, 0.0f, mHeight, mNear, mFar);
    if (mbWorldZ != 0) {
        out(2, 2) = 1.0f;
        out(3, 2) = 0.0f;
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
