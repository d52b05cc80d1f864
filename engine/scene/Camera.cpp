#include "scene/Camera.h"

#include <cmath>
#include <cstring>

#include "foundation/memory/StaticOrder.h"
#include "reflection/MetaDescribe.h"
#include "reflection/ObjData.h"
#include "scene/Agent.h"
#include "scene/AgentModules.h"
#include "scene/DepthOfField.h"
#include "scene/Scene.h"
#include "sound/SoundEventName.h"

VH_DEFINE_ENGINE_TEXTS(Camera)

VH_STATIC_GROUP(4) LinkedList<Camera, 0> Camera::smCameraList;

void PtrModifyRefCount(Camera*, int) {}

namespace {

// pi/360: degrees of a whole angle to radians of its half.
constexpr float kHalfDegreeToRadian = 0.008726646f;
// 0.75 x pi/180 and its half: the "Field of View" value read as the horizontal angle of a 4:3 picture.
constexpr float kVFOVPerDegree = 0.01308997f;
constexpr float kHalfVFOVPerDegree = 0.006544985f;

bool Different(float a, float b) {
    return a < b || a > b;
}

inline float Larger(float a, float b) {
    return a > b ? a : b;
}

// The first three rows of MatrixTransformation(scale, q, translation): the images of the axes under q (the
// rotation block of MatrixRotation, q not normalised), each scaled by its component of the scale.
inline void RotationRows(const Quaternion& q, const Vector3& s, Vector3& rx, Vector3& ry, Vector3& rz) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    rx = Vector3(1.0f - 2.0f * y * y - 2.0f * z * z, 2.0f * x * y + 2.0f * w * z,
                 2.0f * x * z - 2.0f * w * y) *
         s.x;
    ry = Vector3(2.0f * x * y - 2.0f * w * z, 1.0f - 2.0f * x * x - 2.0f * z * z,
                 2.0f * y * z + 2.0f * w * x) *
         s.y;
    rz = Vector3(2.0f * x * z + 2.0f * w * y, 2.0f * y * z - 2.0f * w * x,
                 1.0f - 2.0f * x * x - 2.0f * y * y) *
         s.z;
}

// (x, y, z, 1) x m, divided by its fourth coordinate.
Vector3 Unproject(float x, float y, float z, const Matrix4& m) {
    float out[4];
    for (int c = 0; c < 4; ++c) out[c] = x * m(0, c) + y * m(1, c) + z * m(2, c) + m(3, c);
    return Vector3(out[0], out[1], out[2]) / out[3];
}

Matrix4 LookAtFrom(const Quaternion& rotation, const Vector3& position) {
    Matrix4 view;
    MatrixLookAtRH(view, position, position + Vector3::Forward * rotation, Vector3::Up * rotation);
    return view;
}

// The camera module's key callbacks, in binding order.
template <class Arg>
void Bind(PropertySet* props, Camera* camera, const Symbol& key, void (Camera::*method)(Arg)) {
    props->AddCallbackBase(key, new MethodOptimizedImpl<Camera, void(Arg)>(camera, method));
}
template <class Arg>
void Bind(PropertySet* props, Camera* camera, const char* key, void (Camera::*method)(Arg)) {
    Bind<Arg>(props, camera, Symbol(key), method);
}

}  // namespace

Camera::Camera() = default;

Camera::Camera(const Camera& o)
    : WeakPointerID(),
      NodeListener(),
      ListNode<Camera, 0>(),
      mpAgent(o.mpAgent),
      mpScene(o.mpScene),
      mExcludeAgents(o.mExcludeAgents),
      mbCullObjects(o.mbCullObjects),
      mbPushed(o.mbPushed),
      mbActiveViewCamera(o.mbActiveViewCamera),
      mFrustum(o.mFrustum),
      mPlaneLanes(o.mPlaneLanes),
      mFrustumStamp(o.mFrustumStamp),
      mWorldRotation(o.mWorldRotation),
      mWorldPosition(o.mWorldPosition),
      mPrevRotation(o.mPrevRotation),
      mPrevPosition(o.mPrevPosition),
      mViewMatrix(o.mViewMatrix),
      mProjectionMatrix(o.mProjectionMatrix),
      mbTransformDirty(o.mbTransformDirty),
      mbFrustumDirty(o.mbFrustumDirty),
      mbViewDirty(o.mbViewDirty),
      mbProjectionDirty(o.mbProjectionDirty),
      mAspectRatio(o.mAspectRatio),
      mHFOV(o.mHFOV),
      mHFOVScale(o.mHFOVScale),
      mFocalLength(o.mFocalLength),
      mNearClip(o.mNearClip),
      mFarClip(o.mFarClip),
      mbOrthographic(o.mbOrthographic),
      mOrthoLeft(o.mOrthoLeft),
      mOrthoRight(o.mOrthoRight),
      mOrthoBottom(o.mOrthoBottom),
      mOrthoTop(o.mOrthoTop),
      mOrthoNear(o.mOrthoNear),
      mOrthoFar(o.mOrthoFar),
      mFXColor(o.mFXColor),
      mFXColorActive(o.mFXColorActive),
      mFXColorOpacity(o.mFXColorOpacity),
      mExposure(o.mExposure),
      mFXLevelsActive(o.mFXLevelsActive),
      mFXLevelsBlack(o.mFXLevelsBlack),
      mFXLevelsWhite(o.mFXLevelsWhite),
      mFXLevelsIntensity(o.mFXLevelsIntensity),
      mFXRadialBlurActive(o.mFXRadialBlurActive),
      mFXRadialBlurInnerRadius(o.mFXRadialBlurInnerRadius),
      mFXRadialBlurOuterRadius(o.mFXRadialBlurOuterRadius),
      mFXRadialBlurIntensity(o.mFXRadialBlurIntensity),
      mFXRadialBlurTint(o.mFXRadialBlurTint),
      mFXRadialBlurTintIntensity(o.mFXRadialBlurTintIntensity),
      mFXRadialBlurScale(o.mFXRadialBlurScale),
      mFXMotionBlurActive(o.mFXMotionBlurActive),
      mFXMotionBlurIntensity(o.mFXMotionBlurIntensity),
      mFXMotionBlurMovementThresholdActive(o.mFXMotionBlurMovementThresholdActive),
      mFXMotionBlurMovementThreshold(o.mFXMotionBlurMovementThreshold),
      mFXMotionBlurRotationThresholdActive(o.mFXMotionBlurRotationThresholdActive),
      mFXMotionBlurRotationThreshold(o.mFXMotionBlurRotationThreshold),
      mbFXMotionBlurDelay(o.mbFXMotionBlurDelay),
      mDOFNear(o.mDOFNear),
      mDOFFar(o.mDOFFar),
      mDOFNearRamp(o.mDOFNearRamp),
      mDOFFarRamp(o.mDOFFarRamp),
      mDOFNearMax(o.mDOFNearMax),
      mDOFFarMax(o.mDOFFarMax),
      mDOFDebug(o.mDOFDebug),
      mDOFCoverageBoost(o.mDOFCoverageBoost),
      mbDOFEnabled(o.mbDOFEnabled),
      mpAudioListenerOverrideAgent(o.mpAudioListenerOverrideAgent),
      mpAudioPlayerOriginOverrideAgent(o.mpAudioPlayerOriginOverrideAgent),
      mhAudioReverbOverride(o.mhAudioReverbOverride),
      mAudioReverbEventSnapshotOverride(o.mAudioReverbEventSnapshotOverride) {
    // The copy is pushed nowhere: only the bound original pops itself.
    mbPushed = false;
}

Camera::~Camera() {
    if (mpAgent) {
        if (mbPushed) {
            if (Scene* scene = mpAgent->GetScene()) scene->PopViewCamera(Ptr<Camera>(this));
            mbPushed = false;
        }
        if (PropertySet* props = mpAgent->GetAgentProps()) props->RemoveAllCallbacks(this, Symbol());
        smCameraList.RemoveIfLinked(this);
    }
    RemoveFromNode();
    mpScene = nullptr;
    mpAgent = nullptr;
}

// --- Module protocol and binding ---

void Camera::CreateModuleProps(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet d;
    auto f = [&d](const Symbol& key, float value) { d.SetKeyValue<float>(key, value); };
    auto b = [&d](const char* key, bool value) { d.SetKeyValue<bool>(Symbol(key), value); };
    const Color red(1.0f, 0.0f, 0.0f, 1.0f);
    f("Field of View", 60.0f);
    f("Field of View Scale", 1.0f);
    f("Aspect Ratio", 0.0f);
    f(kClipPlaneNear, 0.01f);
    f(kClipPlaneFar, 200.0f);
    b("Camera Push", false);
    b("Cull Objects", true);
    f("Exposure", 0.0f);
    d.SetKeyValue<Set<Symbol>>(Symbol("Exclude Agents"), Set<Symbol>());
    b("Depth Of Field Enabled", false);
    f(kDepthOfFieldNear, 2.0f);
    f(kDepthOfFieldFar, 4.0f);
    f(kDepthOfFieldFallOffNear, 1.0f);
    f(kDepthOfFieldFallOffFar, 4.0f);
    f(kDepthOfFieldMaxNear, 1.0f);
    f(kDepthOfFieldMaxFar, 1.0f);
    EnumDepthOfFieldType type;
    type.mVal = 1;
    d.SetKeyValue<EnumDepthOfFieldType>(Symbol("Depth Of Field Type"), type);
    f("Depth Of Field Blur Strength", 1.0f);
    f("Depth Of Field Debug", 0.0f);
    f("Depth Of Field Coverage Boost", 1.5f);
    b("Exclude from Auto Director", false);
    b("FX Color Enabled", false);
    d.SetKeyValue<Color>(Symbol("FX Color Tint"), red);
    f("FX Color Opacity", 0.5f);
    b("FX Levels Enabled", false);
    f("FX Levels Black Point", 0.0f);
    f("FX Levels White Point", 1.0f);
    f("FX Levels Intensity", 1.0f);
    b("FX Radial Blur Enabled", false);
    f("FX Radial Blur Intensity", 1.0f);
    f("FX Radial Blur In Radius", 0.0f);
    f("FX Radial Blur Out Radius", 1.0f);
    d.SetKeyValue<Color>(Symbol("FX Radial Blur Tint"), red);
    f("FX Radial Blur Tint Intensity", 0.0f);
    f("FX Radial Blur Scale", 1.0f);
    b("FX Motion Blur Enabled", false);
    f("FX Motion Blur Intensity", 1.0f);
    b("FX Motion Blur Movement Threshold Enabled", true);
    f("FX Motion Blur Movement Threshold", 8.0f);
    b("FX Motion Blur Rotation Threshold Enabled", true);
    f("FX Motion Blur Rotation Threshold", 12.0f);
    b("FX Delay Motion Blur", false);
    d.SetKeyValue<String>(Symbol("Audio Listener Override"), String());
    d.SetKeyValue<String>(Symbol("Audio Player Origin Override"), String());
    d.SetKeyValue<SoundEventName<1>>(Symbol("Audio Reverb Event Snapshot Override"), SoundEventName<1>());
    AgentModules::GenerateProps(location, kCameraPropName, d);
}

void Camera::OnSetupAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps) {
    if (!AgentModules::AgentWantsModule(agent.get(), moduleProps) || agent->GetNode() == nullptr) return;
    auto* camera = new Camera();
    camera->SetAgent(agent);
    agent->GetNode()->AddObjData(camera, Symbol());
}

void Camera::SetAgent(const Ptr<Agent>& agent) {
    RemoveFromNode();
    mpAgent = agent;
    mbTransformDirty = mbFrustumDirty = mbViewDirty = mbProjectionDirty = true;
    if (!agent) return;
    if (Node* node = agent->GetNode()) node->AddListener(this);
    mpScene = agent->GetScene();
    if (PropertySet* props = agent->GetAgentProps()) {
        Bind<float>(props, this, "Field of View", &Camera::SetHFOV);
        Bind<float>(props, this, "Field of View Scale", &Camera::SetHFOVScale);
        Bind<float>(props, this, "Aspect Ratio", &Camera::SetAspectRatio);
        Bind<float>(props, this, kClipPlaneNear, &Camera::SetNearClip);
        Bind<float>(props, this, kClipPlaneFar, &Camera::SetFarClip);
        Bind<bool>(props, this, "Camera Push", &Camera::PushCamera);
        Bind<const bool&>(props, this, "Cull Objects", &Camera::SetCullObjects);
        Bind<const Set<Symbol>&>(props, this, "Exclude Agents", &Camera::SetExcludeAgents);
        Bind<bool>(props, this, "Depth Of Field Enabled", &Camera::SetDOFEnabled);
        Bind<float>(props, this, kDepthOfFieldNear, &Camera::SetDOFNear);
        Bind<float>(props, this, kDepthOfFieldFar, &Camera::SetDOFFar);
        Bind<float>(props, this, kDepthOfFieldFallOffNear, &Camera::SetDOFNearFallOff);
        Bind<float>(props, this, kDepthOfFieldFallOffFar, &Camera::SetDOFFarFallOff);
        Bind<float>(props, this, kDepthOfFieldMaxNear, &Camera::SetDOFNearMax);
        Bind<float>(props, this, kDepthOfFieldMaxFar, &Camera::SetDOFFarMax);
        Bind<float>(props, this, "Depth Of Field Debug", &Camera::SetDOFDebug);
        Bind<float>(props, this, "Depth Of Field Coverage Boost", &Camera::SetDOFCoverageBoost);
        Bind<float>(props, this, "Exposure", &Camera::SetExposure);
        Bind<bool>(props, this, "FX Color Enabled", &Camera::SetFXColorActive);
        Bind<const Color&>(props, this, "FX Color Tint", &Camera::SetFXColor);
        Bind<float>(props, this, "FX Color Opacity", &Camera::SetFXColorOpacity);
        Bind<bool>(props, this, "FX Levels Enabled", &Camera::SetFXLevelsActive);
        Bind<float>(props, this, "FX Levels Black Point", &Camera::SetFXLevelsBlack);
        Bind<float>(props, this, "FX Levels White Point", &Camera::SetFXLevelsWhite);
        Bind<float>(props, this, "FX Levels Intensity", &Camera::SetFXLevelsIntensity);
        Bind<bool>(props, this, "FX Radial Blur Enabled", &Camera::SetFXRadialBlurActive);
        Bind<float>(props, this, "FX Radial Blur Intensity", &Camera::SetFXRadialBlurIntensity);
        Bind<float>(props, this, "FX Radial Blur In Radius", &Camera::SetFXRadialBlurInRadius);
        Bind<float>(props, this, "FX Radial Blur Out Radius", &Camera::SetFXRadialBlurOutRadius);
        Bind<const Color&>(props, this, "FX Radial Blur Tint", &Camera::SetFXRadialBlurTint);
        Bind<float>(props, this, "FX Radial Blur Tint Intensity", &Camera::SetFXRadialBlurTintIntensity);
        Bind<float>(props, this, "FX Radial Blur Scale", &Camera::SetFXRadialBlurScale);
        Bind<bool>(props, this, "FX Motion Blur Enabled", &Camera::SetFXMotionBlurActive);
        Bind<float>(props, this, "FX Motion Blur Intensity", &Camera::SetFXMotionBlurIntensity);
        Bind<bool>(props, this, "FX Motion Blur Movement Threshold Enabled",
                   &Camera::SetFXMotionBlurMovementThresholdActive);
        Bind<float>(props, this, "FX Motion Blur Movement Threshold",
                    &Camera::SetFXMotionBlurMovementThreshold);
        Bind<bool>(props, this, "FX Motion Blur Rotation Threshold Enabled",
                   &Camera::SetFXMotionBlurRotationThresholdActive);
        Bind<float>(props, this, "FX Motion Blur Rotation Threshold",
                    &Camera::SetFXMotionBlurRotationThreshold);
        Bind<bool>(props, this, "FX Delay Motion Blur", &Camera::SetFXMotionBlurDelay);
        Bind<const String&>(props, this, "Audio Listener Override", &Camera::SetAudioListenerOverrideAgent);
        Bind<const String&>(props, this, "Audio Player Origin Override",
                            &Camera::SetAudioPlayerOriginOverrideAgent);
        // The reverb override is followed only when the set or an ancestor defines it at this point.
        if (props->ExistKey(Symbol("Audio Reverb Override"), true))
            Bind<const HandleBase&>(props, this, "Audio Reverb Override", &Camera::SetAudioReverbOverride);
        Bind<const SoundEventNameBase&>(props, this, "Audio Reverb Event Snapshot Override",
                                        &Camera::SetAudioReverbEventSnapshotOverrideName);
        props->CallAllCallbacks(this);
    }
    if (mbActiveViewCamera) SetActiveViewCamera(mpScene.get(), true);
    smCameraList.PushBack(this);
}

void Camera::SetAudioReverbEventSnapshotOverrideName(const SoundEventNameBase& snapshot) {
    mAudioReverbEventSnapshotOverride = snapshot.mEventGuid;
}

void Camera::OnScreenResize() {
    for (Camera* c = smCameraList.GetHead(); c != nullptr; c = LinkedList<Camera, 0>::Next(c))
        c->MarkLensDirty();
}

void Camera::OnTransformChanged() {
    mbTransformDirty = mbFrustumDirty = mbViewDirty = true;
}

// --- Lens ---

void Camera::UpdateFocalLength() {
    mFocalLength = 0.5f / std::tan(mHFOV * kHalfDegreeToRadian * mHFOVScale);
}

void Camera::SetHFOV(float hfov) {
    if (!Different(hfov, mHFOV)) return;
    mHFOV = hfov;
    UpdateFocalLength();
    MarkLensDirty();
}

void Camera::SetHFOVScale(float scale) {
    if (!Different(scale, mHFOVScale)) return;
    mHFOVScale = scale;
    UpdateFocalLength();
    MarkLensDirty();
}

void Camera::SetAspectRatio(float aspect) {
    if (!Different(aspect, mAspectRatio)) return;
    mAspectRatio = aspect;
    MarkLensDirty();
}

void Camera::SetNearClip(float nearClip) {
    if (!Different(nearClip, mNearClip)) return;
    if (Metrics().mDepthSize < 24 && nearClip <= 0.1f) nearClip = 0.1f;
    mNearClip = nearClip;
    MarkLensDirty();
}

void Camera::SetFarClip(float farClip) {
    if (!Different(farClip, mFarClip)) return;
    mFarClip = farClip;
    MarkLensDirty();
}

// --- Role in the scene ---

void Camera::PushCamera(bool push) {
    if (push == mbPushed) return;
    mbPushed = push;
    Scene* scene = mpAgent ? mpAgent->GetScene() : nullptr;
    if (scene == nullptr) return;
    if (push)
        scene->PushViewCamera(Ptr<Camera>(this));
    else
        scene->PopViewCamera(Ptr<Camera>(this));
}

void Camera::SetActiveViewCamera(Scene* scene, bool active) {
    if (active && scene != nullptr) {
        scene->SetCameraFXColorActive(mFXColorActive);
        scene->SetCameraFXColorOpacity(mFXColorOpacity);
        scene->SetCameraFXColor(mFXColor);
    }
    mbActiveViewCamera = active;
}

void Camera::ActivateCamera() {
    Scene* scene = mpAgent ? mpAgent->GetScene() : nullptr;
    if (Scene::CameraLayer* layer = scene != nullptr ? scene->mCameraLayers.GetTail() : nullptr)
        layer->SetCamera(Ptr<Camera>(this));
}

// --- Post effects ---

void Camera::SetFXColorActive(bool active) {
    if (active == mFXColorActive) return;
    mFXColorActive = active;
    if (mbActiveViewCamera && mpScene) mpScene->SetCameraFXColorActive(active);
}

void Camera::SetFXColor(const Color& c) {
    if (c.r == mFXColor.r && c.g == mFXColor.g && c.b == mFXColor.b && c.a == mFXColor.a) return;
    mFXColor = c;
    if (mbActiveViewCamera && mpScene) mpScene->SetCameraFXColor(c);
}

void Camera::SetFXColorOpacity(float opacity) {
    if (!Different(opacity, mFXColorOpacity)) return;
    mFXColorOpacity = opacity;
    if (mbActiveViewCamera && mpScene) mpScene->SetCameraFXColorOpacity(opacity);
}

void Camera::SetFXRadialBlurIntensity(float v) {
    mFXRadialBlurIntensity = std::fmin(std::fmax(v, 0.0f), 2.0f);
}

void Camera::SetFXRadialBlurTintIntensity(float v) {
    mFXRadialBlurTintIntensity = std::fmin(std::fmax(v, 0.0f), 2.0f);
}

void Camera::SetFXRadialBlurScale(float v) {
    mFXRadialBlurScale = v < 0.0f ? 0.0f : v;
}

void Camera::SetFXRadialBlurInRadius(float v) {
    v = std::fmin(std::fmax(v, 0.0f), 1.0f);
    if (v < mFXRadialBlurOuterRadius) mFXRadialBlurInnerRadius = v;
}

void Camera::SetFXRadialBlurOutRadius(float v) {
    v = std::fmin(std::fmax(v, 0.0f), 1.0f);
    if (v > mFXRadialBlurInnerRadius) mFXRadialBlurOuterRadius = v;
}

void Camera::GetDOFParameters(float& far, float& near, float& farRamp, float& nearRamp, float& farMax,
                              float& nearMax, float& debug, float& coverageBoost) const {
    far = mDOFFar;
    near = mDOFNear;
    farRamp = mDOFFarRamp;
    nearRamp = mDOFNearRamp;
    farMax = mDOFFarMax;
    nearMax = mDOFNearMax;
    debug = mDOFDebug;
    coverageBoost = mDOFCoverageBoost;
}

// --- Audio overrides ---

void Camera::SetOverrideAgent(WeakPtr<Agent>& slot, const String& name) {
    slot = nullptr;
    Scene* scene = mpAgent ? mpAgent->GetScene() : nullptr;
    if (scene == nullptr || name.empty()) return;
    if (Scene::AgentInfo* info = scene->FindAgentInfo(Symbol(name))) slot = info->mpAgent.get();
}

void Camera::SetAudioListenerOverrideAgent(const String& name) {
    SetOverrideAgent(mpAudioListenerOverrideAgent, name);
}

void Camera::SetAudioPlayerOriginOverrideAgent(const String& name) {
    SetOverrideAgent(mpAudioPlayerOriginOverrideAgent, name);
}

Ptr<Agent> Camera::GetAudioListenerOverrideAgent() const {
    return mpAudioListenerOverrideAgent.get();
}

Ptr<Agent> Camera::GetAudioPlayerOriginOverrideAgent() const {
    return mpAudioPlayerOriginOverrideAgent.get();
}

// --- Per frame ---

void Camera::FinishFrame() {
    mPrevRotation = mWorldRotation;
    mPrevPosition = mWorldPosition;
}

void Camera::ResetMotionBlurDelay() {
    if (!mbFXMotionBlurDelay || !mpAgent) return;
    PropertySet* props = mpAgent->GetAgentProps();
    if (props == nullptr) return;
    PropertySet::KeyInfo* info = nullptr;
    PropertySet* holder = nullptr;
    props->GetKeyInfo(Symbol("FX Delay Motion Blur"), info, holder, PropertySet::eKeyCreate);
    if (info != nullptr) {
        const bool off = false;
        info->SetValue(holder, &off, MetaClassDescription_Typed<bool>::GetMetaClassDescription());
    }
}

// --- Placing ---

void Camera::SetWorldTransform(const Transform& t) {
    Node* node = mpAgent ? mpAgent->GetNode() : nullptr;
    if (node == nullptr) {
        mWorldRotation = t.mRot;
        mWorldPosition = t.mTrans;
        mbFrustumDirty = mbViewDirty = true;
        return;
    }
    if (node->mpParent != nullptr) {
        const Transform& parent = node->mpParent->GetWorldTransform();
        Quaternion inverse = parent.mRot.Conjugate();
        node->mLocalXform = Transform(inverse * t.mRot, parent.InverseTransformPoint(t.mTrans));
    } else {
        node->mLocalXform = t;
    }
    node->Invalidate();
}

void Camera::SetWorldPosition(const Vector3& position) {
    Node* node = mpAgent ? mpAgent->GetNode() : nullptr;
    if (node == nullptr) {
        mWorldPosition = position;
        mbFrustumDirty = mbViewDirty = true;
        return;
    }
    node->mLocalXform.mTrans = node->mpParent != nullptr
                                   ? node->mpParent->GetWorldTransform().InverseTransformPoint(position)
                                   : position;
    node->Invalidate();
}

void Camera::SetWorldQuaternion(const Quaternion& rotation) {
    Node* node = mpAgent ? mpAgent->GetNode() : nullptr;
    if (node == nullptr) {
        mWorldRotation = rotation;
        mbFrustumDirty = mbViewDirty = true;
        return;
    }
    node->mLocalXform.mRot = node->mpParent != nullptr
                                 ? node->mpParent->GetWorldTransform().mRot.Conjugate() * rotation
                                 : rotation;
    node->Invalidate();
}

void Camera::LookAt(const Vector3& target) {
    if (Node* node = mpAgent ? mpAgent->GetNode() : nullptr) {
        node->LookAt(target);
        return;
    }
    Quaternion q;
    q.SetDirection((target - mWorldPosition).Normalized());
    mWorldRotation = q;
    mbFrustumDirty = mbViewDirty = true;
}

void Camera::LookAt(const Vector3& position, const Vector3& target) {
    if (Node* node = mpAgent ? mpAgent->GetNode() : nullptr) {
        SetWorldPosition(position);
        node->LookAt(target);
        return;
    }
    mWorldPosition = position;
    LookAt(target);
}

void Camera::SetViewMatrix(const Matrix4& view) {
    mWorldRotation = Quaternion();
    mWorldPosition = Vector3();
    mViewMatrix = view;
    mbFrustumDirty = mbViewDirty = false;
}

void Camera::SetProjectionMatrix(const Matrix4& projection) {
    mWorldRotation = Quaternion();
    mWorldPosition = Vector3::Zero;
    mViewMatrix = Matrix4();
    mProjectionMatrix = projection;
    mbTransformDirty = mbFrustumDirty = mbViewDirty = mbProjectionDirty = false;
}

void Camera::SetOrthoParameters(float left, float right, float top, float bottom, float nearClip,
                                float farClip) {
    mbOrthographic = true;
    mOrthoLeft = left;
    mOrthoRight = right;
    mOrthoTop = top;
    mOrthoBottom = bottom;
    mOrthoNear = nearClip;
    mOrthoFar = farClip;
    MarkLensDirty();
}

// --- Matrices and depth ---

Camera::RenderMetrics Camera::Metrics() {
    RenderMetrics m;
    if (spGetRenderMetrics != nullptr) spGetRenderMetrics(m);
    return m;
}

void Camera::_UpdateCachedTransform() {
    if (!mbTransformDirty) return;
    if (mpAgent) {
        Transform t = mpAgent->GetWorldTransform();
        mWorldRotation = t.mRot;
        mWorldPosition = t.mTrans;
    }
    mbTransformDirty = false;
}

float Camera::GetAspectRatio() const {
    return mAspectRatio > 0.0f ? mAspectRatio : Metrics().mGameAspect;
}

void Camera::GetAdjustedFOV(float& hfov, float& vfov) const {
    vfov = mHFOV * mHFOVScale * kVFOVPerDegree;
    hfov = vfov * GetAspectRatio();
}

float Camera::HalfVFOVTan() const {
    // Every text and screen mapping of a frame asks for the same angle: the last one is kept (per thread).
    struct Kept {
        uint32_t mAngleBits = 0;
        float mTan = 0.0f;  // tan(0)
    };
    thread_local Kept kept;
    const float angle = mHFOV * mHFOVScale * kVFOVPerDegree * 0.5f;
    uint32_t bits;
    std::memcpy(&bits, &angle, sizeof bits);
    if (bits != kept.mAngleBits) {
        kept.mTan = std::tan(angle);
        kept.mAngleBits = bits;
    }
    return kept.mTan;
}

const Matrix4& Camera::GetViewMatrix() {
    if (mbViewDirty) {
        _UpdateCachedTransform();
        mViewMatrix = LookAtFrom(mWorldRotation, mWorldPosition);
        mbViewDirty = false;
    }
    return mViewMatrix;
}

Matrix4 Camera::GetPrevViewMatrix() const {
    return LookAtFrom(mPrevRotation, mPrevPosition);
}

void Camera::_BuildProjectionMatrix(Matrix4& out, float nearClip, float farClip) const {
    if (!(nearClip < farClip) && !(farClip < nearClip)) {
        nearClip = mNearClip;
        farClip = mFarClip;
    }
    Matrix4 base;
    if (mbOrthographic) {
        MatrixOrthographicOffCenterRH(base, mOrthoLeft, mOrthoRight, mOrthoBottom, mOrthoTop, nearClip,
                                      farClip);
    } else {
        float hfov = 0.0f, vfov = 0.0f;
        GetAdjustedFOV(hfov, vfov);
        MatrixPerspectiveFovRH(base, vfov, GetAspectRatio(), nearClip, farClip);
    }
    // Depth 0 .. 1 to -1 .. 1.
    Matrix4 depth;
    MatrixTransformation(depth, Vector3(1.0f, 1.0f, 2.0f), Quaternion(), Vector3(0.0f, 0.0f, -1.0f));
    out = base * depth;
}

const Matrix4& Camera::GetProjectionMatrix() {
    if (mbProjectionDirty) {
        if (mbOrthographic)
            _BuildProjectionMatrix(mProjectionMatrix, mOrthoNear, mOrthoFar);
        else
            _BuildProjectionMatrix(mProjectionMatrix, mNearClip, mFarClip);
        mbProjectionDirty = false;
    }
    return mProjectionMatrix;
}

float Camera::ProjectDepth(float distance) {
    const Matrix4& m = GetProjectionMatrix();
    return (m(3, 2) - distance * m(2, 2)) / (m(3, 3) - distance * m(2, 3));
}

// --- Frustum and visibility ---

void Camera::RebuildFrustum() {
    _UpdateCachedTransform();
    FrustumBase<6> local;
    local.mPlanes[0] = {Vector3::Forward, -mNearClip};
    local.mPlanes[5] = {-Vector3::Forward, mFarClip};
    if (mbOrthographic) {
        local.mPlanes[1] = {Vector3::Right, std::fabs(mOrthoLeft)};
        local.mPlanes[2] = {Vector3::Left, std::fabs(mOrthoRight)};
        local.mPlanes[3] = {Vector3::Down, std::fabs(mOrthoTop)};
        local.mPlanes[4] = {Vector3::Up, std::fabs(mOrthoBottom)};
    } else {
        const float b = mHFOV * mHFOVScale * kHalfVFOVPerDegree;
        const float a = b * GetAspectRatio();
        const float ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
        local.mPlanes[1] = {Vector3(-ca, 0.0f, sa), 0.0f};
        local.mPlanes[2] = {Vector3(ca, 0.0f, sa), 0.0f};
        local.mPlanes[3] = {Vector3(0.0f, -cb, sb), 0.0f};
        local.mPlanes[4] = {Vector3(0.0f, cb, sb), 0.0f};
    }
    for (int i = 0; i < 6; ++i) {
        const Vector3 normal = local.mPlanes[i].mNormal * mWorldRotation;
        const Vector3 point =
            (local.mPlanes[i].mNormal * -local.mPlanes[i].mD) * mWorldRotation + mWorldPosition;
        mFrustum.mPlanes[i] = {normal, -normal.Dot(point)};
    }
    for (int i = 0; i < PlaneLanes::kLanes; ++i) {
        const auto& plane = mFrustum.mPlanes[i < 6 ? i : 0];
        mPlaneLanes.mX[i] = plane.mNormal.x;
        mPlaneLanes.mY[i] = plane.mNormal.y;
        mPlaneLanes.mZ[i] = plane.mNormal.z;
        mPlaneLanes.mD[i] = plane.mD;
    }
    mFrustumStamp = ++smLastFrustumStamp;
    mbFrustumDirty = false;
}

bool Camera::Visible(const Sphere& sphere, const Transform& t, const Vector3& scale) {
    const float grow = std::fmax(scale.x, std::fmax(scale.y, scale.z));
    return GetFrustum().Visible(Sphere(sphere.mCenter * t.mRot + t.mTrans, sphere.mRadius * grow));
}

void Camera::PlaceCorners(const BoundingBox& box, const Transform& t, const Vector3& scale,
                          Vector3 (&out)[8]) {
    // MatrixTransformation(scale, rotation, translation) without its full matrix product: the rotation rows
    // scaled by the scale's components, then each corner times those rows plus the translation.
    Vector3 rx, ry, rz;
    RotationRows(t.mRot, scale, rx, ry, rz);
    const Vector3 xs[2] = {rx * box.mMin.x, rx * box.mMax.x};
    const Vector3 ys[2] = {ry * box.mMin.y, ry * box.mMax.y};
    const Vector3 zs[2] = {rz * box.mMin.z, rz * box.mMax.z};
    for (int i = 0; i < 8; ++i) out[i] = xs[(i >> 2) & 1] + ys[(i >> 1) & 1] + zs[i & 1] + t.mTrans;
}

bool Camera::Visible(const BoundingBox& box, const Transform& t, const Vector3& scale) {
    if (!mbCullObjects) return true;
    if (mbFrustumDirty) RebuildFrustum();
    // The corners are translation + x part + y part + z part, each part taken at the box's minimum or
    // maximum (PlaceCorners). A plane needs one corner strictly inside it, so the largest signed distance
    // over the corners must be above 0; that largest distance is the plane's value at the translation plus
    // the larger of the two distances of each part, which spares evaluating the eight corners one by one.
    // The planes are taken a component array at a time (the same sums in the same order as a plane's
    // dot products), which the compiler runs several planes to an instruction.
    Vector3 rx, ry, rz;
    RotationRows(t.mRot, scale, rx, ry, rz);
    const PlaneLanes& planes = mPlaneLanes;
    int outside = 0;
    for (int i = 0; i < PlaneLanes::kLanes; ++i) {
        const float nx = planes.mX[i], ny = planes.mY[i], nz = planes.mZ[i];
        const float px = nx * rx.x + ny * rx.y + nz * rx.z;
        const float py = nx * ry.x + ny * ry.y + nz * ry.z;
        const float pz = nx * rz.x + ny * rz.y + nz * rz.z;
        const float best = nx * t.mTrans.x + ny * t.mTrans.y + nz * t.mTrans.z + planes.mD[i] +
                           Larger(px * box.mMin.x, px * box.mMax.x) + Larger(py * box.mMin.y, py * box.mMax.y) +
                           Larger(pz * box.mMin.z, pz * box.mMax.z);
        outside |= best > 0.0f ? 0 : 1;
    }
    return outside == 0;
}

bool Camera::EntirelyInside(const BoundingBox& box, const Transform& t, const Vector3& scale) {
    const FrustumBase<6>& frustum = GetFrustum();
    Vector3 corners[8];
    PlaceCorners(box, t, scale, corners);
    for (const auto& plane : frustum.mPlanes)
        for (const Vector3& p : corners)
            if (plane.mNormal.Dot(p) + plane.mD < 0.0f) return false;
    return true;
}

void Camera::GetViewFrustumCorners(Vector3* out, float nearClip, float farClip) const {
    if (!(nearClip < farClip) && !(farClip < nearClip)) {
        nearClip = mNearClip;
        farClip = mFarClip;
    }
    const float aspect = GetAspectRatio();
    const float t = HalfVFOVTan();
    const float hn = t * nearClip, wn = hn * aspect, hf = t * farClip, wf = hf * aspect;
    out[0] = {-wn, -hn, -nearClip};
    out[1] = {-wn, hn, -nearClip};
    out[2] = {wn, hn, -nearClip};
    out[3] = {wn, -hn, -nearClip};
    out[4] = {-wf, -hf, -farClip};
    out[5] = {-wf, hf, -farClip};
    out[6] = {wf, hf, -farClip};
    out[7] = {wf, -hf, -farClip};
}

void Camera::GetWorldFrustumCorners(Vector3* out, float nearClip, float farClip) {
    Matrix4 projection;
    _BuildProjectionMatrix(projection, nearClip, farClip);
    const Matrix4 inverse = (GetViewMatrix() * projection).GetInverse();
    static constexpr float kXY[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
    for (int i = 0; i < 4; ++i) {
        out[i] = Unproject(kXY[i][0], kXY[i][1], 0.0f, inverse);
        out[i + 4] = Unproject(kXY[i][0], kXY[i][1], 1.0f, inverse);
    }
}

// --- Screen mapping ---

Transform Camera::NodeTransform() {
    if (mpAgent) return mpAgent->GetWorldTransform();
    _UpdateCachedTransform();
    return Transform(mWorldRotation, mWorldPosition);
}

Vector3 Camera::WorldPosToViewportPos(const Vector3& p) {
    if (!HasGameWindow()) return Vector3();
    return WorldPosToLogicalScreenPos(p);
}

Vector3 Camera::WorldPosToLogicalScreenPos(const Vector3& p) { return WorldPosToLogicalScreenPos(p, Metrics()); }

Vector3 Camera::WorldPosToLogicalScreenPos(const Vector3& p, const RenderMetrics& m) {
    return GetScreenMapping().ToLogicalScreenPos(p, m);
}

Vector3 Camera::LogicalScreenPosToWorldPos(float x, float y, float depth) {
    const RenderMetrics m = Metrics();
    const float w = static_cast<float>(m.mGameWidth), h = static_cast<float>(m.mGameHeight);
    const float k = HalfVFOVTan() * depth / (h * 0.5f);
    const Vector3 local((w * 0.5f - w * x) * k, (h * 0.5f - h * y) * k, depth);
    return NodeTransform().TransformPoint(local);
}

Vector3 Camera::ScreenPosToViewportPos(int x, int y, float depth) {
    if (!HasGameWindow()) return Vector3();
    const RenderMetrics m = Metrics();
    if (m.mGameWidth == 0 || m.mGameHeight == 0) return Vector3::Forward;
    const float halfW = m.mGameWidth * 0.5f, halfH = m.mGameHeight * 0.5f;
    const float k = HalfVFOVTan() * depth / halfH;
    const Vector3 local((halfW - static_cast<float>(x)) * k, (halfH - static_cast<float>(y)) * k, depth);
    _UpdateCachedTransform();
    return mWorldPosition + local * mWorldRotation;
}

Vector3 Camera::ViewportPosToDirVector(int x, int y) {
    if (!HasGameWindow()) return Vector3::Forward;
    const RenderMetrics m = Metrics();
    if (m.mGameWidth == 0 || m.mGameHeight == 0) return Vector3::Forward;
    x = x < 0 ? 0 : (x > m.mGameWidth ? m.mGameWidth : x);
    y = y < 0 ? 0 : (y > m.mGameHeight ? m.mGameHeight : y);
    const float halfW = m.mGameWidth * 0.5f, halfH = m.mGameHeight * 0.5f;
    const Vector3 local(halfW - static_cast<float>(x), halfH - static_cast<float>(y), halfH / HalfVFOVTan());
    _UpdateCachedTransform();
    return (local * mWorldRotation).Normalized();
}

Vector3 Camera::DevicePosToDirVector(int x, int y) {
    const RenderMetrics m = Metrics();
    return ViewportPosToDirVector(static_cast<int>(static_cast<float>(x) - static_cast<float>(m.mOffsetX)),
                                  static_cast<int>(static_cast<float>(y) - static_cast<float>(m.mOffsetY)));
}

Vector2 Camera::DeviceToViewport(const Vector2& p) const {
    const RenderMetrics m = Metrics();
    return Vector2(p.x - static_cast<float>(m.mOffsetX), p.y - static_cast<float>(m.mOffsetY));
}

Vector2 Camera::ViewportRelativeToAbsolute(const Vector2& p) const {
    const RenderMetrics m = Metrics();
    const float x = std::fmin(std::fmax(p.x, 0.0f), 1.0f), y = std::fmin(std::fmax(p.y, 0.0f), 1.0f);
    return Vector2(x * static_cast<float>(m.mGameWidth), y * static_cast<float>(m.mGameHeight));
}

// --- Pixel scale ---

namespace {
float HalfHFOVTan(const Camera& c) {
    return std::tan(c.GetAspectRatio() * kHalfVFOVPerDegree * c.mHFOV * c.mHFOVScale);
}
}  // namespace

float Camera::GetPixelScale(int pixels) const {
    const float halfW = Metrics().mGameWidth * 0.5f;
    return 1.0f / ((static_cast<float>(pixels) / halfW) * HalfHFOVTan(*this));
}

float Camera::GetPixelScale(const Vector3& p) {
    _UpdateCachedTransform();
    const float z = ((p - mWorldPosition) * mWorldRotation.Conjugate()).z;
    return z * 0.2f * HalfHFOVTan(*this);
}

float Camera::GetPixelScaleLimitDistance(const Vector3& p, float limit) {
    _UpdateCachedTransform();
    const float z = ((p - mWorldPosition) * mWorldRotation.Conjugate()).z;
    return 0.2f * HalfHFOVTan(*this) * std::fmax(limit, std::trunc(std::fabs(z)));
}

float Camera::GetPixelScale(const Vector3& p, float upper, float lower) {
    _UpdateCachedTransform();
    const float z = ((p - mWorldPosition) * mWorldRotation.Conjugate()).z;
    const float s = z >= 0.0f ? 1.0f : -1.0f;
    const float a = std::trunc(std::fabs(z));
    float d = z;
    if (upper != 0.0f && a > upper) d = s * upper;
    if (lower != 0.0f && a < lower) d = s * lower;
    return d * 0.2f * HalfHFOVTan(*this);
}

// --- Ordering ---

bool CameraCompare::operator()(const Ptr<Camera>& a, const Ptr<Camera>& b) const {
    const Vector3 ref = mpAgent ? mpAgent->GetWorldPosition() : Vector3();
    const Vector3 pa = a->mpAgent ? a->mpAgent->GetWorldPosition() : Vector3();
    const Vector3 pb = b->mpAgent ? b->mpAgent->GetWorldPosition() : Vector3();
    return (pa - ref).Length() < (pb - ref).Length();
}

// --- Reflection ---

void Camera::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<Camera>(
        d, {}, META_MEMBER(Camera, mHFOV, 0), META_MEMBER(Camera, mHFOVScale, 0),
        META_MEMBER(Camera, mNearClip, 0), META_MEMBER(Camera, mFarClip, 0), META_MEMBER(Camera, mDOFNear, 0),
        META_MEMBER(Camera, mDOFFar, 0), META_MEMBER(Camera, mDOFNearRamp, 0),
        META_MEMBER(Camera, mDOFFarRamp, 0), META_MEMBER(Camera, mDOFNearMax, 0),
        META_MEMBER(Camera, mDOFFarMax, 0), META_MEMBER(Camera, mDOFDebug, 0),
        META_MEMBER(Camera, mDOFCoverageBoost, 0), META_MEMBER(Camera, mbDOFEnabled, 0),
        META_MEMBER(Camera, mFXColorActive, 0), META_MEMBER(Camera, mFXColor, 0),
        META_MEMBER(Camera, mFXColorOpacity, 0), META_MEMBER(Camera, mFXLevelsActive, 0),
        META_MEMBER(Camera, mFXLevelsBlack, 0), META_MEMBER(Camera, mFXLevelsWhite, 0),
        META_MEMBER(Camera, mFXLevelsIntensity, 0), META_MEMBER(Camera, mFXRadialBlurActive, 0),
        META_MEMBER(Camera, mFXRadialBlurInnerRadius, 0), META_MEMBER(Camera, mFXRadialBlurOuterRadius, 0),
        META_MEMBER(Camera, mFXRadialBlurIntensity, 0), META_MEMBER(Camera, mFXRadialBlurTint, 0),
        META_MEMBER(Camera, mFXRadialBlurTintIntensity, 0), META_MEMBER(Camera, mFXRadialBlurScale, 0));
}
