#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/threads/Thread.h"
#include "foundation/threads/ThreadLocalStorage.h"
#include "foundation/threads/TlsPtr.h"

// ctest runs each test in its own process, so the test's own thread is the first to use the thread system.

namespace {

struct SeenByThread {
    std::string name;
    ThreadType type = 99;
    bool isMain = true;
    bool hasNoPrivileges = false;
    bool hasPrivilege4 = false;
    ThreadLocalStorage* storage = nullptr;
    bool hadTempBuffer = false;
    int32_t tempBufferSize = 0;
};

int RecordThreadState(void* userData) {
    auto* seen = static_cast<SeenByThread*>(userData);
    seen->name = Thread::GetCurrentThreadName();
    seen->type = Thread::GetCurrentThreadType();
    seen->isMain = Thread::IsMainThread();
    seen->hasNoPrivileges = Thread::CurrentThreadHasNoPrivileges();
    seen->hasPrivilege4 = Thread::CurrentThreadHasPrivileges(0x4);
    seen->storage = Thread::GetLocalStorage();
    seen->hadTempBuffer = seen->storage != nullptr && seen->storage->mMemory.mpTempBuffer != nullptr;
    seen->tempBufferSize = seen->storage != nullptr ? seen->storage->mMemory.mTempBufferSize : -1;
    return 0;
}

void RunThread(const ThreadParams& params) {
    Thread* thread = Thread::Create(params);
    ASSERT_NE(thread, nullptr);
    thread->Wait();
    delete thread;
}

SeenByThread RunRecordingThread(ThreadParams params) {
    SeenByThread seen;
    params.mpEntryFunction = &RecordThreadState;
    params.mpUserData = &seen;
    RunThread(params);
    return seen;
}

// Counts the values its slot destructor receives (outside threads run it as they end, several at once).
std::mutex gDestroyedMutex;
std::vector<int> gDestroyedValues;
void RecordDestroyedValue(void* value) {
    std::lock_guard<std::mutex> lock(gDestroyedMutex);
    gDestroyedValues.push_back(*static_cast<int*>(value));
    delete static_cast<int*>(value);
}
// Counts the destroyed values whose thread no longer saw its own storage (named "Decoder") at that moment.
std::atomic<int> gDestroyedWithoutOwnStorage{0};
void CheckStorageAtDestruction(void* value) {
    if (std::string(Thread::GetCurrentThreadName()) != "Decoder") ++gDestroyedWithoutOwnStorage;
    delete static_cast<int*>(value);
}
TlsPtr<int> gCountedSlot(&RecordDestroyedValue);
TlsPtr<int> gSecondSlot(&RecordDestroyedValue);
TlsPtrBase gSlotWithoutDestructor(nullptr);
TlsPtr<int> gStorageCheckSlot(&CheckStorageAtDestruction);

}  // namespace

TEST(Thread, FirstUserIsTheMainThread) {
    // Run in one process with the other tests, an earlier test may have started the system.
    if (Thread::IsInitialized()) Thread::Shutdown();
    EXPECT_FALSE(Thread::IsInitialized());
    EXPECT_STREQ(Thread::GetCurrentThreadName(), "MainThread");  // a query initialises the system
    EXPECT_TRUE(Thread::IsInitialized());
    EXPECT_TRUE(Thread::IsMainThread());
    EXPECT_TRUE(Thread_IsMainThread());
    EXPECT_EQ(Thread::GetCurrentThreadType(), 0);
    EXPECT_TRUE(Thread::CurrentThreadHasPrivileges(0x1));
    EXPECT_FALSE(Thread::CurrentThreadHasPrivileges(0x2));
    EXPECT_FALSE(Thread::CurrentThreadHasNoPrivileges());
    ASSERT_NE(Thread::GetLocalStorage(), nullptr);
    EXPECT_FALSE(Thread::AttachExternalThread());  // the main thread has its storage already
    Thread::Shutdown();
    EXPECT_FALSE(Thread::IsInitialized());
}

TEST(Thread, SecondInitializeKeepsTheMainStorage) {
    Thread::Initialize();
    ThreadLocalStorage* storage = Thread::GetLocalStorage();
    gCountedSlot.SetValue(new int(5));
    Thread::Initialize();
    EXPECT_EQ(Thread::GetLocalStorage(), storage);
    ASSERT_NE(gCountedSlot.GetValue(), nullptr);
    EXPECT_EQ(*gCountedSlot.GetValue(), 5);

    // Shutdown hands the main thread's values to the slot destructors; a restart begins with empty slots.
    gDestroyedValues.clear();
    Thread::Shutdown();
    EXPECT_EQ(gDestroyedValues, std::vector<int>{5});
    Thread::Initialize();
    EXPECT_EQ(gCountedSlot.GetValue(), nullptr);
    EXPECT_STREQ(Thread::GetCurrentThreadName(), "MainThread");
    Thread::Shutdown();
}

TEST(Thread, CreatedThreadTakesTypePrivilegesAndTempBufferFromItsParameters) {
    Thread::Initialize();
    ThreadParams params;
    params.mName = "Worker";
    params.mThreadType = 7;
    params.mPrivileges = 0x4;
    params.mTempBufferSize = 0x1000;
    SeenByThread seen = RunRecordingThread(params);
    EXPECT_EQ(seen.name, "Worker");
    EXPECT_EQ(seen.type, 7);
    EXPECT_FALSE(seen.isMain);
    EXPECT_TRUE(seen.hasPrivilege4);
    EXPECT_FALSE(seen.hasNoPrivileges);
    EXPECT_NE(seen.storage, Thread::GetLocalStorage());
    EXPECT_TRUE(seen.hadTempBuffer);
    EXPECT_EQ(seen.tempBufferSize, 0x1000);

    params.mPrivileges = 0;
    params.mTempBufferSize = 0;
    seen = RunRecordingThread(params);
    EXPECT_TRUE(seen.hasNoPrivileges);
    EXPECT_FALSE(seen.hadTempBuffer);
    Thread::Shutdown();
}

TEST(Thread, CreatedThreadKeepsItsNameUpTo31Characters) {
    Thread::Initialize();
    const std::string name31 = "abcdefghijklmnopqrstuvwxyz01234";
    struct Case {
        std::string given;
        std::string reported;
    };
    const Case cases[] = {
        {"", ""},
        {"Worker", "Worker"},
        {"ResourceLoaderWorker", "ResourceLoaderWorker"},  // beyond what the system keeps for its own name
        {name31, name31},
        {name31 + "XYZ", name31},
    };
    for (const Case& c : cases) {
        ThreadParams params;
        params.mName = c.given;
        EXPECT_EQ(RunRecordingThread(params).name, c.reported) << c.given;
    }
    Thread::Shutdown();
}

TEST(Thread, SlotDestructorsRunOnceAtThreadEnd) {
    Thread::Initialize();
    gDestroyedValues.clear();
    gCountedSlot.SetValue(new int(1));  // the main thread's value is separate from the worker's

    struct Shared {
        int* seenFromWorkerBeforeSet = reinterpret_cast<int*>(1);
        int* uncounted = nullptr;
    } shared;
    ThreadParams params;
    params.mName = "TlsWorker";
    params.mpUserData = &shared;
    params.mpEntryFunction = [](void* userData) -> int {
        auto* s = static_cast<Shared*>(userData);
        s->seenFromWorkerBeforeSet = gCountedSlot.GetValue();
        gCountedSlot.SetValue(new int(42));
        s->uncounted = new int(3);
        gSlotWithoutDestructor.SetValue(s->uncounted);  // no destructor: left alone
        return 0;
    };
    RunThread(params);

    EXPECT_EQ(shared.seenFromWorkerBeforeSet, nullptr);
    EXPECT_EQ(gDestroyedValues, std::vector<int>{42});
    ASSERT_NE(gCountedSlot.GetValue(), nullptr);
    EXPECT_EQ(*gCountedSlot.GetValue(), 1);
    EXPECT_EQ(gSecondSlot.GetValue(), nullptr);
    delete shared.uncounted;

    gDestroyedValues.clear();
    Thread::Shutdown();
    EXPECT_EQ(gDestroyedValues, std::vector<int>{1});
}

TEST(Thread, OutsideThreadsTakeSpareStorageAndThe33rdRunsWithout) {
    Thread::Initialize();
    constexpr int kSpare = Thread::kNumExternalStorages;
    std::vector<ThreadLocalStorage*> storages(kSpare, nullptr);
    std::vector<std::string> names(kSpare);
    std::vector<ThreadType> types(kSpare, 99);
    std::latch allHaveStorage(kSpare);
    std::latch mayEnd(1);

    std::vector<std::thread> outside;
    for (int i = 0; i < kSpare; ++i) {
        outside.emplace_back([&, i] {
            storages[i] = Thread::GetLocalStorage();
            names[i] = Thread::GetCurrentThreadName();
            types[i] = Thread::GetCurrentThreadType();
            allHaveStorage.count_down();
            mayEnd.wait();
        });
    }
    allHaveStorage.wait();

    struct Seen {
        ThreadLocalStorage* storage = reinterpret_cast<ThreadLocalStorage*>(1);
        std::string name;
        ThreadType type = 99;
        bool attached = true;
        bool hasNoPrivileges = true;
        void* slotAfterSet = reinterpret_cast<void*>(1);
    } extra;
    testing::internal::CaptureStderr();
    std::thread([&] {
        extra.storage = Thread::GetLocalStorage();
        extra.name = Thread::GetCurrentThreadName();
        extra.type = Thread::GetCurrentThreadType();
        extra.attached = Thread::AttachExternalThread();
        extra.hasNoPrivileges = Thread::CurrentThreadHasNoPrivileges();
        int value = 0;
        gSecondSlot.SetValue(&value);
        extra.slotAfterSet = gSecondSlot.GetValue();
    }).join();
    const std::string message = testing::internal::GetCapturedStderr();

    mayEnd.count_down();
    for (std::thread& t : outside) t.join();

    for (int i = 0; i < kSpare; ++i) {
        ASSERT_NE(storages[i], nullptr) << i;
        EXPECT_EQ(names[i], "") << i;  // a block never used before has an empty name and type 0
        EXPECT_EQ(types[i], 0) << i;
        for (int j = 0; j < i; ++j) EXPECT_NE(storages[i], storages[j]);
    }
    EXPECT_EQ(extra.storage, nullptr);
    EXPECT_EQ(extra.name, "ExternalThread");
    EXPECT_EQ(extra.type, -3);
    EXPECT_FALSE(extra.attached);  // no block could be taken, so nothing was attached
    EXPECT_FALSE(extra.hasNoPrivileges);
    EXPECT_EQ(extra.slotAfterSet, nullptr);
    EXPECT_NE(message.find("storage blocks for outside threads are in use"), std::string::npos) << message;
    EXPECT_EQ(message.find("in use", message.find("in use") + 1), std::string::npos)
        << "said once per thread: " << message;

    // The blocks came back as their threads ended: the next outside thread has storage again.
    ThreadLocalStorage* later = nullptr;
    std::thread([&] { later = Thread::GetLocalStorage(); }).join();
    EXPECT_NE(std::find(storages.begin(), storages.end(), later), storages.end());
    Thread::Shutdown();
}

TEST(Thread, ReturningSpareStorageTwiceLeavesTheFreeListIntact) {
    Thread::Initialize();
    ThreadLocalStorage* first = Thread::_AllocateExternalLocalStorage();
    ASSERT_NE(first, nullptr);
    Thread::FreeExternalLocalStorage(first);
    Thread::FreeExternalLocalStorage(first);
    Thread::FreeExternalLocalStorage(Thread::GetLocalStorage());  // not a spare block: ignored
    Thread::FreeExternalLocalStorage(nullptr);

    std::vector<ThreadLocalStorage*> taken;
    for (int i = 0; i < Thread::kNumExternalStorages; ++i) {
        ThreadLocalStorage* storage = Thread::_AllocateExternalLocalStorage();
        ASSERT_NE(storage, nullptr) << i;
        for (ThreadLocalStorage* other : taken) ASSERT_NE(storage, other);
        taken.push_back(storage);
    }
    EXPECT_EQ(Thread::_AllocateExternalLocalStorage(), nullptr);
    Thread::Shutdown();
}

TEST(Thread, ReturnedSpareStorageIsClearedAndItsSlotValuesDestroyed) {
    Thread::Initialize();
    gDestroyedValues.clear();
    ThreadLocalStorage* handedBack = nullptr;
    ThreadLocalStorage* afterwards = nullptr;
    ThreadLocalStorage* boundAfterReturn = reinterpret_cast<ThreadLocalStorage*>(1);
    bool attachedFirst = false;
    bool attachedAgain = true;
    std::thread([&] {
        attachedFirst = Thread::AttachExternalThread();
        attachedAgain = Thread::AttachExternalThread();
        handedBack = Thread::GetLocalStorage();
        std::strcpy(handedBack->mName, "Decoder");
        handedBack->mThreadType = 12;
        gCountedSlot.SetValue(new int(9));
        Thread::FreeExternalLocalStorage(handedBack);
        // The thread no longer holds the block it handed back; asking again takes one from the free list.
        boundAfterReturn = Thread::PlatformGetBoundLocalStorage();
        afterwards = Thread::GetLocalStorage();
    }).join();
    EXPECT_TRUE(attachedFirst);
    EXPECT_FALSE(attachedAgain);
    EXPECT_EQ(gDestroyedValues, std::vector<int>{9});
    ASSERT_NE(handedBack, nullptr);
    EXPECT_STREQ(handedBack->mName, "");
    EXPECT_EQ(handedBack->mThreadType, 0);
    EXPECT_EQ(boundAfterReturn, nullptr);
    EXPECT_NE(afterwards, nullptr);
    Thread::Shutdown();
}

TEST(Thread, OutsideThreadsReturnTheirStorageWhenTheyEnd) {
    Thread::Initialize();
    gDestroyedValues.clear();
    gDestroyedWithoutOwnStorage = 0;
    // Four rounds of sixteen threads alive at once: twice as many threads as spare blocks.
    constexpr int kRounds = 4;
    constexpr int kPerRound = 16;
    std::atomic<int> withoutStorage{0};
    for (int round = 0; round < kRounds; ++round) {
        std::latch allSet(kPerRound);
        std::vector<std::thread> outside;
        for (int i = 0; i < kPerRound; ++i) {
            outside.emplace_back([&, id = round * kPerRound + i] {
                ThreadLocalStorage* storage = Thread::GetLocalStorage();
                if (storage == nullptr) {
                    ++withoutStorage;
                } else {
                    std::strcpy(storage->mName, "Decoder");
                    gCountedSlot.SetValue(new int(id));
                    gStorageCheckSlot.SetValue(new int(id));
                }
                allSet.arrive_and_wait();
            });
        }
        for (std::thread& t : outside) t.join();
    }
    EXPECT_EQ(withoutStorage.load(), 0);
    // Each thread's values went to the slot destructors as it ended, while it still saw its own storage.
    std::vector<int> destroyed = gDestroyedValues;
    std::sort(destroyed.begin(), destroyed.end());
    std::vector<int> expected(kRounds * kPerRound);
    for (int i = 0; i < kRounds * kPerRound; ++i) expected[i] = i;
    EXPECT_EQ(destroyed, expected);
    EXPECT_EQ(gDestroyedWithoutOwnStorage.load(), 0);
    // All blocks are free again, and cleared.
    for (int i = 0; i < Thread::kNumExternalStorages; ++i) {
        ThreadLocalStorage* storage = Thread::_AllocateExternalLocalStorage();
        ASSERT_NE(storage, nullptr) << i;
        EXPECT_STREQ(storage->mName, "") << i;
    }
    EXPECT_EQ(Thread::_AllocateExternalLocalStorage(), nullptr);
    Thread::Shutdown();
}

TEST(Thread, ShutdownDestroysValuesOfSpareStorageInUseOnce) {
    Thread::Initialize();
    gDestroyedValues.clear();
    std::latch hasValue(1);
    std::latch mayEnd(1);
    std::thread outside([&] {
        gCountedSlot.SetValue(new int(77));
        hasValue.count_down();
        mayEnd.wait();
    });
    hasValue.wait();
    Thread::Shutdown();
    EXPECT_EQ(gDestroyedValues, std::vector<int>{77});

    // The thread ends after a restart: it must not give back a block the restarted system has handed out.
    Thread::Initialize();
    for (int i = 0; i < Thread::kNumExternalStorages; ++i)
        ASSERT_NE(Thread::_AllocateExternalLocalStorage(), nullptr) << i;
    mayEnd.count_down();
    outside.join();
    EXPECT_EQ(gDestroyedValues, std::vector<int>{77});
    EXPECT_EQ(Thread::_AllocateExternalLocalStorage(), nullptr);
    Thread::Shutdown();
}

TEST(Thread, FirstUseByEightThreadsAtOnceMakesOneMainThread) {
    constexpr int kThreads = 8;
    struct Seen {
        bool isMain = false;
        ThreadLocalStorage* storage = nullptr;
        std::string name;
    };
    for (int trial = 0; trial < 20; ++trial) {
        Thread::Shutdown();  // every trial starts from an uninitialised system
        std::vector<Seen> seen(kThreads);
        std::latch start(kThreads);
        std::latch allSeen(kThreads);
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                seen[i].isMain = Thread::IsMainThread();
                seen[i].storage = Thread::GetLocalStorage();
                seen[i].name = Thread::GetCurrentThreadName();
                allSeen.arrive_and_wait();  // all alive at once: no block is returned and taken again
            });
        }
        for (std::thread& t : threads) t.join();

        int mainThreads = 0;
        for (int i = 0; i < kThreads; ++i) {
            mainThreads += seen[i].isMain ? 1 : 0;
            ASSERT_NE(seen[i].storage, nullptr) << trial << " " << i;
            EXPECT_EQ(seen[i].name, seen[i].isMain ? "MainThread" : "") << trial << " " << i;
            for (int j = 0; j < i; ++j) EXPECT_NE(seen[i].storage, seen[j].storage) << trial;
        }
        EXPECT_EQ(mainThreads, 1) << trial;
    }
    Thread::Shutdown();
}

TEST(ThreadLocalStorage, ScratchTextSlicesWrapToTheStartOfTheRing) {
    ThreadLocalStorage storage{};
    struct Case {
        int size;
        int expectedStart;
    };
    // Slices of 21 from a ring of 64: 0, 21, 42, then only 1 byte remains, so the next starts at 0.
    const Case cases[] = {{21, 0}, {21, 21}, {21, 42}, {21, 0}, {40, 21}, {3, 61}, {1, 0}, {64, 0}};
    for (const Case& c : cases) {
        char* slice = storage.TakeScratchText(c.size);
        ASSERT_NE(slice, nullptr);
        EXPECT_EQ(slice - storage.mScratchText, c.expectedStart) << c.size;
    }
    EXPECT_EQ(storage.TakeScratchText(0), nullptr);
    EXPECT_EQ(storage.TakeScratchText(65), nullptr);
}

TEST(ThreadLocalStorage, TempBufferIsMadeOnceAndFreedWithItsFields) {
    ThreadLocalStorage_Memory memory{};
    EXPECT_TRUE(memory.AllocateTempBuffer(0));
    EXPECT_EQ(memory.mpTempBuffer, nullptr);
    ASSERT_TRUE(memory.AllocateTempBuffer(256));
    void* buffer = memory.mpTempBuffer;
    ASSERT_NE(buffer, nullptr);
    EXPECT_TRUE(memory.AllocateTempBuffer(512));  // already has one: unchanged
    EXPECT_EQ(memory.mpTempBuffer, buffer);
    EXPECT_EQ(memory.mTempBufferSize, 256);
    memory.mTempBufferMarker = 10;
    memory.mbTempBufferLocked = true;
    memory.mFailedHeapAllocationSize = 4;
    memory.FreeTempBuffer();
    EXPECT_EQ(memory.mpTempBuffer, nullptr);
    EXPECT_EQ(memory.mTempBufferSize, 0);
    EXPECT_EQ(memory.mTempBufferMarker, 0);
    EXPECT_FALSE(memory.mbTempBufferLocked);
    EXPECT_EQ(memory.mFailedHeapAllocationSize, 4);
}
