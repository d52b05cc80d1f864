// One visit of a branch: its enter item, the choices and fallbacks, the chosen item, jumps, its exit item
// and script.
#include "legacydialog/DialogBranchInstance.h"

#include <string_view>

#include "chore/Chore.h"
#include "core/GameEngine.h"
#include "legacydialog/DialogInstance.h"
#include "legacydialog/DialogItemInstance.h"
#include "legacydialog/DialogManager.h"
#include "legacydialog/DialogResource.h"
#include "legacydialog/DialogUI.h"
#include "render/ZqTexture.h"

namespace {

// Counts a nesting level for as long as it lives.
struct BusyScope {
    explicit BusyScope(int& depth) : mDepth(depth) { ++mDepth; }
    ~BusyScope() { --mDepth; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;
    int& mDepth;
};

bool GameRunsEveryExitItem() {
    const char* name = GameEngine::GetGameName();
    if (name == nullptr) return false;
    return String(name).IsEquivalentTo(std::string_view(DialogBranchInstance::kExitItemAlwaysGameName));
}

}  // namespace

DialogBranchInstance::~DialogBranchInstance() {
    StopBackgroundChore();
    mAvailableItems.Clear(0);
    ClearExecutingItem();
}

void DialogBranchInstance::ClearExecutingItem() {
    DialogItemInstance* item = mpExecutingItem;
    mpExecutingItem = nullptr;
    delete item;
}

Ptr<DialogItem> DialogBranchInstance::ItemByID(int id) const {
    if (!mpElement || !mpElement->mpResource) return Ptr<DialogItem>();
    auto& items = mpElement->mpResource->mResItems;
    auto at = items.find(id);
    return at != items.end() ? at->second : Ptr<DialogItem>();
}

Ptr<DialogItem> DialogBranchInstance::ChoiceAt(int index) const {
    if (index < 0 || index >= mAvailableItems.GetSize()) return Ptr<DialogItem>();
    return mAvailableItems[index];
}

// --- Running ---

void DialogBranchInstance::Run() {
    if (!mpElement) {
        mState = eBranchExited;
        return;
    }
    BusyScope busy(mBusy);
    mState = eBranchRunning;
    RunBackgroundChore();
    if (!mbItemsReset) {
        for (const DArray<int>* list : {&mpElement->mItems, &mpElement->mEnterItems, &mpElement->mExitItems}) {
            for (int i = 0; i < list->GetSize(); ++i) {
                Ptr<DialogItem> item = ItemByID((*list)[i]);
                if (item && item->mbResetCurExchangeOnBranchReEntry) ResetItemExchangeState(item);
            }
        }
        mbItemsReset = true;
    }
    if (!mbBegun) {
        DialogUI::msDialogUI.DoBranchBeginCallback(mDialogInstanceID);
        RunScript(mpElement->mEnterScript);
        mbBegun = true;
    }
    Ptr<DialogItem> enter = GetVisibleEnterItem();
    if (!enter) enter = GetFallbackEnterItem();
    if (!mbEnterItemDone && enter) {
        RunItem(enter);
        mExecutingItemKind = eEnterItemKind;
        return;
    }
    mbEnterItemDone = true;
    mAvailableItems.Clear(0);
    const DArray<int>& items = mpElement->mItems;
    for (int i = 0; i < items.GetSize(); ++i) {
        Ptr<DialogItem> item = ItemByID(items[i]);
        if (item && !item->mbFallbackModeOn && item->IsInstanceVisible()) mAvailableItems.Push_Back(item);
    }
    if (mAvailableItems.GetSize() == 0) {
        for (int i = 0; i < items.GetSize(); ++i) {
            Ptr<DialogItem> item = ItemByID(items[i]);
            if (!item || !item->mbFallbackModeOn || !item->IsInstanceVisible()) continue;
            const int category = item->mFallbackInput == 0 ? DialogItem::eFallbackChoice : item->mFallbackInput;
            if (FallbackCategorySatisfied(category)) mAvailableItems.Push_Back(item);
        }
    }
    if (mAvailableItems.GetSize() > 0) {
        OfferChoices();
    } else {
        Exit();
    }
}

void DialogBranchInstance::OfferChoices() {
    if (DialogInstance* instance = DialogManager::msDialogManager.GetDialogInstance(mDialogInstanceID))
        instance->CallInputCallback();
    // A choice made while the last item ran is taken up now, while it is still on offer.
    Ptr<DialogItem> waiting = mpWaitingChoice;
    mpWaitingChoice = Ptr<DialogItem>();
    if (!waiting || mpExecutingItem != nullptr || mState != eBranchRunning) return;
    for (int i = 0; i < mAvailableItems.GetSize(); ++i) {
        if (mAvailableItems[i] == waiting) {
            RunItem(waiting);
            mExecutingItemKind = eChosenItemKind;
            return;
        }
    }
}

void DialogBranchInstance::SelectItem(int index) {
    Ptr<DialogItem> item = ChoiceAt(index);
    if (!item || mState != eBranchRunning) return;
    if (mpExecutingItem != nullptr || mBusy > 0) {
        // The running item (or the branch's own step) is still on the stack: the choice waits for the
        // next offer.
        mpWaitingChoice = item;
        return;
    }
    RunItem(item);
    mExecutingItemKind = eChosenItemKind;
}

void DialogBranchInstance::RunItem(Ptr<DialogItem> item) {
    ClearExecutingItem();
    mpExecutingItem =
        new DialogItemInstance(item, String(), mDialogInstanceID, mBGChorePriority + DialogItemInstance::kBGPriorityAug);
    BusyScope busy(mBusy);
    mpExecutingItem->Run();
}

void DialogBranchInstance::ResetItemExchangeState(Ptr<DialogItem> item) {
    DialogItemInstance instance(item, String(), mDialogInstanceID,
                                mBGChorePriority + DialogItemInstance::kBGPriorityAug);
    instance.ResetExchangeState();
}

void DialogBranchInstance::PeriodicUpdate() {
    if (mpExecutingItem == nullptr) {
        if (!mPendingJumpToBranch.empty()) {
            mJumpToBranch = mPendingJumpToBranch;
            mState = eBranchJumping;
            mAvailableItems.Clear(0);
            mPendingJumpToBranch = String();
            mpWaitingChoice = Ptr<DialogItem>();
        }
        return;
    }
    String link;
    {
        BusyScope busy(mBusy);
        mpExecutingItem->PeriodicUpdate();
        // Its callbacks may have taken the item away (the dialog stopped or the stack cleared).
        if (mpExecutingItem == nullptr || !mpExecutingItem->IsFinished(link)) return;
    }
    if (!mPendingJumpToBranch.empty()) {
        link = mPendingJumpToBranch;
        mPendingJumpToBranch = String();
    }
    const int itemTrigger = mpExecutingItem->mpElement ? mpExecutingItem->mpElement->mExitTrigger : 0;
    mItemExitTrigger = mpExecutingItem->mExchangeExitTrigger > itemTrigger ? mpExecutingItem->mExchangeExitTrigger
                                                                            : itemTrigger;
    mJumpToBranch = link;
    mState = eBranchRunning;
    const int kind = mExecutingItemKind;
    ClearExecutingItem();
    mAvailableItems.Clear(0);
    if (kind == eExitItemKind) mbExitItemDone = true;
    if (kind == eEnterItemKind) mbEnterItemDone = true;
    if (mItemExitTrigger != 0) {
        Exit();
    } else if (!link.empty()) {
        mState = eBranchJumping;
        mpWaitingChoice = Ptr<DialogItem>();
        return;
    } else if (mbExitItemDone) {
        Exit();
    }
    if (mState == eBranchRunning && mpExecutingItem == nullptr) {
        DialogInstance* instance = DialogManager::msDialogManager.GetDialogInstance(mDialogInstanceID);
        if (instance != nullptr && instance->mbExited) {
            mItemExitTrigger = 2;
            Exit();
        } else {
            Run();
        }
    }
}

void DialogBranchInstance::Exit() {
    if (!mpElement) {
        mState = eBranchExited;
        return;
    }
    BusyScope busy(mBusy);
    Ptr<DialogItem> exit = GetVisibleExitItem();
    if (!exit) exit = GetFallbackExitItem();
    if (!mbExitItemDone && exit) {
        RunItem(exit);
        mExecutingItemKind = eExitItemKind;
        return;
    }
    if (!mbExitScriptRun) {
        RunScript(mpElement->mExitScript);
        mbExitScriptRun = true;
    }
    DialogUI::msDialogUI.DoBranchEndCallback(mDialogInstanceID);
    StopBackgroundChore();
    mFinalExitTrigger = mItemExitTrigger;
    mState = eBranchExited;
    mpWaitingChoice = Ptr<DialogItem>();
}

// --- Enter, exit and fallback items ---

Ptr<DialogItem> DialogBranchInstance::GetVisibleEnterItem() {
    if (!mpElement) return Ptr<DialogItem>();
    const DArray<int>& list = mpElement->mEnterItems;
    if ((DialogManager::msDialogManager.mBehaviorFlags & DialogManager::eBCEnterItemBehavior) != 0)
        return list.GetSize() > 0 ? ItemByID(list[0]) : Ptr<DialogItem>();
    for (int i = 0; i < list.GetSize(); ++i) {
        Ptr<DialogItem> item = ItemByID(list[i]);
        if (item && !item->mbFallbackModeOn && item->IsInstanceVisible()) return item;
    }
    return Ptr<DialogItem>();
}

Ptr<DialogItem> DialogBranchInstance::GetFallbackEnterItem() {
    if (!mpElement) return Ptr<DialogItem>();
    const DArray<int>& list = mpElement->mEnterItems;
    for (int i = 0; i < list.GetSize(); ++i) {
        Ptr<DialogItem> item = ItemByID(list[i]);
        if (!item || !item->mbFallbackModeOn || !item->IsInstanceVisible()) continue;
        if (FallbackCategorySatisfied(item->mFallbackInput == 0 ? DialogItem::eFallbackEnter : item->mFallbackInput))
            return item;
    }
    return Ptr<DialogItem>();
}

Ptr<DialogItem> DialogBranchInstance::GetVisibleExitItem() {
    if (!mpElement) return Ptr<DialogItem>();
    const DArray<int>& list = mpElement->mExitItems;
    if (GameRunsEveryExitItem()) return list.GetSize() > 0 ? ItemByID(list[0]) : Ptr<DialogItem>();
    for (int i = 0; i < list.GetSize(); ++i) {
        Ptr<DialogItem> item = ItemByID(list[i]);
        if (item && !item->mbFallbackModeOn && item->IsInstanceVisible()) return item;
    }
    return Ptr<DialogItem>();
}

Ptr<DialogItem> DialogBranchInstance::GetFallbackExitItem() {
    if (!mpElement) return Ptr<DialogItem>();
    const DArray<int>& list = mpElement->mExitItems;
    for (int i = 0; i < list.GetSize(); ++i) {
        Ptr<DialogItem> item = ItemByID(list[i]);
        if (!item || !item->mbFallbackModeOn || !item->IsInstanceVisible()) continue;
        if (FallbackCategorySatisfied(item->mFallbackInput == 0 ? DialogItem::eFallbackExit : item->mFallbackInput))
            return item;
    }
    return Ptr<DialogItem>();
}

bool DialogBranchInstance::FallbackCategorySatisfied(int category) {
    switch (category) {
        case DialogItem::eFallbackEnter:
            return !GetVisibleEnterItem();
        case DialogItem::eFallbackChoice: {
            if (!mpElement) return true;
            const DArray<int>& items = mpElement->mItems;
            for (int i = 0; i < items.GetSize(); ++i) {
                Ptr<DialogItem> item = ItemByID(items[i]);
                if (item && !item->mbFallbackModeOn && item->IsInstanceVisible()) return false;
            }
            return true;
        }
        case DialogItem::eFallbackExit:
            return !GetVisibleExitItem();
        default:
            return false;
    }
}

// --- Choices ---

String DialogBranchInstance::ItemDisplayTextAtIndex(int index) const {
    Ptr<DialogItem> item = ChoiceAt(index);
    if (!item) return String();
    DialogItemInstance instance(item, String(), mDialogInstanceID, mBGChorePriority + DialogItemInstance::kBGPriorityAug);
    instance.LookOnly();
    return instance.GetItemInGameDisplayText();
}

String DialogBranchInstance::ItemFirstLineTextAtIndex(int index) const {
    Ptr<DialogItem> item = ChoiceAt(index);
    if (!item) return String();
    DialogItemInstance instance(item, String(), mDialogInstanceID, mBGChorePriority + DialogItemInstance::kBGPriorityAug);
    return instance.GetFirstLineText();
}

String DialogBranchInstance::ItemNameAtIndex(int index) const {
    Ptr<DialogItem> item = ChoiceAt(index);
    return item ? item->mName : String();
}

Handle<ZqTexture> DialogBranchInstance::ItemTextureAtIndex(int index) const {
    Ptr<DialogItem> item = ChoiceAt(index);
    if (!item) return Handle<ZqTexture>();
    DialogItemInstance instance(item, String(), mDialogInstanceID, mBGChorePriority + DialogItemInstance::kBGPriorityAug);
    return instance.GetItemTexture();
}

Symbol DialogBranchInstance::ItemUserDataAtIndex(int index) const {
    Ptr<DialogItem> item = ChoiceAt(index);
    return item ? item->mUserData : Symbol();
}

// --- Jumps and suspension ---

void DialogBranchInstance::PrepForJump() {
    if (mpElement && mpElement->mPersistBGChore) return;
    if (!mbBGChoreRegistered) return;
    StopBackgroundChore();
    mbBGChoreRan = false;
}

void DialogBranchInstance::SetExecutingItemComplete() {
    if (mpExecutingItem != nullptr) mpExecutingItem->SetGameExecutionComplete(true);
}

void DialogBranchInstance::Suspend() {
    if (mbSuspended) return;
    mbSuspended = true;
    StopBackgroundChore();
    mbBGChoreRan = false;
}

void DialogBranchInstance::Reanimate() {
    if (!mbSuspended) return;
    RunBackgroundChore();
    mbSuspended = false;
}
