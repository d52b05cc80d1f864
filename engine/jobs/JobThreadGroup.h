#pragma once

#include <cstdint>

#include "jobs/Job.h"
#include "jobs/JobThread.h"
#include "jobs/PauseJob.h"
#include "jobs/PriorityQueue.h"

class JobScheduler;

// Orders threads waiting for their slot by the jobs they carry.
struct CompareThreadTraits {
    static bool RunsBefore(const JobThread* a, const JobThread* b) {
        return JobPriorityKey::RunsBefore(a->mpCurrentJob->mPriorityKey, b->mpCurrentJob->mPriorityKey);
    }
    static void SetIndex(JobThread* thread, uint32_t index) { thread->mHeapIndex = index; }
};

// One group of workers: at most one running job per job type, the other threads carry jobs that wait.
// Changed only under the scheduler's lock.
class JobThreadGroup {
public:
    static constexpr int kThreadCount = 5;
    static constexpr int kTypeCount = 3;
    // List indices: 0..2 the per-type lists of groups with that slot free, 3 the free-group list.
    static constexpr int kFreeGroupList = 3;

    JobScheduler* mpScheduler = nullptr;
    uint32_t mIndex = 0;
    JobThread* mpFreeHead = nullptr;
    uint32_t mFreeCount = 0;
    bool mSlotTaken[kTypeCount] = {};
    int32_t mSuspendableCount = 0;
    // Threads whose wait ended while their slot was taken, one heap per slot type.
    PriorityQueue<JobThread, CompareThreadTraits> mResumable[kTypeCount];
    JobThread mThreads[kThreadCount];
    // Room for this group's pause job of each type, built in place while the type is paused.
    alignas(16) unsigned char mPauseJobStorage[kTypeCount][(sizeof(PauseJob) + 15) / 16 * 16];
    PauseJob* PauseJobOf(int type) { return reinterpret_cast<PauseJob*>(mPauseJobStorage[type]); }

    // Links of the group lists.
    JobThreadGroup* mpPrev[4] = {};
    JobThreadGroup* mpNext[4] = {};
    bool mbInList[4] = {};
};
