#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "foundation/Metrics.h"

namespace {

// A clock that moves only when the test advances it or the code sleeps.
class FakeClock : public TimeSource {
public:
    uint64_t GetTicks() override { return mTicks; }
    Timebase GetTimebase() override { return mTimebase; }
    void SleepMilliseconds(int ms) override {
        mSleeps.push_back(ms);
        Advance(ms * 0.001);
    }
    int64_t GetCalendarSeconds() override { return 1700000000; }
    // Ticks are nanoseconds with the timebase 1/1.
    void Advance(double seconds) { mTicks += static_cast<uint64_t>(seconds * 1e9 + 0.5); }

    uint64_t mTicks = 1000000000ull;
    Timebase mTimebase{1, 1};
    std::vector<int> mSleeps;
};

class MetricsTest : public ::testing::Test {
protected:
    void SetUp() override {
        TimeStamp::SetTimeSource(&mClock);
        Metrics::mFrameNum = 0;
        Metrics::mScale = 1.0f;
        Metrics::mFixedTimeStep = 0.0f;
        Metrics::mDelay = 0.0f;
        Metrics::mNextFrameTime = -1.0f;
        Metrics::mbReset = false;
        Metrics::mbUseTimeGetTime = true;
        Metrics::mTotalTime = 0.0f;
        Metrics::mAverageFrameTime = 0.0f;
        for (float& s : Metrics::mAverageSamples) s = 0.0f;
        Metrics::mNumLowMemoryWarnings = 0;
        for (int32_t& n : Metrics::mNumLowMemoryWarningsPerFrame) n = 0;
        Metrics::mMemoryPressure = 0;
        Metrics::Initialize();
        Metrics::mFrameStamp = TimeStamp::GetCycles();
    }
    void TearDown() override { TimeStamp::SetTimeSource(nullptr); }

    // Runs one frame that took `seconds` of wall time.
    float Frame(double seconds, float minFrameTime = 0.0f) {
        mClock.Advance(seconds);
        Metrics::NewFrame(minFrameTime);
        Metrics::EndFrame();
        return Metrics::mFrameTime;
    }

    FakeClock mClock;
};

TEST_F(MetricsTest, FrameTimeIsClampedAndScaled) {
    struct Case {
        double wall;
        float scale;
        float expected;
    };
    const Case cases[] = {
        {0.016, 1.0f, 0.016f}, {0.016, 0.5f, 0.008f}, {0.5, 1.0f, 0.1f},
        {4.9, 2.0f, 0.2f},     {5.5, 1.0f, 0.0f},     {6.0, 1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        Metrics::mScale = c.scale;
        EXPECT_NEAR(Frame(c.wall), c.expected, 1e-4) << c.wall;
        EXPECT_NEAR(Metrics::mActualFrameTime, c.wall, 2e-3);
    }
    Metrics::mScale = 1.0f;
    Metrics::mbUseTimeGetTime = false;  // the tick path measures the same
    EXPECT_NEAR(Frame(0.016), 0.016f, 1e-5);
    EXPECT_NEAR(Frame(0.5), 0.1f, 1e-6);
}

TEST_F(MetricsTest, MinimumFrameTimeSleepsThenWaitsInSmallSteps) {
    Frame(0.01, 0.05f);
    ASSERT_GE(mClock.mSleeps.size(), 2u);
    EXPECT_EQ(mClock.mSleeps[0], 30);
    for (size_t i = 1; i < mClock.mSleeps.size(); ++i) EXPECT_EQ(mClock.mSleeps[i], 1);
    EXPECT_GE(Metrics::mActualFrameTime, 0.05f - 1e-6f);
    EXPECT_LE(Metrics::mActualFrameTime, 0.052f);

    // A wait above 50 ms is not slept: the minimum counts as the elapsed time.
    mClock.mSleeps.clear();
    Frame(0.03, 0.1f);
    EXPECT_TRUE(mClock.mSleeps.empty());
    EXPECT_FLOAT_EQ(Metrics::mActualFrameTime, 0.1f);
}

TEST_F(MetricsTest, DelayFixedStepAndOneShotNextFrameTime) {
    Metrics::mNextFrameTime = 0.0f;
    EXPECT_EQ(Frame(0.02), 0.0f);
    EXPECT_NEAR(Frame(0.02), 0.02f, 1e-5);

    Metrics::mFixedTimeStep = 1.0f / 30.0f;
    EXPECT_FLOAT_EQ(Frame(0.001), 1.0f / 30.0f);
    Metrics::mFixedTimeStep = 0.0f;

    Metrics::mDelay = 0.02f;
    mClock.mSleeps.clear();
    EXPECT_NEAR(Frame(0.01), 0.01f, 1e-4);  // the delay is slept and not counted
    ASSERT_FALSE(mClock.mSleeps.empty());
    EXPECT_EQ(mClock.mSleeps[0], 20);

    Metrics::mDelay = 0.0f;
    Metrics::smpIsApplicationPaused = [] { return true; };
    EXPECT_EQ(Frame(0.02), 0.0f);
    Metrics::smpIsApplicationPaused = nullptr;
}

TEST_F(MetricsTest, ResetFrameIsNotRecordedInTheAverage) {
    Frame(0.02);
    Frame(0.04);
    EXPECT_NEAR(Metrics::mAverageFrameTime, 0.03f, 1e-4);
    const float total = Metrics::mTotalTime;
    Metrics::mbReset = true;
    Frame(0.08);
    EXPECT_FALSE(Metrics::mbReset);
    EXPECT_NEAR(Metrics::mAverageFrameTime, 0.03f, 1e-4);  // kept until the next frame
    EXPECT_NEAR(Metrics::mTotalTime, total + 0.08f, 1e-4);
    Frame(0.01);
    EXPECT_NEAR(Metrics::mAverageFrameTime, 0.01f, 1e-4);
}

TEST_F(MetricsTest, MemoryPressureLastsEightFrames) {
    mClock.Advance(0.01);
    Metrics::NewFrame(0.0f);
    Metrics::LowMemoryWarning();
    Metrics::LowMemoryWarning();
    Metrics::LowMemoryWarning();
    EXPECT_EQ(Metrics::GetLowMemoryWarningsThisFrame(), 3);
    EXPECT_EQ(Metrics::GetMemoryPressure(), 3);
    Metrics::EndFrame();
    EXPECT_EQ(Metrics::GetLowMemoryWarningsThisFrame(), 0);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(Metrics::GetMemoryPressure(), 3) << i;
        Frame(0.01);
    }
    EXPECT_EQ(Metrics::GetMemoryPressure(), 3);
    Frame(0.01);
    EXPECT_EQ(Metrics::GetMemoryPressure(), 0);
}

TEST_F(MetricsTest, TimebaseConversions) {
    EXPECT_EQ(TimeStamp::CyclesPerSecond(), 1000000000u);
    EXPECT_DOUBLE_EQ(TimeStamp::SecondsPerCycle(), 1e-9);
    mClock.mTimebase = {125, 3};  // 41.67 ns per tick
    TimeStamp::SetTimeSource(&mClock);
    EXPECT_EQ(TimeStamp::CyclesPerSecond(), 24000000u);
    mClock.mTicks = 24000000ull * 5;
    EXPECT_EQ(Metrics::GetOSTime(), 5000u);
    EXPECT_EQ(Metrics::GetCurrentTimestamp(), 1700000000);
}

TEST_F(MetricsTest, ScriptGarbageCollectAverages) {
    Metrics::ResetScriptGarbageCollectStats();
    Metrics::mScriptGCStamp = TimeStamp::GetCycles();
    mClock.Advance(2.0);
    Metrics::ScriptGarbageCollect(10);
    mClock.Advance(4.0);
    Metrics::ScriptGarbageCollect(20);
    EXPECT_EQ(Metrics::mScriptGCNum, 2u);
    EXPECT_FLOAT_EQ(Metrics::mAverageScriptGCFreedObjs, 15.0f);
    EXPECT_NEAR(Metrics::mAverageScriptGCInterval, 3.0f, 1e-4);
}

TEST(MonotonicClockTest, NeverGoesBack) {
    const uint64_t a = TimeStamp::GetCycles();
    const uint64_t b = TimeStamp::GetCycles();
    EXPECT_LE(a, b);
    EXPECT_GE(Metrics::GetTimeSinceLastFrame(), 0.0f);
}

// The cheap reading is the same clock in the same unit as the exact one, a few milliseconds from it at most
// (0.1 s allowed for a loaded machine whose ticks run late).
TEST(MonotonicClockTest, TheCoarseReadingIsCloseToTheExactClock) {
    constexpr uint64_t kSlack = 100000000ull;
    for (int i = 0; i < 2000; ++i) {
        const uint64_t before = TimeStamp::GetCycles();
        const uint64_t coarse = TimeStamp::GetCoarseCycles();
        const uint64_t after = TimeStamp::GetCycles();
        ASSERT_GE(coarse + kSlack, before) << i;
        ASSERT_LE(coarse, after + kSlack) << i;
    }
}

}  // namespace

// A thread still reading the clock while the process ends (a sound or job thread when a termination
// signal makes main return) reads a clock that is still there: the end's static destruction leaves the
// system clock alone. The child process reads it on a second thread while its main thread calls exit.
TEST(TimeStampAtExit, TheClockOutlivesStaticDestruction) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TimeStamp::SetTimeSource(nullptr);
        static std::atomic<bool> reading{false};
        std::thread([] {
            for (;;) {
                if (TimeStamp::GetCycles() == 0) _exit(3);
                TimeStamp::GetMilliseconds();
                reading.store(true);
            }
        }).detach();
        while (!reading.load()) {
        }
        std::exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
