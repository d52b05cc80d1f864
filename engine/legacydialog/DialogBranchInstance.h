#pragma once

#include "containers/DCArray.h"
#include "legacydialog/DialogBaseInstance.h"
#include "legacydialog/DialogBranch.h"
#include "resource/HandleBase.h"

class DialogItemInstance;
class ZqTexture;

// One visit of a branch on a dialog-dialog instance's stack. On entry it plays its enter item once, then
// offers its visible items (or, when none, its fallback items whose category holds) through the dialog
// instance's input callback; the chosen item plays, and when it finishes the branch offers its choices
// again, jumps (an exchange's or item's link, or a jump asked from outside), or exits through its exit item
// with the larger of the item's and the exchange's exit trigger. The dialog-dialog instance reads the
// outcome (state, final exit trigger, jump target) each frame.
//
// A choice made while an item runs (from its callbacks or scripts) waits until the branch offers its choices
// again, so no running item is freed under itself. Main thread only.
class DialogBranchInstance : public DialogBaseInstance<DialogBranch> {
public:
    static constexpr int kBGPriorityMultiplier = 20;
    // The game whose first exit item runs whatever its visibility (names compared without ASCII case).
    static constexpr char kExitItemAlwaysGameName[] = "Morvel1";
    enum BranchState : int32_t { eBranchRunning = 0, eBranchExited = 1, eBranchJumping = 2 };
    enum ItemKind : int32_t { eEnterItemKind = 0, eChosenItemKind = 1, eExitItemKind = 2 };

    DialogBranchInstance() = default;
    DialogBranchInstance(Ptr<DialogBranch> branch, const String& name, int dialogInstanceID, int bgPriority)
        : DialogBaseInstance<DialogBranch>(branch, name, dialogInstanceID, bgPriority) {}
    // Takes back the background chore request and deletes the executing item.
    ~DialogBranchInstance() override;

    void Run();
    void PeriodicUpdate();
    void Exit();
    void RunItem(Ptr<DialogItem> item);
    void ResetItemExchangeState(Ptr<DialogItem> item);
    Ptr<DialogItem> GetVisibleEnterItem();
    Ptr<DialogItem> GetFallbackEnterItem();
    Ptr<DialogItem> GetVisibleExitItem();
    Ptr<DialogItem> GetFallbackExitItem();
    bool FallbackCategorySatisfied(int category);
    // Before the dialog jumps away: the background chore stops unless the branch keeps it across jumps.
    void PrepForJump();
    void SetExecutingItemComplete();
    void Suspend() override;
    void Reanimate() override;
    void ClearAvailableItems() { mAvailableItems.Clear(0); }
    void ClearExecutingItem();

    // The choice queries; an index outside the choices answers empty.
    int GetNumItemChoices() const { return mAvailableItems.GetSize(); }
    String ItemDisplayTextAtIndex(int index) const;
    String ItemFirstLineTextAtIndex(int index) const;
    String ItemNameAtIndex(int index) const;
    Handle<ZqTexture> ItemTextureAtIndex(int index) const;
    Symbol ItemUserDataAtIndex(int index) const;
    // Runs the choice; while an item runs it waits for the next offer (an index outside the choices does
    // nothing).
    void SelectItem(int index);

    bool mbItemsReset = false;
    bool mbBegun = false;
    bool mbExitScriptRun = false;
    bool mbEnterItemDone = false;
    bool mbExitItemDone = false;
    BranchState mState = eBranchRunning;
    int32_t mItemExitTrigger = 0;
    // 0 while the branch has not exited; else the exit trigger it left with (1 branch, 2 dialog).
    int32_t mFinalExitTrigger = 0;
    String mJumpToBranch;
    int32_t mExecutingItemKind = eEnterItemKind;
    // The item instance the branch executes (owned), null when none.
    DialogItemInstance* mpExecutingItem = nullptr;
    DCArray<Ptr<DialogItem>> mAvailableItems;
    String mPendingJumpToBranch;

private:
    Ptr<DialogItem> ItemByID(int id) const;
    Ptr<DialogItem> ChoiceAt(int index) const;
    // Offers the choices: the input callback, then a choice that waited for the offer.
    void OfferChoices();

    // A choice made while an item ran, taken up at the next offer.
    Ptr<DialogItem> mpWaitingChoice;
    // Inside Run, Exit or an item's update: a choice made now waits.
    int mBusy = 0;
};
