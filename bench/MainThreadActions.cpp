// Round trip of a blocking main-thread request: a worker thread asks, the main thread (the benchmark's
// own thread) pumps the main queue as the engine frame does, the worker wakes with the answer. Against
// the same exchange through a plain queue of std::function under a mutex and condition variable.
#include "jobs/MainThreadActions.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "foundation/threads/Thread.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

class AnswerAction : public MTQueuedAction {
public:
    int mAnswer = 0;

protected:
    void DoExecute() override { mAnswer = 42; }
    void* DoGetResults() override { return &mAnswer; }
};

void BM_MainThreadRequestRoundTrip(benchmark::State& state) {
    Thread::Initialize();
    MainThreadActions::Initialize();
    MainThreadActions* queue = MainThreadActions::Instance();
    std::atomic<bool> stop{false};
    std::atomic<long> answered{0};
    std::thread worker([&] {
        while (!stop.load(std::memory_order_acquire)) {
            Ptr<MTQueuedAction> action(new AnswerAction);
            if (queue->DealWithRequest(action.get()) == MTQueuedAction::kNoTicket) break;
            answered.fetch_add(1, std::memory_order_release);
        }
    });
    long expected = 0;
    for (auto _ : state) {
        ++expected;
        while (answered.load(std::memory_order_acquire) < expected) MainThreadActions::UpdateMainQueue(6);
    }
    stop.store(true, std::memory_order_release);
    // The worker may be blocked in one last request: shutting the queues down wakes it with failure.
    MainThreadActions::Shutdown();
    worker.join();
    MainThreadActions::Initialize();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MainThreadRequestRoundTrip)->UseRealTime();

// The baseline: the worker pushes a std::function and waits on a condition variable for its answer;
// the main thread pops and runs what is queued.
void BM_BaselineFunctionQueueRoundTrip(benchmark::State& state) {
    std::mutex lock;
    std::condition_variable answeredSignal;
    std::deque<std::function<void()>> requests;
    std::atomic<bool> stop{false};
    std::atomic<long> answered{0};
    std::thread worker([&] {
        while (!stop.load(std::memory_order_acquire)) {
            bool done = false;
            int answer = 0;
            std::unique_lock<std::mutex> guard(lock);
            requests.push_back([&] {
                answer = 42;
                done = true;
            });
            answeredSignal.wait(guard, [&] { return done || stop.load(std::memory_order_acquire); });
            if (!done) break;
            benchmark::DoNotOptimize(answer);
            answered.fetch_add(1, std::memory_order_release);
        }
    });
    long expected = 0;
    for (auto _ : state) {
        ++expected;
        while (answered.load(std::memory_order_acquire) < expected) {
            std::function<void()> request;
            {
                std::lock_guard<std::mutex> guard(lock);
                if (!requests.empty()) {
                    request = std::move(requests.front());
                    requests.pop_front();
                    request();
                }
            }
            if (request) answeredSignal.notify_all();
        }
    }
    {
        std::lock_guard<std::mutex> guard(lock);
        stop.store(true, std::memory_order_release);
    }
    answeredSignal.notify_all();
    worker.join();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BaselineFunctionQueueRoundTrip)->UseRealTime();
VH_BENCH_RATIO("BM_MainThreadRequestRoundTrip/real_time", "BM_BaselineFunctionQueueRoundTrip/real_time", 0.5);

}  // namespace
