#pragma once

#include <cstdint>

// The outcome of a job. Several jobs' outcomes combine by taking the largest value, so one failure
// anywhere makes the combination fail. A job that has not finished holds -1 (see Job::mResult).
enum JobResult : int32_t {
    eJobResult_Success = 0,
    eJobResult_NotRun = 1,  // cancelled, or a job it had to follow failed
    eJobResult_Failed = 2,  // the operation itself failed
    eJobResult_OutOfMemory = 3,
};

// The combination of two results: the larger one.
constexpr JobResult CombineJobResults(JobResult a, JobResult b) {
    return a > b ? a : b;
}
