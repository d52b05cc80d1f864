#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/threads/CriticalSection.h"
#include "jobs/EventBlock.h"
#include "jobs/EventPoolRef.h"

// Hands out manual-reset events for the length of a wait (or a job batch's life) and takes them back
// for reuse, so waiting makes no platform objects. Events come in blocks of eight; blocks are made
// when every event is taken and kept until the pool goes. One process-wide pool (spEvents) exists
// between Initialize and Shutdown; a pool may also be built directly.
//
// The pool never hands out a reference to an event that does not exist: it grows up to 65535 blocks
// (block index 0xFFFF belongs to the invalid reference), and when it cannot grow (that limit, the
// limit given to the constructor, or no memory) Allocate reports it on stderr and returns the invalid
// reference. No wait ever reports "signalled" for a reference that names no event: Wait, TimedWait and
// TryWait return false for it, Signal and Reset do nothing.
//
// Allocate and Release take no lock: each block keeps a bit per event, claimed and cleared by atomic
// operations, and blocks are only ever added (under the pool's lock, which only growth takes). The
// event operations read the block table without a lock; its entries only go from null to a block.
// Releasing one event from two threads at the same time is an error.
class EventPool {
public:
    static constexpr uint32_t kMaxBlocks = 0xFFFF;

    // An empty pool that makes at most `maxBlocks` blocks (clamped to 1..kMaxBlocks).
    explicit EventPool(uint32_t maxBlocks = kMaxBlocks);
    // Destroys every block and its events; no event may still be waited on.
    ~EventPool();
    EventPool(const EventPool&) = delete;
    EventPool& operator=(const EventPool&) = delete;

    // A free event, not signalled; the invalid reference (reported on stderr) when none can be had.
    EventPoolRef Allocate();
    // Resets the event and returns it to the pool, then makes `ref` invalid. A reference that names no
    // taken event (already released, invalid, never handed out) changes nothing but `ref`.
    void Release(EventPoolRef& ref);

    // Blocks until the event is signalled and returns true; false at once when `ref` names no event.
    bool Wait(const EventPoolRef& ref);
    // Waits at most `milliseconds`; true when the event is signalled, false when not or no event.
    bool TimedWait(const EventPoolRef& ref, unsigned milliseconds);
    // Whether the event is signalled, without waiting; false when `ref` names no event.
    bool TryWait(const EventPoolRef& ref);
    // Signals the event: it stays signalled until Reset and wakes every waiter.
    void Signal(const EventPoolRef& ref);
    void Reset(const EventPoolRef& ref);

    // The number of blocks made so far.
    uint32_t GetBlockCount() const { return mBlockCount.load(std::memory_order_acquire); }

    // The process-wide pool: made by Initialize (nothing when it exists), destroyed by Shutdown
    // (nothing when there is none).
    static void Initialize();
    static void Shutdown();
    static bool IsInitialized() { return spEvents != nullptr; }
    static EventPool* spEvents;

private:
    struct PoolBlock;
    static constexpr uint32_t kPageBlocks = 256;
    static constexpr uint32_t kPageCount = (kMaxBlocks + kPageBlocks - 1) / kPageBlocks;

    // The block holding `ref`'s event, or null when there is none; also checks the event index.
    PoolBlock* Find(const EventPoolRef& ref) const;
    // Takes a free event of the existing blocks, newest block first; false when none is free.
    bool TakeFromBlocks(EventPoolRef& ref);
    // Adds a block whose event 0 is already taken for the caller; null when the pool cannot grow.
    // Called under mLock.
    PoolBlock* AddBlock();

    CriticalSection mLock;                    // taken only to add a block
    std::atomic<PoolBlock*> mpHead{nullptr};  // newest block first
    std::atomic<uint32_t> mBlockCount{0};
    uint32_t mMaxBlocks;
    // Block index -> block, in pages of kPageBlocks made on demand; entries only go from null to a block.
    std::atomic<std::atomic<PoolBlock*>*> mPages[kPageCount] = {};
};
