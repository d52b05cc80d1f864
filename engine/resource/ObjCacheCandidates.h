#pragma once

#include <cstdint>

class HandleObjectInfo;

// The list of unload candidates of the object cache manager's incremental step: a fixed ring of 1024
// record pointers with head, tail and count. Positions are counted from the head (0 = the next to
// unload). The ring allocates nothing; it neither counts handles nor sets flags (the manager does).
class ObjCacheCandidateRing {
public:
    static constexpr int32_t kCapacity = 1024;

    int32_t Size() const { return mCount; }
    bool IsFull() const { return mCount == kCapacity; }
    bool IsEmpty() const { return mCount == 0; }

    // Appends at the tail; false when full.
    bool PushBack(HandleObjectInfo* info);
    // Removes the head (null when empty).
    HandleObjectInfo* PopFront();
    // Removes the tail, the newest entry (null when empty).
    HandleObjectInfo* PopBack();
    HandleObjectInfo* Front() const { return mCount ? mSlots[mHead] : nullptr; }
    // The entry at a position from the head; the position must be below Size().
    HandleObjectInfo*& At(int32_t position) { return mSlots[(mHead + position) % kCapacity]; }
    HandleObjectInfo* At(int32_t position) const { return mSlots[(mHead + position) % kCapacity]; }
    // Forgets every entry; head and tail return to the first slot.
    void Clear() {
        mHead = mTail = mCount = 0;
    }

private:
    HandleObjectInfo* mSlots[kCapacity] = {};
    int32_t mHead = 0;
    int32_t mTail = 0;
    int32_t mCount = 0;
};

// What the candidate order needs to know of one candidate, taken once per sort so that comparing does
// not read the records (and their preload clocks) again.
struct ObjCacheCandidateKey {
    // The classes, in unload order: due for a preload soon (or already), old and not held, held by a
    // pending request, young and not held.
    enum Class : int32_t { eDue = 0, eOld = 1, eHeld = 2, eYoung = 3 };

    int32_t mClass = eOld;
    // Due: seconds until the preload wants it (earlier first). Held: the request's time (later first).
    float mTime = 0.0f;
    // Frames since the last use (fewer first in the old and young classes).
    int32_t mAge = 0;

    // The key of a candidate. `preloadIn` is its preload time less its clock's time, when it has one;
    // `requested` its request time (0 = none); `age` the frames since its last use; `totalTime` the engine
    // time now.
    static ObjCacheCandidateKey Make(bool hasPreload, float preloadIn, float requested, int32_t age,
                                     float totalTime);
};

// The candidate order: true when `a` is unloaded before `b`. It ranks the classes as listed and orders
// within each; unlike a plain reading of the pairwise rules, it also puts every old candidate before
// every young one, so that it is a strict weak ordering and sorts give the same result whatever the
// order of their comparisons.
bool ObjCacheCandidateBefore(const ObjCacheCandidateKey& a, const ObjCacheCandidateKey& b);

// Sorts the ring's entries at the positions first, first + stride, ... below end by their keys, in
// place (an insertion sort over at most 64 entries; stable, and within the range whatever the keys).
// `keyOf` gives the key of a record.
void ObjCacheSortCandidates(ObjCacheCandidateRing& ring, int32_t first, int32_t end, int32_t stride,
                            ObjCacheCandidateKey (*keyOf)(HandleObjectInfo*, void*), void* data);
