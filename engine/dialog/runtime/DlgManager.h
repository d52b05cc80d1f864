#pragma once

#include <cstdint>

#include "containers/DCArray.h"
#include "dialog/runtime/DlgExecutor.h"
#include "foundation/Periodic.h"
#include "foundation/UID.h"
#include "resource/HandleBase.h"

struct lua_State;

class PropertySet;

// The game's dialog executor: exists only while the newer dialog system is enabled (from Initialize to
// Shutdown). It registers the dialog node and child kinds, hands out the run ids of dialog contexts,
// updates every running dialog once per frame as a periodic object, defers stop requests that arrive
// during that update, and turns a run's beginning and end into the global begin and end callbacks and
// the end-of-dialog clean-up. Main thread only.
class DlgManager : public DlgExecutor, public UID::Generator, public Periodic {
public:
    enum BehaviorFlags : int32_t {
        eBehaviorAllowEndlessLangAliasChain = 1,
    };
    // A stop request that arrived during the update: the arguments of StopDlg.
    struct StopCommand {
        static constexpr char kMetaTypeName[] = "DlgManager::StopCommand";
        int32_t miInstanceID = -1;
        bool mbRemoveNow = false;
        bool mbFireEndCallbacks = false;
        // No members.
        static void InternalGetMetaClassDescription(MetaClassDescription* d);
    };
    // The runtime property set of the state of all dialogs (kept with saved games).
    static constexpr const char* kAllDlgStateLogicKey = "all_dlg_state.prop";

    // What the manager leaves to node kinds that join later (null: nothing to do). The choices node
    // instances let a run's offered choices test their conditions each frame and withdraw them when the
    // run ends; the chore players of a run end with it.
    struct InstanceHooks {
        void (*mpChoicesPeriodicCallPerInstance)(const Ptr<DlgContext>& context);
        // The stamp a run's pass leaves on it when it found nothing to do (DlgContext::mQuietChoicesStamp):
        // while it stands, the pass would find nothing again and is not called.
        uint64_t (*mpChoicesQuietStamp)();
        void (*mpChoicesOnInstanceEnding)(const Ptr<DlgContext>& context);
        void (*mpChorePlayersOnInstanceEnding)(const Ptr<DlgContext>& context);
    };
    static inline InstanceHooks sInstanceHooks{};

    static inline DlgManager* mspManager = nullptr;

    // Creates the manager when the dialog system is enabled and there is none: the runtime's static parts,
    // the node and child kinds, the pending-node records.
    static void Initialize();
    // Ends every run (through InstanceEnding), drops the global callbacks and the kinds, destroys the
    // manager.
    static void Shutdown();
    static DlgManager* GetManager() { return mspManager; }
    // For a script function that runs or names a dialog and waits for it: `return DlgManager::WaitForDlg(L,
    // id);`. The calling thread resumes when the run ends or is stopped; with id -1, no manager or no such
    // run it waits for nothing (resumed by the next thread update). Outside a script thread the call is
    // reported and returns at once.
    static int WaitForDlg(lua_State* L, int32_t id);
    // Lets the engine's start-up, shutdown, load teardown and scene shutdown reach the manager
    // (DlgRuntime::sManagerHooks, Scene::spOnChangeScenes); null undoes it.
    static void InstallEngineHooks(bool install = true);
    static bool IsSystemEnabled();
    // The runtime property set "all_dlg_state.prop".
    static Handle<PropertySet> GetAllDlgState();
    // Empties that set (keys, parents and children) when it is available.
    static void ClearAllDlgState();
    // Pauses or resumes every run for a game-wide pause; a run that a script paused stays paused.
    static void PauseAll(bool pause);

    // Scenes change or a game loads: every run stops; exchanges forget their agent remaps.
    void OnChangeScenes();
    // The frame: offered choices test their conditions, the runs update, deferred stops run. Time
    // conditions measure up to the frame's start (one clock read per frame).
    void PeriodicCall() override;
    void CallPerInstancePeriodics();
    void ProcessPendingStopCommands();

    // During the update the request is queued and carried out right after it.
    void StopDlg(int32_t id, bool removeNow, bool callEndCallbacks) override;
    // Run mode only: the global begin callbacks.
    void InstanceBeginning(Ptr<DlgInstance> instance) override;
    // Run mode only: choices withdrawn, chore players ended, the run's idles stopped, the global end
    // callbacks, the post-exit scripts (only for dialogs whose script text may run).
    void InstanceEnding(Ptr<DlgInstance> instance) override;
    bool CanBeginAtInstance(DlgVisibilityConditionsOwnerInstance*, DlgStatePropKeyOwner&, Ptr<DlgContext>) override {
        return true;
    }
    void OnDlgRun(Ptr<DlgContext>, const Symbol&, const DlgObjID&) override {}

    bool mbInitialized = false;
    // The run whose chore or exchange node is adding a line to a chore; -1 otherwise.
    int32_t miExecutingInstanceID = UID::Generator::UninitUID();
    int32_t mBehaviorFlags = 0;
    bool mbInPeriodicCall = false;
    DCArray<StopCommand> mPendingStopCommands;

private:
    DlgManager();
    ~DlgManager() override;
};
