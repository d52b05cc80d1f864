#include "jobs/JobPriorityKey.h"

bool JobPriorityKey::RunsBefore(const JobPriorityKey& a, const JobPriorityKey& b) {
    if (a.mPriority != b.mPriority) return a.mPriority > b.mPriority;
    if (a.mTime != b.mTime) return a.mTime < b.mTime;
    return a.mOrder < b.mOrder;
}
