#include "render/GameRender.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/Metrics.h"
#include "foundation/math/Node.h"
#include "foundation/memory/LinearHeap.h"
#include "foundation/memory/TempBuffer.h"
#include "jobs/JobCallbacks.h"
#include "reflection/Console.h"
#include "render/RenderConfiguration.h"
#include "render/RenderDevice.h"
#include "render/RenderScenePasses.h"
#include "render/RenderShadow.h"
#include "render/ZqEffectCache.h"
#include "render/ZqPostEffectUtil.h"
#include "scene/Agent.h"
#include "scene/Camera.h"
#include "scene/Scene.h"
#include "scene/SceneRenderRegistry.h"

LinearHeap* GameRender::mGameRenderContext = nullptr;

namespace {

// The missing scene contexts are reported once per start of the step (Initialize).
bool sbReportedNoSceneContexts = false;

constexpr int kMainThreadHeapPageSize = 524288;
// A device that reads the framebuffer in the pixel stage keeps the low-quality linear depth in the back buffer.
constexpr uint32_t kRenderCapFramebufferFetch = 1u << 16;

// The motion-blur memory: the camera the last test saw (not owned) and its agent's placement then.
Camera* spCurrentCamera = nullptr;
Vector3 sPrevFrameCameraPosition;
Vector3 sPrevFrameCameraViewDirection;

// Post effects this step draws (the post-effect code owns their meaning).
enum : ZqPostEffectType {
    kPostMotionBlur = 14,
    kPostCopy = 19,
    kPostCreateLinearDepth = 20,
    kPostCreateBufferRGBM = 21,
    kPostOcclusionFilter = 22,
    kPostCreateOutlineSrcQuarter = 24,
    kPostCreateOutlineSrcQuarterReduced = 25,
    kPostCreateOutline = 26,
    kPostBlurUp = 29,
    kPostBrushOutline = 31,
    kPostBrushOutlineSimple = 32,
    kPostBrushOffsetApply = 33,
    kPostBrushOutlineBlurPrepare = 34,
    kPostBrushOutlineBlur = 35,
};

// A cleared parameter block with the flag word, the second word and bytes one to four of the byte group.
ZqPostEffectParams PostParams(uint32_t flags = 0, uint32_t second = 0, bool byte1 = false, bool byte2 = false,
                              bool byte4 = false) {
    ZqPostEffectParams params;
    params.mStaticFeatures.mWords[0] = flags;
    params.mPassValue = second;
    params.mbToBackBuffer = byte1;
    params.mbOwnViewA = byte2;
    params.mbFirstPassOption = byte4;
    return params;
}

bool Draw(RenderSceneView& view, ZqRenderTargetContext& targets, ZqPostEffectType type,
          const ZqPostEffectParams& params = ZqPostEffectParams()) {
    return GameRender::spDrawPostEffect(view, targets, type, params);
}

// The anti-aliasing effect, which also carries the back buffer to its destination; when it cannot be drawn
// (its program is not in the package) a plain copy does, or the frame would never reach the window.
void DrawAntialiasing(RenderSceneView& view, ZqRenderTargetContext& targets, ZqPostEffectType type,
                      const ZqPostEffectParams& params) {
    if (!Draw(view, targets, type, params)) Draw(view, targets, kPostCopy, params);
}

// What one RenderFrame call reads once and carries between its scenes.
struct FrameState {
    ::RenderFrame* mpFrame = nullptr;
    RenderJobManager* mpJobs = nullptr;
    ZqRenderTargetContext* mpTargets = nullptr;
    RenderShadowContext* mpShadows = nullptr;
    ZqPostEffectType mAntialiasing = -1;
    RenderQualityType mQuality = eRenderQuality_0;
    bool mbScaled = false;
    bool mbGlow = false;
    bool mbBrush = false;
    bool mbShadowsAllowed = false;
    bool mbAntialiasingPending = false;
    bool mbFirstView = true;
    uint64_t mShadowStart = 0;
    // The colour pass and the copy standing in for a missing anti-aliasing program (FoldCopy).
    RenderViewPass* mpColourPass = nullptr;
    RenderViewPass* mpCopyPass = nullptr;
};

// The pass `view` appended last when it was appended after `before`; null otherwise (nothing appended, or a
// sub-view last).
RenderViewPass* PassAppendedAfter(RenderSceneView& view, RenderViewEntry* before) {
    RenderViewEntry* last = view.mEntries.mpLast;
    if (last == nullptr || last == before || last->mKind != RenderViewEntry::eKind_Pass) return nullptr;
    return static_cast<RenderViewPass*>(last);
}

// Without an anti-aliasing program its pass is a plain copy of the back buffer to the device: every pixel
// read and written once more. When nothing draws or clears between the colour pass and that copy (no
// object of the scene draws after the post effects, which test the scene's depth in the back buffer), the
// colour pass takes the copy's place on the device and the copy is left out. Runs once the objects have
// drawn.
void FoldCopy(FrameState& state) {
    RenderViewPass* colour = state.mpColourPass;
    RenderViewPass* copy = state.mpCopyPass;
    if (colour == nullptr || copy == nullptr || !copy->mParams.mbRenderToDevice) return;
    for (RenderViewEntry* e = colour->mpNextEntry; e != copy; e = e->mpNextEntry) {
        if (e == nullptr || e->mKind != RenderViewEntry::eKind_Pass) return;
        const RenderViewPass* between = static_cast<const RenderViewPass*>(e);
        const ZqRenderClear& clear = between->mParams.mClear;
        if (between->mRenderInsts.GetCount() > 0 || clear.mbClearColor || clear.mbClearDepth || clear.mbClearStencil)
            return;
    }
    RenderPassParams& params = colour->mParams;
    params.mbRenderToDevice = true;
    params.mRenderTargets = copy->mParams.mRenderTargets;  // none: the device's
    params.mbUseOwnViewport = copy->mParams.mbUseOwnViewport;
    params.mViewport = copy->mParams.mViewport;
    params.mClear = copy->mParams.mClear;
    params.mbClearOnTargetChange = copy->mParams.mbClearOnTargetChange;
    colour->mViewport = copy->mViewport;
    copy->mParams.mbEnabled = false;
}

const char* AgentNameOf(Camera* camera) {
    return camera != nullptr && camera->mpAgent ? camera->mpAgent->GetName().c_str() : "";
}

RenderSceneView* PushMainView(FrameState& state, RenderSceneContext& context, const RenderViewParams& params) {
    RenderSceneView* view = state.mpFrame->PushView(*context.mpFrameScene, params);
    if (view != nullptr) view->SetName("%s", AgentNameOf(context.mpCamera));
    return view;
}

// The first sorted scene with "After Effects Enabled": geometry, lighting, post effects, and the passes that
// bring the image to the device.
void BuildPostEffectPath(FrameState& state, RenderSceneContext& context, RenderSceneView** views, int viewCount,
                         const RenderViewParams& params, bool antialiasAfter) {
    Scene* scene = context.mpScene;
    Camera* camera = context.mpCamera;
    ZqRenderTargetContext& targets = *state.mpTargets;
    RenderSceneView* main = PushMainView(state, context, params);
    if (main == nullptr) return;
    views[0] = main;
    const bool quality0 = state.mQuality == eRenderQuality_0;

    const bool meshFeature = scene->TestRenderFeature(eRenderObjectFeature_Mesh);
    const bool particleFeature = scene->TestRenderFeature(eRenderObjectFeature_Particle);
    const bool motionBlur = RenderConfiguration::TestFeature(eRenderFeature_MotionBlur) &&
                            GameRender::_UpdateMotionBlur(nullptr, camera);

    state.mShadowStart = TimeStamp::GetCycles();
    const bool shadows = state.mbShadowsAllowed && scene->PrepareToRenderShadows() &&
                         RenderShadow::PrepareShadowmapsForScene(context, *main, targets, *state.mpShadows,
                                                                 state.mpJobs);

    const float bloomIntensity = scene->mFXBloomIntensity;
    uint32_t brushFlags = 0;
    bool outlineFilter = false;
    if (state.mbBrush) {
        if (scene->mbBrushDOFEnable) brushFlags |= 0x10000000u;
        if (scene->mbBrushOutlineEnable) {
            brushFlags |= 0x8000000u;
            outlineFilter = scene->mbBrushOutlineFilterEnable;
        }
    }
    const bool brushWork = (brushFlags & 0x18000000u) != 0;
    if (scene->mbFXVignetteDOFEnabled) brushFlags |= 0x4000000u;

    if (!quality0) {
        ScenePassSetup::_PrepareScenePass_GBuffer_Simple(scene, views, viewCount, targets);
    } else {
        ScenePassSetup::_PrepareScenePass_GBuffer(scene, views, viewCount, targets);
        ScenePassSetup::_PrepareScenePass_Glow(scene, views, viewCount, targets, state.mQuality);
        if (RenderConfiguration::TestFeature(eRenderFeature_LinearDepth)) {
            Draw(*main, targets, kPostCreateLinearDepth, PostParams(0, 1, false, false, true));
            ScenePassSetup::_PrepareScenePass_ForceLinearDepth(scene, views, viewCount, targets, camera);
        }
        if (shadows) {
            RenderShadow::AddShadowPasses(targets, *state.mpShadows, eDeferredLightPass_Shadow, true);
            Draw(*main, targets, kPostOcclusionFilter);
        }
        if (motionBlur) ScenePassSetup::_PrepareScenePass_Velocity(scene, views, viewCount, targets);
        ScenePassSetup::_PrepareScenePass_SSS(scene, views, viewCount, targets);
    }

    ScenePassSetup::_PrepareScenePass_Main_Shadows(scene, views, viewCount, targets, quality0, false);
    ScenePassSetup::_PrepareScenePass_Main_PostShadows(scene, views, viewCount, targets);

    // Without framebuffer fetch the linear depth lives only in its target: the low-quality linear-depth effect
    // writes that target, not the device, and the soft particles that asked for it (render-object feature 1)
    // read it there, so the frame makes it for them whether or not they also write linear depth.
    const bool framebufferFetch = (RenderDevice::mRenderCaps & kRenderCapFramebufferFetch) != 0;
    const bool particleDepth =
        particleFeature &&
        (!framebufferFetch || RenderConfiguration::TestFeature(eRenderFeature_ParticleLinearDepth));
    const bool shadowDepth = shadows && RenderConfiguration::TestFeature(eRenderFeature_ShadowLinearDepth);
    if (!quality0) {
        if (meshFeature || particleDepth || shadowDepth) {
            Draw(*main, targets, kPostCreateLinearDepth, PostParams(0, 0, framebufferFetch, true));
            ScenePassSetup::_PrepareScenePass_ForceLinearDepth(scene, views, viewCount, targets, camera);
        }
        if (shadows) RenderShadow::AddShadowPasses(targets, *state.mpShadows, eDeferredLightPass_Shadow, false);
    }

    RenderViewPass* alpha = ScenePassSetup::_PrepareScenePass_Main_Alpha(scene, views, viewCount, targets);
    if (alpha != nullptr && (meshFeature || particleDepth))
        alpha->AddRenderTargetReference(targets, ZqRenderTargetID(eRenderTargetID_LinearDepth));
    if (shadows) RenderShadow::AddShadowPasses(targets, *state.mpShadows, eDeferredLightPass_Color, quality0);

    if (state.mbGlow && !quality0)
        ScenePassSetup::_PrepareScenePass_Glow(scene, views, viewCount, targets, state.mQuality);
    if (quality0) Draw(*main, targets, kPostCreateBufferRGBM);
    if (RenderConfiguration::TestFeature(eRenderFeature_LowResAlpha))
        ScenePassSetup::_PrepareScenePass_Downsampled(scene, views, viewCount, targets);
    if (state.mbGlow) ZqPostEffectUtil::DrawGlow(*main, targets, bloomIntensity > 0.0f);

    if (brushWork) {
        const int brushQuality = quality0 ? RenderDevice::smFXBrushQuality : 0;
        RenderSceneView* outline = context.mpFrameScene->AllocateView(params);
        if (outline != nullptr) {
            outline->SetName("Brush Outline");
            RenderSubViewParams sub;
            sub.mbSwapTargets = true;
            main->PushSubView(sub, outline);
            Draw(*outline, targets, quality0 ? kPostCreateOutlineSrcQuarter : kPostCreateOutlineSrcQuarterReduced);
            Draw(*outline, targets, kPostCreateOutline);
            if (scene->mbBrushDOFEnable) Draw(*outline, targets, kPostBlurUp);
        }
        if (brushQuality == 0) {
            Draw(*main, targets, kPostBrushOutlineSimple, PostParams(brushFlags));
        } else {
            Draw(*main, targets, kPostBrushOutline, PostParams(brushFlags));
            Draw(*main, targets, kPostBrushOffsetApply, PostParams(brushQuality > 1 ? 0x60000000u : 0x20000000u));
        }
        if (quality0 && outlineFilter) {
            Draw(*main, targets, kPostBrushOutlineBlurPrepare);
            Draw(*main, targets, kPostBrushOutlineBlur);
        }
    }
    if (motionBlur) Draw(*main, targets, kPostMotionBlur);
    RenderViewEntry* beforeColour = main->mEntries.mpLast;
    ZqPostEffectUtil::DrawColorMain(*main, targets, !state.mbAntialiasingPending && !state.mbScaled);
    RenderViewPass* colourPass = PassAppendedAfter(*main, beforeColour);

    ScenePassParams after;
    after.mPass = eRenderPass_Main_AfterPostEffects;
    const bool toBackBuffer = state.mbAntialiasingPending || state.mbScaled;
    if (toBackBuffer) {
        after.mRenderTargets = ZqRenderTargetIDSet(ZqRenderTargetID(eRenderTargetID_BackBuffer));
        after.mRenderTargets.SetDepthTarget(ZqRenderTargetID(eRenderTargetID_DepthBuffer));
    } else {
        after.mbRenderToDevice = true;
    }
    ScenePassSetup::_PrepareScenePassBase(after, views, viewCount, targets, "Main_AfterPostEffects");

    if (antialiasAfter) {
        const bool copyOnly = !state.mbScaled && !GameRender::spPostEffectAvailable(state.mAntialiasing);
        RenderViewEntry* beforeCopy = main->mEntries.mpLast;
        DrawAntialiasing(*main, targets, state.mAntialiasing, PostParams(0, 0, !state.mbScaled));
        if (copyOnly) {
            state.mpColourPass = colourPass;
            state.mpCopyPass = PassAppendedAfter(*main, beforeCopy);
        }
        // A scaled output keeps it pending: every anti-aliased scene after this one is anti-aliased too.
        state.mbAntialiasingPending = state.mbScaled;
    }
    ScenePassParams afterAA;
    afterAA.mPass = eRenderPass_Main_AfterAntialiasing;
    if (state.mbScaled) {
        afterAA.mRenderTargets = ZqRenderTargetIDSet(ZqRenderTargetID(eRenderTargetID_BackBuffer));
        afterAA.mRenderTargets.SetDepthTarget(ZqRenderTargetID(eRenderTargetID_DepthBuffer));
    } else {
        afterAA.mbRenderToDevice = true;
    }
    ScenePassSetup::_PrepareScenePassBase(afterAA, views, viewCount, targets, "Main_AfterPostEffects");
    if (state.mbScaled) Draw(*main, targets, kPostCopy, PostParams(0, 0, true));
    state.mbFirstView = false;
}

// Every other scene: the default passes into the game viewport, or, while anti-aliasing is pending, five
// passes into the back buffer followed by the anti-aliasing effect when it is applied after this scene.
void BuildPlainPath(FrameState& state, RenderSceneContext& context, RenderSceneView** views,
                    RenderViewParams params, bool antialiasAfter) {
    ZqRenderTargetContext& targets = *state.mpTargets;
    if (!state.mbAntialiasingPending) RenderDevice::GetGameRelativeViewport(params.mViewport);
    RenderSceneView* view = PushMainView(state, context, params);
    if (view == nullptr) return;
    views[0] = view;
    if (!state.mbAntialiasingPending) {
        ZqRenderClear clear;
        clear.mbClearDepth = true;
        clear.mbClearStencil = true;
        clear.mbClearColor = state.mbFirstView;
        view->PushDefaultPasses(clear);
    } else {
        static const char* const kNames[] = {"Main_Shadows", "Main_NoShadows", "Main_Alpha", "Main_AfterPostEffects",
                                             "Main_AfterAntialiasing"};
        for (int i = 0; i < 5; ++i) {
            RenderPassParams pass;
            pass.mPass = static_cast<ZqRenderPass>(eRenderPass_Main_Shadows + i);
            pass.mPassType = eRenderPassType_Main;
            pass.mRenderTargets = ZqRenderTargetIDSet(ZqRenderTargetID(eRenderTargetID_BackBuffer));
            pass.mRenderTargets.SetDepthTarget(ZqRenderTargetID(eRenderTargetID_DepthBuffer));
            pass.mClear.mbClearDepth = pass.mClear.mbClearStencil = i == 0;
            RenderViewPass* made = view->PushPass(pass, targets);
            if (made != nullptr) made->SetName("%s", kNames[i]);
        }
        if (antialiasAfter) {
            DrawAntialiasing(*view, targets, state.mAntialiasing, PostParams(0, 0, true));
            state.mbAntialiasingPending = state.mbScaled;
        }
    }
    state.mbFirstView = false;
}

void CallMainThreadCallbacks() {
    if (JobCallbacks* callbacks = JobCallbacks::Get()) callbacks->CallCallbacks(ThreadType(0));
}

}  // namespace

void GameRender::Initialize() {
    sbReportedNoSceneContexts = false;
    if (mGameRenderContext == nullptr)
        mGameRenderContext = new LinearHeap(kMainThreadHeapPageSize, eHeapType_FixedRegion);
}

void GameRender::Shutdown() {
    if (mGameRenderContext == nullptr) return;
    mGameRenderContext->ReleaseAll();
    delete mGameRenderContext;
    mGameRenderContext = nullptr;
}

void GameRender::PrepareSceneContext(RenderSceneContext& context, ::RenderFrame& frame, Scene* scene,
                                     unsigned categoryMask) {
    if (!scene->mbHidden) {
        RenderSceneParams params;
        params.mpScene = scene;
        params.mbPostEffects = scene->mbAfterEffectEnabled;
        context.mpFrameScene = frame.AllocateScene(params);
        if (context.mpFrameScene != nullptr) context.mpFrameScene->SetName("%s", scene->GetName().c_str());
    }
    context.mpScene = scene;
    context.mpCamera = scene->GetViewCamera().get();
    context.mName = Symbol(scene->GetName());
    context.mRenderLayer = scene->mRenderLayer;
    context.mbPostEffects = context.mpCamera != nullptr && scene->mbAfterEffectEnabled;
    context.mbAntialiased = context.mbPostEffects || scene->mbFXAntialiased;

    const LinkedList<RenderObjectInterface, 0>& objects = scene->GetRenderObjects();
    context.mCapacity = objects.GetCount();
    context.mCount = 0;
    context.mpEntries = nullptr;
    if (context.mCapacity <= 0 || mGameRenderContext == nullptr) return;
    context.mpEntries = mGameRenderContext->NewNoDestruct<RenderSceneContext::Entry>(context.mCapacity);
    if (context.mpEntries == nullptr) return;
    for (RenderObjectInterface* object = objects.GetHead(); object != nullptr && context.mCount < context.mCapacity;
         object = LinkedList<RenderObjectInterface, 0>::Next(object)) {
        if ((object->GetRenderCategory() & categoryMask) != categoryMask) continue;
        RenderSceneContext::Entry& entry = context.mpEntries[context.mCount++];
        entry.mpObject = object;
        entry.mName = object->GetName();
    }
}

void GameRender::AddRenderSceneView(RenderSceneContext& context, RenderSceneView* view) {
    if (view == nullptr || mGameRenderContext == nullptr) return;
    Camera* camera = view->GetCamera();
    for (int i = 0; i < context.mCount; ++i) {
        RenderSceneContext::Entry& entry = context.mpEntries[i];
        if (camera != nullptr && camera->IsAgentExcluded(entry.mName)) continue;
        entry.mViews.Add(*mGameRenderContext, view);
    }
}

void GameRender::RenderScene(RenderSceneContext& context, const RenderParameters& parameters) {
    if (spCullScene != nullptr) spCullScene(context, parameters);
    for (int i = 0; i < context.mCount; ++i) {
        RenderSceneContext::Entry& entry = context.mpEntries[i];
        entry.mpObject->Render(entry.mViews, parameters);
    }
}

bool GameRender::RenderFrame() {
    GameRenderFrameSource& source = sFrameSource;
    if (source.mpBeginFrame == nullptr || !source.mpBeginFrame()) return false;
    if (source.mpCheckFailedFrames != nullptr) source.mpCheckFailedFrames();
    ::RenderFrame* frame = source.mpGetCurrentFrame != nullptr ? source.mpGetCurrentFrame() : nullptr;
    const uint32_t frameIndex = source.mpGetCurrentFrameIndex != nullptr ? source.mpGetCurrentFrameIndex() : 0;
    if (frame == nullptr || mGameRenderContext == nullptr) {
        // A slot without a frame or a step that was never initialized: hand the slot back untouched.
        if (source.mpEndFrame != nullptr) source.mpEndFrame();
        if (source.mpSubmitCurrentFrame != nullptr) source.mpSubmitCurrentFrame();
        return false;
    }
    ZqEffectCache::UpdateMainThread(frameIndex);
    LinearHeap& heap = *mGameRenderContext;

    RenderJobManager jobs(heap);
    jobs.Begin();
    FrameState state;
    state.mpFrame = frame;
    state.mpJobs = &jobs;
    state.mAntialiasing = ZqPostEffectUtil::GetAntialiasingEffect();
    state.mQuality = RenderConfiguration::GetQuality();
    state.mbScaled = RenderConfiguration::IsScaled();
    state.mbGlow = RenderConfiguration::TestFeature(eRenderFeature_Glow);
    state.mbBrush = RenderConfiguration::TestFeature(eRenderFeature_Brush);
    state.mbShadowsAllowed = RenderConfiguration::TestFeature(eRenderFeature_Shadows) &&
                             (RenderDevice::mRenderCaps & (1u << 5)) != 0 &&
                             (state.mQuality == eRenderQuality_0 || (RenderDevice::mRenderCaps & (1u << 2)) != 0);

    ZqRenderTargetContext targets(heap);
    RenderShadowContext shadows;
    state.mpTargets = &targets;
    state.mpShadows = &shadows;
    state.mShadowStart = TimeStamp::GetCycles();

    // One context per active scene and a spare cleared one after them.
    const int sceneCount = Scene::msActiveSceneList.GetCount();
    TempBuffer contextBuffer;
    auto* contexts = static_cast<RenderSceneContext*>(spAllocateSceneContexts(
        contextBuffer, static_cast<int>(sizeof(RenderSceneContext)) * (sceneCount + 1), 16));
    const int contextCapacity = contexts != nullptr ? sceneCount + 1 : 0;
    for (int i = 0; i < contextCapacity; ++i) new (contexts + i) RenderSceneContext();
    // Without the block no scene is prepared or drawn this frame; the frame still goes through empty.
    const int sceneSlots = contexts != nullptr ? sceneCount : 0;
    if (contexts == nullptr && !sbReportedNoSceneContexts) {
        sbReportedNoSceneContexts = true;
        if (ConsoleBase::pgCon != nullptr)
            Console_Printf("Game render: no memory for the contexts of %d scenes: their frames are not drawn\n",
                           sceneCount);
    }

    int visible = 0;
    for (Scene* scene = Scene::msActiveSceneList.GetHead(); scene != nullptr && visible < sceneSlots;
         scene = LinkedList<Scene, 0>::Next(scene)) {
        if (scene->mbHidden) continue;
        scene->RenderBegin(&jobs);
        RenderSceneContext& context = contexts[visible++];
        PrepareSceneContext(context, *frame, scene, eRenderObjectCategory_Visible);
        if (state.mAntialiasing != -1 && context.mbAntialiased) state.mbAntialiasingPending = true;
    }
    // In render-layer order, scenes of one layer kept in list order: an insertion sort in place (a handful of
    // scenes), which unlike std::stable_sort takes no buffer from the heap in every frame.
    for (int i = 1; i < visible; ++i) {
        RenderSceneContext* at = std::upper_bound(contexts, contexts + i, contexts[i],
                                                  [](const RenderSceneContext& a, const RenderSceneContext& b) {
                                                      return a.mRenderLayer < b.mRenderLayer;
                                                  });
        std::rotate(at, contexts + i, contexts + i + 1);
    }
    int total = visible;
    for (Scene* scene = Scene::msActiveSceneList.GetHead(); scene != nullptr && total < sceneSlots;
         scene = LinkedList<Scene, 0>::Next(scene)) {
        if (scene->mbHidden) PrepareSceneContext(contexts[total++], *frame, scene, eRenderObjectCategory_Visible);
    }

    for (int i = 0; i < visible && spPrepareRenderTextureView != nullptr; ++i) {
        for (SceneRenderTexture* texture = contexts[i].mpScene->mRenderTextureList.GetHead(); texture != nullptr;
             texture = LinkedList<SceneRenderTexture, 0>::Next(texture))
            spPrepareRenderTextureView(texture, contexts[i], targets, contexts, total);
    }

    for (int i = 0; i < visible; ++i) {
        RenderSceneContext& context = contexts[i];
        if (context.mpCamera == nullptr || context.mpFrameScene == nullptr) continue;
        Scene* scene = context.mpScene;
        const int slots = scene->GetViewportCount() + 1;
        TempBuffer viewBuffer;
        auto* views = static_cast<RenderSceneView**>(viewBuffer.Allocate(int(sizeof(RenderSceneView*)) * slots, 16));
        if (views == nullptr) continue;
        std::memset(views, 0, sizeof(RenderSceneView*) * static_cast<size_t>(slots));
        int viewCount = 1;
        for (SceneViewport* viewport = scene->mViewportList.GetHead(); viewport != nullptr;
             viewport = LinkedList<SceneViewport, 0>::Next(viewport)) {
            Agent* agent = viewport->GetViewportAgent();
            if (agent == nullptr || agent->mbHidden || spPrepareViewportView == nullptr || viewCount >= slots)
                continue;
            if (RenderSceneView* view = spPrepareViewportView(viewport, *context.mpFrameScene, targets))
                views[viewCount++] = view;
        }

        // The next entry is the next visible scene, the first hidden one, or the spare cleared entry.
        const bool antialiasAfter = state.mbAntialiasingPending && context.mbAntialiased &&
                                    (!contexts[i + 1].mbAntialiased || state.mbScaled);
        RenderViewParams params;
        params.mpCamera = context.mpCamera;
        if (i == 0 && scene->mbAfterEffectEnabled)
            BuildPostEffectPath(state, context, views, viewCount, params, antialiasAfter);
        else
            BuildPlainPath(state, context, views, params, antialiasAfter);
        for (int v = 0; v < viewCount; ++v) AddRenderSceneView(context, views[v]);
    }

    RenderParameters parameters;
    parameters.mpFrame = frame;
    parameters.mpJobManager = &jobs;
    parameters.mpTargetContext = &targets;
    parameters.mFrameIndex = frameIndex;
    for (int i = 0; i < total; ++i) RenderScene(contexts[i], parameters);
    FoldCopy(state);

    if (visible > 0 && contexts[0].mpFrameScene != nullptr) {
        RenderViewParams gameParams;
        gameParams.mpCamera = contexts[0].mpCamera;
        RenderDevice::GetGameRelativeViewport(gameParams.mViewport);
        RenderViewParams fullParams;
        fullParams.mpCamera = contexts[0].mpCamera;
        RenderSceneView* gameView = frame->PushView(*contexts[0].mpFrameScene, gameParams);
        RenderSceneView* fullView = frame->PushView(*contexts[0].mpFrameScene, fullParams);
        const ZqRenderClear nothing;
        if (gameView != nullptr) gameView->PushDefaultPasses(nothing);
        if (fullView != nullptr) fullView->PushDefaultPasses(nothing);
        RenderOverlayParams overlay;
        overlay.mpGameView = gameView;
        overlay.mpFullView = fullView;
        overlay.mpCamera = contexts[0].mpCamera;
        overlay.mpFrameScene = contexts[0].mpFrameScene;
        overlay.mFrameIndex = frameIndex;
        if (spRenderOverlay != nullptr && gameView != nullptr && fullView != nullptr) spRenderOverlay(overlay);
    }

    jobs.End();
    if (shadows.HasShadowWork()) {
        RenderShadow::ApplyShadowmaps(targets, shadows, state.mQuality == eRenderQuality_0);
        const double ms = double(TimeStamp::GetCycles() - state.mShadowStart) * TimeStamp::SecondsPerCycle() * 1000.0;
        Metrics::mShadowFrameTime[Metrics::mShadowFrameTimeIndex & 1] += static_cast<float>(ms);
    }

    frame->Finalize(targets);
    if (source.mpEndFrame != nullptr) source.mpEndFrame();
    CallMainThreadCallbacks();
    if (source.mpSubmitCurrentFrame != nullptr) source.mpSubmitCurrentFrame();
    RenderDevice::UpdateDevice();
    CallMainThreadCallbacks();

    for (int i = 0; i < visible; ++i) contexts[i].mpScene->RenderEnd();
    for (int i = 0; i < contextCapacity; ++i) contexts[i].~RenderSceneContext();
    heap.FreeAll();
    return visible > 0;
}

void GameRender::_ResetMotionBlur() {
    spCurrentCamera = nullptr;
    sPrevFrameCameraPosition = Vector3();
    sPrevFrameCameraViewDirection = Vector3();
}

bool GameRender::_UpdateMotionBlur(Scene*, Camera* camera) {
    if (camera == nullptr || camera != spCurrentCamera) {
        spCurrentCamera = camera;
        return false;
    }
    if (camera->mbFXMotionBlurDelay) {
        spCurrentCamera = camera;
        camera->ResetMotionBlurDelay();
        return false;
    }
    Agent* agent = camera->mpAgent.get();
    const Vector3 position = agent != nullptr ? agent->GetWorldPosition() : Vector3();
    const Quaternion orientation = agent != nullptr ? agent->GetWorldQuaternion() : Quaternion();
    Vector3 forward = Vector3::Forward * orientation;
    if (forward.LengthSquared() >= 1e-20f) forward = forward * (1.0f / std::sqrt(forward.LengthSquared()));

    bool refused = false;
    if (camera->GetFXMotionBlurMovementThresholdActive()) {
        const Vector3 moved = position - sPrevFrameCameraPosition;
        const float distance = std::trunc(std::sqrt(moved.LengthSquared()));
        if (distance > camera->GetFXMotionBlurMovementThreshold()) refused = true;
    }
    if (camera->GetFXMotionBlurRotationThresholdActive()) {
        const float d = forward.Dot(sPrevFrameCameraViewDirection);
        if (d < 0.0f) {
            refused = true;
        } else {
            float degrees = std::trunc(camera->GetFXMotionBlurRotationThreshold());
            if (degrees < 0.0f) degrees = 0.0f;
            const float limit = degrees >= 180.0f ? 3.14159265f : degrees * 0.017453292f;
            // A frame without time cannot be measured: no blur rather than a division by zero.
            if (Metrics::mFrameTime <= 0.0f ||
                std::fabs(1.0f - d) * 0.033333335f / Metrics::mFrameTime > 1.0f - std::cos(limit))
                refused = true;
        }
    }
    spCurrentCamera = camera;
    sPrevFrameCameraPosition = position;
    sPrevFrameCameraViewDirection = forward;
    return !refused && camera->GetFXMotionBlurActive();
}
