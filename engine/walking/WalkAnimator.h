#pragma once

#include <cstdint>

#include "animation/AnimOrChore.h"
#include "animation/Animation.h"
#include "containers/Map.h"
#include "containers/Set.h"
#include "foundation/EngineConstants.h"
#include "foundation/math/Quaternion.h"
#include "foundation/math/Vector.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/String.h"
#include "reflection/Callbacks.h"
#include "reflection/MetaForward.h"
#include "reflection/PtrBaseDescription.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleBase.h"
#include "scene/LinkedList.h"
#include "skeleton/SkeletonPose.h"

class Agent;
class AnimationManager;
class PlaybackController;
class ResourceConcreteLocation;

// A walk animator's forward-animation callbacks take the new animation as a Ptr<Animation>; every Ptr type
// shares one description.
template <>
inline const MetaClassDescription* CallbackArgMetaClassDescription<Ptr<Animation>>() {
    return PtrBase_GetMetaClassDescription();
}

// The walking agent module ("module_walk_animator.prop"), object data of the agent's node under the empty
// name. It follows the agent's walk keys and, once per frame (UpdateWalkAnimators), measures how fast the
// agent's node moved since the last frame and plays the agent's walk animations through the agent's
// animation manager: the idle (and face idle, eyes, talking idle while "Talking") at full weight, and the
// forward walk with a weight that follows the speed. It also keeps the idle look-at pose that the look-at
// hands it, the idle agent remap of idle chores and the forward animation path movers read.
//
// Every instance stands in msWalkAnimatorList. Main thread only.
class WalkAnimator : public ListNode<WalkAnimator, 0> {
public:
    static constexpr char kMetaTypeName[] = "WalkAnimator";
    VH_DECLARE_ENGINE_CONSTANTS(WalkAnimator)  // the walk keys: kIdleKeyName "Walk Animation - Idle" ...

    // Bits of kWalkAnimatorFlags. With eFlagForwardPriority set, forward controllers take the current
    // kForwardPriority on every step (so a switch of priority sets reaches the controllers already playing);
    // with eFlagEyePriority, eye controllers take kEyePriority likewise.
    enum : uint32_t { eFlagForwardPriority = 0x1, eFlagEyePriority = 0x2 };

    // The two priority sets. Idles play below every idle of the acting code (-999, -600).
    static constexpr int32_t kForwardPriority1 = -599;
    static constexpr int32_t kForwardPriority2 = -549;
    static constexpr int32_t kEyePriority1 = -598;
    static constexpr int32_t kEyePriority2 = -548;
    static constexpr int32_t kIdlePriority = -1000;
    static constexpr int32_t kTalkPriority = -999;
    // The turn damping of an agent without "Turn Dampen" (the rate path movers turn at without a walk animator).
    static constexpr float kDefaultTurnDampen = 12.5f;

    static LinkedList<WalkAnimator, 0> msWalkAnimatorList;
    static constinit inline uint32_t kWalkAnimatorFlags = 0;
    // The priorities new (and, with the flags, playing) controllers get: the first set until UsePrioritiesVer2.
    static constinit inline int32_t kForwardPriority = kForwardPriority1;
    static constinit inline int32_t kEyePriority = kEyePriority1;

    WalkAnimator();
    // Copies the stored members (the agent, the controllers, the last transform, the idle settings) and joins
    // the list; the copy follows no keys and never ends the controllers it shares with its source.
    WalkAnimator(const WalkAnimator& other);
    WalkAnimator& operator=(const WalkAnimator&) = delete;
    // Leaves the list, stops following the agent's keys and ends the controllers it started.
    ~WalkAnimator();

    // --- Module protocol ---
    static void CreateModuleProps(const Ptr<ResourceConcreteLocation>& location);
    static void OnSetupAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps);
    // Binds to the agent: follows its walk keys (called once with their current values) and starts measuring
    // from its current world transform.
    void SetAgent(const Ptr<Agent>& agent);
    // The walk animator of the agent's node; null when none.
    static WalkAnimator* Find(const Agent* agent);

    // --- The frame step ---
    // Update(dt) on every walk animator, head first.
    static void UpdateWalkAnimators(float dt);
    // Velocity = the node's world move since the last step / dt (kept when dt is not above 0; zero on the
    // first step); the last transform is kept. Unless hidden, the walk animations play (below).
    void Update(float dt);
    // The forward weight a speed gives: speed × "Walk Speed Scale" / "Walk Animator - Max Walk Speed", in
    // [0, 1] (a maximum of 0 or less: 1 for any motion); with "Use Forward Scale Min Clamp", a moving agent
    // gets at least "Forward Scale Min Clamp".
    float ForwardWeight(float speed) const;

    // --- Priorities ---
    static void UseCurrentPriorities();
    static void UsePrioritiesVer2();

    // --- What other modules ask ---
    Vector3 GetCurrentWalkVelocity() const { return mVelocity; }
    float GetTurnDampen() const { return mTurnDampen; }
    bool HasTalkAnimation() const;
    const Map<String, String>& GetIdleAgentRemap() const { return mIdleAgentRemap; }
    Ptr<Animation> GetForwardAnimation() const { return mpForwardAnimation; }
    // Replaces the forward animation: the forward controller ends (the next step starts one on the new
    // animation) and the forward-animation callbacks get the new Ptr<Animation>. The same animation: nothing.
    void SetForwardAnimation(Ptr<Animation> animation);
    // true: remembers the forward controller's active state and contribution and activates it at contribution
    // 1 (the steps leave its weight alone meanwhile); false: restores both. Nested calls count as one.
    void EnableQueryWalkForward(bool enable);
    bool IsQueryingWalkForward() const { return mbQueryWalkForward; }

    // The idle look-at pose: a copy of the look-at's pose, made on first use.
    void SetIdleLookatValue(const ComputedValue<SkeletonPose>* pose);
    const ComputedValue<SkeletonPose>* GetIdleLookatValue() const {
        return mbIdleLookatSet ? mpIdleLookatValue : nullptr;
    }
    void ClearIdleLookatValue() { mbIdleLookatSet = false; }
    // Prepares the property set of an automatic look-at: the look-at module's set as a parent, no private
    // node, no host rotation, no angle limit per second.
    static void SetAutoActLookatDefaults(PropertySet& props);

    // --- Key setters ---
    void SetIdleAnimation(const AnimOrChore& idle);
    void SetFaceIdleAnimation(const AnimOrChore& idle);
    void SetEyeAnimation(const AnimOrChore& eyes);
    void SetTalkAnimation(const AnimOrChore& talk);
    void SetForwardAnimOrChore(const AnimOrChore& forward);
    void SetTalking(bool talking);
    void SetIdleAgentRemap(const Map<String, String>& remap) { mIdleAgentRemap = remap; }
    void SetTurnDampen(float rate) { mTurnDampen = rate; }
    void SetWalkSpeedScale(float scale) { mWalkSpeedScale = scale; }
    void SetMaxWalkSpeed(float speed) { mMaxWalkSpeed = speed; }
    void SetWalkEnabled(bool enabled);
    void SetFadeInTime(float time) { mFadeInTime = time; }
    void SetFadeOutTime(float time) { mFadeOutTime = time; }
    void SetIdleScaleRange(const TRange<float>& range) { mIdleScaleRange = range; }
    void SetIdleForceStart(float start) { mIdleForceStart = start; }
    void SetUseForwardScaleMinClamp(bool use) { mbUseForwardScaleMinClamp = use; }
    void SetForwardScaleMinClamp(float clamp) { mForwardScaleMinClamp = clamp; }
    // Finds or creates the agent's animation manager and gives it the set.
    void SetAnimationSet(const Set<String>& animations);
    // The agent's hidden state: while hidden the steps measure but leave the walk animations alone.
    void SetHidden(bool hidden) { mbHidden = hidden; }
    bool IsHidden() const { return mbHidden; }

    // Members "mpAgent", "mpIdleController", "mpFaceIdleController", "mpEyeController", "mpTalkController",
    // "mpForwardController", "mPrevPos", "mPrevQuat", "mIdleScaleRange", "mIdleForceStart"; operations
    // PreloadDependantResources (54) and GetDependentResourceHandles (62) over the walk animations.
    static void InternalGetMetaClassDescription(MetaClassDescription* d);
    META_DECLARE_OPERATION(PreloadDependantResources);
    META_DECLARE_OPERATION(GetDependentResourceHandles);

    Ptr<Agent> mpAgent;
    Ptr<PlaybackController> mpIdleController;
    Ptr<PlaybackController> mpFaceIdleController;
    Ptr<PlaybackController> mpEyeController;
    Ptr<PlaybackController> mpTalkController;
    Ptr<PlaybackController> mpForwardController;
    Vector3 mPrevPos;
    Quaternion mPrevQuat;
    TRange<float> mIdleScaleRange{1.0f, 1.0f};
    float mIdleForceStart = 0.0f;

    // Called with the new Ptr<Animation> whenever SetForwardAnimation changes it.
    CallbacksBase mForwardAnimationCallbacks;

private:
    // Starts a looping controller on the animation of `source` at `priority` and weight `contribution`;
    // nothing without an animation, agent or animation manager.
    Ptr<PlaybackController> StartController(const AnimOrChore& source, const char* role, int32_t priority,
                                            float contribution);
    // Ends the controller (its values leave the mixers) and releases it, when this walk animator started it.
    void EndController(Ptr<PlaybackController>& controller);
    // Keeps one slot playing its animation (started when missing) or ended (`wanted` false or no animation).
    void KeepPlaying(Ptr<PlaybackController>& slot, const AnimOrChore& source, const char* role, int32_t priority,
                     bool wanted);
    AnimationManager* GetAnimationManager(bool create) const;
    void EndAllControllers();

    AnimOrChore mIdle, mFaceIdle, mEyes, mTalkIdle, mForward;
    Ptr<Animation> mpForwardAnimation;
    Ptr<PlaybackController> mpQueriedController;  // the forward controller a query changed
    Map<String, String> mIdleAgentRemap;
    ComputedValue<SkeletonPose>* mpIdleLookatValue = nullptr;  // owned
    Vector3 mVelocity;
    float mTurnDampen = kDefaultTurnDampen;
    float mWalkSpeedScale = 1.0f;
    float mMaxWalkSpeed = 1.0f;
    float mFadeInTime = 0.0f;
    float mFadeOutTime = 0.0f;
    float mForwardScaleMinClamp = 0.0f;
    float mSavedForwardContribution = 1.0f;
    bool mbSavedForwardActive = false;
    bool mbQueryWalkForward = false;
    bool mbUseForwardScaleMinClamp = false;
    bool mbIdleLookatSet = false;
    bool mbHidden = false;
    bool mbWalkEnabled = true;
    bool mbTalking = false;
    bool mbMeasured = false;         // a step has recorded the transform
    bool mbOwnsControllers = false;  // the controllers were started here (a copy's are its source's)
    bool mbFollowsKeys = false;
};
