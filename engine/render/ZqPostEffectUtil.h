#pragma once
// Post effects as the frame's pass set-up asks for them. Until the post-effect table is built, Draw adds
// no pass: it hands the request to spDraw when one is installed (tests record the requests) and answers
// false otherwise.
#include <cstdint>

#include "render/ZqEffectTypes.h"

class RenderSceneView;
struct ZqRenderTargetContext;

using ZqPostEffectType = int32_t;
constexpr ZqPostEffectType kPostEffect_FXAA = 18;
constexpr ZqPostEffectType kPostEffect_LinearDownSampleDepth = 37;
constexpr ZqPostEffectType kPostEffect_CompositeQuarter = 38;

struct ZqPostEffectParams {
    ZqEffectFeatures mStaticFeatures;
    uint32_t mPassValue = 0;  // handed to every pass
    bool mbToBackBuffer = false;
    bool mbOwnViewA = false;
    bool mbOwnViewB = false;
    bool mbFirstPassOption = false;
};

class ZqPostEffectUtil {
public:
    using DrawFunction = bool (*)(RenderSceneView&, ZqRenderTargetContext&, ZqPostEffectType,
                                  const ZqPostEffectParams&);
    static bool Draw(RenderSceneView& view, ZqRenderTargetContext& context, ZqPostEffectType type,
                     const ZqPostEffectParams& params) {
        return spDraw != nullptr && spDraw(view, context, type, params);
    }
    // The anti-aliasing effect the game render step draws (18); -1 would mean none.
    static ZqPostEffectType GetAntialiasingEffect() { return kPostEffect_FXAA; }
    // The glow chain and the colour pass of the main view: no pass until the post-effect table exists.
    static void DrawGlow(RenderSceneView&, ZqRenderTargetContext&, bool) {}
    static void DrawColorMain(RenderSceneView&, ZqRenderTargetContext&, bool) {}
    static inline DrawFunction spDraw = nullptr;
};
