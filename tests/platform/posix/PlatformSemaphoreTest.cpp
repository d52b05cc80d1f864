#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/posix/PlatformSemaphore.h"

namespace {

int TakeAll(PlatformSemaphore& semaphore) {
    int taken = 0;
    while (semaphore.TryWait()) ++taken;
    return taken;
}

}  // namespace

TEST(PlatformSemaphore, HoldsExactlyWhatWasPosted) {
    struct Case {
        int initial;
        int posted;
        int available;
    };
    const Case cases[] = {{0, 0, 0}, {2, 0, 2}, {0, 3, 3}, {1, -1, 1}, {-4, 0, 0}, {-4, 2, 2}};
    for (const Case& c : cases) {
        PlatformSemaphore semaphore(c.initial);
        semaphore.Post(c.posted);
        EXPECT_EQ(TakeAll(semaphore), c.available) << c.initial << " + " << c.posted;
        EXPECT_FALSE(semaphore.TimedWait(0));
    }
}

TEST(PlatformSemaphore, TimedWaitTakesAPostedUnit) {
    PlatformSemaphore semaphore(0);
    EXPECT_FALSE(semaphore.TimedWait(1));
    semaphore.Post(1);
    EXPECT_TRUE(semaphore.TimedWait(1));
    EXPECT_FALSE(semaphore.TryWait());
}

TEST(PlatformSemaphore, PostLetsThroughExactlyThatManyWaiters) {
    constexpr int kWaiters = 5;
    PlatformSemaphore gate(0);
    PlatformSemaphore passed(0);
    std::atomic<int> through{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < kWaiters; ++i) {
        waiters.emplace_back([&] {
            gate.Wait();
            through.fetch_add(1);
            passed.Post(1);
        });
    }

    gate.Post(3);
    for (int i = 0; i < 3; ++i) passed.Wait();
    EXPECT_EQ(through.load(), 3);
    EXPECT_FALSE(gate.TryWait());  // the three units went to three waiters; none is left over

    gate.Post(kWaiters - 3);
    for (std::thread& t : waiters) t.join();
    EXPECT_EQ(through.load(), kWaiters);
    EXPECT_EQ(TakeAll(passed), kWaiters - 3);
    EXPECT_FALSE(gate.TryWait());
}
