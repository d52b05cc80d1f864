// Queued script calls: queueing and running 10,000 calls with one String argument through the call
// queue, beside running the same calls directly on the main thread (push the global function, push the
// text, run it in a script thread) in the same run. Key callbacks: a frame of 1,000 changed keys delivered
// to script key callbacks, beside the same frame delivered to C++ key callbacks and the floor of the script
// path, the same function called per key with a bare lua_pcall.
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <string>
#include <vector>

#include "foundation/memory/Memory.h"
#include "foundation/threads/Thread.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleBase.h"
#include "resource/HandleObjectInfo.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/ResourceFinder.h"
#include "script/LUAFunction.h"
#include "script/LuaCallback.h"
#include "script/ScriptManager.h"
#include "stream/Blowfish.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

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

constexpr int kKeys = 1000;

// A C++ key callback: adds the changed value to a sum.
struct SumKey : FunctionBase {
    explicit SumKey(double* sum) : mpSum(sum) {}
    bool Equals(const FunctionBase& other) const override { return &other == this; }
    void Call(void* value, const MetaClassDescription*) override { *mpSum += *static_cast<float*>(value); }
    double* mpSum;
};

// A set of kKeys float keys in the object cache, each watched by a script or a C++ key callback.
PropertySet* WatchedSet(bool script, double* sum) {
    static bool cacheReady = [] {
        HandleObjectInfoCache::Create();
        HandleBase::Initialize();
        return true;
    }();
    static_cast<void>(cacheReady);
    const MetaClassDescription* type = MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription();
    auto* set = static_cast<PropertySet*>(type->New());
    HandleObjectInfo::AddEmbeddedCachedObject(Symbol(script ? "bench_script.prop" : "bench_cpp.prop"), set, type);
    for (int i = 0; i < kKeys; ++i) {
        const Symbol key(("key" + std::to_string(i)).c_str());
        set->SetKeyValue(key, 0.0f);
        if (script) {
            auto* callback = new LUAPropertyKeyCallback();
            callback->SetLuaFunction(String("OnKey"));
            callback->mKey = key;
            callback->SetProps(set);
            callback->mpArg1Description = MetaClassDescription_Typed<float>::GetMetaClassDescription();
            set->AddCallbackBase(key, callback);
        } else {
            set->AddCallbackBase(key, new SumKey(sum));
        }
    }
    PropertySet::UpdatePropertyChanges();
    return set;
}

void RunKeyFrames(benchmark::State& state, bool script) {
    State();
    luaL_dostring(State(), "keySum = 0 function OnKey(key, value) keySum = keySum + value end");
    double sum = 0;
    PropertySet* set = WatchedSet(script, &sum);
    std::vector<Symbol> keys;
    for (int i = 0; i < kKeys; ++i) keys.emplace_back(("key" + std::to_string(i)).c_str());
    float value = 1.0f;
    for (auto _ : state) {
        for (const Symbol& key : keys) set->SetKeyValue(key, value);
        PropertySet::UpdatePropertyChanges();
        value += 1.0f;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_ScriptKeyCallbacks1000(benchmark::State& state) { RunKeyFrames(state, true); }
BENCHMARK(BM_ScriptKeyCallbacks1000)->Unit(benchmark::kMillisecond);

void BM_BaselineCppKeyCallbacks1000(benchmark::State& state) { RunKeyFrames(state, false); }
BENCHMARK(BM_BaselineCppKeyCallbacks1000)->Unit(benchmark::kMillisecond);

// The floor of a script key callback: the same function called per key with a bare lua_pcall (the function
// from a registry reference, the key as the Symbol scripts receive, the value as a number): no script thread,
// no property lookup, nothing but Lua's own call.
void BM_FloorLuaPcallKeyCalls1000(benchmark::State& state) {
    lua_State* L = State();
    luaL_dostring(L, "keySum = 0 function OnKey(key, value) keySum = keySum + value end");
    lua_getglobal(L, "OnKey");
    const int function = luaL_ref(L, LUA_REGISTRYINDEX);
    std::vector<Symbol> keys;
    for (int i = 0; i < kKeys; ++i) keys.emplace_back(("key" + std::to_string(i)).c_str());
    float value = 1.0f;
    for (auto _ : state) {
        for (const Symbol& key : keys) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, function);
            ScriptManager::PushSymbol(L, key);
            lua_pushnumber(L, value);
            lua_pcall(L, 2, 0, 0);
        }
        value += 1.0f;
    }
    luaL_unref(L, LUA_REGISTRYINDEX, function);
    state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_FloorLuaPcallKeyCalls1000)->Unit(benchmark::kMillisecond);

// A script key callback is the C++ path's delivery of the key, then the function run in a script thread of
// its own (on a reused finished coroutine). The floor alone costs about 2.5 C++ callbacks, so floor plus
// delivery already bounds the script path below 0.3x the C++ row (which is printed for comparison): the goal
// is set against the floor instead. Delivery and the thread start cost about as much as the call itself:
// the engine path at least 0.3x the floor's speed.
VH_BENCH_RATIO("BM_ScriptKeyCallbacks1000", "BM_FloorLuaPcallKeyCalls1000", 0.3);

}  // namespace
