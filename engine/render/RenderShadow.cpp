#include "render/RenderShadow.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Said once per process, for engine developers: only when VORNHOLM_VERBOSE is "1".
bool sbSaidNoShadows = false;
void SayNoShadowsOnce() {
    if (sbSaidNoShadows) return;
    sbSaidNoShadows = true;
    const char* verbose = std::getenv("VORNHOLM_VERBOSE");
    if (verbose != nullptr && std::strcmp(verbose, "1") == 0)
        std::fprintf(stderr, "render: no shadow renderer is installed; scenes are drawn without shadows\n");
}

}  // namespace

bool RenderShadow::PrepareShadowmapsForScene(RenderSceneContext& scene, RenderSceneView& view,
                                             ZqRenderTargetContext& targets, RenderShadowContext& shadows,
                                             RenderJobManager* jobs) {
    if (sServices.mpPrepareShadowmapsForScene == nullptr) {
        SayNoShadowsOnce();
        return false;
    }
    return sServices.mpPrepareShadowmapsForScene(scene, view, targets, shadows, jobs);
}

void RenderShadow::AddShadowPasses(ZqRenderTargetContext& targets, RenderShadowContext& shadows,
                                   DeferredLightPass list, bool deferred) {
    if (sServices.mpAddShadowPasses != nullptr && shadows.HasShadowWork())
        sServices.mpAddShadowPasses(targets, shadows, list, deferred);
}

void RenderShadow::ApplyShadowmaps(ZqRenderTargetContext& targets, RenderShadowContext& shadows, bool deferred) {
    if (sServices.mpApplyShadowmaps != nullptr && shadows.HasShadowWork())
        sServices.mpApplyShadowmaps(targets, shadows, deferred);
}
