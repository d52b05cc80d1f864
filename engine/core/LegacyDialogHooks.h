#pragma once

// The legacy dialog runtime's steps in the engine's life cycle that lower floors run. The legacy dialog code
// stands above the core and fills these while statically initialised (legacydialog/DialogManager.cpp);
// null: a program without it, and the step is reported as not built.
struct LegacyDialogHooks {
    // The script runtime is shutting down: the dialog user interface forgets its script references.
    void (*mpClearScriptCallbacks)() = nullptr;
};
inline constinit LegacyDialogHooks sLegacyDialogHooks;
