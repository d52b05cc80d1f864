#pragma once

#include <cstdint>

class HandleObjectInfo;
class WeakPointerSlot;

// One unload candidate: the record and what the candidate order needs of it, as it read when the
// record was last looked at (collected, or examined at the head of the list). Sorting works from these
// copies alone, so a step does not reach every record it sorts; whoever acts on a candidate reads the
// record again. The clocks the order compares against (frame, engine time, the preload clock's time)
// are read when sorting, so a copy ages correctly while the record is not used.
struct ObjCacheCandidate {
    HandleObjectInfo* mpInfo = nullptr;
    // The record's last-used frame, requested time and preload time (0: none).
    int32_t mLastUsedFrame = 0;
    float mRequested = 0.0f;
    float mNeededBy = 0.0f;
    // The weak slot of the clock the preload time is on (null: none). The manager holds one count of
    // it while the entry is listed, so the slot outlives the clock and reads null once the clock dies.
    WeakPointerSlot* mpTimerSlot = nullptr;
};

// The list of unload candidates of the object cache manager's incremental step: a fixed ring of 1024
// entries with head, tail and count. Positions are counted from the head (0 = the next to unload). The
// ring allocates nothing; it neither counts handles, holds clock slots nor sets flags (the manager does).
class ObjCacheCandidateRing {
public:
    static constexpr int32_t kCapacity = 1024;

    int32_t Size() const { return mCount; }
    bool IsFull() const { return mCount == kCapacity; }
    bool IsEmpty() const { return mCount == 0; }

    // Appends at the tail; false when full.
    bool PushBack(const ObjCacheCandidate& entry);
    // Removes the head (an entry with a null record when empty).
    ObjCacheCandidate PopFront();
    // Removes the tail, the newest entry (an entry with a null record when empty).
    ObjCacheCandidate PopBack();
    // The head's record (null when empty).
    HandleObjectInfo* Front() const { return mCount ? mSlots[mHead].mpInfo : nullptr; }
    // The entry at a position from the head; the position must be below Size().
    ObjCacheCandidate& At(int32_t position) { return mSlots[Slot(position)]; }
    const ObjCacheCandidate& At(int32_t position) const { return mSlots[Slot(position)]; }
    // Forgets every entry; head and tail return to the first slot.
    void Clear() {
        mHead = mTail = mCount = 0;
    }

private:
    static_assert((kCapacity & (kCapacity - 1)) == 0, "positions wrap by a mask");
    uint32_t Slot(int32_t position) const { return uint32_t(mHead + position) & uint32_t(kCapacity - 1); }

    ObjCacheCandidate mSlots[kCapacity] = {};
    int32_t mHead = 0;
    int32_t mTail = 0;
    int32_t mCount = 0;
};

// What the candidate order compares of one candidate, worked out once per sort from its entry.
struct ObjCacheCandidateKey {
    // The classes, in unload order: due for a preload soon (or already), old and not held, held by a
    // pending request, young and not held.
    enum Class : int32_t { eDue = 0, eOld = 1, eHeld = 2, eYoung = 3 };

    int32_t mClass = eOld;
    // Due: seconds until the preload wants it (earlier first). Held: the request's time (later first).
    float mTime = 0.0f;
    // Frames since the last use (fewer first in the old and young classes).
    int32_t mAge = 0;

    // A preload due within this many seconds puts a candidate first.
    static constexpr float kDueSeconds = 4.0f;
    // A request that wants the object later than this many seconds from now holds it.
    static constexpr float kHeldMarginSeconds = 0.5f;
    // Candidates used within this many frames are young.
    static constexpr uint32_t kYoungFrames = 120;

    // The key of a candidate. `preloadIn` is its preload time less its clock's time, when it has one;
    // `requested` its request time (0 = none); `age` the frames since its last use; `totalTime` the engine
    // time now. Inline: a sort works it out for every entry it takes.
    static ObjCacheCandidateKey Make(bool hasPreload, float preloadIn, float requested, int32_t age,
                                     float totalTime) {
        ObjCacheCandidateKey key;
        key.mAge = age;
        if (hasPreload && preloadIn < kDueSeconds) {
            key.mClass = eDue;
            key.mTime = preloadIn;
        } else if (requested != 0.0f && requested > totalTime + kHeldMarginSeconds) {
            key.mClass = eHeld;
            key.mTime = requested;
        } else {
            key.mClass = uint32_t(age) < kYoungFrames ? eYoung : eOld;
        }
        return key;
    }
};

// The candidate order: true when `a` is unloaded before `b`. It ranks the classes as listed and orders
// within each; unlike a plain reading of the pairwise rules, it also puts every old candidate before
// every young one, so that it is a strict weak ordering and sorts give the same result whatever the
// order of their comparisons.
bool ObjCacheCandidateBefore(const ObjCacheCandidateKey& a, const ObjCacheCandidateKey& b);

// Sorts the ring's entries at the positions first, first + stride, ... below end by their keys, in
// place (at most 64 entries; stable, and within the range whatever the keys). `keyOf` writes the key of
// an entry into its last argument: a key returned by value, its int and float fields packed into one
// register, goes through a store and a wider load that the processor cannot forward, a stall per entry.
void ObjCacheSortCandidates(ObjCacheCandidateRing& ring, int32_t first, int32_t end, int32_t stride,
                            void (*keyOf)(const ObjCacheCandidate&, void*, ObjCacheCandidateKey&),
                            void* data);
