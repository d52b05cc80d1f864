#include "dialog/runtime/DlgNodeInstanceSimple.h"

#include "dialog/DlgNodeControl.h"
#include "dialog/runtime/DlgContextVisitor.h"
#include "gamelogic/Rule.h"

namespace {

// The node kinds of this file get their instances through the model's CreateInstance.
[[maybe_unused]] const bool sDlgSimpleMakersInstalled = [] {
    DlgRuntime::sNodeInstanceMakers[DlgConstants::eNodeStart] = &DlgMakeNodeInstance<DlgNodeInstanceStart>;
    DlgRuntime::sNodeInstanceMakers[DlgConstants::eNodeExit] = &DlgMakeNodeInstance<DlgNodeInstanceExit>;
    DlgRuntime::sNodeInstanceMakers[DlgConstants::eNodeLogic] = &DlgMakeNodeInstance<DlgNodeInstanceLogic>;
    DlgRuntime::sNodeInstanceMakers[DlgConstants::eNodeMarker] = &DlgMakeNodeInstance<DlgNodeInstanceMarker>;
    DlgRuntime::sNodeInstanceMakers[DlgConstants::eNodeNotes] = &DlgMakeNodeInstance<DlgNodeInstanceNotes>;
    DlgRuntime::sNodeInstanceMakers[DlgConstants::eNodeStoryBoard] = &DlgMakeNodeInstance<DlgNodeInstanceStoryBoard>;
    return true;
}();

// Marker, notes, storyboard and start: shown once, counted when they start in run or counted mode, done.
int DlgCountingUpdate(DlgNodeInstance& instance, bool preload) {
    instance.VisitSelfOnce();
    const DlgContext::Mode mode = instance.GetMode();
    if ((mode == DlgContext::eModeRun || mode == DlgContext::eModeEvaluateCounted) &&
        instance.mStatus == DlgNodeInstance::eNotStarted) {
        instance.CountExecution();
        if (preload && mode == DlgContext::eModeRun) instance.PreloadNode();
    }
    instance.mStatus = DlgNodeInstance::eFinished;
    return instance.mStatus;
}

}  // namespace

int DlgNodeInstanceStart::Update() { return DlgCountingUpdate(*this, true); }
int DlgNodeInstanceMarker::Update() { return DlgCountingUpdate(*this, false); }
int DlgNodeInstanceNotes::Update() { return DlgCountingUpdate(*this, false); }
int DlgNodeInstanceStoryBoard::Update() { return DlgCountingUpdate(*this, false); }

int DlgNodeInstanceExit::Update() {
    VisitSelfOnce();
    switch (GetMode()) {
        case eModeEvaluateCounted:
            if (mStatus == eNotStarted) CountExecution();
            mStatus = eFinished;
            break;
        case eModeEvaluate:
            mStatus = eRunning;
            break;
        default:
            if (mStatus != eNotStarted) return mStatus;
            CountExecution();
            PostExitEvent(DlgEvent::msDefExitPri);
            mStatus = eRunning;
            break;
    }
    return mStatus;
}

int DlgNodeInstanceLogic::Update() {
    VisitIfVisible();
    ProcessStopRequest();
    if (mStatus == eStopped) return mStatus;
    switch (GetMode()) {
        case eModeEvaluateCounted:
            if (mStatus == eNotStarted) CountExecution();
            mStatus = eFinished;
            break;
        case eModeEvaluate:
            mStatus = eFinished;
            break;
        default:
            if (mStatus != eNotStarted) return mStatus;
            CountExecution();
            mStatus = eFinished;
            if (auto* logic = dynamic_cast<DlgNodeLogic*>(GetNode())) {
                if (logic->mRule.TestConditions()) logic->mRule.PerformActions();
                else logic->mRule.PerformElse();
            }
            break;
    }
    return mStatus;
}

void DlgNodeInstanceStart::Accept(Ptr<DlgContextVisitor> visitor) {
    if (visitor) visitor->VisitDlgNodeInstanceStart(Ptr<DlgNodeInstanceStart>(this));
}
void DlgNodeInstanceExit::Accept(Ptr<DlgContextVisitor> visitor) {
    if (visitor) visitor->VisitDlgNodeInstanceExit(Ptr<DlgNodeInstanceExit>(this));
}
void DlgNodeInstanceLogic::Accept(Ptr<DlgContextVisitor> visitor) {
    if (visitor) visitor->VisitDlgNodeInstanceLogic(Ptr<DlgNodeInstanceLogic>(this));
}
void DlgNodeInstanceMarker::Accept(Ptr<DlgContextVisitor> visitor) {
    if (visitor) visitor->VisitDlgNodeInstanceMarker(Ptr<DlgNodeInstanceMarker>(this));
}
void DlgNodeInstanceNotes::Accept(Ptr<DlgContextVisitor> visitor) {
    if (visitor) visitor->VisitDlgNodeInstanceNotes(Ptr<DlgNodeInstanceNotes>(this));
}
void DlgNodeInstanceStoryBoard::Accept(Ptr<DlgContextVisitor> visitor) {
    if (visitor) visitor->VisitDlgNodeInstanceStoryBoard(Ptr<DlgNodeInstanceStoryBoard>(this));
}
