#pragma once

#include <pthread.h>

#include "foundation/threads/Thread.h"

// An engine thread on the POSIX thread primitives (platform/posix). Constructing it starts the thread;
// Wait joins it.
class Thread_Posix : public Thread {
public:
    explicit Thread_Posix(const ThreadParams& params);
    ~Thread_Posix() override;

    // Joins the thread (once); returns at once when the thread could not be created.
    void Wait() override;

    // The niceness for a priority class: 0 for class 0, -10 for class 1 (raised), +10 for class 2
    // (lowered), and the class value itself for any other class.
    static int NicenessForPriorityClass(int priorityClass);
    // The smallest stack size the system accepts for a thread.
    static size_t MinimumStackSize();

    pthread_t mThread{};
    int mNiceness = 0;
    unsigned mProcessorMask = 0;  // recorded only; threads are not bound to processors here
    bool mbStarted = false;
    bool mbJoined = false;
};
