#pragma once

#include <cstdint>

// The order in which queued jobs start. A larger priority runs first; on equal priority the smaller
// time; on equal time the smaller 64-bit order number. Passed by value.
struct JobPriorityKey {
    int32_t mPriority = 0;  // a data-stream priority value
    float mTime = 0.0f;
    uint64_t mOrder = 0;

    // True when a key `a` runs strictly before `b`; false for equal keys.
    static bool RunsBefore(const JobPriorityKey& a, const JobPriorityKey& b);
};
