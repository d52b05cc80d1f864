// The profiler collection: the statistics and profiler display switches, without effect in this engine.
#include <lua.hpp>

#include "script/LuaFunctionRegistration.h"
#include "script/ScriptEngineFunctions.h"

LuaFunctionCollection gLuaCollectionLuaProfiler;

namespace {

LuaFunctionRegObject luaDisableStatsRegObject(gLuaCollectionLuaProfiler, ScriptEngineFunctions::ClearStack, "DisableStats");
LuaFunctionRegObject luaProfilerToggleDisplayRegObject(gLuaCollectionLuaProfiler, ScriptEngineFunctions::ClearStack,
                                                       "ProfilerToggleDisplay");
LuaFunctionRegObject luaProfilerTogglePauseRegObject(gLuaCollectionLuaProfiler, ScriptEngineFunctions::ClearStack,
                                                     "ProfilerTogglePause");

}  // namespace
