// The job scheduler against a plain worker pool: a queue of std::function under one mutex and condition
// variable, served by as many std::threads as the scheduler has workers that may run at once. Rows:
// a batch of no-op jobs on one worker and on all workers, and the latency of a chain of three jobs each
// started by the completion of the one before.
#include "jobs/JobScheduler.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/threads/Thread.h"
#include "jobs/EventPool.h"
#include "jobs/JobSchedulerLock.h"
#include "platform/posix/SystemInfo.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

constexpr int kBatch = 1000;

uint32_t AllGroups() {
    return std::max(1u, SystemInfo::OnlineProcessorCount());
}

// The scheduler with `groups` groups for the length of one benchmark row.
struct SchedulerScope {
    explicit SchedulerScope(uint32_t groups) {
        Thread::Initialize();
        EventPool::Initialize();
        JobScheduler::Initialize(groups);
    }
    ~SchedulerScope() {
        JobScheduler::Shutdown();
        EventPool::Shutdown();
    }
};

void NoOp(void*, JobThread*) {}

// The baseline pool.
class PlainPool {
public:
    explicit PlainPool(unsigned threads) {
        for (unsigned i = 0; i < threads; ++i) mThreads.emplace_back([this] { Serve(); });
    }
    ~PlainPool() {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mStop = true;
        }
        mWake.notify_all();
        for (std::thread& thread : mThreads) thread.join();
    }
    void Submit(std::function<void()> work) {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mQueue.push_back(std::move(work));
        }
        mWake.notify_one();
    }

private:
    void Serve() {
        for (;;) {
            std::function<void()> work;
            {
                std::unique_lock<std::mutex> lock(mMutex);
                mWake.wait(lock, [this] { return mStop || !mQueue.empty(); });
                if (mQueue.empty()) return;
                work = std::move(mQueue.front());
                mQueue.pop_front();
            }
            work();
        }
    }

    std::mutex mMutex;
    std::condition_variable mWake;
    std::deque<std::function<void()>> mQueue;
    bool mStop = false;
    std::vector<std::thread> mThreads;
};

// Counts finished baseline work and lets the submitter wait for a number of them.
struct Countdown {
    std::mutex mMutex;
    std::condition_variable mDone;
    int mLeft = 0;
    void Reset(int count) {
        std::lock_guard<std::mutex> lock(mMutex);
        mLeft = count;
    }
    void Arrive() {
        std::lock_guard<std::mutex> lock(mMutex);
        if (--mLeft == 0) mDone.notify_all();
    }
    void Wait() {
        std::unique_lock<std::mutex> lock(mMutex);
        mDone.wait(lock, [this] { return mLeft == 0; });
    }
};

void RunSchedulerBatch(benchmark::State& state, uint32_t groups) {
    SchedulerScope scope(groups);
    JobScheduler& scheduler = *JobScheduler::Get();
    std::vector<JobHandleBase> handles(kBatch);
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i)
            handles[i] = scheduler.AsyncExecute(&NoOp, nullptr, JobScheduler::eJobType_Processing,
                                                JobPriorityKey{}, 0);
        JobHandleBase all = JobHandleBase::CombineHandles(handles.data(), handles.size());
        scheduler.Wait(all, nullptr);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void RunPlainBatch(benchmark::State& state, unsigned threads) {
    PlainPool pool(threads);
    Countdown countdown;
    for (auto _ : state) {
        countdown.Reset(kBatch);
        for (int i = 0; i < kBatch; ++i) pool.Submit([&countdown] { countdown.Arrive(); });
        countdown.Wait();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

static void BM_SchedulerNoOpJobsOneWorker(benchmark::State& state) {
    RunSchedulerBatch(state, 1);
}
BENCHMARK(BM_SchedulerNoOpJobsOneWorker)->UseRealTime();

static void BM_BaselinePlainPoolNoOpOneThread(benchmark::State& state) {
    RunPlainBatch(state, 1);
}
BENCHMARK(BM_BaselinePlainPoolNoOpOneThread)->UseRealTime();

// The floor under the one-worker row: the least any scheduler must do for a batch on one worker. Each job
// is a record of its own, made by the submitter, that crosses to one other thread, which runs it and marks
// it finished, and the submitter waits until every record of the batch is marked. The hand-over is at its
// cheapest: the submitter pushes each record on a list with one compare-and-exchange, the worker never
// sleeps and takes the whole list at once whenever it has run dry, and the wait spins: no lock, no
// wake-up, no handle, no priority, no slot. Whatever the machine charges for a line moving between two
// processors, both rows pay it.
struct FloorJob {
    std::atomic<bool> mDone{false};
    FloorJob* mpNext = nullptr;
    void (*mpFunction)(void*, JobThread*) = nullptr;
    void* mpData = nullptr;
};

class FloorOneWorker {
public:
    FloorOneWorker() : mThread([this] { Serve(); }) {}
    ~FloorOneWorker() {
        mStop.store(true, std::memory_order_release);
        mThread.join();
    }
    void Submit(FloorJob* job) {
        FloorJob* head = mIntake.load(std::memory_order_relaxed);
        do {
            job->mpNext = head;
        } while (
            !mIntake.compare_exchange_weak(head, job, std::memory_order_release, std::memory_order_relaxed));
    }

private:
    void Serve() {
        while (!mStop.load(std::memory_order_acquire)) {
            FloorJob* newest = mIntake.load(std::memory_order_relaxed)
                                   ? mIntake.exchange(nullptr, std::memory_order_acquire)
                                   : nullptr;
            if (!newest) {
                CpuRelax();
                continue;
            }
            // Newest first: run them in the order they came.
            FloorJob* oldest = nullptr;
            while (newest) {
                FloorJob* next = newest->mpNext;
                newest->mpNext = oldest;
                oldest = newest;
                newest = next;
            }
            while (oldest) {
                FloorJob* next = oldest->mpNext;
                oldest->mpFunction(oldest->mpData, nullptr);
                oldest->mDone.store(true, std::memory_order_release);
                oldest = next;
            }
        }
    }
    alignas(64) std::atomic<FloorJob*> mIntake{nullptr};
    alignas(64) std::atomic<bool> mStop{false};
    std::thread mThread;
};

static void BM_FloorHandOverNoOpOneWorker(benchmark::State& state) {
    FloorOneWorker worker;
    std::vector<FloorJob*> jobs(kBatch);
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            jobs[i] = new FloorJob;
            jobs[i]->mpFunction = &NoOp;
            worker.Submit(jobs[i]);
        }
        for (FloorJob* job : jobs) {
            while (!job->mDone.load(std::memory_order_acquire)) CpuRelax();
            delete job;
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_FloorHandOverNoOpOneWorker)->UseRealTime();

static void BM_SchedulerNoOpJobsAllWorkers(benchmark::State& state) {
    RunSchedulerBatch(state, AllGroups());
}
BENCHMARK(BM_SchedulerNoOpJobsAllWorkers)->UseRealTime();

static void BM_BaselinePlainPoolNoOpAllThreads(benchmark::State& state) {
    RunPlainBatch(state, AllGroups());
}
BENCHMARK(BM_BaselinePlainPoolNoOpAllThreads)->UseRealTime();

static void BM_SchedulerChainOfThree(benchmark::State& state) {
    SchedulerScope scope(AllGroups());
    JobScheduler& scheduler = *JobScheduler::Get();
    for (auto _ : state) {
        JobHandleBase first =
            scheduler.AsyncExecute(&NoOp, nullptr, JobScheduler::eJobType_Processing, JobPriorityKey{}, 0);
        JobHandleBase second = scheduler.AsyncExecuteAfter(
            first, &NoOp, nullptr, JobScheduler::eJobType_Processing, JobPriorityKey{}, 0);
        JobHandleBase third = scheduler.AsyncExecuteAfter(
            second, &NoOp, nullptr, JobScheduler::eJobType_Processing, JobPriorityKey{}, 0);
        scheduler.Wait(third, nullptr);
    }
}
BENCHMARK(BM_SchedulerChainOfThree)->UseRealTime();

static void BM_BaselinePlainPoolChainOfThree(benchmark::State& state) {
    PlainPool pool(AllGroups());
    Countdown countdown;
    for (auto _ : state) {
        countdown.Reset(1);
        // Each step submits the next when it is done, as a dependant starts when its job completes.
        pool.Submit([&] { pool.Submit([&] { pool.Submit([&] { countdown.Arrive(); }); }); });
        countdown.Wait();
    }
}
BENCHMARK(BM_BaselinePlainPoolChainOfThree)->UseRealTime();

VH_BENCH_RATIO("BM_SchedulerNoOpJobsOneWorker/real_time", "BM_BaselinePlainPoolNoOpOneThread/real_time", 0.5);
VH_BENCH_RATIO("BM_SchedulerNoOpJobsOneWorker/real_time", "BM_FloorHandOverNoOpOneWorker/real_time", 0.0);
VH_BENCH_RATIO("BM_FloorHandOverNoOpOneWorker/real_time", "BM_BaselinePlainPoolNoOpOneThread/real_time", 0.0);
VH_BENCH_RATIO("BM_SchedulerNoOpJobsAllWorkers/real_time", "BM_BaselinePlainPoolNoOpAllThreads/real_time",
               1.0);
VH_BENCH_RATIO("BM_SchedulerChainOfThree/real_time", "BM_BaselinePlainPoolChainOfThree/real_time", 1.0);

}  // namespace VH_BENCH_UNIT
