#include "dialog/runtime/DlgExecutor.h"

#include "dialog/Dlg.h"
#include "dialog/DlgChild.h"
#include "dialog/DlgConstants.h"
#include "dialog/DlgNode.h"
#include "dialog/runtime/DlgContextVisitor.h"
#include "dialog/runtime/DlgEvent.h"
#include "dialog/runtime/DlgNodeInstance.h"
#include "reflection/Console.h"

namespace {

// The dialog of the handle, loaded; null when it is empty or does not load.
Dlg* DlgExecutorLoad(const Handle<Dlg>& dlg) {
    return dlg.GetHandleObjectInfo() != nullptr ? dlg.GetObject() : nullptr;
}

bool DlgExecutorIsPaused(DlgInstance& instance) {
    PropertySet* props = instance.GetRuntimeProps();
    if (props == nullptr) return false;
    if (props->GetNumParents() == 0) {
        // Most runs' runtime sets have no parents (and many no keys): the own key decides.
        if (props->GetKeyMap().Empty()) return false;
        const bool* paused = props->GetKeyValuePtr<bool>(DlgConstants::keyContextPaused, PropertySet::eSearchOwn);
        return paused != nullptr && *paused;
    }
    bool paused = false;
    return props->GetKeyValue<bool>(DlgConstants::keyContextPaused, paused) && paused;
}

// Appends with the arrays' growth rule: a full array grows by the larger of 10 and its count.
void DlgExecutorAppend(DCArray<DlgStructs::DlgObjIDAndDlg>& out, const DlgStructs::DlgObjIDAndDlg& value) {
    if (out.GetSize() == out.mCapacity) out.Resize(out.GetSize() > 10 ? out.GetSize() : 10);
    out.Push_Back(value);
}

// Accepts only choices nodes: the second collection of LeadsToUnplayedNode.
const DlgNodeCriteria& DlgExecutorChoicesCriteria() {
    static const DlgNodeCriteria criteria = [] {
        DlgNodeCriteria made;
        made.AddClassID(DlgConstants::eNodeChoices);
        return made;
    }();
    return criteria;
}

}  // namespace

DlgExecutor::~DlgExecutor() { RemoveAll(); }

// ---- Lookup

Ptr<DlgInstance> DlgExecutor::FindDlg(int32_t id) const {
    for (const Ptr<DlgInstance>& instance : mInstances)
        if (instance->GetID() == id) return instance;
    return nullptr;
}

bool DlgExecutor::Contains(const DlgInstance* instance) const {
    return instance != nullptr && instance->mpExecutor == this;
}

void DlgExecutor::SnapshotInstances(std::vector<Ptr<DlgInstance>>& out) const {
    out.clear();
    for (const Ptr<DlgInstance>& instance : mInstances) out.push_back(instance);
}

void DlgExecutor::GetEventFlags(Flags& flags) const {
    int32_t handled = 0;
    if ((mFlags & (eExecTopLevel | eExecFollowJumps)) != 0) handled |= DlgInstance::eHandleJump;
    if ((mFlags & eExecTopLevel) != 0) handled |= DlgInstance::eHandleExit;
    if ((mFlags & eExecFollowJumps) != 0 && (mFlags & eExecTopLevel) == 0) handled |= DlgInstance::eHandleReturn;
    flags.mFlags = handled;
}

// ---- Starting

int32_t DlgExecutor::RunDlg(Ptr<DlgContext> context, const Symbol& startNodeName, bool runNow) {
    Dlg* dlg = context ? DlgExecutorLoad(context->GetDlg()) : nullptr;
    if (dlg == nullptr) return UID::Generator::UninitUID();
    Ptr<DlgNode> node = dlg->FindNode(startNodeName);
    if (!node) return UID::Generator::UninitUID();
    return RunDlg(context, node->GetID(), runNow, false);
}

int32_t DlgExecutor::RunDlg(Ptr<DlgContext> context, const DlgObjID& startNodeID, bool runNow, bool) {
    Ptr<DlgInstance> started;
    return RunDlgAt(context, startNodeID, runNow, started);
}

int32_t DlgExecutor::RunDlgAt(Ptr<DlgContext> context, const DlgObjID& nodeID, bool runNow, Ptr<DlgInstance>& started) {
    started = nullptr;
    Dlg* dlg = context ? DlgExecutorLoad(context->GetDlg()) : nullptr;
    DlgNode* node = dlg != nullptr ? dlg->FindNode(nodeID).get() : nullptr;
    if (node == nullptr) return UID::Generator::UninitUID();

    Ptr<DlgInstance> instance(new DlgInstance(context, Handle<Dlg>(), nodeID));
    instance->Init();
    // A throw-away instance of the start node answers the start test.
    bool allowed;
    {
        Ptr<DlgNodeInstance> probe = node->CreateInstance(context, Handle<Dlg>());
        allowed = CanBeginAtInstance(probe.get(), *node, Ptr<DlgContext>(probe.get()));
    }
    if (!allowed) return UID::Generator::UninitUID();

    mInstances.insert(instance);
    instance->mpExecutor = this;
    InstanceBeginning(instance);
    started = instance;
    if (runNow) {
        Flags flags;
        GetEventFlags(flags);
        instance->Update();
        instance->ProcessEvents(flags);
    }
    return instance->GetID();
}

int32_t DlgExecutor::RunDlg(Ptr<DlgContext> context, const DlgObjID& nodeID, const DlgObjID& childID, bool runNow) {
    Ptr<DlgInstance> started;
    return RunDlgAtChild(context, nodeID, childID, runNow, started);
}

int32_t DlgExecutor::RunDlgAtChild(Ptr<DlgContext> context, const DlgObjID& nodeID, const DlgObjID& childID,
                                   bool runNow, Ptr<DlgInstance>& started) {
    started = nullptr;
    Dlg* dlg = context ? DlgExecutorLoad(context->GetDlg()) : nullptr;
    DlgNode* node = dlg != nullptr ? dlg->FindNode(nodeID).get() : nullptr;
    if (node == nullptr) return UID::Generator::UninitUID();
    Symbol key;
    int index = -1;
    Ptr<DlgChildSet> set = node->FindChildSetWithChild(childID, key, &index);
    DlgChild* child = set ? set->GetChild(index) : nullptr;
    if (child == nullptr) return UID::Generator::UninitUID();

    Ptr<DlgNodeInstance> nodeInstance = node->CreateInstance(context, Handle<Dlg>());
    Ptr<DlgChildInstance> childInstance = nodeInstance ? nodeInstance->CreateChildInstance(childID) : nullptr;
    if (!CanBeginAtInstance(childInstance.get(), *child, Ptr<DlgContext>(childInstance.get())))
        return UID::Generator::UninitUID();
    if (childInstance) {
        childInstance->VisitSelf();
        if (context->GetMode() == DlgContext::eModeRun) childInstance->OnExecute(*child, *context);
    }
    return RunDlgAt(context, child->GetLink().GetID(), runNow, started);
}

// ---- Per frame

void DlgExecutor::UpdateInstances() {
    Flags flags;
    GetEventFlags(flags);

    std::vector<int32_t> ownEnded;
    const bool outermost = !mbWalking;
    std::vector<int32_t>& ended = outermost ? mEnded : ownEnded;
    mbWalking = true;
    ended.clear();

    if (outermost) {
        // Listed uncounted: an instance removed from the set while the walk runs keeps itself alive
        // (RemoveInstance) until the walk lets go of it below, in walk order.
        mWalk.clear();
        for (const Ptr<DlgInstance>& instance : mInstances) {
            instance->mbInExecutorWalk = true;
            mWalk.push_back(instance.get());
        }
        for (DlgInstance* instance : mWalk) UpdateWalkedInstance(*instance, flags, ended);
        for (DlgInstance* instance : mWalk) {
            instance->mbInExecutorWalk = false;
            if (instance->mpWalkHold) {
                const Ptr<DlgInstance> last = instance->mpWalkHold;
                instance->mpWalkHold = nullptr;
            }
        }
        mWalk.clear();
        mbWalking = false;
    } else {
        // A walk started from within another (a script that updates this executor) holds its own copies.
        std::vector<Ptr<DlgInstance>> walk;
        SnapshotInstances(walk);
        for (const Ptr<DlgInstance>& instance : walk) UpdateWalkedInstance(*instance, flags, ended);
    }

    for (int32_t id : ended) RemoveDlg(id);
    ended.clear();

    if (mInstancesToRemove.GetSize() > 0) {
        // Removal may run scripts that queue more stops: those wait for the next update.
        DCArray<int32_t> pending = mInstancesToRemove;
        mInstancesToRemove.Clear(0);
        for (int i = 0; i < pending.GetSize(); ++i) RemoveDlg(pending[i]);
    }
}

void DlgExecutor::UpdateWalkedInstance(DlgInstance& instance, Flags flags, std::vector<int32_t>& ended) {
    // Scripts run by earlier instances may have removed this one.
    if (!Contains(&instance) || DlgExecutorIsPaused(instance)) return;
    for (int cycle = 0; cycle < kMaxUpdateCycles; ++cycle) {
        const int status = instance.Update();
        // A script run by the update may have removed the run itself.
        if (!Contains(&instance)) return;
        if (status == DlgInstance::eInstanceFinished) {
            ended.push_back(instance.GetID());
            return;
        }
        if (!instance.ProcessEvents(flags)) return;
    }
    ended.push_back(instance.GetID());
    Console_Printf("Warning, dialog instance %d appears to be in an infinite loop w/o a node that relinquishes "
                   "control.  Terminating.\n",
                   instance.GetID());
}

// ---- By id

void DlgExecutor::StopDlg(int32_t id, bool removeNow, bool callEndCallbacks) {
    if (Ptr<DlgInstance> instance = FindDlg(id)) {
        instance->StopCurNodeInstance();
        if (callEndCallbacks) instance->CallEndCallbacks();
    }
    if (removeNow)
        RemoveDlg(id);
    else
        mInstancesToRemove.Push_Back(id);
}

void DlgExecutor::RemoveDlg(int32_t id) {
    if (Ptr<DlgInstance> instance = FindDlg(id)) RemoveInstance(instance);
}

void DlgExecutor::RemoveInstance(const Ptr<DlgInstance>& instance) {
    Ptr<DlgInstance> held = instance;
    InstanceEnding(held);
    if (mInstances.erase(held) > 0) {
        held->mpExecutor = nullptr;
        // The outermost update walk lists it uncounted: it lives on until the walk lets go of it.
        if (held->mbInExecutorWalk) held->mpWalkHold = held;
        // A run let go without its end callbacks (stopped and removed, or ended by the loop guard) still
        // ends the waits of its threads; they resume once it has left the set.
        held->ReleaseWaiters();
    }
}

void DlgExecutor::StopDlgAfterNodeCompletes(int32_t id, bool second) {
    if (Ptr<DlgInstance> instance = FindDlg(id)) instance->SetStopAfterNodeCompletes(true, second);
}

void DlgExecutor::PauseDlg(int32_t id) {
    Ptr<DlgInstance> instance = FindDlg(id);
    if (!instance) return;
    if (PropertySet* props = instance->GetRuntimeProps()) props->SetKeyValue<bool>(DlgConstants::keyContextPaused, true);
    if (Ptr<DlgInstance> leaf = instance->GetLeafInstance()) leaf->PauseCurNodeInstance();
    if (sNodeHooks.mpPauseActiveChoices != nullptr) sNodeHooks.mpPauseActiveChoices(Ptr<DlgContext>(instance), true);
}

void DlgExecutor::ResumeDlg(int32_t id) {
    Ptr<DlgInstance> instance = FindDlg(id);
    if (!instance) return;
    if (Ptr<DlgInstance> leaf = instance->GetLeafInstance()) leaf->ResumeCurNodeInstance();
    if (PropertySet* props = instance->GetRuntimeProps()) props->SetKeyValue<bool>(DlgConstants::keyContextPaused, false);
    if (sNodeHooks.mpPauseActiveChoices != nullptr) sNodeHooks.mpPauseActiveChoices(Ptr<DlgContext>(instance), false);
}

void DlgExecutor::StopAllDlgs() {
    std::vector<Ptr<DlgInstance>> all;
    SnapshotInstances(all);
    for (const Ptr<DlgInstance>& instance : all)
        if (Contains(instance.get())) StopDlg(instance->GetID(), true, false);
}

void DlgExecutor::RemoveAll() {
    std::vector<Ptr<DlgInstance>> all;
    SnapshotInstances(all);
    for (const Ptr<DlgInstance>& instance : all)
        if (Contains(instance.get())) RemoveInstance(instance);
}

// ---- Evaluation

void DlgExecutor::DoEvaluate(Ptr<DlgContext> context, const DlgObjID& nodeID, const DlgObjID& childID) {
    if (!context || DlgExecutorLoad(context->GetDlg()) == nullptr) return;
    ContextSavedState* saved = context->SaveContextState();
    const int32_t formerFlags = mFlags;
    mFlags |= eExecFollowJumps;

    // The instance itself, not its id: a running instance of the same run may share the id.
    Ptr<DlgInstance> instance;
    if (!childID.IsNull())
        RunDlgAtChild(context, nodeID, childID, false, instance);
    else
        RunDlgAt(context, nodeID, false, instance);

    Flags flags;
    GetEventFlags(flags);
    if (instance) {
        for (int cycle = 0; cycle < msEvalMaxUpdates; ++cycle) {
            if (instance->Update() == DlgInstance::eInstanceFinished) break;
            if (!instance->ProcessEvents(flags)) break;
        }
    }
    context->RestoreContextState(saved);
    DlgContext::FreeContextState(saved);
    if (instance && Contains(instance.get())) RemoveInstance(instance);
    mFlags = formerFlags;
}

namespace {

// The evaluation copy of `context` in `dlg` with a node finder holding `criteria`; null when the dialog
// does not load.
Ptr<DlgContext> DlgExecutorEvalContext(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg, bool count,
                                       const DlgNodeCriteria& criteria, bool haltOnFind,
                                       Ptr<DlgVisitorNodeFinderCrit>& finder) {
    if (!context) return nullptr;
    const Handle<Dlg> used = dlg.GetHandleObjectInfo() != nullptr ? dlg : context->GetDlg();
    if (DlgExecutorLoad(used) == nullptr) return nullptr;
    Ptr<DlgContext> eval(new DlgContext(*context, used));
    eval->SetMode(count ? DlgContext::eModeEvaluateCounted : DlgContext::eModeEvaluate);
    Ptr<DlgContextVisitor> visitor = eval->AddVisitor(DlgVisitorNodeFinderCritFactory::msFactory);
    finder = Ptr<DlgVisitorNodeFinderCrit>(static_cast<DlgVisitorNodeFinderCrit*>(visitor.get()));
    if (finder) {
        finder->mCriteria = criteria;
        finder->mbHaltOnFind = haltOnFind;
    }
    return eval;
}

}  // namespace

DlgStructs::NodeAndDlg DlgExecutor::EvaluateDlg(Ptr<DlgContext> context, const Handle<Dlg>& dlg,
                                                const DlgNodeCriteria& criteria, const Symbol& startNodeName,
                                                bool count) {
    if (!context) return DlgStructs::NodeAndDlg();
    Dlg* object = DlgExecutorLoad(dlg.GetHandleObjectInfo() != nullptr ? dlg : context->GetDlg());
    Ptr<DlgNode> node = object != nullptr ? object->FindNode(startNodeName) : nullptr;
    if (!node) return DlgStructs::NodeAndDlg();
    return EvaluateDlg(context, dlg, criteria, node->GetID(), DlgObjID::msNULL, count);
}

DlgStructs::NodeAndDlg DlgExecutor::EvaluateDlg(Ptr<DlgContext> context, const Handle<Dlg>& dlg,
                                                const DlgNodeCriteria& criteria, const DlgObjID& startNodeID,
                                                bool count) {
    return EvaluateDlg(context, dlg, criteria, startNodeID, DlgObjID::msNULL, count);
}

DlgStructs::NodeAndDlg DlgExecutor::EvaluateDlg(Ptr<DlgContext> context, const Handle<Dlg>& dlg,
                                                const DlgNodeCriteria& criteria, const DlgObjID& nodeID,
                                                const DlgObjID& childID, bool count) {
    Ptr<DlgVisitorNodeFinderCrit> finder;
    Ptr<DlgContext> eval = DlgExecutorEvalContext(context, dlg, count, criteria, true, finder);
    if (!eval || !finder) return DlgStructs::NodeAndDlg();
    DoEvaluate(eval, nodeID, childID);
    if (finder->mFound.GetSize() == 0) return DlgStructs::NodeAndDlg();
    const DlgStructs::DlgObjIDAndDlg& first = finder->mFound[0];
    Dlg* found = DlgExecutorLoad(first.mDlg);
    return DlgStructs::NodeAndDlg(found != nullptr ? found->FindNode(first.mID) : nullptr, first.mDlg);
}

void DlgExecutor::EvaluateAndCollectNodeIDs(DCArray<DlgStructs::DlgObjIDAndDlg>& out, Ptr<DlgContext> context,
                                            const Handle<Dlg>& dlg, const DlgNodeCriteria& criteria,
                                            const DlgObjID& nodeID, const DlgObjID& childID, bool count) {
    Ptr<DlgVisitorNodeFinderCrit> finder;
    Ptr<DlgContext> eval = DlgExecutorEvalContext(context, dlg, count, criteria, false, finder);
    if (!eval || !finder) return;
    DoEvaluate(eval, nodeID, childID);
    for (int i = 0; i < finder->mFound.GetSize(); ++i) DlgExecutorAppend(out, finder->mFound[i]);
}

bool DlgExecutor::LeadsToUnplayedNode(Ptr<DlgContext> context, const Handle<Dlg>& dlg, const DlgNodeCriteria& criteria,
                                      const DlgObjID& nodeID, int depth, bool skipSeenChoiceNodes) {
    return LeadsToUnplayedNode(context, dlg, criteria, nodeID, DlgObjID::msNULL, depth, skipSeenChoiceNodes);
}

bool DlgExecutor::LeadsToUnplayedNode(Ptr<DlgContext> context, const Handle<Dlg>& dlg, const DlgNodeCriteria& criteria,
                                      const DlgObjID& nodeID, const DlgObjID& childID, int depth,
                                      bool skipSeenChoiceNodes) {
    SeenChoiceNodes seen;
    // The start counts as seen, below every depth: skipping seen nodes passes over it, looking at every
    // choice expands it.
    if (!nodeID.IsNull()) seen[nodeID] = -1;
    return DoLeadsToUnplayedNode(context, dlg, criteria, nodeID, childID, depth, seen, skipSeenChoiceNodes);
}

bool DlgExecutor::DoLeadsToUnplayedNode(Ptr<DlgContext> context, const Handle<Dlg>& dlg,
                                        const DlgNodeCriteria& criteria, const DlgObjID& nodeID,
                                        const DlgObjID& childID, int depth, SeenChoiceNodes& seen,
                                        bool skipSeenChoiceNodes) {
    if (depth < 0 || !context) return false;
    DCArray<DlgStructs::DlgObjIDAndDlg> met;
    EvaluateAndCollectNodeIDs(met, context, dlg, criteria, nodeID, childID, false);
    for (int i = 0; i < met.GetSize(); ++i)
        if (context->GetIDExecutionCount(met[i].mID) == 0) return true;
    if (depth == 0) return false;

    DCArray<DlgStructs::DlgObjIDAndDlg> choices;
    EvaluateAndCollectNodeIDs(choices, context, dlg, DlgExecutorChoicesCriteria(), nodeID, childID, false);
    for (int i = 0; i < choices.GetSize(); ++i) {
        const DlgStructs::DlgObjIDAndDlg entry = choices[i];
        // Without skipping, a choices node met again is looked behind again only with more levels left
        // than before: what fewer levels reach was searched then (or is being searched further up), so
        // every node is expanded at most once per depth, not once per path to it.
        auto known = seen.find(entry.mID);
        if (known != seen.end() && (skipSeenChoiceNodes || known->second >= depth)) continue;
        seen[entry.mID] = depth;
        Dlg* owner = DlgExecutorLoad(entry.mDlg);
        DlgNode* node = owner != nullptr ? owner->FindNode(entry.mID).get() : nullptr;
        if (node == nullptr) continue;
        Set<Ptr<DlgChild>> children;
        node->FindChildren(children);
        for (const Ptr<DlgChild>& child : children) {
            Ptr<DlgChildInstance> instance = child->CreateInstance(context, entry.mDlg, WeakPtr<DlgNode>(node), child->GetID());
            if (!instance || !instance->IsVisible(*child, context)) continue;
            if (DoLeadsToUnplayedNode(context, entry.mDlg, criteria, entry.mID, child->GetID(), depth - 1, seen,
                                      skipSeenChoiceNodes))
                return true;
        }
    }
    return false;
}
