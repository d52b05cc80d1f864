#include "script/ScriptManagerRuntime.h"

#include <lua.hpp>

#include "resource/ResourceFramer.h"
#include "script/LuaCallback.h"
#include "script/LuaReference.h"
#include "script/ResourceBootstrap.h"
#include "script/ScriptManager.h"
#include "script/ScriptThread.h"

namespace {
// Pushes the global function by its bare name (never compiled from text); false, with the stack as it
// was, when there is no state or the global is not a function.
bool PushNamedFunction(lua_State* L, const String& function) {
    if (!L) return false;
    int index = 0;
    if (ScriptManager::PushFunction(L, function, index)) return true;
    lua_pop(L, 1);
    return false;
}

// The engine's queued calls: one String argument, copied on the queuing thread.
void QueueCall(const String& function, const String& argument) {
    LuaCallback::QueueCallAndDelete(new LuaCallback(function, argument));
}
}  // namespace

void ScriptManagerRuntime::Load(const String& fileName) {
    ScriptManager::Load(fileName, false);
}

void ScriptManagerRuntime::CallFunction(const String& function, const String& argument) {
    lua_State* L = ScriptManager::GetState();
    if (!L) return;
    const int top = lua_gettop(L);
    if (PushNamedFunction(L, function)) {
        lua_pushlstring(L, argument.c_str(), argument.size());
        ScriptManager::Execute(L, top + 1);
    }
    lua_settop(L, top);
}

void ScriptManagerRuntime::CallFunctionWithBool(const String& function, bool value) {
    lua_State* L = ScriptManager::GetState();
    if (!L) return;
    const int top = lua_gettop(L);
    if (PushNamedFunction(L, function)) {
        lua_pushboolean(L, value);
        ScriptManager::Execute(L, top + 1);
    }
    lua_settop(L, top);
}

void ScriptManagerRuntime::CallFunctionNoThread(const String& function) {
    ScriptManager::CallFunctionNoThread(function);
}

bool ScriptManagerRuntime::ExistFunction(const String& function) {
    return ScriptManager::ExistFunction(function);
}

void ScriptManagerRuntime::StartUp(const String& projectScript) {
    ScriptManager::Initialize(false, true);
    ScriptManager::DoLoad(projectScript);
    ScriptManager::SetToolScript();
}

void ScriptManagerRuntime::Update(float dt) {
    ScriptManager::Update(dt);
}

void ScriptManagerRuntime::Shutdown() {
    ScriptManager::Shutdown();
}

lua_State* ScriptManagerRuntime::GetThreadState(ScriptThread* thread) {
    return thread != nullptr ? thread->GetCoroutine() : nullptr;
}

void ScriptManagerRuntime::CallFunctionWithoutArguments(const String& function) {
    lua_State* L = ScriptManager::GetState();
    if (!L) return;
    const int top = lua_gettop(L);
    if (PushNamedFunction(L, function)) ScriptManager::Execute(L, top + 1);
    lua_settop(L, top);
}

void ScriptManagerRuntime::LoadSavedGame(const String& fileName) {
    ScriptManager::Load(fileName, true);
}

String ScriptManagerRuntime::GetMostRecentFile() {
    return ScriptManager::sMostRecentFile;
}

void ScriptManagerRuntime::GarbageCollect(int mode) {
    ScriptManager::GarbageCollect(mode);
}

void ScriptManagerRuntime::ShutdownReferences() {
    LuaReference::Shutdown();
}

void ScriptManagerRuntime::SetUseAgentMetatables(bool use) {
    ScriptManager::smbUseAgentMetatables = use;
}

int ScriptManagerRuntime::ReferenceFunction(const String& name) {
    return ScriptManager::ReferenceFunction(name);
}

void ScriptManagerRuntime::UnReferenceFunction(int reference) {
    ScriptManager::UnReferenceFunction(reference);
}

void ScriptManagerRuntime::PushInputEvent(int function, int code, int type, float x, float y, Agent* agent,
                                          int controller) {
    lua_State* L = ScriptManager::GetState();
    if (L == nullptr || function == 0) return;
    ScriptManager::PushInputEvent(L, function, code, type, x, y, agent, controller);
}

void ScriptManagerRuntime::PushInputEventToHandler(int code, int type, float x, float y, Agent* agent,
                                                   int controller, int table, const String& name) {
    lua_State* L = ScriptManager::GetState();
    if (L == nullptr || table == 0 || table == -1) return;
    ScriptManager::PushInputEventToHandler(L, code, type, x, y, agent, controller, table, name);
}

namespace {
ScriptManagerRuntime& Instance() {
    static ScriptManagerRuntime runtime;
    return runtime;
}
}  // namespace

void ScriptManagerRuntime::Install() {
    ScriptManagerRuntime& runtime = Instance();
    ScriptRuntime::Install(&runtime);
    InputScriptInterface::Install(&runtime);
    ResourceBootstrap::Install();
    ScriptRuntime::InstallQueueCall(&QueueCall);
}

void ScriptManagerRuntime::Uninstall() {
    ScriptRuntime::InstallQueueCall(nullptr);
    if (InputScriptInterface::Get() == &Instance()) InputScriptInterface::Install(nullptr);
    ScriptRuntime::Install(nullptr);
    ResourceFramer::SetScriptHost(nullptr);
}
