#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

#include "jobs/EventPool.h"
#include "platform/posix/PlatformSemaphore.h"

TEST(EventPool, ReferencesPackBlockLowAndEventHigh) {
    EventPool pool;
    std::vector<EventPoolRef> refs;
    for (int i = 0; i < 10; ++i) refs.push_back(pool.Allocate());
    EXPECT_EQ(refs[0].mValue, 0u);  // block 0, event 0
    EXPECT_EQ(refs[7].mValue, 7u << 16);
    EXPECT_EQ(refs[8].mValue, 1u);      // block 1, event 0
    EXPECT_EQ(refs[9].mValue, 65537u);  // block 1, event 1
    EXPECT_EQ(pool.GetBlockCount(), 2u);
    for (EventPoolRef& ref : refs) pool.Release(ref);
}

TEST(EventPool, ReleasedEventComesBackUnsignalledAndFirst) {
    EventPool pool;
    EventPoolRef ref = pool.Allocate();
    EXPECT_FALSE(pool.TryWait(ref));
    pool.Signal(ref);
    EXPECT_TRUE(pool.TryWait(ref));
    EXPECT_TRUE(pool.Wait(ref));
    EXPECT_TRUE(pool.TimedWait(ref, 0));
    pool.Reset(ref);
    EXPECT_FALSE(pool.TryWait(ref));
    pool.Signal(ref);
    EventPoolRef released = ref;
    pool.Release(ref);
    EXPECT_FALSE(ref.IsValid());
    EventPoolRef again = pool.Allocate();
    EXPECT_EQ(again.mValue, released.mValue);
    EXPECT_FALSE(pool.TryWait(again));
    pool.Release(again);
}

TEST(EventPool, ReleasingTwiceChangesNothing) {
    EventPool pool;
    EventPoolRef a = pool.Allocate();
    EventPoolRef copy = a;
    pool.Release(a);
    pool.Release(a);     // invalid now: nothing
    pool.Release(copy);  // the same event through a stale copy: already free, nothing
    EXPECT_FALSE(copy.IsValid());
    // Had either release pushed the event again, two allocations would share it.
    EventPoolRef first = pool.Allocate();
    EventPoolRef second = pool.Allocate();
    EXPECT_NE(first.mValue, second.mValue);
    pool.Release(first);
    pool.Release(second);
}

TEST(EventPool, ReferenceNamingNoEventNeverReadsAsSignalled) {
    EventPool pool;
    EventPoolRef taken = pool.Allocate();
    const EventPoolRef unknown[] = {EventPoolRef{}, EventPoolRef::Make(5, 0), EventPoolRef::Make(0, 8),
                                    EventPoolRef::Make(128, 0), EventPoolRef::Make(0xFFFE, 7)};
    for (const EventPoolRef& ref : unknown) {
        pool.Signal(ref);
        EXPECT_FALSE(pool.TryWait(ref)) << ref.mValue;
        EXPECT_FALSE(pool.TimedWait(ref, 0)) << ref.mValue;
        EXPECT_FALSE(pool.Wait(ref)) << ref.mValue;
        EventPoolRef copy = ref;
        pool.Release(copy);
        EXPECT_FALSE(copy.IsValid());
    }
    EXPECT_FALSE(pool.TryWait(taken));
    pool.Release(taken);
}

TEST(EventPool, GrowsPastOneHundredTwentyEightBlocks) {
    EventPool pool;
    std::vector<EventPoolRef> refs;
    for (int i = 0; i < 128 * EventBlock::kEventCount; ++i) refs.push_back(pool.Allocate());
    EventPoolRef beyond = pool.Allocate();
    EXPECT_EQ(beyond.mValue, 128u);  // block 128, event 0: a real event
    EXPECT_FALSE(pool.TryWait(beyond));
    EXPECT_FALSE(pool.TimedWait(beyond, 0));
    pool.Signal(beyond);
    EXPECT_TRUE(pool.TryWait(beyond));
    EXPECT_FALSE(pool.TryWait(refs[0]));
    pool.Release(beyond);
    for (EventPoolRef& ref : refs) pool.Release(ref);
}

TEST(EventPool, ExhaustedPoolFailsWithTheInvalidReference) {
    EventPool pool(2);
    std::vector<EventPoolRef> refs;
    for (int i = 0; i < 2 * EventBlock::kEventCount; ++i) {
        refs.push_back(pool.Allocate());
        ASSERT_TRUE(refs.back().IsValid()) << i;
    }
    testing::internal::CaptureStderr();
    EventPoolRef failed = pool.Allocate();
    std::string message = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(failed.IsValid());
    EXPECT_NE(message.find("EventPool"), std::string::npos);
    EXPECT_EQ(pool.GetBlockCount(), 2u);
    EXPECT_FALSE(pool.TryWait(failed));
    EXPECT_FALSE(pool.Wait(failed));

    pool.Release(refs[3]);
    EventPoolRef reused = pool.Allocate();
    EXPECT_EQ(reused.mValue, EventPoolRef::Make(0, 3).mValue);
    pool.Release(reused);
    for (EventPoolRef& ref : refs) pool.Release(ref);
}

TEST(EventPool, ProcessWidePoolLivesFromInitializeToShutdown) {
    EXPECT_FALSE(EventPool::IsInitialized());
    EventPool::Initialize();
    EventPool* pool = EventPool::spEvents;
    ASSERT_NE(pool, nullptr);
    EventPool::Initialize();
    EXPECT_EQ(EventPool::spEvents, pool);
    EventPoolRef ref = pool->Allocate();
    EXPECT_EQ(ref.mValue, 0u);
    EventPool::Shutdown();
    EXPECT_FALSE(EventPool::IsInitialized());
    EventPool::Shutdown();
}

// Pairs of threads: one takes an event and hands its reference to its partner, which signals it; the
// first waits for it and gives it back, while holding a few more events. Every event is held by one thread at
// a time, and a wait returns only after its partner signalled.
TEST(EventPool, ConcurrentAllocateSignalWaitRelease) {
    constexpr int kPairs = 4;
    constexpr int kRounds = 400;
    EventPool pool;
    // One flag per possible event of the blocks this test can make: set while a thread holds it.
    std::vector<std::atomic<int>> owned(64 * EventBlock::kEventCount);
    std::atomic<int> failures{0};
    struct Pair {
        PlatformSemaphore handed;
        std::atomic<uint32_t> mailbox{EventPoolRef::kInvalid};
        std::atomic<int> signalledRound{-1};
    };
    std::vector<Pair> pairs(kPairs);
    std::latch start(2 * kPairs);
    std::vector<std::thread> threads;
    for (int p = 0; p < kPairs; ++p) {
        threads.emplace_back([&, p] {  // waiter
            Pair& pair = pairs[p];
            start.arrive_and_wait();
            for (int round = 0; round < kRounds; ++round) {
                EventPoolRef ref = pool.Allocate();
                size_t slot = ref.GetBlockIndex() * EventBlock::kEventCount + ref.GetEventIndex();
                if (!ref.IsValid() || slot >= owned.size() || owned[slot].exchange(1) != 0 ||
                    pool.TryWait(ref)) {
                    failures.fetch_add(1);
                    return;
                }
                // Extra events held across the wait make the pool grow while others wait and signal.
                std::vector<EventPoolRef> extra(static_cast<size_t>(round % 6));
                for (EventPoolRef& e : extra) e = pool.Allocate();
                pair.mailbox.store(ref.mValue);
                pair.handed.Post();
                if (!pool.Wait(ref) || pair.signalledRound.load() != round) failures.fetch_add(1);
                owned[slot].store(0);
                pool.Release(ref);
                for (EventPoolRef& e : extra) {
                    if (!e.IsValid() || pool.TryWait(e)) failures.fetch_add(1);
                    pool.Release(e);
                }
            }
            pair.mailbox.store(EventPoolRef::kInvalid);
            pair.handed.Post();
        });
        threads.emplace_back([&, p] {  // signaller
            Pair& pair = pairs[p];
            start.arrive_and_wait();
            for (int round = 0;; ++round) {
                pair.handed.Wait();
                EventPoolRef ref{pair.mailbox.load()};
                if (!ref.IsValid()) return;
                pair.signalledRound.store(round);
                pool.Signal(ref);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_LE(pool.GetBlockCount(), 4u);  // at most 4 x 6 events are taken at once
}
