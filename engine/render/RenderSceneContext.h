#pragma once
// The per-scene record of one frame as the frame builder fills it: the scene, its view camera and name,
// and the frame scene made for it (null for a hidden scene). Render-to-texture objects choose the context
// of the scene they render by name and offer their views to it (GameRender::AddRenderSceneView).
// The render-object entries with their view lists join when the frame builder lands; until then the
// offered views are kept in order in mOfferedViews. Main thread only.
#include <vector>

#include "foundation/text/Symbol.h"

class Camera;
class RenderFrameScene;
class RenderSceneView;
class Scene;

struct RenderSceneContext {
    Scene* mpScene = nullptr;
    Camera* mpCamera = nullptr;
    Symbol mSceneName;
    RenderFrameScene* mpFrameScene = nullptr;
    std::vector<RenderSceneView*> mOfferedViews;
};
