#pragma once

#include <cstdint>

#include "foundation/Metrics.h"

// A clock only the test moves: one tick per nanosecond, starting at 1000. Sleeping moves it on by the time
// asked for; a `StillClock` sleeps without time passing.
class ManualClock : public TimeSource {
public:
    uint64_t GetTicks() override { return mTicks; }
    Timebase GetTimebase() override { return {1, 1}; }
    void SleepMilliseconds(int milliseconds) override {
        if (mSleepsMoveTime) mTicks += uint64_t(milliseconds) * 1000000u;
    }
    int64_t GetCalendarSeconds() override { return 0; }
    void Advance(double seconds) { mTicks += static_cast<uint64_t>(seconds * 1e9); }
    uint64_t mTicks = 1000;

protected:
    bool mSleepsMoveTime = true;
};

class StillClock : public ManualClock {
public:
    StillClock() { mSleepsMoveTime = false; }
};
