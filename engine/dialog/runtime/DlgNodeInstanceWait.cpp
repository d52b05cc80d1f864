#include "dialog/runtime/DlgNodeInstanceWait.h"

#include "dialog/DlgNodeControl.h"
#include "dialog/runtime/DlgContextVisitor.h"

namespace {

[[maybe_unused]] const bool sDlgWaitMakerInstalled = [] {
    DlgRuntime::sNodeInstanceMakers[DlgConstants::eNodeWait] = &DlgMakeNodeInstance<DlgNodeInstanceWait>;
    return true;
}();

// The wait node's own condition set; none for a node that is gone or of another kind.
DlgConditionSet* DlgWaitConditionsOf(const WeakPtr<DlgNode>& node) {
    return dynamic_cast<DlgNodeWait*>(node.get());
}

}  // namespace

DlgNodeInstanceWait::DlgNodeInstanceWait(Ptr<DlgContext> context, const Handle<Dlg>& dlg, const WeakPtr<DlgNode>& node)
    : DlgNodeInstance(context, dlg, node), DlgConditionSetInstance(DlgWaitConditionsOf(node)) {}

void DlgNodeInstanceWait::Accept(Ptr<DlgContextVisitor> visitor) {
    if (visitor) visitor->VisitDlgNodeInstanceWait(Ptr<DlgNodeInstanceWait>(this));
}

int DlgNodeInstanceWait::Update() {
    if (UpdateEndsAtHead()) return mStatus;
    if (mStatus == eNotStarted) {
        CountExecution();
        mStatus = eRunning;
    }
    // The caller holds this instance counted: the conditions are handed it as it is.
    if (mStatus == eRunning && EvaluateConditions(static_cast<DlgContext*>(this))) mStatus = eFinished;
    return mStatus;
}
