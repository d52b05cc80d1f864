// The frame hand-over with a device double (hand-overs, executes and presents recorded), a scripted update
// list (frames fail or are not ready on demand) and a manual clock. The render thread is real; the test
// waits for states, never for time.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "../support/FreshProcess.h"
#include "ConsoleLineCapture.h"
#include "GFXPlatformSupport.h"
#include "foundation/Metrics.h"
#include "render/RenderFrame.h"
#include "render/RenderThread.h"
#include "render/ZqEffectParameterType.h"

namespace {

// Ticks are nanoseconds; only the test moves them (sleeps pass for real, they only pace retries).
class RTClock : public TimeSource {
public:
    uint64_t GetTicks() override { return mTicks.load(); }
    Timebase GetTimebase() override { return {1, 1}; }
    void SleepMilliseconds(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    int64_t GetCalendarSeconds() override { return 0; }
    void Advance(double seconds) { mTicks.fetch_add(uint64_t(seconds * 1e9)); }
    std::atomic<uint64_t> mTicks{1000};
};

struct RTFailure {
    int mTimes = 0;  // failures still to report; -1 for ever
    uint32_t mHeap = 0, mVram = 0;
};

// What the double saw. Written on both threads, so under one mutex.
struct RTDevice {
    std::mutex mMutex;
    std::vector<uint32_t> mExecuted;  // index of the main frame, or 0 for an overlay frame alone
    std::vector<std::thread::id> mExecutedOn;
    std::vector<uint64_t> mHeapReclaims, mVramReclaims;
    std::map<uint32_t, RTFailure> mFailures;
    std::map<uint32_t, int> mPrepared;
    std::atomic<int> mPresents{0};
    std::atomic<int> mPasses{0};
    std::atomic<int> mAcquires{0}, mReleases{0};
    bool mSeparateVram = false;
    std::function<void()> mOnReclaim;
    // While set, an execute does not return (a frame stuck in the driver); counted as it begins.
    std::atomic<bool> mHold{false};
    std::atomic<int> mHeldExecutes{0};
    // Executes spin this many yields (a frame that takes a while).
    std::atomic<int> mExecuteYields{0};

    static RTDevice* sCurrent;
    static void Acquire() { ++sCurrent->mAcquires; }
    static void Release() { ++sCurrent->mReleases; }
    static void Present() { ++sCurrent->mPresents; }
    static bool Execute(RenderFrame* frame, RenderFrame* second) {
        (void)second;
        if (sCurrent->mHold.load()) {
            ++sCurrent->mHeldExecutes;
            while (sCurrent->mHold.load()) std::this_thread::yield();
        }
        for (int i = sCurrent->mExecuteYields.load(); i > 0; --i) std::this_thread::yield();
        std::lock_guard<std::mutex> lock(sCurrent->mMutex);
        sCurrent->mExecuted.push_back(frame != nullptr ? frame->mFrameIndex : 0);
        sCurrent->mExecutedOn.push_back(std::this_thread::get_id());
        return true;
    }
    static int Prepare(RenderFrameUpdateList& list, RenderUpdateListResult& result, RenderFrameWaitMode,
                       unsigned index) {
        // Overlay frames' lists carry the pass's index too: only the frames' own lists fail.
        std::lock_guard<std::mutex> lock(sCurrent->mMutex);
        auto it = sCurrent->mFailures.find(index);
        if (sCurrent->mMainLists.count(&list) == 0 || it == sCurrent->mFailures.end()) return 0;
        ++sCurrent->mPrepared[index];
        if (it->second.mTimes == 0) return 0;
        if (it->second.mTimes > 0) --it->second.mTimes;
        result.mFailedHeapAllocationSize = it->second.mHeap;
        result.mFailedVramAllocationSize = it->second.mVram;
        return -1;
    }
    static void End(RenderFrameUpdateList& list, unsigned index) { list.EndFrame(index); }
    static void ReleaseResources(unsigned, unsigned) { ++sCurrent->mPasses; }
    static unsigned Completed() { return 0; }
    static bool Separate() { return sCurrent->mSeparateVram; }
    static void ReclaimVram(uint64_t bytes) { sCurrent->mVramReclaims.push_back(bytes); }
    static void ReclaimMemory(uint64_t bytes) {
        sCurrent->mHeapReclaims.push_back(bytes);
        if (sCurrent->mOnReclaim) sCurrent->mOnReclaim();
    }
    std::set<RenderFrameUpdateList*> mMainLists;

    std::vector<uint32_t> Executed() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mExecuted;
    }
};
RTDevice* RTDevice::sCurrent = nullptr;

class RenderThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        RTDevice::sCurrent = &mDevice;
        ZqEffectParameterUtil::Initialize();  // the frames' global parameters
        mSavedServices = RenderThreadServices::sServices;
        RenderThreadServices::sServices = {
            &RTDevice::Acquire,  &RTDevice::Release,     &RTDevice::Present,          &RTDevice::Execute,
            &RTDevice::Prepare,  &RTDevice::End,         &RTDevice::ReleaseResources, &RTDevice::Completed,
            &RTDevice::Separate, &RTDevice::ReclaimVram, &RTDevice::ReclaimMemory};
        mSavedSwitch = gMultithreadRenderEnable.load();
        gMultithreadRenderEnable = true;
        TimeStamp::SetTimeSource(&mClock);
    }
    void TearDown() override {
        RenderThread::Shutdown();
        TimeStamp::SetTimeSource(nullptr);
        gMultithreadRenderEnable = mSavedSwitch;
        RenderThreadServices::sServices = mSavedServices;
        RTDevice::sCurrent = nullptr;
    }
    // Waits (without a time in the assertion) until the condition holds; fails after ten seconds.
    static bool WaitFor(const std::function<bool()>& condition) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::yield();
        }
        return true;
    }
    // Every record is back: three free (the fourth is current), the semaphores agree with the lists.
    static void ExpectSettled(const char* where) {
        const RenderThread::Counts c = RenderThread::GetCounts();
        EXPECT_EQ(c.mFree, 3) << where;
        EXPECT_EQ(c.mFreeSemaphore, c.mFree + c.mFailed) << where;
        EXPECT_EQ(c.mSubmittedSemaphore, c.mSubmitted) << where;
        EXPECT_EQ(c.mInFlight, 0) << where;
        EXPECT_EQ(c.mSubmitted + c.mFailed + c.mHeld, 0) << where;
    }
    void Frame() {
        ASSERT_TRUE(RenderThread::BeginFrame());
        {
            std::lock_guard<std::mutex> lock(mDevice.mMutex);
            mDevice.mMainLists.insert(RenderThread::GetCurrentResourceUpdateList());
        }
        RenderThread::EndFrame();
        RenderThread::SubmitCurrentFrame();
    }
    void Fail(uint32_t index, int times, uint32_t heap = 0, uint32_t vram = 0) {
        std::lock_guard<std::mutex> lock(mDevice.mMutex);
        mDevice.mFailures[index] = RTFailure{times, heap, vram};
    }

    RTDevice mDevice;
    RTClock mClock;
    RenderThreadServices mSavedServices{};
    bool mSavedSwitch = true;
};

TEST_F(RenderThreadTest, WithoutAContextNothingIsOpenAndNoLockIsHandedOut) {
    EXPECT_FALSE(RenderThread::IsInitialized());
    EXPECT_EQ(RenderThread::GetLock(eRenderThreadLock_RenderTarget), nullptr);
    EXPECT_EQ(RenderThread::GetCurrentFrameIndex(), 0u);
    EXPECT_FALSE(RenderThread::BeginFrame());
    EXPECT_FALSE(RenderThread::IsInFrame());
    RenderThread::FinishFrame();
    RenderThread::SubmitCurrentFrame();
    RenderThread::Initialize();
    EXPECT_NE(RenderThread::GetLock(eRenderThreadLock_RenderTarget), nullptr);
    EXPECT_EQ(RenderThread::GetLock(RenderThreadLockType(1)), nullptr);
    EXPECT_TRUE(RenderThread::IsMultithreadEnabled());
    EXPECT_TRUE(RenderThread::IsMainThread());
    EXPECT_FALSE(RenderThread::IsRenderThread());
}

// Frame indices count on over every start of the render thread in a process; its first frame is 2.
TEST_F(RenderThreadTest, DISABLED_TheFirstFrameOfAProcessIsTwo) {
    RenderThread::Initialize();
    EXPECT_EQ(RenderThread::GetCurrentFrameIndex(), 2u);
    Frame();
    EXPECT_EQ(RenderThread::GetCurrentFrameIndex(), 3u);
}

TEST(RenderThreadIndex, TheFirstFrameOfAProcessIsTwo) {
    std::string output;
    EXPECT_TRUE(
        RunTestInFreshProcess("RenderThreadTest.DISABLED_TheFirstFrameOfAProcessIsTwo", nullptr, "", output))
        << output;
}

TEST_F(RenderThreadTest, NestedFramesShareTheirIndexAndEachSubmitAdvancesIt) {
    RenderThread::Initialize();
    const uint32_t first = RenderThread::GetCurrentFrameIndex();
    ASSERT_GE(first, 2u);
    ASSERT_TRUE(RenderThread::BeginFrame());
    EXPECT_TRUE(RenderThread::IsInFrame());
    ASSERT_NE(RenderThread::GetCurrentFrame(), nullptr);
    ASSERT_TRUE(RenderThread::BeginFrame());  // nests onto a fresh record
    EXPECT_EQ(RenderThread::GetCounts().mDepth, 1);
    EXPECT_EQ(RenderThread::GetCurrentFrameIndex(), first);
    RenderThread::EndFrame();
    RenderThread::SubmitCurrentFrame();  // the nested frame; the outer is current again
    EXPECT_EQ(RenderThread::GetCounts().mDepth, 0);
    EXPECT_EQ(RenderThread::GetCurrentFrameIndex(), first);
    RenderThread::EndFrame();
    RenderThread::SubmitCurrentFrame();
    EXPECT_EQ(RenderThread::GetCurrentFrameIndex(), first + 1);
    Frame();
    EXPECT_EQ(RenderThread::GetCurrentFrameIndex(), first + 2);
    RenderThread::FinishFrame();
    EXPECT_EQ(mDevice.Executed(), (std::vector<uint32_t>{first, first, first + 1}));
    EXPECT_EQ(mDevice.mPresents.load(), 3);
    ExpectSettled("after three frames");
}

TEST_F(RenderThreadTest, AFourthNestedBeginFrameIsRefusedAndChangesNothing) {
    RenderThread::Initialize();
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(RenderThread::BeginFrame()) << i;
    EXPECT_EQ(RenderThread::GetCounts().mDepth, 3);
    RenderFrame* current = RenderThread::GetCurrentFrame();
    EXPECT_FALSE(RenderThread::BeginFrame());
    EXPECT_EQ(RenderThread::GetCounts().mDepth, 3);
    EXPECT_EQ(RenderThread::GetCurrentFrame(), current);
    EXPECT_EQ(RenderThread::GetCounts().mFree, 0);
    for (int i = 0; i < 4; ++i) RenderThread::SubmitCurrentFrame();
    RenderThread::FinishFrame();
    EXPECT_EQ(mDevice.Executed().size(), 4u);
    ExpectSettled("after the nested frames");
}

TEST_F(RenderThreadTest, FinishFrameWithNothingInFlightOnlyTakesTheContext) {
    RenderThread::Initialize();
    RenderThread::FinishFrame();  // the main thread holds the context from the start
    EXPECT_EQ(mDevice.mReleases.load() + mDevice.mAcquires.load(), 0);
    Frame();
    RenderThread::FinishFrame();
    const int releases = mDevice.mReleases.load(), acquires = mDevice.mAcquires.load();
    EXPECT_EQ(releases, 2);  // main to render, render to main
    EXPECT_EQ(acquires, 2);
    RenderThread::FinishFrame();
    EXPECT_EQ(mDevice.mAcquires.load(), acquires);
    EXPECT_EQ(mDevice.mReleases.load(), releases);
    ExpectSettled("after finishing twice");
}

TEST_F(RenderThreadTest, AFailedFrameIsResubmittedAheadOfLaterOnesAndBeginFrameWaitsOutTheSubmit) {
    RenderThread::Initialize();
    const uint32_t i = RenderThread::GetCurrentFrameIndex();
    Fail(i, 1, 100, 0);
    std::vector<bool> begun;
    mDevice.mOnReclaim = [&] { begun.push_back(RenderThread::BeginFrame()); };
    Frame();
    ASSERT_TRUE(WaitFor([] { return RenderThread::GetCounts().mFailed == 1; }));
    Frame();  // resubmits the failed frame first: its reclaim runs inside this submit
    Frame();
    RenderThread::FinishFrame();
    EXPECT_EQ(mDevice.Executed(), (std::vector<uint32_t>{i, i + 1, i + 2}));
    EXPECT_EQ(begun, std::vector<bool>{false});
    EXPECT_EQ(mDevice.mHeapReclaims, std::vector<uint64_t>{0x2000000});
    EXPECT_EQ(mDevice.mPresents.load(), 3);
    ExpectSettled("after the resubmission");
}

// A reclaim inside FinishFrame frees a texture, which finishes the frame again: the inner call waits for the
// records still in flight but leaves them held for the outer call, which hands all of them back at its end.
TEST_F(RenderThreadTest, ANestedFinishFrameLeavesTheRecordsToTheOuterCall) {
    RenderThread::Initialize();
    const uint32_t i = RenderThread::GetCurrentFrameIndex();
    Frame();  // drawn and kept for redrawing: in flight until a finish asks for it
    ASSERT_TRUE(WaitFor([] { return RenderThread::GetCounts().mRetained == 1; }));
    Fail(i + 1, 1, 100, 0);
    Frame();
    ASSERT_TRUE(WaitFor([] { return RenderThread::GetCounts().mFailed == 1; }));
    std::vector<RenderThread::Counts> inner;
    mDevice.mOnReclaim = [&] {
        RenderThread::FinishFrame();
        inner.push_back(RenderThread::GetCounts());
    };
    RenderThread::FinishFrame();
    mDevice.mOnReclaim = nullptr;
    ASSERT_EQ(inner.size(), 1u);
    EXPECT_EQ(inner[0].mHeld, 2);  // the free record and the kept one, the failed one being reclaimed for
    EXPECT_EQ(inner[0].mFree, 0);
    EXPECT_EQ(inner[0].mRetained, 0);
    EXPECT_EQ(mDevice.Executed(), (std::vector<uint32_t>{i, i + 1}));
    ExpectSettled("after the nested finish");
}

TEST_F(RenderThreadTest, ReclaimsAreTwiceTheFailedSizesInSixtyFourBitsAndAtLeastThirtyTwoMiB) {
    struct Case {
        uint32_t mHeap, mVram;
        bool mSeparate;
        uint64_t mHeapReclaim, mVramReclaim;  // 0: no video reclaim
    } cases[] = {
        {100, 0, false, 0x2000000, 0},
        {0x60000000, 0x30000000, false, 0x120000000ull, 0},
        {0x60000000, 0x30000000, true, 0xC0000000ull, 0x60000000ull},
        {0xFFFFFFFFu, 0, false, 0x2000000, 0},  // a negative size counts as none
    };
    RenderThread::Initialize();
    uint32_t index = RenderThread::GetCurrentFrameIndex();
    for (const Case& c : cases) {
        mDevice.mHeapReclaims.clear();
        mDevice.mVramReclaims.clear();
        mDevice.mSeparateVram = c.mSeparate;
        Fail(index, 1, c.mHeap, c.mVram);
        Frame();
        ASSERT_TRUE(WaitFor([] { return RenderThread::GetCounts().mFailed == 1; }));
        RenderThread::CheckFailedFrames();
        RenderThread::FinishFrame();
        EXPECT_EQ(mDevice.mHeapReclaims, std::vector<uint64_t>{c.mHeapReclaim}) << c.mHeap;
        EXPECT_EQ(mDevice.mVramReclaims,
                  c.mVramReclaim ? std::vector<uint64_t>{c.mVramReclaim} : std::vector<uint64_t>{})
            << c.mVram;
        ExpectSettled("after a reclaim");
        ++index;
    }
}

TEST_F(RenderThreadTest, ASixthFailureDropsTheFrameAndTheThreadGoesOn) {
    RenderConsoleCapture console;
    RenderThread::Initialize();
    const uint32_t i = RenderThread::GetCurrentFrameIndex();
    Fail(i, -1, 64, 0);
    Frame();
    while (RenderThread::GetCounts().mDropped == 0) {
        ASSERT_TRUE(WaitFor([] { return RenderThread::GetCounts().mFailed == 1; }));
        RenderThread::CheckFailedFrames();
    }
    Frame();
    RenderThread::FinishFrame();
    {
        std::lock_guard<std::mutex> lock(mDevice.mMutex);
        EXPECT_EQ(mDevice.mPrepared[i], 6);
    }
    const std::vector<uint32_t> executed = mDevice.Executed();
    ASSERT_FALSE(executed.empty());
    EXPECT_EQ(executed.back(), i + 1);
    EXPECT_EQ(std::count(executed.begin(), executed.end(), i), 0);
    const std::string expected = "frame " + std::to_string(i) + " failed 6 times (heap 64 bytes";
    bool reported = false;
    for (const std::string& line : console.Lines()) reported |= line.find(expected) != std::string::npos;
    EXPECT_TRUE(reported);
    ExpectSettled("after the dropped frame");
}

TEST_F(RenderThreadTest, WithoutNewFramesTheRenderThreadRedrawsTheLastFrameEveryFiftieth) {
    RenderThread::Initialize();
    const uint32_t i = RenderThread::GetCurrentFrameIndex();
    Frame();
    ASSERT_TRUE(
        WaitFor([&] { return mDevice.Executed().size() == 1 && RenderThread::GetCounts().mRetained == 1; }));
    for (size_t n = 2; n <= 4; ++n) {
        mClock.Advance(0.06);
        ASSERT_TRUE(WaitFor([&] { return mDevice.Executed().size() >= n; }));
    }
    const std::vector<uint32_t> executed = mDevice.Executed();
    EXPECT_EQ(executed[1], i);    // the retained frame, drawn again
    RenderThread::FinishFrame();  // gives the retained record back
    EXPECT_EQ(RenderThread::GetCounts().mRetained, 0);
    ExpectSettled("after the redraws");
}

TEST_F(RenderThreadTest, WithTheHandOverOffTheCallingThreadPresentsEveryFrame) {
    RenderThread::Initialize();
    const uint32_t i = RenderThread::GetCurrentFrameIndex() + 1;
    RenderThread::SetMutlithreadEnabled(false);
    EXPECT_FALSE(RenderThread::IsMultithreadEnabled());
    EXPECT_TRUE(RenderThread::IsRenderThread());  // the main thread draws
    // Switching submitted the empty current frame first.
    Fail(i + 2, 2, 32, 0);
    for (int n = 0; n < 5; ++n) Frame();
    EXPECT_EQ(mDevice.Executed(), (std::vector<uint32_t>{i, i + 1, i + 2, i + 3, i + 4}));
    EXPECT_EQ(mDevice.mPresents.load(), 5);
    {
        std::lock_guard<std::mutex> lock(mDevice.mMutex);
        for (std::thread::id id : mDevice.mExecutedOn) EXPECT_EQ(id, std::this_thread::get_id());
    }
    EXPECT_EQ(mDevice.mHeapReclaims.size(), 2u);
    Fail(i + 5, -1, 32, 0);
    Frame();  // dropped after six failures, nothing presented
    EXPECT_EQ(mDevice.mPresents.load(), 5);
    RenderThread::SetMutlithreadEnabled(true);  // submits the empty current frame here
    Frame();
    RenderThread::FinishFrame();
    EXPECT_EQ(mDevice.Executed().back(), i + 7);
    ExpectSettled("after switching back");
}

// A render thread stuck in a frame: once every record has been in its hands for the deadline, the main
// thread's loop is told so, once, and goes on reading its input without building frames until it quits; when
// the render thread goes on, frames are built again.
TEST_F(RenderThreadTest, AStuckRenderThreadIsReportedOnceAndTheLoopGoesOnWithoutFramesUntilItQuits) {
    RenderThread::Initialize();
    ConsoleLineCapture console;
    mDevice.mHold = true;
    int inputsRead = 0, built = 0;
    const auto loopStep = [&] {
        ++inputsRead;
        if (!RenderThread::ReadyForFrame()) return;
        Frame();
        ++built;
    };
    // Three frames go to the render thread, which sticks in the first.
    for (int i = 0; i < 3; ++i) loopStep();
    ASSERT_TRUE(WaitFor([&] { return mDevice.mHeldExecutes.load() > 0; }));
    EXPECT_EQ(built, 3);
    EXPECT_FALSE(RenderThread::IsLate());
    mClock.Advance(RenderThread::kFrameDeadlineSeconds + 1.0);
    // Input is read on every step, no frame is built, and the quit asked at the tenth step ends the loop.
    bool quit = false;
    for (int step = 1; !quit; ++step) {
        loopStep();
        quit = step == 10;
    }
    EXPECT_EQ(inputsRead, 13);
    EXPECT_EQ(built, 3);
    EXPECT_TRUE(RenderThread::IsLate());
    int reports = 0;
    for (const std::string& line : console.Lines())
        if (line.find("the render thread has not finished a frame for 4 s") != std::string::npos) ++reports;
    EXPECT_EQ(reports, 1);
    // Released, the render thread finishes its frames and the next one is built.
    mDevice.mHold = false;
    ASSERT_TRUE(WaitFor([] { return RenderThread::ReadyForFrame(); }));
    EXPECT_FALSE(RenderThread::IsLate());
    bool caughtUp = false;
    for (const std::string& line : console.Lines())
        caughtUp = caughtUp || line.find("finished a frame again") != std::string::npos;
    EXPECT_TRUE(caughtUp);
    Frame();
    RenderThread::FinishFrame();
    ExpectSettled("after the stuck frame");
}

// The main thread looks for a free record while the render thread gives records back, now quickly, now
// slowly, now stuck past the deadline: every frame asked for is built and executed in order, the lateness
// is reported only while the render thread is stuck, and every record comes back. Clean under ThreadSanitizer.
TEST_F(RenderThreadTest, LookingForAFreeRecordWhileTheRenderThreadGivesThemBackLosesNoFrame) {
    RenderThread::Initialize();
    ConsoleLineCapture console;
    const uint32_t first = RenderThread::GetCurrentFrameIndex();
    uint32_t submitted = 0;
    int stalls = 0;
    for (int i = 0; i < 600; ++i) {
        mDevice.mExecuteYields = (i * 37) % 200;
        if (i % 100 == 50) {
            // Stuck in a frame (or an overlay pass of its own) until the main thread has said so; meanwhile
            // the main thread fills every record.
            // A free record first: the frame below must not wait for a render thread about to stick.
            ASSERT_TRUE(RenderThread::ReadyForFrame());
            const int held = mDevice.mHeldExecutes.load();
            mDevice.mHold = true;
            Frame();
            ++submitted;
            ASSERT_TRUE(WaitFor([&] { return mDevice.mHeldExecutes.load() > held; }));
            while (RenderThread::GetCounts().mFreeSemaphore > 0) {
                Frame();
                ++submitted;
            }
            mClock.Advance(RenderThread::kFrameDeadlineSeconds + 0.5);
            EXPECT_FALSE(RenderThread::ReadyForFrame());
            EXPECT_TRUE(RenderThread::IsLate());
            ++stalls;
            mDevice.mHold = false;
        }
        if (!RenderThread::ReadyForFrame()) continue;
        Frame();
        ++submitted;
    }
    RenderThread::FinishFrame();
    ExpectSettled("after the run");
    EXPECT_FALSE(RenderThread::IsLate());
    std::vector<uint32_t> frames;
    for (uint32_t index : mDevice.Executed())
        if (index != 0) frames.push_back(index);
    ASSERT_EQ(frames.size(), submitted);
    for (size_t k = 0; k < frames.size(); ++k) EXPECT_EQ(frames[k], first + k) << k;
    int reports = 0;
    for (const std::string& line : console.Lines())
        if (line.find("has not finished a frame") != std::string::npos) ++reports;
    EXPECT_EQ(reports, stalls);
}

}  // namespace
