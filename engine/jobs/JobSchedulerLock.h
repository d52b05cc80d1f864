#pragma once

#include <atomic>
#include <cstdint>

// Tells the processor that this thread is spinning (eases the pressure on the core it shares).
inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// The scheduler's lock: a non-recursive mutex for critical sections of a few hundred nanoseconds that
// many threads enter at a high rate. A thread that finds it taken spins for about as long as a critical
// section lasts (backing off, so that it seldom takes the cache line from the holder) before it sleeps
// on the lock word, so a hand-off between two threads costs no system call on either side: neither the
// sleep nor the wake-up in Unlock, which only wakes when some thread actually sleeps.
//
// Entering it again on the thread that holds it deadlocks; the scheduler never nests it.
class alignas(64) JobSchedulerLock {
public:
    JobSchedulerLock() = default;
    JobSchedulerLock(const JobSchedulerLock&) = delete;
    JobSchedulerLock& operator=(const JobSchedulerLock&) = delete;

    // Returns holding the lock.
    void Lock() {
        uint32_t expected = kFree;
        if (!mState.compare_exchange_strong(expected, kHeld, std::memory_order_acquire,
                                            std::memory_order_relaxed))
            LockContended();
    }
    // Releases the lock, waking one sleeping thread when there is one.
    void Unlock() {
        if (mState.exchange(kFree, std::memory_order_release) == kHeldWithSleepers) mState.notify_one();
    }

private:
    static constexpr uint32_t kFree = 0;
    static constexpr uint32_t kHeld = 1;
    static constexpr uint32_t kHeldWithSleepers = 2;

    void LockContended();

    // Waiters spin reading the lock word. The class is aligned to a cache line and fills it, so nothing
    // else shares the word's line: the holder's writes to the data it guards do not take the line away
    // from the waiters, and their reads do not slow the holder.
    std::atomic<uint32_t> mState{kFree};
};
static_assert(sizeof(JobSchedulerLock) == 64);

// Holds a JobSchedulerLock for the lifetime of the guard.
class JobSchedulerLockGuard {
public:
    explicit JobSchedulerLockGuard(JobSchedulerLock& lock) : mLock(lock) { mLock.Lock(); }
    ~JobSchedulerLockGuard() { mLock.Unlock(); }
    JobSchedulerLockGuard(const JobSchedulerLockGuard&) = delete;
    JobSchedulerLockGuard& operator=(const JobSchedulerLockGuard&) = delete;

private:
    JobSchedulerLock& mLock;
};
