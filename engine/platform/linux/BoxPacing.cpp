#include "platform/linux/BoxPacing.h"

#include <time.h>

bool BoxPacing::Allow(double now) {
    // Boxes opened a whole period ago no longer count.
    size_t kept = 0;
    for (size_t i = 0; i < mCount; ++i)
        if (now - mOpened[i] < kPeriodSeconds) mOpened[kept++] = mOpened[i];
    mCount = kept;
    if (mCount == kMaxBoxes) return false;
    mOpened[mCount++] = now;
    return true;
}

double BoxPacing::Now() {
    struct timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1.0e9;
}
