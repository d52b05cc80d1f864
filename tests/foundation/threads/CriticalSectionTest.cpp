#include <gtest/gtest.h>

#include <thread>

#include "foundation/threads/CriticalLock.h"
#include "foundation/threads/CriticalSection.h"

TEST(CriticalSection, OwnerMayEnterAgainAndMustLeaveAsOftenAsItEntered) {
    CriticalSection cs;
    InitializeCriticalSectionAndSpinCount(&cs, 4000);
    EnterCriticalSection(&cs);
    EXPECT_TRUE(TryEnterCriticalSection(&cs));  // recursion: the owner gets in again
    EnterCriticalSection(&cs);

    bool otherGotIn = true;
    auto tryFromOtherThread = [&] {
        std::thread other([&] {
            otherGotIn = TryEnterCriticalSection(&cs);
            if (otherGotIn) LeaveCriticalSection(&cs);
        });
        other.join();
    };

    // Entered three times: two leaves still keep it held.
    LeaveCriticalSection(&cs);
    LeaveCriticalSection(&cs);
    tryFromOtherThread();
    EXPECT_FALSE(otherGotIn);

    LeaveCriticalSection(&cs);
    tryFromOtherThread();
    EXPECT_TRUE(otherGotIn);
    DeleteCriticalSection(&cs);
}

TEST(CriticalSection, LockHeldByAnotherThreadBlocksTryEnter) {
    CriticalLock lock;
    bool otherGotIn = true;
    lock.Enter();
    std::thread([&] { otherGotIn = lock.TryEnter(); }).join();
    EXPECT_FALSE(otherGotIn);
    lock.Leave();

    std::thread([&] {
        otherGotIn = lock.TryEnter();
        {
            CriticalSectionGuard guard(&lock.mCriticalSection);  // recursive entry through the guard
        }
        if (otherGotIn) lock.Leave();
    }).join();
    EXPECT_TRUE(otherGotIn);
    EXPECT_TRUE(lock.TryEnter());
    lock.Leave();
}
