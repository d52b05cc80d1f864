#include "jobs/PauseJob.h"

PauseJob::PauseJob(int32_t jobType, PauseBlock* block)
    : Job(jobType, JobPriorityKey{kPausePriority, 0.0f, 0}, eJobFlag_NotRefCounted), mpBlock(block) {}

Job* PauseJob::PerformOperation(JobThread*) {
    if (mpBlock->mPending.fetch_sub(1, std::memory_order_acq_rel) == 1) mpBlock->mPaused.Signal();
    mpBlock->mResume.Wait();
    mResult.store(eJobResult_Success, std::memory_order_release);
    return nullptr;
}
