// Callback lists and the thread pool.
//  - CallbacksBase::Call over 1, 8 and 64 free-function callbacks, against a vector of
//    std::function called in a loop (the baseline). Calling allocates nothing.
//  - Thread-pool round trip: queue one item that posts a semaphore and wait for it, against a
//    plain thread woken and answered through two semaphores (the baseline).
#include <benchmark/benchmark.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "foundation/services/ThreadPool.h"
#include "foundation/threads/Thread.h"
#include "platform/posix/PlatformSemaphore.h"
#include "reflection/Callbacks.h"

namespace VH_BENCH_UNIT {

int gSink = 0;

void AddValue(int v) {
    benchmark::DoNotOptimize(gSink += v);
}

void BM_CallbacksBaseCall(benchmark::State& state) {
    CallbacksBase list;
    for (int64_t i = 0; i < state.range(0); ++i) list.AddCallbackBase(new FunctionImpl<void(int)>(&AddValue));
    int value = 1;
    for (auto _ : state) benchmark::DoNotOptimize(list.Call(&value, nullptr));
    state.SetItemsProcessed(state.iterations());
    state.counters["calls/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CallbacksBaseCall)->Arg(1)->Arg(8)->Arg(64);

void BM_Baseline_StdFunctionVector(benchmark::State& state) {
    std::vector<std::function<void(int)>> list;
    for (int64_t i = 0; i < state.range(0); ++i) list.emplace_back(&AddValue);
    int value = 1;
    for (auto _ : state) {
        for (auto& f : list) f(value);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["calls/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Baseline_StdFunctionVector)->Arg(1)->Arg(8)->Arg(64);

void BM_ThreadPoolRoundTrip(benchmark::State& state) {
    Thread::Initialize();
    ThreadPool_Default pool(eThreadPool_HTTP, "HTTP");
    pool.SetMaxThreads(1, 0);
    PlatformSemaphore done(0);
    auto post = [](void* arg) { static_cast<PlatformSemaphore*>(arg)->Post(); };
    for (auto _ : state) {
        pool.QueueUserWorkItem(post, &done);
        done.Wait();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ThreadPoolRoundTrip)->UseRealTime();

void BM_Baseline_ThreadSemaphorePingPong(benchmark::State& state) {
    PlatformSemaphore request(0), reply(0);
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        for (;;) {
            request.Wait();
            if (stop) return;
            reply.Post();
        }
    });
    for (auto _ : state) {
        request.Post();
        reply.Wait();
    }
    stop = true;
    request.Post();
    worker.join();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Baseline_ThreadSemaphorePingPong)->UseRealTime();

}  // namespace
