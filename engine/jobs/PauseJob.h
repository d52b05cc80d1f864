#pragma once

#include <atomic>
#include <cstdint>

#include "jobs/Job.h"
#include "platform/posix/Event.h"

// The state of pausing one job type: how often it is paused, how many pause jobs have yet to start, and
// the two events the pause jobs and the pausing thread meet on.
struct PauseBlock {
    uint32_t mPauseCount = 0;
    std::atomic<int32_t> mPending{0};
    Event mPaused;  // signalled once every pause job of the type has started
    Event mResume;  // signalled to let the pause jobs finish
};

// Holds one slot of its type until the type is unpaused. Lives in its group's storage (never counted)
// and is built again in place for each pause.
class PauseJob final : public Job {
public:
    static constexpr int32_t kPausePriority = 1;

    PauseJob(int32_t jobType, PauseBlock* block);
    Job* PerformOperation(JobThread* thread) override;

private:
    PauseBlock* mpBlock;
};
