#pragma once

#include "core/ScriptRuntime.h"
#include "input/InputServices.h"

// The engine core's view of the script manager: loads, calls by name and the per-frame update, all on
// the one Lua state; and input's view of it, which resolves mapped functions and delivers input events
// to them. Install() makes it the engine's runtime and input's script interface, and the queued calls of
// any thread (GameEngine_QueueLuaCall) LuaCallback queue calls; the game shell does so before engine
// start-up, tests that drive scripts through the engine do the same.
class ScriptManagerRuntime : public ScriptRuntime, public InputScriptInterface {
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
    void CallFunctionWithoutArguments(const String& function) override;
    void LoadSavedGame(const String& fileName) override;
    String GetMostRecentFile() override;
    void GarbageCollect(int mode) override;
    void ShutdownReferences() override;
    void SetUseAgentMetatables(bool use) override;

    int ReferenceFunction(const String& name) override;
    void UnReferenceFunction(int reference) override;
    void PushInputEvent(int function, int code, int type, float x, float y, Agent* agent, int controller) override;
    void PushInputEventToHandler(int code, int type, float x, float y, Agent* agent, int controller, int table,
                                 const String& name) override;

    // Installs the process's one instance as the engine's script runtime, with its call queue, and as
    // input's script interface.
    static void Install();
    // Removes both again (tests).
    static void Uninstall();
};
