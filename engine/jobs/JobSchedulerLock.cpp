#include "jobs/JobSchedulerLock.h"

namespace {

// Looks at the lock word this often, pausing twice as long each time up to kMaxPauses (about 300
// pauses, a few microseconds, in all): as long as a critical section lasts, while reading the word
// seldom enough that the holder keeps its cache line. Longer, and a waiter burns a processor another
// thread (the holder, on a busy machine) could use; shorter, and it sleeps for a hand-off that was about
// to happen.
constexpr int kSpinRounds = 10;
constexpr int kMaxPauses = 64;

}  // namespace

void JobSchedulerLock::LockContended() {
    for (int round = 0, pauses = 1; round < kSpinRounds; ++round) {
        for (int i = 0; i < pauses; ++i) CpuRelax();
        if (pauses < kMaxPauses) pauses *= 2;
        uint32_t state = mState.load(std::memory_order_relaxed);
        if (state == kFree &&
            mState.compare_exchange_weak(state, kHeld, std::memory_order_acquire, std::memory_order_relaxed))
            return;
    }
    // Sleep. The lock is marked as having sleepers before each sleep, so the holder's Unlock wakes one;
    // a thread that takes it from here keeps the mark, since others may still sleep (at worst one
    // wake-up too many).
    while (mState.exchange(kHeldWithSleepers, std::memory_order_acquire) != kFree)
        mState.wait(kHeldWithSleepers, std::memory_order_relaxed);
}
