// A dialog's branch stack: pushes, jumps, pops and the dialog's end.
#include "legacydialog/DialogDialogInstance.h"

#include "legacydialog/DialogBranchInstance.h"
#include "legacydialog/DialogManager.h"

using LegacyDialogRuntime::Report;

DialogDialogInstance::DialogDialogInstance(Ptr<DialogDialog> dialog, const String& name, int dialogInstanceID,
                                           int bgPriority, const String& startBranchName)
    : DialogBaseInstance<DialogDialog>(dialog, name, dialogInstanceID, bgPriority) {
    Ptr<DialogBranch> start;
    if (dialog)
        start = startBranchName.empty() ? dialog->GetStartBranch() : dialog->GetBranch(startBranchName);
    if (start) {
        PushBranch(start);
    } else if (!startBranchName.empty()) {
        Report("Error in DialogDialogInstance, unable to locate start branch %s", startBranchName.c_str());
    }
}

DialogDialogInstance::~DialogDialogInstance() {
    StopBackgroundChore();
    ClearBranchStack();
}

void DialogDialogInstance::PushBranch(const Ptr<DialogBranch>& branch) {
    const int depth = static_cast<int>(mBranchStack.size()) + 1;
    mBranchStack.push_back(nullptr);
    mBranchStack[depth - 1] =
        new DialogBranchInstance(branch, String(), mDialogInstanceID,
                                 depth * DialogBranchInstance::kBGPriorityMultiplier + mBGChorePriority);
}

void DialogDialogInstance::ClearBranchStack() {
    // Each slot is cleared before its branch goes, so a branch's own exit work sees a consistent stack.
    for (int i = 0; i < static_cast<int>(mBranchStack.size()); ++i) {
        DialogBranchInstance* branch = mBranchStack[i];
        mBranchStack[i] = nullptr;
        delete branch;
    }
    mBranchStack.clear();
}

void DialogDialogInstance::Finish() {
    StopBackgroundChore();
    ClearBranchStack();
    mbFinished = true;
}

DialogBranchInstance* DialogDialogInstance::CurrentBranchInstance() const {
    const int size = static_cast<int>(mBranchStack.size());
    return size > 0 ? mBranchStack[size - 1] : nullptr;
}

void DialogDialogInstance::Run() {
    DialogBranchInstance* top = CurrentBranchInstance();
    if (top == nullptr) {
        Finish();
        return;
    }
    RunBackgroundChore();
    top->Run();
}

void DialogDialogInstance::PopAndContinue() {
    if (static_cast<int>(mBranchStack.size()) == 0) {
        Finish();
        return;
    }
    const int last = static_cast<int>(mBranchStack.size()) - 1;
    DialogBranchInstance* top = mBranchStack[last];
    mBranchStack[last] = nullptr;
    mBranchStack.pop_back();
    delete top;
    DialogBranchInstance* below = CurrentBranchInstance();
    if (below == nullptr) {
        Finish();
        return;
    }
    RunBackgroundChore();
    below->Run();
}

void DialogDialogInstance::PeriodicUpdate() {
    DialogBranchInstance* top = CurrentBranchInstance();
    if (top == nullptr) return;
    top->PeriodicUpdate();
    top = CurrentBranchInstance();
    if (top == nullptr) return;
    switch (top->mFinalExitTrigger) {
        case 0:
            break;
        case 2:
            Finish();
            return;
        case 1:
            PopAndContinue();
            return;
        default:
            return;
    }
    if (top->mState == DialogBranchInstance::eBranchExited) {
        PopAndContinue();
    } else if (top->mState == DialogBranchInstance::eBranchJumping) {
        Ptr<DialogBranch> target = mpElement ? mpElement->GetBranch(top->mJumpToBranch) : Ptr<DialogBranch>();
        if (!target) {
            Report("dialog %s: no branch \"%s\" to jump to", mpElement ? mpElement->mName.c_str() : "",
                   top->mJumpToBranch.c_str());
            PopAndContinue();
            return;
        }
        top->PrepForJump();
        PushBranch(target);
        Run();
    }
}

void DialogDialogInstance::SetActiveBranch(const String& branchName) {
    ClearBranchStack();
    Ptr<DialogBranch> branch = mpElement ? mpElement->GetBranch(branchName) : Ptr<DialogBranch>();
    if (!branch) {
        Report("SetActiveBranch could not find branch \"%s\" in dialog \"%s\"", branchName.c_str(),
               mpElement ? mpElement->mName.c_str() : "");
        return;
    }
    PushBranch(branch);
}

void DialogDialogInstance::SetExecutingItemComplete() {
    if (DialogBranchInstance* top = CurrentBranchInstance()) top->SetExecutingItemComplete();
}

void DialogDialogInstance::Suspend() {
    if (mbSuspended) return;
    mbSuspended = true;
    StopBackgroundChore();
    mbBGChoreRan = false;
    for (int i = 0; i < static_cast<int>(mBranchStack.size()); ++i)
        if (mBranchStack[i] != nullptr) mBranchStack[i]->Suspend();
}

void DialogDialogInstance::Reanimate() {
    if (!mbSuspended) return;
    RunBackgroundChore();
    for (int i = 0; i < static_cast<int>(mBranchStack.size()); ++i)
        if (mBranchStack[i] != nullptr) mBranchStack[i]->Reanimate();
    mbSuspended = false;
}
