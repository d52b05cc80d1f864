// The host-node value of the procedural look-at, and the reflection of the look-at's types.

#include <cstring>

#include "animation/ComputedValue.h"
#include "animation/PlaybackController.h"
#include "reflection/EnumWrapper.h"
#include "reflection/MetaDescribe.h"
#include "reflection/ObjData.h"
#include "reflection/PtrBaseDescription.h"
#include "reflection/properties/EngineProperties.h"
#include "reflection/properties/PropertySet.h"
#include "scene/Agent.h"
#include "scene/ProceduralLookAt.h"

namespace {

// Contributions a caller's table holds at the least (kDefaultContribution's size); pose entries past the output's
// own entry count are never read.
constexpr float kCounted = 1e-5f;
constexpr Symbol kLookatsPrefKey("Animated Lookats Active");

bool HandsPoseToWalkAnimator(const Procedural_LookAt* lookAt) {
    PropertySet* prefs = EngineProperties::GetPreferences();
    bool active = false;
    return lookAt->mLookAtComputeStage.mVal == Procedural_LookAt::EnumLookAtComputeStage::eIdleLookAt &&
           prefs != nullptr && prefs->GetKeyValue<bool>(kLookatsPrefKey, active) &&
           active;
}

MetaOpResult NoSerialize(void*, const MetaClassDescription*, const MetaMemberDescription*, void*) {
    return eMetaOpResultSuccess;
}

MetaOpResult LookAtAddToChore(void*, const MetaClassDescription*, const MetaMemberDescription*, void*) {
    return eMetaOpResultSuccess;
}

MetaOpResult LookAtGetLength(void*, const MetaClassDescription*, const MetaMemberDescription*, void* userData) {
    if (userData == nullptr) return eMetaOpResultFailure;
    *static_cast<float*>(userData) = 1.0f;
    return eMetaOpResultSuccess;
}

// Operation 3: the chores read their record into a binding (PlacementChoreHooks); until they do, nothing binds.
MetaOpResult LookAtAddToChoreInst(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                                  void* userData) {
    PlacementChoreHooks* chores = PlacementHooks::spChore;
    PlacementLookAtBinding binding;
    if (obj == nullptr || chores == nullptr || !chores->ReadBinding(userData, binding)) return eMetaOpResultFailure;
    static_cast<Procedural_LookAt*>(obj)->Bind(binding);
    return eMetaOpResultSuccess;
}

}  // namespace

Procedural_LookAt_Value::Procedural_LookAt_Value(const Procedural_LookAt_Value& other)
    : AnimatedValueInterface<Transform>(other),
      WeakPointerID(),
      mpLookAt(other.mpLookAt),
      mBoneName(other.mBoneName),
      mpCachedSkeleton(other.mpCachedSkeleton),
      mCachedBoneIndex(other.mCachedBoneIndex) {}

MetaClassDescription* Procedural_LookAt_Value::GetValueClassDescription() {
    if (GetType() == eTypeSkeletonBone || PlacementHooks::spSkeleton == nullptr)
        return MetaClassDescription_Typed<Transform>::GetMetaClassDescription();
    return PlacementHooks::spSkeleton->GetSkeletonPoseDescription();
}

void Procedural_LookAt_Value::ComputeValue(void* out, PlaybackController* controller, float, const float* contributions) {
    if (out == nullptr || controller == nullptr || mpLookAt == nullptr) return;
    auto* instance = controller->GetObjData<Procedural_LookAt_InstanceData>(Symbol(), false);
    if (instance == nullptr) return;
    Agent* host = instance->mpHostAgent.get();
    PlacementSkeletonHooks* skeleton = PlacementHooks::spSkeleton;
    const bool privateNode = mpLookAt->mbUsePrivateNode;
    auto* record = static_cast<ComputedValue<Transform>*>(out);

    // The host bone's pose entry, when its incoming contribution counts (and lies within the output's pose).
    auto poseEntry = [&](float& c) {
        if (skeleton == nullptr) return -1;
        const int entry = skeleton->FindPoseEntry(out, mBoneName, mpCachedSkeleton, mCachedBoneIndex);
        if (entry < 0 || entry >= skeleton->GetPoseEntryCount(out)) return -1;
        c = contributions != nullptr ? contributions[entry] : 1.0f;
        return c > kCounted ? entry : -1;
    };

    float f = 0.0f;
    if (!instance->ComputeFade(f)) {
        if (skeleton != nullptr && host != nullptr && skeleton->HasWalkAnimator(host)) skeleton->ClearIdleLookatValue(host);
        if (privateNode) {
            record->mContribution = 0.0f;
            record->mRotationContribution = 0.0f;
        } else if (skeleton != nullptr) {
            float c = 0.0f;
            const int entry = poseEntry(c);
            if (entry >= 0) skeleton->SetPoseEntry(out, entry, Transform::kIdentity, 0.0f);
            skeleton->SetPoseState(out, 0);
        }
        return;
    }
    const Transform t = mpLookAt->GetLookAtTransform(instance);
    if (privateNode) {
        record->mValue = t;
        record->mContribution = 0.0f;
        record->mRotationContribution = f * (contributions != nullptr ? contributions[0] : 1.0f);
        return;
    }
    if (skeleton == nullptr) return;
    int state = 0;
    float c = 0.0f;
    const int entry = poseEntry(c);
    if (entry >= 0) {
        skeleton->SetPoseEntry(out, entry, t, c * f);
        if (c * f >= 1e-6f) state = 2;
    }
    skeleton->SetPoseState(out, state);
    if (host != nullptr && skeleton->HasWalkAnimator(host) && HandsPoseToWalkAnimator(mpLookAt)) {
        if ((controller->mFlags.mFlags & PlaybackController::eInPoseMixer) != 0)
            skeleton->SetIdleLookatValue(host, out);
        else
            skeleton->ClearIdleLookatValue(host);
    }
}

MetaClassDescription* Procedural_LookAt_Value::GetMetaClassDescription() const {
    return MetaClassDescription_Typed<Procedural_LookAt_Value>::GetMetaClassDescription();
}

void Procedural_LookAt_Value::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<Procedural_LookAt_Value>(
        d, {.mpTypedOps = MetaClassDescription_Typed<Procedural_LookAt_Value>::GetVirtualVTable()},
        META_BASE_CLASS(Procedural_LookAt_Value, AnimatedValueInterface<Transform>),
        MetaOp{eMetaOpSerializeAsync, &NoSerialize});
}

void Procedural_LookAt::Constraint::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<Constraint>(d, {}, META_MEMBER(Constraint, mMaxLeftRight, 0), META_MEMBER(Constraint, mMinLeftRight, 0),
                             META_MEMBER(Constraint, mMaxUp, 0), META_MEMBER(Constraint, mMinUp, 0),
                             META_MEMBER(Constraint, mLeftRightFixedOffsset, 0),
                             META_MEMBER(Constraint, mUpDownFixedOffsset, 0));
}

void Procedural_LookAt::EnumLookAtComputeStage::InternalGetMetaClassDescription(MetaClassDescription* d) {
    static constexpr MetaValue kValues[] = {{"Idle Look At", eIdleLookAt},
                                            {"Dialog Chore Look At", eDialogChoreLookAt},
                                            {"Final Look At", eFinalLookAt}};
    RegisterEnumWrapper<EnumLookAtComputeStage>(d, kValues);
}

MetaClassDescription* Procedural_LookAt::GetMetaClassDescription() const {
    return MetaClassDescription_Typed<Procedural_LookAt>::GetMetaClassDescription();
}

// Class flag 0x100000 is carried as the stored description has it; nothing tests it.
void Procedural_LookAt::InternalGetMetaClassDescription(MetaClassDescription* d) {
    constexpr uint32_t kNot = eMemberFlagNotSerialized;
    MetaDescribe<Procedural_LookAt>(
        d,
        {.mClassFlags = 0x100000,
         .mpExtension = "look",
         .mpTypedOps = MetaClassDescription_Typed<Procedural_LookAt>::GetVirtualVTable()},
        META_MEMBER(Procedural_LookAt, mHostNode, kNot),
        META_MEMBER(Procedural_LookAt, mTargetAgent, kNot), META_MEMBER(Procedural_LookAt, mTargetNode, kNot),
        META_MEMBER(Procedural_LookAt, mTargetOffset, kNot), META_MEMBER(Procedural_LookAt, mbUsePrivateNode, kNot),
        META_MEMBER(Procedural_LookAt, mhXAxisChore, kNot), META_MEMBER(Procedural_LookAt, mhYAxisChore, kNot),
        META_MEMBER(Procedural_LookAt, mbRotateHostNode, kNot), META_MEMBER(Procedural_LookAt, mLastLRAngle, kNot),
        META_MEMBER(Procedural_LookAt, mLastUDAngle, kNot), META_MEMBER(Procedural_LookAt, mLastLRWeight, kNot),
        META_MEMBER(Procedural_LookAt, mLastUDWeight, kNot), META_MEMBER(Procedural_LookAt, mLookAtComputeStage, kNot),
        MetaOp{eMetaOpGetLength, &LookAtGetLength}, MetaOp{eMetaOpAddToChoreInst, &LookAtAddToChoreInst},
        MetaOp{eMetaOpAddToChore, &LookAtAddToChore});
}
