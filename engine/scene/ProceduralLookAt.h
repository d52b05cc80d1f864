#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "animation/AnimatedValueInterface.h"
#include "animation/AnimOrChore.h"
#include "containers/DCArray.h"
#include "foundation/math/Transform.h"
#include "foundation/memory/Ptr.h"
#include "foundation/memory/WeakPtr.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "reflection/EnumBase.h"
#include "resource/HandleBase.h"
#include "scene/PlacementHooks.h"
#include "skeleton/SkeletonPose.h"

class Agent;
class Node;
class PlaybackController;
class PropertySet;
class ResourceConcreteLocation;
class ChoreAgentInst;
class Procedural_AnimatedLookAt_Value;
class Procedural_LookAt;
class Procedural_LookAt_InstanceData;

// Writes a look-at's rotation. Private-node kind (type code 3, named after the look-at's private node): a transform
// value whose rotation applies and whose translation does not. Whole-pose kind (type code 8, "SkeletonPose", flag
// 0x200): writes the host bone's entry of a skeleton pose. Both fade with the binding's fade timer.
class Procedural_LookAt_Value : public AnimatedValueInterface<Transform>, public WeakPointerID {
public:
    static constexpr char kMetaTypeName[] = "Procedural_LookAt_Value";

    Procedural_LookAt* mpLookAt = nullptr;
    Symbol mBoneName;                  // the bone written in the whole-pose kind
    void* mpCachedSkeleton = nullptr;  // the skeleton mCachedBoneIndex was found in
    int32_t mCachedBoneIndex = -1;

    Procedural_LookAt_Value() = default;
    Procedural_LookAt_Value(const Procedural_LookAt_Value& other);
    ~Procedural_LookAt_Value() override = default;

    // Transform for type code 3, the skeleton pose's (when registered) otherwise.
    MetaClassDescription* GetValueClassDescription() override;
    // `out` is a ComputedValue<Transform> (private-node kind) or a skeleton-pose output; the time is not read.
    // A controller without look-at instance data computes nothing.
    void ComputeValue(void* out, PlaybackController* controller, float time, const float* contributions) override;
    MetaClassDescription* GetMetaClassDescription() const override;
    const void* GetMetaClassObjPointer() const override { return this; }

    // One member "Baseclass_AnimatedValueInterface<Transform>"; SerializeAsync stores nothing.
    static void InternalGetMetaClassDescription(MetaClassDescription* d);
};

// The axis-chore mixer of one look-at binding: plays a left/right and an up/down chore (or animation), each on its
// own controller under the binding's controller, at the times the look weights give (weight -1 the start, 0 the
// middle, +1 the end), and mixes the whole-pose values they produce, weighted by the binding's fade. Named
// "SkeletonPose", type code 8, flag 0x200; the binding's instance data deletes it.
class Procedural_AnimatedLookAt_Value : public AnimationMixer<SkeletonPose>, public WeakPointerID {
public:
    static constexpr char kMetaTypeName[] = "Procedural_AnimatedLookAt_Value";

    Procedural_LookAt* mpLookAt = nullptr;
    Ptr<PlaybackController> mpXAxisController;  // null without a left/right reference, or once it completed
    Ptr<PlaybackController> mpYAxisController;
    ChoreAgentInst* mpXAxisAgentInst = nullptr;  // the agent instance playing an axis chore; null for an animation
    ChoreAgentInst* mpYAxisAgentInst = nullptr;

    Procedural_AnimatedLookAt_Value() = default;
    // Creates both axis controllers and plays the look-at's axis references on them.
    Procedural_AnimatedLookAt_Value(Procedural_LookAt* lookAt, Procedural_LookAt_InstanceData* instance);
    // Ends and completes each axis controller that is left (X first) and releases it.
    ~Procedural_AnimatedLookAt_Value() override;

    // From the shared pool of blocks of its size ("Procedural_AnimatedLookAt_Value"); null when none can be had.
    static void* operator new(std::size_t size) noexcept;
    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return operator new(size); }
    static void* operator new(std::size_t, void* place) noexcept { return place; }
    static void operator delete(void* block) noexcept;
    static void operator delete(void* block, const std::nothrow_t&) noexcept { operator delete(block); }
    static void operator delete(void*, void*) noexcept {}

    // A new externally timed controller under the binding's controller, with the reference's length and name
    // and the chore resource's priority and no-pose flag; null for an empty reference.
    static PlaybackController* CreatePBCForChore(Procedural_LookAt_InstanceData* instance, const AnimOrChore& resource);
    // Plays the reference on the controller and adds its whole-pose values to this mixer (an animation's bone
    // values gathered into one compound value); the controller's completion removes them again.
    void InstantiateChore(Procedural_LookAt_InstanceData* instance, const AnimOrChore& resource,
                          Ptr<PlaybackController>& controller, bool isXAxis);
    // An axis controller completed: drops it and the values it fed.
    void RemoveAnimation(PlaybackController* controller);

    // `out` is a skeleton-pose output. Sets the axis times from the look weights (kept when there is nothing to
    // look at), then mixes with the incoming contributions scaled by the fade.
    void ComputeValue(void* out, PlaybackController* controller, float time, const float* contributions) override;
    MetaClassDescription* GetMetaClassDescription() const override;
    const void* GetMetaClassObjPointer() const override { return this; }

    // One member "Baseclass_AnimationValueInterfaceBase".
    static void InternalGetMetaClassDescription(MetaClassDescription* d);

private:
    void SetAxisTime(Ptr<PlaybackController>& controller, ChoreAgentInst* agentInst, float weight);
    std::vector<float> mScaledContributions;  // the incoming contributions times the fade; grows once per size
};

// The state of one binding of a look-at: object data of the chore resource's playback controller. Follows the
// host agent's "Look-at Active", "Look-at Buffer Angle" and "Look-at Fade Time".
class Procedural_LookAt_InstanceData {
public:
    static constexpr char kMetaTypeName[] = "Procedural_LookAt_InstanceData";

    void* mpChoreInst = nullptr;       // the chore instance that bound the look-at (not owned)
    void* mpChoreResource = nullptr;   // the chore resource listing the look-at (not owned)
    WeakPtr<Agent> mpHostAgent;
    WeakPtr<Procedural_AnimatedLookAt_Value> mpAnimatedValue;  // the axis-chore mixer; deleted with the data
    PlaybackController* mpController = nullptr;  // not counted
    DCArray<int> mHostBoneChain;                 // skeleton entries from the host bone up
    float mFadeTimer = 0.0f;
    float mBufferAngle = 0.0f;  // degrees per second; 0: no limit
    float mFadeTime = 1.0f;
    bool mbLookAtsActive = true;
    // The property set the three agent callbacks sit on: they come off through it, even once the agent is gone.
    Handle<PropertySet> mhCallbackProps;

    Procedural_LookAt_InstanceData() = default;
    Procedural_LookAt_InstanceData(const Procedural_LookAt_InstanceData& other);
    Procedural_LookAt_InstanceData& operator=(const Procedural_LookAt_InstanceData&) = delete;
    virtual ~Procedural_LookAt_InstanceData();

    // A change of "Look-at Active" starts a fade of mFadeTime.
    void SetLookAtsActive(bool active);
    void SetLookAtsBufferAngle(float angle) { mBufferAngle = angle; }
    void SetLookAtsFadeTime(float time) { mFadeTime = time; }
    // Registers the three callbacks on the agent's set (once) and calls them with the current values.
    void FollowAgent(Agent* agent);

    // Inactive: no fade running and look-ats off.
    bool IsLookAtInactive() const { return mFadeTimer <= 0.0f && !mbLookAtsActive; }
    // The fade weight, counting the timer down by the host's scene time; false while inactive.
    bool ComputeFade(float& f);

    // Members "mpChoreInst", "mpHostAgent".
    static void InternalGetMetaClassDescription(MetaClassDescription* d);
};

// What a chore gives a look-at when it instantiates it on an agent (the chores fill it from their
// add-to-chore-instance record through PlacementChoreHooks::ReadBinding).
struct PlacementLookAtBinding {
    Agent* mpAgent = nullptr;              // the chore agent instance's agent; may be null
    void* mpChoreInst = nullptr;
    void* mpChoreResource = nullptr;
    PropertySet* mpResourceProperties = nullptr;
    PlaybackController* mpController = nullptr;  // the resource's controller
    // Hands a value to the chore agent instance (ChoreAgentInst::AddValueToChore).
    void (*mpAddValue)(void* context, AnimationValueInterfaceBase* value) = nullptr;
    void* mpAddValueContext = nullptr;
};

// Turns one bone of an agent (the host node, typically the head) toward a point on another agent while a chore
// plays. A resource ("look") that stores nothing: its settings are keys of the chore resource's property set that
// it binds to. Main thread only.
class Procedural_LookAt {
public:
    static constexpr char kMetaTypeName[] = "Procedural_LookAt";

    // One angular window, degrees; left/right positive toward +x, up/down positive upward.
    struct Constraint {
        static constexpr char kMetaTypeName[] = "Procedural_LookAt::Constraint";
        float mMaxLeftRight = 30.0f;
        float mMinLeftRight = -30.0f;
        float mMaxUp = 35.0f;
        float mMinUp = -20.0f;
        float mLeftRightFixedOffsset = 0.0f;
        float mUpDownFixedOffsset = 0.0f;
        static void InternalGetMetaClassDescription(MetaClassDescription* d);
    };
    // The reference frame of the current measure when the host node is not rotated.
    struct EnumLookAtComputeStage : EnumBase {
        static constexpr auto kMetaTypeName = MetaName{"Procedural_LookAt::EnumLookAtComputeStage"};
        static constexpr int32_t eIdleLookAt = 0;
        static constexpr int32_t eDialogChoreLookAt = 1;
        static constexpr int32_t eFinalLookAt = 2;
        int32_t mVal = eDialogChoreLookAt;
        static void InternalGetMetaClassDescription(MetaClassDescription* d);
    };

    // Keys of the bound property set.
    static constexpr const char* kUsePrivateNode = "Use Private Node";
    static constexpr const char* kTargetKey = "Target Agent";
    static constexpr const char* kTargetNodeKey = "Target Agent Node";
    static constexpr const char* kTargetNodeOffKey = "Target Agent Node Offset";
    static constexpr const char* kRotateHostNode = "Rotate Host Node";
    static constexpr const char* kXAxisChore = "X Axis Chore";
    static constexpr const char* kYAxisChore = "Y Axis Chore";
    static constexpr const char* kHostNodeKey = "Host Agent Node";
    static constexpr const char* kConstraints = "Constraints";
    static constexpr const char* kComputeStage = "Compute Stage";
    static constexpr const char* kMaxAngleIncrement = "Maximum Per Second Angle Increment";
    static constexpr const char* kProceduralLookAtPropName = "module_procedual_look_at.prop";
    // Agent keys the instance data follows, and the game preferences read.
    static constexpr const char* kLookatsActive = "Look-at Active";
    static constexpr const char* kLookatsBufferAngle = "Look-at Buffer Angle";
    static constexpr const char* kLookatsFadeTime = "Look-at Fade Time";
    static constexpr const char* kAnimatedLookatsActivePref = "Animated Lookats Active";
    static constexpr const char* kDefaultHostNodePref = "Default LookAt Host Node";

    PropertySet* mpResourceProperties = nullptr;  // the bound set; null until bound
    String mHostNode;
    Symbol mHostNodeSymbol;
    Symbol mValueName;  // the host node's name followed by ":procedural look"
    String mTargetAgent;
    String mTargetNode;
    bool mbUsePrivateNode = true;
    Vector3 mTargetOffset{0.0f, 0.0f, 0.0f};
    DCArray<Constraint> mConstraints;
    AnimOrChore mhXAxisChore;
    AnimOrChore mhYAxisChore;
    bool mbRotateHostNode = true;
    float mLastLRAngle = 0.0f;
    float mLastUDAngle = 0.0f;
    float mLastLRWeight = 0.0f;
    float mLastUDWeight = 0.0f;
    EnumLookAtComputeStage mLookAtComputeStage;
    WeakPtr<Procedural_LookAt_Value> mpLookAtValue;  // deleted with the look-at
    // -1 weighs every constraint; another index only the constraint of that index (none when it is out of
    // range). Scripts force it on a playing chore.
    int32_t mForcedConstraintIndex = -1;

    Procedural_LookAt() = default;
    // Copies every field; the copy shares the bound set and the value (and registers nothing).
    Procedural_LookAt(const Procedural_LookAt& other);
    Procedural_LookAt& operator=(const Procedural_LookAt&) = delete;
    // Takes its callbacks off the bound set and deletes the host-node value.
    virtual ~Procedural_LookAt();
    // The most-derived description and object, for a look-at reached through its description's table.
    virtual MetaClassDescription* GetMetaClassDescription() const;
    virtual const void* GetMetaClassObjPointer() const { return this; }

    static Procedural_LookAt* Create() { return new Procedural_LookAt(); }

    // The key setters.
    void SetUsePrivatNode(bool use) { mbUsePrivateNode = use; }
    void SetTargetAgent(const String& name) { mTargetAgent = name; }
    void SetTargetNode(const String& name) { mTargetNode = name; }
    void SetTargetOffset(const Vector3& offset) { mTargetOffset = offset; }
    void SetRotateHostNode(bool rotate) { mbRotateHostNode = rotate; }
    void SetXAxisChore(const AnimOrChore& chore) { mhXAxisChore = chore; }
    void SetYAxisChore(const AnimOrChore& chore) { mhYAxisChore = chore; }
    // Names the host node and reconfigures the host-node value (private-node or whole-pose kind).
    void SetHostNode(const String& name);
    void SetConstraints(DCArray<Constraint>& constraints) { mConstraints = constraints; }
    void SetComputeStage(EnumLookAtComputeStage stage) { mLookAtComputeStage = stage; }

    // Binds the look-at for one chore agent instance: follows the resource's keys, makes the binding's instance
    // data on its controller, hands the host-node value to the agent instance, records the host bone chain.
    void Bind(const PlacementLookAtBinding& binding);

    // The angles (degrees) and weights of a binding; false (outputs untouched) when there is nothing to look at.
    // `hostBone`, when given, gets GetHostSkeletonNode's node once it has been found.
    bool GetLookAtAngles(Procedural_LookAt_InstanceData* instance, float& lrAngle, float& udAngle, float& lrWeight,
                         float& udWeight, PlacementBone** hostBone = nullptr);
    bool GetLookAtWeights(Procedural_LookAt_InstanceData* instance, float& lrWeight, float& udWeight);
    // The local transform the host node takes: the look rotation with the node's own translation; the identity
    // when no angles can be computed.
    Transform GetLookAtTransform(Procedural_LookAt_InstanceData* instance);
    // The node the look-at rotates (the private node, set up on demand, or the host bone); null without a
    // skeleton instance.
    PlacementBone* GetHostSkeletonNode(Procedural_LookAt_InstanceData* instance);
    // Inserts the private node between the host bone and its parent.
    void SetupLookAtNode(Procedural_LookAt_InstanceData* instance);
    // The target direction in the frame the compute stage selects; false when N is null or the frame cannot be had.
    bool GetTargetNodeLocalTransform(PlacementBone* node, Procedural_LookAt_InstanceData* instance,
                                     const Vector3& target, Transform* ignored, Vector3& direction);
    // Predicted world transforms of the host node: from the skeleton's node data, or through the walk animator's
    // idle look-at pose.
    bool ConstructIdleLookatNodeTransform(Procedural_LookAt_InstanceData* instance, Transform& out);
    bool ConstructDialogLookatNodeTransform(Procedural_LookAt_InstanceData* instance, Transform& out);
    static Agent* GetHostAgent(PlaybackController*) { return nullptr; }
    // Writes the module defaults file "module_procedual_look_at.prop".
    static void CreateModuleProps(const Ptr<ResourceConcreteLocation>& location);
    // The defaults that file holds.
    static void FillModuleProps(PropertySet& props);

    // Extension "look"; the members flagged not serialized; AddToChore (2), AddToChoreInst (3), GetLength (11).
    static void InternalGetMetaClassDescription(MetaClassDescription* d);

private:
    // The symbol of the last target name looked up, so a frame does not hash the name again.
    String mResolvedTargetName;
    Symbol mResolvedTargetSymbol;

    bool ConstructLookatNodeTransform(Procedural_LookAt_InstanceData* instance, bool dialog, Transform& out);
};
