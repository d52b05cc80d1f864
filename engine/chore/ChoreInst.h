#pragma once

#include <cstdint>
#include <vector>

#include "animation/Animation.h"
#include "containers/DCArray.h"
#include "containers/Map.h"
#include "foundation/memory/Ptr.h"
#include "foundation/memory/WeakPtr.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "reflection/MetaForward.h"
#include "resource/HandleBase.h"
#include "scene/LinkedList.h"

class Agent;
class AnimationValueInterfaceBase;
class Chore;
class ChoreAgent;
class ChoreAgentInst;
class ChoreInst;
class ChoreResource;
class PlaybackController;
class Scene;
template <class T>
class KeyframedValue;

namespace Meta {
// The record handed to operation 3 (AddToChoreInst) of a chore resource's object, fields in this order.
struct AddToChoreInstInfo {
    ChoreAgentInst* mpChoreAgentInst = nullptr;
    ChoreAgentInst* mpSecondChoreAgentInst = nullptr;
    ChoreResource* mpChoreResource = nullptr;
    PlaybackController* mpController = nullptr;
    AnimationValueInterfaceBase* mpTimeValue = nullptr;
    AnimationValueInterfaceBase* mpBlockingValue = nullptr;
    AnimationValueInterfaceBase* mpTargetedBlockingNames = nullptr;
};
}  // namespace Meta

// One chore agent bound to an agent while its chore plays: a controller per resource (children of the
// chore's controller) and the values those resources added, which go to the agent's animation manager
// under their resource's controller. Owned by its chore instance.
class ChoreAgentInst {
public:
    static constexpr char kMetaTypeName[] = "ChoreAgentInst";

    // One resource of the agent: its controller (counted), its object's record (locked while here), its
    // control curves and the values it added.
    struct ResourceLoadEntry {
        Ptr<PlaybackController> mpController;
        HandleBase mhObject;
        ChoreResource* mpResource = nullptr;
        KeyframedValue<float>* mpTimeCurve = nullptr;
        KeyframedValue<float>* mpContributionCurve = nullptr;
        Animation* mpValues = nullptr;  // owned; lists the values (it never destroys them)
    };

    ChoreInst* mpChoreInst = nullptr;
    Ptr<ChoreAgent> mpChoreAgent;
    WeakPtr<Agent> mpAgent;
    // The chore's controller, which owns the chore instance (not counted).
    PlaybackController* mpController = nullptr;
    // Every value the resources added, in order; the values are owned by their animations, or by this
    // instance when made here (blocking wrappers, relative copies): a target may not take them.
    Animation mAnimation;
    std::vector<ResourceLoadEntry*> mResourceEntries;
    // The entries' keyed curves beside the controller each drives, packed for the frame's chore step (which
    // touches nothing else); one row per entry with a time or contribution curve, in entry order.
    struct CurveDrive {
        PlaybackController* mpController;
        KeyframedValue<float>* mpTimeCurve;
        KeyframedValue<float>* mpContributionCurve;
    };
    std::vector<CurveDrive> mCurveDrives;

    ChoreAgentInst();
    ChoreAgentInst(const ChoreAgentInst&) = delete;
    ChoreAgentInst& operator=(const ChoreAgentInst&) = delete;
    // Takes the values out of the agent's manager, drops the camera layer and releases every entry.
    ~ChoreAgentInst();

    // Binds the agent: on its scene's scene agent a camera layer is created (legacy: named after the chore,
    // owned by this instance's address; shared: "Chore").
    void SetAgent(Agent* agent);
    Agent* GetAgent() const;
    // Files the value for the resource of the record (rules in docs/chore.md); true when taken.
    bool AddValueToChore(const Meta::AddToChoreInstInfo& info, Ptr<AnimationValueInterfaceBase> value);
    // Files a value that an operation 3 made for this chore (flag 0x4000). Taken, it becomes this
    // instance's (the flag is cleared) and is deleted once the instance's values left every mixer, so a
    // value no target takes is not lost; refused, the caller still owns it.
    bool AddMadeValueToChore(const Meta::AddToChoreInstInfo& info, AnimationValueInterfaceBase* value);
    // The control curves at the chore's time: time curves set their controllers' time fraction,
    // contribution curves their contribution. Curves without keys do nothing.
    void SetCurrentTime(float time, bool unused = false);
    // Hands each resource's values to the agent's animation manager under the resource's controller.
    void ApplyToAgent();
    // Destroys the camera layer this instance created.
    void PlaybackCompleted();

private:
    ResourceLoadEntry* FindEntry(const ChoreResource* resource) const;
    void RemoveFromAgent();
    std::vector<AnimationValueInterfaceBase*> mMadeValues;
    Scene* mpLayerScene = nullptr;
    String mLayerName;
    bool mbApplied = false;
};

inline void PtrModifyRefCount(ChoreAgentInst*, int) {}

// A playing chore: object data (empty name) of its playback controller, which deletes it. Every instance
// is linked into one list, which the frame's chore step walks. Main thread only.
class ChoreInst : public ListNode<ChoreInst, 0> {
public:
    static constexpr char kMetaTypeName[] = "ChoreInst";

    static LinkedList<ChoreInst, 0> msChoreInstList;
    // The navigation cameras' reset, run when a chore with flag 1 completes (the navigation cameras fill
    // it when they are built); without it nothing happens.
    using ResetStep = void (*)();
    static constinit inline ResetStep spResetNavCams = nullptr;

    HandleBase mhChore;  // locked while held
    // The controller whose object data this is.
    PlaybackController* mpController = nullptr;
    // The count the instance holds on its controller while the chore plays: from SetController until the
    // controller completes (a count held for ever by its own attachment would keep it alive for ever). A
    // chore that nothing else holds plays to its end.
    Ptr<PlaybackController> mpPlayHold;
    // A copy, which is no attachment, holds the controller counted instead.
    Ptr<PlaybackController> mpCopyHold;
    Map<String, String> mAgentNameMap;
    std::vector<ChoreAgentInst*> mAgentInsts;  // owned
    ChoreInst* mpParentInst = nullptr;     // the instance this one plays inside, or null
    int32_t mUnused = 0;
    // The chore being played when its handle does not reach it (a chore made in memory).
    Chore* mpChore = nullptr;

    // The resource controllers one outermost instance may make, for its nested chores too: chores that
    // each list the next one several times would otherwise multiply them with every level.
    static constexpr int32_t kMaxResourceControllers = 4096;
    // The resource controllers made so far for this instance and the ones nested in it (counted on the
    // outermost instance), and whether reaching the limit was reported.
    int32_t mResourceControllers = 0;
    bool mbControllerLimitReported = false;

    ChoreInst();
    // Links the copy on its own: chore handle (locked again), controller and map, no agent instances
    // (they belong to the original).
    ChoreInst(const ChoreInst& other);
    ChoreInst& operator=(const ChoreInst&) = delete;
    ~ChoreInst();

    Chore* GetChore() const;
    void SetChore(const HandleBase& chore);
    void SetController(Ptr<PlaybackController> controller);
    // `applyToAgent` false keeps the values in the agent instance (whoever built it mixes them itself).
    Ptr<ChoreAgentInst> BuildAgentInst(Ptr<ChoreAgent> choreAgent, Ptr<Agent> agent, const Map<String, String>* remap,
                                       bool applyToAgent = true);
    // The agent instance bound to the agent (the unbound one for a null agent); null when none.
    Ptr<ChoreAgentInst> GetChoreAgentInst(Ptr<Agent> agent) const;
    // The mapped name (exact), then through the enclosing instances when follow; the name itself when
    // no map holds it.
    String GetRemappedAgentName(const String& name, bool follow) const;
    // The completion of the chore's controller.
    void PlaybackCompleted(PlaybackController* controller);
    // The instance at the end of the enclosing instances (this one when it plays inside none).
    ChoreInst* GetOutermostInst();
    // Counts one more resource controller on the outermost instance; false once kMaxResourceControllers
    // were made (reported on the console the first time), when the resource is left out.
    bool TakeResourceController();

    // The frame's chore step: the control curves of every playing instance.
    static void UpdateChoreInstances();

    static void InternalGetMetaClassDescription(MetaClassDescription* d);
};

inline void PtrModifyRefCount(ChoreInst*, int) {}

// Operation 3 of Animation (the body behind Animation::spAddToChoreInst, installed with the chore instances):
// hands the animation's values to the record's chore agent instance; bone values go into one
// "SkeletonPose" value (type code 8), the "root" bone also as a copy of type code 9, attachment curves
// with the instance's agent names (a copy when a name changes). Values made here that are refused are
// deleted at once. Always success.
MetaOpResult ChoreAnimation_AddToChoreInst(Animation& animation, void* addToChoreInstInfo);
