// The axis-chore mixer of a procedural look-at: the left/right and up/down chores played at the times the look
// weights give, mixed into the host's skeleton pose.

#include <algorithm>

#include "animation/Animation.h"
#include "animation/ControllerCallback.h"
#include "animation/PlaybackController.h"
#include "foundation/memory/GPool.h"
#include "reflection/MetaDescribe.h"
#include "reflection/ObjData.h"
#include "reflection/properties/EngineProperties.h"
#include "reflection/properties/PropertySet.h"
#include "scene/Agent.h"
#include "scene/ProceduralLookAt.h"
#include "skeleton/SkeletonPoseValue.h"

namespace {

using AxisCallback = ControllerCallback<Procedural_AnimatedLookAt_Value>;

constexpr Symbol kAxisLookatsPrefKey("Animated Lookats Active");

// The walk animator takes the pose as its idle look-at pose only in the idle stage of the current measure.
bool AxisHandsPoseToWalkAnimator(const Procedural_LookAt* lookAt) {
    PropertySet* prefs = EngineProperties::GetPreferences();
    bool active = false;
    return lookAt->mLookAtComputeStage.mVal == Procedural_LookAt::EnumLookAtComputeStage::eIdleLookAt &&
           prefs != nullptr && prefs->GetKeyValue<bool>(kAxisLookatsPrefKey, active) && active;
}

bool AxisReferenceIsEmpty(const AnimOrChore& resource) {
    return resource.mhAnim.IsEmpty() && resource.mhChore.IsEmpty();
}

}  // namespace

void* Procedural_AnimatedLookAt_Value::operator new(std::size_t size) noexcept {
    GPool* pool = GPool::GetGlobalGPoolForSize(static_cast<int>(size));
    if (pool != nullptr) return pool->Alloc(size, "Procedural_AnimatedLookAt_Value");
    return ::operator new(size, std::nothrow);
}

void Procedural_AnimatedLookAt_Value::operator delete(void* block) noexcept {
    if (block == nullptr) return;
    GPool* pool = GPool::GetGlobalGPoolForSize(static_cast<int>(sizeof(Procedural_AnimatedLookAt_Value)));
    if (pool != nullptr && pool->Free(block)) return;
    ::operator delete(block);
}

Procedural_AnimatedLookAt_Value::Procedural_AnimatedLookAt_Value(Procedural_LookAt* lookAt,
                                                                 Procedural_LookAt_InstanceData* instance)
    : mpLookAt(lookAt) {
    if (lookAt == nullptr || instance == nullptr) return;
    mpXAxisController = Ptr<PlaybackController>(CreatePBCForChore(instance, lookAt->mhXAxisChore));
    mpYAxisController = Ptr<PlaybackController>(CreatePBCForChore(instance, lookAt->mhYAxisChore));
    InstantiateChore(instance, lookAt->mhXAxisChore, mpXAxisController, true);
    InstantiateChore(instance, lookAt->mhYAxisChore, mpYAxisController, false);
}

Procedural_AnimatedLookAt_Value::~Procedural_AnimatedLookAt_Value() {
    // Completing runs RemoveAnimation, which lets go of the field; the copy keeps the controller alive meanwhile.
    for (Ptr<PlaybackController>* axis : {&mpXAxisController, &mpYAxisController}) {
        Ptr<PlaybackController> controller = *axis;
        if (!controller) continue;
        controller->DoPlaybackEndAndComplete();
        AxisCallback::RemoveCompleted(controller.get(), this, &Procedural_AnimatedLookAt_Value::RemoveAnimation);
        RemoveValue(controller.get());
        *axis = nullptr;
    }
    mpXAxisAgentInst = mpYAxisAgentInst = nullptr;
}

PlaybackController* Procedural_AnimatedLookAt_Value::CreatePBCForChore(Procedural_LookAt_InstanceData* instance,
                                                                      const AnimOrChore& resource) {
    if (instance == nullptr || AxisReferenceIsEmpty(resource)) return nullptr;
    auto* controller = new PlaybackController();
    if (controller == nullptr) return nullptr;
    Ptr<PlaybackController> hold(controller);
    controller->SetFlagBits(PlaybackController::eExternalTime);
    if (instance->mpController != nullptr) controller->SetParent(Ptr<PlaybackController>(instance->mpController));
    controller->SetLength(resource.GetLength());
    int priority = 0;
    bool noPose = false;
    if (PlacementHooks::spChore != nullptr)
        PlacementHooks::spChore->GetResourcePlayback(instance->mpChoreResource, priority, noPose);
    controller->SetPriority(priority);
    if (noPose)
        controller->SetFlagBits(PlaybackController::eNoPoseValues);
    else
        controller->ClearFlagBits(PlaybackController::eNoPoseValues);
    controller->SetName(resource.GetName());
    // Completes and activates with the look-at's controller.
    controller->FollowParent();
    return controller;
}

void Procedural_AnimatedLookAt_Value::InstantiateChore(Procedural_LookAt_InstanceData* instance,
                                                       const AnimOrChore& resource,
                                                       Ptr<PlaybackController>& controller, bool isXAxis) {
    if (!controller || instance == nullptr || AxisReferenceIsEmpty(resource)) return;
    ChoreAgentInst*& agentInst = isXAxis ? mpXAxisAgentInst : mpYAxisAgentInst;
    agentInst = nullptr;
    if (HandleObjectInfo* info = resource.GetHandleObjectInfo()) controller->LockResource(Ptr<HandleObjectInfo>(info));

    PlaybackController* axis = controller.get();
    if (Animation* animation = resource.mhAnim.GetObject()) {
        // Bone values of the animation are gathered into one whole-pose value, added once after the others.
        SkeletonPoseCompoundValue* compound = nullptr;
        for (int i = 0; i < animation->mValues.GetSize(); ++i) {
            AnimationValueInterfaceBase* value = animation->mValues[i].get();
            if (value == nullptr) continue;
            const int type = value->GetType();
            if (type == AnimationValueInterfaceBase::eTypeSkeletonBone && value->CastToMixer() == nullptr) {
                if (compound == nullptr) {
                    compound = new SkeletonPoseCompoundValue();
                    if (compound == nullptr) continue;
                    compound->mName = Symbol("SkeletonPose");
                    compound->SetType(AnimationValueInterfaceBase::eTypeSkeletonPose);
                    compound->mFlags |= AnimationValueInterfaceBase::eOwnedByEntry;
                    compound->SetAnimationName(animation->mName);
                }
                compound->AddSkeletonValue(value, 1.0f);
            } else if (type == AnimationValueInterfaceBase::eTypeSkeletonPose) {
                AddValue(axis, Ptr<AnimationValueInterfaceBase>(value), Handle<TransitionMap>(), kDefaultContribution,
                         kDefaultContributionCount);
            }
        }
        if (compound != nullptr)
            AddValue(axis, Ptr<AnimationValueInterfaceBase>(compound), Handle<TransitionMap>(), kDefaultContribution,
                     kDefaultContributionCount);
    } else if (PlacementHooks::spChore != nullptr) {
        struct Adder {
            Procedural_AnimatedLookAt_Value* mpSelf;
            PlaybackController* mpController;
        } adder{this, axis};
        agentInst = PlacementHooks::spChore->InstantiateAxisChore(
            resource, axis, instance->mpHostAgent.get(), instance->mpChoreInst, instance->mpChoreResource,
            [](void* context, AnimationValueInterfaceBase* value) {
                auto* a = static_cast<Adder*>(context);
                a->mpSelf->AddValue(a->mpController, Ptr<AnimationValueInterfaceBase>(value), Handle<TransitionMap>(),
                                    kDefaultContribution, kDefaultContributionCount);
            },
            &adder);
    }
    AxisCallback::AddCompleted(axis, this, &Procedural_AnimatedLookAt_Value::RemoveAnimation);
}

void Procedural_AnimatedLookAt_Value::RemoveAnimation(PlaybackController* controller) {
    if (controller == nullptr) return;
    // Held across the release: the field may hold the last reference.
    Ptr<PlaybackController> hold(controller);
    if (controller == mpXAxisController.get()) {
        mpXAxisController = nullptr;
        mpXAxisAgentInst = nullptr;
    } else if (controller == mpYAxisController.get()) {
        mpYAxisController = nullptr;
        mpYAxisAgentInst = nullptr;
    }
    RemoveValue(controller);
    AxisCallback::RemoveCompleted(controller, this, &Procedural_AnimatedLookAt_Value::RemoveAnimation);
}

void Procedural_AnimatedLookAt_Value::SetAxisTime(Ptr<PlaybackController>& controller, ChoreAgentInst* agentInst,
                                                  float weight) {
    if (!controller) return;
    if (agentInst != nullptr && PlacementHooks::spChore != nullptr) {
        const float time = controller->mLength * 0.5f * (weight + 1.0f);
        PlacementHooks::spChore->SetAgentInstTime(agentInst, time);
        // The chore's values are computed at their axis controller's time.
        controller->SetTime(time);
    } else {
        controller->SetTimePercent((weight + 1.0f) * 0.5f);
    }
}

void Procedural_AnimatedLookAt_Value::ComputeValue(void* out, PlaybackController* controller, float time,
                                                   const float* contributions) {
    auto* pose = static_cast<ComputedValue<SkeletonPose>*>(out);
    if (pose == nullptr || controller == nullptr || mpLookAt == nullptr) return;
    auto* instance = controller->GetObjData<Procedural_LookAt_InstanceData>(Symbol(), false);
    if (instance == nullptr) return;
    Agent* host = instance->mpHostAgent.get();
    PlacementSkeletonHooks* skeleton = PlacementHooks::spSkeleton;
    const bool hasWalkAnimator = skeleton != nullptr && host != nullptr && skeleton->HasWalkAnimator(host);

    if (instance->IsLookAtInactive()) {
        if (hasWalkAnimator) skeleton->ClearIdleLookatValue(host);
        if (pose->EntryCount() > 0) pose->mpOutputBoneContributions[0] = 0.0f;
        pose->mContributionState = ComputedValue<SkeletonPose>::eContributesNothing;
        return;
    }
    if (!mpXAxisController && !mpYAxisController) return;

    float f = 0.0f;
    instance->ComputeFade(f);
    float lr = 0.0f, ud = 0.0f, lrW = 0.0f, udW = 0.0f;
    if (mpLookAt->GetLookAtAngles(instance, lr, ud, lrW, udW)) {
        SetAxisTime(mpXAxisController, mpXAxisAgentInst, lrW);
        SetAxisTime(mpYAxisController, mpYAxisAgentInst, udW);
    }

    // One scaled contribution per entry of the output pose: the caller's table holds no more than that.
    const int entries = pose->EntryCount();
    if (static_cast<int>(mScaledContributions.size()) < entries) mScaledContributions.resize(static_cast<size_t>(entries));
    for (int i = 0; i < entries; ++i)
        mScaledContributions[static_cast<size_t>(i)] = (contributions != nullptr ? contributions[i] : 1.0f) * f;
    AnimationMixer<SkeletonPose>::ComputeValue(out, controller, time, mScaledContributions.data());

    if (hasWalkAnimator && AxisHandsPoseToWalkAnimator(mpLookAt)) {
        if ((controller->mFlags.mFlags & PlaybackController::eInPoseMixer) != 0)
            skeleton->SetIdleLookatValue(host, out);
        else
            skeleton->ClearIdleLookatValue(host);
    }
}

MetaClassDescription* Procedural_AnimatedLookAt_Value::GetMetaClassDescription() const {
    return MetaClassDescription_Typed<Procedural_AnimatedLookAt_Value>::GetMetaClassDescription();
}

void Procedural_AnimatedLookAt_Value::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<Procedural_AnimatedLookAt_Value>(
        d, {.mpTypedOps = MetaClassDescription_Typed<Procedural_AnimatedLookAt_Value>::GetVirtualVTable()},
        META_BASE_CLASS(Procedural_AnimatedLookAt_Value, AnimationValueInterfaceBase));
}
