// The script runtime's hot paths beside baselines measured in the same run: the Lua allocator against
// Lua's own on one table-and-string script; resuming 1,000 threads that wait for the next frame against
// resuming the same coroutines by hand; loading a 1 MB enciphered script from a shipped location against
// compiling its text straight from memory; a script loop under the limits' count hook against the same loop
// with no hook.
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/Metrics.h"
#include "foundation/memory/Memory.h"
#include "foundation/threads/Thread.h"
#include "resource/ResourceConcreteLocation.h"
#include "resource/ResourceShippedLocations.h"
#include "script/LuaHeap.h"
#include "script/ScriptManager.h"
#include "script/ScriptThread.h"
#include "stream/Blowfish.h"
#include "stream/DataStreamFactory.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

const char kWorkload[] =
    "local t = {}\n"
    "for i = 1, 2000 do t[i] = { name = 'item' .. i, value = i * 3, list = { i, i + 1, i + 2 } } end\n"
    "local s = {}\n"
    "for i = 1, #t do s[#s + 1] = t[i].name .. ':' .. t[i].value end\n"
    "return table.concat(s, ',')\n";

void RunWorkload(benchmark::State& state, lua_State* L) {
    luaL_openlibs(L);
    for (auto _ : state) {
        if (luaL_loadstring(L, kWorkload) != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK) state.SkipWithError("script failed");
        lua_settop(L, 0);
        lua_gc(L, LUA_GCCOLLECT, 0);
    }
    lua_close(L);
}

bool Setup() {
    Thread::Initialize();
    Memory::Initialize();
    Blowfish::Initialize();
    ScriptManager::GetLuaHeap().Initialize();
    return true;
}
const bool sReady = Setup();

void BM_LuaReallocFuncScript(benchmark::State& state) {
    RunWorkload(state, lua_newstate(LuaReallocFunc, nullptr));
}
BENCHMARK(BM_LuaReallocFuncScript);

void BM_BaselineLuaAllocatorScript(benchmark::State& state) {
    RunWorkload(state, luaL_newstate());
}
BENCHMARK(BM_BaselineLuaAllocatorScript);
VH_BENCH_RATIO("BM_LuaReallocFuncScript", "BM_BaselineLuaAllocatorScript", 0.8);

// A script loop of plain arithmetic run through the engine's protected call, so the script limits' count
// hook checks its clock and memory every few instructions, against the same loop in the same state with the
// hook taken off.
const char kLoop[] = "local s = 0 for i = 1, 200000 do s = s + i % 7 end return s";

void RunLoop(benchmark::State& state, bool withHook) {
    ScriptManager::Initialize(false, false);
    lua_State* L = ScriptManager::GetState();
    if (!withHook) lua_sethook(L, nullptr, 0, 0);
    for (auto _ : state) {
        if (luaL_loadstring(L, kLoop) != LUA_OK || !ScriptManager::VHPCall(L, 0, 1)) state.SkipWithError("loop failed");
        lua_settop(L, 0);
    }
    ScriptManager::Shutdown();
}

void BM_ScriptLoopWithLimitsHook(benchmark::State& state) {
    RunLoop(state, true);
}
BENCHMARK(BM_ScriptLoopWithLimitsHook);

void BM_BaselineScriptLoopNoHook(benchmark::State& state) {
    RunLoop(state, false);
}
BENCHMARK(BM_BaselineScriptLoopNoHook);
// The count hook makes the interpreter count every instruction and call it every thousandth: at most a
// tenth slower than no hook at all.
VH_BENCH_RATIO("BM_ScriptLoopWithLimitsHook", "BM_BaselineScriptLoopNoHook", 0.9);

constexpr int kThreads = 1000;

void BM_ResumeNextFrameThreads(benchmark::State& state) {
    ScriptManager::Initialize(false, false);
    lua_State* L = ScriptManager::GetState();
    luaL_loadstring(L, "for i = 1, 1000 do ThreadStart(function() while true do WaitForNextFrame() end end) end");
    lua_pcall(L, 0, 0, 0);
    if (ScriptThread::Count() != kThreads) state.SkipWithError("threads not started");
    for (auto _ : state) {
        ++Metrics::mFrameNum;
        ScriptThread::Update(L);
    }
    ScriptManager::Shutdown();
}
BENCHMARK(BM_ResumeNextFrameThreads);

// The same 1,000 waiting coroutines resumed one after another with no engine bookkeeping.
void BM_BaselineResumeCoroutines(benchmark::State& state) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    luaL_loadstring(L, "local co = {} for i = 1, 1000 do co[i] = coroutine.create(function() while true do "
                       "coroutine.yield() end end) end return co");
    lua_pcall(L, 0, 1, 0);
    std::vector<lua_State*> coroutines;
    for (int i = 1; i <= kThreads; ++i) {
        lua_rawgeti(L, 1, i);
        coroutines.push_back(lua_tothread(L, -1));
        lua_pop(L, 1);
    }
    for (auto _ : state) {
        for (lua_State* co : coroutines) {
            lua_resume(co, L, 0);
            lua_settop(co, 0);
        }
    }
    lua_close(L);
}
BENCHMARK(BM_BaselineResumeCoroutines);
// Each engine resume also finds the calling thread through the registry, records its wait and checks
// the collector's pressure, which the bare coroutines skip.
VH_BENCH_RATIO("BM_ResumeNextFrameThreads", "BM_BaselineResumeCoroutines", 0.35);

// One enciphered file held in memory, as a shipped location.
class BenchScriptLocation : public ResourceConcreteLocation {
public:
    BenchScriptLocation() : ResourceConcreteLocation(Symbol("bench scripts"), eResourceLocationList_Main) {}
    std::string mBytes;
    using ResourceConcreteLocation::GetResources;
    bool GetResources(Set<Symbol>& names, const StringMask*) override {
        names.insert(Symbol("big.lua"));
        return true;
    }
    ResourceAddress GetResourceAddress() const override { return ResourceAddress(String("/mem/bench/")); }
    bool HasResource(const Symbol& name) override { return name == Symbol("big.lua"); }
    ResourceAccessType GetAccess(const Symbol&) override { return eResourceAccess_Read; }
    bool SetAccess(const Symbol&, ResourceAccessType) override { return false; }
    bool Lock(const Symbol&) override { return false; }
    bool Unlock(const Symbol&) override { return false; }
    bool GetResourceInfo(const Symbol&, ResourceInfo&) override { return false; }
    String GetResourceName(const Symbol&) override { return String("big.lua"); }
    Ptr<DataStream> Open(const Symbol& name, ResourceAccessType, ResourceOpenType) override {
        return DataStreamFactory::CreateMemoryStream(name, mBytes.data(), mBytes.size());
    }
    bool Delete(const Symbol&) override { return false; }
    Ptr<DataStream> InternalCreate(const String&, ResourceAccessType) override { return nullptr; }
};

std::string MegabyteOfSource() {
    std::string text;
    char line[96];
    for (int i = 0; text.size() < (1u << 20); ++i) {
        std::snprintf(line, sizeof(line), "v%d = { x = %d, y = 'text %d' }\n", i % 150, i, i);
        text += line;
    }
    return text;
}

void BM_LoadResource1MB(benchmark::State& state) {
    static BenchScriptLocation* location = new BenchScriptLocation();
    const std::string text = MegabyteOfSource();
    location->mBytes = std::string(4, '\0') + text;
    ScriptManager::EncryptInternal(location->mBytes.data(), static_cast<unsigned>(location->mBytes.size()),
                                   *Blowfish::Get());
    ResourceShippedLocations::Add(Symbol("bench scripts"), 0);
    ScriptManager::Initialize(false, false);
    lua_State* L = ScriptManager::GetState();
    for (auto _ : state) {
        if (ScriptManager::LoadResource(L, "big.lua") != LUA_OK) state.SkipWithError("load failed");
        lua_settop(L, 0);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    ScriptManager::Shutdown();
}
BENCHMARK(BM_LoadResource1MB)->Unit(benchmark::kMillisecond);

void BM_BaselineLoadBuffer1MB(benchmark::State& state) {
    const std::string text = MegabyteOfSource();
    lua_State* L = luaL_newstate();
    for (auto _ : state) {
        if (luaL_loadbuffer(L, text.data(), text.size(), "big.lua") != LUA_OK) state.SkipWithError("load failed");
        lua_settop(L, 0);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    lua_close(L);
}
BENCHMARK(BM_BaselineLoadBuffer1MB)->Unit(benchmark::kMillisecond);
VH_BENCH_RATIO("BM_LoadResource1MB", "BM_BaselineLoadBuffer1MB", 0.5);

}  // namespace
