#pragma once

#include "jobs/Job.h"

// A job that runs a plain function with its data; it succeeds whenever it runs and has no output.
class GenericJob final : public Job {
public:
    using Function = void (*)(void* data, JobThread* thread);

    GenericJob(Function function, void* data, int32_t jobType, JobPriorityKey key, uint32_t flags);
    Job* PerformOperation(JobThread* thread) override;

private:
    Function mpFunction;
    void* mpData;
};
