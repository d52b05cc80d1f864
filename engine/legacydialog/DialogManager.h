#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "containers/DArray.h"
#include "containers/DCArray.h"
#include "containers/Map.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/String.h"
#include "resource/HandleBase.h"

class DialogInstance;
class DialogItem;

namespace LegacyDialogRuntime {
// One console line at level 0 under "Dialog System"; nothing without a console.
void Report(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Fills the hooks the lower floors offer the legacy dialog runtime (subtitles, line chores, the script
// runtime's shutdown, the dialog agent modules); called while the engine's objects are statically made.
bool FillHooks();
}  // namespace LegacyDialogRuntime
class DialogResource;
class PropertySet;

// The runtime owner of every running legacy dialog (one static object). Scripts start a dialog or a solo
// item by name, continue, stop and query instances; the frame loop calls PeriodicCall once per frame, which
// prunes emptied runtime state, updates the running instances, retires those that exited and then starts
// what is pending. Instances are plain objects the manager owns in three places: running (mInstances), the
// one pending dialog, the pending solo items. No instance is deleted while its own code runs: the update
// walks a snapshot of ids, and a DeleteAll or StopDialog made from inside the walk waits for its end.
// Main thread only.
class DialogManager {
public:
    static constexpr int kDialogChorePriority = 9900;
    static const String kRuntimDlgLogicName;

    enum BehaviorFlags : int32_t {
        eBCEnterItemBehavior = 1,
        eBCItemExecuteBehavior = 2,
        eBGChoreBehaviorVersion2 = 4,
        eAllowDispTextForEmptyExchangesBehavior = 8,
    };

    // One waiting solo item.
    struct Pending {
        static constexpr char kMetaTypeName[] = "DialogManager::Pending";
        DialogInstance* mpInstance = nullptr;
        String mItemName;
        String mBranchName;
        static void InternalGetMetaClassDescription(MetaClassDescription* d);
    };

    static DialogManager msDialogManager;

    DialogManager() = default;
    DialogManager(const DialogManager&) = delete;
    DialogManager& operator=(const DialogManager&) = delete;
    ~DialogManager();

    // The id of a queued dialog or solo item, or -1 (missing resource, a name that names nothing or both:
    // one console report each).
    int RunDialog(const Handle<DialogResource>& resource, const String& name, const String& branchName);
    int RunDialog(const String& resourceName, const String& name, const String& branchName);
    bool ContinueDialog(int id, const String& dialogName, const String& branchName);
    // A running instance exits (deleted at the next PeriodicCall); a pending one exits and goes at once.
    bool StopDialog(int id);
    void StopAll();
    // Deletes every instance without exiting it; empties the remap and forgets the current dialog.
    void DeleteAll();

    DialogInstance* GetDialogInstance(int id) const;
    int GetInstanceID(const DialogInstance* instance) const;
    // The next id from miNextInstanceID that no running or pending instance holds (2147483647 wraps to 1).
    int GenerateNextInstanceID();
    bool IsInstanceActive() const;
    DialogInstance* GetCurrentDialog() const;
    int GetCurrentSingleDialogInstanceID() const;
    void GetAllSoloInstanceIDs(DArray<int>& ids) const;
    int GetNumSoloInstanceIDs() const;
    bool IsPendingSoloItemInstance(int id) const {
        return mPendingSoloItems.find(id) != mPendingSoloItems.end();
    }
    Ptr<DialogItem> GetPendingSoloItem(int id) const;
    void AdvanceAllInstancesCurrentLine();
    void AdvanceInstanceCurrentLine(int id);
    void SetChoreAgentRemap(const Map<String, String>& remap) { mChoreAgentRemap = remap; }
    // A bare global name (an identifier, dots allowed between names) or empty; anything else is reported and
    // ignored.
    void SetExchangeRepeatedCallback(const String& functionName);
    // Calls the named global with the id as a number (protected call); nothing without a name.
    void DoExchangeRepeatedCallback(uint32_t exchangeID);

    Handle<PropertySet> GetAllDlgState() const;
    // While one lives, the runtime dialog-state set is looked up once for every element instance that reads
    // it (the manager's frame holds one). Scopes nest.
    class StateScope {
    public:
        StateScope();
        ~StateScope();
        StateScope(const StateScope&) = delete;
        StateScope& operator=(const StateScope&) = delete;

    private:
        Handle<PropertySet> mhState;
        PropertySet* mpPrevious;
    };
    // The set of the innermost scope; else `hold` takes the set and it is returned (null when none).
    PropertySet* GetDlgStateSet(Handle<PropertySet>& hold) const;
    void ClearAllDlgState();
    void Initialize();
    // DeleteAll, the state cleared, and the behaviour flags, the next id and the remap as at start-up.
    void Shutdown();
    void PeriodicCall();
    void ExecutePeriodic();

    std::map<int, DialogInstance*> mInstances;
    Map<int, Pending> mPendingSoloItems;
    DCArray<String> mPropKeysToPrune;
    int32_t miPendingDialogID = -1;
    DialogInstance* mpPendingDialog = nullptr;
    String mPendingDialogName;
    String mPendingBranchName;
    int32_t mbPendingIsContinuation = 0;
    int32_t mBehaviorFlags = 0;
    int32_t miCurrentDialogID = -1;
    int32_t miNextInstanceID = 1;
    int32_t miBGChoreInstanceID = -1;
    Map<String, String> mChoreAgentRemap;
    String mExchangeRepeatedCallback;

private:
    // The pending dialog loses its slot: it exits (completion callbacks) and goes.
    void DropPendingDialog();
    // Deletes now, or at the end of the update walk when one is under way.
    void DeleteInstance(DialogInstance* instance);

    int mUpdateDepth = 0;
    PropertySet* mpScopedState = nullptr;
    std::vector<DialogInstance*> mDeferredDeletes;
};
