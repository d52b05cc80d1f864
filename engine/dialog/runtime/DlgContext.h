#pragma once

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

#include "containers/DCArray.h"
#include "containers/Map.h"
#include "dialog/Dlg.h"
#include "dialog/DlgObjID.h"
#include "dialog/DlgRuntime.h"
#include "dialog/runtime/DlgEvent.h"
#include "foundation/UID.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleBase.h"
#include "script/LuaReference.h"

class DlgContextVisitor;
class DlgContextVisitorFactory;
void PtrModifyRefCount(DlgContextVisitor* visitor, int delta);

// A counted holder of one object of a run (its runtime property set, its event queue), made empty and
// filled on first use. The holder owns its object: the last reference destroys both.
template <class T>
class ManagedObj {
public:
    ManagedObj() = default;
    ManagedObj(const ManagedObj&) = delete;
    ManagedObj& operator=(const ManagedObj&) = delete;
    ~ManagedObj() { delete mpObj; }

    // The held object, made when there is none.
    T* Pointer() {
        if (mpObj == nullptr) mpObj = new T();
        return mpObj;
    }
    T* Existing() const { return mpObj; }

    std::atomic<int32_t> mRefCount{0};
    T* mpObj = nullptr;
};

template <class T>
void PtrModifyRefCount(ManagedObj<T>* holder, int delta) {
    if (holder->mRefCount.fetch_add(delta, std::memory_order_acq_rel) + delta == 0) delete holder;
}

// What an evaluation keeps of a context's event queue while it runs.
struct ContextSavedState {
    bool mbHasQueue = false;
    DlgEventQueue mQueue;
};

// The answers of one run to "may this dialog's script text run" (by dialog record). A run holds its dialogs
// locked, so they stay loaded from where they came from while it lives.
using DlgScriptPermissions = std::vector<std::pair<HandleObjectInfo*, bool>>;

// The execution counts of dialog objects, kept in the dialog state set under "id_execution_count_map".
using DlgExecutionCountMap = Map<DlgObjID, int, DlgObjIDLess>;

// What one run of a dialog graph shares: the run id, the mode, the dialog (locked while held), the dialog
// state (execution counts, node state keys), a runtime property set and an event queue (one holder of each
// per root context, shared by its copies), the visitors and a script table. Every runtime object of a run
// (dialog, node and child instances) is a copy of the root context. Counted: the last Ptr deletes it
// through its virtual destructor. Main thread only; the counts are atomic.
class DlgContext : public UID::Owner {
public:
    enum Mode : int32_t {
        eModeRun = 1,             // nodes do their work
        eModeEvaluate = 2,        // the walk only finds where the graph leads
        eModeEvaluateCounted = 3, // no node work, but executions are counted
    };
    static constexpr int32_t msInfiniteNodeCountRemaining = -999;
    static constexpr Symbol keyInstanceNodeCountRemaining{"node_count_remaining"};
    static constexpr Symbol keyPostExitScriptCalls{"post_exit_script_calls"};

    // The dialog manager's services, filled in while it runs (null before): its id generator and its
    // dialog state set ("all_dlg_state.prop"), with a handle in `hold` (when given) that keeps the set alive
    // while it is held. Without them contexts take ids from a generator of their own and have no state set.
    struct ManagerServices {
        UID::Generator* (*mpIDGenerator)();
        PropertySet* (*mpAllDlgState)(Handle<PropertySet>* hold);
    };
    static inline ManagerServices sManager{nullptr, nullptr};
    static UID::Generator* GetIDGenerator();
    static PropertySet* GetManagerDlgState(Handle<PropertySet>* hold = nullptr);

    // Root context: a new run id from `gen` (the manager's generator, or the fallback, when null), the
    // state set (the manager's when null, held through its handle for as long as the run lives: scripts may
    // drop the runtime sets meanwhile), new empty holders, a new script table.
    DlgContext(const Handle<Dlg>& dlg, Mode mode, UID::Generator* gen, PropertySet* state);
    // A copy for a runtime object of the run; a non-empty `dlg` replaces the dialog.
    DlgContext(const DlgContext& src, const Handle<Dlg>& dlg);
    // The plain copy: as assignment, but the visited flag is copied too.
    DlgContext(const DlgContext& src);
    // Id -1, run mode, nothing held, a new script table.
    DlgContext();
    // Shares everything of `src` but the count; the visited flag is cleared.
    DlgContext& operator=(const DlgContext& src);
    ~DlgContext() override;

    static void Initialize() {}
    static void Shutdown() {}

    void SetDlg(const Handle<Dlg>& dlg);
    const Handle<Dlg>& GetDlg() const { return mhDlg; }
    Mode GetMode() const { return mMode; }
    void SetMode(Mode mode) { mMode = mode; }
    int32_t GetID() const { return miUniqueID; }

    // The visitor's method for the object's kind; nothing here.
    virtual void Accept(Ptr<DlgContextVisitor> visitor);

    // Execution counts in the state set (a context without one counts 0 and changes nothing). A count
    // stops at the largest int32 (stored counts come back from saved games).
    void IncrementIDExecutionCount(const DlgObjID& id);
    int32_t GetIDExecutionCount(const DlgObjID& id);
    DlgExecutionCountMap* GetStateExecutionCountMap();
    // The stored count, or a shared zero; a null set means the manager's dialog state set.
    static const int* GetExecutionCountForIDAsPointer(PropertySet* state, const DlgObjID& id);
    static void ClearExecutionCount(PropertySet& state, const DlgObjID& id);
    // The map of a set, made (empty, in the set itself) when the key is missing.
    static DlgExecutionCountMap* ExecutionCountMapOf(PropertySet& state);

    // Node budget in the runtime set; -999 is unlimited and never decremented, nor is the smallest int32.
    void SetRemainingNodesCount(int32_t count);
    int32_t GetRemainingNodesCount();
    int32_t DecrementRemainingNodesCount();

    void AddPostExitScript(const String& script);
    void GetPostExitScripts(DCArray<String>& out);

    void PostExitEvent(int32_t priority);
    // True exactly when the front event is a halt.
    bool IsHalted();
    // The run's event queue, made when the holder has none; null without a holder.
    DlgEventQueue* GetEventQueue() { return mpEventQueue ? mpEventQueue->Pointer() : nullptr; }
    // The run's runtime set, made when the holder has none; null without a holder.
    PropertySet* GetRuntimeProps() { return mpRuntimeProps ? mpRuntimeProps->Pointer() : nullptr; }
    PropertySet* GetStateProps() const { return mpStateProps; }
    // The handle that keeps the state set alive (empty when the set is not a cached one, or there is none).
    const Handle<PropertySet>& GetStateHold() const { return mhStateHold; }
    // Takes `state` as the state set, kept alive by `hold` (which may be empty).
    void SetStateProps(PropertySet* state, const Handle<PropertySet>& hold);

    ContextSavedState* SaveContextState();
    void RestoreContextState(ContextSavedState* state);
    static void FreeContextState(ContextSavedState* state) { delete state; }

    Ptr<DlgContextVisitor> AddVisitor(DlgContextVisitorFactory& factory);
    void Visit(Ptr<DlgContext> target);
    void VisitSelf();
    void VisitSelfOnce();
    bool IsVisited() const { return mbVisited; }
    int GetNumVisitors() const { return static_cast<int>(mVisitors.size()); }

    // "DlgContext" and the run id: the name of the run's idle group.
    Symbol GetUniqueContextSymbol() const;
    const LuaReference& GetScriptTable() const { return mScriptTable; }
    // Whether the script text of this context's dialog may run (it comes from the shipped game data); asked
    // once per dialog and run (visibility tests ask again each time, so a known answer is found here).
    bool MayRunScriptText() {
        if (const DlgScriptPermissions* known = mpScriptPermissions ? mpScriptPermissions->Existing() : nullptr) {
            const HandleObjectInfo* info = mhDlg.GetHandleObjectInfo();
            for (const auto& entry : *known)
                if (entry.first == info) return entry.second;
        }
        return AskScriptPermission();
    }

    std::atomic<int32_t> mRefCount{0};
    // The stamp of the offered choices and their conditions at which the per-frame choices pass last
    // found nothing to do for this context's run (0: none). Not copied: a copy has no stamp.
    uint64_t mQuietChoicesStamp = 0;

private:
    // Asks whether the dialog's script text may run, and keeps the answer for the run.
    bool AskScriptPermission();
    void LockDlg();
    void UnlockDlg();

    PropertySet* mpStateProps = nullptr;
    Handle<PropertySet> mhStateHold;
    Ptr<ManagedObj<PropertySet>> mpRuntimeProps;
    Ptr<ManagedObj<DlgEventQueue>> mpEventQueue;
    Ptr<ManagedObj<DlgScriptPermissions>> mpScriptPermissions;
    Mode mMode = eModeRun;
    Handle<Dlg> mhDlg;
    bool mbVisited = false;
    // Ordered by the visitors' creation numbers, so walks repeat from run to run; no duplicates.
    std::vector<Ptr<DlgContextVisitor>> mVisitors;
    LuaReference mScriptTable;
};
