#pragma once

#include "foundation/math/Transform.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"

class Agent;
class AnimationValueInterfaceBase;
class AnimOrChore;
class ChoreAgentInst;
class MetaClassDescription;
class Node;
class PlaybackController;
struct PlacementLookAtBinding;

// What the placement and look-at code (movers' path values, the procedural look-at, the procedural eyes) needs
// of skeletons and chores, whose folders sit above this one. Their subsystems fill these hooks when they are
// statically initialised (chore/ChorePlacementHooks.cpp, walking/WalkAnimator.cpp); while a hook is empty every
// agent counts as having no skeleton instance and no walk animator, and no chore instance remaps names, so the paths without skeletons
// and chores run.

// One node of an agent's skeleton instance (a skeleton entry's node data or an additional node), opaque here.
struct PlacementBone;

// The node data of a bone that predictions read: local rotation and translation, translation scale and scale
// rotation.
struct PlacementBoneData {
    Quaternion mLocalRot;
    Vector3 mLocalTrans;
    Vector3 mScale{1.0f, 1.0f, 1.0f};
    Quaternion mScaleRot;
};

class PlacementSkeletonHooks {
public:
    virtual ~PlacementSkeletonHooks() = default;
    // Whether the agent's node carries a skeleton instance (object data under the empty name).
    virtual bool HasSkeletonInstance(Agent* agent) = 0;
    // The node data of the skeleton entry of that name (skeleton entries only); null when none.
    virtual PlacementBone* GetNode(Agent* agent, const Symbol& name) = 0;
    // The additional node of that name; appended when missing and `create` is set, else null.
    virtual PlacementBone* GetAddAdditionalNode(Agent* agent, const Symbol& name, bool create) = 0;
    // The bone's scene-graph node.
    virtual Node* GetSceneNode(PlacementBone* bone) = 0;
    // The parent bone's node data; null at the root.
    virtual PlacementBone* GetParentBone(PlacementBone* bone) = 0;
    virtual PlacementBoneData GetBoneData(PlacementBone* bone) = 0;
    // The skeleton entry index of a name, of the parent of an entry; -1 when none.
    virtual int FindEntryIndex(Agent* agent, const Symbol& name) = 0;
    virtual int FindParentEntryIndex(Agent* agent, int entry) = 0;
    // Makes an additional node stand for a skeleton entry: clears bit 0x2 of its node-data flags, or (entry >= 0)
    // copies the entry's resource-group membership to it and re-sorts the additional nodes.
    virtual void ClearAdditionalFlag(PlacementBone* bone) = 0;
    virtual void AdoptEntry(Agent* agent, PlacementBone* bone, int entry) = 0;
    // The walk animator of the agent's node: whether there is one, and the local transform of an entry in its
    // idle look-at pose (false when it holds no pose).
    virtual bool HasWalkAnimator(Agent* agent) = 0;
    virtual bool GetIdleLookatTransform(Agent* agent, int entry, Transform& out) = 0;
    virtual void SetIdleLookatValue(Agent* agent, void* poseOut) = 0;
    virtual void ClearIdleLookatValue(Agent* agent) = 0;

    // Skeleton-pose outputs (the record a pose mixer computes into). The description of SkeletonPose.
    virtual MetaClassDescription* GetSkeletonPoseDescription() = 0;
    // The entry of a bone in the output's skeleton, through a cache the caller keeps (refreshed when the output's
    // skeleton differs from the cached one); -1 when none.
    virtual int FindPoseEntry(void* poseOut, const Symbol& bone, void*& cachedSkeleton, int32_t& cachedIndex) = 0;
    // The number of entries of the output's pose.
    virtual int GetPoseEntryCount(void* poseOut) = 0;
    virtual void SetPoseEntry(void* poseOut, int entry, const Transform& transform, float contribution) = 0;
    // 0: the output contributes nothing; 2: it contributes partly.
    virtual void SetPoseState(void* poseOut, int state) = 0;
};

// What the look-at and the eyes need of an agent's walk animator, whose folder sits above this one (filled by
// walking/WalkAnimator.cpp when it is statically initialised). The skeleton hooks pass these on; while this
// hook is empty no agent has a walk animator.
class PlacementWalkHooks {
public:
    virtual ~PlacementWalkHooks() = default;
    virtual bool HasWalkAnimator(Agent* agent) = 0;
    // The local transform of a skeleton entry in the walk animator's idle look-at pose; false without a pose.
    virtual bool GetIdleLookatTransform(Agent* agent, int entry, Transform& out) = 0;
    // Copies the pose (a ComputedValue<SkeletonPose>) into the walk animator's idle look-at pose.
    virtual void SetIdleLookatValue(Agent* agent, void* poseOut) = 0;
    virtual void ClearIdleLookatValue(Agent* agent) = 0;
};

class PlacementChoreHooks {
public:
    virtual ~PlacementChoreHooks() = default;
    // The chore instance's name for an agent (ChoreInst::GetRemappedAgentName with the remap on); `choreInst`
    // is the instance a look-at binding recorded.
    virtual String GetRemappedAgentName(void* choreInst, const String& name) = 0;
    // Reads the add-to-chore-instance record (Meta::AddToChoreInstInfo) a chore hands to operation 3 of the
    // look-at and eyes resources; false when it names nothing to bind.
    virtual bool ReadBinding(void* addToChoreInstInfo, PlacementLookAtBinding& binding) = 0;
    // The priority and the no-pose flag of the chore resource a look-at binding recorded.
    virtual void GetResourcePlayback(void* choreResource, int& priority, bool& noPose) = 0;
    // Plays the chore of an axis reference on `controller` for a look-at's axis mixer: a chore instance becomes
    // the controller's object data; the chore agent that stands for `host` (its name mapped through the chore
    // resource's agent-name remap and `choreInst`'s names, else the agent "default") is built into an agent
    // instance that hands nothing to the agent itself; `addValue` receives each of its whole-pose values
    // (type code 8). Returns that agent instance, null when the chore does not load or has no such agent.
    virtual ChoreAgentInst* InstantiateAxisChore(const AnimOrChore& resource, PlaybackController* controller,
                                                 Agent* host, void* choreInst, void* choreResource,
                                                 void (*addValue)(void* context, AnimationValueInterfaceBase* value),
                                                 void* context) = 0;
    // Sets an axis chore's agent instance to a time (ChoreAgentInst::SetCurrentTime).
    virtual void SetAgentInstTime(ChoreAgentInst* agentInst, float time) = 0;
};

struct PlacementHooks {
    // Filled by the skeleton and chore subsystems; null while none is linked in.
    static constinit inline PlacementSkeletonHooks* spSkeleton = nullptr;
    static constinit inline PlacementChoreHooks* spChore = nullptr;
    static constinit inline PlacementWalkHooks* spWalk = nullptr;
};
