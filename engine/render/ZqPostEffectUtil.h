#pragma once
// Post effects: full-screen image effects declared once in a table of 48 descriptors (the effect type whose
// program draws it, the render targets it reads and writes, its clears and render state, and which post
// effect produces each input). Draw turns a descriptor into full-screen passes of a scene view, drawing
// first the producers of inputs that nothing has written in this frame; DrawGlow and DrawColorMain are the
// two composite chains the frame runs. The table is rebuilt by Initialize whenever the render quality
// changes (main thread) and only read otherwise. docs/effects.md, "Post effects".
#include <cstdint>

#include "render/RenderConfiguration.h"
#include "render/ZqEffectCache.h"
#include "render/ZqEffectTypes.h"
#include "render/ZqRenderStateBlock.h"
#include "render/ZqRenderTarget.h"

class RenderSceneView;
struct ZqRenderTargetContext;

// The index 0..47 of a descriptor; -1 for none.
using ZqPostEffectType = int32_t;
constexpr ZqPostEffectType kPostEffect_None = -1;
constexpr ZqPostEffectType kPostEffect_PostColor = 0;
constexpr ZqPostEffectType kPostEffect_Glow = 1;
constexpr ZqPostEffectType kPostEffect_GlowBlur4x = 6;
constexpr ZqPostEffectType kPostEffect_FXAA = 18;
constexpr ZqPostEffectType kPostEffect_CreateLinearDepth = 20;
constexpr ZqPostEffectType kPostEffect_LinearDownSampleDepth = 37;
constexpr ZqPostEffectType kPostEffect_CompositeQuarter = 38;
constexpr int kPostEffectCount = 48;

struct ZqPostEffectDesc {
    static constexpr int kMaxInputs = 8;
    static constexpr int kMaxOutputs = 4;

    ZqEffectType mEffectType = eEffectType_Count;  // 64: no effect
    ZqPostEffectType mProducers[kMaxInputs] = {-1, -1, -1, -1, -1, -1, -1, -1};
    ZqRenderTargetID mInputs[kMaxInputs] = {-1, -1, -1, -1, -1, -1, -1, -1};
    ZqRenderTargetID mOutputs[kMaxOutputs] = {-1, -1, -1, -1};
    ZqRenderTargetID mDepthTarget = kRenderTargetID_None;
    int32_t mInputCount = 0;
    int32_t mOutputCount = 0;
    float mClearColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float mClearDepth = 1.0f;
    int32_t mClearStencil = 0;
    bool mbClearColor = false;
    bool mbClearDepth = false;
    bool mbClearStencil = false;
    ZqRenderStateBlock mRenderState;  // the default block without culling
    int32_t mPassMode = 0;            // handed to every pass of the effect
    bool mbFirstPassFlag = true;      // the first pass's swap of read and written targets
    bool mbLaterPassFlag = true;      // every later pass's
};

// What a caller asks of one post-effect draw.
struct ZqPostEffectParams {
    ZqEffectStaticFeatures mStaticFeatures;
    uint32_t mPassValue = 0;  // handed to every pass: the scene pass types whose instances make it run
    bool mbToBackBuffer = false;  // the last pass draws into the back buffer
    bool mbOwnViewA = false;      // draw into a sub-view of its own (whose targets are not swapped)
    bool mbOwnViewB = false;      // draw into a sub-view of its own (whose targets are swapped)
    bool mbFirstPassOption = false;  // handed to the first pass only
};

class ZqPostEffectUtil {
public:
    // The render-target table for the quality, then the descriptor table (producers derived).
    static void Initialize(RenderQualityType quality);
    // Null outside 0..47.
    static const ZqPostEffectDesc* GetDesc(ZqPostEffectType type);
    // The effect's passes (and first the producers of unwritten inputs it reads) in the view; false, with
    // nothing pushed for this effect, when its program or a needed producer is missing.
    static bool Draw(RenderSceneView& view, ZqRenderTargetContext& context, ZqPostEffectType type,
                     const ZqPostEffectParams& params);
    // Always 18 ("FX_FXAA").
    static ZqPostEffectType GetAntialiasingEffect() { return kPostEffect_FXAA; }
    // Whether the effect cache holds the effect's program (no static features, the current quality); always
    // true while a test's program source is installed, which decides at draw time.
    static bool HasProgram(ZqPostEffectType type);
    // The glow chain: post effect 6 (and its producers) in a sub-view "Glow", then "FX_Glow" in the view.
    static bool DrawGlow(RenderSceneView& view, ZqRenderTargetContext& context, bool unused);
    // Depth of field and the final colour composite ("FX_PostColor") with the scene's and camera's features.
    static bool DrawColorMain(RenderSceneView& view, ZqRenderTargetContext& context, bool toBackBuffer);

    // The number of draws that failed because an unwritten input they read has no producer.
    static uint32_t GetMissingProducerCount() { return smMissingProducers; }

    // Where programs come from: the effect cache (GetVariantRef with blend mode -1 and the current quality,
    // then GetDesc). Tests install their own source; null restores the cache.
    using ProgramSource = bool (*)(RenderSceneView& view, ZqEffectType type, const ZqEffectStaticFeatures& statics,
                                   const ZqEffectDynamicFeatures& dynamics, ZqEffectCacheVariantRef& program,
                                   ZqEffectCacheVariantDesc& desc);
    static inline ProgramSource spProgramSource = nullptr;

private:
    static inline uint32_t smMissingProducers = 0;
};
