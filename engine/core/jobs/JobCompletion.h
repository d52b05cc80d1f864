#pragma once

#include <atomic>
#include <cstdint>

#include "core/jobs/JobResult.h"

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
struct JobCompletedOperation {
    std::atomic<int32_t> mPendingCount{0};
    Job* (*mpFunction)(void* data, JobResult result) = nullptr;
    void* mpData = nullptr;
    JobCompletedNode* mpNodeArray = nullptr;  // separately allocated nodes, or null
};

// Registers `node` (whose mpOperation is set) on `job`'s completion word. When the job has already
// finished, nothing is linked and the operation's pending count drops by 1 instead. Returns whether
// the node was linked. Safe against the job finishing on another thread at the same time.
bool RegisterJobCompletedNode(Job& job, JobCompletedNode& node);
