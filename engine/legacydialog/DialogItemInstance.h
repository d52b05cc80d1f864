#pragma once

#include "animation/PlaybackController.h"
#include "containers/DArray.h"
#include "legacydialog/DialogBaseInstance.h"
#include "legacydialog/DialogItem.h"

class DialogExchange;
class ZqTexture;

// One run of an item: a branch's choice, enter or exit item, or a solo item. Each run plays the item's
// current exchange (its chore at the dialog chore priority, or its lines as timed text when the chore does
// not load), fires the item and exchange callbacks, runs the scripts and rule actions, and on exit moves the
// current exchange on by the item's playback mode and hands its branch link and exit trigger to its owner.
//
// The item's progress lives in its runtime state (visible, current exchange, used exchange ids, and one
// "sp_<i>" key per exchange drawn in the current shuffle cycle), so it carries from one run to the next and
// into saved games. Short-lived instances only read or reset that state (choice texts, visibility). Shuffle
// draws take the global xorshift generator's next output modulo the number of candidates. Main thread only.
class DialogItemInstance : public DialogBaseInstance<DialogItem> {
public:
    static constexpr int kBGPriorityAug = 10;
    static constexpr int kBGPrioritySolo = -998;
    static constexpr char mShufflePlayedKeyPrefix[] = "sp_";

    DialogItemInstance() = default;
    // The first look at an item (no runtime state yet) resets its shuffle state and makes it visible.
    DialogItemInstance(Ptr<DialogItem> item, const String& name, int dialogInstanceID, int bgPriority);
    // Lets go of the exchange chore's controller, ending it when it still plays.
    ~DialogItemInstance() override;

    void CheckForFirstTime();
    void Run();
    void PeriodicUpdate();
    void AdvanceCurrentLine() { mbAdvanceLineRequested = true; }
    // The exchange chore's end callback.
    void SetGameExecutionComplete(PlaybackController* controller);
    // Completion from outside (timed text, the dialog instance); false only clears the flag.
    void SetGameExecutionComplete(bool complete);
    void Exit();
    // Finished: `branchLink` receives the link chosen at exit (the exchange's, else the item's).
    bool IsFinished(String& branchLink) const;

    bool IsVisible();
    void SetVisible(bool visible);
    int GetCurrentExchangeIndex();
    void SetCurrentExchangeIndex(int index);
    bool EnsureCurrentExchangeVisible();
    int GetNumVisibleExchanges();
    void ResetExchangeState();
    bool AdvanceToNextExchange();
    bool UpdateStatePostExecution() { return AdvanceToNextExchange(); }

    void GenerateShufflePlayedKey(int index, String& key) const;
    void SetExchangeShufflePlayed(int index, bool played);
    bool ExchangeHasBeenShufflePlayed(int index);
    void FindFreeExchangeIndices(int first, int last, DArray<int>& free);
    void ResetShufflePlayedState(int except);

    String GetItemInGameDisplayText();
    String GetFirstLineText();
    Handle<ZqTexture> GetItemTexture();
    MetaClassDescription* GetMetaClassDescription() const override;

    // A short-lived look (visibility, a choice's texts) that has found no state at its start reads the
    // defaults without looking again until it writes.
    void LookOnly() { mbLookWithoutState = !mbPropsWritten && !PropsExist(); }

    bool mbGameExecutionComplete = false;
    bool mbFinished = false;
    bool mbAdvanceLineRequested = false;
    bool mbExecuted = false;
    bool mbExchangeBegun = false;
    String mExitBranchLink;
    Ptr<PlaybackController> mpGameExecController;
    int32_t mExchangeExitTrigger = 0;

private:
    bool mbLookWithoutState = false;
    // The exchange at a position of the item, null when the position or the id names none.
    Ptr<DialogExchange> ExchangeAt(int index) const;
    int NumExchanges() const;
    bool ExchangeVisible(int index) const;
    int DrawFrom(const DArray<int>& candidates) const;
    // Marks and makes current.
    void Pick(int index);
    // Lets go of the exchange chore's controller (its end callback first).
    void ReleaseController();
    // Reads a key of the state (its parent the item defaults), or gives the default while the item has no
    // state (none is made).
    template <class V>
    V ReadKey(const Symbol& key, V fallback);
    // Writes a key; the default value makes no state where there is none.
    template <class V>
    void WriteKey(const Symbol& key, const V& value, const V& fallback);
};

namespace LegacyDialogRuntime {
// Installs the item instance's visibility as DialogItem's (called with the other hooks). An element met
// again while its own visibility is being decided (a dependent-visibility cycle) answers not visible; the
// cycle is reported once per outermost question.
void InstallItemVisibility();
}  // namespace LegacyDialogRuntime
