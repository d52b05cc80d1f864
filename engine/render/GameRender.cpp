#include "render/GameRender.h"

#include "render/RenderSceneContext.h"

bool GameRender::RenderFrame() {
    return spRenderFrame != nullptr && spRenderFrame();
}

void GameRender::AddRenderSceneView(RenderSceneContext& context, RenderSceneView* view) {
    if (view != nullptr) context.mOfferedViews.push_back(view);
}
