#include "font/TextPool.h"

#include <cstdlib>
#include <new>

namespace {

constexpr int kClasses = 9;                // 16, 32, ..., 4096 bytes
constexpr size_t kLargest = size_t(16) << (kClasses - 1);
constexpr size_t kKeptBytesPerClass = 256 * 1024;  // what one list keeps at most

struct FreeBlock {
    FreeBlock* mpNext;
};

// Plain data, so it may be used while the thread's other objects are destroyed; the guard below gives the
// blocks back when the thread ends, and the pool goes straight to the heap from then on.
struct FreeLists {
    FreeBlock* mpHead[kClasses];
    size_t mKept[kClasses];
    bool mbClosed;
};
thread_local FreeLists tLists = {};

struct FreeListsGuard {
    bool mbArmed = false;
    ~FreeListsGuard() {
        tLists.mbClosed = true;
        for (FreeBlock*& head : tLists.mpHead)
            while (head != nullptr) {
                FreeBlock* next = head->mpNext;
                std::free(head);
                head = next;
            }
    }
};
thread_local FreeListsGuard tGuard;

// The smallest class whose blocks hold `bytes` (1 .. kLargest).
int ClassOf(size_t bytes) {
    return bytes <= 16 ? 0 : 60 - __builtin_clzll(static_cast<unsigned long long>(bytes - 1));
}

}  // namespace

void* TextPool::Allocate(size_t bytes) {
    if (bytes > kLargest) {
        void* block = std::malloc(bytes);
        if (block == nullptr) throw std::bad_alloc();
        return block;
    }
    const int c = ClassOf(bytes);
    FreeLists& lists = tLists;
    if (FreeBlock* block = lists.mpHead[c]) {
        lists.mpHead[c] = block->mpNext;
        lists.mKept[c] -= size_t(16) << c;
        return block;
    }
    void* block = std::malloc(size_t(16) << c);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

void TextPool::Free(void* block, size_t bytes) {
    if (block == nullptr) return;
    if (bytes > kLargest) {
        std::free(block);
        return;
    }
    const int c = ClassOf(bytes);
    FreeLists& lists = tLists;
    const size_t size = size_t(16) << c;
    if (lists.mbClosed || lists.mKept[c] + size > kKeptBytesPerClass) {
        std::free(block);
        return;
    }
    // A list that starts to keep blocks makes sure the guard exists to give them back.
    if (lists.mpHead[c] == nullptr) tGuard.mbArmed = true;
    auto* freed = static_cast<FreeBlock*>(block);
    freed->mpNext = lists.mpHead[c];
    lists.mpHead[c] = freed;
    lists.mKept[c] += size;
}
