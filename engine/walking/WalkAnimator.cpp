#include "walking/WalkAnimator.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "animation/PlaybackController.h"
#include "foundation/math/Node.h"
#include "foundation/memory/StaticOrder.h"
#include "reflection/ObjData.h"
#include "scene/Agent.h"
#include "scene/AgentModules.h"
#include "scene/AnimationManager.h"
#include "scene/PlacementHooks.h"
#include "scene/ProceduralLookAt.h"
#include "scene/Scene.h"

VH_STATIC_GROUP(18) LinkedList<WalkAnimator, 0> WalkAnimator::msWalkAnimatorList;

namespace {

template <class Arg>
void WalkBind(PropertySet* props, WalkAnimator* animator, const Symbol& key, void (WalkAnimator::*setter)(Arg)) {
    props->AddCallbackBase(key, new MethodOptimizedImpl<WalkAnimator, void(Arg)>(animator, setter));
}

// The animation an idle or walk reference plays: its animation (a chore is not played by the walk animator).
Animation* WalkAnimationOf(const AnimOrChore& source) {
    return source.mhAnim.GetHandleObjectInfo() != nullptr ? source.mhAnim.GetObject() : nullptr;
}

}  // namespace

WalkAnimator::WalkAnimator() { msWalkAnimatorList.PushBack(this); }

WalkAnimator::WalkAnimator(const WalkAnimator& other)
    : ListNode<WalkAnimator, 0>(),
      mpAgent(other.mpAgent),
      mpIdleController(other.mpIdleController),
      mpFaceIdleController(other.mpFaceIdleController),
      mpEyeController(other.mpEyeController),
      mpTalkController(other.mpTalkController),
      mpForwardController(other.mpForwardController),
      mPrevPos(other.mPrevPos),
      mPrevQuat(other.mPrevQuat),
      mIdleScaleRange(other.mIdleScaleRange),
      mIdleForceStart(other.mIdleForceStart) {
    msWalkAnimatorList.PushBack(this);
}

WalkAnimator::~WalkAnimator() {
    msWalkAnimatorList.RemoveIfLinked(this);
    if (mbFollowsKeys && mpAgent) {
        if (PropertySet* props = mpAgent->GetAgentProps()) props->RemoveAllCallbacks(this, Symbol());
    }
    if (mbQueryWalkForward) EnableQueryWalkForward(false);
    EndAllControllers();
    mForwardAnimationCallbacks.Clear();
    delete mpIdleLookatValue;
    mpIdleLookatValue = nullptr;
    mpAgent = nullptr;
}

// --- Module protocol ---

void WalkAnimator::CreateModuleProps(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet d;
    d.SetKeyValue<AnimOrChore>(kIdleKeyName, AnimOrChore());
    d.SetKeyValue<AnimOrChore>(kFaceIdleKeyName, AnimOrChore());
    d.SetKeyValue<AnimOrChore>(kForwardKeyName, AnimOrChore());
    d.SetKeyValue<AnimOrChore>(kEyeAnimKeyName, AnimOrChore());
    d.SetKeyValue<AnimOrChore>(kTalkAnimKeyName, AnimOrChore());
    d.SetKeyValue<bool>(kTalkingKeyName, false);
    d.SetKeyValue<float>(kFadeInTimeKeyName, 0.0f);
    d.SetKeyValue<float>(kFadeOutTimeKeyName, 0.0f);
    d.SetKeyValue<Set<String>>(kAnimationSet, Set<String>());
    d.SetKeyValue<float>(kTurnDampen, kDefaultTurnDampen);
    d.SetKeyValue<TRange<float>>(kIdleScaleRange, TRange<float>(1.0f, 1.0f));
    d.SetKeyValue<float>(kIdleForceStart, 0.0f);
    d.SetKeyValue<bool>(kUseForwardScaleMinClamp, false);
    d.SetKeyValue<float>(kForwardScaleMinClamp, 0.0f);
    d.SetKeyValue<float>(kWalkSpeedScale, 1.0f);
    d.SetKeyValue<bool>(kWalkEnabled, true);
    d.SetKeyValue<float>(kMaxWalkSpeed, 1.0f);
    d.SetKeyValue<Map<String, String>>(kIdleAgentRemap, Map<String, String>());
    AgentModules::GenerateProps(location, kWalkAnimatorPropName, d);
}

void WalkAnimator::OnSetupAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps) {
    if (!agent || agent->GetNode() == nullptr || !AgentModules::AgentWantsModule(agent.get(), moduleProps)) return;
    auto* module = new (std::nothrow) WalkAnimator();
    if (module == nullptr) return;
    module->SetAgent(agent);
    agent->GetNode()->AddObjData(module, Symbol());
}

void WalkAnimator::SetAgent(const Ptr<Agent>& agent) {
    if (mbFollowsKeys && mpAgent) {
        if (PropertySet* props = mpAgent->GetAgentProps()) props->RemoveAllCallbacks(this, Symbol());
    }
    mbFollowsKeys = false;
    if (!mbOwnsControllers) {
        // A copy shares its source's controllers: let go of them without ending them.
        mpIdleController = mpFaceIdleController = mpEyeController = mpTalkController = mpForwardController = nullptr;
        mbOwnsControllers = true;
    } else {
        EndAllControllers();
    }
    mpAgent = agent;
    mbMeasured = false;
    mVelocity = Vector3();
    if (!agent) return;
    mPrevPos = agent->GetWorldPosition();
    mPrevQuat = agent->GetWorldQuaternion();
    PropertySet* props = agent->GetAgentProps();
    if (props == nullptr) return;
    mbFollowsKeys = true;
    WalkBind<const AnimOrChore&>(props, this, kIdleKeyName, &WalkAnimator::SetIdleAnimation);
    WalkBind<const AnimOrChore&>(props, this, kFaceIdleKeyName, &WalkAnimator::SetFaceIdleAnimation);
    WalkBind<const AnimOrChore&>(props, this, kForwardKeyName, &WalkAnimator::SetForwardAnimOrChore);
    WalkBind<const AnimOrChore&>(props, this, kEyeAnimKeyName, &WalkAnimator::SetEyeAnimation);
    WalkBind<const AnimOrChore&>(props, this, kTalkAnimKeyName, &WalkAnimator::SetTalkAnimation);
    WalkBind<bool>(props, this, kTalkingKeyName, &WalkAnimator::SetTalking);
    WalkBind<float>(props, this, kFadeInTimeKeyName, &WalkAnimator::SetFadeInTime);
    WalkBind<float>(props, this, kFadeOutTimeKeyName, &WalkAnimator::SetFadeOutTime);
    WalkBind<const Set<String>&>(props, this, kAnimationSet, &WalkAnimator::SetAnimationSet);
    WalkBind<float>(props, this, kTurnDampen, &WalkAnimator::SetTurnDampen);
    WalkBind<const TRange<float>&>(props, this, kIdleScaleRange, &WalkAnimator::SetIdleScaleRange);
    WalkBind<float>(props, this, kIdleForceStart, &WalkAnimator::SetIdleForceStart);
    WalkBind<bool>(props, this, kUseForwardScaleMinClamp, &WalkAnimator::SetUseForwardScaleMinClamp);
    WalkBind<float>(props, this, kForwardScaleMinClamp, &WalkAnimator::SetForwardScaleMinClamp);
    WalkBind<float>(props, this, kWalkSpeedScale, &WalkAnimator::SetWalkSpeedScale);
    WalkBind<bool>(props, this, kWalkEnabled, &WalkAnimator::SetWalkEnabled);
    WalkBind<float>(props, this, kMaxWalkSpeed, &WalkAnimator::SetMaxWalkSpeed);
    WalkBind<const Map<String, String>&>(props, this, kIdleAgentRemap, &WalkAnimator::SetIdleAgentRemap);
    props->CallAllCallbacks(this);
}

WalkAnimator* WalkAnimator::Find(const Agent* agent) {
    Node* node = agent != nullptr ? agent->GetNode() : nullptr;
    return node != nullptr ? node->GetObjData<WalkAnimator>(Symbol(), false) : nullptr;
}

// --- The frame step ---

void WalkAnimator::UpdateWalkAnimators(float dt) {
    for (WalkAnimator* animator = msWalkAnimatorList.GetHead(); animator != nullptr;) {
        WalkAnimator* next = LinkedList<WalkAnimator, 0>::Next(animator);
        animator->Update(dt);
        animator = next;
    }
}

float WalkAnimator::ForwardWeight(float speed) const {
    if (!(speed > 0.0f)) return 0.0f;
    const float scaled = speed * mWalkSpeedScale;
    float weight = mMaxWalkSpeed > 0.0f ? scaled / mMaxWalkSpeed : (scaled > 0.0f ? 1.0f : 0.0f);
    if (!(weight > 0.0f)) weight = 0.0f;  // also a speed scale that is not a number
    if (weight > 1.0f) weight = 1.0f;
    if (mbUseForwardScaleMinClamp && weight > 0.0f) weight = std::max(weight, std::min(mForwardScaleMinClamp, 1.0f));
    return weight;
}

void WalkAnimator::Update(float dt) {
    if (!mpAgent || mpAgent->GetNode() == nullptr) return;
    const Vector3 pos = mpAgent->GetWorldPosition();
    const Quaternion quat = mpAgent->GetWorldQuaternion();
    if (!mbMeasured)
        mVelocity = Vector3();
    else if (dt > 0.0f)
        mVelocity = (pos - mPrevPos) * (1.0f / dt);
    mPrevPos = pos;
    mPrevQuat = quat;
    mbMeasured = true;

    // Only the walk animator that follows an agent's keys drives its animations.
    if (!mbFollowsKeys || mbHidden) return;
    const bool enabled = mbWalkEnabled;
    KeepPlaying(mpIdleController, mIdle, "Walk Animator Idle", kIdlePriority, enabled);
    KeepPlaying(mpFaceIdleController, mFaceIdle, "Walk Animator Face Idle", kIdlePriority, enabled);
    KeepPlaying(mpEyeController, mEyes, "Walk Animator Eyes", kEyePriority, enabled);
    KeepPlaying(mpTalkController, mTalkIdle, "Walk Animator Talking Idle", kTalkPriority, enabled && mbTalking);
    KeepPlaying(mpForwardController, mForward, "Walk Animator Forward", kForwardPriority, enabled);
    if (mpEyeController && (kWalkAnimatorFlags & eFlagEyePriority) != 0) mpEyeController->SetPriority(kEyePriority);
    if (mpForwardController) {
        if ((kWalkAnimatorFlags & eFlagForwardPriority) != 0) mpForwardController->SetPriority(kForwardPriority);
        if (!mbQueryWalkForward) mpForwardController->SetContribution(ForwardWeight(mVelocity.Length()));
    }
}

void WalkAnimator::KeepPlaying(Ptr<PlaybackController>& slot, const AnimOrChore& source, const char* role,
                               int32_t priority, bool wanted) {
    if (!wanted || WalkAnimationOf(source) == nullptr) {
        if (slot) EndController(slot);
        return;
    }
    if (slot) return;
    // The forward walk starts without weight: the step gives it the speed's.
    const float contribution = &slot == &mpForwardController ? 0.0f : 1.0f;
    slot = StartController(source, role, priority, contribution);
}

AnimationManager* WalkAnimator::GetAnimationManager(bool create) const {
    Node* node = mpAgent ? mpAgent->GetNode() : nullptr;
    if (node == nullptr) return nullptr;
    if (auto* manager = node->GetObjData<AnimationManager>(Symbol(), false)) return manager;
    if (!create) return nullptr;
    auto* manager = new (std::nothrow) AnimationManager();
    if (manager == nullptr) return nullptr;
    manager->mpAgent = mpAgent;
    node->AddObjData<AnimationManager>(manager, Symbol());
    return manager;
}

Ptr<PlaybackController> WalkAnimator::StartController(const AnimOrChore& source, const char* role, int32_t priority,
                                                      float contribution) {
    Animation* animation = WalkAnimationOf(source);
    AnimationManager* manager = animation != nullptr ? GetAnimationManager(true) : nullptr;
    if (manager == nullptr) return Ptr<PlaybackController>();
    Ptr<PlaybackController> controller(new (std::nothrow) PlaybackController());
    if (!controller) return controller;
    controller->SetName(Symbol(mpAgent->GetAgentName() + " - " + role));
    controller->SetFlagBits(PlaybackController::eLoop);
    controller->SetLength(animation->mLength);
    controller->SetPriority(priority);
    controller->SetScene(Ptr<Scene>(mpAgent->GetScene()));
    if (&source == &mIdle) {
        // Idles vary: a time scale drawn from the idle scale range, a start at the forced share of the length.
        if (mIdleScaleRange.min > 0.0f || mIdleScaleRange.max > 0.0f) controller->SetTimeScale(mIdleScaleRange.Random());
        if (mIdleForceStart > 0.0f && mIdleForceStart <= 1.0f) controller->SetTimePercent(mIdleForceStart);
    }
    controller->SetContribution(contribution);
    controller->Play();
    if (mFadeInTime > 0.0f && contribution > 0.0f) controller->FadeIn(mFadeInTime, PlaybackController::eFadeLinear);
    manager->ApplyAnimation(controller, Ptr<Animation>(animation), AnimationManager::eModeAll);
    mbOwnsControllers = true;
    return controller;
}

void WalkAnimator::EndController(Ptr<PlaybackController>& controller) {
    Ptr<PlaybackController> keep = controller;
    controller = nullptr;
    if (keep && mbOwnsControllers) keep->DoPlaybackEndAndComplete();
}

void WalkAnimator::EndAllControllers() {
    EndController(mpIdleController);
    EndController(mpFaceIdleController);
    EndController(mpEyeController);
    EndController(mpTalkController);
    EndController(mpForwardController);
}

// --- Priorities ---

void WalkAnimator::UseCurrentPriorities() { kWalkAnimatorFlags |= eFlagForwardPriority | eFlagEyePriority; }

void WalkAnimator::UsePrioritiesVer2() {
    UseCurrentPriorities();
    kForwardPriority = kForwardPriority2;
    kEyePriority = kEyePriority2;
}

// --- What other modules ask ---

bool WalkAnimator::HasTalkAnimation() const { return static_cast<bool>(mTalkIdle); }

void WalkAnimator::SetForwardAnimation(Ptr<Animation> animation) {
    if (animation.get() == mpForwardAnimation.get()) return;
    mpForwardAnimation = animation;
    if (mbQueryWalkForward) EnableQueryWalkForward(false);
    EndController(mpForwardController);
    mForwardAnimationCallbacks.Call(&mpForwardAnimation, PtrBase_GetMetaClassDescription());
}

void WalkAnimator::EnableQueryWalkForward(bool enable) {
    if (enable == mbQueryWalkForward) return;
    mbQueryWalkForward = enable;
    if (enable) {
        mpQueriedController = mpForwardController;
        PlaybackController* forward = mpQueriedController.get();
        if (forward == nullptr) return;
        mbSavedForwardActive = forward->IsActive();
        mSavedForwardContribution = forward->mContribution;
        forward->Activated(true);
        forward->SetContribution(1.0f);
        return;
    }
    // Only the controller the query changed is restored.
    Ptr<PlaybackController> forward = mpQueriedController;
    mpQueriedController = nullptr;
    if (!forward) return;
    forward->SetContribution(mSavedForwardContribution);
    forward->Activated(mbSavedForwardActive);
}

void WalkAnimator::SetIdleLookatValue(const ComputedValue<SkeletonPose>* pose) {
    if (pose == nullptr) return;
    if (mpIdleLookatValue == nullptr) {
        mpIdleLookatValue = new (std::nothrow) ComputedValue<SkeletonPose>();
        if (mpIdleLookatValue == nullptr) return;
    }
    *mpIdleLookatValue = *pose;
    mbIdleLookatSet = true;
}

void WalkAnimator::SetAutoActLookatDefaults(PropertySet& props) {
    Handle<PropertySet> lookAt;
    lookAt = ResourceAddress(Symbol(Procedural_LookAt::kProceduralLookAtPropName));
    props.AddParent(lookAt);
    props.SetKeyValue<bool>(Symbol(Procedural_LookAt::kUsePrivateNode), false);
    props.SetKeyValue<bool>(Symbol(Procedural_LookAt::kRotateHostNode), false);
    props.SetKeyValue<float>(Symbol(Procedural_LookAt::kMaxAngleIncrement), 0.0f);
}

// --- Key setters ---

void WalkAnimator::SetIdleAnimation(const AnimOrChore& idle) {
    if (idle == mIdle) return;
    mIdle = idle;
    EndController(mpIdleController);
}

void WalkAnimator::SetFaceIdleAnimation(const AnimOrChore& idle) {
    if (idle == mFaceIdle) return;
    mFaceIdle = idle;
    EndController(mpFaceIdleController);
}

void WalkAnimator::SetEyeAnimation(const AnimOrChore& eyes) {
    if (eyes == mEyes) return;
    mEyes = eyes;
    EndController(mpEyeController);
}

void WalkAnimator::SetTalkAnimation(const AnimOrChore& talk) {
    if (talk == mTalkIdle) return;
    mTalkIdle = talk;
    EndController(mpTalkController);
}

void WalkAnimator::SetForwardAnimOrChore(const AnimOrChore& forward) {
    mForward = forward;
    SetForwardAnimation(Ptr<Animation>(WalkAnimationOf(forward)));
}

void WalkAnimator::SetTalking(bool talking) { mbTalking = talking; }

void WalkAnimator::SetWalkEnabled(bool enabled) { mbWalkEnabled = enabled; }

void WalkAnimator::SetAnimationSet(const Set<String>& animations) {
    if (AnimationManager* manager = GetAnimationManager(true)) manager->mAnimationSet = animations;
}

// --- Hooks of the floors below ---

namespace {

// What the look-at and the eyes ask of an agent's walk animator.
class WalkPlacementHooks final : public PlacementWalkHooks {
public:
    bool HasWalkAnimator(Agent* agent) override { return WalkAnimator::Find(agent) != nullptr; }
    bool GetIdleLookatTransform(Agent* agent, int entry, Transform& out) override {
        WalkAnimator* animator = WalkAnimator::Find(agent);
        const ComputedValue<SkeletonPose>* pose = animator != nullptr ? animator->GetIdleLookatValue() : nullptr;
        if (pose == nullptr || entry < 0 || entry >= pose->EntryCount()) return false;
        pose->Pose().GetTransform(out, entry);
        return true;
    }
    void SetIdleLookatValue(Agent* agent, void* poseOut) override {
        if (WalkAnimator* animator = WalkAnimator::Find(agent))
            animator->SetIdleLookatValue(static_cast<const ComputedValue<SkeletonPose>*>(poseOut));
    }
    void ClearIdleLookatValue(Agent* agent) override {
        if (WalkAnimator* animator = WalkAnimator::Find(agent)) animator->ClearIdleLookatValue();
    }
};

WalkPlacementHooks sWalkPlacementHooks;

void WalkAnimatorSetHidden(Agent* agent, bool hidden) {
    if (WalkAnimator* animator = WalkAnimator::Find(agent)) animator->SetHidden(hidden);
}

[[maybe_unused]] const bool sWalkHooksFilled =
    (PlacementHooks::spWalk = &sWalkPlacementHooks, Agent::spSetWalkAnimatorHidden = &WalkAnimatorSetHidden,
     AgentModules::spWalkAnimatorSetup = &WalkAnimator::OnSetupAgent,
     AgentModules::spWalkAnimatorPropsWriter = &WalkAnimator::CreateModuleProps, true);

}  // namespace
