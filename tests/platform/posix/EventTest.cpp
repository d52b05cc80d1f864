#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

#include "platform/posix/Event.h"

TEST(Event, SignalledEventStaysSetUntilReset) {
    Event event(true);
    EXPECT_TRUE(event.TryWait());
    event.Wait();  // returns at once, also when repeated
    event.Wait();
    EXPECT_TRUE(event.TimedWait(0));
    event.Reset();
    EXPECT_FALSE(event.TryWait());
    EXPECT_FALSE(event.TimedWait(0));
    EXPECT_FALSE(event.TimedWait(1));
}

TEST(Event, SignalReleasesEveryWaiter) {
    constexpr int kWaiters = 6;
    Event event(false);
    std::atomic<int> released{0};
    std::latch started(kWaiters);
    std::vector<std::thread> waiters;
    for (int i = 0; i < kWaiters; ++i) {
        waiters.emplace_back([&, i] {
            started.count_down();
            if (i % 2 == 0)
                event.Wait();
            else
                EXPECT_TRUE(event.TimedWait(600000));
            released.fetch_add(1);
        });
    }
    started.wait();
    EXPECT_EQ(released.load(), 0);
    event.Signal();
    for (std::thread& t : waiters) t.join();
    EXPECT_EQ(released.load(), kWaiters);
    EXPECT_TRUE(event.TryWait());
}

// An event seen set by TryWait may be destroyed at once, while the thread that set it is still leaving
// Signal (as a finished background handler is deleted; ThreadSanitizer saw the race before).
TEST(Event, AnEventSeenSetMayBeDestroyedAtOnce) {
    for (int i = 0; i < 200; ++i) {
        auto* event = new Event(false);
        std::thread signaller([event] { event->Signal(); });
        while (!event->TryWait()) std::this_thread::yield();
        delete event;
        signaller.join();
    }
}
