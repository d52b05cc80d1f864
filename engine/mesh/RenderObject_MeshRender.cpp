// The per-frame road of the mesh object: preparation, view culling, the object, scene and light
// parameters, the light probe, texture streaming, motion blur, and the hand-over of every visible mesh
// record to the triangle-set submission. docs/mesh-rendering.md, "Drawing".
#include <cfloat>
#include <cmath>
#include <new>

#include "core/GameWindow.h"
#include "effects/ZqMaterialInstance.h"
#include "foundation/memory/LinearHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/memory/TempBuffer.h"
#include "mesh/D3DMesh.h"
#include "mesh/LightGroup.h"
#include "mesh/LightProbeData.h"
#include "mesh/MeshCulling.h"
#include "mesh/RenderObject_Mesh.h"
#include "reflection/Console.h"
#include "render/RenderConfiguration.h"
#include "render/RenderDevice.h"
#include "render/RenderFrame.h"
#include "render/RenderFrameUpdateList.h"
#include "render/RenderJobManager.h"
#include "render/ZqEffectBufferContents.h"
#include "render/ZqEffectLightsUtil.h"
#include "render/ZqEffectParameterBuffer.h"
#include "render/ZqEffectParameterType.h"
#include "render/ZqGFXResource.h"
#include "render/ZqMeshVertexFormat.h"
#include "render/ZqTexture.h"
#include "resource/HandleObjectInfo.h"
#include "scene/Agent.h"
#include "scene/Camera.h"
#include "scene/Scene.h"
#include "skeleton/SkeletonInstance.h"

namespace {

constexpr uint32_t kRmFeatureSpecularEnvironment = 0x10;
constexpr uint32_t kRmFeatureFog = 0x40;
constexpr uint32_t kRmFeatureColorCorrection = 0x80;
constexpr uint32_t kRmAllDynamicFeatures = (1u << eEffectFeature_DynamicCount) - 1u;
constexpr int kRmMotionBlurCountdown = 40;

static_assert(sizeof(ZqEffectParameter_BufferLights) == 624, "the lights buffer is 624 bytes");

// Stamps the handle's record used on this frame and on the current lock frame (so it is not unloaded).
void RmStamp(const HandleBase& handle) {
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    if (info == nullptr) return;
    info->mLastUsedFrame.store(HandleObjectInfo::smCurrentFrame.load(std::memory_order_relaxed),
                               std::memory_order_relaxed);
    info->mLockFrame = HandleObjectInfo::smCurrentLockFrame.load(std::memory_order_relaxed);
}

// The box scaled per axis (a negative scale swaps the sides of that axis).
BoundingBox RmScaleBox(const BoundingBox& box, const Vector3& s) {
    const Vector3 a = box.mMin * s, b = box.mMax * s;
    return BoundingBox(Vector3(std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmin(a.z, b.z)),
                       Vector3(std::fmax(a.x, b.x), std::fmax(a.y, b.y), std::fmax(a.z, b.z)));
}

Matrix4 RmScaling(const Vector3& s) {
    Matrix4 m;
    MatrixScaling(m, s.x, s.y, s.z);
    return m;
}

Matrix4 RmTranslation(const Vector3& t) {
    Matrix4 m;
    MatrixTranslation(m, t);
    return m;
}

Transform RmInverse(const Transform& t) {
    const Quaternion inverse = t.mRot.Conjugate();
    return Transform(inverse, (-t.mTrans) * inverse);
}

}  // namespace

// --- Preparation ---

void RenderObject_Mesh::PrepareToDraw() {
    if (mbPreparedToDraw) return;
    mbPreparedToDraw = true;
    if (!mpObjectParameters) {
        mpObjectParameters = new ZqEffectParameterBuffer();
        ZqEffectParameterUtil::InitializeForType(*mpObjectParameters, eEffectParameter_BufferObject,
                                                 GFXPlatformResourceUsage(1));
    }
    _RebuildMeshInstances();
    _InitializeLightGroups();
}

void RenderObject_Mesh::PrepareToRender(const PrepareToRenderParameters&) { PrepareToDraw(); }

// --- The frame ---

bool RenderObject_Mesh::_BeginFrame(const PagedList<RenderSceneView*, 4>& views, const RenderParameters& params,
                                    Transform& world, SkeletonInstance*& skeleton, Matrix4& culling) {
    if (!mbDraw || GameWindow::smpGameWin == nullptr || views.IsEmpty()) return false;
    PrepareToDraw();
    if (mMeshInstanceList.GetSize() == 0 || params.mpFrame == nullptr) return false;

    // World transform (through a borrowed skeleton when attached to one), cached matrices, culling matrix.
    world = mpAgent ? mpAgent->GetWorldTransform() : mWorldTransform;
    _GetSharedSkeletonAttachment(world);
    skeleton = _GetSkeletonInstance();
    _UpdateCachedTransform(world);
    culling = mWorldMatrix;
    if (skeleton != nullptr) {
        UpdateSkeletonAnimation(skeleton, !mbDrawnLastFrame, false);
        static const Symbol kRoot("root");
        if (SklNodeData* root = skeleton->GetNode(kRoot)) {
            Matrix4 rootMatrix;
            MatrixTransformation(rootMatrix, root->mNode.mLocalXform.mRot, root->mNode.mLocalXform.mTrans);
            culling = rootMatrix * mWorldMatrix;
        }
    }
    return true;
}

void RenderObject_Mesh::Render(const PagedList<RenderSceneView*, 4>& views, const RenderParameters& params) {
    // Culled together with the scene's other mesh objects this frame: the start of the frame is done and
    // the views are decided (MeshCulling.h); else the object starts and culls itself.
    const MeshCullingFrame* gathered =
        mpCullingFrame != nullptr && mCullingFrameIndex == params.mFrameIndex ? mpCullingFrame : nullptr;
    const int gatheredIndex = mCullingIndex;
    const MeshCullingFrame::FrameStart* start =
        gathered != nullptr ? gathered->GetVolume(gatheredIndex).mpStart : nullptr;
    if (start == nullptr) gathered = nullptr;
    mpCullingFrame = nullptr;
    mCullingIndex = -1;
    Transform world;
    SkeletonInstance* skeleton = nullptr;
    Matrix4 culling;
    if (start != nullptr) {
        world = start->mWorld;
        skeleton = start->mpSkeleton;
        culling = start->mCulling;
    } else if (!_BeginFrame(views, params, world, skeleton, culling)) {
        return;
    }

    const int quality = static_cast<int>(RenderConfiguration::GetQuality());
    Scene* scene = mpAgent ? mpAgent->GetScene() : GetScene();
    LinearHeap& heap = params.mpFrame->GetHeap();
    RenderFrameUpdateList& list = params.mpFrame->GetUpdateList();
    const uint32_t frameIndex = params.mFrameIndex;

    FrameContext frame;
    frame.mbBrushPostEffect = RenderScene_GetBrushPostEffectEnabled(scene);
    frame.mbLinearDepthFeature = RenderConfiguration::TestFeature(eRenderFeature_LinearDepth);

    // The views in the order they were added (the paged list gives its newest page first); masks downstream
    // are 32 bits wide, so views past the 32nd are skipped.
    const int total = views.GetCount();
    TempBuffer orderBuffer;
    auto* ordered = static_cast<RenderSceneView**>(orderBuffer.Allocate(int(sizeof(RenderSceneView*)) * total, 16));
    if (ordered == nullptr) return;
    {
        // ForEach: the newest page (total % 4 items, or 4), then the full older pages, newest first.
        const int newest = total % 4 == 0 ? 4 : total % 4;
        int i = 0;
        views.ForEach([&](RenderSceneView* view) {
            const int page = i < newest ? 0 : 1 + (i - newest) / 4;  // 0 newest
            const int slot = i < newest ? i : (i - newest) % 4;
            const int pages = 1 + (total - newest) / 4;
            ordered[(pages - 1 - page) * 4 + slot] = view;
            ++i;
        });
    }
    RenderSceneView* viewList[kMaxViews];
    int viewCount = 0, skipped = 0;
    for (int i = 0; i < total; ++i) {
        if (ordered[i] == nullptr) continue;
        if (viewCount < kMaxViews) viewList[viewCount++] = ordered[i];
        else ++skipped;
    }
    orderBuffer.Free();
    if (skipped > 0)
        Console_Printf("Mesh %s: %d views past the first %d skipped\n", mpAgent ? mpAgent->GetName().c_str() : "",
                       skipped, kMaxViews);
    if (viewCount == 0) return;
    TempBuffer contextBuffer;
    auto* contexts = static_cast<SceneViewContext*>(
        contextBuffer.Allocate(int(sizeof(SceneViewContext)) * viewCount, 16));
    if (contexts == nullptr) return;
    for (int i = 0; i < viewCount; ++i) new (contexts + i) SceneViewContext();

    // Per-object values of the frame.
    const bool lightProbeInUse = scene != nullptr && scene->mbLightEnvEnabled && mbLightEnvEnable;
    bool fogOn = scene != nullptr && scene->mbFogEnabled;
    float fogNear = scene != nullptr ? scene->mFogStartDistance : 0.0f;
    float fogFar = scene != nullptr ? scene->mFogEndDistance : 0.0f;
    bool fogOverride = false;
    if (mbFogOverride && (mbFogEnabled != fogOn || mFogMinDistance != fogNear || mFogMaxDistance != fogFar)) {
        fogOn = mbFogEnabled;
        fogNear = mFogMinDistance;
        fogFar = mFogMaxDistance;
        fogOverride = true;
    }
    uint32_t featureMask = kRmAllDynamicFeatures;
    if (!mbFXColorActive) featureMask &= ~kRmFeatureColorCorrection;
    if (!mbLightEnvReflectionEnable) featureMask &= ~kRmFeatureSpecularEnvironment;
    const Vector3 worldCentre = TransformPoint(mBoundingSphere.mCenter, mWorldMatrix);

    ZqEffectObjectParams objectParams;
    objectParams.mPrevTransformA = mInverseWorldMatrix;
    objectParams.mPrevTransformB = mPrevWorldMatrix;
    objectParams.mAlpha = mbConstantAlpha ? mAlphaMultiply * mAlphaStreamValue : 1.0f;
    objectParams.mRimBumpDepth = mRimBumpScale;
    objectParams.mBrushScale = mBrushScale;
    objectParams.mBrushNearDetailBias = mBrushNearDetailBias;
    objectParams.mBrushFarDetailBias = mBrushFarDetailBias;
    objectParams.mMaterialTime = mMaterialTime;
    objectParams.mReceiveShadowsIntensity = mRecShadowsIntensity;
    objectParams.mbBrushScaleOffset = mbBrushForceEnable;
    objectParams.mbNoScaleByVertex = !mbBrushScaleByVertex;
    objectParams.mbReceiveShadowsDoubleSided = mbRecieveShadowsDoublesided;

    ZqEffectParameterGroup* objectGroup = heap.NewNoDestruct<ZqEffectParameterGroup>();
    if (objectGroup == nullptr || !objectGroup->InitializeForType(heap, eEffectParameter_BufferObject)) return;
    objectGroup->SetBuffer(eEffectParameter_BufferObject, mpObjectParameters.get(), 0);

    // Culling and the view contexts.
    Sphere cullSphere;
    BoundingBox cullBox;
    _GetCullingVolume(culling, cullSphere, cullBox);
    float nearestDepth = FLT_MAX;
    Camera* nearestCamera = nullptr;
    Camera* mainCamera = nullptr;
    RenderSceneView* mainView = nullptr;
    int visibleViews = 0;
    bool seenOnlyByShadowViews = true;
    for (int i = 0; i < viewCount; ++i) {
        RenderSceneView* view = viewList[i];
        Camera* camera = view->GetCamera();
        const int kind = view->mSceneViewKind;
        FrustumBase<6> planes;
        for (auto& plane : planes.mPlanes) plane.mNormal = Vector3(0.0f, 0.0f, 0.0f);
        bool tested = false, visible = true;
        if (mbCulling && view->mbFrustumCulling && camera != nullptr) {
            const int slot = gathered != nullptr ? gathered->FindView(view) : -1;
            if (slot >= 0) {
                visible = (gathered->GetVisibleMask(gatheredIndex) & (1u << slot)) != 0;
                if (visible) _MovePlanes(*camera, culling, cullBox, planes);
            } else {
                visible = _CullView(*camera, culling, cullSphere, cullBox, planes);
            }
            tested = true;
        }
        float depth = 0.0f;
        if (camera != nullptr) depth = -TransformPoint(worldCentre, camera->GetViewMatrix()).z;
        if (kind == 0 && camera != nullptr && depth < nearestDepth) {
            nearestDepth = depth;
            nearestCamera = camera;
        }
        if (!visible) continue;

        SceneViewContext& context = contexts[visibleViews];
        context.mpView = view;
        context.mFrustum = planes;
        context.mDepth = depth;
        context.mbFrustumTested = tested;
        context.mParameterStack.PushParameters(heap, *objectGroup);
        uint32_t features = view->mFlags & featureMask;
        if (fogOn && fogNear <= mBoundingSphere.mRadius + depth) features |= kRmFeatureFog;
        context.mFeatures.mWords[0] = features;
        _SetViewParameters(context, camera, objectParams, fogOn, fogOverride, fogNear, fogFar);

        if (kind == 0) {
            frame.mMainViewIndex = visibleViews;
            mainCamera = camera;
            mainView = view;
        }
        if (kind != 1) seenOnlyByShadowViews = false;
        ++visibleViews;
    }

    int gameWidth = 0, gameHeight = 0;
    RenderDevice::GetGameResolution(gameWidth, gameHeight);
    float horizontalFOV = 0.0f, verticalFOV = 0.0f;
    if (nearestCamera != nullptr) {
        nearestCamera->GetAdjustedFOV(horizontalFOV, verticalFOV);
        if (!RenderDevice::mRenderPrefs.mbForceLoadFullTextures)
            _UpdateTextureStreaming(list, visibleViews > 0, nearestCamera);
    }

    if (visibleViews == 0) {
        mbDrawnLastFrame = false;
        return;
    }
    if (seenOnlyByShadowViews) {
        mbDrawnLastFrame = false;
    } else if (!mbDrawnLastFrame) {
        mbDrawnLastFrame = true;
        if (skeleton != nullptr) UpdateSkeletonAnimation(skeleton, false, true);
    }

    // Per-object updates.
    if (quality != mRenderQuality) {
        SetRenderDirty(kAllDirty);
        mRenderQuality = quality;
        for (int i = 0; i < mLightGroupInstances.GetSize(); ++i) mLightGroupInstances[i].Clear();
    }
    for (int i = 0; i < mMeshInstanceList.GetSize(); ++i) {
        MeshInstance& instance = mMeshInstanceList[i];
        if (!instance.mbVisible) continue;
        instance.mhD3DMesh.GetHandleObjectPointer();
        RmStamp(instance.mhD3DMesh);
    }
    _UpdateTextures(list, params.mpTargetContext, RenderDevice::mRenderPrefs.mbForceLoadFullTextures, false);
    const int marker = Memory::GetTempBufferMarker();

    if ((GetRenderDirty() & 0x1) != 0) {
        auto* data = static_cast<ZqEffectParameter_BufferObject*>(list.UpdateParameterBuffer(
            mpObjectParameters.get(), 0, sizeof(ZqEffectParameter_BufferObject), eEffectParameter_BufferObject));
        if (data != nullptr)
            ZqEffectObjectUtil::SetParameters(*data, RmScaling(mCombinedScale) * mWorldMatrix, objectParams);
    }
    if ((GetRenderDirty() & 0x100) != 0) _OverrideMaterialInstances();
    if (lightProbeInUse) _UpdateLightProbe(scene);
    if ((GetRenderDirty() & 0x40) != 0) _UpdateLightGroups();
    if (mShadowReceiveGroup != Symbol()) {
        LightGroup* group = mpShadowReceiveLightGroup.get();
        frame.mShadowReceiveLayer = group != nullptr ? int32_t(group->mShadowLayerMask) : 0;
    }

    // Light groups: a search when marked dirty, new parameters after a search or on request.
    bool lightsChanged = false;
    for (int i = 0; i < mLightGroupInstances.GetSize(); ++i) {
        LightGroupInstance& instance = mLightGroupInstances[i];
        const bool refill = instance.mbDirty || (instance.mRenderDirtyBits & 0x8) != 0 || (GetRenderDirty() & 0x8) != 0;
        if (instance.mbDirty) {
            _FindLights(world, instance, mbDeformable);
            lightsChanged = true;
        }
        if (refill) _UpdateLightParameters(params, frame, lightProbeInUse, instance);
    }

    frame.mbMotionBlur = _DecideMotionBlur(mainView, mainCamera);

    if (mpObjectParameters) ZqGFXResourceUtil::SetUsedOnFrame(*mpObjectParameters, frameIndex);
    if (mpMaterialParameters) ZqGFXResourceUtil::SetUsedOnFrame(*mpMaterialParameters, frameIndex);
    ZqMaterialInstanceUpdateParams update;
    update.mOutlineColor = mToonOutlineColor;
    update.mbUseOutlineColor = mbOverrideToonOutlineColor;
    ZqMaterialPreShaderParams preShader;
    preShader.mTime = mMaterialTime;
    for (ZqMaterialInstance& material : mMaterialInstances)
        ZqMaterialUtil::UpdateInstance(material, list, mpMaterialParameters.get(), update, preShader);

    if (lightsChanged || GetRenderDirty() != 0) _UpdateTriangleSetDirty();
    if ((GetRenderDirty() & 0x20) != 0) _UpdateEffects(ZqEffectUtil::GetEffectQuality(mRenderQuality));

    ZqMeshPixelSizeParams pixelSize;
    if (mainCamera != nullptr) ZqMeshUtil::GetPixelSizeParams(pixelSize, nearestDepth, verticalFOV, gameHeight);
    else ZqMeshUtil::GetPixelSizeParams(pixelSize, FLT_MAX, 0.0f, gameHeight);
    if (spViewContextsObserver != nullptr) spViewContextsObserver(*this, frame, contexts, visibleViews);
    const char* name = mpAgent ? mpAgent->GetName().c_str() : "";
    for (int i = 0; i < mMeshInstanceList.GetSize(); ++i)
        _RenderMeshInstance(params, name, mMeshInstanceList[i], frame, contexts, visibleViews, skeleton, pixelSize);

    if (lightsChanged)
        for (int i = 0; i < mLightGroupInstances.GetSize(); ++i) mLightGroupInstances[i].mRenderDirtyBits = 0;
    ClearRenderDirty();
    Memory::SetTempBufferMarker(marker);
    mPrevWorldMatrix = mWorldMatrix;
    if (mainCamera != nullptr) mpMotionBlurCamera = mainCamera;
}

void RenderObject_Mesh::_GetCullingVolume(const Matrix4& culling, Sphere& worldSphere, BoundingBox& box) const {
    // The sphere, scaled by the largest combined scale, is tested in world space on its moved centre: with a
    // rigid M, p'(c) = p(c * M) for the planes moved into culling space.
    worldSphere = Sphere(TransformPoint(mBoundingSphere.mCenter * mMaxCombinedScale, culling),
                         mBoundingSphere.mRadius * mMaxCombinedScale);
    // The box as the object is drawn: scaled per axis by the combined scale.
    box = RmScaleBox(mBoundingBox, mCombinedScale);
}

bool RenderObject_Mesh::_CullView(Camera& camera, const Matrix4& culling, const Sphere& worldSphere,
                                  const BoundingBox& box, FrustumBase<6>& planes) const {
    const FrustumBase<6>& frustum = camera.GetFrustum();
    if (!frustum.Visible(worldSphere)) return false;
    // Every plane is moved (the contexts keep them for the batches), then the box is decided.
    const Vector3 centre = (box.mMin + box.mMax) * 0.5f, half = (box.mMax - box.mMin) * 0.5f;
    bool outside = false;
    for (int p = 0; p < 6; ++p)
        outside |= MeshCullMovePlane(frustum.mPlanes[p], culling, centre, half, planes.mPlanes[p]);
    return !outside;
}

void RenderObject_Mesh::_MovePlanes(Camera& camera, const Matrix4& culling, const BoundingBox& box,
                                    FrustumBase<6>& planes) {
    const FrustumBase<6>& frustum = camera.GetFrustum();
    const Vector3 centre = (box.mMin + box.mMax) * 0.5f, half = (box.mMax - box.mMin) * 0.5f;
    for (int p = 0; p < 6; ++p) MeshCullMovePlane(frustum.mPlanes[p], culling, centre, half, planes.mPlanes[p]);
}

// The per-view "BufferObject" (camera facing) and "BufferScene" (fog override) groups of one visible view.
void RenderObject_Mesh::_SetViewParameters(SceneViewContext& context, Camera* camera,
                                           const ZqEffectObjectParams& objectParams, bool fogOn, bool fogOverride,
                                           float fogNear, float fogFar) {
    const bool facing = mbCameraFacing && camera != nullptr;
    if (!facing && !fogOverride) return;
    RenderSceneView* view = context.mpView;
    LinearHeap* heap = view->mpHeap != nullptr ? view->mpHeap : view->mpScene != nullptr ? view->mpScene->mpHeap : nullptr;
    if (heap == nullptr) return;
    ZqEffectParameterTypes types;
    if (facing) types.Set(eEffectParameter_BufferObject);
    if (fogOverride) types.Set(eEffectParameter_BufferScene);
    ZqEffectParameterGroup* group = context.mParameterStack.AllocateParametersWithBuffer(*heap, types);
    if (group == nullptr) return;

    if (fogOverride) {
        if (auto* buffer = static_cast<ZqEffectParameter_BufferScene*>(
                group->GetParameterBufferData(eEffectParameter_BufferScene))) {
            ZqEffectSceneParams sceneParams;
            if (view->mpScene != nullptr) sceneParams = view->mpScene->mParams;
            if (fogOn) {
                sceneParams.mFogColor = mFogColor;
                sceneParams.mFogStart = fogNear;
                sceneParams.mFogEnd = fogFar;
            } else {
                sceneParams.mFogColor = Color(0.0f, 0.0f, 0.0f, 0.0f);
            }
            if (RenderDevice::mRenderPrefs.mbGammaCorrect) sceneParams.mFogColor.GammaToLinear();
            ZqEffectSceneUtil::SetParameters(*buffer, sceneParams);
        }
    }
    if (facing) {
        if (auto* buffer = static_cast<ZqEffectParameter_BufferObject*>(
                group->GetParameterBufferData(eEffectParameter_BufferObject))) {
            camera->_UpdateCachedTransform();
            Matrix4 rotation;  // identity for a facing type without a rotation
            switch (mCamFacingType.mCameraFacingType) {
                case 0: MatrixCameraFacing(rotation, camera->mWorldRotation); break;
                case 1: MatrixCameraFacingY(rotation, camera->mWorldRotation); break;
                case 2: MatrixCameraFacingLocalY(rotation, camera->mWorldRotation, mWorldTransform.mRot); break;
                default: break;
            }
            ZqEffectObjectUtil::SetParameters(
                *buffer, RmScaling(mCombinedScale) * rotation * RmTranslation(mWorldTransform.mTrans), objectParams);
        }
    }
}

// Whether the object draws into the velocity pass; runs the countdown that keeps it out after a reset.
bool RenderObject_Mesh::_DecideMotionBlur(RenderSceneView* mainView, Camera* camera) {
    if (mainView == nullptr || camera == nullptr || !mainView->mPasses.Test(eRenderPass_Velocity) ||
        !mbMotionBlurEnabled)
        return false;
    bool reset = camera != mpMotionBlurCamera.get();
    if (camera->GetFXMotionBlurMovementThresholdActive()) {
        camera->_UpdateCachedTransform();
        const Vector3 moved = camera->mWorldPosition - camera->mPrevPosition;
        if (std::sqrt(moved.LengthSquared()) > camera->GetFXMotionBlurMovementThreshold()) reset = true;
    }
    if (camera->GetFXMotionBlurRotationThresholdActive()) {
        camera->_UpdateCachedTransform();
        const float degrees = camera->GetFXMotionBlurRotationThreshold();
        const float limit = degrees >= 180.0f ? 3.14159265f : degrees * 0.017453292f;
        Vector3 now = Vector3::Forward * camera->mWorldRotation;
        Vector3 before = Vector3::Forward * camera->mPrevRotation;
        const float lengths = std::sqrt(now.LengthSquared() * before.LengthSquared());
        float cosine = lengths > 0.0f ? now.Dot(before) / lengths : 1.0f;
        cosine = std::fmax(-1.0f, std::fmin(1.0f, cosine));
        if (std::acos(cosine) > limit) reset = true;
    }
    if (reset) mMotionBlurCountdown = kRmMotionBlurCountdown;
    if (mMotionBlurCountdown != 0) {
        --mMotionBlurCountdown;
        return false;
    }
    return camera->GetFXMotionBlurActive();
}

// --- Attachment through a shared skeleton ---

bool RenderObject_Mesh::_GetSharedSkeletonAttachment(Transform& world) {
    Node* node = mpAgent ? mpAgent->GetNode() : nullptr;
    Node* parent = node != nullptr ? node->mpParent : nullptr;
    Agent* parentAgent = parent != nullptr ? parent->mpAgent : nullptr;
    if (parentAgent == nullptr || parentAgent->GetNode() == nullptr) return false;
    auto* parentMesh = parentAgent->GetNode()->GetObjData<RenderObject_Mesh>(Symbol(), false);
    if (parentMesh == nullptr || parentMesh == this || parentMesh->mSharedSkeletonAgentName == Symbol()) return false;
    SkeletonInstance* shared = parentMesh->_GetSkeletonInstance();
    if (shared == nullptr) return false;
    SklNodeData* bone = shared->GetNode(parent->mName);
    if (bone == nullptr) return false;
    const Transform skeletonAgentWorld =
        shared->mpAgent != nullptr ? shared->mpAgent->GetWorldTransform() : Transform::kIdentity;
    const Transform relative = RmInverse(skeletonAgentWorld) * bone->mNode.GetWorldTransform();
    const Transform placed = parentAgent->GetNode()->GetWorldTransform() * relative;
    world = placed * Transform(node->mLocalXform.mRot, node->mLocalXform.mTrans);
    mTransformChangeCount = 2;
    return true;
}

// --- Cached transform ---

void RenderObject_Mesh::_UpdateCachedTransform(const Transform& world) {
    if (mTransformChangeCount <= 0) return;
    const Quaternion& a = world.mRot;
    const Quaternion& b = mWorldTransform.mRot;
    const bool rotationChanged = a.x != b.x || a.y != b.y || a.z != b.z || a.w != b.w;
    const bool moved = (world.mTrans - mWorldTransform.mTrans).LengthSquared() > 0.0f;
    for (int i = 0; i < mLightGroupInstances.GetSize(); ++i) {
        LightGroupInstance& instance = mLightGroupInstances[i];
        if (rotationChanged) {
            _GetLightGroup(instance);
            instance.SetDirty(eLightDirty_Influence, nullptr);
        } else if (moved && instance.mpLightGroup != nullptr && instance.mpLightGroup->HasPositionDependantLights()) {
            instance.SetDirty(eLightDirty_Influence, nullptr);
        }
    }
    mPrevWorldMatrix = mWorldMatrix;
    MatrixTransformation(mWorldMatrix, world.mRot, world.mTrans);
    const Quaternion inverse = world.mRot.Conjugate();
    MatrixTransformation(mInverseWorldMatrix, inverse, (-world.mTrans) * inverse);
    mWorldTransform = world;
    SetRenderDirty(0x1);
    --mTransformChangeCount;
}

// --- Textures ---

void RenderObject_Mesh::_UpdateTextureStreaming(RenderFrameUpdateList& list, bool visible, Camera* camera) {
    if (camera == nullptr) return;
    const float s = std::fmax(std::fmax(std::fabs(mCombinedScale.x), std::fabs(mCombinedScale.y)),
                              std::fmax(std::fabs(mCombinedScale.z), 1e-6f));
    camera->_UpdateCachedTransform();
    const Vector3 centre = TransformPoint(mBoundingSphere.mCenter, mWorldMatrix);
    const float d = std::fmax(std::sqrt((camera->mWorldPosition - centre).LengthSquared()) - mBoundingSphere.mRadius * s,
                              1e-6f);
    const float change = d - mTextureStreamingDistance;
    if ((GetRenderDirty() & 0x4) == 0 && change > -0.001f && change < 0.5f) return;
    mTextureStreamingDistance = d;

    int gameWidth = 0, gameHeight = 0;
    RenderDevice::GetGameResolution(gameWidth, gameHeight);
    float horizontalFOV = 0.0f, verticalFOV = 0.0f;
    camera->GetAdjustedFOV(horizontalFOV, verticalFOV);
    const double pixelsPerUnit = double(gameWidth) / (double(d) * std::tan(double(horizontalFOV) * 0.5));
    const double k = pixelsPerUnit * pixelsPerUnit;
    for (int i = 0; i < mTextureInstances.GetSize(); ++i) {
        TextureInstance& instance = mTextureInstances[i];
        if (visible) RmStamp(instance.mhTexture);
        ZqTexture* texture = instance.GetTexturePtr();
        if (texture == nullptr) continue;
        double level = 1024.0;
        if (instance.mMaxObjAreaPerUVArea > 1e-6f)
            level = std::fmax(0.0, std::log(double(instance.mMaxObjAreaPerUVArea) * double(s) * double(s) * k) *
                                       0.7213475184623375 +
                                   1.0);
        list.UpdateTextureStreaming(texture, visible ? eTextureStreaming_Required : eTextureStreaming_Requested,
                                    float(level));
    }
}

void RenderObject_Mesh::_UpdateTextures(RenderFrameUpdateList& list, ZqRenderTargetContext*, bool forceFull, bool) {
    for (int i = 0; i < mTextureInstances.GetSize(); ++i) {
        TextureInstance& instance = mTextureInstances[i];
        RmStamp(instance.mhTexture);
        if (!forceFull) continue;
        if (ZqTexture* texture = instance.GetTexturePtr()) list.UpdateTextureStreaming(texture, eTextureStreaming_Full, 0.0f);
    }
}

// --- Lights ---

void RenderObject_Mesh::_FindLights(const Transform& world, LightGroupInstance& instance, bool deformable) {
    LightGroup* group = _GetLightGroup(instance);
    instance.FindLights(group, world, deformable ? 1.1f : 1.0f);
    instance.mRenderDirtyBits |= 0x8;
    instance.mbDirty = false;
}

void RenderObject_Mesh::_UpdateLightParameters(const RenderParameters& params, const FrameContext&, bool useLightProbe,
                                               LightGroupInstance& instance) {
    if (params.mpFrame == nullptr) return;
    RenderFrameUpdateList& list = params.mpFrame->GetUpdateList();
    Scene* scene = mpAgent ? mpAgent->GetScene() : GetScene();
    const bool gamma = RenderDevice::mRenderPrefs.mbGammaCorrect;

    ZqEffectLightParams lightParams;
    lightParams.mObjectTransform = mWorldMatrix;
    lightParams.mAmbientColor = mConstantEmission;
    lightParams.mProbeTint = Color(0.0f, 0.0f, 0.0f, 1.0f);
    lightParams.mReflectionColor = Color(0.0f, 0.0f, 0.0f, 0.0f);
    ZqTexture* reflection = nullptr;
    if (scene != nullptr && scene->mbLightEnvReflectionEnabled)
        reflection = static_cast<ZqTexture*>(scene->mhLightEnvReflectionTexture.GetHandleObjectPointer());
    if (reflection != nullptr) {
        lightParams.mReflectionColor = scene->mLightEnvReflectionTint;
        lightParams.mReflectionIntensity = scene->mLightEnvReflectionIntensity * mLightEnvReflectionIntensity;
        lightParams.mReflectionTextureSize = int32_t(reflection->mWidth);
        lightParams.mReflectionScale = 6.0f;
        if (gamma) lightParams.mReflectionColor.GammaToLinear();
    }

    // Each fill starts from no features: a light that went away takes its features with it.
    if (instance.mpLightmappedLightsBuffer) {
        lightParams.mbLightMapped = true;
        auto* data = static_cast<ZqEffectParameter_BufferLights*>(
            list.UpdateParameterBuffer(instance.mpLightmappedLightsBuffer.get(), 0,
                                       sizeof(ZqEffectParameter_BufferLights), eEffectParameter_BufferLights));
        instance.mLightmappedLightsFeatures = ZqEffectDynamicFeatures();
        if (data != nullptr)
            ZqEffectLightsUtil::SetLights(*data, instance.mLightmappedLightsFeatures, instance, lightParams);
    }
    if (instance.mpLightsBuffer) {
        lightParams.mbLightMapped = false;
        if (scene != nullptr) {
            lightParams.mAmbientColor.r += scene->mAmbientColor.r;
            lightParams.mAmbientColor.g += scene->mAmbientColor.g;
            lightParams.mAmbientColor.b += scene->mAmbientColor.b;
            lightParams.mProbeTint = scene->mLightEnvTint;
            lightParams.mProbeIntensity = scene->mLightEnvIntensity * mLightEnvIntensity;
            lightParams.mProbeSaturation = scene->mLightEnvSaturation;
        }
        if (useLightProbe && mpLightProbeState != nullptr)
            lightParams.mpProbeCoefficients = &mpLightProbeState->mSHCoefficients[0].r;
        if (gamma) {
            lightParams.mProbeTint.GammaToLinear();
            lightParams.mAmbientColor.GammaToLinear();
        }
        auto* data = static_cast<ZqEffectParameter_BufferLights*>(
            list.UpdateParameterBuffer(instance.mpLightsBuffer.get(), 0, sizeof(ZqEffectParameter_BufferLights),
                                       eEffectParameter_BufferLights));
        instance.mLightsFeatures = ZqEffectDynamicFeatures();
        if (data != nullptr) ZqEffectLightsUtil::SetLights(*data, instance.mLightsFeatures, instance, lightParams);
    }
}

void RenderObject_Mesh::_UpdateLightProbe(Scene* scene) {
    if (scene == nullptr) return;
    auto* data = static_cast<LightProbeData*>(scene->mhLightEnvProbeData.GetHandleObjectPointer());
    Node* agentNode = mpAgent ? mpAgent->GetNode() : nullptr;
    SklNodeData* bone = mpLightEnvNode.get();
    if (bone == nullptr && !mbLightEnvOnAgentNode && agentNode != nullptr) {
        if (auto* skeleton = agentNode->GetObjData<SkeletonInstance>(Symbol(), false))
            bone = skeleton->GetNodeOrAddAdditionalNode(mLightEnvNode);
        mpLightEnvNode = bone;
        mbLightEnvOnAgentNode = bone == nullptr;
    }
    Node* node = bone != nullptr ? &bone->mNode : mbLightEnvOnAgentNode ? agentNode : nullptr;
    if (data == nullptr || node == nullptr) return;
    if (mpLightProbeState == nullptr) mpLightProbeState = new LightProbeState();
    const Vector3 p = node->GetWorldTransform().mTrans;
    if ((GetRenderDirty() & 0x80) == 0 && (p - mLightEnvSample).LengthSquared() <= 0.001f) return;
    data->Sample(p, *mpLightProbeState);
    SetRenderDirty(0x8);
    mLightEnvSample = p;
}

void RenderObject_Mesh::_UpdateBakedLights(LightGroupInstance&, float) {}

void RenderObject_Mesh::_RenderBoneBounds(MeshInstance&, RenderSceneView&, const RenderPrimitiveParams&,
                                          SkeletonInstance*) {}
