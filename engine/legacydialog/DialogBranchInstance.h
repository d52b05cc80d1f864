#pragma once

#include "legacydialog/DialogBaseInstance.h"
#include "legacydialog/DialogBranch.h"
#include "resource/HandleBase.h"

class DialogItemInstance;
class ZqTexture;

// One visit of a branch on a dialog-dialog instance's stack. Declared here with the state its dialog-dialog
// instance reads (state, exit trigger, jump target) and the choice queries the dialog instance forwards; the
// branch's own run (enter and exit items, choices, fallbacks, the branch callbacks and scripts) is the branch
// runtime's, built over these members. Until then a branch that runs registers its background chore and
// waits: it offers no choices and neither exits nor jumps by itself.
class DialogBranchInstance : public DialogBaseInstance<DialogBranch> {
public:
    static constexpr int kBGPriorityMultiplier = 20;
    enum BranchState : int32_t { eBranchRunning = 0, eBranchExited = 1, eBranchJumping = 2 };

    DialogBranchInstance() = default;
    DialogBranchInstance(Ptr<DialogBranch> branch, const String& name, int dialogInstanceID, int bgPriority)
        : DialogBaseInstance<DialogBranch>(branch, name, dialogInstanceID, bgPriority) {}
    // Takes back the background chore request.
    ~DialogBranchInstance() override;

    void Run();
    void PeriodicUpdate() {}
    // Before the dialog jumps away: the background chore stops unless the branch keeps it across jumps.
    void PrepForJump();
    void SetExecutingItemComplete();
    void Suspend() override;
    void Reanimate() override;

    int GetNumItemChoices() const { return 0; }
    const String& ItemDisplayTextAtIndex(int) const { return String::EmptyString; }
    const String& ItemFirstLineTextAtIndex(int) const { return String::EmptyString; }
    const String& ItemNameAtIndex(int) const { return String::EmptyString; }
    Handle<ZqTexture> ItemTextureAtIndex(int) const;
    const Symbol& ItemUserDataAtIndex(int) const { return Symbol::EmptySymbol; }
    void SelectItem(int) {}

    BranchState mState = eBranchRunning;
    // 0 while the branch has not exited; else the exit trigger it left with (1 branch, 2 dialog).
    int32_t mFinalExitTrigger = 0;
    String mJumpToBranch;
    // The item instance the branch executes (owned), null when none.
    DialogItemInstance* mpExecutingItem = nullptr;
};
