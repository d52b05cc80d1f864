#pragma once

#include <atomic>

#include "foundation/text/String.h"

struct lua_State;
class ScriptThread;

// What the engine core asks of the script runtime: load a script at the next update, call a function
// with one text argument or one bool, ask whether a function exists, and run the per-frame update. The
// script runtime installs its implementation; until then the engine's calls are hooks (see EngineSteps)
// and scripts simply do not run. Main thread only.
class ScriptRuntime {
public:
    virtual ~ScriptRuntime() = default;

    // Schedules the named script to be loaded and run at the next update.
    virtual void Load(const String& fileName) = 0;
    // Calls the named global function with one argument passed as a script string, never as source text.
    virtual void CallFunction(const String& function, const String& argument) = 0;
    // Calls the named global function with one bool argument, when it is a function.
    virtual void CallFunctionWithBool(const String& function, bool value) = 0;
    // Calls the named global function with no arguments outside any script thread.
    virtual void CallFunctionNoThread(const String& function) = 0;
    virtual bool ExistFunction(const String& function) = 0;
    // Engine start-up: builds the first script state (running the engine script named by the
    // preferences), then runs the project script at once. A runtime that builds no state does nothing.
    virtual void StartUp(const String& projectScript) { static_cast<void>(projectScript); }
    // The runtime's per-frame update (threads, scheduled loads).
    virtual void Update(float dt) = 0;
    virtual void Shutdown() = 0;
    // Calls the named global function with no arguments in a new script thread, when it is a function
    // (the save-finished callback); what it returns is dropped. The name is never compiled as source.
    virtual void CallFunctionWithoutArguments(const String& function) { static_cast<void>(function); }
    // Hands a saved game's script to the runtime: loaded at the next update as a restored game.
    virtual void LoadSavedGame(const String& fileName) { Load(fileName); }
    // The script file the runtime loaded most recently; empty when none.
    virtual String GetMostRecentFile() { return String(); }
    // A collection of the script state: 0 a step, 1 a full collection.
    virtual void GarbageCollect(int mode) { static_cast<void>(mode); }
    // Drops every reference the runtime keeps to script values (after Shutdown).
    virtual void ShutdownReferences() {}
    // Whether agents get the script metatable of agents (the "Use Agent Metatables" preference).
    virtual void SetUseAgentMetatables(bool use) { static_cast<void>(use); }
    // The Lua state a script thread runs in (its coroutine); null when the runtime knows none.
    virtual lua_State* GetThreadState(ScriptThread* thread) {
        static_cast<void>(thread);
        return nullptr;
    }

    // The installed runtime, or null. Not owned.
    static ScriptRuntime* Get() { return spInstance; }
    static void Install(ScriptRuntime* runtime) { spInstance = runtime; }

    // The script runtime's own call queue, which any thread may use (GameEngine_QueueLuaCall): queues a
    // call of the named global function with one text argument for the runtime's next update. Null
    // until a runtime installs it; the engine then keeps such calls itself and hands them to the
    // installed runtime's CallFunction at the next script update.
    using QueueCallHook = void (*)(const String& function, const String& argument);
    static QueueCallHook GetQueueCall() { return sQueueCall.load(std::memory_order_acquire); }
    static void InstallQueueCall(QueueCallHook hook) { sQueueCall.store(hook, std::memory_order_release); }

private:
    // Defined in ScriptRuntime.cpp, so that every program that installs or asks for a runtime also has
    // that file, which hands the platform object its way to a script thread's state.
    static ScriptRuntime* spInstance;
    static inline std::atomic<QueueCallHook> sQueueCall{nullptr};
};
