#pragma once
// Shadow maps as the game render step asks for them. Shadow rendering is not built yet: every scene answers
// "no shadow work" (as a world without lights does), which is said once for engine developers (only with
// VORNHOLM_VERBOSE=1); the render step then adds no shadow pass and applies no shadow map.
#include <cstdint>

class RenderJobManager;
class RenderSceneView;
struct RenderSceneContext;
struct ZqRenderTargetContext;

// The shadow work of one frame, collected while the frame is built.
struct RenderShadowContext {
    int32_t mShadowMapCount = 0;
    bool HasShadowWork() const { return mShadowMapCount > 0; }
};

// Which deferred light pass shadow passes are added for.
enum DeferredLightPass : int {
    eDeferredLightPass_Opaque = 0,
    eDeferredLightPass_Alpha = 1,
};

class RenderShadow {
public:
    // Whether the scene's main view casts shadows this frame; false until shadow maps exist.
    static bool PrepareShadowmapsForScene(RenderSceneContext& scene, RenderSceneView& view,
                                          ZqRenderTargetContext& targets, RenderShadowContext& shadows,
                                          RenderJobManager* jobs);
    static void AddShadowPasses(ZqRenderTargetContext& targets, RenderShadowContext& shadows, DeferredLightPass pass,
                                bool highQuality);
    static void ApplyShadowmaps(ZqRenderTargetContext& targets, RenderShadowContext& shadows, bool highQuality);
};
