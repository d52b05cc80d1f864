#pragma once

// The frame renderer as the engine frame calls it. The render pipeline installs its frame function;
// until it exists, RenderFrame draws nothing and answers false.
class GameRender {
public:
    // Renders one frame; true when an image was produced.
    static bool RenderFrame();
    static bool IsBuilt() { return spRenderFrame != nullptr; }

    static inline bool (*spRenderFrame)() = nullptr;
};
