#include "jobs/StaticJob.h"

#include <new>

namespace {

constexpr int kStaticJobCount = 4;
constexpr int32_t kProcessingJobType = 1;

// Storage that is built on first use and never destroyed, so that handles held by static objects stay
// valid while those objects are destroyed at exit.
struct StaticJobTable {
    StaticJobTable() {
        for (int i = 0; i < kStaticJobCount; ++i) new (&mJobs[i]) StaticJob(static_cast<JobResult>(i));
    }
    ~StaticJobTable() {}
    union {
        StaticJob mJobs[kStaticJobCount];
    };
};

}  // namespace

StaticJob::StaticJob(JobResult result) : Job(kProcessingJobType, JobPriorityKey{}, 0) {
    _MarkFinished(result);
}

Job* StaticJob::PerformOperation(JobThread*) {
    return nullptr;
}

StaticJob& StaticJob::Get(JobResult result) {
    static StaticJobTable table;
    int index = result;
    if (index < 0 || index >= kStaticJobCount) index = eJobResult_Failed;
    return table.mJobs[index];
}
