#pragma once

#include <cstdint>

#include "dialog/DlgConstants.h"
#include "dialog/DlgObjID.h"
#include "foundation/memory/Ptr.h"
#include "foundation/memory/WeakPtr.h"
#include "resource/HandleBase.h"

// The dialog runtime's types as the data model names them. The runtime (dialog contexts and the runtime
// instances of nodes, children and conditions, `dialog/runtime`) stands above the script folder, so the
// model reaches it through the hooks below, which the runtime's own files fill during their static
// initialisation. Without the runtime linked in, pointers to these types count nothing and every
// CreateInstance of the model answers null.
class Dlg;
class DlgNode;
class DlgChild;
class DlgContext;
class DlgNodeInstance;
class DlgChildInstance;
class DlgCondition;
class DlgNodeCriteria;
class DlgObjID;
class DlgConditionInstance;

namespace DlgRuntime {

// Reference counting of the runtime objects (atomic adds; the object deletes itself at zero).
struct RefCountHooks {
    void (*mpContext)(DlgContext*, int) = nullptr;
    void (*mpNodeInstance)(DlgNodeInstance*, int) = nullptr;
    void (*mpChildInstance)(DlgChildInstance*, int) = nullptr;
    void (*mpConditionInstance)(DlgConditionInstance*, int) = nullptr;
};
inline constinit RefCountHooks sRefCounts;

// The instance maker of a node kind, by class id (null: the kind has no runtime instance yet).
using NodeInstanceMaker = Ptr<DlgNodeInstance> (*)(DlgNode* node, Ptr<DlgContext> context, Handle<Dlg> dlg);
inline constinit NodeInstanceMaker sNodeInstanceMakers[DlgConstants::kMaxNodeTypes] = {};

// The instance makers of the three condition kinds (null: none yet).
using ConditionInstanceMaker = Ptr<DlgConditionInstance> (*)(DlgCondition* condition);
struct ConditionInstanceMakers {
    ConditionInstanceMaker mpRule = nullptr;
    ConditionInstanceMaker mpTime = nullptr;
    ConditionInstanceMaker mpInput = nullptr;
};
inline constinit ConditionInstanceMakers sConditionInstanceMakers;

// The downstream visibility test's evaluation: whether an evaluation of the context's dialog from the
// node `nodeID` (or, with a child id that is not null, from that child's chain of the node), in a root
// context of its own with the caller's dialog state and `budget` as its node budget, meets a node that
// passes `criteria`; `budget` takes what the evaluation left. Filled by the dialog manager's file; null
// (and the test false) in a program without the runtime.
using DownstreamEvaluation = bool (*)(const Ptr<DlgContext>& context, const DlgNodeCriteria& criteria,
                                      const DlgObjID& nodeID, const DlgObjID& childID, int32_t& budget);
inline constinit DownstreamEvaluation sEvaluateDownstream = nullptr;

// The dialog manager's life cycle as the engine core and the scenes call it: start-up (only when the
// dialog system is enabled), shutdown, and the stop of every dialog when scenes change or a game loads.
// Filled by DlgManager::InstallEngineHooks (the shell installs it); null: no manager is built in.
struct ManagerHooks {
    void (*mpInitialize)() = nullptr;
    void (*mpShutdown)() = nullptr;
    void (*mpOnChangeScenes)() = nullptr;
};
inline constinit ManagerHooks sManagerHooks;

// The instance maker of a child kind, by class id less kFirstChildClassID (null: none yet).
inline constexpr int32_t kFirstChildClassID = DlgConstants::eChildChoice;
inline constexpr int32_t kMaxChildTypes = 16;
using ChildInstanceMaker = Ptr<DlgChildInstance> (*)(DlgChild* child, Ptr<DlgContext> context, Handle<Dlg> dlg,
                                                     WeakPtr<DlgNode> node, DlgObjID id);
inline constinit ChildInstanceMaker sChildInstanceMakers[kMaxChildTypes] = {};

// The instance of `child` (class `classID`) for a run, or null when the runtime has none for the kind.
Ptr<DlgChildInstance> CreateChildInstance(int32_t classID, DlgChild* child, Ptr<DlgContext> context, Handle<Dlg> dlg,
                                          WeakPtr<DlgNode> node, DlgObjID id);

// The instance of `node` (class `classID`) for a run, or null when the runtime has none for the kind
// (noted once per process, on the console with VORNHOLM_VERBOSE=1).
Ptr<DlgNodeInstance> CreateNodeInstance(int32_t classID, DlgNode* node, Ptr<DlgContext> context, Handle<Dlg> dlg);

// Says once per process, on the console when VORNHOLM_VERBOSE is "1", that the runtime instances are not
// built and `what` made none.
void NoteInstancesNotBuilt(const char* what);

}  // namespace DlgRuntime

inline void PtrModifyRefCount(DlgContext* p, int d) {
    if (DlgRuntime::sRefCounts.mpContext != nullptr) DlgRuntime::sRefCounts.mpContext(p, d);
}
inline void PtrModifyRefCount(DlgNodeInstance* p, int d) {
    if (DlgRuntime::sRefCounts.mpNodeInstance != nullptr) DlgRuntime::sRefCounts.mpNodeInstance(p, d);
}
inline void PtrModifyRefCount(DlgChildInstance* p, int d) {
    if (DlgRuntime::sRefCounts.mpChildInstance != nullptr) DlgRuntime::sRefCounts.mpChildInstance(p, d);
}
inline void PtrModifyRefCount(DlgConditionInstance* p, int d) {
    if (DlgRuntime::sRefCounts.mpConditionInstance != nullptr) DlgRuntime::sRefCounts.mpConditionInstance(p, d);
}
