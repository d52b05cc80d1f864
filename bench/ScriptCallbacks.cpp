// Queued script calls: queueing and running 10,000 calls with one String argument through the call
// queue, beside running the same calls directly on the main thread (push the global function, push the
// text, run it in a script thread) in the same run.
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <vector>

#include "foundation/memory/Memory.h"
#include "foundation/threads/Thread.h"
#include "resource/ResourceFinder.h"
#include "script/LuaCallback.h"
#include "script/ScriptManager.h"
#include "stream/Blowfish.h"
#include "support/Ratio.h"

namespace {

constexpr int kCalls = 10000;

lua_State* State() {
    static lua_State* L = [] {
        Thread::Initialize();
        Memory::Initialize();
        Blowfish::Initialize();
        ResourceFinder::Initialize();
        ScriptManager::Initialize(false, false);
        lua_State* state = ScriptManager::GetState();
        luaL_dostring(state, "received = 0 function OnResult(text) received = received + #text end");
        return state;
    }();
    return L;
}

void BM_CallQueued10000(benchmark::State& state) {
    lua_State* L = State();
    const String function("OnResult");
    const String argument("request finished");
    for (auto _ : state) {
        for (int i = 0; i < kCalls; ++i) LuaCallback::QueueCallAndDelete(new LuaCallback(function, argument));
        LuaCallback::CallQueued(L);
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_CallQueued10000)->Unit(benchmark::kMillisecond);

void BM_BaselineDirectCalls10000(benchmark::State& state) {
    lua_State* L = State();
    const String function("OnResult");
    const String argument("request finished");
    for (auto _ : state) {
        for (int i = 0; i < kCalls; ++i) {
            const int top = lua_gettop(L);
            int index = 0;
            if (ScriptManager::PushFunction(L, function, index)) {
                lua_pushlstring(L, argument.c_str(), argument.size());
                ScriptManager::Execute(L, index);
            }
            lua_settop(L, top);
        }
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_BaselineDirectCalls10000)->Unit(benchmark::kMillisecond);

VH_BENCH_RATIO("BM_CallQueued10000", "BM_BaselineDirectCalls10000", 0.5);

}  // namespace
