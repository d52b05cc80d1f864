#include "jobs/JobOwnerBase.h"

#include "foundation/threads/Thread.h"
#include "jobs/JobScheduler.h"

JobOwnerBase::~JobOwnerBase() {
    WaitJob();
}

void JobOwnerBase::_AssignJobBase(const JobHandleBase& handle,
                                  Job* (*function)(void* data, JobResult result)) {
    JobHandleBase job = handle;  // the callback may let go of mJob while registration still reads the jobs
    mResult.store(-1, std::memory_order_relaxed);
    mJob = job;
    mState.store(eState_Running, std::memory_order_release);
    JobScheduler::Get()->AddCallback(job, function, this);
}

void JobOwnerBase::_OnJobCompleteBase(JobResult result) {
    int32_t expected = eState_Running;
    if (mState.compare_exchange_strong(expected, eState_Completing, std::memory_order_acq_rel)) {
        mResult.store(JobScheduler::GetResult(mJob), std::memory_order_release);
        mJob.Reset();
        mState.store(eState_Idle, std::memory_order_release);
        return;
    }
    // A waiter owns the bookkeeping; tell it this callback no longer touches the owner.
    (void)result;
    if (expected == eState_Waiting) mState.store(eState_Handed, std::memory_order_release);
}

JobResult JobOwnerBase::WaitJob() {
    int32_t expected = eState_Running;
    if (mState.compare_exchange_strong(expected, eState_Waiting, std::memory_order_acq_rel)) {
        JobResult result = JobScheduler::Get()->Wait(mJob, nullptr);
        // The job has finished, so the callback runs now or soon on the completing thread; wait until it
        // has stepped aside before the owner may go.
        while (mState.load(std::memory_order_acquire) != eState_Handed) Thread::PlatformSleep(0);
        mResult.store(result, std::memory_order_release);
        mJob.Reset();
        mState.store(eState_Idle, std::memory_order_release);
        return result;
    }
    // The callback is storing the result: it finishes without blocking.
    while (mState.load(std::memory_order_acquire) == eState_Completing) Thread::PlatformSleep(0);
    return GetJobResult();
}
