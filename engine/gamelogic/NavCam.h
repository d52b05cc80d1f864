#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "animation/AnimOrChore.h"
#include "animation/Animation.h"
#include "animation/SingleValue.h"
#include "containers/DCArray.h"
#include "foundation/EngineConstants.h"
#include "foundation/math/ObjOwner.h"
#include "foundation/math/Polar.h"
#include "foundation/math/Transform.h"
#include "foundation/math/Vector.h"
#include "foundation/memory/Ptr.h"
#include "foundation/memory/WeakPtr.h"
#include "foundation/text/String.h"
#include "reflection/EnumBase.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleBase.h"
#include "scene/LinkedList.h"

class Agent;
class Camera;
class Chore;
class GPool;
class Node;
class PlaybackController;
class ResourceConcreteLocation;

// A constant float value with a contribution of its own, multiplied into the one it is computed with: the
// navigation camera's field of view drives the camera only while its track has a field of view.
template <class T>
class SingleContributionValue : public SingleValue<T> {
public:
    float mOwnContribution = 0.0f;
    void ComputeValue(void* out, PlaybackController* controller, float time, const float* contribution) override {
        const float scaled = *contribution * mOwnContribution;
        SingleValue<T>::ComputeValue(out, controller, time, &scaled);
    }
};

// The navigation camera: an agent module of camera agents ("module_nav_cam.prop" together with the camera
// module's set) that steers the camera every frame. By its mode it looks at a target, orbits it, rides an
// animation or chore track, returns to the scene position or frames a conversation, damps the change and
// writes the result into two animated values of its own (the absolute node transform and "Field of View")
// that play under its internal controller at priority -1000, so any chore on the camera overrides it.
//
// Object data of the agent's node under the empty name; every camera stands in smNavCamList. Main thread.
class NavCam : public Animation, public ListNode<NavCam, 0>, public ObjOwner {
public:
    static constexpr char kMetaTypeName[] = "NavCam";
    // The keys of a navigation camera's properties (kNavModeKeyName "NavCam - Mode" ...).
    VH_DECLARE_ENGINE_CONSTANTS(NavCam)

    // The mode a navigation camera runs in.
    struct EnumMode : EnumBase {
        static constexpr auto kMetaTypeName = MetaName{"NavCam::EnumMode"};
        int32_t mVal = 0;
        static void InternalGetMetaClassDescription(MetaClassDescription* description);
    };
    enum Mode : int32_t {
        eNone = 1,
        eLookAt = 2,
        eOrbit = 3,
        eAnimation_Track = 4,
        eAnimation_Time = 5,
        eAnimation_Pos_ProceduralLookAt = 6,
        eScenePosition = 7,
        eDynamicConversationCamera = 8,
    };
    // Bits of mOrbitLimitFlags.
    enum : int32_t { eOrbitMinSet = 1, eOrbitMaxSet = 2, eOrbitPendingApplied = 4 };

    static constexpr int32_t kControllerPriority = -1000;
    // The track-time search: the first step, the finest step, the "nothing found" mark.
    static constexpr float kTrackSearchStep = 0.1f;
    static constexpr float kTrackSearchFinest = 0.0001f;
    static constexpr float kTrackSearchNone = 9999999.0f;
    // The most samples of the first pass: a track of up to an hour is sampled every 0.1 s, a longer one
    // with as many samples spread evenly over it (its length comes from the animation file).
    static constexpr int32_t kTrackSearchMostSamples = 36000;
    // Samples of the track-time search evaluated before they are scored.
    static constexpr int kTrackSearchRun = 32;

    // The class pool ("NavCam", 64 blocks, 32 more per growth).
    static GPool* const smMyGPool;
    // Every navigation camera, oldest first.
    static LinkedList<NavCam, 0> smNavCamList;

    // The chore code supplies what this floor cannot name (chore/NavCamChoreTrack.cpp, filled while it is
    // statically initialised): the animation of a new agent instance of the chore agent picked for the
    // camera agent (its own name, else "default", else the first), the instance handed out in `instance`
    // (null and null when the chore has no agents); and the destruction of such an instance.
    using ChoreTrackMaker = Animation* (*)(const Handle<Chore>& chore, const Ptr<Agent>& agent,
                                           const Ptr<PlaybackController>& controller, void*& instance);
    using ChoreTrackRelease = void (*)(void* instance);
    static constinit inline ChoreTrackMaker spMakeChoreTrack = nullptr;
    static constinit inline ChoreTrackRelease spReleaseChoreTrack = nullptr;

    NavCam();
    NavCam(const NavCam&) = delete;
    NavCam& operator=(const NavCam&) = delete;
    // Installs an empty track, unbinds, leaves the list and frees the attachments.
    ~NavCam() override;

    static void* operator new(size_t size) noexcept;
    static void* operator new(size_t size, const std::nothrow_t&) noexcept { return operator new(size); }
    static void* operator new(size_t, void* place) noexcept { return place; }
    static void operator delete(void* block) noexcept;
    static void operator delete(void* block, const std::nothrow_t&) noexcept { operator delete(block); }
    static void operator delete(void*, void*) noexcept {}

    MetaClassDescription* GetMetaClassDescription() const override;
    const void* GetMetaClassObjPointer() const override { return this; }

    // --- Module protocol ---
    static void CreateModuleProps(const Ptr<ResourceConcreteLocation>& location);
    static void OnSetupAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps);
    // Binds to the agent (null unbinds): internal controller, the 22 key callbacks (run once), the
    // animation applied to the agent's animation manager.
    void SetAgent(Ptr<Agent> agent);
    // The navigation camera of the agent's node; null when none.
    static NavCam* Find(const Agent* agent);

    // --- Track ---
    void SetAnimation(AnimOrChore track);
    // The track time at which the camera sees the world point best (see NavCam.cpp).
    float GetTrackTime(const Vector3& target);
    // The camera attached to the agent's node, else the view camera of the target agent's scene.
    Camera* GetCamera() const;

    // --- The frame step ---
    static void UpdateNavCams();
    static void ResetNavCams();
    void PeriodicCall();
    void Update();
    void Settle(bool settle);

    // --- Key setters ---
    void SetMode(EnumMode mode) { mMode = mode; }
    void SetHomePosition(const Vector3& position) { mHomePos = position; }
    void SetTargetOffset(const Vector3& offset) { mTargetOffset = offset; }
    void SetHorizontalTriggerPercentage(float value) { mHorizontalTriggerPercentage = value; }
    void SetVerticalTriggerPercentage(float value) { mVerticalTriggerPercentage = value; }
    void SetTargetAgent(const String& name);
    void SetTargetAgentNode(const String& name);
    void SetAnimationTime(float time);
    void SetAnimationMinTime(float time) { mAnimationMinTime = time; }
    void SetAnimationMaxTime(float time) { mAnimationMaxTime = time; }
    void SetDampenValue(float value) { mDampenValue = value; }
    void SetLocked(bool locked) { mbLocked = locked; }
    void SetOrbitRelative(bool relative) { mbOrbitRelative = relative; }
    void SetAlwaysActive(const bool& active) { mbAlwaysActive = active; }
    void SetDynamicConversationDistance(float distance) { mDynamicConversationDistance = distance; }
    void SetDynamicConversationReferenceAgent(String name) { mDynamicConversationReferenceAgent = name; }
    void SetInterestingAgents(const DCArray<String>& agents) { mInterestingAgents = agents; }
    void SetResetOnActivate(bool reset) { mbResetOnActivate = mbResetPending = reset; }
    void SetOrbitMin(const Polar& limit);
    void SetOrbitMax(const Polar& limit);
    void SetOrbitOffset(const Polar& offset);

    // 17 members, "mpAgent" ... "mbOrbitRelative".
    static void InternalGetMetaClassDescription(MetaClassDescription* description);

    // --- Reflected members ---
    Ptr<Agent> mpAgent;
    EnumMode mMode;
    Vector3 mHomePos;
    WeakPtr<Agent> mpTarget;
    Vector3 mTargetOffset;
    bool mbMoving = false;
    AnimOrChore mhNavCamAnim;
    float mAnimationTime = 0.0f;
    float mHorizontalTriggerPercentage = 0.25f;
    float mVerticalTriggerPercentage = 0.25f;
    float mDampenValue = 5.0f;
    Polar mOrbitPos{1.0f, 0.0f, 0.0f};
    Polar mOrbitMax{1.0f, 0.0f, 0.0f};
    Polar mOrbitMin{1.0f, 0.0f, 0.0f};
    float mMinMoveAmount = 0.1f;
    float mMinRotateAmount = 1.5f;
    bool mbOrbitRelative = false;

    // --- Further state ---
    String mTargetAgentName;
    String mTargetAgentNodeName;
    bool mbTargetResolved = false;
    Camera* mpCamera = nullptr;  // not owned
    Ptr<PlaybackController> mpController;
    SingleValue<Transform>* mpTransformValue = nullptr;        // owned
    SingleContributionValue<float>* mpFOVValue = nullptr;      // owned
    DCArray<String> mInterestingAgents;
    bool mbAlwaysActive = false;
    bool mbResetOnActivate = true;
    bool mbResetPending = true;
    Ptr<Animation> mpTrackAnimation;
    float mAnimationMinTime = 0.0f;
    float mAnimationMaxTime = 1000.0f;
    AnimationValueInterfaceBase* mpTrackTransformValue = nullptr;
    AnimationValueInterfaceBase* mpTrackFOVValue = nullptr;
    bool mbLocked = false;
    String mDynamicConversationReferenceAgent;
    float mDynamicConversationDistance = 2.0f;
    int32_t mOrbitLimitFlags = 0;
    Polar mPendingOrbitOffset{1.0f, 0.0f, 0.0f};
    // Track evaluations made by GetTrackTime since construction (diagnostics and benchmarks).
    int64_t mTrackEvaluations = 0;

private:
    // The look node (none without a target) and the target point T.
    Node* GetLookNode() const;
    Vector3 ComputeTargetPoint(Node* lookNode) const;
    // The track's transform at the controller's time: value × additive.
    Transform EvaluateTrackTransform() const;
    // The world rotation of the camera node standing at `position` and looking at `target`; the node is
    // left as it was.
    Quaternion AimRotation(const Vector3& position, const Vector3& target) const;
    Vector3 OrbitGoal(Agent* target) const;
    float BaseFOV() const;
    Polar ClampOrbit(const Polar& p) const;
    void WriteAnimationTimeKey();

    bool mbFollowsKeys = false;
    void* mpChoreTrackInstance = nullptr;  // the chore agent instance of a chore track (owned)
};
