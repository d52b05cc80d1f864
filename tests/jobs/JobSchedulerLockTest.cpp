#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "jobs/JobSchedulerLock.h"

// Threads that keep taking the lock, long enough for some of them to sleep on it, each see the data it
// guards as the last holder left it: no increment is lost and no two holders overlap.
TEST(JobSchedulerLock, ContendedHoldersExcludeEachOtherAndNoneIsLeftAsleep) {
    JobSchedulerLock lock;
    constexpr int kThreads = 6;
    constexpr int kRounds = 20000;
    long total = 0;
    int inside = 0;
    bool overlapped = false;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                JobSchedulerLockGuard guard(lock);
                overlapped = overlapped || ++inside != 1;
                ++total;
                // Now and then a longer hold, so that waiters run out of spins and sleep.
                if (i % 512 == 0) std::this_thread::yield();
                --inside;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(total, static_cast<long>(kThreads) * kRounds);
}
