#pragma once

// What the job tests share: a guard that bounds every wait, a watchdog that ends a run whose wait the
// test cannot bound itself, a gate that holds a worker, and small jobs.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "jobs/JobScheduler.h"
#include "platform/posix/Event.h"

namespace JobTestSupport {

constexpr unsigned kGuardMilliseconds = 20000;

// Ends the process when Stop is not called within `milliseconds` of Start: a scheduler with work stuck
// in it could not be shut down, so the run cannot go on.
class Watchdog {
public:
    void Start(unsigned milliseconds) {
        mThread = std::thread([this, milliseconds] {
            if (!mDone.TimedWait(milliseconds)) {
                std::fprintf(stderr, "test did not finish within the guard\n");
                std::abort();
            }
        });
    }
    void Stop() {
        mDone.Signal();
        if (mThread.joinable()) mThread.join();
    }

private:
    Event mDone;
    std::thread mThread;
};

// Waits for every job of `handle` through a completion callback; false when they took longer than the
// guard (the state outlives a late callback). `result` gets the combined result when given.
inline bool WaitWithinGuard(const JobHandleBase& handle, JobResult* result = nullptr) {
    struct State {
        Event mEvent;
        std::atomic<int32_t> mResult{-1};
        std::atomic<int> mRefs{2};
        void Drop() {
            if (mRefs.fetch_sub(1) == 1) delete this;
        }
    };
    State* state = new State;
    JobScheduler::Get()->AddCallback(
        handle,
        [](void* data, JobResult jobResult) -> Job* {
            State* s = static_cast<State*>(data);
            s->mResult = jobResult;
            s->mEvent.Signal();
            s->Drop();
            return nullptr;
        },
        state);
    const bool finished = state->mEvent.TimedWait(kGuardMilliseconds);
    if (result != nullptr) *result = static_cast<JobResult>(state->mResult.load());
    state->Drop();
    return finished;
}

// The same, failing and ending the process when the jobs take longer than the guard.
inline JobResult WaitBounded(const JobHandleBase& handle) {
    JobResult result = eJobResult_Success;
    if (!WaitWithinGuard(handle, &result)) {
        ADD_FAILURE() << "jobs did not finish within the guard";
        std::abort();
    }
    return result;
}

// Blocks a worker until the test opens it, bounded by the guard.
struct Gate {
    Event mEvent;
    static void Hold(void* data, JobThread*) {
        if (!static_cast<Gate*>(data)->mEvent.TimedWait(kGuardMilliseconds)) {
            ADD_FAILURE() << "gate never opened";
            std::abort();
        }
    }
};

// A processing job that fails.
class FailingJob final : public Job {
public:
    FailingJob() : Job(JobScheduler::eJobType_Processing, JobPriorityKey{}, 0) {}
    Job* PerformOperation(JobThread*) override {
        mResult.store(eJobResult_Failed);
        return nullptr;
    }
};

inline void CountUp(void* data, JobThread*) {
    static_cast<std::atomic<int>*>(data)->fetch_add(1);
}

}  // namespace JobTestSupport
