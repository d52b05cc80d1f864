// The profiler collection: the statistics and profiler display switches, without effect in this engine.
#include <lua.hpp>

#include "script/LuaFunctionRegistration.h"

LuaFunctionCollection gLuaCollectionLuaProfiler;

namespace {

int luaClearNothing(lua_State* L) {
    lua_settop(L, 0);
    return 0;
}

LuaFunctionRegObject luaDisableStatsRegObject(gLuaCollectionLuaProfiler, luaClearNothing, "DisableStats");
LuaFunctionRegObject luaProfilerToggleDisplayRegObject(gLuaCollectionLuaProfiler, luaClearNothing,
                                                       "ProfilerToggleDisplay");
LuaFunctionRegObject luaProfilerTogglePauseRegObject(gLuaCollectionLuaProfiler, luaClearNothing,
                                                     "ProfilerTogglePause");

}  // namespace
