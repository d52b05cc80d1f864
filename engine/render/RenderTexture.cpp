#include "render/RenderTexture.h"

#include <algorithm>

#include "reflection/ObjData.h"
#include "render/GameRender.h"
#include "render/RenderDevice.h"
#include "render/RenderFrame.h"
#include "scene/Agent.h"
#include "scene/Camera.h"
#include "scene/Scene.h"

RenderTexture::RenderTexture(Scene* scene) : mpScene(scene) {
    if (mpScene) mpScene->AddRenderTexture(this);
}

RenderTexture::~RenderTexture() {
    if (mpScene) mpScene->RemoveRenderTexture(this);
    mpCamera = nullptr;
    mpScene = nullptr;
}

void RenderTexture::SetSceneName(const Symbol& name) {
    if (name == mSceneName) return;
    mpCamera = nullptr;
    mSceneName = name;
}

void RenderTexture::SetCameraName(const Symbol& name) {
    if (name == mCameraName) return;
    mpCamera = nullptr;
    mCameraName = name;
}

void RenderTexture::GetTargetSize(int32_t resolution, int gameWidth, int gameHeight, int& width, int& height) {
    const int divisor = resolution == kResolution_Small ? 4 : resolution == kResolution_Medium ? 2 : 1;
    width = std::max(gameWidth / divisor, kMinimumSize);
    height = std::max(gameHeight / divisor, kMinimumSize);
}

Camera* RenderTexture::_ResolveCamera(Scene* scene) {
    if (Camera* cached = mpCamera.get()) return cached;
    if (scene == nullptr) return nullptr;
    Scene::AgentInfo* info = scene->FindAgentInfo(mCameraName);
    if (info == nullptr || !info->mpAgent) return nullptr;
    Node* node = info->mpAgent->GetNode();
    Camera* camera = node != nullptr ? node->GetObjData<Camera>(Symbol(), false) : nullptr;
    mpCamera = camera;
    return camera;
}

void RenderTexture::PrepareView(RenderSceneContext& own, ZqRenderTargetContext& targets,
                                RenderSceneContext* contexts, int count) {
    RenderSceneContext* chosen = nullptr;
    if (mSceneName.mCrc64 == 0) {
        chosen = &own;
    } else {
        for (int i = 0; i < count && contexts != nullptr; ++i) {
            if (contexts[i].mName == mSceneName) {
                chosen = &contexts[i];
                break;
            }
        }
    }
    if (chosen == nullptr) return;
    Camera* camera = _ResolveCamera(chosen->mpScene);
    if (camera == nullptr) return;
    if (mRenderTarget != kRenderTargetID_None) return;
    RenderFrameScene* frameScene = own.mpFrameScene;
    if (frameScene == nullptr || frameScene->mpFrame == nullptr) return;

    int gameWidth = 0, gameHeight = 0;
    RenderDevice::GetGameResolution(gameWidth, gameHeight);
    int width = 0, height = 0;
    GetTargetSize(mResolution, gameWidth, gameHeight, width, height);

    RenderViewParams params;
    params.mpCamera = camera;
    params.mViewport = ZqRenderRelativeViewport();
    params.mGutter = 0;
    params.mViewKind = 2;
    params.mbFlag = true;
    params.mbEnabled = false;  // drawn only when something asks for the target this frame
    mpView = frameScene->mpFrame->PushView(*frameScene, params);
    if (mpView == nullptr) return;
    GameRender::AddRenderSceneView(*chosen, mpView);

    ZqRenderTargetClear depthClear;
    const ZqRenderTargetID depth = ZqRenderTargetUtil::AllocateTemporaryTarget(
        targets, unsigned(width), unsigned(height), eRenderTargetUsage_WriteOnlyDepthStencil, depthClear);
    ZqRenderTargetClear colorClear;
    colorClear.mColor[0] = mClearColor.r;
    colorClear.mColor[1] = mClearColor.g;
    colorClear.mColor[2] = mClearColor.b;
    colorClear.mColor[3] = mClearColor.a;
    mRenderTarget = ZqRenderTargetUtil::AllocateTemporaryTarget(targets, unsigned(width), unsigned(height),
                                                                eRenderTargetUsage_RGB565, colorClear);
    ZqRenderTargetUtil::SetRenderTargetName(targets, mRenderTarget, "RenderTexture");

    for (int pass = eRenderPass_Main_Shadows; pass <= eRenderPass_Main_AfterAntialiasing; ++pass) {
        RenderPassParams passParams;
        passParams.mPass = static_cast<ZqRenderPass>(pass);
        passParams.mPassType = eRenderPassType_Main;
        passParams.mRenderTargets.SetRenderTarget(mRenderTarget, 0, 0);
        passParams.mRenderTargets.SetDepthTarget(depth);
        mpView->PushPass(passParams, targets);
    }
}

ZqRenderTargetID RenderTexture::PrepareRenderTarget() {
    if (mpView != nullptr) mpView->mParams.mbEnabled = true;
    return mRenderTarget;
}

void RenderTexture::RenderEnd() {
    if (Camera* camera = mpCamera.get()) camera->FinishFrame();
    mpView = nullptr;
    mRenderTarget = kRenderTargetID_None;
}

namespace {

// The game render step prepares every render texture of a visible scene through this hook.
void RtPrepareRenderTextureView(SceneRenderTexture* texture, RenderSceneContext& context,
                                ZqRenderTargetContext& targets, RenderSceneContext* all, int count) {
    if (auto* renderTexture = dynamic_cast<RenderTexture*>(texture))
        renderTexture->PrepareView(context, targets, all, count);
}

[[maybe_unused]] const bool sRtHookFilled = (GameRender::spPrepareRenderTextureView = &RtPrepareRenderTextureView, true);

}  // namespace
