#pragma once

#include <atomic>
#include <cstdint>

#include "jobs/JobHandleBase.h"
#include "jobs/JobResult.h"

// The base of objects that own at most one job at a time. It keeps the job's handle, learns the result
// through a completion callback, and can be waited on without racing with that callback: whichever of
// the two moves the state away from "running" first does the bookkeeping (store the result, let go of
// the handle).
//
// The callback touches the owner, so the owner must not go while it may still run: the destructor waits
// for a pending job, and WaitJob returns only once the callback is done with the owner.
class JobOwnerBase {
public:
    enum State : int32_t {
        eState_Idle = 0,
        eState_Running = 1,
        eState_Waiting = 2,     // a thread in WaitJob owns the bookkeeping
        eState_Completing = 3,  // the callback is storing the result
        eState_Handed = 4,      // the callback saw a waiter and is done with the owner
    };

    JobOwnerBase() = default;
    ~JobOwnerBase();
    JobOwnerBase(const JobOwnerBase&) = delete;
    JobOwnerBase& operator=(const JobOwnerBase&) = delete;

    // Records `handle` as the running job and registers `function` (with this owner as data) to run when
    // it finishes; the function calls _OnJobCompleteBase. Assign only while idle. When the job has already
    // finished the owner is idle with its result before this returns.
    void _AssignJobBase(const JobHandleBase& handle, Job* (*function)(void* data, JobResult result));
    // The completion's bookkeeping; does nothing when a waiter took it over.
    void _OnJobCompleteBase(JobResult result);
    // Waits for the running job (as a thread that is not a worker) and returns its result; returns the
    // stored result at once when no job runs.
    JobResult WaitJob();

    bool IsJobFinished() const { return mState.load(std::memory_order_acquire) == eState_Idle; }
    bool IsJobFinishedSuccess() const { return IsJobFinished() && GetJobResult() == eJobResult_Success; }
    JobResult GetJobResult() const { return static_cast<JobResult>(mResult.load(std::memory_order_acquire)); }

private:
    std::atomic<int32_t> mState{eState_Idle};
    std::atomic<int32_t> mResult{eJobResult_Success};
    JobHandleBase mJob;
};

// An owner whose completion function is its own: Owner derives from JobOwner<Owner>.
template <typename Owner>
class JobOwner : public JobOwnerBase {
public:
    void _AssignJob(const JobHandleBase& handle) { _AssignJobBase(handle, &_OnJobComplete); }

    // `data` is the JobOwnerBase the job was assigned to, which need not start the Owner object (another base
    // may come first): it goes back to the Owner through the bases.
    static Job* _OnJobComplete(void* data, JobResult result) {
        Owner* owner = static_cast<Owner*>(static_cast<JobOwner*>(static_cast<JobOwnerBase*>(data)));
        owner->_OnJobCompleteBase(result);
        return nullptr;
    }
};
