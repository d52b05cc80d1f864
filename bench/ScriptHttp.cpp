// Script HTTP requests: 1,000 HttpGetAsync calls to the loopback HTTPS server with their callbacks run by
// the callback queue, beside the same 1,000 requests made through Http::FetchString from C++ work items on
// the same "HTTP" pool (goal: at least 0.8x its speed). HttpParseJson of ScriptJSON's document (about 1 MB)
// beside the parser alone on the same text in the same state (reported: the binding's own cost).
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "../tests/bindings/BindingWorld.h"
#include "../tests/support/LoopbackHttpsServer.h"
#include "foundation/services/ThreadPool.h"
#include "net/Http.h"
#include "net/PlatformHttp.h"
#include "script/LuaCallback.h"
#include "script/LuaJson.h"
#include "support/Ratio.h"

namespace bench_ScriptJSON {
// The document of bench/ScriptJSON.cpp.
const std::string& Document();
}  // namespace bench_ScriptJSON

namespace VH_BENCH_UNIT {

constexpr int kRequests = 1000;

struct FetchItem {
    const std::string* mpUrl;
    std::atomic<int>* mpDone;
};

void FetchOnPool(void* data) {
    auto* item = static_cast<FetchItem*>(data);
    Map<String, String> headers;
    Http::Response response;
    if (Http::FetchString(String(item->mpUrl->c_str()), Http::eMethod_Get, String(), 30, headers, response))
        item->mpDone->fetch_add(1, std::memory_order_acq_rel);
    delete item;
}

// Queues `count` fetches of the URL on the "HTTP" pool and waits for them.
bool FetchAllOnPool(const std::string& url, int count) {
    ThreadPool* pool = ThreadPool::Get(eThreadPool_HTTP);
    std::atomic<int> done{0};
    for (int i = 0; i < count; ++i)
        if (pool == nullptr || !pool->QueueUserWorkItem(&FetchOnPool, new FetchItem{&url, &done})) return false;
    while (done.load(std::memory_order_acquire) < count) std::this_thread::sleep_for(std::chrono::microseconds(50));
    return true;
}

struct HttpWorld {
    HttpWorld() {
        if (!world.Start() || !server.StartError().empty()) std::abort();
        vhtest::HttpsAnswer answer;
        answer.body = "{\"ok\":true}";
        server.Route("/x", answer);
        ThreadPool::Initialize();
        Http::Initialize();
        PlatformHttp::SetTestTrust(server.CaPem());
        url = server.Url("/x");
        const std::string setup = "benchUrl = '" + url + "' benchDone = 0 function benchAnswer(body, ok) "
                                  "if ok then benchDone = benchDone + 1 end end";
        if (luaL_dostring(world.L, setup.c_str()) != LUA_OK) std::abort();
        // The connection and the transfer handles are made before either row is timed.
        if (!FetchAllOnPool(url, 20)) std::abort();
    }
    BindingWorld world;
    vhtest::LoopbackHttpsServer server{vhtest::LoopbackHttpsServer::Leaf::kLoopbackAddress, 1 << 24};
    std::string url;
};

HttpWorld& GetHttpWorld() {
    static HttpWorld* world = new HttpWorld();  // kept for the run: its pool and server outlive the rows
    return *world;
}

int DoneCount(lua_State* L) {
    lua_getglobal(L, "benchDone");
    const int done = static_cast<int>(lua_tointeger(L, -1));
    lua_pop(L, 1);
    return done;
}

void BM_ScriptHttpGetAsync1000(benchmark::State& state) {
    HttpWorld& http = GetHttpWorld();
    lua_State* L = http.world.L;
    for (auto _ : state) {
        if (luaL_dostring(L, "benchDone = 0 for i = 1, 1000 do HttpGetAsync(benchUrl, 'benchAnswer') end") != LUA_OK)
            state.SkipWithError("script failed");
        // The frame's callback pass, as ScriptManager::Update runs it.
        while (DoneCount(L) < kRequests) {
            LuaCallback::CallQueued(L);
            if (DoneCount(L) < kRequests) std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRequests);
}
BENCHMARK(BM_ScriptHttpGetAsync1000)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_BaselineFetchStringOnPool1000(benchmark::State& state) {
    HttpWorld& http = GetHttpWorld();
    for (auto _ : state)
        if (!FetchAllOnPool(http.url, kRequests)) state.SkipWithError("queue");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRequests);
}
BENCHMARK(BM_BaselineFetchStringOnPool1000)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ScriptHttpParseJson(benchmark::State& state) {
    lua_State* L = GetHttpWorld().world.L;
    const std::string& text = bench_ScriptJSON::Document();
    lua_getglobal(L, "HttpParseJson");
    const int function = lua_gettop(L);
    for (auto _ : state) {
        lua_pushvalue(L, function);
        lua_pushlstring(L, text.data(), text.size());
        if (lua_pcall(L, 1, 1, 0) != LUA_OK || !lua_istable(L, -1)) state.SkipWithError("parse failed");
        lua_settop(L, function);
    }
    lua_settop(L, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ScriptHttpParseJson)->Unit(benchmark::kMillisecond);

void BM_BaselineLuaJsonParserSameState(benchmark::State& state) {
    lua_State* L = GetHttpWorld().world.L;
    const std::string& text = bench_ScriptJSON::Document();
    for (auto _ : state) {
        LuaJsonParser parser(L);
        if (!parser.Read(text.data(), text.size())) state.SkipWithError("read failed");
        lua_settop(L, 0);
    }
    lua_gc(L, LUA_GCCOLLECT, 0);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_BaselineLuaJsonParserSameState)->Unit(benchmark::kMillisecond);

}  // namespace VH_BENCH_UNIT

VH_BENCH_RATIO("BM_ScriptHttpGetAsync1000/iterations:5/real_time", "BM_BaselineFetchStringOnPool1000/iterations:5/real_time",
               0.8);
VH_BENCH_RATIO("BM_ScriptHttpParseJson", "BM_BaselineLuaJsonParserSameState", 0.0);
