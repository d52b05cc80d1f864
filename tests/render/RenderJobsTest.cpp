// The render step's job scope, the paged view list and objects that render view by view.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "foundation/memory/LinearHeap.h"
#include "foundation/threads/Thread.h"
#include "jobs/EventPool.h"
#include "jobs/JobScheduler.h"
#include "render/RenderJobManager.h"

namespace {

class RenderJobsTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (JobScheduler::IsInitialized()) JobScheduler::Shutdown();
        if (EventPool::IsInitialized()) EventPool::Shutdown();
        if (mThreads) Thread::Shutdown();
    }
    LinearHeap mHeap{4096};
    bool mThreads = false;
};

TEST_F(RenderJobsTest, EndWithNothingQueuedReturnsAtOnce) {
    RenderJobManager jobs(mHeap);
    jobs.Begin();
    const auto start = std::chrono::steady_clock::now();
    jobs.End();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(jobs.GetJobContext().TryWait(), 1);
}

struct JobsRecord {
    std::atomic<int> mJobsDone{0};
    std::vector<std::string> mOrder;
    int mJobsSeenByFinalizer = -1;
};

// Finalizers run on the thread calling End, in the order they were added, after every job.
TEST_F(RenderJobsTest, FinalizersRunInOrderAfterEveryJob) {
    Thread::Initialize();
    EventPool::Initialize();
    JobScheduler::Initialize(2);
    mThreads = true;
    RenderJobManager jobs(mHeap);
    jobs.Begin();
    JobsRecord record;
    constexpr int kJobs = 6;
    static JobContext* context;
    context = &jobs.GetJobContext();
    for (int i = 0; i < kJobs; ++i) {
        context->Submit();
        JobScheduler::Get()->AsyncExecute(
            [](void* data, JobThread*) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                ++static_cast<JobsRecord*>(data)->mJobsDone;
                context->Consume(true);
            },
            &record, JobScheduler::eJobType_Processing, JobPriorityKey{}, 0);
    }
    const uint64_t caller = Thread::GetCurrentThreadID();
    static uint64_t sCaller;
    sCaller = caller;
    jobs.AddFinalizer(
        [](void* data) {
            auto* r = static_cast<JobsRecord*>(data);
            r->mJobsSeenByFinalizer = r->mJobsDone.load();
            r->mOrder.push_back(Thread::GetCurrentThreadID() == sCaller ? "A" : "A elsewhere");
        },
        &record);
    jobs.AddFinalizer([](void* data) { static_cast<JobsRecord*>(data)->mOrder.push_back("B"); }, &record);
    jobs.End();
    EXPECT_EQ(record.mJobsSeenByFinalizer, kJobs);
    EXPECT_EQ(record.mOrder, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(jobs.GetFinalizerCount(), 0);
}

struct ViewRecorder : RenderObjectBase_PerView {
    ViewRecorder() : RenderObjectBase_PerView(nullptr, 0x2) {}
    void RenderView(RenderSceneView& view) override { mViews.push_back(reinterpret_cast<intptr_t>(&view) / 64); }
    std::vector<intptr_t> mViews;
};

// Stand-in views numbered n, at addresses aligned as a view is (the sanitizer checks references to them).
RenderSceneView* View(intptr_t n) {
    return reinterpret_cast<RenderSceneView*>(n * 64);
}

TEST_F(RenderJobsTest, PerViewObjectsVisitTheNewestPageFirstThenClearTheirMask) {
    ViewRecorder object;
    EXPECT_EQ(object.GetRenderDirty(), 1023u);
    EXPECT_EQ(object.GetRenderCategory(), 0x10002u);
    PagedList<RenderSceneView*, 4> views;
    RenderParameters parameters;
    object.Render(views, parameters);  // an empty list only clears the mask
    EXPECT_TRUE(object.mViews.empty());
    EXPECT_EQ(object.GetRenderDirty(), 0u);
    for (intptr_t v = 1; v <= 6; ++v) views.Add(mHeap, View(v));
    EXPECT_EQ(views.GetCount(), 6);
    object.SetRenderDirty(0x21);
    object.Render(views, parameters);
    EXPECT_EQ(object.mViews, (std::vector<intptr_t>{5, 6, 1, 2, 3, 4}));
    EXPECT_EQ(object.GetRenderDirty(), 0u);
    object.SetVisible(false);
    EXPECT_EQ(object.GetRenderCategory(), 0x2u);
}

}  // namespace
