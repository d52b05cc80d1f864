// Engine values crossing into scripts and back, beside a bare Lua number round trip in the same run:
// push-and-read of a number through the reflected conversion, a Vector3, a Symbol and a structure of
// twenty members (whose table is made once and then found again through its script object).
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include "foundation/memory/Memory.h"
#include "foundation/threads/Thread.h"
#include "reflection/MetaDescribe.h"
#include "resource/ResourceFinder.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"
#include "stream/Blowfish.h"
#include "support/Ratio.h"

// Twenty float members.
struct BenchRecord20 {
    static constexpr char kMetaTypeName[] = "BenchRecord20";
    float m[20] = {};
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<BenchRecord20>(
            d, {}, MetaMemberSpec{"m0", 0, 0, &MetaClassDescription_Typed<float>::GetMetaClassDescription},
            MetaMemberSpec{"m1", 4, 0, &MetaClassDescription_Typed<float>::GetMetaClassDescription},
            MetaMemberSpec{"m2", 8, 0, &MetaClassDescription_Typed<float>::GetMetaClassDescription},
            MetaMemberSpec{"m3", 12, 0, &MetaClassDescription_Typed<float>::GetMetaClassDescription},
            MetaMemberSpec{"m4", 16, 0, &MetaClassDescription_Typed<float>::GetMetaClassDescription},
            MetaMemberSpec{"m5", 20, 0, &MetaClassDescription_Typed<float>::GetMetaClassDescription},
            MetaMemberSpec{"m6", 24, 0, &MetaClassDescription_Typed<float>::GetMetaClassDescription},
            MetaMemberSpec{"m7", 28, 0, &MetaClassDescription_Typed<float>::GetMetaClassDescription},
            MetaMemberSpec{"m8", 32, 0, &MetaClassDescription_Typed<float>::GetMetaClassDescription},
            MetaMemberSpec{"m9", 36, 0, &MetaClassDescription_Typed<float>::GetMetaClassDescription},
            MetaMemberSpec{"m10", 40, 0, &MetaClassDescription_Typed<float>::GetMetaClassDescription},
            MetaMemberSpec{"m11", 44, 0, &MetaClassDescription_Typed<float>::GetMetaClassDescription},
            MetaMemberSpec{"m12", 48, 0, &MetaClassDescription_Typed<float>::GetMetaClassDescription},
            MetaMemberSpec{"m13", 52, 0, &MetaClassDescription_Typed<float>::GetMetaClassDescription},
            MetaMemberSpec{"m14", 56, 0, &MetaClassDescription_Typed<float>::GetMetaClassDescription},
            MetaMemberSpec{"m15", 60, 0, &MetaClassDescription_Typed<float>::GetMetaClassDescription},
            MetaMemberSpec{"m16", 64, 0, &MetaClassDescription_Typed<float>::GetMetaClassDescription},
            MetaMemberSpec{"m17", 68, 0, &MetaClassDescription_Typed<float>::GetMetaClassDescription},
            MetaMemberSpec{"m18", 72, 0, &MetaClassDescription_Typed<float>::GetMetaClassDescription},
            MetaMemberSpec{"m19", 76, 0, &MetaClassDescription_Typed<float>::GetMetaClassDescription});
    }
};

namespace VH_BENCH_UNIT {

lua_State* State() {
    static lua_State* L = [] {
        Thread::Initialize();
        Memory::Initialize();
        Blowfish::Initialize();
        ResourceFinder::Initialize();
        ScriptManager::Initialize(false, false);
        return ScriptManager::GetState();
    }();
    return L;
}

void BM_BaselineLuaNumberRoundTrip(benchmark::State& state) {
    lua_State* L = State();
    double value = 1.5;
    for (auto _ : state) {
        lua_pushnumber(L, value);
        value = lua_tonumber(L, -1) + 1.0;
        lua_pop(L, 1);
    }
    benchmark::DoNotOptimize(value);
}
BENCHMARK(BM_BaselineLuaNumberRoundTrip);

void BM_ScriptNumberRoundTrip(benchmark::State& state) {
    lua_State* L = State();
    const MetaClassDescription* type = MetaClassDescription_Typed<float>::GetMetaClassDescription();
    float value = 1.5f;
    for (auto _ : state) {
        ScriptManager::PushObject(L, &value, type);
        ScriptManager::ToMetaDescribedObject(L, -1, &value, type);
        lua_pop(L, 1);
    }
    benchmark::DoNotOptimize(value);
}
BENCHMARK(BM_ScriptNumberRoundTrip);

void BM_ScriptVector3RoundTrip(benchmark::State& state) {
    lua_State* L = State();
    Vector3 value(1, 2, 3);
    for (auto _ : state) {
        ScriptManager::PushVector3(L, value);
        ScriptManager::PopVector3(L, -1, value);
        lua_pop(L, 1);
    }
    benchmark::DoNotOptimize(value);
    lua_gc(L, LUA_GCCOLLECT, 0);
}
BENCHMARK(BM_ScriptVector3RoundTrip);

void BM_ScriptSymbolRoundTrip(benchmark::State& state) {
    lua_State* L = State();
    Symbol value("walk_cycle");
    for (auto _ : state) {
        ScriptManager::PushSymbol(L, value);
        value = ScriptManager::PopSymbol(L, -1);
        lua_pop(L, 1);
    }
    benchmark::DoNotOptimize(value);
    lua_gc(L, LUA_GCCOLLECT, 0);
}
BENCHMARK(BM_ScriptSymbolRoundTrip);

void BM_ScriptStructure20RoundTrip(benchmark::State& state) {
    lua_State* L = State();
    const MetaClassDescription* type = MetaClassDescription_Typed<BenchRecord20>::GetMetaClassDescription();
    BenchRecord20 value;
    BenchRecord20 copy;
    for (auto _ : state) {
        ScriptManager::PushObject(L, &value, type);
        ScriptManager::ToMetaDescribedObject(L, -1, &copy, type);
        lua_pop(L, 1);
    }
    benchmark::DoNotOptimize(copy);
    ScriptManager::DeleteAllScriptObjects();
}
BENCHMARK(BM_ScriptStructure20RoundTrip);

// Informative goals: each engine round trip against the bare number round trip.
VH_BENCH_RATIO("BM_ScriptNumberRoundTrip", "BM_BaselineLuaNumberRoundTrip", 0.2);
VH_BENCH_RATIO("BM_ScriptVector3RoundTrip", "BM_BaselineLuaNumberRoundTrip", 0.05);
VH_BENCH_RATIO("BM_ScriptSymbolRoundTrip", "BM_BaselineLuaNumberRoundTrip", 0.05);
VH_BENCH_RATIO("BM_ScriptStructure20RoundTrip", "BM_BaselineLuaNumberRoundTrip", 0.02);

}  // namespace
