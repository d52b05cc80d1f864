#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "JobTestSupport.h"
#include "foundation/threads/Thread.h"
#include "jobs/EventPool.h"
#include "jobs/JobScheduler.h"
#include "platform/posix/Event.h"

namespace {

using namespace JobTestSupport;

// Records the order in which jobs ran.
struct RunLog {
    std::mutex mMutex;
    std::vector<int> mOrder;
    void Add(int id) {
        std::lock_guard<std::mutex> lock(mMutex);
        mOrder.push_back(id);
    }
};

struct LoggedRun {
    RunLog* mpLog;
    int mId;
    static void Run(void* data, JobThread*) {
        LoggedRun* run = static_cast<LoggedRun*>(data);
        run->mpLog->Add(run->mId);
    }
};

class JobSchedulerTest : public ::testing::Test {
protected:
    // Every test runs under a watchdog: a scheduler wait that never ends fails the run instead of
    // hanging it.
    void SetUp() override { mWatchdog.Start(kGuardMilliseconds * 2); }
    void Start(uint32_t groups) {
        Thread::Initialize();
        EventPool::Initialize();
        JobScheduler::Initialize(groups);
    }
    void TearDown() override {
        JobScheduler::Shutdown();
        EventPool::Shutdown();
        Thread::Shutdown();
        mWatchdog.Stop();
    }
    Watchdog mWatchdog;
    JobScheduler& Scheduler() { return *JobScheduler::Get(); }
};

}  // namespace

TEST_F(JobSchedulerTest, FourGroupsHaveTwentyNamedWorkersAndTheirLimits) {
    Start(4);
    EXPECT_EQ(Scheduler().GetGroupCount(), 4u);
    EXPECT_EQ(Scheduler().GetTypeLimit(0), 1u);
    EXPECT_EQ(Scheduler().GetTypeLimit(1), 4u);
    EXPECT_EQ(Scheduler().GetTypeLimit(2), 1u);
    EXPECT_EQ(Scheduler().GetSuspendableLimit(), 8u);
    EXPECT_EQ(Scheduler().GetRenderLimit(), 0u);
    std::set<std::string> names;
    for (uint32_t group = 0; group < 4; ++group) {
        for (uint32_t k = 0; k < 5; ++k) {
            std::string expected = "JobSched" + std::to_string(group) + static_cast<char>('a' + k);
            EXPECT_EQ(Scheduler().GetWorkerName(group, k), expected);
            names.insert(Scheduler().GetWorkerName(group, k));
        }
    }
    EXPECT_EQ(names.size(), 20u);
    // A job runs on one of those threads, under its name.
    std::string ranOn;
    JobHandleBase handle = Scheduler().AsyncExecute(
        [](void* data, JobThread*) { *static_cast<std::string*>(data) = Thread::GetCurrentThreadName(); },
        &ranOn, JobScheduler::eJobType_Processing, JobPriorityKey{}, 0);
    EXPECT_EQ(WaitBounded(handle), eJobResult_Success);
    EXPECT_EQ(names.count(ranOn), 1u) << ranOn;
}

TEST_F(JobSchedulerTest, NoGroupsAskedForGivesOneGroup) {
    Thread::Initialize();
    JobScheduler scheduler(0);
    EXPECT_EQ(scheduler.GetGroupCount(), 1u);
    EXPECT_EQ(scheduler.GetTypeLimit(1), 1u);
    EXPECT_STREQ(scheduler.GetWorkerName(0, 4), "JobSched0e");
}

TEST_F(JobSchedulerTest, DeferredStreamJobsStartByPriorityThenTimeThenOrder) {
    Start(2);
    Gate gate;
    // The only type-0 slot is held by the gate, so every job below is deferred.
    JobHandleBase blocker = Scheduler().AsyncExecute(&Gate::Hold, &gate, JobScheduler::eJobType_Stream,
                                                     JobPriorityKey{0, 0.0f, 0}, 0);
    RunLog log;
    struct Case {
        int mId;
        JobPriorityKey mKey;
    } cases[] = {
        {1, {0, 1.0f, 5}}, {2, {5, 9.0f, 9}}, {3, {0, 0.5f, 7}},
        {4, {0, 1.0f, 2}}, {5, {5, 9.0f, 3}}, {6, {-3, 0.0f, 0}},
    };
    std::vector<LoggedRun> runs;
    runs.reserve(std::size(cases));
    std::vector<JobHandleBase> handles{blocker};
    for (const Case& c : cases) {
        runs.push_back(LoggedRun{&log, c.mId});
        handles.push_back(Scheduler().AsyncExecute(&LoggedRun::Run, &runs.back(),
                                                   JobScheduler::eJobType_Stream, c.mKey, 0));
    }
    gate.mEvent.Signal();
    JobHandleBase all = JobHandleBase::CombineHandles(handles.data(), handles.size());
    EXPECT_EQ(WaitBounded(all), eJobResult_Success);
    EXPECT_EQ(log.mOrder, (std::vector<int>{5, 2, 3, 4, 1, 6}));
}

TEST_F(JobSchedulerTest, CancelledJobFinishesWithResultOneAndItsCallbacksAndDependantsRun) {
    Start(1);
    std::atomic<int> ran{0};
    Job* job = new GenericJob(&CountUp, &ran, JobScheduler::eJobType_Processing, JobPriorityKey{}, 0);
    JobHandleBase handle = JobHandleBase::Adopt(job);
    job->mState.store(eJobState_Cancelled);
    std::atomic<int32_t> callbackResult{-1};
    Scheduler().AddCallback(
        handle,
        [](void* data, JobResult result) -> Job* {
            static_cast<std::atomic<int32_t>*>(data)->store(result);
            return nullptr;
        },
        &callbackResult);
    std::atomic<int> dependantRan{0};
    JobHandleBase dependant = Scheduler().AsyncExecuteAfter(
        handle, &CountUp, &dependantRan, JobScheduler::eJobType_Processing, JobPriorityKey{}, 0);
    EXPECT_FALSE(Scheduler()._EnqueueJob(job, true));
    EXPECT_EQ(WaitBounded(dependant), eJobResult_Success);
    EXPECT_TRUE(JobHandleBase::IsFinished(handle));
    EXPECT_EQ(JobHandleBase::GetResult(handle), eJobResult_NotRun);
    EXPECT_EQ(ran.load(), 0);
    EXPECT_EQ(callbackResult.load(), eJobResult_NotRun);
    EXPECT_EQ(dependantRan.load(), 1);
}

TEST_F(JobSchedulerTest, StepAfterFailedJobNeverRuns) {
    Start(2);
    // The failing job finishes first; the job that succeeds finishes last, so the step sees the failure
    // only if every job's result counts, not just the last one's.
    Gate gate;
    JobHandleBase failed = JobHandleBase::Adopt(new FailingJob);
    JobHandleBase succeeding =
        Scheduler().AsyncExecute(&Gate::Hold, &gate, JobScheduler::eJobType_Processing, JobPriorityKey{}, 0);
    Scheduler()._EnqueueJob(failed.GetJob(0), true);
    JobHandleBase parts[] = {failed, succeeding};
    JobHandleBase both = JobHandleBase::CombineHandles(parts, 2);
    std::atomic<int> stepRan{0};
    JobHandleBase step = Scheduler().AsyncExecuteAfterSuccess(
        both, &CountUp, &stepRan, JobScheduler::eJobType_Processing, JobPriorityKey{}, 0);
    JobHandleBase afterFailed = Scheduler().AsyncExecuteAfterSuccess(
        failed, &CountUp, &stepRan, JobScheduler::eJobType_Processing, JobPriorityKey{}, 0);
    gate.mEvent.Signal();
    EXPECT_EQ(WaitBounded(step), eJobResult_NotRun);
    EXPECT_EQ(WaitBounded(afterFailed), eJobResult_NotRun);
    EXPECT_EQ(JobHandleBase::GetResult(both), eJobResult_Failed);
    EXPECT_EQ(stepRan.load(), 0);

    // After a handle with no job the step runs.
    JobHandleBase afterNothing = Scheduler().AsyncExecuteAfterSuccess(
        JobHandleBase(), &CountUp, &stepRan, JobScheduler::eJobType_Processing, JobPriorityKey{}, 0);
    EXPECT_EQ(WaitBounded(afterNothing), eJobResult_Success);
    EXPECT_EQ(stepRan.load(), 1);
}

TEST_F(JobSchedulerTest, CallbackOnFinishedHandleRunsAtOnceWithItsResult) {
    Start(1);
    JobResult seen = static_cast<JobResult>(-1);
    Scheduler().AddCallback(
        JobHandleBase::_GetStaticHandle(eJobResult_Failed),
        [](void* data, JobResult result) -> Job* {
            *static_cast<JobResult*>(data) = result;
            return nullptr;
        },
        &seen);
    EXPECT_EQ(seen, eJobResult_Failed);
}

TEST_F(JobSchedulerTest, PromotingAJobThatWaitsRaisesTheJobItKeeps) {
    Start(1);
    Gate gate;
    JobHandleBase blocker = Scheduler().AsyncExecute(&Gate::Hold, &gate, JobScheduler::eJobType_Stream,
                                                     JobPriorityKey{0, 0.0f, 0}, 0);
    RunLog log;
    LoggedRun first{&log, 1}, second{&log, 2};
    JobHandleBase early = Scheduler().AsyncExecute(&LoggedRun::Run, &first, JobScheduler::eJobType_Stream,
                                                   JobPriorityKey{0, 0.0f, 1}, 0);
    JobHandleBase late = Scheduler().AsyncExecute(&LoggedRun::Run, &second, JobScheduler::eJobType_Stream,
                                                  JobPriorityKey{0, 0.0f, 2}, 0);
    std::atomic<int> ran{0};
    JobHandleBase follower = Scheduler().AsyncExecuteAfter(
        late, &CountUp, &ran, JobScheduler::eJobType_Processing, JobPriorityKey{}, eJobFlag_HoldDependency);
    Scheduler().Promote(follower, 10, 0.0f);
    gate.mEvent.Signal();
    JobHandleBase parts[] = {early, follower};
    EXPECT_EQ(WaitBounded(JobHandleBase::CombineHandles(parts, 2)), eJobResult_Success);
    EXPECT_EQ(log.mOrder, (std::vector<int>{2, 1}));
    EXPECT_EQ(ran.load(), 1);
}

namespace {
// Runs three times, returning itself twice, and records the worker of each run.
class RepeatingJob final : public Job {
public:
    RepeatingJob() : Job(JobScheduler::eJobType_Processing, JobPriorityKey{}, 0) {}
    Job* PerformOperation(JobThread* thread) override {
        mThreads.push_back(thread);
        mResult.store(eJobResult_Success);
        return mThreads.size() < 3 ? this : nullptr;
    }
    std::vector<JobThread*> mThreads;
};
}  // namespace

TEST_F(JobSchedulerTest, JobReturningItselfRunsAgainOnTheSameWorker) {
    Start(2);
    RepeatingJob* job = new RepeatingJob;
    JobHandleBase handle = JobHandleBase::Adopt(job);
    Scheduler()._EnqueueJob(job, true);
    EXPECT_EQ(WaitBounded(handle), eJobResult_Success);
    ASSERT_EQ(job->mThreads.size(), 3u);
    EXPECT_NE(job->mThreads[0], nullptr);
    EXPECT_EQ(job->mThreads[1], job->mThreads[0]);
    EXPECT_EQ(job->mThreads[2], job->mThreads[0]);
}

TEST_F(JobSchedulerTest, ManySubmittersWithDependantsAllRunOnce) {
    Start(3);
    constexpr int kSubmitters = 4;
    constexpr int kJobsEach = 300;
    std::atomic<int> count{0};
    std::vector<JobHandleBase> handles[kSubmitters];
    std::vector<std::thread> submitters;
    for (int s = 0; s < kSubmitters; ++s) {
        submitters.emplace_back([&, s] {
            JobHandleBase previous;
            for (int i = 0; i < kJobsEach; ++i) {
                auto type = static_cast<JobScheduler::JobType>(i % 3);
                JobPriorityKey key{i % 4, 0.0f, static_cast<uint64_t>(i)};
                JobHandleBase handle =
                    (i % 5 == 0) ? Scheduler().AsyncExecuteAfter(previous, &CountUp, &count, type, key, 0)
                                 : Scheduler().AsyncExecute(&CountUp, &count, type, key, 0);
                handles[s].push_back(handle);
                previous = handle;
            }
        });
    }
    for (std::thread& t : submitters) t.join();
    std::vector<JobHandleBase> all;
    for (auto& list : handles) all.insert(all.end(), list.begin(), list.end());
    EXPECT_EQ(WaitBounded(JobHandleBase::CombineHandles(all.data(), all.size())), eJobResult_Success);
    EXPECT_EQ(count.load(), kSubmitters * kJobsEach);
}

// Threads that are not workers wait on batches of short jobs larger than one chunk of waiting records, over
// and over, on one group (so a waiter has processors to spare and looks at its event before it sleeps): each
// wait returns only after every job of its batch has run, and the event a waiter saw signalled is never
// touched after the waiter has gone.
TEST_F(JobSchedulerTest, WaitersOnBatchesSeeEveryJobDone) {
    Start(1);
    constexpr int kWaiters = 3;
    constexpr int kRounds = 40;
    constexpr int kBatch = 150;
    std::atomic<int> failures{0};
    std::vector<std::thread> waiters;
    for (int w = 0; w < kWaiters; ++w) {
        waiters.emplace_back([&] {
            std::vector<JobHandleBase> handles(kBatch);
            for (int round = 0; round < kRounds; ++round) {
                std::atomic<int> count{0};
                for (JobHandleBase& handle : handles)
                    handle = Scheduler().AsyncExecute(&CountUp, &count, JobScheduler::eJobType_Processing,
                                                      JobPriorityKey{}, 0);
                Scheduler().Wait(JobHandleBase::CombineHandles(handles.data(), handles.size()), nullptr);
                if (count.load() != kBatch) failures.fetch_add(1);
            }
        });
    }
    for (std::thread& t : waiters) t.join();
    EXPECT_EQ(failures.load(), 0);
}

// Jobs submitted while every slot of their type is taken, as the slots free: one thread per job type
// submits a burst of one job more than the type has slots and waits for it, so the slots keep going
// between taken and free as jobs arrive. No other submitter of the type can start a job left waiting
// with a slot free; the bounded wait fails instead.
TEST_F(JobSchedulerTest, JobsSubmittedAsSlotsFreeAllStart) {
    Start(2);
    constexpr int kBursts = 3000;
    const JobScheduler::JobType types[] = {JobScheduler::eJobType_Stream, JobScheduler::eJobType_Processing,
                                           JobScheduler::eJobType_SecondSource};
    std::atomic<int> count[3] = {};
    std::atomic<bool> stuck{false};
    std::vector<std::thread> submitters;
    for (int t = 0; t < 3; ++t) {
        submitters.emplace_back([&, t] {
            const uint32_t burstJobs = Scheduler().GetTypeLimit(types[t]) + 1;
            std::vector<JobHandleBase> handles(burstJobs);
            for (int burst = 0; burst < kBursts && !stuck.load(); ++burst) {
                for (JobHandleBase& handle : handles)
                    handle = Scheduler().AsyncExecute(&CountUp, &count[t], types[t], JobPriorityKey{}, 0);
                if (!WaitWithinGuard(JobHandleBase::CombineHandles(handles.data(), burstJobs))) stuck = true;
            }
        });
    }
    for (std::thread& t : submitters) t.join();
    ASSERT_FALSE(stuck.load()) << "a job never started";
    for (int t = 0; t < 3; ++t)
        EXPECT_EQ(count[t].load(), kBursts * static_cast<int>(Scheduler().GetTypeLimit(types[t]) + 1));
}

// Jobs queued behind busy slots start in key order wherever they wait: a burst of rising keys longer than
// the queue's run (the rest goes to the intake and the heap), jobs of lower and of higher priority after
// it, and jobs of the run and of the intake promoted past the jobs ahead of them.
TEST_F(JobSchedulerTest, QueuedJobsStartInKeyOrderAcrossTheRunAndTheHeap) {
    // Two type-1 slots (a type of one slot queues through the intake only), both held by gates, so every
    // job below is queued; one gate stays closed until they have run, so one worker runs them in order.
    Start(2);
    Gate held, gate;
    JobHandleBase holder = Scheduler().AsyncExecute(&Gate::Hold, &held, JobScheduler::eJobType_Processing,
                                                    JobPriorityKey{0, 0.0f, 0}, 0);
    JobHandleBase blocker = Scheduler().AsyncExecute(&Gate::Hold, &gate, JobScheduler::eJobType_Processing,
                                                     JobPriorityKey{0, 0.0f, 0}, 0);
    RunLog log;
    constexpr int kRising = static_cast<int>(JobQueue::kRunCapacity) * 2 + 100;
    std::vector<LoggedRun> runs;
    runs.reserve(kRising + 5);
    std::vector<JobHandleBase> handles{blocker};
    auto submit = [&](int id, JobPriorityKey key) {
        runs.push_back(LoggedRun{&log, id});
        handles.push_back(Scheduler().AsyncExecute(&LoggedRun::Run, &runs.back(),
                                                   JobScheduler::eJobType_Processing, key, 0));
        return handles.back();
    };
    // Ids above 10000: lower priorities after every rising one, then a higher priority; then a job in the
    // run (5) and one in the intake (10003) are promoted.
    JobHandleBase inRun;
    for (int i = 0; i < kRising; ++i) {
        JobHandleBase handle = submit(i, JobPriorityKey{0, 0.0f, static_cast<uint64_t>(i + 1)});
        if (i == 5) inRun = handle;
    }
    submit(10001, JobPriorityKey{-1, 0.0f, 1});
    submit(10002, JobPriorityKey{-1, 0.0f, 2});
    JobHandleBase inIntake = submit(10003, JobPriorityKey{-1, 0.0f, 3});
    submit(10004, JobPriorityKey{0, 0.0f, 0});
    Scheduler().Promote(inIntake, 1, 0.0f);
    Scheduler().Promote(inRun, 1, 0.0f);
    gate.mEvent.Signal();
    EXPECT_EQ(WaitBounded(JobHandleBase::CombineHandles(handles.data(), handles.size())), eJobResult_Success);
    std::vector<int> expected{10003, 5, 10004};
    for (int i = 0; i < kRising; ++i)
        if (i != 5) expected.push_back(i);
    expected.push_back(10001);
    expected.push_back(10002);
    EXPECT_EQ(log.mOrder, expected);
    held.mEvent.Signal();
    EXPECT_EQ(WaitBounded(holder), eJobResult_Success);
}

// Bursts larger than the run from two submitters, on two groups, while a third thread promotes jobs of the
// bursts: workers take jobs from the run without the lock, the promotions move jobs from the run to the
// heap, and full runs send jobs through the intake. Every job runs exactly once and every wait returns.
TEST_F(JobSchedulerTest, BurstsTakenWithoutTheLockWhilePromotedRunEveryJobOnce) {
    Start(2);
    constexpr int kSubmitters = 2;
    constexpr int kRounds = 6;
    const int burst = static_cast<int>(JobQueue::kRunCapacity) + 300;
    struct Counted {
        std::atomic<int> mRuns{0};
        static void Run(void* data, JobThread*) { static_cast<Counted*>(data)->mRuns.fetch_add(1); }
    };
    std::mutex shared;
    std::vector<JobHandleBase> promotable;  // under `shared`
    std::atomic<bool> done{false};
    std::atomic<int> wrongCounts{0};
    std::thread promoter([&] {
        uint32_t seed = 12345;
        int priority = 0;
        while (!done.load()) {
            JobHandleBase handle;
            {
                std::lock_guard<std::mutex> lock(shared);
                if (!promotable.empty()) {
                    seed = seed * 1664525u + 1013904223u;
                    handle = promotable[seed % promotable.size()];
                }
            }
            if (!handle.HasNoJob()) Scheduler().Promote(handle, ++priority % 3, 0.0f);
            std::this_thread::yield();
        }
    });
    std::vector<std::thread> submitters;
    for (int s = 0; s < kSubmitters; ++s) {
        submitters.emplace_back([&] {
            std::vector<Counted> counted(burst);
            std::vector<JobHandleBase> handles(burst);
            for (int round = 0; round < kRounds; ++round) {
                for (Counted& c : counted) c.mRuns = 0;
                for (int i = 0; i < burst; ++i) {
                    handles[i] = Scheduler().AsyncExecute(&Counted::Run, &counted[i],
                                                          JobScheduler::eJobType_Processing, JobPriorityKey{}, 0);
                    if (i % 16 == 0) {
                        std::lock_guard<std::mutex> lock(shared);
                        promotable.push_back(handles[i]);
                    }
                }
                WaitBounded(JobHandleBase::CombineHandles(handles.data(), handles.size()));
                for (Counted& c : counted)
                    if (c.mRuns.load() != 1) wrongCounts.fetch_add(1);
                std::lock_guard<std::mutex> lock(shared);
                promotable.clear();
            }
        });
    }
    for (std::thread& t : submitters) t.join();
    done = true;
    promoter.join();
    EXPECT_EQ(wrongCounts.load(), 0);
}

namespace {
// A type-1 job that starts another type-1 job and waits for it from its worker, `mDepth` levels deep.
// Jobs that wait carry the suspendable flag (at most two of them per group); the last one does not wait.
uint32_t FlagsForDepth(int depth) {
    return depth > 0 ? static_cast<uint32_t>(eJobFlag_Suspendable) : 0u;
}

struct NestedWait {
    int mDepth;
    std::atomic<int>* mpFinished;
    JobResult mInnerResult = static_cast<JobResult>(-1);
    static void Run(void* data, JobThread* thread) {
        NestedWait* self = static_cast<NestedWait*>(data);
        if (self->mDepth > 0) {
            NestedWait inner{self->mDepth - 1, self->mpFinished};
            JobHandleBase handle =
                JobScheduler::Get()->AsyncExecute(&Run, &inner, JobScheduler::eJobType_Processing,
                                                  JobPriorityKey{}, FlagsForDepth(inner.mDepth));
            self->mInnerResult = JobScheduler::Get()->Wait(handle, thread);
            EXPECT_EQ(self->mInnerResult, eJobResult_Success);
            EXPECT_EQ(inner.mInnerResult, inner.mDepth > 0 ? eJobResult_Success : static_cast<JobResult>(-1));
        }
        self->mpFinished->fetch_add(1);
    }
};
}  // namespace

TEST_F(JobSchedulerTest, ProcessingJobWaitingForProcessingJobOnOneGroupDoesNotDeadlock) {
    Start(1);
    std::atomic<int> finished{0};
    NestedWait outer{2, &finished};
    JobHandleBase handle = Scheduler().AsyncExecute(
        &NestedWait::Run, &outer, JobScheduler::eJobType_Processing, JobPriorityKey{}, FlagsForDepth(2));
    EXPECT_EQ(WaitBounded(handle), eJobResult_Success);
    EXPECT_EQ(finished.load(), 3);
    // A thread that is not a worker waits the same way and gets the largest result.
    JobHandleBase failed = JobHandleBase::Adopt(new FailingJob);
    Scheduler()._EnqueueJob(failed.GetJob(0), true);
    JobHandleBase parts[] = {handle, failed};
    EXPECT_EQ(WaitBounded(failed), eJobResult_Failed);
    EXPECT_EQ(Scheduler().Wait(JobHandleBase::CombineHandles(parts, 2), nullptr), eJobResult_Failed);
    EXPECT_EQ(Scheduler().Wait(JobHandleBase(), nullptr), eJobResult_Success);
}

TEST_F(JobSchedulerTest, ManyWorkersWaitingForEachOtherAllFinish) {
    Start(2);
    std::atomic<int> finished{0};
    std::vector<NestedWait> outers(16, NestedWait{1, &finished});
    std::vector<JobHandleBase> handles;
    for (NestedWait& outer : outers)
        handles.push_back(Scheduler().AsyncExecute(
            &NestedWait::Run, &outer, JobScheduler::eJobType_Processing, JobPriorityKey{}, FlagsForDepth(1)));
    EXPECT_EQ(WaitBounded(JobHandleBase::CombineHandles(handles.data(), handles.size())), eJobResult_Success);
    EXPECT_EQ(finished.load(), 32);
}

TEST_F(JobSchedulerTest, ExecuteJobAndWaitRunsOnTheCallerOrThroughTheWorker) {
    Start(1);
    // Not a worker, slot free: the job runs on the calling thread.
    std::thread::id ranOn;
    GenericJob own(
        [](void* data, JobThread*) { *static_cast<std::thread::id*>(data) = std::this_thread::get_id(); },
        &ranOn, JobScheduler::eJobType_Stream, JobPriorityKey{}, eJobFlag_NotRefCounted);
    EXPECT_EQ(Scheduler().ExecuteJobAndWait(&own, nullptr), eJobResult_Success);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    // From a worker on a single group: the worker's slot goes to the job.
    struct Outer {
        std::atomic<int> mCount{0};
        JobResult mResult = static_cast<JobResult>(-1);
        static void Run(void* data, JobThread* thread) {
            Outer* self = static_cast<Outer*>(data);
            GenericJob inner(&CountUp, &self->mCount, JobScheduler::eJobType_Processing, JobPriorityKey{},
                             eJobFlag_NotRefCounted);
            self->mResult = JobScheduler::Get()->ExecuteJobAndWait(&inner, thread);
        }
    } outer;
    JobHandleBase handle =
        Scheduler().AsyncExecute(&Outer::Run, &outer, JobScheduler::eJobType_Processing, JobPriorityKey{}, 0);
    EXPECT_EQ(WaitBounded(handle), eJobResult_Success);
    EXPECT_EQ(outer.mResult, eJobResult_Success);
    EXPECT_EQ(outer.mCount.load(), 1);
}

// Workers spin before they sleep only while fewer are awake than there are processors; a count that
// drifted would stop all spinning (too high) or let every idle worker spin on a busy processor (too low).
TEST_F(JobSchedulerTest, WorkersCountedAwakeAreNoneOnceAllSleep) {
    Start(2);
    struct Reader {
        std::atomic<int>* mpCount;
        static void Run(void* data, JobThread* thread) {
            // A read-like wait from a worker: its slot goes away and it sleeps or spins until resumed.
            GenericJob read(&CountUp, static_cast<Reader*>(data)->mpCount,
                            JobScheduler::eJobType_SecondSource, JobPriorityKey{}, eJobFlag_NotRefCounted);
            JobScheduler::Get()->ExecuteJobAndWait(&read, thread);
        }
    };
    std::atomic<int> count{0};
    Reader reader{&count};
    const uint32_t workers = 2 * JobThreadGroup::kThreadCount;
    for (int round = 0; round < 20; ++round) {
        std::vector<JobHandleBase> handles;
        for (int i = 0; i < 50; ++i)
            handles.push_back(Scheduler().AsyncExecute(&Reader::Run, &reader,
                                                       JobScheduler::eJobType_Processing, JobPriorityKey{},
                                                       eJobFlag_Suspendable));
        EXPECT_EQ(WaitBounded(JobHandleBase::CombineHandles(handles.data(), handles.size())),
                  eJobResult_Success);
        // Idle workers look for posts a few microseconds at most, then sleep.
        uint32_t awake = Scheduler().GetAwakeWorkerCount();
        for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
             awake != 0 && std::chrono::steady_clock::now() < end; awake = Scheduler().GetAwakeWorkerCount())
            std::this_thread::yield();
        ASSERT_EQ(awake, 0u) << "round " << round << " (at most " << workers << " workers)";
    }
    EXPECT_EQ(count.load(), 20 * 50);
}

TEST_F(JobSchedulerTest, NestedPauseNeedsTwoUnpauses) {
    Start(2);
    Scheduler().Pause(JobScheduler::eJobType_Processing);
    Scheduler().Pause(JobScheduler::eJobType_Processing);  // nested: returns at once
    std::atomic<int> ran{0};
    JobHandleBase handle = Scheduler().AsyncExecute(&CountUp, &ran, JobScheduler::eJobType_Processing,
                                                    JobPriorityKey{5, 0.0f, 0}, 0);
    // Every type-1 slot is held by a pause job, so the job waits in its queue.
    EXPECT_NE(handle.GetJob(0)->mState.load() & eJobState_Queued, 0u);
    // Other types still run.
    JobHandleBase stream =
        Scheduler().AsyncExecute(&CountUp, &ran, JobScheduler::eJobType_Stream, JobPriorityKey{}, 0);
    EXPECT_EQ(WaitBounded(stream), eJobResult_Success);
    Scheduler().Unpause(JobScheduler::eJobType_Processing);
    EXPECT_NE(handle.GetJob(0)->mState.load() & eJobState_Queued, 0u);
    EXPECT_FALSE(JobHandleBase::IsFinished(handle));
    Scheduler().Unpause(JobScheduler::eJobType_Processing);
    EXPECT_EQ(WaitBounded(handle), eJobResult_Success);
    EXPECT_EQ(ran.load(), 2);
    // Pausing again after a full unpause works the same.
    Scheduler().Pause(JobScheduler::eJobType_Processing);
    Scheduler().Unpause(JobScheduler::eJobType_Processing);
}

TEST_F(JobSchedulerTest, RenderJobsWaitForTheRenderThreadUntilALimitIsSet) {
    Start(4);
    std::atomic<int> ran{0};
    JobHandleBase first = Scheduler().AsyncExecute(&CountUp, &ran, JobScheduler::eJobType_Processing,
                                                   JobPriorityKey{}, eJobFlag_Render);
    JobHandleBase second = Scheduler().AsyncExecute(&CountUp, &ran, JobScheduler::eJobType_Processing,
                                                    JobPriorityKey{}, eJobFlag_Render);
    EXPECT_NE(first.GetJob(0)->mState.load() & eJobState_Queued, 0u);
    EXPECT_FALSE(Scheduler().ExecuteRenderJobs(1));  // ran one, did not look further
    EXPECT_EQ(ran.load(), 1);
    EXPECT_TRUE(Scheduler().ExecuteRenderJobs(0));
    EXPECT_EQ(ran.load(), 2);
    EXPECT_TRUE(JobHandleBase::IsFinished(first) && JobHandleBase::IsFinished(second));

    JobHandleBase third = Scheduler().AsyncExecute(&CountUp, &ran, JobScheduler::eJobType_Processing,
                                                   JobPriorityKey{}, eJobFlag_Render);
    Scheduler().SetMaxRenderThreads(0);
    EXPECT_EQ(Scheduler().GetRenderLimit(), 1u);
    EXPECT_EQ(WaitBounded(third), eJobResult_Success);  // the queued job started on a worker
    Scheduler().SetMaxRenderThreads(100);
    EXPECT_EQ(Scheduler().GetRenderLimit(), 4u);
}

namespace {
std::thread::id sPretendRenderThread;
bool IsPretendRenderThread() {
    return std::this_thread::get_id() == sPretendRenderThread;
}
}  // namespace

TEST_F(JobSchedulerTest, RenderThreadRunsRenderJobsWhileItWaitsForThem) {
    Start(2);
    sPretendRenderThread = std::this_thread::get_id();
    JobScheduler::spIsRenderThread = &IsPretendRenderThread;
    std::atomic<int> ran{0};
    // With render limit 0 no worker takes the render job; the job after it waits too.
    JobHandleBase render = Scheduler().AsyncExecute(&CountUp, &ran, JobScheduler::eJobType_Processing,
                                                    JobPriorityKey{}, eJobFlag_Render);
    JobHandleBase after = Scheduler().AsyncExecuteAfter(
        render, &CountUp, &ran, JobScheduler::eJobType_Processing, JobPriorityKey{}, 0);
    EXPECT_NE(after.GetJob(0)->mFlags & eJobFlag_FollowsRenderJob, 0u);
    EXPECT_EQ(Scheduler().Wait(after, nullptr), eJobResult_Success);  // the watchdog bounds it
    JobScheduler::spIsRenderThread = nullptr;
    EXPECT_EQ(ran.load(), 2);
}

namespace {
// Waits (bounded by the watchdog) until the scheduler's state satisfies `ready`.
template <typename Ready>
void AwaitState(Ready ready) {
    while (!ready()) std::this_thread::yield();
}

// A job that waits from its worker for the job `mpAwaited` names.
struct Waiter {
    JobHandleBase* mpAwaited;
    static void Run(void* data, JobThread* thread) {
        JobScheduler::Get()->Wait(*static_cast<Waiter*>(data)->mpAwaited, thread);
    }
};
}  // namespace

TEST_F(JobSchedulerTest, SuspendableJobTakenForASlotWithoutRoomGoesBackToItsQueue) {
    // Two groups. Group 1 runs K in its type-1 slot while R, whose wait has ended, waits for that slot;
    // group 0 has its type-1 slot free but already carries two waiting suspendable jobs, so the deferred
    // suspendable job C fits nowhere. When K starts waiting, its slot goes to R, and the slot is filled
    // once more: C is taken from its queue, finds no room, and must be put back to run later.
    Start(2);
    JobScheduler& s = Scheduler();
    Gate gateQ, gateK, gateY, gateZ;
    std::atomic<int> ran{0};

    JobHandleBase q =
        s.AsyncExecute(&Gate::Hold, &gateQ, JobScheduler::eJobType_SecondSource, JobPriorityKey{}, 0);
    Waiter waitQ{&q};
    JobHandleBase r = s.AsyncExecute(&Waiter::Run, &waitQ, JobScheduler::eJobType_Processing,
                                     JobPriorityKey{5, 0.0f, 0}, 0);
    AwaitState([&] { return s.GetRunningCount(1) == 0; });  // R waits

    JobHandleBase y;
    struct KWork {
        Gate* mpGate;
        Gate* mpGateY;
        JobHandleBase* mpY;
        static void Run(void* data, JobThread* thread) {
            KWork* work = static_cast<KWork*>(data);
            Gate::Hold(work->mpGate, thread);
            *work->mpY = JobScheduler::Get()->AsyncExecute(
                &Gate::Hold, work->mpGateY, JobScheduler::eJobType_Stream, JobPriorityKey{}, 0);
            JobScheduler::Get()->Wait(*work->mpY, thread);
        }
    } kWork{&gateK, &gateY, &y};
    JobHandleBase k =
        s.AsyncExecute(&KWork::Run, &kWork, JobScheduler::eJobType_Processing, JobPriorityKey{}, 0);
    gateQ.mEvent.Signal();
    AwaitState([&] { return s.GetResumableCount(1, 1) == 1 && s.GetRunningCount(2) == 0; });

    JobHandleBase z =
        s.AsyncExecute(&Gate::Hold, &gateZ, JobScheduler::eJobType_SecondSource, JobPriorityKey{}, 0);
    Waiter waitZ{&z};
    JobHandleBase sa = s.AsyncExecute(&Waiter::Run, &waitZ, JobScheduler::eJobType_Processing,
                                      JobPriorityKey{}, eJobFlag_Suspendable);
    AwaitState([&] { return s.GetRunningCount(1) == 1 && s.GetSuspendableRunning() == 1; });
    JobHandleBase sb = s.AsyncExecute(&Waiter::Run, &waitZ, JobScheduler::eJobType_Processing,
                                      JobPriorityKey{}, eJobFlag_Suspendable);
    AwaitState([&] { return s.GetRunningCount(1) == 1 && s.GetSuspendableRunning() == 2; });

    JobHandleBase c = s.AsyncExecute(&CountUp, &ran, JobScheduler::eJobType_Processing, JobPriorityKey{},
                                     eJobFlag_Suspendable);
    ASSERT_NE(c.GetJob(0)->mState.load() & eJobState_Queued, 0u);

    gateK.mEvent.Signal();
    EXPECT_EQ(WaitBounded(r), eJobResult_Success);
    EXPECT_EQ(WaitBounded(c), eJobResult_Success);
    EXPECT_EQ(ran.load(), 1);
    gateY.mEvent.Signal();
    gateZ.mEvent.Signal();
    JobHandleBase rest[] = {k, sa, sb};
    EXPECT_EQ(WaitBounded(JobHandleBase::CombineHandles(rest, 3)), eJobResult_Success);
}

namespace {
// A render job that counts its start and then holds its worker at the gate.
struct HeldRenderJob {
    std::atomic<int> mStarted{0};
    Gate mGate;
    static void Run(void* data, JobThread*) {
        HeldRenderJob* self = static_cast<HeldRenderJob*>(data);
        self->mStarted.fetch_add(1);
        Gate::Hold(&self->mGate, nullptr);
    }
};
}  // namespace

// Raising the render limit starts every queued render job it makes room for, however many there are:
// each of these holds its worker until all of them have started.
TEST_F(JobSchedulerTest, RaisingTheRenderLimitStartsEveryQueuedRenderJobItHasRoomFor) {
    constexpr int kGroups = 10;
    Start(kGroups);
    HeldRenderJob held;
    std::vector<JobHandleBase> handles;
    for (int i = 0; i < kGroups; ++i)
        handles.push_back(Scheduler().AsyncExecute(&HeldRenderJob::Run, &held,
                                                   JobScheduler::eJobType_Processing, JobPriorityKey{},
                                                   eJobFlag_Render));
    Scheduler().SetMaxRenderThreads(kGroups);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (held.mStarted.load() < kGroups && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_EQ(held.mStarted.load(), kGroups);
    held.mGate.mEvent.Signal();
    EXPECT_EQ(WaitBounded(JobHandleBase::CombineHandles(handles.data(), handles.size())), eJobResult_Success);
}
