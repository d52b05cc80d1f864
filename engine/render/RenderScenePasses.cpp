#include "render/RenderScenePasses.h"

#include "render/RenderDevice.h"
#include "render/ZqPostEffectUtil.h"
#include "scene/Camera.h"
#include "scene/Scene.h"

namespace {

bool ScenePassQualityBrush(Scene* scene) {
    return RenderConfiguration::GetQuality() != eRenderQuality_0 &&
           RenderScene_GetBrushPostEffectEnabled(scene);
}

ScenePassParams ScenePassOnTargets(ZqRenderPass pass, ZqRenderTargetID colour0) {
    ScenePassParams params;
    params.mPass = pass;
    params.mRenderTargets.SetDepthTarget(eRenderTargetID_DepthBuffer);
    params.mRenderTargets.SetRenderTarget(colour0, 0, 0);
    return params;
}

}  // namespace

RenderViewPass* ScenePassSetup::_PrepareScenePassBase(const ScenePassParams& params, RenderSceneView** views,
                                                      int viewCount, ZqRenderTargetContext& context,
                                                      const char* passName) {
    if (viewCount < 1) return nullptr;
    RenderPassParams base;
    base.mRenderTargets = params.mRenderTargets;
    base.mbRenderToDevice = params.mbRenderToDevice;
    if (params.mbRenderToDevice) {
        base.mbUseOwnViewport = true;
        RenderDevice::GetGameRelativeViewport(base.mViewport);
    }
    base.mPass = params.mPass;
    base.mPassType = ZqRenderPass_GetDeviceType(params.mPass);
    const bool anyClear = params.mbClearColor || params.mbClearDepth || params.mbClearStencil;

    RenderSceneView* main = views[0];
    RenderViewPass* last = nullptr;
    for (int i = 0; i < viewCount; ++i) {
        if (anyClear && i > 0) {
            RenderPassParams clear = base;
            clear.mPass = eRenderPass_None;
            clear.mPassType = eRenderPassType_Unchanged;
            clear.mClear.mbClearColor = params.mbClearColor;
            clear.mClear.mbClearDepth = params.mbClearDepth;
            clear.mClear.mbClearStencil = params.mbClearStencil;
            clear.mAnyOfPasses.Set(params.mPass);
            last = main->PushPass(views[i], clear, context);
            if (last != nullptr) last->SetName("Scene Clear \"%s\"", passName);
        }
        RenderPassParams pass = base;
        if (i == 0 && params.mbClearFirstView) {
            pass.mClear.mbClearColor = params.mbClearColor;
            pass.mClear.mbClearDepth = params.mbClearDepth;
            pass.mClear.mbClearStencil = params.mbClearStencil;
        }
        last = main->PushPass(views[i], pass, context);
        if (last != nullptr) last->SetName("Scene \"%s\"", passName);
    }
    return last;
}

void ScenePassSetup::_PrepareMainPassRenderTarget(Scene* scene, ZqRenderTargetIDSet& targets) {
    targets.SetDepthTarget(eRenderTargetID_DepthBuffer);
    targets.SetRenderTarget(eRenderTargetID_BackBufferHDR, 0, 0);
    if (ScenePassQualityBrush(scene)) targets.SetRenderTarget(eRenderTargetID_GBuffer1, 1, 0);
}

RenderViewPass* ScenePassSetup::_PrepareScenePass_GBuffer(Scene* scene, RenderSceneView** views,
                                                          int viewCount, ZqRenderTargetContext& context) {
    ScenePassParams params = ScenePassOnTargets(eRenderPass_GBuffer, eRenderTargetID_GBuffer0);
    int slot = 1;
    if (RenderScene_GetBrushPostEffectEnabled(scene))
        params.mRenderTargets.SetRenderTarget(eRenderTargetID_GBuffer1, slot++, 0);
    if (!RenderConfiguration::TestFeature(eRenderFeature_LinearDepth))
        params.mRenderTargets.SetRenderTarget(eRenderTargetID_LinearDepth, slot, 0);
    params.mbClearColor = params.mbClearDepth = params.mbClearStencil = params.mbClearFirstView = true;
    return _PrepareScenePassBase(params, views, viewCount, context, "GBuffer");
}

RenderViewPass* ScenePassSetup::_PrepareScenePass_GBuffer_Simple(Scene* scene, RenderSceneView** views,
                                                                 int viewCount,
                                                                 ZqRenderTargetContext& context) {
    ScenePassParams params;
    params.mPass = eRenderPass_GBuffer_Simple;
    _PrepareMainPassRenderTarget(scene, params.mRenderTargets);
    params.mbClearColor = params.mbClearDepth = params.mbClearStencil = params.mbClearFirstView = true;
    return _PrepareScenePassBase(params, views, viewCount, context, "GBuffer_Simple");
}

RenderViewPass* ScenePassSetup::_PrepareScenePass_SSS(Scene*, RenderSceneView** views, int viewCount,
                                                      ZqRenderTargetContext& context) {
    ScenePassParams params;
    params.mPass = eRenderPass_SSS;
    params.mRenderTargets.SetDepthTarget(eRenderTargetID_DepthBuffer);
    params.mbClearColor = true;
    return _PrepareScenePassBase(params, views, viewCount, context, "SSS");
}

RenderViewPass* ScenePassSetup::_PrepareScenePass_Main_Shadows(Scene* scene, RenderSceneView** views,
                                                               int viewCount, ZqRenderTargetContext& context,
                                                               bool clearColor, bool clearDepthStencil) {
    ScenePassParams params;
    params.mPass = eRenderPass_Main_Shadows;
    _PrepareMainPassRenderTarget(scene, params.mRenderTargets);
    params.mbClearColor = clearColor;
    params.mbClearDepth = params.mbClearStencil = clearDepthStencil;
    params.mbClearFirstView = true;
    RenderViewPass* pass = _PrepareScenePassBase(params, views, viewCount, context, "Main_Shadows");
    if (pass != nullptr) pass->AddRenderTargetReference(context, eRenderTargetID_Occlusion);
    return pass;
}

RenderViewPass* ScenePassSetup::_PrepareScenePass_Main_PostShadows(Scene* scene, RenderSceneView** views,
                                                                   int viewCount,
                                                                   ZqRenderTargetContext& context) {
    ScenePassParams params;
    params.mPass = eRenderPass_Main_PostShadows;
    _PrepareMainPassRenderTarget(scene, params.mRenderTargets);
    return _PrepareScenePassBase(params, views, viewCount, context, "Main_PostShadows");
}

RenderViewPass* ScenePassSetup::_PrepareScenePass_Main_Alpha(Scene* scene, RenderSceneView** views,
                                                             int viewCount, ZqRenderTargetContext& context) {
    ScenePassParams params;
    params.mPass = eRenderPass_Main_Alpha;
    _PrepareMainPassRenderTarget(scene, params.mRenderTargets);
    return _PrepareScenePassBase(params, views, viewCount, context, "Main_Alpha");
}

RenderViewPass* ScenePassSetup::_PrepareScenePass_Main_Extended(Scene*, RenderSceneView** views,
                                                                int viewCount, ZqRenderTargetContext& context,
                                                                ZqRenderPass pass, bool toDevice) {
    ScenePassParams params =
        toDevice ? ScenePassParams() : ScenePassOnTargets(pass, eRenderTargetID_BackBuffer);
    params.mPass = pass;
    params.mbRenderToDevice = toDevice;
    return _PrepareScenePassBase(params, views, viewCount, context, "Main_AfterPostEffects");
}

RenderViewPass* ScenePassSetup::_PrepareScenePass_Downsampled(Scene*, RenderSceneView** views, int viewCount,
                                                              ZqRenderTargetContext& context) {
    ZqPostEffectParams effect;
    effect.mPassValue = 256;
    if (viewCount >= 1) ZqPostEffectUtil::Draw(*views[0], context, kPostEffect_LinearDownSampleDepth, effect);
    ScenePassParams params;
    params.mPass = eRenderPass_Downsampled;
    params.mRenderTargets.SetRenderTarget(eRenderTargetID_BackBufferQuarter, 0, 0);
    params.mbClearColor = true;
    RenderViewPass* pass = _PrepareScenePassBase(params, views, viewCount, context, "Downsampled");
    if (pass != nullptr) pass->AddRenderTargetReference(context, eRenderTargetID_LinearDepthQuarter);
    if (viewCount >= 1) ZqPostEffectUtil::Draw(*views[0], context, kPostEffect_CompositeQuarter, effect);
    return pass;
}

RenderViewPass* ScenePassSetup::_PrepareScenePass_Glow(Scene*, RenderSceneView** views, int viewCount,
                                                       ZqRenderTargetContext& context,
                                                       RenderQualityType quality) {
    ScenePassParams params = ScenePassOnTargets(eRenderPass_Glow, eRenderTargetID_GBuffer0);
    params.mbClearColor = quality != eRenderQuality_0;
    return _PrepareScenePassBase(params, views, viewCount, context, "Glow");
}

RenderViewPass* ScenePassSetup::_PrepareScenePass_Velocity(Scene*, RenderSceneView** views, int viewCount,
                                                           ZqRenderTargetContext& context) {
    ScenePassParams params = ScenePassOnTargets(eRenderPass_Velocity, eRenderTargetID_Velocity);
    params.mbClearColor = true;
    return _PrepareScenePassBase(params, views, viewCount, context, "Velocity");
}

RenderViewPass* ScenePassSetup::_PrepareScenePass_ForceLinearDepth(Scene* scene, RenderSceneView** views,
                                                                   int viewCount,
                                                                   ZqRenderTargetContext& context,
                                                                   Camera* camera) {
    if (RenderDevice::mRenderPrefs.mbUseLegacyDOF) return nullptr;
    if (!RenderConfiguration::TestFeature(eRenderFeature_DOF)) return nullptr;
    if ((RenderDevice::mRenderCaps & (1u << 16)) != 0) return nullptr;
    const bool sceneDOF = scene != nullptr && scene->mbFXDOFEnabled;
    const bool cameraDOF = camera != nullptr && camera->mbDOFEnabled;
    if (!sceneDOF && !cameraDOF) return nullptr;
    ScenePassParams params =
        ScenePassOnTargets(eRenderPass_ForceLinearDepth, eRenderTargetID_AlphaMeshLinearDepth);
    params.mbClearColor = true;
    return _PrepareScenePassBase(params, views, viewCount, context, "ForceLinearDepth");
}
