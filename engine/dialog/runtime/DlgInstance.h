#pragma once

#include <cstdint>
#include <vector>

#include "containers/DCArray.h"
#include "containers/Deque.h"
#include "dialog/DlgObjID.h"
#include "dialog/DlgStructs.h"
#include "dialog/runtime/DlgContext.h"
#include "foundation/math/ObjOwner.h"
#include "foundation/memory/Ptr.h"
#include "foundation/memory/WeakPtr.h"
#include "reflection/Callbacks.h"
#include "reflection/Flags.h"
#include "script/ScriptThread.h"

class DlgNode;
class DlgNodeInstance;
class DlgContextVisitor;
class DlgExecutor;

// One running dialog: plays a chain of nodes of a dialog one node instance at a time, follows each node's
// next link, skips nodes that are not visible, honours the jump, return and exit events of its run's queue,
// plays its pending nodes when a chain ends and calls its end callbacks when nothing is left. It is itself
// a context of the run (a copy of the context it was started with, so it has that run's id) and an owner
// of named objects that other code attaches to the running dialog.
// Script threads wait for the run on the instance: they resume when its end callbacks run, or when it
// leaves its executor without them (stopped and removed). A killed thread just leaves.
// Counted through the context's count: the last Ptr deletes it. Main thread only.
class DlgInstance : public DlgContext, public ObjOwner, public ScriptWaitSource {
public:
    enum Status : int32_t {
        eInstanceFinished = 1,  // nothing left; the end callbacks have been called
        eInstanceRunning = 2,   // the current node is in progress
        eInstanceNew = 3,       // constructed; never returned by Update
        eInstanceStopped = 4,   // ended after its node: an exit is posted, the next update finishes it
    };
    // The events ProcessEvents may handle (the bits of its Flags, computed by the executor).
    enum EventHandling : int32_t {
        eHandleJump = 1,
        eHandleExit = 2,
        eHandleReturn = 4,
    };

    // A copy of `context` (with `dlg` when it is not empty) starting at the node of that name or id in the
    // resulting dialog (none when it is not found).
    DlgInstance(Ptr<DlgContext> context, const Handle<Dlg>& dlg, const Symbol& startNodeName);
    DlgInstance(Ptr<DlgContext> context, const Handle<Dlg>& dlg, const DlgObjID& startNodeID);
    ~DlgInstance() override;

    // Describes the pending-node record, its deque and its array (the jump events' pending lists).
    static void RegisterTypes();

    // Makes the start node current (budget allowing), else the first pending node. Called once.
    void Init();
    // One pass: plays every node that finishes at once and stops at the first in progress. Answers the
    // new status (1 finished, 2 running, 4 stopped after its node). The caller keeps the instance alive
    // (node scripts may stop and remove it meanwhile).
    int Update();
    // Handles the front event when `flags` let it: a jump moves to its target (with its pending list), a
    // return or an exit drops the current node. Every handled event empties the queue. True when one was
    // handled.
    bool ProcessEvents(Flags flags);
    // Whether the front event is of a kind `flags` let ProcessEvents handle.
    bool HasPendingEvents(Flags flags);
    // From the finished current node to the next visible node of its chain, else the pending nodes.
    void Advance();
    // Stops the current node and makes the target (in `dlg`) current; the pending list is replaced by
    // `pending` (may be null).
    void JumpToNode(const Handle<Dlg>& dlg, const DlgObjID& target, const DCArray<DlgStructs::DlgObjIDAndDlg>* pending);
    // Drops the current node and starts the front pending node, if any.
    void InstantiatePending();
    // The innermost running dialog instance: the nested one of the current node instance, if it has one.
    Ptr<DlgInstance> GetLeafInstance();
    // On the leaf instance: end as soon as the current node finishes.
    void SetStopAfterNodeCompletes(bool stop, bool second);
    void StopCurNodeInstance();
    void PauseCurNodeInstance();
    void ResumeCurNodeInstance();
    void ReleaseCurNodeInstance();
    // Posts an exit (priority 1000), clears the stop-after flags, status 4, drops the current node.
    void StopAndPostExit();

    void Accept(Ptr<DlgContextVisitor> visitor) override;

    // Calls the end callbacks with the instance id, once in the run's life: later calls (a stop that asked
    // for them, then the update that finishes the stopped run; a run that ended in RunDlg, then the next
    // update) do nothing.
    void CallEndCallbacks();
    bool EndCallbacksCalled() const { return mbEndCallbacksCalled; }
    // Resumes every thread still waiting for the run (it is over without its end callbacks).
    void ReleaseWaiters();

    // ScriptWaitSource: a run whose end callbacks have run, or that no executor holds, cannot be waited on.
    bool AddCompletionWaiter(ScriptThread* thread) override;
    void RemoveCompletionWaiter(ScriptThread* thread) override;
    String GetWaitName() const override;
    int GetNumWaiters() const { return static_cast<int>(mWaiters.size()); }

    int32_t GetStatus() const { return mStatus; }
    const Ptr<DlgNodeInstance>& GetCurNodeInstance() const { return mpCurNodeInstance; }

    Ptr<DlgNodeInstance> mpCurNodeInstance;
    WeakPtr<DlgNode> mpStartNode;
    Deque<DlgStructs::DlgObjIDAndDlg> mPendingNodes;
    bool mbStopAfterNodeCompletes = false;
    bool mbStopAfterNodeCompletesSecond = false;
    int32_t mStatus = eInstanceNew;
    // Called with the instance id (an int32 value) when the instance runs out of nodes, and by StopDlg
    // when its caller asks for it.
    CallbacksBase mEndCallbacks;
    // The executor whose set holds the instance; null while none does.
    DlgExecutor* mpExecutor = nullptr;
    // Set while the outermost update walk of its executor lists the instance uncounted. Removed from the
    // executor during that walk, the instance keeps the set's reference in mpWalkHold until the walk
    // lets go of it.
    bool mbInExecutorWalk = false;
    Ptr<DlgInstance> mpWalkHold;

private:
    // The node budget allows one more node instance.
    bool BudgetAllows();
    // The node `id` of `dlg` (loaded) made current when found and the budget allows; false otherwise.
    bool MakeCurrent(const Handle<Dlg>& dlg, const DlgObjID& id);
    // The end callback that ends the waits of the threads in mWaiters.
    void WaitersEnded();
    friend class DlgInstanceWaitersCall;
    // A pass entered more nodes than the dialog holds: the chain loops. The instance ends (status 1)
    // without its end callbacks, as the executor's loop guard ends one.
    int EndLoopingPass();

    // Nodes entered during the current pass (see EndLoopingPass).
    int mNodesEnteredThisPass = 0;
    bool mbEndCallbacksCalled = false;
    // Threads waiting for the run, in the order they began; while any waits, one DlgInstanceWaitersCall
    // sits in mEndCallbacks.
    std::vector<ScriptThread*> mWaiters;
};

void PtrModifyRefCount(DlgInstance* instance, int delta);
