#pragma once

#include <cstdint>
#include <vector>

#include "containers/DCArray.h"
#include "containers/List.h"
#include "containers/Set.h"
#include "foundation/EngineConstants.h"
#include "foundation/math/Quaternion.h"
#include "foundation/math/Vector.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "reflection/properties/PropertySet.h"
#include "resource/address/ResourceAddress.h"
#include "resource/HandleBase.h"
#include "resource/ResourceBundle.h"
#include "resource/SaveGame.h"

// What the save needs to know about one agent, and how a loaded placement reaches an agent. The scene
// and agent subsystem implements it; until one is installed there are no agents to save or restore.
class SaveGameAgentWorld {
public:
    struct AgentView {
        Symbol mName;
        // The current local placement (the mover's, when the agent's root node has one).
        Quaternion mRotation;
        Vector3 mPosition;
        bool mbInScene = false;
        bool mbSceneKnowsAgent = true;    // the scene holds an agent info under the agent's name
        bool mbSceneExcluded = false;     // the scene is excluded from saved games
        bool mbTransient = false;         // "Scene: Transient" is true in the agent's properties
        bool mbHasScenePlacement = false; // "Scene: Location Info" in the scene properties
        Quaternion mSceneRotation;
        Vector3 mScenePosition;
        Handle<PropertySet> mhRuntimeProps;
        // Attachment of the runtime set's location info.
        bool mbAttached = false;
        Symbol mAttachedToAgent;
        Symbol mAttachedToNode;  // empty for the owning agent's root node
        // The transient properties hold a location info of their own attached elsewhere: the runtime
        // set's initial local placement is saved instead of the current one.
        bool mbUseRuntimeInitial = false;
        Quaternion mRuntimeInitialRotation;
        Vector3 mRuntimeInitialPosition;
    };

    virtual ~SaveGameAgentWorld() = default;
    // Every agent, in creation order.
    virtual void GetAgents(std::vector<AgentView>& agents) = 0;
    // Sets the placement as the agent's "Scene: Location Info" runtime value; false when the agent does
    // not exist yet.
    virtual bool ApplyPlacement(const SaveGame::AgentInfo& placement) = 0;

    static SaveGameAgentWorld* Get() { return spInstance; }
    static void Install(SaveGameAgentWorld* world) { spInstance = world; }

private:
    static inline SaveGameAgentWorld* spInstance = nullptr;
};

// Saves the running game into a resource bundle and brings a game back from one. Owns the runtime
// property sets: sets that live only in the object cache under a cache address named by a symbol.
// Requests for a new game or a load are carried out by Update at a fixed point of the next frame.
// Main thread only.
class SaveLoadManager {
public:
    // Bits of PropertySet::mPropertyFlags read here.
    static constexpr int32_t kRuntimeFlag = 0x10;
    static constexpr int32_t kExcludeFromSavesFlag = 0x200;

    // The parts of the engine this manager calls that are not built as instances; each is optional.
    struct Hooks {
        // Overlay requests: mode 0 show, 1 show while saving, 2 end.
        void (*mpShowOverlay)(const char* globalPrefsName, int mode) = nullptr;
        void (*mpHideLoadingOverlayWhenLoaded)() = nullptr;
        void (*mpPlatformPreSave)() = nullptr;
        void (*mpPlatformPostSave)() = nullptr;
        // Calls the named global script function with no arguments (the finished callback). The name is
        // never compiled as script source.
        void (*mpCallFunction)(const String& function) = nullptr;
        // Hands a script file to the script runtime; without it the installed ScriptRuntime loads it.
        void (*mpLoadScript)(const String& file, bool fromSavedGame) = nullptr;
        // The most recently loaded script file.
        String (*mpMostRecentScript)() = nullptr;
        // Writes the user preferences; true on success.
        bool (*mpSavePrefs)() = nullptr;
        // Writes the bundle (the bundle type's save operation when null); true only once its file is in
        // place.
        bool (*mpWriteBundle)(ResourceBundle* bundle, const Symbol& name,
                              const Ptr<ResourceConcreteLocation>& location) = nullptr;
    };
    static void SetHooks(const Hooks& hooks);
    static Hooks& GetHooks();

    // The teardown of a running game before a request is carried out: a fixed table of callees, each run
    // in table order through its owner's function. The owners install theirs at start-up; a callee whose
    // owner has none is reported once as not built and skipped. Clearing the runtime property sets is the
    // manager's own step. Step 1 is the dialogs': the dialog manager's when the newer dialog system is
    // enabled, else the legacy system's two (the others are skipped, not recorded). Each step is recorded
    // under the section "LoadTeardown" (EngineSteps).
    struct TeardownStep {
        const char* mpStep;    // "1".."8"
        const char* mpCallee;  // the callee's name, as recorded
    };
    static const TeardownStep kTeardownSteps[];
    static const int kTeardownStepCount;
    // Installs (or, with null, removes) the function of the step named by its callee; false for a name
    // the table does not hold or for the manager's own step.
    static bool SetTeardownStep(const char* callee, void (*run)());
    // Removes every installed teardown function.
    static void ClearTeardownSteps();

    VH_DECLARE_ENGINE_CONSTANTS(SaveLoadManager)  // kSaveGameName, the saved game record's name
    static int32_t sSaveBookEndCount;
    static String sSaveFinishedCallback;
    static HandleLock<ResourceBundle> shLastBundle;
    static HandleLock<ResourceBundle> shSavingBundle;

    static void Initialize();
    static void Shutdown();
    static bool IsInitialized();

    // Runtime property sets.
    static Handle<PropertySet> GetRuntimeProperties(const Symbol& name);
    static void ReleaseRuntimeProperties(Handle<PropertySet>& handle);
    static void DeleteRuntimeProperties(Handle<PropertySet>& handle);
    static void ClearRuntimeProperties(bool unlock);

    // Book-ends around every save.
    static void OnPreSave();
    static void OnPostSave();
    // The global script function called when the outermost book-end closes: a plain identifier (a letter
    // or '_', then letters, digits and '_', not a keyword of the script language), or the empty text for
    // none. Any other text is refused with a console report and leaves no callback; false then.
    static bool SetSaveFinishedCallback(const String& function);
    static bool IsPlainFunctionName(const String& text);

    // Fills the bundle at the address and writes it, waiting for the write; true only once the bundle's file
    // is in place, and only then are the preferences written. A failed write leaves the location as it was:
    // an existing save byte for byte, no file for a new one.
    // A save that fails says so in one line on stderr: "Not saved: WHERE: REASON".
    static bool Save(const ResourceAddressString& address);
    static void ReportNotSaved(const String& where, const char* reason);
    // Fills the bundle with the running game; false (nothing changed) for an empty handle or a bundle
    // that cannot hold the record.
    static bool Save(const Handle<ResourceBundle>& bundle);

    static void NewGame(const String& file, const List<Symbol>& patchSets);
    static void Load(const Handle<ResourceBundle>& bundle);
    // Carries out a pending request. A request that cannot start a game (a new game whose file is not a
    // ".lua" script, a bundle that does not load or holds no saved game with a plain script name) is
    // refused before anything of the running game is torn down: it is reported and cleared, and the game
    // goes on. True when a game was started.
    static bool Update();
    static void RestoreAgents();

    // Observing the pending state (the frame, tests).
    static bool HasPendingRequest();
    static const DCArray<SaveGame::AgentInfo>* GetPendingAgentInfo();
    static Handle<SaveGame> GetLoadedSaveGame();

    // Whether a set changed since it was last saved or loaded.
    static bool IsModified(const PropertySet& set) { return set.mbRuntimeModified; }
    static void ClearModified(PropertySet& set) { set.mbRuntimeModified = false; }

    // A script file named by a saved game: a bare resource name ending in ".lua".
    static bool IsAcceptableSavedScriptName(const String& name);
};
