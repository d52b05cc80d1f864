#include "resource/ObjCacheCandidates.h"

namespace {
// The most entries one sort takes: a stripe of 1024 / 16 or a window of 64.
constexpr int32_t kMaxSortEntries = 64;
// A preload due within this many seconds puts a candidate first.
constexpr float kDueSeconds = 4.0f;
// A request that wants the object later than this many seconds from now holds it.
constexpr float kHeldMarginSeconds = 0.5f;
// Candidates used within this many frames are young.
constexpr uint32_t kYoungFrames = 120;
}  // namespace

bool ObjCacheCandidateRing::PushBack(const ObjCacheCandidate& entry) {
    if (mCount == kCapacity) return false;
    mSlots[mTail] = entry;
    mTail = (mTail + 1) % kCapacity;
    ++mCount;
    return true;
}

ObjCacheCandidate ObjCacheCandidateRing::PopFront() {
    if (mCount == 0) return {};
    ObjCacheCandidate entry = mSlots[mHead];
    mSlots[mHead] = {};
    mHead = (mHead + 1) % kCapacity;
    --mCount;
    return entry;
}

ObjCacheCandidate ObjCacheCandidateRing::PopBack() {
    if (mCount == 0) return {};
    mTail = (mTail + kCapacity - 1) % kCapacity;
    ObjCacheCandidate entry = mSlots[mTail];
    mSlots[mTail] = {};
    --mCount;
    return entry;
}

ObjCacheCandidateKey ObjCacheCandidateKey::Make(bool hasPreload, float preloadIn, float requested, int32_t age,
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

bool ObjCacheCandidateBefore(const ObjCacheCandidateKey& a, const ObjCacheCandidateKey& b) {
    if (a.mClass != b.mClass) return a.mClass < b.mClass;
    switch (a.mClass) {
        case ObjCacheCandidateKey::eDue:
            return a.mTime < b.mTime;
        case ObjCacheCandidateKey::eHeld:
            return a.mTime > b.mTime;
        default:
            return a.mAge < b.mAge;
    }
}

void ObjCacheSortCandidates(ObjCacheCandidateRing& ring, int32_t first, int32_t end, int32_t stride,
                            ObjCacheCandidateKey (*keyOf)(const ObjCacheCandidate&, void*), void* data) {
    struct Entry {
        ObjCacheCandidateKey mKey;
        ObjCacheCandidate mCandidate;
    };
    Entry entries[kMaxSortEntries];
    int32_t count = 0;
    if (first < 0 || stride < 1) return;
    if (end > ring.Size()) end = ring.Size();
    for (int32_t position = first; position < end && count < kMaxSortEntries; position += stride) {
        const ObjCacheCandidate& candidate = ring.At(position);
        entries[count++] = Entry{keyOf(candidate, data), candidate};
    }
    for (int32_t i = 1; i < count; ++i) {
        Entry moving = entries[i];
        int32_t j = i;
        while (j > 0 && ObjCacheCandidateBefore(moving.mKey, entries[j - 1].mKey)) {
            entries[j] = entries[j - 1];
            --j;
        }
        entries[j] = moving;
    }
    for (int32_t i = 0; i < count; ++i) ring.At(first + i * stride) = entries[i].mCandidate;
}
