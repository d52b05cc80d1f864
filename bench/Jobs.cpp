// Job handles and the event pool against what they replace: a handle copy against a shared pointer
// copy; taking a pooled event for one wait against one event that the thread keeps and reuses,
// signalled, waited on and reset each time (one thread: taking from and giving back to a pool that
// threads share may cost up to that much again), and against a free list of events behind one mutex
// (four threads; events shared by nothing cannot be matched by any shared pool there).
#include <benchmark/benchmark.h>

#include <memory>
#include <mutex>
#include <vector>

#include "jobs/EventPool.h"
#include "jobs/Job.h"
#include "jobs/JobHandleBase.h"
#include "platform/posix/Event.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

class BenchJob : public Job {
public:
    BenchJob() : Job(1, JobPriorityKey{}, 0) {}
    Job* PerformOperation(JobThread*) override { return nullptr; }
};

EventPool& SharedPool() {
    static EventPool pool;
    return pool;
}


static void BM_JobHandleCopyRelease(benchmark::State& state) {
    static BenchJob job;  // the hold is never dropped: never freed
    JobHandleBase handle(&job);
    for (auto _ : state) {
        JobHandleBase copy = handle;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_JobHandleCopyRelease)->UseRealTime()->Threads(1)->Threads(4);

static void BM_BaselineSharedPtrCopyRelease(benchmark::State& state) {
    static std::shared_ptr<int> shared = std::make_shared<int>(1);
    for (auto _ : state) {
        std::shared_ptr<int> copy = shared;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_BaselineSharedPtrCopyRelease)->UseRealTime()->Threads(1)->Threads(4);

static void BM_EventPoolAllocateSignalRelease(benchmark::State& state) {
    EventPool& pool = SharedPool();
    for (auto _ : state) {
        EventPoolRef ref = pool.Allocate();
        pool.Signal(ref);
        benchmark::DoNotOptimize(pool.TryWait(ref));
        pool.Release(ref);
    }
}
BENCHMARK(BM_EventPoolAllocateSignalRelease)->UseRealTime()->Threads(1)->Threads(4);

// A thread that needs an event for one wait at a time keeps one and resets it after each use.
static void BM_BaselineReusedEvent(benchmark::State& state) {
    Event event(false);
    for (auto _ : state) {
        event.Signal();
        benchmark::DoNotOptimize(event.TryWait());
        event.Reset();
    }
}
BENCHMARK(BM_BaselineReusedEvent)->UseRealTime()->Threads(1);

// The same reuse through one mutex-guarded free list of events: what the pool would cost with a lock on
// every take and give-back.
static void BM_BaselineMutexFreeListEvents(benchmark::State& state) {
    static std::mutex lock;
    static std::vector<std::unique_ptr<Event>> free = [] {
        std::vector<std::unique_ptr<Event>> events;
        for (int i = 0; i < 64; ++i) events.push_back(std::make_unique<Event>(false));
        return events;
    }();
    for (auto _ : state) {
        std::unique_ptr<Event> event;
        {
            std::lock_guard<std::mutex> guard(lock);
            event = std::move(free.back());
            free.pop_back();
        }
        event->Signal();
        benchmark::DoNotOptimize(event->TryWait());
        event->Reset();
        std::lock_guard<std::mutex> guard(lock);
        free.push_back(std::move(event));
    }
}
BENCHMARK(BM_BaselineMutexFreeListEvents)->UseRealTime()->Threads(1)->Threads(4);

VH_BENCH_RATIO("BM_JobHandleCopyRelease/real_time/threads:1",
               "BM_BaselineSharedPtrCopyRelease/real_time/threads:1", 0.8);
VH_BENCH_RATIO("BM_JobHandleCopyRelease/real_time/threads:4",
               "BM_BaselineSharedPtrCopyRelease/real_time/threads:4", 0.7);
VH_BENCH_RATIO("BM_EventPoolAllocateSignalRelease/real_time/threads:1", "BM_BaselineReusedEvent/real_time/threads:1",
               0.5);
VH_BENCH_RATIO("BM_EventPoolAllocateSignalRelease/real_time/threads:4",
               "BM_BaselineMutexFreeListEvents/real_time/threads:4", 1.0);

}  // namespace
