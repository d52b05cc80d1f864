#pragma once

#include <semaphore.h>

// A counting semaphore: Post adds units, each Wait takes one. Timed waits use the monotonic clock.
class PlatformSemaphore {
public:
    // A negative count starts the semaphore at 0.
    explicit PlatformSemaphore(int count = 0);
    ~PlatformSemaphore();
    PlatformSemaphore(const PlatformSemaphore&) = delete;
    PlatformSemaphore& operator=(const PlatformSemaphore&) = delete;

    // Blocks until a unit can be taken.
    void Wait();
    // Takes a unit when one is there; never waits.
    bool TryWait();
    // Waits at most `milliseconds` for a unit; true when one was taken.
    bool TimedWait(unsigned milliseconds);
    // Adds `n` units; nothing for n <= 0.
    void Post(int n = 1);

private:
    sem_t mSemaphore;
};
