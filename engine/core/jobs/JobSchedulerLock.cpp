#include "core/jobs/JobSchedulerLock.h"

namespace {

// About the length of one of the scheduler's critical sections: longer, and a waiter burns a processor
// another thread (the holder, on a busy machine) could use; shorter, and it sleeps for a hand-off that
// was about to happen.
constexpr int kSpinRounds = 40;

void Relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

}  // namespace

void JobSchedulerLock::LockContended() {
    for (int round = 0, pauses = 1; round < kSpinRounds; ++round) {
        for (int i = 0; i < pauses; ++i) Relax();
        if (pauses < 64) pauses *= 2;
        uint32_t state = mState.load(std::memory_order_relaxed);
        if (state == kFree && mState.compare_exchange_weak(state, kHeld, std::memory_order_acquire,
                                                           std::memory_order_relaxed))
            return;
    }
    // Sleep. The lock is marked as having sleepers before each sleep, so the holder's Unlock wakes one;
    // a thread that takes it from here keeps the mark, since others may still sleep (at worst one
    // wake-up too many).
    while (mState.exchange(kHeldWithSleepers, std::memory_order_acquire) != kFree)
        mState.wait(kHeldWithSleepers, std::memory_order_relaxed);
}
