#pragma once
// The effect cache: turns an effect type with its features, quality and material checksum into a drawable
// shader program. Programs come from the shader packages (".zqfxpack", loaded once at start-up); a bucket
// holds the programs of one type + valid static features + quality + checksum, keyed by dynamic features.
// Programs are built on demand by jobs, drawn on the render thread and evicted again after a while.
//
// Threads: lookups, preload, package loading, GetDesc and the life cycle on the main thread; Draw,
// UpdateRenderThread and ClearGFXVertexState on the render thread; creation jobs on workers. docs/effects.md
// ("Effect cache") has the locks and the rules callers follow.
#include <cstdint>

#include "render/ZqEffectParameterType.h"
#include "render/ZqEffectTypes.h"
#include "render/ZqRenderStateBlock.h"

class RenderFrameUpdateList;
class StringMask;
class ZqMeshVertexState;
class ZqRenderInst;
struct ZqEffectCacheBucket;
struct ZqEffectCacheProgram;
struct ZqEffectParameterBoundState;
struct ZqRenderTargetList;

// What selects a bucket besides the effect type. Quality -1 means the current effect quality.
struct ZqEffectCacheParams {
    ZqEffectStaticFeatures mStaticFeatures;
    ZqEffectQuality mQuality = eEffectQuality_None;
    uint64_t mMaterialCrc = 0;
};

// A bucket, or null.
struct ZqEffectCacheRef {
    ZqEffectCacheBucket* mpBucket = nullptr;
    explicit operator bool() const { return mpBucket != nullptr; }
};

// A program (one variant of a bucket), or null. Render-instance sort keys use bits of the word.
struct ZqEffectCacheVariantRef {
    ZqEffectCacheProgram* mpProgram = nullptr;
    explicit operator bool() const { return mpProgram != nullptr; }
    bool operator==(const ZqEffectCacheVariantRef& other) const { return mpProgram == other.mpProgram; }
    bool operator!=(const ZqEffectCacheVariantRef& other) const { return mpProgram != other.mpProgram; }
};

struct ZqEffectCacheVariantDesc {
    ZqEffectParameterTypes mParameters;
    uint32_t mPassCount = 0;
};

// What the executing render pass hands to every draw.
struct ZqEffectDrawParams {
    ZqRenderTargetList* mpRenderTargets = nullptr;
    ZqEffectParameterBoundState* mpBoundState = nullptr;
    // A format word for each of the four colour targets and for the depth target; -1 where there is none.
    int32_t mColorFormats[4] = {-1, -1, -1, -1};
    int32_t mDepthFormat = -1;
};

class ZqEffectCache {
public:
    // Creates the cache if there is none; clears the resources-loaded flag.
    static void Initialize();
    // Destroys every program, shader and vertex state and the cache itself; nothing without a cache.
    static void Shutdown();
    static bool IsInitialized();
    // Changes whenever a cache is made or shut down: a ref looked up under one value stays valid while the
    // value stays (buckets live until shut-down), so callers may keep refs that were not null.
    static uint32_t GetLifetimeId();

    // Loads every shipped "*.zqfxpack" once (later calls do nothing).
    static void InitializeResources();
    static bool ResourcesInitialized();

    // The bucket, looked up without creating one; null when no package provided it.
    static ZqEffectCacheRef GetRef(ZqEffectType type, const ZqEffectCacheParams& params);
    static ZqEffectCacheRef GetRef(ZqEffectType type, const ZqEffectStaticFeatures& staticFeatures,
                                   uint64_t materialCrc, ZqEffectQuality quality);

    // The program for the dynamic features, ready to draw in the frame being built: its creation is
    // submitted when needed and the frame waits for it. Null when the bucket has no such variant. The blend
    // mode does not take part; callers add its dynamic features themselves.
    static ZqEffectCacheVariantRef GetVariantRef(RenderFrameUpdateList& updateList, unsigned frame,
                                                 const ZqEffectCacheRef& ref,
                                                 const ZqEffectDynamicFeatures& dynamicFeatures,
                                                 ZqBlendMode blendMode);
    static ZqEffectCacheVariantRef GetVariantRef(RenderFrameUpdateList& updateList, unsigned frame,
                                                 ZqEffectType type, const ZqEffectStaticFeatures& staticFeatures,
                                                 const ZqEffectDynamicFeatures& dynamicFeatures,
                                                 ZqBlendMode blendMode, ZqEffectQuality quality);

    // Starts building the program (checksum 0) when it is not built; waits for nothing. The time is unused.
    static void Preload(ZqEffectType type, const ZqEffectFeatures& features, float time, ZqEffectQuality quality);

    // Waits for the program's creation job, then answers its parameter mask and pass count; false for null.
    static bool GetDesc(ZqEffectCacheVariantDesc& desc, const ZqEffectCacheVariantRef& ref);
    // The parameters the program's shaders read, as its package lists them (known from loading: nothing is
    // waited for); none for null.
    static ZqEffectParameterTypes GetParameters(const ZqEffectCacheVariantRef& ref);

    // Writes the names of the programs matching the mask to the console, by status.
    static void DebugListShaders(const StringMask& mask);

    static void ReloadAll() {}
    static void UpdateMainThread(unsigned) {}

    // Render thread, once per frame: evicts programs and vertex states nobody used for a while.
    static void UpdateRenderThread(unsigned safeFrame, unsigned completedPlatformFrame);

    // Render thread: one draw of the instance; false when it was skipped (no variant or vertex state, a pass
    // out of range, a program that is not built).
    static bool Draw(const ZqRenderInst& inst, const ZqEffectDrawParams& params);

    // Forgets every platform vertex state made for the mesh vertex state.
    static void ClearGFXVertexState(const ZqMeshVertexState& state);
};
