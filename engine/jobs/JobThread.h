#pragma once

#include <atomic>
#include <cstdint>

#include "platform/posix/PlatformSemaphore.h"

class Job;
class Thread;
class JobThreadGroup;

// One worker of the scheduler. Everything but the semaphore is changed under the scheduler's lock (the
// worker reads its own current job after being posted).
class JobThread {
public:
    static constexpr uint32_t kNotInHeap = 0xFFFFFFFFu;

    JobThreadGroup* mpGroup = nullptr;
    Thread* mpThread = nullptr;
    PlatformSemaphore mSemaphore{0};  // posted to wake the worker
    // Set by the worker just before it blocks on its semaphore; whoever clears it (the poster, or the
    // worker once awake) counts the worker awake again (JobScheduler::mAwakeWorkers).
    std::atomic<bool> mbAsleep{false};
    Job* mpCurrentJob = nullptr;
    int32_t mSlotType = -1;            // the job type whose slot the thread holds, -1 for none
    uint32_t mSlotFlags = 0;           // flags 0x1 and 0x2 of the current job, as counted by the scheduler
    uint32_t mHeapIndex = kNotInHeap;  // place in the group's resumable heap
    JobThread* mpNextFree = nullptr;   // next in the group's free-thread list
    bool mbFree = false;               // in the group's free-thread list
    // Next thread to post once the scheduler's lock is released; linked under the lock, cleared by the
    // posting thread just before the post.
    JobThread* mpNextPost = nullptr;
    // Main-thread waits (MainThreadWaitHook) the thread is inside, and whether the outermost one gave
    // its slot away. Only the thread itself touches these.
    uint32_t mMainWaitDepth = 0;
    bool mbMainWaitSuspended = false;
};
