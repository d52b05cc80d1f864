#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/services/ThreadPool.h"
#include "foundation/threads/Thread.h"
#include "platform/posix/Event.h"
#include "platform/posix/PlatformSemaphore.h"

namespace {

class ThreadPoolTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Thread::Initialize(); }
    static void TearDownTestSuite() { Thread::Shutdown(); }
};

struct Recorder {
    std::mutex mutex;
    std::vector<int> order;
    PlatformSemaphore done{0};
};

struct Job {
    Recorder* recorder;
    int id;
    static void Run(void* arg) {
        auto* job = static_cast<Job*>(arg);
        {
            std::lock_guard<std::mutex> lock(job->recorder->mutex);
            job->recorder->order.push_back(job->id);
        }
        job->recorder->done.Post();
    }
};

TEST_F(ThreadPoolTest, RunsItemsInQueueOrder) {
    ThreadPool_Default pool(eThreadPool_HTTP, "HTTP");
    pool.SetMaxThreads(1, 0);
    Recorder rec;
    std::vector<Job> jobs;
    for (int i = 0; i < 20; ++i) jobs.push_back({&rec, i});
    for (Job& job : jobs) EXPECT_TRUE(pool.QueueUserWorkItem(&Job::Run, &job));
    for (size_t i = 0; i < jobs.size(); ++i) rec.done.Wait();
    std::vector<int> expected;
    for (int i = 0; i < 20; ++i) expected.push_back(i);
    EXPECT_EQ(rec.order, expected);
}

TEST_F(ThreadPoolTest, BatchRunsOnlyAfterSubmission) {
    ThreadPool_Default pool(eThreadPool_HTTP, "HTTP");
    pool.SetMaxThreads(1, 0);
    Recorder rec;
    Job a{&rec, 1}, b{&rec, 2}, c{&rec, 3};
    ThreadPoolBatch batch;
    pool.SubmitBatch(batch);  // empty: nothing happens
    pool.QueueUserWorkItem(batch, &Job::Run, &a);
    pool.QueueUserWorkItem(batch, &Job::Run, &b);
    EXPECT_EQ(batch.mNumItems, 2);
    pool.QueueUserWorkItem(&Job::Run, &c);
    rec.done.Wait();
    {
        std::lock_guard<std::mutex> lock(rec.mutex);
        EXPECT_EQ(rec.order, std::vector<int>{3});
    }
    pool.SubmitBatch(batch);
    EXPECT_EQ(batch.mNumItems, 0);
    EXPECT_EQ(batch.mpOldest, nullptr);
    rec.done.Wait();
    rec.done.Wait();
    EXPECT_EQ(rec.order, (std::vector<int>{3, 1, 2}));
}

TEST_F(ThreadPoolTest, NestedPauseNeedsAsManyUnpauses) {
    ThreadPool_Default pool(eThreadPool_HTTP, "HTTP");
    pool.SetMaxThreads(2, 0);
    std::atomic<int> ran{0};
    Event finished;
    struct Ctx {
        std::atomic<int>* ran;
        Event* finished;
    } ctx{&ran, &finished};
    auto run = [](void* arg) {
        auto* c = static_cast<Ctx*>(arg);
        if (++*c->ran == 3) c->finished->Signal();
    };
    pool.Pause();  // returns once every worker is parked
    pool.Pause();
    for (int i = 0; i < 3; ++i) pool.QueueUserWorkItem(run, &ctx);
    pool.Unpause();
    EXPECT_EQ(ran.load(), 0);  // still paused: the workers stay parked
    pool.Unpause();
    finished.Wait();
    EXPECT_EQ(ran.load(), 3);
    pool.Unpause();  // an extra unpause does not break later pauses
    pool.Pause();
    pool.Unpause();
}

TEST_F(ThreadPoolTest, ExtraWorkersAreNamedAndNeverRemoved) {
    // Declared before the pool: workers may touch them until the pool is gone.
    struct Ctx {
        PlatformSemaphore started{0};
        Event release;
    } ctx;
    std::atomic<int> ran{0};
    ThreadPool_Default pool(eThreadPool_HTTP, "HTTP");
    pool.SetMaxThreads(1, 0);
    pool.SetMaxThreads(3, 0);
    ASSERT_EQ(pool.GetNumWorkers(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(pool.GetWorker(i)->mParams.mName,
                  std::string("ThreadPool_HTTP_").append(std::to_string(i)));
    EXPECT_EQ(pool.GetWorker(1)->mParams.mPriorityClass, 2);
    EXPECT_EQ(pool.GetWorker(2)->mParams.mProcessorIndex, 2);
    pool.SetMaxThreads(1, 0);
    EXPECT_EQ(pool.GetNumWorkers(), 3);
    EXPECT_EQ(pool.GetMaxThreads(), 1);
    EXPECT_EQ(pool.GetAvailableThreads(), 1);

    // All three workers busy against a maximum of 1: the available count stays at 0.
    auto block = [](void* arg) {
        auto* c = static_cast<Ctx*>(arg);
        c->started.Post();
        c->release.Wait();
    };
    for (int i = 0; i < 3; ++i) pool.QueueUserWorkItem(block, &ctx);
    for (int i = 0; i < 3; ++i) ctx.started.Wait();
    EXPECT_EQ(pool.GetAvailableThreads(), 0);
    ctx.release.Signal();

    // Pausing parks all three workers, not just as many as the maximum.
    pool.Pause();
    pool.QueueUserWorkItem([](void* arg) { ++*static_cast<std::atomic<int>*>(arg); }, &ran);
    EXPECT_EQ(ran.load(), 0);
    pool.Unpause();
}

TEST_F(ThreadPoolTest, DestroyingRunsPendingItemsEvenWhenPaused) {
    std::atomic<int> ran{0};
    auto count = [](void* arg) { ++*static_cast<std::atomic<int>*>(arg); };
    {
        ThreadPool_Default pool(eThreadPool_HTTP, "HTTP");
        pool.SetMaxThreads(2, 0);
        pool.Pause();
        pool.Pause();
        for (int i = 0; i < 5; ++i) pool.QueueUserWorkItem(count, &ran);
    }
    EXPECT_EQ(ran.load(), 5);
    {
        ThreadPool_Default idle(eThreadPool_HTTP, "Idle");  // no workers at all
        idle.QueueUserWorkItem(count, &ran);
        idle.Pause();
    }
    EXPECT_EQ(ran.load(), 6);
}

TEST_F(ThreadPoolTest, WorkerListGrowsPastItsFirstBlockAndEveryWorkerEnds) {
    std::atomic<int> ran{0};
    {
        ThreadPool_Default pool(eThreadPool_HTTP, "Wide");
        pool.SetMaxThreads(12, 0);  // the list grows by 10 slots, then by 10 again
        ASSERT_EQ(pool.GetNumWorkers(), 12);
        for (int i = 0; i < 12; ++i) {
            EXPECT_EQ(pool.GetWorker(i)->mParams.mName,
                      std::string("ThreadPool_Wide_").append(std::to_string(i)));
        }
        pool.Pause();  // all twelve park and resume
        pool.Unpause();
        auto count = [](void* arg) { static_cast<std::atomic<int>*>(arg)->fetch_add(1); };
        for (int i = 0; i < 20; ++i) pool.QueueUserWorkItem(count, &ran);
    }
    EXPECT_EQ(ran.load(), 20);
}

TEST_F(ThreadPoolTest, PausesInQuickSuccessionParkAndResumeEveryWorker) {
    std::atomic<int> ran{0};
    auto count = [](void* arg) { static_cast<std::atomic<int>*>(arg)->fetch_add(1); };
    {
        ThreadPool_Default pool(eThreadPool_HTTP, "Busy");
        pool.SetMaxThreads(4, 0);
        for (int round = 0; round < 300; ++round) {
            pool.QueueUserWorkItem(count, &ran);
            pool.Pause();
            pool.Unpause();
            if (round == 150) pool.SetMaxThreads(6, 0);  // later pauses park six workers
        }
        // Still sound afterwards: a pause holds back new items until the unpause.
        pool.Pause();
        const int before = ran.load();
        pool.QueueUserWorkItem(count, &ran);
        EXPECT_EQ(ran.load(), before);
        pool.Unpause();
    }
    EXPECT_EQ(ran.load(), 301);
}

TEST_F(ThreadPoolTest, PauseFromOneOfItsOwnItemsIsRefused) {
    struct Ctx {
        ThreadPool_Default* pool = nullptr;
        Event done;
    } ctx;
    ThreadPool_Default pool(eThreadPool_HTTP, "Self");
    pool.SetMaxThreads(2, 0);
    ctx.pool = &pool;

    testing::internal::CaptureStderr();
    pool.QueueUserWorkItem(
        [](void* arg) {
            auto* c = static_cast<Ctx*>(arg);
            c->pool->Pause();  // its own worker could never park: refused, returns at once
            c->pool->Unpause();
            c->done.Signal();
        },
        &ctx);
    ctx.done.Wait();
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_NE(message.find("ThreadPool \"Self\": Pause called from one of its own work items"),
              std::string::npos)
        << message;
    EXPECT_NE(message.find("ThreadPool \"Self\": Unpause called from one of its own work items"),
              std::string::npos)
        << message;

    // The refused pair changed no pause depth: a pause from outside parks both workers, one unpause resumes.
    ctx.done.Reset();
    pool.Pause();
    pool.QueueUserWorkItem([](void* arg) { static_cast<Event*>(arg)->Signal(); }, &ctx.done);
    EXPECT_FALSE(ctx.done.TryWait());
    pool.Unpause();
    ctx.done.Wait();
}

TEST_F(ThreadPoolTest, EngineHttpPool) {
    EXPECT_EQ(ThreadPool::Get(eThreadPool_HTTP), nullptr);
    ThreadPool::Initialize();
    ThreadPool* pool = ThreadPool::Get(eThreadPool_HTTP);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->GetMaxThreads(), ThreadPool::kHttpWorkers);
    EXPECT_GT(ThreadPool::kHttpWorkers, 1);
    EXPECT_EQ(pool->GetMinThreads(), 1);
    auto* http = static_cast<ThreadPool_Default*>(pool);
    EXPECT_EQ(http->GetType(), eThreadPool_HTTP);
    EXPECT_STREQ(http->GetName().c_str(), "HTTP");
    ASSERT_EQ(http->GetNumWorkers(), ThreadPool::kHttpWorkers);
    EXPECT_EQ(http->GetWorker(0)->mParams.mName, "ThreadPool_HTTP_0");
    EXPECT_EQ(http->GetWorker(1)->mParams.mName, "ThreadPool_HTTP_1");
    EXPECT_EQ(http->GetWorker(0)->mParams.mTempBufferSize, 0x4000);
    ThreadPool::Shutdown();
    EXPECT_EQ(ThreadPool::Get(eThreadPool_HTTP), nullptr);
}

}  // namespace
