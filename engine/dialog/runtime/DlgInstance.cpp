#include "dialog/runtime/DlgInstance.h"

#include "dialog/Dlg.h"
#include "dialog/DlgNode.h"
#include "dialog/runtime/DlgContextVisitor.h"
#include "dialog/runtime/DlgEvent.h"
#include "dialog/runtime/DlgNodeInstance.h"
#include "foundation/EventLogger.h"
#include "reflection/Console.h"
#include "reflection/MetaClassDescription.h"

#include <algorithm>
#include <string>

void PtrModifyRefCount(DlgInstance* instance, int delta) {
    // Only a release can free: a counted copy made from an inlined copy constructor then shows the
    // optimizer no path to the delete.
    const int32_t count = instance->mRefCount.fetch_add(delta, std::memory_order_acq_rel) + delta;
    if (delta < 0 && count == 0) delete instance;
}

namespace {

constexpr Symbol kDlgInstanceExecutingNodeKey{"Executing Dialog Node"};
constexpr eEventSeverity kDlgInstanceExecutingSeverity = static_cast<eEventSeverity>(10);
constexpr EventDataUpdateType kDlgInstanceExecutingUpdate = static_cast<EventDataUpdateType>(0);

// The node of `id` in `dlg`, loading the dialog; null when either is missing.
DlgNode* DlgInstanceFindNode(const Handle<Dlg>& dlg, const DlgObjID& id) {
    if (dlg.GetHandleObjectInfo() == nullptr) return nullptr;
    Dlg* object = dlg.GetObject();
    return object != nullptr ? object->FindNode(id).get() : nullptr;
}

int DlgInstanceNodeCount(const Handle<Dlg>& dlg) {
    Dlg* object = dlg.GetHandleObjectInfo() != nullptr ? dlg.GetObject() : nullptr;
    return object != nullptr ? object->mNodes.GetSize() : 0;
}

}  // namespace

DlgInstance::DlgInstance(Ptr<DlgContext> context, const Handle<Dlg>& dlg, const Symbol& startNodeName)
    : DlgContext(context ? *context : DlgContext(), dlg) {
    Dlg* object = GetDlg().GetHandleObjectInfo() != nullptr ? GetDlg().GetObject() : nullptr;
    if (object != nullptr) mpStartNode = WeakPtr<DlgNode>(object->FindNode(startNodeName).get());
}

DlgInstance::DlgInstance(Ptr<DlgContext> context, const Handle<Dlg>& dlg, const DlgObjID& startNodeID)
    : DlgContext(context ? *context : DlgContext(), dlg) {
    mpStartNode = WeakPtr<DlgNode>(DlgInstanceFindNode(GetDlg(), startNodeID));
}

// The end callback through which the threads waiting for a run learn that it ended; equal to another for
// the same instance.
class DlgInstanceWaitersCall final : public FunctionBase {
public:
    explicit DlgInstanceWaitersCall(DlgInstance* instance) : mpInstance(instance) {}
    bool Equals(const FunctionBase& other) const override {
        const auto* call = dynamic_cast<const DlgInstanceWaitersCall*>(&other);
        return call != nullptr && call->mpInstance == mpInstance;
    }
    void Call(void*, const MetaClassDescription*) override { mpInstance->WaitersEnded(); }

private:
    DlgInstance* mpInstance;
};

DlgInstance::~DlgInstance() {
    // Normally released when the executor let the run go; an instance that never sat in one still
    // leaves no thread pointing at it.
    ReleaseWaiters();
    mpCurNodeInstance = nullptr;
    mPendingNodes.clear();
    mEndCallbacks.Clear();
    FreeOwnedObjects();
}

void DlgInstance::RegisterTypes() {
    MetaClassDescription_Typed<DlgStructs::DlgObjIDAndDlg>::GetMetaClassDescription();
    MetaClassDescription_Typed<DCArray<DlgStructs::DlgObjIDAndDlg>>::GetMetaClassDescription();
}

bool DlgInstance::BudgetAllows() {
    const int32_t left = DecrementRemainingNodesCount();
    return left == msInfiniteNodeCountRemaining || left >= 0;
}

bool DlgInstance::MakeCurrent(const Handle<Dlg>& dlg, const DlgObjID& id) {
    DlgNode* node = DlgInstanceFindNode(dlg, id);
    if (node == nullptr || !BudgetAllows()) return false;
    mpCurNodeInstance = node->CreateInstance(Ptr<DlgContext>(this), dlg);
    return static_cast<bool>(mpCurNodeInstance);
}

void DlgInstance::CallEndCallbacks() {
    if (mbEndCallbacksCalled) return;
    mbEndCallbacksCalled = true;
    DlgCallbacks::CallWithID(mEndCallbacks, miUniqueID);
}

// ---- Threads waiting for the run

bool DlgInstance::AddCompletionWaiter(ScriptThread* thread) {
    if (thread == nullptr || mbEndCallbacksCalled || mpExecutor == nullptr) return false;
    if (std::find(mWaiters.begin(), mWaiters.end(), thread) != mWaiters.end()) return true;
    if (mWaiters.empty()) mEndCallbacks.AddCallbackBase(new DlgInstanceWaitersCall(this));
    mWaiters.push_back(thread);
    return true;
}

void DlgInstance::RemoveCompletionWaiter(ScriptThread* thread) {
    auto at = std::find(mWaiters.begin(), mWaiters.end(), thread);
    if (at == mWaiters.end()) return;
    mWaiters.erase(at);
    if (!mWaiters.empty()) return;
    DlgInstanceWaitersCall probe(this);
    mEndCallbacks.RemoveCallbackBase(&probe);
}

String DlgInstance::GetWaitName() const { return String(std::to_string(miUniqueID).c_str()); }

void DlgInstance::WaitersEnded() {
    // Each resumed thread leaves the list itself; one resumed earlier may have killed (and removed) others.
    const std::vector<ScriptThread*> waiting = mWaiters;
    for (ScriptThread* thread : waiting)
        if (std::find(mWaiters.begin(), mWaiters.end(), thread) != mWaiters.end()) thread->WaitSourceCompleted(this);
    // A thread that did not take the completion (it no longer waits on this run) is let go as well.
    if (!mWaiters.empty()) {
        mWaiters.clear();
        DlgInstanceWaitersCall probe(this);
        mEndCallbacks.RemoveCallbackBase(&probe);
    }
}

void DlgInstance::ReleaseWaiters() {
    if (!mWaiters.empty()) WaitersEnded();
}

void DlgInstance::Init() {
    DlgNode* start = mpStartNode.get();
    if (start != nullptr && BudgetAllows()) mpCurNodeInstance = start->CreateInstance(Ptr<DlgContext>(this), Handle<Dlg>());
    mpStartNode = WeakPtr<DlgNode>();
    if (!mpCurNodeInstance) InstantiatePending();
}

int DlgInstance::EndLoopingPass() {
    Console_Printf("Warning, dialog instance %d follows a chain of nodes that loops.  Terminating.\n", miUniqueID);
    mpCurNodeInstance = nullptr;
    mPendingNodes.clear();
    mStatus = eInstanceFinished;
    return mStatus;
}

int DlgInstance::Update() {
    VisitSelfOnce();
    mNodesEnteredThisPass = 0;
    bool lastAnsweredNotStarted = false;
    while (mpCurNodeInstance) {
        Ptr<DlgNodeInstance> node = mpCurNodeInstance;
        DlgNode* model = node->GetNode();
        bool visible = true;
        if (node->mStatus == DlgNodeInstance::eNotStarted && model != nullptr)
            visible = node->IsVisible(*model, Ptr<DlgContext>(this));

        bool finished = !visible;
        if (visible) {
            bool logged = false;
            if (node->mStatus == DlgNodeInstance::eNotStarted) {
                if (model != nullptr && node->GetMode() == eModeRun) {
                    EventLogger::BeginEvent(__FILE__, __LINE__);
                    EventLogger::AddEventData(kDlgInstanceExecutingNodeKey,
                                              static_cast<int64_t>(model->GetID().mID.mCrc64),
                                              kDlgInstanceExecutingSeverity, kDlgInstanceExecutingUpdate);
                    logged = true;
                }
                node->PreExecute();
            }
            int result = node->Update();
            if (logged) EventLogger::EndEvent();
            // A node that answers "not started" twice in a row would be updated for ever: it counts as
            // finished.
            if (result == DlgNodeInstance::eNotStarted) {
                if (!lastAnsweredNotStarted) {
                    lastAnsweredNotStarted = true;
                    continue;
                }
                result = DlgNodeInstance::eFinished;
            }
            lastAnsweredNotStarted = false;
            if (result == DlgNodeInstance::eStopped) {
                mpCurNodeInstance = nullptr;
                break;
            }
            if (result == DlgNodeInstance::eRunning) {
                mStatus = eInstanceRunning;
                return mStatus;
            }
            if (result == DlgNodeInstance::eFinished) {
                node->PostExecute();
                finished = true;
            } else {
                continue;
            }
        }
        if (!finished) continue;

        if (mbStopAfterNodeCompletes) {
            StopAndPostExit();
            return mStatus;
        }
        Advance();
        if (mNodesEnteredThisPass < 0) return EndLoopingPass();
    }
    mStatus = eInstanceFinished;
    CallEndCallbacks();
    return mStatus;
}

void DlgInstance::Advance() {
    Ptr<DlgNodeInstance> current = mpCurNodeInstance;
    WeakPtr<DlgNode> from = current ? current->mpNode : WeakPtr<DlgNode>();
    const Handle<Dlg> dlg = current ? current->GetDlg() : GetDlg();
    if (current) {
        DlgNode* model = current->GetNode();
        if (GetMode() == eModeRun && model != nullptr) current->OnExecute(*model, *current);
        mpCurNodeInstance = nullptr;
        current = nullptr;
    }
    if (IsHalted()) return;

    const int limit = DlgInstanceNodeCount(dlg);
    DlgNode* node = from.get();
    while (node != nullptr) {
        DlgNode* next = DlgInstanceFindNode(dlg, node->mNext.GetID());
        if (next == nullptr || !BudgetAllows()) break;
        // A pass that enters more nodes than the dialog holds follows a link cycle.
        if (mNodesEnteredThisPass >= 0 && ++mNodesEnteredThisPass > limit) {
            mNodesEnteredThisPass = -1;
            return;
        }
        Ptr<DlgNodeInstance> candidate = next->CreateInstance(Ptr<DlgContext>(this), dlg);
        if (candidate && candidate->IsVisible(*next, Ptr<DlgContext>(candidate.get()))) {
            mpCurNodeInstance = candidate;
            break;
        }
        node = next;
    }
    if (!mpCurNodeInstance) InstantiatePending();
}

void DlgInstance::InstantiatePending() {
    mpCurNodeInstance = nullptr;
    if (mPendingNodes.empty()) return;
    const DlgStructs::DlgObjIDAndDlg entry = mPendingNodes.front();
    mPendingNodes.pop_front();
    // A new chain: the loop count of the pass starts again (a pending list is finite).
    if (MakeCurrent(entry.mDlg, entry.mID) && mNodesEnteredThisPass > 0) mNodesEnteredThisPass = 0;
}

void DlgInstance::JumpToNode(const Handle<Dlg>& dlg, const DlgObjID& target,
                             const DCArray<DlgStructs::DlgObjIDAndDlg>* pending) {
    StopCurNodeInstance();
    MakeCurrent(dlg, target);
    mPendingNodes.clear();
    if (pending == nullptr) return;
    for (int i = 0; i < pending->GetSize(); ++i) mPendingNodes.push_back((*pending)[i]);
}

bool DlgInstance::HasPendingEvents(Flags flags) {
    DlgEventQueue* queue = GetEventQueue();
    const DlgEvent* front = queue != nullptr ? queue->GetFrontEvent() : nullptr;
    if (front == nullptr) return false;
    switch (front->mType) {
        case DlgEvent::eEventJump: return (flags.mFlags & eHandleJump) != 0;
        case DlgEvent::eEventReturn: return (flags.mFlags & eHandleReturn) != 0;
        case DlgEvent::eEventExit: return (flags.mFlags & eHandleExit) != 0;
        default: return false;
    }
}

bool DlgInstance::ProcessEvents(Flags flags) {
    DlgEventQueue* queue = GetEventQueue();
    if (queue == nullptr) return false;
    DlgEvent* front = queue->GetFrontEvent();
    if (front == nullptr || !HasPendingEvents(flags)) return false;
    if (front->mType == DlgEvent::eEventJump) {
        DlgObjID target;
        front->mProps.GetKeyValue<DlgObjID>(DlgEvent::msKeyJumpToNodeID, target);
        Handle<Dlg> dlg;
        front->mProps.GetKeyValue<Handle<Dlg>>(DlgEvent::msKeyJumpToDlg, dlg);
        // A copy: the queue (and the event holding the list) is emptied below.
        DCArray<DlgStructs::DlgObjIDAndDlg> pending;
        const auto* list = front->mProps.GetKeyValuePtr<DCArray<DlgStructs::DlgObjIDAndDlg>>(DlgEvent::msKeyJumpPendingNodeIDs);
        if (list != nullptr) pending = *list;
        queue->Clear();
        JumpToNode(dlg, target, list != nullptr ? &pending : nullptr);
        return true;
    }
    ReleaseCurNodeInstance();
    queue->Clear();
    return true;
}

Ptr<DlgInstance> DlgInstance::GetLeafInstance() {
    if (mpCurNodeInstance) {
        Ptr<DlgInstance> owned = mpCurNodeInstance->GetOwnedDlgInstance();
        if (owned && owned.get() != this) return owned->GetLeafInstance();
    }
    return Ptr<DlgInstance>(this);
}

void DlgInstance::SetStopAfterNodeCompletes(bool stop, bool second) {
    Ptr<DlgInstance> leaf = GetLeafInstance();
    leaf->mbStopAfterNodeCompletes = stop;
    leaf->mbStopAfterNodeCompletesSecond = second;
}

void DlgInstance::StopCurNodeInstance() {
    if (!mpCurNodeInstance) return;
    Ptr<DlgNodeInstance> current = mpCurNodeInstance;
    current->OnForceStop();
    mpCurNodeInstance = nullptr;
}

void DlgInstance::PauseCurNodeInstance() {
    if (Ptr<DlgNodeInstance> current = mpCurNodeInstance) current->Pause();
}

void DlgInstance::ResumeCurNodeInstance() {
    if (Ptr<DlgNodeInstance> current = mpCurNodeInstance) current->Resume();
}

void DlgInstance::ReleaseCurNodeInstance() { mpCurNodeInstance = nullptr; }

void DlgInstance::StopAndPostExit() {
    PostExitEvent(DlgEvent::msDefExitPri);
    mbStopAfterNodeCompletes = false;
    mbStopAfterNodeCompletesSecond = false;
    mStatus = eInstanceStopped;
    mpCurNodeInstance = nullptr;
}

void DlgInstance::Accept(Ptr<DlgContextVisitor> visitor) {
    if (visitor) visitor->VisitDlgInstance(Ptr<DlgInstance>(this));
}
