#pragma once

#include <cstdint>
#include <map>
#include <ostream>

#include "foundation/text/String.h"

// Measures the time between start() and stop() on the millisecond clock and, when asked to, records
// it in the ScopedTimerCache under its scope and tag. Main thread only.
class ScopedTimer {
public:
    ScopedTimer(const String& scope, const String& tag, bool record);
    ScopedTimer(const ScopedTimer&) = delete;
    ScopedTimer& operator=(const ScopedTimer&) = delete;
    ~ScopedTimer();

    void start();
    void stop();
    double getSecondsElapsed() const;

    bool mbRunning = false;
    bool mbRecord;
    String mScope;
    String mTag;
    double mElapsed = 0.0;
    uint32_t mStart = 0;
};

std::ostream& operator<<(std::ostream& out, const ScopedTimer& timer);

// Recorded scope times (keyed "scope:tag") and cumulative tag times.
class ScopedTimerCache {
public:
    static ScopedTimerCache& Get();

    // Keeps the first time recorded for a key; a second one is reported on standard error.
    void recordScopeTime(const String& scope, const String& tag, double seconds);
    void recordTagTime(const String& tag, double seconds);
    // The stored time, or -1 when none was recorded.
    double getScopedTime(const String& scope, const String& tag) const;
    double getCumulativeTagTime(const String& tag) const;
    void print(std::ostream& out) const;

    std::map<String, double> mScopeTimes;
    std::map<String, double> mTagTimes;
};
