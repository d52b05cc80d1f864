#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "containers/DArray.h"
#include "containers/Map.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "localization/DialogInstanceID.h"
#include "reflection/Callbacks.h"
#include "resource/HandleBase.h"
#include "script/ScriptThread.h"

class DialogBranchInstance;
class DialogDialogInstance;
class DialogItemInstance;
class DialogResource;
class PlaybackController;
class ZqTexture;

// One run of the legacy dialog system under an instance id: dialogs (one dialog-dialog instance per dialog
// name as requested, one of them active) or one solo item, never both. It forwards the choice queries to the
// active dialog's top branch, calls the input callback when choices are to be shown and its completion
// callbacks when it exits, and plays the background chores its element instances request: one controller
// per chore name, with a stack of requester priorities. Script threads wait on it (DialogRunAndWait ...):
// its exit resumes them at once; one deleted without exiting (DeleteAll) lets them go on at the next script
// update. Owned by the dialog manager; main thread only.
class DialogInstance : public ScriptWaitSource {
public:
    using InstanceID = DialogInstanceID;

    // One playing background chore: the priorities of the outstanding requests (the latest last) and its
    // controller.
    struct BGChoreState {
        static constexpr char kMetaTypeName[] = "DialogInstance::BGChoreState";
        DArray<int> mPriorityStack;
        Ptr<PlaybackController> mChorePBC;
        static void InternalGetMetaClassDescription(MetaClassDescription* d);
    };

    // Takes one lock on the resource; owns the callback.
    DialogInstance(const Handle<DialogResource>& resource, FunctionBase* inputCallback);
    DialogInstance(const DialogInstance&) = delete;
    DialogInstance& operator=(const DialogInstance&) = delete;
    // Ends the instance's palette classes and one request of every background chore, deletes the
    // dialog-dialog and solo instances and the input callback. Completion callbacks are not called.
    ~DialogInstance() override;

    // ScriptWaitSource: an instance that has exited cannot be waited on.
    bool AddCompletionWaiter(ScriptThread* thread) override;
    void RemoveCompletionWaiter(ScriptThread* thread) override;
    String GetWaitName() const override;

    // Runs (or resumes, by the exact requested name) a dialog. A dialog the resource does not hold: the
    // error text, nothing built, and the instance exits.
    void RunDialog(const String& dialogName, const String& branchName);
    DialogDialogInstance* InsertNewDlgDlgInstance(const String& dialogName, const String& branchName);
    // Runs the solo item of that name that is visible now; the instance exits when there is none.
    void RunSoloItem(const String& itemName);
    // Completion callbacks with the id, then exited; deletes nothing.
    void ExitDialog();
    // Resets the first dialog-dialog instance of that dialog (any case) to the branch, making one when
    // none; runs nothing. A dialog or branch the resource lacks: the error text, and the instance exits.
    void SetActiveBranch(const String& dialogName, const String& branchName);
    void SetExecutingItemComplete();

    DialogDialogInstance* GetActiveDlgDlgInstance() const;
    DialogDialogInstance* GetDlgDlgInstance(const String& dialogName) const;
    DialogBranchInstance* GetActiveBranch() const;
    DialogItemInstance* GetActiveDlgItemInstance() const;
    DialogItemInstance* GetSoloInstance() const { return mpSoloInstance; }
    void ClearDialogs();
    void ClearSolo();
    void CallInputCallback();

    int GetNumItemChoices() const;
    String ItemDisplayTextAtIndex(int index) const;
    String ItemFirstLineTextAtIndex(int index) const;
    String ItemNameAtIndex(int index) const;
    Handle<ZqTexture> ItemTextureAtIndex(int index) const;
    Symbol ItemUserDataAtIndex(int index) const;
    void SelectItem(int index);

    bool GetShowSubtitles() const { return mbShowSubtitles; }
    void SetShowSubtitles(bool show) { mbShowSubtitles = show; }

    void PeriodicUpdate();

    bool IsBGChorePlaying(const Symbol& choreName) const {
        return mBGChores.find(choreName) != mBGChores.end();
    }
    // Starts the chore at the priority, or, when it plays, moves it to the priority and stacks the request.
    void AddPlayingBGChore(const Symbol& choreName, int priority);
    // Drops the latest request; the chore goes back to the priority below, or stops when none is left.
    void RemovePlayingBGChore(const Symbol& choreName);
    // One request of every chore.
    void RemoveAllPlayingBGChores();

    // The id the manager knows this instance by.
    int GetID() const;
    DialogResource* GetResource() const;

    bool mbShowSubtitles = true;
    bool mbExited = false;
    HandleLock<DialogResource> mhResource;
    FunctionBase* mpInputCallback = nullptr;
    CallbacksBase mCompletionCallbacks;
    std::map<String, DialogDialogInstance*> mDlgDlgInstances;
    String mActiveDialogName;
    DialogItemInstance* mpSoloInstance = nullptr;
    InstanceID mInstanceID;
    Map<Symbol, BGChoreState> mBGChores;

private:
    // Each waiting thread is resumed (at once) or, with `nextUpdate`, left to go on at the next update.
    void ReleaseWaiters(bool nextUpdate);
    std::vector<ScriptThread*> mWaiters;
};
