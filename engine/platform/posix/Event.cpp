#include "platform/posix/Event.h"

#include <ctime>

#include "platform/posix/MonotonicDeadline.h"

Event::Event(bool signalled) : mbSignalled(signalled) {
    pthread_mutex_init(&mMutex, nullptr);
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&mCondition, &attributes);
    pthread_condattr_destroy(&attributes);
}

Event::~Event() {
    pthread_cond_destroy(&mCondition);
    pthread_mutex_destroy(&mMutex);
}

void Event::Wait() {
    pthread_mutex_lock(&mMutex);
    while (!mbSignalled.load(std::memory_order_relaxed)) pthread_cond_wait(&mCondition, &mMutex);
    pthread_mutex_unlock(&mMutex);
}

bool Event::TimedWait(unsigned milliseconds) {
    pthread_mutex_lock(&mMutex);
    const timespec deadline = MonotonicDeadline(milliseconds);
    while (!mbSignalled.load(std::memory_order_relaxed)) {
        if (pthread_cond_timedwait(&mCondition, &mMutex, &deadline) != 0) break;
    }
    const bool signalled = mbSignalled.load(std::memory_order_relaxed);
    pthread_mutex_unlock(&mMutex);
    return signalled;
}

bool Event::TryWait() const {
    if (!mbSignalled.load(std::memory_order_acquire)) return false;
    // The flag is set inside Signal, before it wakes the waiters and lets go of the mutex. Taking the mutex
    // once waits until the signalling thread has left Signal, so the caller may destroy the event next (a
    // finished background handler is deleted as soon as its event is seen set).
    pthread_mutex_t* mutex = const_cast<pthread_mutex_t*>(&mMutex);
    pthread_mutex_lock(mutex);
    pthread_mutex_unlock(mutex);
    return true;
}

void Event::Signal() {
    pthread_mutex_lock(&mMutex);
    mbSignalled.store(true, std::memory_order_release);
    pthread_cond_broadcast(&mCondition);
    pthread_mutex_unlock(&mMutex);
}

void Event::Reset() {
    pthread_mutex_lock(&mMutex);
    mbSignalled.store(false, std::memory_order_release);
    pthread_mutex_unlock(&mMutex);
}
