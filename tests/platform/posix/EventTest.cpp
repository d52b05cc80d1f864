#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <latch>
#include <new>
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
// Signal (as a finished background handler is deleted; ThreadSanitizer saw the race before). The signal
// comes late: each event is seen unset, then set by a thread of its own while this one looks, and is
// destroyed the moment it is seen set, its memory written over at once as a block given out again would be.
// A Signal still inside the event then works on that memory (ThreadSanitizer reports the race) and does not
// come back: the wait for it has a bound far beyond the microseconds it takes, and the signalling thread is
// then left behind with the memory.
TEST(Event, AnEventSeenSetMayBeDestroyedAtOnce) {
    constexpr int kRounds = 500;
    // Outlive the test: a signaller left behind may still use them.
    static std::atomic<int> signalsReturned;
    static std::vector<void*> leftBehind;
    signalsReturned = 0;
    int seenUnset = 0, seenSet = 0;
    for (int i = 0; i < kRounds; ++i) {
        auto* storage = static_cast<unsigned char*>(::operator new(sizeof(Event), std::align_val_t(alignof(Event))));
        Event* event = new (storage) Event(false);
        auto* go = new std::atomic<bool>(false);
        std::thread signaller([event, go] {
            while (!go->load()) std::this_thread::yield();
            event->Signal();
            signalsReturned.fetch_add(1);
        });
        if (!event->TryWait()) ++seenUnset;
        go->store(true);
        // Looks without a pause at first, so that the moment the flag is set is seen (on one core the
        // yields let the signaller run).
        for (int looks = 1; !event->TryWait(); ++looks)
            if (looks % 256 == 0) std::this_thread::yield();
        ++seenSet;
        event->~Event();
        std::memset(storage, 0xA5, sizeof(Event));
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (signalsReturned.load() != i + 1 && std::chrono::steady_clock::now() < bound) std::this_thread::yield();
        if (signalsReturned.load() != i + 1) {
            ADD_FAILURE() << "round " << i << ": Signal did not return from the event seen set and destroyed";
            leftBehind.push_back(storage);
            leftBehind.push_back(go);
            signaller.detach();
            return;
        }
        signaller.join();
        delete go;
        ::operator delete(storage, std::align_val_t(alignof(Event)));
    }
    EXPECT_EQ(seenUnset, kRounds);
    EXPECT_EQ(seenSet, kRounds);
    EXPECT_EQ(signalsReturned.load(), kRounds);
}
