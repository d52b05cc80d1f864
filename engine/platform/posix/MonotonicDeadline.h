#pragma once

#include <time.h>

// The monotonic clock's time `milliseconds` from now, for the absolute waits of pthread_cond_timedwait (on a
// condition set to that clock) and clock_nanosleep. Safe in a signal handler's thread.
inline timespec MonotonicDeadline(unsigned milliseconds) {
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += static_cast<time_t>(milliseconds / 1000);
    deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    return deadline;
}
