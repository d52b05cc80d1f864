#pragma once

// The legacy dialog runtime's steps in the engine's life cycle that lower floors run. The legacy dialog code
// stands above the core and fills these while statically initialised (legacydialog/DialogManager.cpp);
// null: a program without it, and the step is reported as not built.
struct LegacyDialogHooks {
    // The script runtime is shutting down: the dialog user interface forgets its script references.
    void (*mpClearScriptCallbacks)() = nullptr;
    // Start-up step 25, on every start: the element default sets (DialogResource::Initialize) and the
    // runtime dialog-state set's lock (DialogManager::Initialize).
    void (*mpInitializeResource)() = nullptr;
    void (*mpInitializeManager)() = nullptr;
    // Frame step 7.8 (DialogManager::PeriodicCall; it does nothing while the newer dialog system is on).
    void (*mpPeriodicCall)() = nullptr;
    // Shutdown steps 11 and 13 and the load teardown's step 1, run only while the newer dialog system is off.
    void (*mpDeleteAll)() = nullptr;
    void (*mpUIShutDown)() = nullptr;
    void (*mpShutdown)() = nullptr;
};
inline constinit LegacyDialogHooks sLegacyDialogHooks;
