#include "jobs/Job.h"

Job::Job(int32_t jobType, JobPriorityKey key, uint32_t flags)
    : mFlags(flags), mJobType(jobType), mPriorityKey(key) {}

Job::~Job() = default;  // mDependency releases its jobs

JobCompletedNode* Job::_MarkFinished(JobResult result) {
    uintptr_t word = mCompletion.load(std::memory_order_acquire);
    if ((word & kStatusMask) != 0) return nullptr;
    // The result is published before the status: whoever sees "finished" reads the final result.
    mResult.store(result, std::memory_order_release);
    while (!mCompletion.compare_exchange_weak(word, kStatusFinished, std::memory_order_acq_rel,
                                              std::memory_order_acquire)) {
        if ((word & kStatusMask) != 0) return nullptr;
    }
    return reinterpret_cast<JobCompletedNode*>(word & ~kStatusMask);
}

void Job::_ReleaseSchedulerHold() {
    ReleaseReferences(kSchedulerHold);
}

void Job::ReleaseReferences(int32_t count) {
    if (mFlags & eJobFlag_NotRefCounted) return;
    if (mRefCount.fetch_sub(count, std::memory_order_acq_rel) == count) delete this;
}
