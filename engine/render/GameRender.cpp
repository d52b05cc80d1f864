#include "render/GameRender.h"

bool GameRender::RenderFrame() {
    return spRenderFrame != nullptr && spRenderFrame();
}
