#pragma once

#include "core/ScriptRuntime.h"

// The engine core's view of the script manager: loads, calls by name and the per-frame update, all on
// the one Lua state. Install() makes it the engine's runtime and the queued calls of any thread
// (GameEngine_QueueLuaCall) LuaCallback queue calls; the game shell does so before engine start-up,
// tests that drive scripts through the engine do the same.
class ScriptManagerRuntime : public ScriptRuntime {
public:
    void Load(const String& fileName) override;
    void CallFunction(const String& function, const String& argument) override;
    void CallFunctionWithBool(const String& function, bool value) override;
    void CallFunctionNoThread(const String& function) override;
    bool ExistFunction(const String& function) override;
    void StartUp(const String& projectScript) override;
    void Update(float dt) override;
    void Shutdown() override;
    lua_State* GetThreadState(ScriptThread* thread) override;

    // Installs the process's one instance as the engine's script runtime, with its call queue.
    static void Install();
    // Removes both again (tests).
    static void Uninstall();
};
