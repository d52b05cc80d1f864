#include "dialog/runtime/DlgNodeInstanceOrganizer.h"

#include "reflection/Console.h"

DlgObjID DlgNodeInstanceOrganizer::ResolveToNode(DlgContext::Mode, DlgObjID& outChildID, bool, bool, Handle<Dlg>*) {
    outChildID = DlgObjID();
    return DlgObjID();
}

bool DlgNodeInstanceOrganizer::NestedRunsAtLimit(const DlgContext& context) {
    if (sNestedRunDepth < kMaxNestedRuns) return false;
    if (!sNestedDepthTold) {
        sNestedDepthTold = true;
        if (ConsoleBase::pgCon != nullptr)
            Console_Printf("Dialog run %d: nested runs deeper than %d levels; the node runs nothing\n",
                           static_cast<int>(context.GetID()), kMaxNestedRuns);
    }
    return true;
}

bool DlgNodeInstanceOrganizer::NestedRunStartAllowed(const DlgContext& context) {
    // A start made at no depth begins a step, whether or not it then runs anything.
    if (sNestedRunDepth == 0) BeginNestedStep();
    if (sNestedRunStarts < kMaxNestedRunStarts) {
        ++sNestedRunStarts;
        return true;
    }
    if (!sNestedStartsTold) {
        sNestedStartsTold = true;
        if (ConsoleBase::pgCon != nullptr)
            Console_Printf("Dialog run %d: more than %d nested runs started in one update; the node runs nothing\n",
                           static_cast<int>(context.GetID()), kMaxNestedRunStarts);
    }
    return false;
}

int DlgNodeInstanceOrganizer::OrganizerUpdate(Ptr<DlgNodeInstance> instance) {
    if (!instance) return DlgNodeInstance::eFinished;
    bool started = false;
    if (instance->mStatus == DlgNodeInstance::eNotStarted) {
        const DlgContext::Mode mode = instance->GetMode();
        const bool counting = mode == DlgContext::eModeRun || mode == DlgContext::eModeEvaluateCounted;
        DlgNode* node = instance->GetNode();
        if (counting && node != nullptr) instance->IncrementIDExecutionCount(node->GetID());

        DlgObjID childID;
        Handle<Dlg> dlg = instance->GetDlg();
        DlgObjID target;
        if (!NestedRunsAtLimit(*instance) && NestedRunStartAllowed(*instance))
            target = ResolveToNode(mode, childID, true, counting, &dlg);
        if (target.IsNull()) {
            instance->mStatus = DlgNodeInstance::eFinished;
        } else {
            // The nested instance copies the node instance's context, and with it the dialog holding the target.
            const Handle<Dlg> own = instance->GetDlg();
            instance->SetDlg(dlg);
            int32_t id;
            {
                NestedRunScope level;
                id = mExecutor.RunDlg(Ptr<DlgContext>(instance.get()), target, true, true);
            }
            instance->SetDlg(own);
            started = true;
            Ptr<DlgInstance> run = mExecutor.FindDlg(id);
            instance->mStatus = run && run->GetStatus() == DlgInstance::eInstanceRunning ? DlgNodeInstance::eRunning
                                                                                          : DlgNodeInstance::eFinished;
        }
    }
    if (instance->mStatus != DlgNodeInstance::eRunning) return instance->mStatus;
    if (!started && mExecutor.GetNumInstances() > 0) {
        NestedRunScope level;
        mExecutor.UpdateInstances();
    }
    if (mExecutor.GetNumInstances() > 0) return instance->mStatus;
    instance->mStatus = DlgNodeInstance::eFinished;
    return instance->mStatus;
}

int DlgNodeInstanceOrganizer::OrganizerKindUpdate(DlgNodeInstance& instance) {
    DlgNode* node = instance.GetNode();
    if (node == nullptr || instance.IsVisible(*node, Ptr<DlgContext>(&instance))) instance.VisitSelfOnce();
    instance.ProcessStopRequest();
    if (instance.mStatus == DlgNodeInstance::eStopped) return instance.mStatus;
    return OrganizerUpdate(Ptr<DlgNodeInstance>(&instance));
}

Ptr<DlgNodeInstance> DlgNodeInstanceOrganizer::OrganizerGetSimpleInstance() {
    if (mExecutor.GetNumInstances() != 1) return nullptr;
    const Ptr<DlgInstance>& run = *mExecutor.mInstances.begin();
    if (!run || !run->GetCurNodeInstance()) return nullptr;
    return run->GetCurNodeInstance()->GetSimpleInstance();
}

Ptr<DlgInstance> DlgNodeInstanceOrganizer::OrganizerGetOwnedDlgInstance() {
    if (mExecutor.GetNumInstances() != 1) return nullptr;
    return *mExecutor.mInstances.begin();
}

void DlgNodeInstanceOrganizer::OrganizerOnForceStop(DlgNodeInstance& instance) {
    mExecutor.StopAllDlgs();
    instance.StopActivity();
}
