#include "core/jobs/EventPool.h"

#include <cstdio>
#include <new>

EventPool* EventPool::spEvents = nullptr;

namespace {
constexpr int kNoEvent = -1;
constexpr int kLockSpinCount = 4000;
}  // namespace

struct EventPool::PoolBlock {
    explicit PoolBlock(uint32_t index) : mIndex(index) {
        for (int i = 0; i < EventBlock::kEventCount; ++i)
            mNextFree[i] = static_cast<int8_t>(i + 1 < EventBlock::kEventCount ? i + 1 : kNoEvent);
    }

    PoolBlock* mpNext = nullptr;
    EventBlock mEvents;
    int8_t mNextFree[EventBlock::kEventCount];
    int mFirstFree = 0;
    uint8_t mTaken = 0;  // bit i: event i is handed out
    uint32_t mIndex;
};

EventPool::EventPool(uint32_t maxBlocks)
    : mMaxBlocks(maxBlocks == 0 ? 1 : (maxBlocks > kMaxBlocks ? kMaxBlocks : maxBlocks)) {
    InitializeCriticalSectionAndSpinCount(&mLock, kLockSpinCount);
}

EventPool::~EventPool() {
    while (mpHead) {
        PoolBlock* next = mpHead->mpNext;
        delete mpHead;
        mpHead = next;
    }
    for (auto& page : mPages)
        delete[] page.load(std::memory_order_relaxed);
    DeleteCriticalSection(&mLock);
}

EventPool::PoolBlock* EventPool::AddBlock() {
    uint32_t index = mBlockCount.load(std::memory_order_relaxed);
    if (index >= mMaxBlocks)
        return nullptr;
    std::atomic<PoolBlock*>* page = mPages[index / kPageBlocks].load(std::memory_order_relaxed);
    if (!page) {
        page = new (std::nothrow) std::atomic<PoolBlock*>[kPageBlocks]();
        if (!page)
            return nullptr;
        mPages[index / kPageBlocks].store(page, std::memory_order_release);
    }
    PoolBlock* block = new (std::nothrow) PoolBlock(index);
    if (!block)
        return nullptr;
    page[index % kPageBlocks].store(block, std::memory_order_release);
    mBlockCount.store(index + 1, std::memory_order_release);
    block->mpNext = mpHead;
    mpHead = block;
    return block;
}

EventPoolRef EventPool::Allocate() {
    CriticalSectionGuard guard(&mLock);
    PoolBlock* block = mpHead;
    while (block && block->mFirstFree == kNoEvent)
        block = block->mpNext;
    if (!block)
        block = AddBlock();
    if (!block) {
        std::fprintf(stderr,
                     "EventPool: no event to hand out: all %u events of %u blocks are taken and no block can be "
                     "added\n",
                     mBlockCount.load(std::memory_order_relaxed) * EventBlock::kEventCount,
                     mBlockCount.load(std::memory_order_relaxed));
        return EventPoolRef{};
    }
    int event = block->mFirstFree;
    block->mFirstFree = block->mNextFree[event];
    block->mNextFree[event] = kNoEvent;
    block->mTaken = static_cast<uint8_t>(block->mTaken | (1u << event));
    return EventPoolRef::Make(block->mIndex, static_cast<uint32_t>(event));
}

void EventPool::Release(EventPoolRef& ref) {
    {
        CriticalSectionGuard guard(&mLock);
        PoolBlock* block = Find(ref);
        int event = static_cast<int>(ref.GetEventIndex());
        if (block && (block->mTaken & (1u << event))) {
            block->mEvents.Reset(event);
            block->mTaken = static_cast<uint8_t>(block->mTaken & ~(1u << event));
            block->mNextFree[event] = static_cast<int8_t>(block->mFirstFree);
            block->mFirstFree = event;
        }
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
    if (!block)
        return false;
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
    if (PoolBlock* block = Find(ref))
        block->mEvents.Signal(static_cast<int>(ref.GetEventIndex()));
}

void EventPool::Reset(const EventPoolRef& ref) {
    if (PoolBlock* block = Find(ref))
        block->mEvents.Reset(static_cast<int>(ref.GetEventIndex()));
}

void EventPool::Initialize() {
    if (spEvents)
        return;
    spEvents = new (std::nothrow) EventPool;
    if (!spEvents)
        std::fprintf(stderr, "EventPool: out of memory; no event pool\n");
}

void EventPool::Shutdown() {
    delete spEvents;
    spEvents = nullptr;
}
