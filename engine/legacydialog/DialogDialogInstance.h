#pragma once

#include <vector>

#include "legacydialog/DialogBaseInstance.h"
#include "legacydialog/DialogDialog.h"

class DialogBranchInstance;

// One dialog run inside a dialog instance: a stack of branch instances (bottom first). A branch that jumps
// stays below its target; when the top exits it is removed and the one below runs again. An exit trigger 2
// from any depth ends the dialog, 1 returns to the branch below. The dialog's background chore plays while
// it has branches to run. The stack's pointers own nothing by themselves: this object deletes the branch
// instances. Main thread only.
class DialogDialogInstance : public DialogBaseInstance<DialogDialog> {
public:
    static constexpr int kBaseBGPriority = -998;

    // Pushes the start branch: the dialog's own when `startBranchName` is empty, else the branch of that
    // name (none found: the stack stays empty and the first Run finishes).
    DialogDialogInstance(Ptr<DialogDialog> dialog, const String& name, int dialogInstanceID, int bgPriority,
                         const String& startBranchName);
    ~DialogDialogInstance() override;

    void Run();
    void Exit() { Finish(); }
    void PeriodicUpdate();
    void PopAndContinue();
    // Replaces the stack by the named branch alone, not run; a branch the dialog lacks builds nothing.
    void SetActiveBranch(const String& branchName);
    void SetExecutingItemComplete();
    DialogBranchInstance* CurrentBranchInstance() const;
    void ClearBranchStack();
    void Suspend() override;
    void Reanimate() override;

    std::vector<DialogBranchInstance*> mBranchStack;
    bool mbFinished = false;

private:
    void PushBranch(const Ptr<DialogBranch>& branch);
    void Finish();
};
