#pragma once
// Functions of higher floors that run in place of the engine's hooks. A step of core's sequences (or of the
// script manager's) that its subsystem has not built is a hook (core/EngineSteps.h); once its owner has
// installed a function under the hook's callee name, the step is recorded as built and the function runs
// there. Owners install from the executable's start (Shell_InstallEngineServices), as the dialog manager's
// hooks are installed; a program that installs nothing keeps the hooks.
class EngineServices {
public:
    using Function = void (*)();

    // Installs the function that runs for the callee ("Http::Initialize"); null removes it. The name text
    // is copied. Main thread, outside any sequence.
    static void Install(const char* callee, Function function);
    // The installed function of the callee, or null.
    static Function Find(const char* callee);
};
