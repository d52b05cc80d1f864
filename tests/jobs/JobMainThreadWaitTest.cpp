// Workers that block on main-thread requests: the scheduler's wait hook, Pause on the main thread and
// the shutdown order.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "foundation/threads/Thread.h"
#include "jobs/EventPool.h"
#include "jobs/JobScheduler.h"
#include "jobs/MainThreadActions.h"
#include "JobTestSupport.h"
#include "platform/posix/Event.h"

namespace {

using namespace JobTestSupport;

bool BeforeGuard(std::chrono::steady_clock::time_point start) {
    return std::chrono::steady_clock::now() - start < std::chrono::milliseconds(kGuardMilliseconds);
}

// Pumps the main queue as the frame does until `done` holds; false when the guard ran out first.
template <class Done>
bool PumpUntil(Done done) {
    auto start = std::chrono::steady_clock::now();
    while (!done()) {
        if (!BeforeGuard(start)) return false;
        MainThreadActions::UpdateMainQueue(6);
        std::this_thread::yield();
    }
    return true;
}

// Spins until `done` holds without pumping; false when the guard ran out first.
template <class Done>
bool SpinUntil(Done done) {
    auto start = std::chrono::steady_clock::now();
    while (!done()) {
        if (!BeforeGuard(start)) return false;
        std::this_thread::yield();
    }
    return true;
}

class MarkAction : public MTQueuedAction {
public:
    std::atomic<bool> mbRanOnMainThread{false};

protected:
    void DoExecute() override { mbRanOnMainThread = Thread::IsMainThread(); }
};

// A job that asks the main thread to run an action and blocks until it has.
struct Request {
    Ptr<MarkAction> mAction{new MarkAction};
    std::atomic<int> mTicket{0};
    static void Run(void* data, JobThread*) {
        Request* request = static_cast<Request*>(data);
        request->mTicket = MTADealWithRequest(request->mAction.get());
    }
};

class JobMainThreadWaitTest : public ::testing::Test {
protected:
    // A watchdog ends the run when a wait the test cannot bound itself (a Pause, a shutdown) hangs.
    void SetUp() override {
        mWatchdog.Start(kGuardMilliseconds * 2);
        Thread::Initialize();
        EventPool::Initialize();
        MainThreadActions::Initialize();
        JobScheduler::Initialize(1);
    }
    void TearDown() override {
        MainThreadActions::Shutdown();
        JobScheduler::Shutdown();
        MainThreadActions::Initialize();
        EventPool::Shutdown();
        Thread::Shutdown();
        mWatchdog.Stop();
    }
    JobScheduler& Scheduler() { return *JobScheduler::Get(); }

    // Starts a type-1 job that blocks in a main-thread request and returns once the request is queued.
    JobHandleBase StartRequest(Request* request) {
        JobHandleBase handle = Scheduler().AsyncExecute(
            &Request::Run, request, JobScheduler::eJobType_Processing, JobPriorityKey{}, 0);
        EXPECT_TRUE(SpinUntil([] { return MainThreadActions::Instance()->GetNumPendingActions() == 1; }));
        return handle;
    }

    Watchdog mWatchdog;
};

}  // namespace

TEST_F(JobMainThreadWaitTest, WorkerBlockedOnTheMainThreadLetsAnotherJobOfItsTypeRun) {
    Request request;
    JobHandleBase blocked = StartRequest(&request);

    // One group: the only type-1 slot is free again while the first job waits for the main thread.
    std::atomic<int> ran{0};
    JobHandleBase other =
        Scheduler().AsyncExecute(&CountUp, &ran, JobScheduler::eJobType_Processing, JobPriorityKey{}, 0);
    EXPECT_TRUE(WaitWithinGuard(other)) << "a job blocked on the main thread kept its slot";
    EXPECT_FALSE(request.mAction->IsDone());

    ASSERT_TRUE(PumpUntil([&] { return JobHandleBase::IsFinished(blocked); }));
    EXPECT_TRUE(request.mAction->mbRanOnMainThread);
    EXPECT_NE(request.mTicket.load(), MTQueuedAction::kNoTicket);
    EXPECT_TRUE(WaitWithinGuard(other));
    EXPECT_EQ(ran.load(), 1);
    EXPECT_TRUE(SpinUntil([&] { return Scheduler().GetMainThreadWaiterCount() == 0; }));
    // The slot comes back once the finishing worker has moved on.
    EXPECT_TRUE(
        SpinUntil([&] { return Scheduler().GetRunningCount(JobScheduler::eJobType_Processing) == 0; }));
}

TEST_F(JobMainThreadWaitTest, PauseOnTheMainThreadAnswersRequestsOfRunningJobs) {
    // One requester; and five, which occupy every thread of the group, so the pause job finds no thread
    // until a requester is answered and finishes.
    for (int count : {1, 5}) {
        SCOPED_TRACE(count);
        Request requests[5];
        JobHandleBase blocked[5];
        for (int i = 0; i < count; ++i)
            blocked[i] = Scheduler().AsyncExecute(&Request::Run, &requests[i],
                                                  JobScheduler::eJobType_Processing, JobPriorityKey{}, 0);
        ASSERT_TRUE(
            SpinUntil([&] { return MainThreadActions::Instance()->GetNumPendingActions() == count; }));

        Scheduler().Pause(JobScheduler::eJobType_Processing);
        for (int i = 0; i < count; ++i)
            EXPECT_TRUE(requests[i].mAction->mbRanOnMainThread) << "Pause did not run request " << i;
        // The pause job holds the slot; the requesters finish once the type is unpaused.
        EXPECT_EQ(Scheduler().GetRunningCount(JobScheduler::eJobType_Processing), 1u);
        Scheduler().Unpause(JobScheduler::eJobType_Processing);
        for (int i = 0; i < count; ++i) {
            ASSERT_TRUE(PumpUntil([&] { return JobHandleBase::IsFinished(blocked[i]); }));
            EXPECT_NE(requests[i].mTicket.load(), MTQueuedAction::kNoTicket);
        }
        // The slot comes back once the finishing worker has moved on.
        EXPECT_TRUE(
            SpinUntil([&] { return Scheduler().GetRunningCount(JobScheduler::eJobType_Processing) == 0; }));
    }
}

TEST_F(JobMainThreadWaitTest, ShuttingMainThreadActionsDownFirstLetsBlockedWorkersEnd) {
    // One requester waits for the main thread; a second type-1 job takes the slot it gave away, so the
    // requester, refused at shutdown, has to wait to get a slot back.
    Request request;
    JobHandleBase blocked = StartRequest(&request);
    Gate gate;
    JobHandleBase holder =
        Scheduler().AsyncExecute(&Gate::Hold, &gate, JobScheduler::eJobType_Processing, JobPriorityKey{}, 0);
    ASSERT_TRUE(SpinUntil([&] {
        return Scheduler().GetRunningCount(JobScheduler::eJobType_Processing) == 1 &&
               Scheduler().GetMainThreadWaiterCount() == 1;
    }));

    MainThreadActions::Shutdown();
    ASSERT_TRUE(
        SpinUntil([&] { return Scheduler().GetResumableCount(0, JobScheduler::eJobType_Processing) == 1; }));
    gate.mEvent.Signal();
    // Shutdown returns (the watchdog bounds it) once both workers are idle and stopped.
    JobScheduler::Shutdown();
    EXPECT_TRUE(JobHandleBase::IsFinished(blocked));
    EXPECT_TRUE(JobHandleBase::IsFinished(holder));
    EXPECT_EQ(request.mTicket.load(), MTQueuedAction::kNoTicket);
    EXPECT_TRUE(request.mAction->WasCancelled());
    EXPECT_FALSE(request.mAction->IsDone());
}
