// How an animation's values join a chore agent instance (operation 3 of Animation): bone values gathered
// into one pose value, a second value for the root bone, attachment curves with the instance's agent names.

#include <new>

#include "animation/Animation.h"
#include "animation/PlaybackController.h"
#include "chore/ChoreInst.h"
#include "chore/ChoreResource.h"
#include "reflection/Console.h"
#include "resource/HandleObjectInfo.h"
#include "scene/LocationInfoAnimation.h"
#include "skeleton/SkeletonPoseValue.h"

namespace {

using Value = AnimationValueInterfaceBase;
using LocationCurve = KeyframedValue<LocationInfo>;

constinit const Symbol kAnimChoreRootBone{"root"};

// Reported once per process: a copy or a pose value that could not be made.
void AnimChoreReportOnce(bool& said, const char* what, const Animation& animation) {
    if (said) return;
    said = true;
    Console_Printf("Animation %s: %s; it is not added to the chore\n", animation.mName.CRCAsCstr(), what);
}

bool gAnimChoreCloneSaid = false;
bool gAnimChoreCompoundSaid = false;

// Hands a value made here over; a refused one is deleted at once.
void AnimChoreHandOverMade(ChoreAgentInst& target, const Meta::AddToChoreInstInfo& info, Value* made) {
    made->mFlags |= Value::eOwnedByEntry;
    if (!target.AddMadeValueToChore(info, made)) delete made;
}

// The attachment curve as the chore instance names its agents: the curve itself when every key keeps its
// name, else a copy with the mapped names (null when no copy could be made).
Value* AnimChoreRemappedCurve(Value* value, const ChoreInst* inst, bool& copied) {
    copied = false;
    auto* curve = static_cast<LocationCurve*>(value);
    if (inst == nullptr) return value;
    bool same = true;
    for (int i = 0; i < curve->mSamples.GetSize() && same; ++i) {
        const String& name = curve->mSamples[i].mValue.mAttachmentAgent;
        same = inst->GetRemappedAgentName(name, true) == name;
    }
    if (same) return value;
    Value* clone = curve->Clone();
    if (clone == nullptr) return nullptr;
    auto* copy = static_cast<LocationCurve*>(clone);
    for (int i = 0; i < copy->mSamples.GetSize(); ++i) {
        String& name = copy->mSamples[i].mValue.mAttachmentAgent;
        name = inst->GetRemappedAgentName(name, true);
    }
    copied = true;
    return clone;
}

}  // namespace

MetaOpResult ChoreAnimation_AddToChoreInst(Animation& animation, void* record) {
    auto* info = static_cast<Meta::AddToChoreInstInfo*>(record);
    ChoreAgentInst* target = info->mpChoreAgentInst;
    if (target == nullptr) return eMetaOpResultSuccess;
    Ptr<PlaybackController> controller(info->mpController);
    if (controller && animation.GetResourceInfo() != nullptr)
        controller->LockResource(Ptr<HandleObjectInfo>(animation.GetResourceInfo()));

    const bool noPose = controller && (controller->mFlags.mFlags & PlaybackController::eNoPoseValues) != 0;
    const bool noMover = info->mpChoreResource != nullptr &&
                         (info->mpChoreResource->mFlags.mFlags & ChoreResource::eNoMoverValues) != 0;
    const MetaClassDescription* curveType = MetaClassDescription_Typed<LocationCurve>::GetMetaClassDescription();
    SkeletonPoseCompoundValue* compound = nullptr;
    bool compoundMissing = false;

    for (int i = 0; i < animation.mValues.GetSize(); ++i) {
        Value* value = animation.mValues[i].get();
        if (value == nullptr) continue;
        if (noPose && value->IsPoseValue()) continue;
        const int type = value->GetType();
        const bool remapped = (value->mFlags & Value::eRemappedAgents) != 0;
        if (noMover && (type == Value::eTypeAbsoluteNode || remapped)) continue;
        if (type == Value::eTypeSkeletonBone && value->CastToMixer() == nullptr) {
            if (compound == nullptr && !compoundMissing) {
                compound = new SkeletonPoseCompoundValue();
                if (compound == nullptr) {
                    compoundMissing = true;
                    AnimChoreReportOnce(gAnimChoreCompoundSaid, "no block for the skeleton pose value", animation);
                } else {
                    compound->SetAnimationName(animation.mName);
                }
            }
            if (compound != nullptr) compound->AddSkeletonValue(value, 1.0f);
            if (value->mName == kAnimChoreRootBone) {
                Value* root = value->Clone();
                if (root == nullptr) {
                    AnimChoreReportOnce(gAnimChoreCloneSaid, "a value could not be copied", animation);
                    continue;
                }
                root->SetType(Value::eTypeRootBoneCopy);
                AnimChoreHandOverMade(*target, *info, root);
            }
            continue;
        }
        if (remapped && value->GetMetaClassDescription() == curveType) {
            bool copied = false;
            Value* filed = AnimChoreRemappedCurve(value, target->mpChoreInst, copied);
            if (filed == nullptr) {
                AnimChoreReportOnce(gAnimChoreCloneSaid, "a value could not be copied", animation);
                continue;
            }
            if (copied)
                AnimChoreHandOverMade(*target, *info, filed);
            else
                target->AddValueToChore(*info, Ptr<Value>(value));
            continue;
        }
        target->AddValueToChore(*info, Ptr<Value>(value));
    }
    if (compound != nullptr) AnimChoreHandOverMade(*target, *info, compound);
    return eMetaOpResultSuccess;
}
