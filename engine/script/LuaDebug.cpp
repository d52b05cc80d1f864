// The debugging collection: functions of tracing, source control, tool communication and tracking that
// have no effect in this engine but keep scripts written for other builds running unchanged.
#include <lua.hpp>

#include "script/LuaFunctionRegistration.h"

LuaFunctionCollection gLuaCollectionLuaDebug;

namespace {

int luaClearNothing(lua_State* L) {
    lua_settop(L, 0);
    return 0;
}

int luaClearFalse(lua_State* L) {
    lua_settop(L, 0);
    lua_pushboolean(L, 0);
    return 1;
}

// Tracing of a named script function is not kept by this engine.
int luaTrace(lua_State* L) {
    lua_settop(L, 0);
    return 0;
}

#define VH_DEBUG(fn, name) LuaFunctionRegObject name##RegObject(gLuaCollectionLuaDebug, fn, #name)

VH_DEBUG(luaTrace, Trace);
VH_DEBUG(luaClearNothing, QMRSendTracking);
VH_DEBUG(luaClearNothing, LuaSetTrace);
VH_DEBUG(luaClearNothing, LuaNotTrace);
VH_DEBUG(luaClearNothing, DbgSetAssertLevel);
VH_DEBUG(luaClearNothing, DbgSetFakeSlowIOFactors);
VH_DEBUG(luaClearNothing, DbgTracePropChanges);
VH_DEBUG(luaClearNothing, SendQueuedTaskNotifications);
VH_DEBUG(luaClearNothing, TrackZqObject);
VH_DEBUG(luaClearNothing, DebugPrintLuaMemoryStats);
VH_DEBUG(luaKeepArguments, ResetSourceSafe);
VH_DEBUG(luaKeepArguments, SetSourceSafeNoToAll);
VH_DEBUG(luaKeepArguments, GameMode);
VH_DEBUG(luaKeepArguments, EditorMode);
VH_DEBUG(luaKeepArguments, BreakIntoDebugger);
VH_DEBUG(luaKeepArguments, ValidateMemory);
VH_DEBUG(luaClearFalse, DeveloperKeyPressed);
VH_DEBUG(luaClearFalse, ToolComm_Connect);
VH_DEBUG(luaClearFalse, GameComm_Send);

#undef VH_DEBUG

}  // namespace
