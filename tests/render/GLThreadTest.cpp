// The one GL thread: calls made off the owner run on the owner, in order, while the caller waits; the owner
// serves them when it blocks on jobs; closing the queue wakes every waiter with failure.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "foundation/threads/Thread.h"
#include "jobs/EventPool.h"
#include "jobs/JobScheduler.h"
#include "render/GLThread.h"

namespace {

class GLThreadTest : public ::testing::Test {
protected:
    void TearDown() override {
        GLThread::Close();
        if (JobScheduler::IsInitialized()) JobScheduler::Shutdown();
        if (EventPool::IsInitialized()) EventPool::Shutdown();
        Thread::Shutdown();
    }
};

struct CallLog {
    std::atomic<int> mCalls{0};
    std::atomic<int> mOffOwner{0};
    uint64_t mOwner = 0;
};

void RecordCall(void* data) {
    CallLog* log = static_cast<CallLog*>(data);
    if (Thread::GetCurrentThreadID() != log->mOwner) log->mOffOwner.fetch_add(1);
    log->mCalls.fetch_add(1);
}

TEST_F(GLThreadTest, ClosedQueueRunsNothingAndTheOwnerRunsAtOnce) {
    CallLog log;
    EXPECT_FALSE(GLThread::Run(&RecordCall, &log));
    GLThread::Open();
    log.mOwner = Thread::GetCurrentThreadID();
    EXPECT_TRUE(GLThread::IsOwner());
    EXPECT_TRUE(GLThread::Run(&RecordCall, &log));
    int result = 0;
    EXPECT_TRUE(GLThread::Call(result, [] { return 7; }));
    EXPECT_EQ(result, 7);
    GLThread::Close();
    EXPECT_FALSE(GLThread::Run(&RecordCall, &log));
    EXPECT_EQ(log.mCalls.load(), 1);
}

TEST_F(GLThreadTest, ClosingWakesWaitersWithFailureAndTheirCallsNeverRun) {
    GLThread::Open();
    CallLog log;
    log.mOwner = Thread::GetCurrentThreadID();
    std::atomic<int> failed{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < 4; ++i)
        callers.emplace_back([&] {
            if (!GLThread::Run(&RecordCall, &log)) failed.fetch_add(1);
        });
    while (GLThread::GetPendingCount() < 4) std::this_thread::yield();
    GLThread::Close();
    for (std::thread& t : callers) t.join();
    EXPECT_EQ(failed.load(), 4);
    EXPECT_EQ(log.mCalls.load(), 0);
    EXPECT_EQ(GLThread::GetPendingCount(), 0);
}

TEST_F(GLThreadTest, QueuedCallsWaitForAnOwnerAndRunInOrder) {
    GLThread::Open();
    GLThread::ClearOwner();
    std::vector<int> order;
    std::thread caller([&] {
        for (int i = 0; i < 3; ++i) {
            struct Push {
                std::vector<int>* mpOrder;
                int mValue;
            } push{&order, i};
            EXPECT_TRUE(GLThread::Run([](void* d) {
                Push* p = static_cast<Push*>(d);
                p->mpOrder->push_back(p->mValue);
            }, &push));
        }
    });
    // No owner: nothing is served, even by this thread.
    while (GLThread::GetPendingCount() < 1) std::this_thread::yield();
    EXPECT_EQ(GLThread::Serve(), 0);
    GLThread::SetOwnerToCurrentThread();
    int served = 0;
    while (served < 3) served += GLThread::Serve();
    caller.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

// Many jobs queue GL calls while the owner blocks on them: the owner serves the queue from inside the wait,
// so every job finishes and every call ran on the owner.
TEST_F(GLThreadTest, JobsQueueingCallsFinishWhileTheOwnerWaitsForThem) {
    Thread::Initialize();
    EventPool::Initialize();
    JobScheduler::Initialize(2);
    GLThread::Open();
    CallLog log;
    log.mOwner = Thread::GetCurrentThreadID();
    constexpr int kJobs = 48;
    constexpr int kCallsPerJob = 25;
    std::vector<JobHandleBase> handles;
    for (int i = 0; i < kJobs; ++i) {
        handles.push_back(JobScheduler::Get()->AsyncExecute(
            [](void* data, JobThread*) {
                for (int k = 0; k < kCallsPerJob; ++k) EXPECT_TRUE(GLThread::Run(&RecordCall, data));
            },
            &log, JobScheduler::eJobType_Processing, JobPriorityKey{}, 0));
    }
    const JobHandleBase all = JobScheduler::CombineHandles(handles.data(), handles.size());
    EXPECT_EQ(JobScheduler::Get()->Wait(all, nullptr), eJobResult_Success);
    EXPECT_EQ(log.mCalls.load(), kJobs * kCallsPerJob);
    EXPECT_EQ(log.mOffOwner.load(), 0);
}

}  // namespace
