// Content synchronization's progress threads. The per-frame cost of 100 running progress threads (the
// script threads NetworkAPICloudSyncContent starts, each polling the progress record of a transfer that has
// not finished), beside resuming 100 empty script threads (reported, no goal): once before any report
// arrived, and once with 1 of 3 GiB reported, when each thread also starts the script's progress function
// every frame (the empty threads each wait for the next frame in a Lua loop). The transfers never reach a
// network: the sign-in each request waits for first is held until the row ends, and then refused, which
// finishes every record.
#include <benchmark/benchmark.h>
#include <ftw.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <lua.hpp>
#include <string>
#include <utility>
#include <vector>

#include "../tests/bindings/BindingWorld.h"
#include "foundation/Metrics.h"
#include "foundation/memory/WeakPtr.h"
#include "jobs/MainThreadActions.h"
#include "net/CloudLocation.h"
#include "net/NetworkCloudSync.h"
#include "net/NetworkCloudSyncFileManager.h"
#include "script/ScriptThread.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

constexpr int kThreads = 100;

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
    return std::remove(path);
}

// The sign-ins the requests wait for, held until the row lets them go.
std::vector<std::pair<void (*)(const String&, void*), void*>> gHeldSignIns;
bool HoldSignIn(void (*done)(const String& error, void* userData), void* userData) {
    gHeldSignIns.emplace_back(done, userData);
    return true;
}

// A binding world with the cloud service over scratch "<CloudUser>/" and "<CloudUserSpace>/" folders, no
// account token and the holding sign-in, and the script's progress function.
struct ProgressWorld {
    BindingWorld mWorld;
    std::string mRoot;
    Ptr<ResourceConcreteLocation> mCloudUser;
    Ptr<ResourceConcreteLocation> mSpace;

    ProgressWorld() {
        if (!mWorld.Start()) std::abort();
        char path[] = "/tmp/vh-bench-netapi-XXXXXX";
        if (mkdtemp(path) == nullptr) std::abort();
        mRoot = path;
        for (const char* folder : {"/cloud", "/space"})
            if (mkdir((mRoot + folder).c_str(), 0700) != 0) std::abort();
        mCloudUser = ResourceLocationFactory::CreateDirectory(Symbol("<CloudUser>/"),
                                                              String((mRoot + "/cloud").c_str()), false);
        mSpace = ResourceLocationFactory::CreateDirectory(Symbol("<CloudUserSpace>/"),
                                                          String((mRoot + "/space").c_str()), false);
        if (!mCloudUser || !mSpace) std::abort();
        NetworkCloudSyncFileManager::Initialize();
        NetworkCloudSync::Initialize();
        NetworkCloudSync::SetCredentialUpload(&HoldSignIn);
        if (luaL_dostring(mWorld.L, "function BenchProgress(fraction, done, total) end") != LUA_OK)
            std::abort();
    }
    ~ProgressWorld() { nftw(mRoot.c_str(), RemoveEntry, 8, FTW_DEPTH | FTW_PHYS); }
};

ProgressWorld& GetProgressWorld() {
    static ProgressWorld* world = new ProgressWorld();  // kept for the run, as the other binding rooms are
    return *world;
}

void Frame(lua_State* L) {
    ++Metrics::mFrameNum;
    ScriptThread::Update(L);
}

// The threads started since `before` was taken.
std::vector<WeakPtr<ScriptThread>> NewProgressThreads(const std::vector<ScriptThread*>& before) {
    std::vector<WeakPtr<ScriptThread>> threads;
    for (ScriptThread* thread : ScriptThread::GetThreads())
        if (std::find(before.begin(), before.end(), thread) == before.end() && !thread->IsDead())
            threads.emplace_back(thread);
    return threads;
}

// Starts the transfers of "<prefix>1" ... with their progress threads; false when one did not start.
bool StartTransfers(ProgressWorld& world, const char* prefix, int count) {
    return world.mWorld.Eval(
               "for i = 1, " + std::to_string(count) + " do if not NetworkAPICloudSyncContent('" + prefix +
               "' .. i, false, '', 'BenchProgress') then return false end end return true") == "true";
}

// Reports `done` of `total` bytes to the transfers named "<prefix>...", through each one's progress
// callback as the transfer layer calls it.
void ReportProgress(const char* prefix, uint64_t done, uint64_t total) {
    const std::string start(prefix);
    for (auto& [name, location] : NetworkCloudSync::Get()->GetLocations()) {
        const CloudSyncCallbacks& callbacks = location.mCallbacks;
        if (std::string(name.c_str()).rfind(start, 0) == 0 && callbacks.mpProgress != nullptr)
            callbacks.mpProgress(name, false, done, total, callbacks.mpProgressUserData);
    }
}

// Refuses the held sign-ins: each transfer fails and its record is finished; its thread frees it and ends.
void EndTransfers(lua_State* L) {
    for (auto& [done, data] : gHeldSignIns) done(String("Bench Over"), data);
    gHeldSignIns.clear();
    MainThreadActions::UpdateConditionalQueue(4 * kThreads);
    for (int i = 0; i < 3; ++i) Frame(L);
}

int CountAlive(const std::vector<WeakPtr<ScriptThread>>& threads) {
    return static_cast<int>(std::count_if(threads.begin(), threads.end(),
                                          [](const WeakPtr<ScriptThread>& thread) { return thread.get() != nullptr; }));
}

void RunProgressThreads(benchmark::State& state, bool reported) {
    ProgressWorld& world = GetProgressWorld();
    lua_State* L = world.mWorld.L;
    const std::vector<ScriptThread*> before = ScriptThread::GetThreads();
    const bool started = StartTransfers(world, "bench", kThreads);
    const std::vector<WeakPtr<ScriptThread>> threads = NewProgressThreads(before);
    if (!started || threads.size() != size_t(kThreads)) {
        state.SkipWithError("the transfers did not start");
        EndTransfers(L);
        return;
    }
    if (reported) ReportProgress("bench", 1ull << 30, 3ull << 30);
    for (auto _ : state) Frame(L);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kThreads);
    const int alive = CountAlive(threads);
    EndTransfers(L);
    if (alive != kThreads)
        state.SkipWithError("progress threads ended while their records were not finished");
    else if (CountAlive(threads) != 0)
        state.SkipWithError("a progress thread outlived its finished record");
}

void BM_ProgressThreadsFrame(benchmark::State& state) {
    RunProgressThreads(state, false);
}
BENCHMARK(BM_ProgressThreadsFrame);

void BM_ProgressThreadsReportedFrame(benchmark::State& state) {
    RunProgressThreads(state, true);
}
BENCHMARK(BM_ProgressThreadsReportedFrame);

// The same number of script threads that do nothing but wait for the next frame.
void BM_EmptyThreadsFrame(benchmark::State& state) {
    ProgressWorld& world = GetProgressWorld();
    lua_State* L = world.mWorld.L;
    const int before = ScriptThread::Count();
    world.mWorld.Eval(
        "benchEmpty = {} for i = 1, " + std::to_string(kThreads) +
        " do benchEmpty[i] = ThreadStart(function() while true do WaitForNextFrame() end end) end");
    Frame(L);
    if (ScriptThread::Count() != before + kThreads) state.SkipWithError("the empty threads did not start");
    for (auto _ : state) Frame(L);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kThreads);
    world.mWorld.Eval("for _, t in ipairs(benchEmpty) do ThreadKill(t) end benchEmpty = nil");
    Frame(L);
}
BENCHMARK(BM_EmptyThreadsFrame);

VH_BENCH_RATIO("BM_ProgressThreadsFrame", "BM_EmptyThreadsFrame", 0.0);
VH_BENCH_RATIO("BM_ProgressThreadsReportedFrame", "BM_EmptyThreadsFrame", 0.0);

}  // namespace VH_BENCH_UNIT
