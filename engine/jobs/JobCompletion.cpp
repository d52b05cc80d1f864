#include "jobs/JobCompletion.h"

#include "jobs/Job.h"

bool RegisterJobCompletedNode(Job& job, JobCompletedNode& node) {
    uintptr_t word = job.mCompletion.load(std::memory_order_acquire);
    for (;;) {
        if ((word & Job::kStatusMask) != 0) {
            node.mpOperation->FoldResult(job.GetResultValue());
            node.mpOperation->mPendingCount.fetch_sub(1, std::memory_order_acq_rel);
            return false;
        }
        node.mpNext = reinterpret_cast<JobCompletedNode*>(word & ~Job::kStatusMask);
        if (job.mCompletion.compare_exchange_weak(word, reinterpret_cast<uintptr_t>(&node),
                                                  std::memory_order_acq_rel, std::memory_order_acquire))
            return true;
    }
}

static_assert(alignof(JobCompletedNode) > Job::kStatusMask, "node addresses must leave the status bits free");
