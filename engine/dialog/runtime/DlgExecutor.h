#pragma once

#include <cstdint>
#include <vector>

#include "containers/DCArray.h"
#include "containers/Map.h"
#include "containers/Set.h"
#include "dialog/DlgNodeCriteria.h"
#include "dialog/DlgObjID.h"
#include "dialog/DlgStatePropKeyOwner.h"
#include "dialog/DlgStructs.h"
#include "dialog/runtime/DlgInstance.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/Symbol.h"
#include "reflection/Flags.h"

class DlgVisibilityConditionsOwnerInstance;

// Owns a set of running dialog instances and is the only way to start, find, stop, pause and update them.
// It also answers questions about a dialog without playing it: evaluations run a throw-away copy of a
// context and report the nodes met that pass a criteria. The dialog manager is the game's executor; node
// kinds that run dialogs of their own keep a private one. Instances are named by their run id; -1 names
// none. Main thread only.
class DlgExecutor {
public:
    enum ExecFlags : int32_t {
        eExecTopLevel = 1,     // handles jumps and exits
        eExecFollowJumps = 2,  // handles jumps (and returns, when not top level)
    };
    // Update cycles of one evaluation.
    static constexpr int msEvalMaxUpdates = 3;
    // Cycles with handled events per instance and frame before the instance is taken as looping.
    static constexpr int kMaxUpdateCycles = 25;

    // The work the executor leaves to node kinds that join later (null: nothing to do). The choices node
    // instances fill them: the conditions of a run's offered choices pause and resume with it.
    struct NodeHooks {
        void (*mpPauseActiveChoices)(const Ptr<DlgContext>& context, bool pause);
    };
    static inline NodeHooks sNodeHooks{};

    DlgExecutor() = default;
    DlgExecutor(const DlgExecutor&) = delete;
    DlgExecutor& operator=(const DlgExecutor&) = delete;
    // Removes every instance.
    virtual ~DlgExecutor();

    // Stops the current node of the instance (with its end callbacks when asked) and removes it now, or at
    // the end of the next UpdateInstances.
    virtual void StopDlg(int32_t id, bool removeNow, bool callEndCallbacks);
    virtual void InstanceBeginning(Ptr<DlgInstance>) {}
    virtual void InstanceEnding(Ptr<DlgInstance>) {}
    // Whether a run may begin at the object (node or child) whose instance is given.
    virtual bool CanBeginAtInstance(DlgVisibilityConditionsOwnerInstance*, DlgStatePropKeyOwner&, Ptr<DlgContext>) {
        return true;
    }
    virtual void OnDlgRun(Ptr<DlgContext>, const Symbol&, const DlgObjID&) {}

    // Starts a run of the context's dialog at a node (by name or id) or at the chain of one child of a
    // node. Answers the run id, or -1 when the dialog, node or child is missing or the start is refused.
    // With run now, the first pass plays at once; otherwise it waits for UpdateInstances. The last flag of
    // the id form has no effect.
    int32_t RunDlg(Ptr<DlgContext> context, const Symbol& startNodeName, bool runNow);
    int32_t RunDlg(Ptr<DlgContext> context, const DlgObjID& startNodeID, bool runNow, bool unused);
    int32_t RunDlg(Ptr<DlgContext> context, const DlgObjID& nodeID, const DlgObjID& childID, bool runNow);

    // One frame of every running instance that is not paused: passes and handled events until it waits,
    // ends or loops (25 cycles). Ended instances and deferred stops are removed after the walk.
    void UpdateInstances();
    void GetEventFlags(Flags& flags) const;

    Ptr<DlgInstance> FindDlg(int32_t id) const;
    // Tells InstanceEnding and drops the set's reference.
    void RemoveDlg(int32_t id);
    void StopDlgAfterNodeCompletes(int32_t id, bool second);
    void PauseDlg(int32_t id);
    void ResumeDlg(int32_t id);
    // StopDlg(id, true, false) for every instance.
    void StopAllDlgs();
    // RemoveDlg for every instance.
    void RemoveAll();

    int GetNumInstances() const { return static_cast<int>(mInstances.size()); }
    int32_t GetFlags() const { return mFlags; }
    void SetFlags(int32_t flags) { mFlags = flags; }

    // The first node met from the start (a node name, a node id, or a node and child) that passes the
    // criteria, found by an evaluation of a copy of `context` (mode 3 with count, else 2) in `dlg` (the
    // context's when empty). Empty when none.
    DlgStructs::NodeAndDlg EvaluateDlg(Ptr<DlgContext> context, const Handle<Dlg>& dlg, const DlgNodeCriteria& criteria,
                                       const Symbol& startNodeName, bool count);
    DlgStructs::NodeAndDlg EvaluateDlg(Ptr<DlgContext> context, const Handle<Dlg>& dlg, const DlgNodeCriteria& criteria,
                                       const DlgObjID& startNodeID, bool count);
    DlgStructs::NodeAndDlg EvaluateDlg(Ptr<DlgContext> context, const Handle<Dlg>& dlg, const DlgNodeCriteria& criteria,
                                       const DlgObjID& nodeID, const DlgObjID& childID, bool count);
    // Appends every node met that passes the criteria, in the order met (the output is not emptied).
    void EvaluateAndCollectNodeIDs(DCArray<DlgStructs::DlgObjIDAndDlg>& out, Ptr<DlgContext> context,
                                   const Handle<Dlg>& dlg, const DlgNodeCriteria& criteria, const DlgObjID& nodeID,
                                   const DlgObjID& childID, bool count);
    // The common run of an evaluation: at most msEvalMaxUpdates cycles; the context's event queue is left
    // as it was.
    void DoEvaluate(Ptr<DlgContext> context, const DlgObjID& nodeID, const DlgObjID& childID);

    // Whether a node met from the start that passes the criteria has never been executed, looking behind
    // the visible choices of the choices nodes met up to `depth` levels. A choices node met again is passed
    // over when skipping seen nodes, else looked behind again only with more levels left than before.
    bool LeadsToUnplayedNode(Ptr<DlgContext> context, const Handle<Dlg>& dlg, const DlgNodeCriteria& criteria,
                             const DlgObjID& nodeID, int depth, bool skipSeenChoiceNodes);
    bool LeadsToUnplayedNode(Ptr<DlgContext> context, const Handle<Dlg>& dlg, const DlgNodeCriteria& criteria,
                             const DlgObjID& nodeID, const DlgObjID& childID, int depth, bool skipSeenChoiceNodes);
    // The choices nodes looked behind in one query, with the most levels that were left there.
    using SeenChoiceNodes = Map<DlgObjID, int, DlgObjIDLess>;
    bool DoLeadsToUnplayedNode(Ptr<DlgContext> context, const Handle<Dlg>& dlg, const DlgNodeCriteria& criteria,
                               const DlgObjID& nodeID, const DlgObjID& childID, int depth, SeenChoiceNodes& seen,
                               bool skipSeenChoiceNodes);

    // Ordered by object identity (neither by id nor by start order); one reference each.
    Set<Ptr<DlgInstance>> mInstances;
    // Ids whose removal StopDlg deferred to the end of the next UpdateInstances.
    DCArray<int32_t> mInstancesToRemove;
    int32_t mFlags = 0;

protected:
    // The set's instances as counted pointers, in set order: a walk over them survives scripts that run,
    // stop or evaluate dialogs meanwhile.
    void SnapshotInstances(std::vector<Ptr<DlgInstance>>& out) const;
    bool Contains(const DlgInstance* instance) const;
    // RemoveDlg of exactly this instance.
    void RemoveInstance(const Ptr<DlgInstance>& instance);

private:
    // The RunDlg forms, also handing back the instance they put into the set (null when none).
    int32_t RunDlgAt(Ptr<DlgContext> context, const DlgObjID& nodeID, bool runNow, Ptr<DlgInstance>& started);
    int32_t RunDlgAtChild(Ptr<DlgContext> context, const DlgObjID& nodeID, const DlgObjID& childID, bool runNow,
                          Ptr<DlgInstance>& started);
    // One instance's part of a walk: passes and handled events until it waits, ends or loops.
    void UpdateWalkedInstance(DlgInstance& instance, Flags flags, std::vector<int32_t>& ended);
    // The walk's lists, kept between frames so that a frame allocates nothing (a walk that starts while
    // another runs uses lists of its own). The outermost walk lists its instances uncounted
    // (DlgInstance::mbInExecutorWalk).
    std::vector<DlgInstance*> mWalk;
    std::vector<int32_t> mEnded;
    bool mbWalking = false;
};
