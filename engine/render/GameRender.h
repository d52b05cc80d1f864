#pragma once

class RenderSceneView;
struct RenderSceneContext;

// The frame renderer as the engine frame calls it. The render pipeline installs its frame function;
// until it exists, RenderFrame draws nothing and answers false.
class GameRender {
public:
    // Renders one frame; true when an image was produced.
    static bool RenderFrame();
    static bool IsBuilt() { return spRenderFrame != nullptr; }

    // Offers a view to the context's scene: the scene is drawn into it (render/RenderSceneContext.h).
    static void AddRenderSceneView(RenderSceneContext& context, RenderSceneView* view);

    static inline bool (*spRenderFrame)() = nullptr;
};
