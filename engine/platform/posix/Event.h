#pragma once

#include <pthread.h>

#include <atomic>

// A manual-reset event: once signalled it stays signalled, releasing every waiter, until Reset.
// Timed waits measure against the monotonic clock, so changes of the wall-clock time do not affect them.
class Event {
public:
    explicit Event(bool signalled = false);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    // Blocks until the event is signalled.
    void Wait();
    // Waits at most `milliseconds`; returns whether the event is signalled.
    bool TimedWait(unsigned milliseconds);
    // Returns whether the event is signalled, without waiting.
    bool TryWait() const;
    // Sets the event and wakes all waiters.
    void Signal();
    void Reset();

private:
    pthread_mutex_t mMutex;
    pthread_cond_t mCondition;
    std::atomic<bool> mbSignalled;
};
