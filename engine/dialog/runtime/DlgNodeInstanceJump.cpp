#include "dialog/runtime/DlgNodeInstanceJump.h"

#include "dialog/runtime/DlgContextVisitor.h"
#include "dialog/runtime/DlgEvent.h"

namespace {

// The jump kind gets its instances through the model's CreateInstance.
[[maybe_unused]] const bool sDlgJumpMakerInstalled = [] {
    DlgRuntime::sNodeInstanceMakers[DlgConstants::eNodeJump] = &DlgMakeNodeInstance<DlgNodeInstanceJump>;
    return true;
}();

}  // namespace

void DlgContextVisitor::VisitDlgNodeInstanceJump(Ptr<DlgNodeInstanceJump> instance) {
    VisitDlgNodeInstanceDefault(Ptr<DlgNodeInstance>(instance));
}

DlgNodeInstanceJump::DlgNodeInstanceJump(Ptr<DlgContext> context, const Handle<Dlg>& dlg, const WeakPtr<DlgNode>& node)
    : DlgNodeInstance(context, dlg, node) {
    mExecutor.SetFlags(mExecutor.GetFlags() | DlgExecutor::eExecFollowJumps);
}

void DlgNodeInstanceJump::Accept(Ptr<DlgContextVisitor> visitor) {
    if (visitor) visitor->VisitDlgNodeInstanceJump(Ptr<DlgNodeInstanceJump>(this));
}

DlgObjID DlgNodeInstanceJump::GetTargetID() const {
    const DlgNodeJump* jump = GetJump();
    return jump != nullptr ? jump->GetTargetID(GetDlg(), nullptr) : DlgObjID();
}

Handle<Dlg> DlgNodeInstanceJump::DetermineTargetDlg() const {
    const DlgNodeJump* jump = GetJump();
    if (jump != nullptr && !jump->mhJumpToDlg.IsEmpty() && jump->mhJumpToDlg.GetObject() != nullptr)
        return jump->mhJumpToDlg;
    return GetDlg();
}

bool DlgNodeInstanceJump::CanJumpToObject(Handle<Dlg> dlg, const DlgObjID& id, Ptr<DlgContext> context,
                                          bool testVisibility) {
    const Dlg* target = dlg.GetObject();
    if (target == nullptr || !context) return false;
    Ptr<DlgNode> node = target->FindNode(id);
    if (!node) return false;
    if (!testVisibility) return true;
    // CreateInstance initialises the instance; whatever its Init writes to the run's state stays.
    Ptr<DlgNodeInstance> instance = node->CreateInstance(context, dlg);
    // A kind without a runtime instance cannot be tested: its node counts as visible.
    if (!instance) return true;
    return instance->IsVisible(*node, Ptr<DlgContext>(instance.get()));
}

DlgObjID DlgNodeInstanceJump::ResolveToNode(DlgContext::Mode, DlgObjID& outChildID, bool, bool, Handle<Dlg>* outDlg) {
    outChildID = DlgObjID();
    if (outDlg != nullptr) *outDlg = DetermineTargetDlg();
    return GetTargetID();
}

int DlgNodeInstanceJump::Update() {
    VisitIfVisible();
    ProcessStopRequest();
    if (mStatus == eStopped) return mStatus;
    DlgNodeJump* jump = GetJump();
    if (jump == nullptr) {
        mStatus = eFinished;
        return mStatus;
    }
    const bool obey = jump->mVisibilityBehavior == DlgNodeJump::eObeyVisibility;

    if (jump->mJumpBehavior == DlgNodeJump::eJumpExecuteAndReturn) {
        if (mStatus == eNotStarted && mExecutor.GetNumInstances() == 0) {
            const DlgObjID target = GetTargetID();
            if (!target.IsNull() && obey && !CanJumpToObject(DetermineTargetDlg(), target, Ptr<DlgContext>(this), true)) {
                mStatus = eFinished;
                return mStatus;
            }
        }
        return OrganizerUpdate(Ptr<DlgNodeInstance>(this));
    }

    if (mStatus == eNotStarted) {
        IncrementIDExecutionCount(jump->GetID());
        if (GetMode() == eModeRun) OnExecute(*jump, *this);
        switch (jump->mJumpBehavior) {
            case DlgNodeJump::eJumpAndExecute: {
                const DlgObjID target = GetTargetID();
                if (target.IsNull()) {
                    mStatus = GetMode() == eModeRun ? eFinished : eRunning;
                    break;
                }
                const Handle<Dlg> dlg = DetermineTargetDlg();
                if (!CanJumpToObject(dlg, target, Ptr<DlgContext>(this), obey)) {
                    mStatus = eFinished;
                    break;
                }
                if (DlgEventQueue* queue = GetEventQueue()) {
                    DlgEvent* event = queue->PostEvent(DlgEvent::eEventJump, DlgEvent::msDefJumpPri);
                    event->mProps.SetKeyValue<DlgObjID>(DlgEvent::msKeyJumpToNodeID, target);
                    event->mProps.SetKeyValue<Handle<Dlg>>(DlgEvent::msKeyJumpToDlg, dlg);
                }
                mStatus = eRunning;
                break;
            }
            case DlgNodeJump::eReturn:
                if (DlgEventQueue* queue = GetEventQueue()) queue->PostEvent(DlgEvent::eEventReturn, DlgEvent::msDefJumpPri);
                mStatus = eRunning;
                break;
            default:
                // A behaviour the model does not know: counted, then done (waiting would stall the run).
                mStatus = eFinished;
                break;
        }
        return mStatus;
    }

    // A return that nothing took: the node finds its own event in front on a later update and completes.
    if (jump->mJumpBehavior == DlgNodeJump::eReturn && mStatus == eRunning) {
        DlgEventQueue* queue = GetEventQueue();
        DlgEvent* front = queue != nullptr ? queue->GetFrontEvent() : nullptr;
        if (front != nullptr && front->mType == DlgEvent::eEventReturn) {
            queue->PopFrontEvent();
            mStatus = eFinished;
        }
    }
    return mStatus;
}
