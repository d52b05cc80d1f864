#pragma once

// The visible steps of the engine's life cycle. Start-up, shutdown and the frame run their callees in a
// fixed order; each callee passes through here by its name, so the order can be observed (tests compare
// it with committed tables) and callees whose owners a program did not install stay visible as hooks.
//
// A built step is recorded and then run by the caller. A hook is a callee whose owner is not installed:
// unless a function was installed for it (core/EngineServices.h: then it is a built step and the function
// runs), it is recorded, says once per process "<callee>: not built" on the console (stderr before the console
// exists) when the environment variable VORNHOLM_VERBOSE is "1", and does nothing.
//
// Sections name the running sequence ("Initialize2", "InitializeD3D", "Shutdown", "ShutdownD3D", "Loop",
// "Entry", ...). Steps carry the step number the sequence gives them ("4", "7.3").
class EngineSteps {
public:
    // Called for each step on the thread that runs it; `built` is false for a hook. The texts live at
    // least as long as the program.
    using Observer = void (*)(void* context, const char* section, const char* step, const char* callee,
                              bool built);

    // Installs the observer (null removes it). Main thread, outside any sequence.
    static void SetObserver(Observer observer, void* context);

    // Records a built step.
    static void Built(const char* section, const char* step, const char* callee);
    // Records a hook and reports it once per process (when VORNHOLM_VERBOSE=1); with a function installed
    // for the callee, records a built step and runs the function.
    static void Hook(const char* section, const char* step, const char* callee);

    // Shows or hides the hooks' notices from now on, whatever VORNHOLM_VERBOSE says.
    static void SetVerbose(bool verbose);

    // Whether the hook named `callee` has already been met (reported, or passed over quietly).
    static bool HookReported(const char* callee);
};
