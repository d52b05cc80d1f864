#include "scene/PathBlockingValue.h"

#include <cmath>

#include "animation/ControllerCallback.h"
#include "animation/PlaybackController.h"
#include "foundation/Metrics.h"
#include "foundation/math/Node.h"
#include "reflection/MetaDescribe.h"
#include "reflection/ObjData.h"
#include "scene/Agent.h"
#include "scene/Mover.h"
#include "scene/PlacementHooks.h"
#include "scene/Scene.h"

template class KeyframedValue<CompressedPathBlockingValue::CompressedPathInfoKey>;

namespace {

using PathCallback = ControllerCallback<CompressedPathBlockingValue>;

// Divided by its length when the squared length minus 1e-20 is at least 0, else unchanged.
Vector3 NormalizedOrSame(const Vector3& v) {
    const float s = v.x * v.x + v.y * v.y + v.z * v.z;
    return s - 1e-20f >= 0.0f ? v * (1.0f / std::sqrt(s)) : v;
}

Agent* BottomSceneAgent(const Symbol& name) {
    Ptr<Scene> scene = Scene::GetBottomScene();
    if (!scene) return nullptr;
    Scene::AgentInfo* info = scene->FindAgentInfo(name);
    return info != nullptr ? info->mpAgent.get() : nullptr;
}

// The facing of a two-key stretch of the keyed track, as a keyframed rotation of the two keys would evaluate it
// (tangent modes of the keys; an unknown one interpolates), without building one.
Quaternion TwoKeyOrientation(float t, float t0, int mode0, const Quaternion& q0, float t1, int mode1,
                             const Quaternion& q1) {
    using Sample = KeyframedValue<Quaternion>::Sample;
    Sample keys[2];
    keys[0].mTime = t0;
    keys[0].mTangentMode = mode0 == eTangentUnknown ? eTangentKnot : mode0;
    keys[0].mValue = q0;
    keys[1].mTime = t1;
    keys[1].mTangentMode = mode1 == eTangentUnknown ? eTangentKnot : mode1;
    keys[1].mValue = q1;
    const float gap = t1 - t0;
    const float u = (t - t0) * (gap > 0.0001f ? 1.0f / gap : 0.0f);
    using M = KeyframedValueMath<Quaternion>;
    if (t >= t1) return q1;
    if (keys[0].mTangentMode == eTangentKnot &&
        (keys[1].mTangentMode == eTangentKnot || keys[1].mTangentMode == eTangentStepped))
        return M::Linear(q0, q1, u);
    if (keys[0].mTangentMode == eTangentStepped) return q0;
    Quaternion p0, p3;
    KeyframedValueCore::SplineEnds(keys, 2, 0, p0, p3);
    return M::SplinePoint(p0, q0, q1, p3, u);
}

}  // namespace

CompressedPathBlockingValue::CompressedPathBlockingValue(const CompressedPathBlockingValue& other)
    : KeyframedValue<Transform>(other),
      mAgentName(other.mAgentName),
      mCompressedPathInfoKeys(other.mCompressedPathInfoKeys),
      mpTimeController(other.mpTimeController) {}

CompressedPathBlockingValue::~CompressedPathBlockingValue() {
    if (mpCallbackController) PathCallback::RemoveCompleted(mpCallbackController.get(), this,
                                                            &CompressedPathBlockingValue::PlaybackComplete);
}

AnimationValueInterfaceBase* CompressedPathBlockingValue::Clone() {
    auto* copy = new (std::nothrow) CompressedPathBlockingValue(*this);
    return copy != nullptr ? static_cast<AnimatedValueInterface<Transform>*>(copy) : nullptr;
}

void CompressedPathBlockingValue::Initialize(PlaybackController* controller) {
    if (controller == nullptr) return;
    mpTimeController = controller->mpParent;
    if (mpCallbackController) PathCallback::RemoveCompleted(mpCallbackController.get(), this,
                                                            &CompressedPathBlockingValue::PlaybackComplete);
    PathCallback::AddCompleted(controller, this, &CompressedPathBlockingValue::PlaybackComplete);
    mpCallbackController = Ptr<PlaybackController>(controller);
}

void CompressedPathBlockingValue::PlaybackComplete(PlaybackController* controller) {
    mpTimeController = nullptr;
    if (controller != nullptr)
        PathCallback::RemoveCompleted(controller, this, &CompressedPathBlockingValue::PlaybackComplete);
    if (controller == mpCallbackController.get()) mpCallbackController = nullptr;
}

Quaternion CompressedPathBlockingValue::ComputeOrientationFromSingleKey(const CompressedPathInfoKey& key,
                                                                       const Vector3& position,
                                                                       const Vector3& direction) {
    Vector3 d = NormalizedOrSame(direction);
    if (key.mFocusAgentName != Symbol()) {
        if (Agent* focus = BottomSceneAgent(key.mFocusAgentName); focus != nullptr && focus->GetNode() != nullptr) {
            Node* node = focus->GetNode();
            PlacementSkeletonHooks* skeleton = PlacementHooks::spSkeleton;
            if (key.mFocusAgentBoneName != Symbol() && skeleton != nullptr && skeleton->HasSkeletonInstance(focus)) {
                PlacementBone* bone = skeleton->GetAddAdditionalNode(focus, key.mFocusAgentBoneName, false);
                if (bone == nullptr) bone = skeleton->GetNode(focus, key.mFocusAgentBoneName);
                if (Node* boneNode = bone != nullptr ? skeleton->GetSceneNode(bone) : nullptr) node = boneNode;
            }
            const Transform& w = node->GetWorldTransform();
            const Vector3 focusPoint = w.mTrans + key.mFocusAgentOffset * w.mRot;
            d = NormalizedOrSame(focusPoint - position);
        }
    }
    Quaternion q;
    q.SetDirection(d);
    return q;
}

Quaternion CompressedPathBlockingValue::ComputeOrientation(float time, const Vector3& position,
                                                           const Vector3& direction, float& damping) {
    const int n = mCompressedPathInfoKeys.mSamples.mSize;
    if (n == 0) {
        Quaternion q;
        q.SetDirection(direction);
        return q;
    }
    const auto* keys = mCompressedPathInfoKeys.mSamples.GetData();
    int i = 1;
    while (i < n && time >= keys[i].mTime) ++i;
    const auto& earlier = keys[i - 1];
    damping = earlier.mValue.mfDampingFactor;
    if (i <= n - 1 && time >= earlier.mTime) {
        const auto& later = keys[i];
        const Quaternion q0 = ComputeOrientationFromSingleKey(earlier.mValue, position, direction);
        if (std::fabs(later.mTime - earlier.mTime) <= 0.000001f) return q0;
        const Quaternion q1 = ComputeOrientationFromSingleKey(later.mValue, position, direction);
        if (std::fabs(q0.x - q1.x) <= 0.001f && std::fabs(q0.y - q1.y) <= 0.001f && std::fabs(q0.z - q1.z) <= 0.001f &&
            std::fabs(q0.w - q1.w) <= 0.001f)
            return q0;
        return TwoKeyOrientation(time, earlier.mTime, earlier.mTangentMode, q0, later.mTime, later.mTangentMode, q1);
    }
    return ComputeOrientationFromSingleKey(earlier.mValue, position, direction);
}

void CompressedPathBlockingValue::ComputeValue(void* out, PlaybackController* controller, float time,
                                               const float* contribution) {
    if (mSamples.mSize == 0 || out == nullptr) return;
    Agent* agent = BottomSceneAgent(mAgentName);
    Node* node = agent != nullptr ? agent->GetNode() : nullptr;
    if (node == nullptr) return;
    const float t = mpTimeController ? mpTimeController->mCachedTime : time;

    ComputedValue<Transform> path;
    KeyframedValue<Transform>::ComputeValue(&path, controller, t, contribution);
    const Vector3 position = path.mValue.mTrans;
    const Vector3 direction = Vector3(0.0f, 0.0f, 1.0f) * path.mValue.mRot;
    float damping = 12.5f;
    const Quaternion facing = ComputeOrientation(t, position, direction, damping);

    const Transform& w = node->GetWorldTransform();
    const Vector3 v = ((node->mLocalXform.mTrans - w.mTrans) * w.mRot.Conjugate()) * facing;

    auto& result = *static_cast<ComputedValue<Transform>*>(out);
    result.mValue.mTrans = position + v;
    // Damped from the rotation the mover last based the agent on; an agent without a mover turns at once.
    Mover* mover = node->GetObjData<Mover>(Symbol(), false);
    Quaternion rotation = facing;
    if (mover != nullptr) {
        float step = damping * Metrics::mFrameTime;
        if (step > 1.0f) step = 1.0f;
        Quaternion_Slerp(rotation, mover->mBaseTransform.mRot, facing, step);
    }
    result.mValue.mRot = rotation.Normalized();
    result.mContribution = *contribution;
    result.mRotationContribution = *contribution;
}

MetaClassDescription* CompressedPathBlockingValue::GetMetaClassDescription() const {
    return MetaClassDescription_Typed<CompressedPathBlockingValue>::GetMetaClassDescription();
}

void CompressedPathBlockingValue::CompressedPathInfoKey::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<CompressedPathInfoKey>(d, {}, META_MEMBER(CompressedPathInfoKey, mFocusAgentName, 0),
                                        META_MEMBER(CompressedPathInfoKey, mFocusAgentBoneName, 0),
                                        META_MEMBER(CompressedPathInfoKey, mFocusAgentOffset, 0),
                                        META_MEMBER(CompressedPathInfoKey, mfDampingFactor, 0));
}

void CompressedPathBlockingValue::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<CompressedPathBlockingValue>(
        d, {.mpTypedOps = MetaClassDescription_Typed<CompressedPathBlockingValue>::GetVirtualVTable()},
        META_BASE_CLASS(CompressedPathBlockingValue, KeyframedValue<Transform>),
        META_MEMBER(CompressedPathBlockingValue, mCompressedPathInfoKeys, 0),
        META_MEMBER(CompressedPathBlockingValue, mAgentName, 0));
}
