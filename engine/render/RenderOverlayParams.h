#pragma once
// What the game render step hands the game window's overlay each frame: the two overlay views it pushed
// (the game viewport and the whole device), the first drawn scene's camera and frame scene, the frame index.
#include <cstdint>

class Camera;
class RenderFrameScene;
class RenderSceneView;

struct RenderOverlayParams {
    RenderSceneView* mpGameView = nullptr;
    RenderSceneView* mpFullView = nullptr;
    Camera* mpCamera = nullptr;
    RenderFrameScene* mpFrameScene = nullptr;
    uint32_t mFrameIndex = 0;
};
