#include "render/RenderFrame.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

#include "foundation/memory/LinearHeap.h"
#include "reflection/MetaClassDescription_Typed.h"
#include "render/RenderConfiguration.h"
#include "render/RenderDevice.h"
#include "render/RenderFrameUpdateList.h"
#include "render/ZqTexture.h"
#include "resource/HandleObjectInfo.h"
#include "scene/Camera.h"
#include "scene/Scene.h"

namespace {

// Appends `item` to a list linked through the item's `prev` and `next` members.
template <class List, class T, class Link>
void FrameListAppend(List& list, T* item, Link T::*prev, Link T::*next) {
    item->*prev = list.mpLast;
    item->*next = nullptr;
    if (list.mpLast != nullptr)
        list.mpLast->*next = item;
    else
        list.mpFirst = item;
    list.mpLast = item;
    ++list.mCount;
}

template <class List, class T, class Link>
void FrameListPrepend(List& list, T* item, Link T::*prev, Link T::*next) {
    item->*prev = nullptr;
    item->*next = list.mpFirst;
    if (list.mpFirst != nullptr)
        list.mpFirst->*prev = item;
    else
        list.mpLast = item;
    list.mpFirst = item;
    ++list.mCount;
}

// Empties the list, clearing every item's links.
template <class List, class T, class Link>
void FrameListUnlinkAll(List& list, Link T::*prev, Link T::*next) {
    T* item = list.mpFirst;
    while (item != nullptr) {
        T* following = static_cast<T*>(item->*next);
        item->*prev = nullptr;
        item->*next = nullptr;
        item = following;
    }
    list = List();
}

template <class T>
T* FrameNew(LinearHeap& heap) {
    void* memory = heap.InternalAllocate(sizeof(T), 16);
    return memory != nullptr ? new (memory) T() : nullptr;
}

const char* FormatNameV(LinearHeap& heap, const char* format, va_list args)
    __attribute__((format(printf, 2, 0)));
const char* FormatNameV(LinearHeap& heap, const char* format, va_list args) {
    return RenderFrame::AllocateNameV(heap, format, args);
}

bool GammaCorrect() {
    return RenderDevice::mRenderPrefs.mbGammaCorrect;
}

// The scene texture a handle names, stamped used this frame and loaded when it can be; null without one.
ZqTexture* FrameSceneTexture(const HandleBase& handle) {
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    if (info == nullptr || info->mObjectName.mCrc64 == 0) return nullptr;
    info->mLastUsedFrame.store(HandleObjectInfo::smCurrentFrame.load(std::memory_order_relaxed),
                               std::memory_order_relaxed);
    info->mLockFrame = HandleObjectInfo::smCurrentLockFrame.load(std::memory_order_relaxed);
    if (info->mpObject.load(std::memory_order_acquire) == nullptr && handle.Loadable())
        info->EnsureIsLoaded();
    if (info->mpClassDescription != MetaClassDescription_Typed<ZqTexture>::GetMetaClassDescription())
        return nullptr;
    return static_cast<ZqTexture*>(info->mpObject.load(std::memory_order_acquire));
}

}  // namespace

ZqRenderPassType ZqRenderPass_GetDeviceType(ZqRenderPass pass) {
    if (pass == eRenderPass_GBuffer || pass == eRenderPass_GBuffer_Simple) return eRenderPassType_GBuffer;
    if (pass == eRenderPass_None) return eRenderPassType_None;
    return eRenderPassType_Main;
}

bool RenderScene_GetBrushPostEffectEnabled(const Scene* scene) {
    return scene != nullptr && RenderConfiguration::TestFeature(eRenderFeature_Brush) &&
           (scene->mbBrushDOFEnable || scene->mbBrushOutlineEnable);
}

// ---- Frame.

RenderFrame::RenderFrame(LinearHeap& heap, unsigned frameIndex, RenderFrameUpdateList& updateList)
    : mpHeap(&heap), mFrameIndex(frameIndex), mpUpdateList(&updateList) {
    if (!RenderConfiguration::TestFeature(eRenderFeature_LinearDepth)) mFlags |= kFlag_NoLinearDepth;
}

void RenderFrame::PrepareGlobalParameters() {
    ZqEffectParameterTextures textures;
    textures.SetRenderTarget(ZqEffectParameterType(eEffectParameter_FirstSampler + 11),
                             eRenderTargetID_LinearDepth);
    textures.SetRenderTarget(ZqEffectParameterType(eEffectParameter_FirstSampler + 15),
                             eRenderTargetID_Occlusion);
    ZqEffectParameterTypes types;
    textures.SetParameters(types);
    mpGlobalGroup = mGlobalParameters.AllocateParameters(*mpHeap, types);
    if (mpGlobalGroup != nullptr) mpGlobalGroup->SetTextures(textures);
}

RenderFrameScene* RenderFrame::_NewScene(const RenderSceneParams& params) {
    RenderFrameScene* scene = FrameNew<RenderFrameScene>(*mpHeap);
    scene->mpHeap = mpHeap;
    scene->mFrameIndex = mFrameIndex;
    scene->mpFrame = this;
    scene->mSceneParams = params;
    scene->mParams.mFlags = mFlags;
    scene->mParameters = mGlobalParameters;
    return scene;
}

RenderFrameScene* RenderFrame::AllocateScene(const RenderSceneParams& params) {
    RenderFrameScene* frameScene = _NewScene(params);
    const Scene* scene = params.mpScene;
    ZqEffectSceneParams& p = frameScene->mParams;

    ZqEffectParameterTextures textures;
    if (scene != nullptr) {
        const HandleBase* handles[3] = {&scene->mhBrushNearTexture, &scene->mhBrushFarTexture,
                                        &scene->mhLightEnvReflectionTexture};
        for (int i = 0; i < 3; ++i) {
            ZqTexture* texture = FrameSceneTexture(*handles[i]);
            if (texture == nullptr) continue;
            mpUpdateList->UpdateTextureStreaming(texture, eTextureStreaming_Full, 0.0f);
            textures.SetTexture(ZqEffectParameterType(eEffectParameter_FirstSampler + 5 + i), texture);
        }
    }
    ZqEffectParameterTypes types;
    types.Set(eEffectParameter_BufferScene);
    textures.SetParameters(types);
    frameScene->mpSceneGroup = frameScene->mParameters.AllocateParametersWithBuffer(*mpHeap, types);
    if (frameScene->mpSceneGroup != nullptr) frameScene->mpSceneGroup->SetTextures(textures);

    p.mbHDR = params.mbPostEffects;
    p.mShadowColor = scene != nullptr ? scene->mShadowColor : Color(0.0f, 0.0f, 0.0f, 0.0f);
    if (scene != nullptr && scene->GetFXColorActive()) {
        p.mColorPlaneColor = scene->GetFXColor();
        p.mColorPlaneColor.a = scene->GetFXColorOpacity();
        p.mFlags |= kFlag_FXColor;
    } else {
        p.mColorPlaneColor = Color(0.0f, 0.0f, 0.0f, 0.0f);
    }
    if (scene != nullptr && scene->mbFogEnabled) {
        p.mFogColor = scene->mFogColor;
        p.mFogStart = scene->mFogStartDistance;
        p.mFogEnd = scene->mFogEndDistance;
    } else {
        p.mFogColor = Color(0.0f, 0.0f, 0.0f, 0.0f);
    }
    if (scene != nullptr && scene->mbLightEnvReflectionEnabled) p.mFlags |= kFlag_Reflection;
    if (RenderScene_GetBrushPostEffectEnabled(scene)) p.mFlags |= kFlag_BrushPostEffect;
    if (GammaCorrect()) {
        p.mFogColor.GammaToLinear();
        p.mShadowColor.GammaToLinear();
        p.mColorPlaneColor.GammaToLinear();
    }
    if (frameScene->mpSceneGroup != nullptr) {
        void* data = frameScene->mpSceneGroup->UpdateParameterBufferData(
            *mpUpdateList, eEffectParameter_BufferScene, sizeof(ZqEffectParameter_BufferScene));
        if (data != nullptr)
            ZqEffectSceneUtil::SetParameters(*static_cast<ZqEffectParameter_BufferScene*>(data), p);
    }
    FrameListAppend(mScenes, frameScene, &RenderFrameScene::mpPrev, &RenderFrameScene::mpNext);
    return frameScene;
}

RenderFrameScene* RenderFrame::AllocateEmptyScene() {
    RenderFrameScene* scene = _NewScene(RenderSceneParams());
    FrameListAppend(mScenes, scene, &RenderFrameScene::mpPrev, &RenderFrameScene::mpNext);
    return scene;
}

RenderSceneView* RenderFrame::PushView(RenderFrameScene& scene, const RenderViewParams& params) {
    RenderSceneView* view = scene.AllocateView(params);
    PushView(view);
    return view;
}

void RenderFrame::PushView(RenderSceneView* view) {
    FrameListAppend(mViews, view, &RenderSceneView::mpPrev, &RenderSceneView::mpNext);
}

RenderSceneView* RenderFrame::PushFrontView(RenderFrameScene& scene, const RenderViewParams& params) {
    RenderSceneView* view = scene.AllocateView(params);
    PushFrontView(view);
    return view;
}

void RenderFrame::PushFrontView(RenderSceneView* view) {
    FrameListPrepend(mViews, view, &RenderSceneView::mpPrev, &RenderSceneView::mpNext);
}

char* RenderFrame::AllocateName(const char* format, ...) {
    va_list args;
    va_start(args, format);
    char* name = AllocateNameV(*mpHeap, format, args);
    va_end(args);
    return name;
}

char* RenderFrame::AllocateNameV(LinearHeap& heap, const char* format, va_list args) {
    char buffer[1024];
    const int written = std::vsnprintf(buffer, sizeof buffer, format, args);
    const size_t length = written < 0 ? 0 : std::min<size_t>(size_t(written), sizeof buffer - 1);
    char* name = static_cast<char*>(heap.InternalAllocate(length + 1, 1));
    if (name == nullptr) return nullptr;
    std::memcpy(name, buffer, length);
    name[length] = '\0';
    return name;
}

void RenderFrame::Finalize(ZqRenderTargetContext& context, const ZqRenderTargetConstants* constants) {
    ZqRenderTargetUtil::InitializeList(mRenderTargets, *mpHeap, context, constants);
    for (RenderFrameScene* scene = mScenes.mpFirst; scene != nullptr; scene = scene->mpNext)
        scene->_FinalizeParameters();
}

void RenderFrame::Clear() {
    RenderGeometry::Reset(mDynamicGeometry);
    for (RenderFrameScene* scene = mScenes.mpFirst; scene != nullptr; scene = scene->mpNext)
        FrameListUnlinkAll(scene->mPasses, &RenderViewPass::mpPrevScenePass,
                           &RenderViewPass::mpNextScenePass);
    FrameListUnlinkAll(mScenes, &RenderFrameScene::mpPrev, &RenderFrameScene::mpNext);
    for (RenderSceneView* view = mViews.mpFirst; view != nullptr; view = view->mpNext) view->_Clear();
    FrameListUnlinkAll(mViews, &RenderSceneView::mpPrev, &RenderSceneView::mpNext);
}

// ---- Frame scene.

void RenderFrameScene::SetName(const char* format, ...) {
    va_list args;
    va_start(args, format);
    mpName = FormatNameV(*mpHeap, format, args);
    va_end(args);
}

RenderSceneView* RenderFrameScene::AllocateView(const RenderViewParams& params) {
    RenderSceneView* view = FrameNew<RenderSceneView>(*mpHeap);
    static std::atomic<uint64_t> sViewSerial{0};
    view->mSerial = ++sViewSerial;
    view->mpHeap = mpHeap;
    view->mFrameIndex = mFrameIndex;
    view->mpScene = this;
    view->mParams = params;
    view->mFlags = mParams.mFlags;
    if (view->mParams.mpCamera == nullptr) {
        Camera* camera = mpHeap->New<Camera>();
        camera->SetOrthoParameters(0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f);
        camera->SetNearClip(0.0f);
        camera->SetFarClip(1.0f);
        view->mParams.mpCamera = camera;
    }
    return view;
}

ZqEffectParameterGroupStack RenderFrameScene::_GetParametersForPass(Camera* camera, int width, int height,
                                                                    const ZqRenderViewport& viewport) {
    for (RenderPassParameterRecord* r = mRecords.mpFirst; r != nullptr; r = r->mpNext)
        if (r->mWidth == width && r->mHeight == height && r->mViewport == viewport && r->mpCamera == camera)
            return r->mParameters;
    RenderPassParameterRecord* record = FrameNew<RenderPassParameterRecord>(*mpHeap);
    if (record == nullptr) return mParameters;
    record->mpCamera = camera;
    record->mViewport = viewport;
    record->mWidth = width;
    record->mHeight = height;
    ZqEffectParameterTypes types;
    types.Set(eEffectParameter_BufferCamera);
    const Scene* scene = GetScene();
    if (scene != nullptr && scene->mbAfterEffectEnabled) {
        types.Set(eEffectParameter_BufferPost);
        types.Set(eEffectParameter_BufferBrush);
    }
    record->mParameters = mParameters;
    record->mpGroup = record->mParameters.AllocateParametersWithBuffer(*mpHeap, types);
    FrameListAppend(mRecords, record, &RenderPassParameterRecord::mpPrev, &RenderPassParameterRecord::mpNext);
    return record->mParameters;
}

void RenderFrameScene::_GetPostParameters(const Scene& scene, Camera& camera, int width, int height,
                                          ZqEffectPostParams& post, ZqEffectBrushParams& brush) {
    post = ZqEffectPostParams();
    post.mScreenSpaceDepthScale = 1.0f;
    post.mScreenSpaceDepthOffset = 0.0f;
    post.mLevelsWhite = scene.mFXLevelsWhite;
    post.mLevelsBlack = scene.mFXLevelsBlack;
    post.mLevelsIntensity = scene.mFXLevelsIntensity;
    post.mTonemapIntensity = scene.mFXTonemapIntensity;
    post.mTonemap = {scene.mFXTonemapBlack,
                     scene.mFXTonemapWhite,
                     scene.mFXTonemapFilmicPivot,
                     scene.mFXTonemapFilmicShoulderIntensity,
                     scene.mFXTonemapFilmicToeIntensity,
                     scene.mbFXTonemapFilmicSign};
    post.mTonemapFar = {scene.mFXTonemapFarFilmicBlack,        scene.mFXTonemapFarFilmicWhite,
                        scene.mFXTonemapFarFilmicPivot,        scene.mFXTonemapFarFilmicShoulderIntensity,
                        scene.mFXTonemapFarFilmicToeIntensity, scene.mbFXTonemapFarFilmicSign};
    post.mTonemapRGB.mBlackPoints = scene.mFXTonemapFilmicRGBBlacks;
    post.mTonemapRGB.mWhitePoints = scene.mFXTonemapFilmicRGBWhites;
    post.mTonemapRGB.mPivots = scene.mFXTonemapFilmicRGBPivots;
    post.mTonemapRGB.mShoulderIntensities = scene.mFXTonemapFilmicRGBShoulderIntensities;
    post.mTonemapRGB.mToeIntensities = scene.mFXTonemapFilmicRGBToeIntensities;
    post.mTonemapRGBFar.mBlackPoints = scene.mFXTonemapFilmicRGBFarBlacks;
    post.mTonemapRGBFar.mWhitePoints = scene.mFXTonemapFilmicRGBFarWhites;
    post.mTonemapRGBFar.mPivots = scene.mFXTonemapFilmicRGBFarPivots;
    post.mTonemapRGBFar.mShoulderIntensities = scene.mFXTonemapFilmicRGBFarShoulderIntensities;
    post.mTonemapRGBFar.mToeIntensities = scene.mFXTonemapFilmicRGBFarToeIntensities;
    for (int i = 0; i < 3; ++i) {
        post.mTonemapRGB.mbNegativeSigns[i] = scene.mbFXTonemapFilmicRGBSigns[i];
        post.mTonemapRGBFar.mbNegativeSigns[i] = scene.mbFXTonemapFilmicRGBFarSigns[i];
    }
    post.mBloomThreshold = scene.mFXBloomThreshold;
    post.mBloomIntensity = scene.mFXBloomIntensity;

    const bool highQuality = RenderConfiguration::GetQuality() == eRenderQuality_0;
    post.mQualityFactorA = highQuality ? 1.0f : 0.5f;
    post.mQualityFactorB = highQuality ? 0.5f : 1.0f;
    post.mQualityBlurWidth = highQuality ? 4.0f : 2.0f;

    const float nearClip = camera.mNearClip;
    const float farClip = camera.GetFarClip();
    float hfov = 0.0f;
    float vfov = 0.0f;
    camera.GetAdjustedFOV(hfov, vfov);
    post.mZRange = farClip - nearClip;
    post.mZNearClip = nearClip;
    post.mFarClip = farClip;
    post.mFocalFactor = camera.mFocalLength;
    post.mTargetWidth = width;
    post.mTargetHeight = height;
    post.mbFOVAdjust = scene.mbFXDOFFieldOfViewAdjustEnabled;

    float dofNear = 0.0f, dofFar = 0.0f, nearFalloff = 0.0f, farFalloff = 0.0f;
    float nearMax = 0.0f, farMax = 0.0f, debug = 0.0f, coverage = 0.0f;
    bool dof = true;
    if (camera.mbDOFEnabled) {
        camera.GetDOFParameters(dofFar, dofNear, farFalloff, nearFalloff, farMax, nearMax, debug, coverage);
    } else if (scene.mbFXDOFEnabled) {
        dofNear = scene.mFXDOFNear;
        dofFar = scene.mFXDOFFar;
        nearFalloff = scene.mFXDOFNearFallOff;
        farFalloff = scene.mFXDOFFarFallOff;
        nearMax = scene.mFXDOFNearMax;
        farMax = scene.mFXDOFFarMax;
        debug = scene.mFXDOFDebug;
        coverage = scene.mFXDOFCoverageBoost;
    } else {
        dof = false;
    }
    if (dof) {
        coverage = std::max(coverage, 0.0f);
        nearFalloff = std::max(nearFalloff, 0.01f);
        farFalloff = std::max(farFalloff, 0.01f);
        nearMax = std::clamp(nearMax, 0.0f, 1.0f);
        farMax = std::clamp(farMax, 0.0f, 1.0f);
        if (dofFar <= 0.0f) dofFar = farClip;

        // A game size of 0 (no device yet) counts as 1, so that no value becomes NaN.
        int gameWidth = 0;
        int gameHeight = 0;
        RenderDevice::GetGameResolution(gameWidth, gameHeight);
        const float m = float(std::max(std::max(gameWidth, gameHeight), 1));
        const float r = 5.0f / m;
        float size = m * r;
        if (size < 2.0f) size = 0.0f;
        post.mDOFKernelRatio = r / (r >= 0.0001f ? r : 0.0001f);
        post.mDOFKernelSize = size;
        post.mDOFInvKernelSize = size >= 0.000001f ? 1.0f / size : 1000000.0f;
        post.mDOFKernelBase = 5.0f;
        post.mNearBlurScale = (r / nearFalloff) * m * 0.2f;
        post.mFarBlurScale = (r / farFalloff) * m * 0.2f;

        post.mDOFNear = dofNear;
        post.mDOFFar = dofFar;
        post.mDOFNearFalloff = nearFalloff;
        post.mDOFFarFalloff = farFalloff;
        post.mDOFNearMax = nearMax;
        post.mDOFFarMax = farMax;
        post.mDOFDebug = debug;
        post.mDOFCoverageBoost = coverage;
        post.mNearBlurryPlaneZ = -(dofNear - nearFalloff);
        post.mNearSharpPlaneZ = -dofNear;
        post.mFarSharpPlaneZ = -dofFar;
        post.mFarBlurryPlaneZ = -(dofFar + farFalloff);
        if (scene.mbFXDOFAutoFocusEnabled) {
            float first = 0.0f;
            float second = 0.0f;
            const_cast<Scene&>(scene).ComputeAutoFocusRange(&camera, &first, &second);
            if (second <= first) {
                post.mDOFFocusNear = 0.0f;
                post.mDOFFocusFar = farClip;
            } else {
                post.mDOFFocusNear = first;
                post.mDOFFocusFar = second;
            }
        }
    }
    post.mDOFVignetteMax = scene.mFXDOFVignetteMax;

    post.mVignetteTint = scene.mFXVignetteTint;
    post.mVignetteFalloff = scene.mFXVignetteFallOff;
    post.mVignetteCenter = scene.mFXVignetteStart;
    post.mVignetteCorners = scene.mFXVignetteEnd;
    post.mRadialBlurTint = camera.GetFXRadialBlurTint();
    post.mRadialBlurTint.a = camera.GetFXRadialBlurTintIntensity();
    post.mRadialBlurInRadius = camera.GetFXRadialBlurInRadius();
    post.mRadialBlurOutRadius = camera.GetFXRadialBlurOutRadius();
    post.mRadialBlurIntensity = camera.GetFXRadialBlurIntensity();
    post.mRadialBlurScale = camera.GetFXRadialBlurScale();
    post.mMotionBlurIntensity = camera.GetFXMotionBlurIntensity();
    if (GammaCorrect()) {
        post.mRadialBlurTint.GammaToLinear();
        post.mVignetteTint.GammaToLinear();
    }

    brush = ZqEffectBrushParams();
    brush.mOutlineSize = scene.mBrushOutlineSize;
    brush.mOutlineThreshold = scene.mBrushOutlineThreshold;
    brush.mOutlineColorThreshold = scene.mBrushOutlineColorThreshold;
    brush.mOutlineFalloff = scene.mBrushOutlineFalloff;
    brush.mOutlineScale = scene.mBrushOutlineScale;
    brush.mFarPlane = scene.mBrushFar;
    brush.mFarPlaneRamp = scene.mBrushFarFalloff;
    brush.mNearScale = scene.mBrushNearScale;
    brush.mNearDetail = scene.mBrushNearDetail;
    brush.mFarScale = scene.mBrushFarScale;
    brush.mFarDetail = scene.mBrushFarDetail;
    brush.mFarMaxScale = scene.mBrushFarMaxScale;
    brush.mFarScaleBoost = scene.mBrushFarScaleBoost;
    brush.mDistanceScale = farClip;
    brush.mFocalFactor = camera.mFocalLength;
    brush.mHFOV = hfov;
    brush.mVFOV = vfov;
    brush.mTargetWidth = width;
    brush.mTargetHeight = height;
    brush.mbFocalFactor = scene.mbFXDOFFieldOfViewAdjustEnabled;
}

void RenderFrameScene::_FinalizeParameters() {
    RenderFrameUpdateList& list = mpFrame->GetUpdateList();
    const Scene* scene = GetScene();
    const bool postEffects = scene != nullptr && scene->mbAfterEffectEnabled;
    for (RenderPassParameterRecord* r = mRecords.mpFirst; r != nullptr; r = r->mpNext) {
        if (r->mpGroup == nullptr) continue;
        ZqEffectCameraParams camera;
        ZqEffectCameraUtil::GetParametersForCamera(camera, r->mpCamera);
        camera.mViewportX = r->mViewport.mX;
        camera.mViewportY = r->mViewport.mY;
        camera.mViewportWidth = r->mViewport.mWidth;
        camera.mViewportHeight = r->mViewport.mHeight;
        camera.mTargetWidth = r->mWidth;
        camera.mTargetHeight = r->mHeight;
        if (void* data = r->mpGroup->UpdateParameterBufferData(list, eEffectParameter_BufferCamera,
                                                               sizeof(ZqEffectParameter_BufferCamera)))
            ZqEffectCameraUtil::SetParameters(*static_cast<ZqEffectParameter_BufferCamera*>(data), camera);
        if (!postEffects || r->mpCamera == nullptr) continue;
        ZqEffectPostParams post;
        ZqEffectBrushParams brush;
        _GetPostParameters(*scene, *r->mpCamera, r->mWidth, r->mHeight, post, brush);
        if (void* data = r->mpGroup->UpdateParameterBufferData(list, eEffectParameter_BufferPost,
                                                               sizeof(ZqEffectParameter_BufferPost)))
            ZqEffectPostUtil::SetParameters(*static_cast<ZqEffectParameter_BufferPost*>(data), post);
        if (void* data = r->mpGroup->UpdateParameterBufferData(list, eEffectParameter_BufferBrush,
                                                               sizeof(ZqEffectParameter_BufferBrush)))
            ZqEffectBrushUtil::SetParameters(*static_cast<ZqEffectParameter_BufferBrush*>(data), brush);
    }
}

// ---- View.

void RenderSceneView::SetName(const char* format, ...) {
    va_list args;
    va_start(args, format);
    mpName = FormatNameV(*mpHeap, format, args);
    va_end(args);
    mTag = 0;
}

Scene* RenderSceneView::GetScene() const {
    return mpScene != nullptr ? mpScene->GetScene() : nullptr;
}

RenderViewPass* RenderSceneView::GetScenePass(ZqRenderPass pass) const {
    return pass >= 0 && pass < eRenderPass_TableCount ? mpPassTable[pass] : nullptr;
}

RenderViewPass* RenderSceneView::_AllocatePass(const RenderPassParams& params,
                                               ZqRenderTargetContext* context) {
    RenderViewPass* pass = static_cast<RenderViewPass*>(mpHeap->InternalAllocate(sizeof(RenderViewPass), 16));
    if (pass == nullptr) return nullptr;
    new (pass) RenderViewPass(*mpHeap);
    pass->mpOwner = this;
    pass->mParams = params;
    int width = 0;
    int height = 0;
    if (params.mbRenderToDevice)
        RenderDevice::GetDeviceResolution(width, height);
    else if (context != nullptr)
        ZqRenderTargetUtil::GetResolution(*context, params.mRenderTargets, width, height);
    pass->mWidth = width;
    pass->mHeight = height;
    ZqViewportUtil::Set(pass->mViewport, params.mbUseOwnViewport ? params.mViewport : mParams.mViewport,
                        width, height);
    ZqViewportUtil::AddGutter(pass->mViewport, mParams.mGutter);
    pass->mParameters = mpScene->_GetParametersForPass(mParams.mpCamera, width, height, pass->mViewport);
    FrameListAppend(mpScene->mPasses, pass, &RenderViewPass::mpPrevScenePass,
                    &RenderViewPass::mpNextScenePass);
    return pass;
}

RenderViewPass* RenderSceneView::AllocatePass(const RenderPassParams& params,
                                              ZqRenderTargetContext& context) {
    return _AllocatePass(params, &context);
}

void RenderSceneView::_AppendEntry(RenderViewEntry* entry) {
    FrameListAppend(mEntries, entry, &RenderViewEntry::mpPrevEntry, &RenderViewEntry::mpNextEntry);
}

void RenderSceneView::_EnterPass(RenderViewPass* pass, ZqRenderTargetContext* context) {
    if (pass == nullptr) return;
    RenderSceneView* owner = pass->mpOwner;
    const ZqRenderPass type = pass->mParams.mPass;
    if (type >= 0 && type < eRenderPass_TableCount) owner->mpPassTable[type] = pass;
    if (!pass->mParams.mbRenderToDevice && context != nullptr)
        ZqRenderTargetUtil::AddReference(*context, pass->mParams.mRenderTargets);
    owner->mPasses.Set(type);
    _AppendEntry(pass);
}

RenderViewPass* RenderSceneView::PushPass(const RenderPassParams& params, ZqRenderTargetContext& context) {
    RenderViewPass* pass = _AllocatePass(params, &context);
    _EnterPass(pass, &context);
    return pass;
}

void RenderSceneView::PushPass(RenderViewPass* pass, ZqRenderTargetContext& context) {
    _EnterPass(pass, &context);
}

RenderViewPass* RenderSceneView::PushPass(RenderSceneView* other, const RenderPassParams& params,
                                          ZqRenderTargetContext& context) {
    RenderViewPass* pass = other->_AllocatePass(params, &context);
    _EnterPass(pass, &context);
    return pass;
}

void RenderSceneView::PushDefaultPasses(const ZqRenderClear& clear) {
    static constexpr const char* kNames[5] = {"Main_Shadows", "Main_NoShadows", "Main_Alpha",
                                              "Main_AfterPostEffects", "Main_AfterAntialiasing"};
    for (int i = 0; i < 5; ++i) {
        RenderPassParams params;
        params.mPass = ZqRenderPass(eRenderPass_Main_Shadows + i);
        params.mPassType = eRenderPassType_Main;
        params.mbRenderToDevice = true;
        if (i == 0) params.mClear = clear;
        // Device passes read no target sizes and take no references: no context is needed.
        RenderViewPass* pass = _AllocatePass(params, nullptr);
        _EnterPass(pass, nullptr);
        if (pass != nullptr) pass->SetName("%s", kNames[i]);
    }
}

void RenderSceneView::PushSubView(const RenderSubViewParams& params, RenderSceneView* view) {
    RenderSubViewEntry* entry = FrameNew<RenderSubViewEntry>(*mpHeap);
    if (entry == nullptr) return;
    entry->mKind = RenderViewEntry::eKind_SubView;
    entry->mParams = params;
    entry->mpView = view;
    _AppendEntry(entry);
}

RenderSceneView* RenderSceneView::PushSubView(const RenderSubViewParams& params) {
    RenderSceneView* view = mpScene->AllocateView(mParams);
    PushSubView(params, view);
    return view;
}

ZqRenderInst* RenderSceneView::PushRenderInst(ZqRenderPass type) {
    RenderViewPass* pass = GetScenePass(type);
    return pass != nullptr ? pass->PushRenderInst() : nullptr;
}

ZqRenderInst* RenderSceneView::PushRenderInst(ZqRenderPass type, const ZqRenderInst& inst) {
    RenderViewPass* pass = GetScenePass(type);
    return pass != nullptr ? pass->PushRenderInst(inst) : nullptr;
}

ZqRenderInst* RenderSceneView::PushRenderInst(ZqRenderPass type,
                                              const ZqEffectParameterGroupStack& parameters) {
    RenderViewPass* pass = GetScenePass(type);
    return pass != nullptr ? pass->PushRenderInst(parameters) : nullptr;
}

void RenderSceneView::AddRenderTargetReference(ZqRenderTargetContext& context, const ZqRenderTargetID& id) {
    ZqRenderTargetUtil::AddReference(*mpHeap, mReferences, context, id);
}

void RenderSceneView::AddRenderTargetReference(ZqRenderTargetContext& context,
                                               const ZqRenderTargetIDSet& set) {
    for (const ZqRenderTargetIDSet::ColorSlot& slot : set.mColor) AddRenderTargetReference(context, slot.mID);
    AddRenderTargetReference(context, set.mDepthID);
}

void RenderSceneView::_Clear() {
    for (RenderViewEntry* entry = mEntries.mpFirst; entry != nullptr; entry = entry->mpNextEntry)
        if (entry->mKind == RenderViewEntry::eKind_SubView) {
            RenderSceneView* view = static_cast<RenderSubViewEntry*>(entry)->mpView;
            if (view != nullptr && view != this) view->_Clear();
        }
    FrameListUnlinkAll(mEntries, &RenderViewEntry::mpPrevEntry, &RenderViewEntry::mpNextEntry);
}

// ---- Pass.

void RenderViewPass::SetName(const char* format, ...) {
    va_list args;
    va_start(args, format);
    mpName = FormatNameV(*mpHeap, format, args);
    va_end(args);
    mTag = 0;
}

ZqRenderInst* RenderViewPass::PushRenderInst() {
    ZqRenderInst* inst = FrameNew<ZqRenderInst>(*mpHeap);
    if (inst == nullptr) return nullptr;
    inst->mParameters = mParameters;
    mRenderInsts.AddRenderInst(inst);
    return inst;
}

ZqRenderInst* RenderViewPass::PushRenderInst(const ZqRenderInst& source) {
    void* memory = mpHeap->InternalAllocate(sizeof(ZqRenderInst), 16);
    if (memory == nullptr) return nullptr;
    ZqRenderInst* inst = new (memory) ZqRenderInst(source);
    inst->mpNext = nullptr;
    inst->mParameters = mParameters;
    inst->mParameters.PushParameters(*mpHeap, source.mParameters);
    mRenderInsts.AddRenderInst(inst);
    return inst;
}

ZqRenderInst* RenderViewPass::PushRenderInst(const ZqEffectParameterGroupStack& parameters) {
    ZqRenderInst* inst = FrameNew<ZqRenderInst>(*mpHeap);
    if (inst == nullptr) return nullptr;
    inst->mParameters = mParameters;
    inst->mParameters.PushParameters(*mpHeap, parameters);
    mRenderInsts.AddRenderInst(inst);
    return inst;
}

void RenderViewPass::AddRenderTargetReference(ZqRenderTargetContext& context, const ZqRenderTargetID& id) {
    ZqRenderTargetUtil::AddReference(*mpHeap, mReferences, context, id);
}

void RenderViewPass::AddRenderTargetReference(ZqRenderTargetContext& context,
                                              const ZqRenderTargetIDSet& set) {
    for (const ZqRenderTargetIDSet::ColorSlot& slot : set.mColor) AddRenderTargetReference(context, slot.mID);
    AddRenderTargetReference(context, set.mDepthID);
}
