#pragma once

#include <cstdint>

#include "dialog/runtime/DlgExecutor.h"
#include "dialog/runtime/DlgInstance.h"
#include "dialog/runtime/DlgNodeInstance.h"

// The second base of the node instances that run one chain below their node as a nested dialog run
// (sequence, conditional, execute-and-return jump). The kind chooses the node to run (ResolveToNode); the
// organizer starts a nested dialog instance there in its own executor and keeps the node instance running
// until that executor is empty. The executor has no flags of its own, so the nested instances handle no
// events (the jump sets eExecFollowJumps in its own).
//
// Nested runs count on the call stack: a run started or updated from inside another nested run is one
// level deeper. Beyond kMaxNestedRuns levels a node resolves to nothing and finishes, so a chain that calls
// itself ends instead of overflowing the stack. The depth alone does not bound the work: parallel elements
// that call their own node by name branch at every level. So one outermost nested step (a nested start or
// update made at no depth, with everything it runs) may start at most kMaxNestedRunStarts nested runs; past
// that, starting nodes run nothing, as at the depth limit. The console is told of each limit once per step.
class DlgNodeInstanceOrganizer {
public:
    static constexpr int kMaxNestedRuns = 32;
    static constexpr int kMaxNestedRunStarts = 1024;

    DlgNodeInstanceOrganizer() = default;
    DlgNodeInstanceOrganizer(const DlgNodeInstanceOrganizer&) = delete;
    DlgNodeInstanceOrganizer& operator=(const DlgNodeInstanceOrganizer&) = delete;
    // The executor goes with its nested instances.
    virtual ~DlgNodeInstanceOrganizer() = default;

    // The node to run (null for none), `outChildID` the child whose chain it starts, `outDlg` (when given,
    // preset to the instance's dialog) the dialog holding it. Nothing here.
    virtual DlgObjID ResolveToNode(DlgContext::Mode mode, DlgObjID& outChildID, bool visit, bool execute,
                                   Handle<Dlg>* outDlg);

    // The first call counts the node (run and counted evaluation), resolves and starts the nested run;
    // later calls update it. Running (2) while the executor holds an instance, else finished (3).
    int OrganizerUpdate(Ptr<DlgNodeInstance> instance);
    // The update of the organizer kinds: the visibility visit, the stop request, then OrganizerUpdate.
    int OrganizerKindUpdate(DlgNodeInstance& instance);
    // The innermost running node instance of the single nested run, or none.
    Ptr<DlgNodeInstance> OrganizerGetSimpleInstance();
    // The single nested dialog instance, or none.
    Ptr<DlgInstance> OrganizerGetOwnedDlgInstance();
    // Stops every nested run, then the instance's activity.
    void OrganizerOnForceStop(DlgNodeInstance& instance);

    // Counts one level of nested runs while it lives.
    // The outermost one ends the step: the next one has a fresh budget of starts and tells of its limits.
    class NestedRunScope {
    public:
        NestedRunScope() { ++sNestedRunDepth; }
        ~NestedRunScope() {
            if (--sNestedRunDepth == 0) BeginNestedStep();
        }
        NestedRunScope(const NestedRunScope&) = delete;
        NestedRunScope& operator=(const NestedRunScope&) = delete;
    };
    // True (and said on the console once per step) when no further level may start here.
    static bool NestedRunsAtLimit(const DlgContext& context);
    // Counts one nested start of the current step; false (said on the console once per step) when the
    // step has started kMaxNestedRunStarts already.
    static bool NestedRunStartAllowed(const DlgContext& context);

    DlgExecutor mExecutor;

private:
    // A fresh budget of starts, each limit not yet told.
    static void BeginNestedStep() {
        sNestedRunStarts = 0;
        sNestedStartsTold = false;
        sNestedDepthTold = false;
    }

    static inline int sNestedRunDepth = 0;
    static inline bool sNestedDepthTold = false;
    static inline int sNestedRunStarts = 0;
    static inline bool sNestedStartsTold = false;
};
