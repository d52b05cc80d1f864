#include <gtest/gtest.h>

#include <barrier>
#include <thread>
#include <vector>

#include "foundation/TaskOwner.h"
#include "foundation/memory/GPool.h"
#include "foundation/memory/MemoryPools.h"
#include "foundation/memory/Ptr.h"
#include "foundation/memory/WeakPtr.h"

namespace {

int gDeleted = 0;

// Counted, deleted when the count reaches 0.
struct Counted : RefCountObj_DebugPtr {
    ~Counted() { ++gDeleted; }
};
void PtrModifyRefCount(Counted* obj, int delta) {
    obj->mRefCount += delta;
    if (obj->mRefCount == 0) delete obj;
}

// Not counted: the pointer does not own it.
struct Owned {
    ~Owned() { ++gDeleted; }
};
void PtrModifyRefCount(Owned*, int) {}

struct Target : WeakPointerID {
    int value = 42;
};

// Bytes of weak-pointer slots in use.
int64_t SlotBytes() {
    return MemoryPools::GetClassPool(MemoryPools::eWeakPointerSlot).GetNumAllocatedBytes();
}

TEST(PtrTest, CountsAndDeletesAtZero) {
    gDeleted = 0;
    auto* obj = new Counted;
    {
        Ptr<Counted> a(obj);
        EXPECT_EQ(obj->mRefCount, 1);
        Ptr<Counted> b = a;
        EXPECT_EQ(obj->mRefCount, 2);
        Ptr<Counted>& aliasA = a;
        Ptr<Counted>& aliasB = b;
        a = aliasA;  // self-assignment keeps the object
        b = aliasB;
        EXPECT_EQ(obj->mRefCount, 2);
        a = nullptr;
        EXPECT_EQ(obj->mRefCount, 1);
        EXPECT_EQ(gDeleted, 0);
    }
    EXPECT_EQ(gDeleted, 1);
}

TEST(PtrTest, SelfAssignmentOfTheOnlyPointerKeepsTheObject) {
    gDeleted = 0;
    Ptr<Counted> a(new Counted);
    a = a.get();
    EXPECT_EQ(gDeleted, 0);
    EXPECT_EQ(a->mRefCount, 1);
    a = nullptr;
    EXPECT_EQ(gDeleted, 1);
}

TEST(PtrTest, NonCountedObjectIsNotDeleted) {
    gDeleted = 0;
    Owned owned;
    {
        Ptr<Owned> a(&owned);
        Ptr<Owned> b(a);
        EXPECT_TRUE(a == b);
        EXPECT_TRUE(a);
    }
    EXPECT_EQ(gDeleted, 0);
}

TEST(WeakPtrTest, TwoWeakPointersShareOneSlotAndReadNullAfterDeath) {
    const int64_t before = SlotBytes();
    auto* obj = new Target;
    WeakPtr<Target> w1(obj);
    WeakPtr<Target> w2(obj);
    ASSERT_NE(w1.GetSlot(), nullptr);
    EXPECT_EQ(w1.GetSlot(), w2.GetSlot());
    EXPECT_EQ(obj->mpWeakPtrSlot, w1.GetSlot());
    EXPECT_EQ(w1->value, 42);
    WeakPtr<Target> w3 = w2;
    w3.reset();
    EXPECT_EQ(w3.get(), nullptr);
    delete obj;
    EXPECT_EQ(w1.get(), nullptr);
    EXPECT_EQ(w2.get(), nullptr);
    EXPECT_FALSE(w1);
    w1.reset();  // the slot stays for w2
    EXPECT_GT(SlotBytes(), before);
    EXPECT_EQ(w2.get(), nullptr);
    w2.reset();  // the last one frees it
    EXPECT_EQ(SlotBytes(), before);
}

TEST(WeakPtrTest, ObjectWithoutOrAfterWeakPointersFreesItsSlot) {
    const int64_t before = SlotBytes();
    auto* plain = new Target;
    EXPECT_EQ(plain->mpWeakPtrSlot, nullptr);
    delete plain;  // touches no slot
    EXPECT_EQ(SlotBytes(), before);

    auto* obj = new Target;
    {
        WeakPtr<Target> w(obj);
        WeakPtr<Target> other;
        other = w;
        other = obj;
        EXPECT_EQ(other.get(), obj);
    }
    ASSERT_NE(obj->mpWeakPtrSlot, nullptr);
    EXPECT_GT(SlotBytes(), before);
    delete obj;  // frees the slot at once
    EXPECT_EQ(SlotBytes(), before);

    WeakPtr<Target> empty(static_cast<Target*>(nullptr));
    EXPECT_EQ(empty.GetSlot(), nullptr);
    EXPECT_EQ(empty.get(), nullptr);
}

TEST(WeakPtrTest, CopyOfAnObjectHasItsOwnSlot) {
    Target a;
    WeakPtr<Target> wa(&a);
    Target b = a;
    EXPECT_EQ(b.mpWeakPtrSlot, nullptr);
    b = a;
    EXPECT_EQ(b.mpWeakPtrSlot, nullptr);
    EXPECT_EQ(wa.get(), &a);
}

// Weak pointers released on other threads while the object dies: exactly one side frees the slot.
TEST(WeakPtrTest, ReleasesOnOtherThreadsRaceSafelyWithTheObjectsDeath) {
    const int64_t before = SlotBytes();
    for (int round = 0; round < 50; ++round) {
        auto* obj = new Target;
        std::vector<WeakPtr<Target>> a(8, WeakPtr<Target>(obj)), b(8, WeakPtr<Target>(obj));
        std::thread t1([&a] { a.clear(); });
        std::thread t2([&b] { b.clear(); });
        delete obj;
        t1.join();
        t2.join();
    }
    EXPECT_EQ(SlotBytes(), before);
}

// Two threads make the first weak pointers to one object at the same moment: they end up sharing one
// slot, so both read null once the object is gone, and every slot is freed.
TEST(WeakPtrTest, FirstWeakPointersMadeOnTwoThreadsAtOnceShareOneSlot) {
    constexpr int kTrials = 2000;
    const int64_t before = SlotBytes();
    Target* target = nullptr;
    WeakPtr<Target> made[2];
    std::barrier sync(3);
    auto maker = [&](int side) {
        for (int i = 0; i < kTrials; ++i) {
            sync.arrive_and_wait();  // the target is built
            made[side] = target;
            sync.arrive_and_wait();  // both weak pointers are made
            sync.arrive_and_wait();  // the main thread has checked them
        }
    };
    std::thread first(maker, 0);
    std::thread second(maker, 1);
    int split = 0;
    int stale = 0;
    for (int i = 0; i < kTrials; ++i) {
        target = new Target;
        sync.arrive_and_wait();
        sync.arrive_and_wait();
        if (made[0].GetSlot() != made[1].GetSlot()) ++split;
        delete target;
        if (made[0].get() != nullptr || made[1].get() != nullptr) ++stale;
        made[0].reset();
        made[1].reset();
        sync.arrive_and_wait();
    }
    first.join();
    second.join();
    EXPECT_EQ(split, 0);
    EXPECT_EQ(stale, 0);
    EXPECT_EQ(SlotBytes(), before);
}

TEST(TaskOwnerTest, DefaultsAndCopy) {
    TaskOwner a;
    EXPECT_FALSE(a.CanGenerateTask());
    EXPECT_EQ(a.mTaskID, 0u);
    EXPECT_EQ(a.GetMetaClassObjPointer(), &a);
    TaskOwner b;
    b.mTaskID = 9;
    a = b;
    EXPECT_EQ(a.mTaskID, 9u);
}

}  // namespace
