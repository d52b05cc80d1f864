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
        std::fprintf(stderr, "render: shadow maps are not built yet; scenes are drawn without shadows\n");
}

}  // namespace

bool RenderShadow::PrepareShadowmapsForScene(RenderSceneContext&, RenderSceneView&, ZqRenderTargetContext&,
                                             RenderShadowContext&, RenderJobManager*) {
    SayNoShadowsOnce();
    return false;
}

void RenderShadow::AddShadowPasses(ZqRenderTargetContext&, RenderShadowContext&, DeferredLightPass, bool) {}

void RenderShadow::ApplyShadowmaps(ZqRenderTargetContext&, RenderShadowContext&, bool) {}
