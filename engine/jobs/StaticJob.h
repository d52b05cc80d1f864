#pragma once

#include "jobs/Job.h"

// A job that is finished from the start, one for each JobResult 0 to 3, so that an operation that fails
// before any job exists can hand out a handle that reads like a finished job. Its reference count
// starts at kInitialRefCount and the hold is never dropped, so handles never free it. The four jobs
// live for the whole process (they are never destroyed), so such handles are valid before any
// scheduler exists and after it has gone.
class StaticJob final : public Job {
public:
    explicit StaticJob(JobResult result);
    // Never runs work: returns null.
    Job* PerformOperation(JobThread* thread) override;

    // The process-wide pre-finished job of `result` (0..3).
    static StaticJob& Get(JobResult result);
};
