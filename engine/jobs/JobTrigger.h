#pragma once

#include "jobs/Job.h"

// A job that is never run: its creator completes it (JobScheduler::_Signal for success, _DiscardJob to drop
// it), so that every job queued after it starts, or is dropped, at that moment. Its output is one value of T.
template <class T>
struct JobTrigger {
    class MyJob final : public Job {
    public:
        MyJob() : Job(1, JobPriorityKey(), 0) {}
        // Does nothing and succeeds.
        Job* PerformOperation(JobThread*) override {
            mResult.store(0, std::memory_order_release);
            return nullptr;
        }
        void* GetOutput() override { return &mOutput; }

        T mOutput{};
    };
};
