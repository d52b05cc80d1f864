#pragma once
// Script benchmarks keep their loops as chunks in the registry and run one per timed step.
#include <benchmark/benchmark.h>

#include <lua.hpp>

namespace vhbench {

// Runs the loop chunk `ref` once and steps the collector; false (the run marked failed) when it raised.
inline bool RunLoopOnce(benchmark::State& state, lua_State* L, int ref) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    if (lua_pcall(L, 0, 0, 0) != LUA_OK) {
        state.SkipWithError(lua_tostring(L, -1) ? lua_tostring(L, -1) : "loop failed");
        lua_pop(L, 1);
        return false;
    }
    lua_gc(L, LUA_GCSTEP, 0);
    return true;
}

}  // namespace vhbench
