#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "dialog/DlgNodeChoices.h"
#include "dialog/DlgNodeControl.h"
#include "dialog/DlgNodePlaying.h"
#include "dialog/DlgObjectPool.h"

namespace {

TEST(DlgObjectPool, BlocksAreAlignedWritableAndComeBackToTheirSizeClass) {
    // The edges of the size classes, the largest pooled size and sizes the general heap serves.
    for (const size_t size :
         {size_t{1}, size_t{64}, size_t{65}, size_t{448}, size_t{1024}, size_t{1025}, size_t{4096}}) {
        SCOPED_TRACE(size);
        void* block = DlgObjectPool::Allocate(size);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
        std::memset(block, 0xA5, size);
        DlgObjectPool::Release(block, size);
    }
    // A block given back is handed out next for any size of its class (the last freed comes first), and
    // not for a size of another class.
    void* first = DlgObjectPool::Allocate(500);
    DlgObjectPool::Release(first, 500);
    void* sameClass = DlgObjectPool::Allocate(449);
    EXPECT_EQ(sameClass, first);
    void* otherClass = DlgObjectPool::Allocate(520);
    EXPECT_NE(otherClass, first);
    DlgObjectPool::Release(otherClass, 520);
    // A block whose size is not known finds its pool.
    DlgObjectPool::ReleaseUnsized(sameClass);
    void* again = DlgObjectPool::Allocate(480);
    EXPECT_EQ(again, first);
    DlgObjectPool::Release(again, 480);
    DlgObjectPool::ReleaseUnsized(nullptr);
    DlgObjectPool::Release(nullptr, 64);
}

// Nodes and children of several sizes deleted through their bases return to the pool of their own size:
// the pool hands the block out next.
template <class Base, class Kind>
void ExpectDeleteThroughBaseReturnsTheBlock() {
    Kind* made = new Kind();
    void* where = made;
    delete static_cast<Base*>(made);
    void* next = DlgObjectPool::Allocate(sizeof(Kind));
    EXPECT_EQ(next, where);
    DlgObjectPool::Release(next, sizeof(Kind));
    // The nothrow form takes the same block, and the reflection's delete gives it back.
    void* object = MetaClassDescription_Typed<Kind>::New();
    EXPECT_EQ(object, where);
    MetaClassDescription_Typed<Kind>::Delete(object);
    next = DlgObjectPool::Allocate(sizeof(Kind));
    EXPECT_EQ(next, where);
    DlgObjectPool::Release(next, sizeof(Kind));
}

TEST(DlgObjectPool, NodesAndChildrenDeletedThroughTheirBasesGoBackToTheirPool) {
    ExpectDeleteThroughBaseReturnsTheBlock<DlgNode, DlgNodeWait>();
    ExpectDeleteThroughBaseReturnsTheBlock<DlgNode, DlgNodeChoices>();
    ExpectDeleteThroughBaseReturnsTheBlock<DlgNode, DlgNodeScript>();
    ExpectDeleteThroughBaseReturnsTheBlock<DlgChild, DlgChoice>();
    ExpectDeleteThroughBaseReturnsTheBlock<WeakPointerID, DlgNodeWait>();
}

// Loader threads make nodes that other threads delete, all at once: every block returns to its pool, and
// no block is handed out twice while it is in use (each thread marks the nodes it holds).
TEST(DlgObjectPool, NodesMadeOnOneThreadAndDeletedOnAnother) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 200;
    constexpr int kBatch = 64;
    std::atomic<bool> failed{false};
    std::vector<std::vector<DlgNode*>> handOver(kThreads);
    std::vector<std::atomic<int>> ready(kThreads);
    for (auto& flag : ready) flag.store(-1);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const int next = (t + 1) % kThreads;
            for (int round = 0; round < kRounds; ++round) {
                std::vector<DlgNode*> made;
                for (int i = 0; i < kBatch; ++i) {
                    DlgNode* node =
                        (i % 3 == 0) ? static_cast<DlgNode*>(new DlgNodeChoices()) : new DlgNodeWait();
                    node->mChainContextTypeID = t * 100000 + round * 100 + i;
                    made.push_back(node);
                }
                for (int i = 0; i < kBatch; ++i)
                    if (made[i]->mChainContextTypeID != t * 100000 + round * 100 + i) failed = true;
                // Hand the batch to the next thread, then delete the one handed to this thread.
                while (ready[next].load(std::memory_order_acquire) != -1) std::this_thread::yield();
                handOver[next] = std::move(made);
                ready[next].store(round, std::memory_order_release);
                while (ready[t].load(std::memory_order_acquire) != round) std::this_thread::yield();
                std::vector<DlgNode*> mine = std::move(handOver[t]);
                ready[t].store(-1, std::memory_order_release);
                for (DlgNode* node : mine) delete node;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_FALSE(failed.load());
}

}  // namespace
