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

    pthread_t mThread{};
    int mNiceness = 0;
    unsigned mProcessorMask = 0;  // recorded only; threads are not bound to processors here
    bool mbStarted = false;
    bool mbJoined = false;
};
