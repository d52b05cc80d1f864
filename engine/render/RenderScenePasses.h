#pragma once
// The passes every drawn scene gets, made for all views of the scene at once (its main view first, then
// its viewport views). Each function fills a ScenePassParams and hands it to _PrepareScenePassBase, which
// makes one pass per view (after the first view, each preceded by a clear pass) and appends them all to the
// main view's entry list, so that every view renders a pass type before the next pass type starts.
// Main thread, while the frame is built.
#include "render/RenderConfiguration.h"
#include "render/RenderFrame.h"

class Camera;
class Scene;

struct ScenePassParams {
    ZqRenderPass mPass = eRenderPass_None;
    ZqRenderTargetIDSet mRenderTargets;
    bool mbRenderToDevice = false;  // the back buffer, inside the game's relative viewport
    bool mbClearColor = false;
    bool mbClearDepth = false;
    bool mbClearStencil = false;
    bool mbClearFirstView = false;
};

class ScenePassSetup {
public:
    // The last pass made; null for fewer than one view.
    static RenderViewPass* _PrepareScenePassBase(const ScenePassParams& params, RenderSceneView** views,
                                                 int viewCount, ZqRenderTargetContext& context,
                                                 const char* passName);

    static RenderViewPass* _PrepareScenePass_GBuffer(Scene* scene, RenderSceneView** views, int viewCount,
                                                     ZqRenderTargetContext& context);
    static RenderViewPass* _PrepareScenePass_GBuffer_Simple(Scene* scene, RenderSceneView** views,
                                                            int viewCount, ZqRenderTargetContext& context);
    // Nothing under the legacy depth of field, without the "dof" feature, with device capability 16, or
    // when neither the scene nor the camera has depth of field on.
    static RenderViewPass* _PrepareScenePass_ForceLinearDepth(Scene* scene, RenderSceneView** views,
                                                              int viewCount, ZqRenderTargetContext& context,
                                                              Camera* camera);
    static RenderViewPass* _PrepareScenePass_Glow(Scene* scene, RenderSceneView** views, int viewCount,
                                                  ZqRenderTargetContext& context, RenderQualityType quality);
    static RenderViewPass* _PrepareScenePass_Velocity(Scene* scene, RenderSceneView** views, int viewCount,
                                                      ZqRenderTargetContext& context);
    static RenderViewPass* _PrepareScenePass_SSS(Scene* scene, RenderSceneView** views, int viewCount,
                                                 ZqRenderTargetContext& context);
    static RenderViewPass* _PrepareScenePass_Main_Shadows(Scene* scene, RenderSceneView** views,
                                                          int viewCount, ZqRenderTargetContext& context,
                                                          bool clearColor, bool clearDepthStencil);
    static RenderViewPass* _PrepareScenePass_Main_PostShadows(Scene* scene, RenderSceneView** views,
                                                              int viewCount, ZqRenderTargetContext& context);
    static RenderViewPass* _PrepareScenePass_Main_Alpha(Scene* scene, RenderSceneView** views, int viewCount,
                                                        ZqRenderTargetContext& context);
    static RenderViewPass* _PrepareScenePass_Main_Extended(Scene* scene, RenderSceneView** views,
                                                           int viewCount, ZqRenderTargetContext& context,
                                                           ZqRenderPass pass, bool toDevice);
    // Post effect 37 on the first view, the pass, then post effect 38.
    static RenderViewPass* _PrepareScenePass_Downsampled(Scene* scene, RenderSceneView** views, int viewCount,
                                                         ZqRenderTargetContext& context);

    // Depth buffer, the HDR back buffer, and G-buffer 1 in slot 1 at quality 1 with the brush effect.
    static void _PrepareMainPassRenderTarget(Scene* scene, ZqRenderTargetIDSet& targets);
};
