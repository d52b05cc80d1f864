#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "foundation/threads/Thread.h"
#include "jobs/EventPool.h"
#include "jobs/JobCallbacks.h"
#include "jobs/JobContext.h"
#include "jobs/JobOwnerBase.h"
#include "jobs/JobScheduler.h"
#include "JobTestSupport.h"
#include "platform/posix/Event.h"

namespace {

using namespace JobTestSupport;

// Scheduler, event pool and callback queues for one test, under a watchdog that fails the run instead of
// letting a wait hang it.
class JobServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        mWatchdog.Start(kGuardMilliseconds);
        Thread::Initialize();
        EventPool::Initialize();
        JobScheduler::Initialize(2);
        JobCallbacks::Initialize();
    }
    void TearDown() override {
        JobCallbacks::Shutdown();
        JobScheduler::Shutdown();
        EventPool::Shutdown();
        Thread::Shutdown();
        mWatchdog.Stop();
    }
    JobScheduler& Scheduler() { return *JobScheduler::Get(); }
    JobCallbacks& Callbacks() { return *JobCallbacks::Get(); }

    Watchdog mWatchdog;
};

JobHandleBase StartFailingJob() {
    JobHandleBase handle = JobHandleBase::Adopt(new FailingJob);
    JobScheduler::Get()->_EnqueueJob(handle.GetJob(0), true);
    return handle;
}

void CountUp(void* data) {
    static_cast<std::atomic<int>*>(data)->fetch_add(1);
}

class TestOwner : public JobOwner<TestOwner> {};

// An owner whose job-owner base comes after another base with data of its own.
struct OwnerFrontBase {
    virtual ~OwnerFrontBase() = default;
    int64_t mFront[4] = {};
};
class SecondBaseOwner : public OwnerFrontBase, public JobOwner<SecondBaseOwner> {};

}  // namespace

// --- JobContext

TEST_F(JobServicesTest, NewContextIsDoneAndClean) {
    JobContext context;
    EXPECT_EQ(context.TryWait(), 1);
    EXPECT_TRUE(context.Wait());
}

TEST_F(JobServicesTest, ContextCountsFailuresOfItsJobs) {
    struct Case {
        bool mResults[3];
        int mCount;
        bool mError;
        bool mWaitResult;
        int mTryWait;
    } cases[] = {
        {{true, true, false}, 3, false, false, -1},
        {{true, true, true}, 3, false, true, 1},
        {{}, 0, true, false, -1},  // Error alone
    };
    for (const Case& c : cases) {
        JobContext context;
        struct Work {
            JobContext* mpContext;
            bool mSuccess;
            static void Run(void* data, JobThread*) {
                Work* work = static_cast<Work*>(data);
                work->mpContext->Consume(work->mSuccess);
            }
        };
        std::vector<Work> works;
        for (int i = 0; i < c.mCount; ++i) works.push_back(Work{&context, c.mResults[i]});
        for (Work& work : works) {
            context.Submit();
            Scheduler().AsyncExecute(&Work::Run, &work, JobScheduler::eJobType_Processing, JobPriorityKey{},
                                     0);
        }
        if (c.mError) context.Error();
        EXPECT_EQ(context.Wait(), c.mWaitResult);
        EXPECT_EQ(context.TryWait(), c.mTryWait);
    }
}

TEST_F(JobServicesTest, ContextEventIsSignalledOnlyWithNothingOutstanding) {
    // Submits from this thread race Consumes from workers; whenever the owner sees the event it must
    // also see every job it submitted before done.
    JobContext context;
    std::atomic<int> consumed{0};
    struct Work {
        JobContext* mpContext;
        std::atomic<int>* mpConsumed;
        static void Run(void* data, JobThread*) {
            Work* work = static_cast<Work*>(data);
            work->mpConsumed->fetch_add(1);
            work->mpContext->Consume(true);
        }
    } work{&context, &consumed};
    for (int round = 1; round <= 200; ++round) {
        for (int i = 0; i < 3; ++i) {
            context.Submit();
            Scheduler().AsyncExecute(&Work::Run, &work, JobScheduler::eJobType_Processing, JobPriorityKey{},
                                     0);
        }
        EXPECT_TRUE(context.Wait());
        ASSERT_EQ(consumed.load(), round * 3);
    }
}

// --- JobOwnerBase

TEST_F(JobServicesTest, OwnerWithoutJobIsFinished) {
    TestOwner owner;
    EXPECT_TRUE(owner.IsJobFinished());
    EXPECT_EQ(owner.GetJobResult(), eJobResult_Success);
    EXPECT_EQ(owner.WaitJob(), eJobResult_Success);
}

TEST_F(JobServicesTest, OwnerOfFinishedFailedJobIsFinishedWithItsResult) {
    TestOwner owner;
    owner._AssignJob(JobHandleBase::_GetStaticHandle(eJobResult_Failed));
    EXPECT_TRUE(owner.IsJobFinished());
    EXPECT_EQ(owner.GetJobResult(), eJobResult_Failed);
    EXPECT_FALSE(owner.IsJobFinishedSuccess());
}

TEST_F(JobServicesTest, AnOwnerWhoseJobBaseComesSecondLearnsItsResult) {
    SecondBaseOwner owner;
    owner._AssignJob(JobHandleBase::_GetStaticHandle(eJobResult_Failed));
    EXPECT_TRUE(owner.IsJobFinished());
    EXPECT_EQ(owner.GetJobResult(), eJobResult_Failed);
    for (int64_t front : owner.mFront) EXPECT_EQ(front, 0);
}

TEST_F(JobServicesTest, WaitJobReturnsTheResultAndLeavesTheOwnerIdle) {
    Gate gate;
    TestOwner owner;
    JobHandleBase gated =
        Scheduler().AsyncExecute(&Gate::Hold, &gate, JobScheduler::eJobType_Processing, JobPriorityKey{}, 0);
    owner._AssignJob(gated);
    EXPECT_FALSE(owner.IsJobFinished());
    std::thread opener([&] { gate.mEvent.Signal(); });
    EXPECT_EQ(owner.WaitJob(), eJobResult_Success);
    opener.join();
    EXPECT_TRUE(owner.IsJobFinishedSuccess());
    EXPECT_EQ(owner.WaitJob(), eJobResult_Success);
}

TEST_F(JobServicesTest, OwnerMayGoRightAfterWaitJobWhileItsCallbackRaces) {
    // The completion callback and WaitJob race; the owner is freed the moment WaitJob returns, which
    // is only safe when the callback no longer touches it.
    for (int i = 0; i < 300; ++i) {
        TestOwner* owner = new TestOwner;
        owner->_AssignJob(StartFailingJob());
        EXPECT_EQ(owner->WaitJob(), eJobResult_Failed);
        EXPECT_TRUE(owner->IsJobFinished());
        delete owner;
    }
}

// --- JobCallbacks

TEST_F(JobServicesTest, CallbackForFinishedJobRunsAtTheNextCallCallbacksOnly) {
    std::atomic<int> ran{0};
    Callbacks().AddCallback(JobHandleBase::_GetStaticHandle(eJobResult_Success), &CountUp, &ran, 0);
    EXPECT_EQ(ran.load(), 0);
    Callbacks().CallCallbacks(1);
    EXPECT_EQ(ran.load(), 0);  // another thread type's queue
    Callbacks().CallCallbacks(0);
    EXPECT_EQ(ran.load(), 1);
    Callbacks().CallCallbacks(0);
    EXPECT_EQ(ran.load(), 1);
}

TEST_F(JobServicesTest, CancelRunsAQueuedCallbackOnceAndTakesItOut) {
    std::atomic<int> ran{0};
    JobCallbacks::Handle<int> handle;
    Callbacks()._AddWaitableCallback(handle, JobHandleBase::_GetStaticHandle(eJobResult_Success), &CountUp,
                                     &ran, 0);
    EXPECT_EQ(ran.load(), 0);
    Callbacks().Cancel(handle, 0);
    EXPECT_EQ(ran.load(), 1);
    Callbacks().CallCallbacks(0);
    Callbacks().Cancel(handle, 0);
    EXPECT_EQ(ran.load(), 1);
    JobCallbacks::HandleBase empty;
    Callbacks().Cancel(empty, 0);  // nothing
}

TEST_F(JobServicesTest, WaitOnPendingJobRunsTheCallbackOnlyOnItsOwnThreadType) {
    std::atomic<int> ran{0};
    Gate gate;
    JobHandleBase gated =
        Scheduler().AsyncExecute(&Gate::Hold, &gate, JobScheduler::eJobType_Processing, JobPriorityKey{}, 0);
    JobCallbacks::Handle<int> mine, theirs;
    Callbacks()._AddWaitableCallback(mine, gated, &CountUp, &ran, 0);
    Callbacks()._AddWaitableCallback(theirs, gated, &CountUp, &ran, 1);
    std::thread opener([&] { gate.mEvent.Signal(); });
    Callbacks().Wait(mine, 0);  // this is the main thread: it runs its own callback
    EXPECT_EQ(ran.load(), 1);
    Callbacks().Wait(theirs, 1);  // meant for the render thread: left in its queue
    EXPECT_EQ(ran.load(), 1);
    opener.join();
    Callbacks().CallCallbacks(1);
    EXPECT_EQ(ran.load(), 2);
    Callbacks().CallCallbacks(0);
    EXPECT_EQ(ran.load(), 2);
}

TEST_F(JobServicesTest, WaitersOnOtherThreadsNeverRunACallbackTwice) {
    constexpr int kCallbacks = 200;
    std::atomic<int> ran{0};
    std::vector<JobCallbacks::Handle<int>> handles(kCallbacks);
    std::vector<JobHandleBase> jobs;
    for (int i = 0; i < kCallbacks; ++i) {
        jobs.push_back(StartFailingJob());
        Callbacks()._AddWaitableCallback(handles[i], jobs.back(), &CountUp, &ran, 0);
    }
    // An outside thread waits for every callback while this (main) thread drains the queue.
    std::thread waiter([&] {
        for (auto& handle : handles) Callbacks().Wait(handle, 0);
    });
    while (ran.load() < kCallbacks) Callbacks().CallCallbacks(0);
    waiter.join();
    Callbacks().CallCallbacks(0);
    EXPECT_EQ(ran.load(), kCallbacks);
}

TEST_F(JobServicesTest, ShutdownDropsQueuedCallbacksWithoutRunningThem) {
    std::atomic<int> ran{0};
    Callbacks().AddCallback(JobHandleBase::_GetStaticHandle(eJobResult_Success), &CountUp, &ran, 0);
    JobCallbacks::Handle<int> handle;
    Callbacks()._AddWaitableCallback(handle, JobHandleBase::_GetStaticHandle(eJobResult_Success), &CountUp,
                                     &ran, 1);
    JobCallbacks::Shutdown();
    EXPECT_EQ(ran.load(), 0);
    handle.Clear();
}

// Jobs that finish while the callback queues go down, and after: each completion either reaches the queues
// (and is dropped with them) or finds none and drops its callback; none runs, none touches freed queues, no
// record is left behind. A waiter on a dropped callback is woken.
TEST_F(JobServicesTest, CompletionsDuringAndAfterShutdownAreDropped) {
    constexpr int kRounds = 20;
    constexpr int kJobs = 64;
    for (int round = 0; round < kRounds; ++round) {
        if (JobCallbacks::Get() == nullptr) JobCallbacks::Initialize();
        std::atomic<int> ran{0};
        Gate gate;
        std::vector<JobCallbacks::Handle<int>> handles(kJobs);
        for (int i = 0; i < kJobs; ++i) {
            JobHandleBase job = i == kJobs / 2 ? Scheduler().AsyncExecute(&Gate::Hold, &gate,
                                                                          JobScheduler::eJobType_Processing,
                                                                          JobPriorityKey{}, 0)
                                               : StartFailingJob();
            if (i % 2 == 0)
                Callbacks().AddCallback(job, &CountUp, &ran, 0);
            else
                Callbacks()._AddWaitableCallback(handles[i], job, &CountUp, &ran, 0);
        }
        // The gated job ends on its worker while, or after, this thread takes the queues down.
        std::thread opener([&] {
            if (round % 2 == 0) std::this_thread::sleep_for(std::chrono::microseconds(50 * round));
            gate.mEvent.Signal();
        });
        JobCallbacks::Shutdown();
        opener.join();
        Scheduler().Drain();  // the gated job has ended: its completion found no queues
        EXPECT_EQ(ran.load(), 0) << round;
        handles.clear();
        JobScheduler::Shutdown();
        JobScheduler::Initialize(2);
    }
}

// Drained first, as the engine's shutdown does: a running job's completion reaches the live queues.
TEST_F(JobServicesTest, DrainWaitsForRunningJobs) {
    std::atomic<int> ran{0};
    Gate gate;
    JobHandleBase running =
        Scheduler().AsyncExecute(&Gate::Hold, &gate, JobScheduler::eJobType_Processing, JobPriorityKey{}, 0);
    JobCallbacks::Handle<int> handle;
    Callbacks()._AddWaitableCallback(handle, running, &CountUp, &ran, 0);
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        gate.mEvent.Signal();
    });
    Scheduler().Drain();
    opener.join();
    EXPECT_TRUE(JobScheduler::IsFinished(running));
    Callbacks().CallCallbacks(0);
    EXPECT_EQ(ran.load(), 1);
    Scheduler().Drain();  // once only: nothing to wait for, and no hang on the emptied free lists
}
