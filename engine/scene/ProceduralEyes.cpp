#include "scene/ProceduralEyes.h"

#include <cmath>

#include "animation/ComputedValue.h"
#include "animation/PlaybackController.h"
#include "foundation/math/Node.h"
#include "reflection/MetaDescribe.h"
#include "scene/Agent.h"
#include "scene/Camera.h"
#include "scene/PlacementHooks.h"
#include "scene/ProceduralLookAt.h"
#include "scene/Scene.h"

namespace {

MetaOpResult EyesNoSerialize(void*, const MetaClassDescription*, const MetaMemberDescription*, void*) {
    return eMetaOpResultSuccess;
}

MetaOpResult EyesGetLength(void* obj, const MetaClassDescription*, const MetaMemberDescription*, void* userData) {
    if (obj == nullptr || userData == nullptr) return eMetaOpResultFailure;
    *static_cast<float*>(userData) = static_cast<ProceduralEyes*>(obj)->mLength;
    return eMetaOpResultSuccess;
}

MetaOpResult EyesAddToChoreInst(void* obj, const MetaClassDescription*, const MetaMemberDescription*, void* userData) {
    PlacementChoreHooks* chores = PlacementHooks::spChore;
    PlacementLookAtBinding binding;
    if (obj == nullptr || chores == nullptr || !chores->ReadBinding(userData, binding)) return eMetaOpResultFailure;
    Ptr<PlaybackController> hold(binding.mpController);
    static_cast<ProceduralEyes*>(obj)->Bind(binding.mpAgent, binding.mpAddValue, binding.mpAddValueContext);
    return eMetaOpResultSuccess;
}

Procedural_Eyes_Value* NewEyeValue(ProceduralEyes* eyes, bool ramp) {
    auto* value = new Procedural_Eyes_Value();
    value->mbRampWeight = ramp;
    value->mpEyes = eyes;
    return value;
}

}  // namespace

void Procedural_Eyes_Value::ComputeValue(void* out, PlaybackController*, float, const float* contributions) {
    if (out == nullptr) return;
    auto& record = *static_cast<ComputedValue<Transform>*>(out);
    const float c = contributions != nullptr ? contributions[0] : 1.0f;
    record.mValue.mRot = mpEyes != nullptr ? mpEyes->GetLookAtQuat() : Quaternion::kIdentity;
    record.mContribution = 0.0f;
    const float w = mbRampWeight ? std::min(10.0f * c, 1.0f) : mWeight;
    record.mRotationContribution = w * c;
}

MetaClassDescription* Procedural_Eyes_Value::GetMetaClassDescription() const {
    return MetaClassDescription_Typed<Procedural_Eyes_Value>::GetMetaClassDescription();
}

void Procedural_Eyes_Value::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<Procedural_Eyes_Value>(
        d, {.mpTypedOps = MetaClassDescription_Typed<Procedural_Eyes_Value>::GetVirtualVTable()},
        META_BASE_CLASS(Procedural_Eyes_Value, AnimatedValueInterface<Transform>),
        MetaOp{eMetaOpSerializeAsync, &EyesNoSerialize});
}

ProceduralEyes::ProceduralEyes() {
    mLength = 1.0f;
    mpEyeValue1 = NewEyeValue(this, true);
    mpEyeValue2 = NewEyeValue(this, true);
    mpEyeValue3 = NewEyeValue(this, false);
    if (mValues.mCapacity < 10) mValues.Resize(10 - mValues.mCapacity);
    for (Procedural_Eyes_Value* value : {mpEyeValue1, mpEyeValue2, mpEyeValue3})
        *mValues.Push_Back() = Ptr<AnimationValueInterfaceBase>(value);
}

ProceduralEyes::ProceduralEyes(const ProceduralEyes& other) : ProceduralEyes() {
    mpAgent = other.mpAgent;
    mSecondaryWeight = other.mSecondaryWeight;
    mMaxYaw = other.mMaxYaw;
    mMaxPitchUp = other.mMaxPitchUp;
    mMaxPitchDown = other.mMaxPitchDown;
    mpEyeValue2->mName = other.mpEyeValue2->mName;
}

ProceduralEyes::~ProceduralEyes() {
    mpEyeValue1 = mpEyeValue2 = mpEyeValue3 = nullptr;
    mpAgent = nullptr;
}

Quaternion ProceduralEyes::GetLookAtQuat() {
    Agent* agent = mpAgent.get();
    if (agent == nullptr || agent->GetNode() == nullptr) return Quaternion::kIdentity;

    Vector3 target(0.0f, 0.0f, 0.0f);
    if (Ptr<Scene> bottom = Scene::GetBottomScene()) {
        Ptr<Camera> camera = bottom->GetViewCamera();
        Agent* cameraAgent = camera ? camera->mpAgent.get() : nullptr;
        if (cameraAgent != nullptr && cameraAgent->GetNode() != nullptr)
            target = cameraAgent->GetNode()->GetWorldTransform().mTrans;
    }

    // The eye bone's frame without its own rotation; the agent's node without a skeleton or such a bone.
    Node* eye = agent->GetNode();
    PlacementSkeletonHooks* skeleton = PlacementHooks::spSkeleton;
    if (skeleton != nullptr && skeleton->HasSkeletonInstance(agent)) {
        PlacementBone* bone = skeleton->GetNode(agent, mpEyeValue2->mName);
        if (Node* node = bone != nullptr ? skeleton->GetSceneNode(bone) : nullptr) eye = node;
    }
    // Its parent's frame at its position (the world transform it would have without its own rotation).
    const Transform local(Quaternion::kIdentity, eye->mLocalXform.mTrans);
    const Transform w = eye->mpParent != nullptr ? eye->mpParent->GetWorldTransform() * local : local;
    const Vector3 d = (target - w.mTrans) * w.mRot.Conjugate();

    const float flat = d.x * d.x + d.z * d.z;
    const float s = flat >= 1e-20f ? 1.0f / std::sqrt(flat) : 1.0f;
    const float c = d.z * s;
    float yaw = 0.0f;
    if (!(c >= 1.0f) && !std::isnan(c)) {
        yaw = std::min(std::acos(c < -1.0f ? -1.0f : c), mMaxYaw);
        if (d.x < 0.0f) yaw = -yaw;
    }
    const float full = flat + d.y * d.y;
    const float s3 = full >= 1e-20f ? 1.0f / std::sqrt(full) : 1.0f;
    float sine = d.y * s3;
    sine = std::isnan(sine) ? 0.0f : (sine < -1.0f ? -1.0f : (sine > 1.0f ? 1.0f : sine));
    float pitch = std::asin(sine);
    if (pitch < -mMaxPitchDown) pitch = -mMaxPitchDown;
    if (pitch > mMaxPitchUp) pitch = mMaxPitchUp;
    Quaternion q;
    q.SetEuler(-pitch, yaw, 0.0f);
    return q;
}

void ProceduralEyes::Bind(Agent* agent, void (*addValue)(void*, AnimationValueInterfaceBase*), void* context) {
    mpAgent = agent;
    mpEyeValue3->mWeight = mSecondaryWeight;
    if (addValue == nullptr) return;
    for (Procedural_Eyes_Value* value : {mpEyeValue1, mpEyeValue2, mpEyeValue3}) addValue(context, value);
}

MetaClassDescription* ProceduralEyes::GetMetaClassDescription() const {
    return MetaClassDescription_Typed<ProceduralEyes>::GetMetaClassDescription();
}

void ProceduralEyes::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<ProceduralEyes>(
        d, {.mpExtension = "eyes", .mpTypedOps = MetaClassDescription_Typed<ProceduralEyes>::GetVirtualVTable()},
        META_BASE_CLASS(ProceduralEyes, Animation), MetaOp{eMetaOpSerializeAsync, &EyesNoSerialize},
        MetaOp{eMetaOpGetLength, &EyesGetLength}, MetaOp{eMetaOpAddToChore, &EyesNoSerialize},
        MetaOp{eMetaOpAddToChoreInst, &EyesAddToChoreInst});
}
