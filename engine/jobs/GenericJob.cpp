#include "jobs/GenericJob.h"

GenericJob::GenericJob(Function function, void* data, int32_t jobType, JobPriorityKey key, uint32_t flags)
    : Job(jobType, key, flags), mpFunction(function), mpData(data) {}

Job* GenericJob::PerformOperation(JobThread* thread) {
    mpFunction(mpData, thread);
    mResult.store(eJobResult_Success, std::memory_order_relaxed);
    return nullptr;
}
