#pragma once

#include <atomic>
#include <cstdint>

#include "jobs/JobCompletion.h"
#include "jobs/JobHandleBase.h"
#include "jobs/JobPriorityKey.h"
#include "jobs/JobResult.h"

class JobThread;

// Flags a job's creator sets in Job::mFlags.
enum JobFlags : uint32_t {
    eJobFlag_Suspendable = 0x1,        // the work may wait for other jobs
    eJobFlag_Render = 0x2,             // runs only within the render-job limit or on the render thread
    eJobFlag_KeepDependency = 0x4,     // keep the dependency handle until the job is destroyed
    eJobFlag_HoldDependency = 0x8,     // keep the handle of the jobs waited on in mDependency
    eJobFlag_NotRefCounted = 0x10,     // embedded or on the stack: the owner keeps it alive
    eJobFlag_FollowsRenderJob = 0x20,  // set by the scheduler: a job waited on is a render job
};

// Scheduling states (Job::mState), changed under the scheduler's lock; a submitter marks its job queued
// before it pushes it on an intake list without the lock, when nothing else can see the job yet.
enum JobState : uint32_t {
    eJobState_Cancelled = 0x4,
    eJobState_Queued = 0x8,
    eJobState_Assigned = 0x10,
};

// The abstract base of every piece of background work. A job carries its work (PerformOperation), its
// ordering key, its result and the list of parties waiting for it (the completion word). Other code
// holds jobs only through JobHandleBase.
//
// Reference rules: a job made on the heap starts at kInitialRefCount: one reference for the handle its
// creator receives (JobHandleBase::Adopt) and kSchedulerHold for the scheduler while the job is
// pending, dropped by _ReleaseSchedulerHold once it has finished. The release that reaches 0 deletes
// the job. A job with eJobFlag_NotRefCounted is never counted or deleted here.
class Job {
public:
    static constexpr int32_t kSchedulerHold = 0x10000;
    static constexpr int32_t kInitialRefCount = kSchedulerHold + 1;
    static constexpr uint32_t kNotInQueue = 0xFFFFFFFFu;
    static constexpr int32_t kNotFinished = -1;
    static constexpr uintptr_t kStatusMask = 3;
    static constexpr uintptr_t kStatusFinished = 1;

    Job(int32_t jobType, JobPriorityKey key, uint32_t flags);
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;
    // Releases the dependency handle.
    virtual ~Job();

    // Does the work on `thread` (null when run inline) and sets mResult. Returns the job itself when it
    // must be scheduled again, otherwise the job to run next on this thread, or null.
    virtual Job* PerformOperation(JobThread* thread) = 0;
    // The job's output object; null for jobs without one. Typed handles read it.
    virtual void* GetOutput() { return nullptr; }

    // True once the completion word's status says finished.
    bool IsFinished() const { return (mCompletion.load(std::memory_order_acquire) & kStatusMask) != 0; }
    // The result; kNotFinished (-1) until the job has finished.
    int32_t GetResultValue() const { return mResult.load(std::memory_order_acquire); }

    // Sets the result and marks the job finished in one step, detaching the list of registered nodes,
    // which it returns (most recently registered first) for the completing party to run. Returns null
    // and changes nothing when the job had already finished. Does not touch references. Called once,
    // by the party that completes the job.
    JobCompletedNode* _MarkFinished(JobResult result);
    // Drops the hold the scheduler keeps while the job is pending (nothing for a job that is not
    // counted); deletes the job when that was the last reference.
    void _ReleaseSchedulerHold();

    // Place in the queue holding the job (JobQueue); read by Promote while a worker may take the job.
    std::atomic<uint32_t> mQueueIndex{kNotInQueue};
    std::atomic<int32_t> mResult{kNotFinished};
    uint32_t mFlags;
    JobHandleBase mDependency;  // jobs this job was queued after (kept with flag 0x8)
    int32_t mJobType;           // 0, 1 or 2: selects the queue and concurrency limit
    JobPriorityKey mPriorityKey;
    std::atomic<int32_t> mRefCount{kInitialRefCount};
    std::atomic<uint32_t> mState{0};  // JobState bits (see JobState for who changes them)
    // Low two bits: status (0 pending, 1 finished); the rest: the first registered JobCompletedNode.
    std::atomic<uintptr_t> mCompletion{0};
    Job* mpNextInIntake = nullptr;        // next (older) job in the scheduler's intake of its type

private:
    friend class JobHandleBase;
    void ReleaseReferences(int32_t count);
};

// Whether job `a` runs before job `b` by their priority keys.
struct CompareJob {
    bool operator()(const Job* a, const Job* b) const {
        return JobPriorityKey::RunsBefore(a->mPriorityKey, b->mPriorityKey);
    }
};
