#pragma once

#include <atomic>
#include <cstdint>

#include "jobs/JobResult.h"

class Job;
struct JobCompletedOperation;

// One registration of a waiting party on one job: the waiting operation and the next registration on
// the same job (the job's completion word heads the list).
struct JobCompletedNode {
    JobCompletedOperation* mpOperation = nullptr;
    JobCompletedNode* mpNext = nullptr;
};

// What waits for a set of jobs: every job gets one node; when the pending count drops to 0 the party
// that finished the last job calls mpFunction(mpData, combined result). Dependent jobs, completion
// callbacks and blocking waits are all built from this one record.
//
// Every party that counts a job down (its completion, or a registration that finds it finished) first
// folds that job's result into mCombinedResult, so the function sees the largest result of all the jobs,
// not only of the last one to finish. After the function has returned, the party that called it runs
// mpRelease (when set) with the operation, to free a separately allocated record; nothing else touches
// the operation afterwards.
struct JobCompletedOperation {
    std::atomic<int32_t> mPendingCount{0};
    std::atomic<int32_t> mCombinedResult{0};
    Job* (*mpFunction)(void* data, JobResult result) = nullptr;
    void* mpData = nullptr;
    JobCompletedNode* mpNodeArray = nullptr;  // separately allocated nodes, or null
    void (*mpRelease)(JobCompletedOperation* operation) = nullptr;

    // Folds `result` into mCombinedResult (keeps the larger).
    void FoldResult(int32_t result) {
        int32_t seen = mCombinedResult.load(std::memory_order_relaxed);
        while (result > seen && !mCombinedResult.compare_exchange_weak(
                                    seen, result, std::memory_order_acq_rel, std::memory_order_relaxed)) {
        }
    }
};

// Registers `node` (whose mpOperation is set) on `job`'s completion word. When the job has already
// finished, nothing is linked: its result is folded into the operation and the operation's pending count
// drops by 1 instead. Returns whether
// the node was linked. Safe against the job finishing on another thread at the same time.
bool RegisterJobCompletedNode(Job& job, JobCompletedNode& node);
