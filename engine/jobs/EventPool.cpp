#include "jobs/EventPool.h"

#include <bit>
#include <cstdio>
#include <new>

EventPool* EventPool::spEvents = nullptr;

namespace {
constexpr int kPoolLockSpinCount = 4000;
}  // namespace

struct EventPool::PoolBlock {
    explicit PoolBlock(uint32_t index) : mIndex(index) {}

    // Takes the lowest free event of the block; returns its index, or -1 when all are taken.
    int TryTake() {
        uint32_t taken = mTaken.load(std::memory_order_acquire);
        while (taken != kAllTaken) {
            int event = std::countr_one(taken);
            if (mTaken.compare_exchange_weak(taken, taken | (1u << event), std::memory_order_acq_rel,
                                             std::memory_order_acquire))
                return event;
        }
        return -1;
    }

    static constexpr uint32_t kAllTaken = (1u << EventBlock::kEventCount) - 1;

    PoolBlock* mpNext = nullptr;  // set before the block is published, never changed afterwards
    EventBlock mEvents;
    std::atomic<uint32_t> mTaken{0};  // bit i: event i is handed out
    uint32_t mIndex;
};

EventPool::EventPool(uint32_t maxBlocks)
    : mMaxBlocks(maxBlocks == 0 ? 1 : (maxBlocks > kMaxBlocks ? kMaxBlocks : maxBlocks)) {
    InitializeCriticalSectionAndSpinCount(&mLock, kPoolLockSpinCount);
}

EventPool::~EventPool() {
    PoolBlock* block = mpHead.load(std::memory_order_acquire);
    while (block) {
        PoolBlock* next = block->mpNext;
        delete block;
        block = next;
    }
    for (auto& page : mPages) delete[] page.load(std::memory_order_relaxed);
    DeleteCriticalSection(&mLock);
}

bool EventPool::TakeFromBlocks(EventPoolRef& ref) {
    for (PoolBlock* block = mpHead.load(std::memory_order_acquire); block; block = block->mpNext) {
        int event = block->TryTake();
        if (event >= 0) {
            ref = EventPoolRef::Make(block->mIndex, static_cast<uint32_t>(event));
            return true;
        }
    }
    return false;
}

EventPool::PoolBlock* EventPool::AddBlock() {
    uint32_t index = mBlockCount.load(std::memory_order_relaxed);
    if (index >= mMaxBlocks) return nullptr;
    std::atomic<PoolBlock*>* page = mPages[index / kPageBlocks].load(std::memory_order_relaxed);
    if (!page) {
        page = new (std::nothrow) std::atomic<PoolBlock*>[kPageBlocks]();
        if (!page) return nullptr;
        mPages[index / kPageBlocks].store(page, std::memory_order_release);
    }
    PoolBlock* block = new (std::nothrow) PoolBlock(index);
    if (!block) return nullptr;
    block->mTaken.store(1, std::memory_order_relaxed);  // event 0 goes to the caller
    block->mpNext = mpHead.load(std::memory_order_relaxed);
    page[index % kPageBlocks].store(block, std::memory_order_release);
    mBlockCount.store(index + 1, std::memory_order_release);
    mpHead.store(block, std::memory_order_release);
    return block;
}

EventPoolRef EventPool::Allocate() {
    EventPoolRef ref;
    if (TakeFromBlocks(ref)) return ref;
    // Every event was taken a moment ago: add a block under the lock, unless a release or another
    // thread's new block meanwhile left one free.
    CriticalSectionGuard guard(&mLock);
    if (TakeFromBlocks(ref)) return ref;
    PoolBlock* block = AddBlock();
    if (!block) {
        uint32_t blocks = mBlockCount.load(std::memory_order_relaxed);
        std::fprintf(
            stderr,
            "EventPool: no event to hand out: all %u events of %u blocks are taken and no block can be "
            "added\n",
            blocks * EventBlock::kEventCount, blocks);
        return EventPoolRef{};
    }
    return EventPoolRef::Make(block->mIndex, 0);
}

void EventPool::Release(EventPoolRef& ref) {
    PoolBlock* block = Find(ref);
    int event = static_cast<int>(ref.GetEventIndex());
    uint32_t bit = 1u << (event & 31);
    if (block && (block->mTaken.load(std::memory_order_acquire) & bit)) {
        // Reset before the event becomes free, so that whoever takes it next finds it not signalled.
        block->mEvents.Reset(event);
        block->mTaken.fetch_and(~bit, std::memory_order_acq_rel);
    }
    ref = EventPoolRef{};
}

EventPool::PoolBlock* EventPool::Find(const EventPoolRef& ref) const {
    uint32_t index = ref.GetBlockIndex();
    if (!ref.IsValid() || index >= kMaxBlocks || ref.GetEventIndex() >= EventBlock::kEventCount)
        return nullptr;
    std::atomic<PoolBlock*>* page = mPages[index / kPageBlocks].load(std::memory_order_acquire);
    return page ? page[index % kPageBlocks].load(std::memory_order_acquire) : nullptr;
}

bool EventPool::Wait(const EventPoolRef& ref) {
    PoolBlock* block = Find(ref);
    if (!block) return false;
    block->mEvents.Wait(static_cast<int>(ref.GetEventIndex()));
    return true;
}

bool EventPool::TimedWait(const EventPoolRef& ref, unsigned milliseconds) {
    PoolBlock* block = Find(ref);
    return block && block->mEvents.TimedWait(static_cast<int>(ref.GetEventIndex()), milliseconds);
}

bool EventPool::TryWait(const EventPoolRef& ref) {
    PoolBlock* block = Find(ref);
    return block && block->mEvents.TryWait(static_cast<int>(ref.GetEventIndex()));
}

void EventPool::Signal(const EventPoolRef& ref) {
    if (PoolBlock* block = Find(ref)) block->mEvents.Signal(static_cast<int>(ref.GetEventIndex()));
}

void EventPool::Reset(const EventPoolRef& ref) {
    if (PoolBlock* block = Find(ref)) block->mEvents.Reset(static_cast<int>(ref.GetEventIndex()));
}

void EventPool::Initialize() {
    if (spEvents) return;
    spEvents = new (std::nothrow) EventPool;
    if (!spEvents) std::fprintf(stderr, "EventPool: out of memory; no event pool\n");
}

void EventPool::Shutdown() {
    delete spEvents;
    spEvents = nullptr;
}
