#include <gtest/gtest.h>

#include <sstream>

#include "foundation/Metrics.h"
#include "foundation/ScopedTimer.h"
#include "foundation/services/PerfCounter.h"

namespace {

class SteppedClock : public TimeSource {
public:
    uint64_t GetTicks() override { return mTicks; }
    Timebase GetTimebase() override { return {1, 1}; }
    void SleepMilliseconds(int ms) override { mTicks += static_cast<uint64_t>(ms) * 1000000ull; }
    int64_t GetCalendarSeconds() override { return 0; }
    uint64_t mTicks = 5000000000ull;
};

class ScopedTimerTest : public ::testing::Test {
protected:
    void SetUp() override {
        TimeStamp::SetTimeSource(&clock);
        ScopedTimerCache::Get().mScopeTimes.clear();
        ScopedTimerCache::Get().mTagTimes.clear();
    }
    void TearDown() override { TimeStamp::SetTimeSource(nullptr); }
    SteppedClock clock;
};

TEST_F(ScopedTimerTest, RecordsScopeAndTagTimes) {
    {
        ScopedTimer timer(String("Load"), String("Disk"), true);
        timer.start();
        clock.SleepMilliseconds(250);
        EXPECT_DOUBLE_EQ(timer.getSecondsElapsed(), 0.25);
    }
    {
        ScopedTimer timer(String("Parse"), String("Disk"), true);
        timer.start();
        clock.SleepMilliseconds(500);
        timer.stop();
        clock.SleepMilliseconds(500);
        EXPECT_DOUBLE_EQ(timer.getSecondsElapsed(), 0.5);
        std::ostringstream out;
        out << timer;
        EXPECT_EQ(out.str(), "Parse -  Elapsed: 0.5\n");
    }
    ScopedTimerCache& cache = ScopedTimerCache::Get();
    EXPECT_DOUBLE_EQ(cache.getScopedTime(String("Load"), String("Disk")), 0.25);
    EXPECT_DOUBLE_EQ(cache.getCumulativeTagTime(String("Disk")), 0.75);
    EXPECT_EQ(cache.getScopedTime(String("Load"), String("Net")), -1.0);
    EXPECT_EQ(cache.getCumulativeTagTime(String("Net")), -1.0);

    std::ostringstream out;
    cache.print(out);
    EXPECT_EQ(out.str(), "Disk : 0.75\n\tLoad: : 0.25\n\tParse: : 0.5\n");
}

TEST_F(ScopedTimerTest, DuplicateScopeWarnsAndKeepsTheFirst) {
    ScopedTimerCache& cache = ScopedTimerCache::Get();
    cache.recordScopeTime(String("A"), String("T"), 1.0);
    ::testing::internal::CaptureStderr();
    cache.recordScopeTime(String("A"), String("T"), 2.0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Warning: Duplicate profile found! A:T \n");
    EXPECT_EQ(cache.getScopedTime(String("A"), String("T")), 1.0);

    ScopedTimer unrecorded(String("B"), String("T"), false);
    unrecorded.start();
    unrecorded.stop();
    EXPECT_EQ(cache.getScopedTime(String("B"), String("T")), -1.0);
}

TEST(PerfCounterTest, JoinsAndLeavesTheGlobalList) {
    const int before = PerfCounter::smPerfCounterList.mCount;
    PerfCounter* const last = PerfCounter::smPerfCounterList.mpLast;  // the root counter "top"
    auto* a = new PerfCounter(String("Loop"));
    auto* b = new PerfCounter(String("Render"));
    EXPECT_EQ(PerfCounter::smPerfCounterList.mCount, before + 2);
    EXPECT_EQ(PerfCounter::smPerfCounterList.mpLast, b);
    EXPECT_EQ(b->mpPrev, a);
    delete a;
    EXPECT_EQ(b->mpPrev, last);
    delete b;
    EXPECT_EQ(PerfCounter::smPerfCounterList.mCount, before);
}

}  // namespace
