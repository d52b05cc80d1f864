#include "script/ScriptManager.h"

#include <lua.hpp>

#include "script/LuaHeap.h"

namespace {
lua_State* spGlobalState = nullptr;
// Built before main; its destructor frees the block at the end of the program.
LuaHeap sLuaHeap;
}  // namespace

lua_State* ScriptManager::GetState() {
    return spGlobalState;
}

LuaHeap& ScriptManager::GetLuaHeap() {
    return sLuaHeap;
}

void ScriptManager::ShutdownHeap() {
    sLuaHeap.Shutdown();
}
