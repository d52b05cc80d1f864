#pragma once
// Shadow maps as the game render step asks for them: once per frame, for the main view of the first scene,
// planning (light cameras, shadow-map views, grid jobs), placing the maps' views and apply passes, and
// applying the maps through per-light stencil marks. The work itself lives above this floor, in
// render/shadow/ (docs/shadows.md), which fills `RenderShadow::sServices` while it is statically
// initialised. Without it every scene answers "no shadow work" (said once with VORNHOLM_VERBOSE=1).
#include <cstdint>

#include "jobs/JobContext.h"

class RenderJobManager;
class RenderSceneView;
class RenderViewPass;
struct ShadowContext;
struct ShadowMapCache;
struct RenderSceneContext;
struct ShadowmapEntry;
struct ZqRenderTargetContext;

// Which list of planned shadows a call is about: shadow maps and shadowing projected textures (0), or
// colour-projecting textures (1).
enum DeferredLightPass : int {
    eDeferredLightPass_Shadow = 0,
    eDeferredLightPass_Color = 1,
    eDeferredLightPass_Count = 2,
};

// The shadow work of one frame. The render step makes a new one (zeroed, with its job context) for every
// frame; everything it points to lives on the frame's main-thread heap.
struct RenderShadowContext {
    // The planned entries of one list, appended at the end.
    struct EntryList {
        int32_t mCount = 0;
        ShadowmapEntry* mpFirst = nullptr;
        ShadowmapEntry* mpLast = nullptr;
    };

    uint32_t mFrameNumber = 0;                // the main view's frame, for every effect variant request
    RenderSceneView* mpMainView = nullptr;    // set only when planning produced something
    RenderViewPass* mpClearPass = nullptr;    // "Clear occlusion", made at most once per frame
    ShadowContext* mpShadowContext = nullptr;  // the view grid of the frame
    ShadowMapCache* mpShadowMapCache = nullptr;
    EntryList mLists[eDeferredLightPass_Count];
    JobContext mJobContext;  // counts the frame's outstanding grid jobs

    // True once planning produced something: the step then applies the maps.
    bool HasShadowWork() const { return mpMainView != nullptr; }
};

// What render/shadow/ installs; a null function stands for "no shadows".
struct RenderShadowServices {
    bool (*mpPrepareShadowmapsForScene)(RenderSceneContext& scene, RenderSceneView& view,
                                        ZqRenderTargetContext& targets, RenderShadowContext& shadows,
                                        RenderJobManager* jobs) = nullptr;
    void (*mpAddShadowPasses)(ZqRenderTargetContext& targets, RenderShadowContext& shadows,
                              DeferredLightPass list, bool deferred) = nullptr;
    void (*mpApplyShadowmaps)(ZqRenderTargetContext& targets, RenderShadowContext& shadows,
                              bool deferred) = nullptr;
};

class RenderShadow {
public:
    using Services = RenderShadowServices;
    static constinit inline Services sServices;

    // Plans the frame's shadows for the scene's main view; true when anything was planned.
    static bool PrepareShadowmapsForScene(RenderSceneContext& scene, RenderSceneView& view,
                                          ZqRenderTargetContext& targets, RenderShadowContext& shadows,
                                          RenderJobManager* jobs);
    // Places the views and apply passes of one list; `deferred` is true at render quality 0.
    static void AddShadowPasses(ZqRenderTargetContext& targets, RenderShadowContext& shadows, DeferredLightPass list,
                                bool deferred);
    // Waits for the grid jobs and fills the apply passes.
    static void ApplyShadowmaps(ZqRenderTargetContext& targets, RenderShadowContext& shadows, bool deferred);
};
