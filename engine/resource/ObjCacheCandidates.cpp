#include "resource/ObjCacheCandidates.h"

#include <cstring>

namespace {
// The most entries one sort takes: a stripe of 1024 / 16 or a window of 64.
constexpr int32_t kMaxSortEntries = 64;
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

namespace {

// An order-preserving image of a float in 32 bits: a < b (as floats, neither NaN) exactly when the images
// compare so as unsigned integers, and equal floats (0 and -0) have one image.
uint32_t OrderedBits(float value) {
    if (value == 0.0f) value = 0.0f;
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
}

// The candidate order of one key as one integer, its position in the sort (below kMaxSortEntries) in the
// lowest bits: the integers' order is the candidate order with ties kept in place, so sorting them is
// a stable sort by keys. False for a time that is not a number (no key Make gives has one): that order
// is left to the comparison itself.
bool PackedOrder(const ObjCacheCandidateKey& key, uint32_t position, uint64_t& packed) {
    if (uint32_t(key.mClass) > 3u) return false;
    uint32_t within = 0;
    switch (key.mClass) {
        case ObjCacheCandidateKey::eDue:
            if (key.mTime != key.mTime) return false;
            within = OrderedBits(key.mTime);
            break;
        case ObjCacheCandidateKey::eHeld:
            if (key.mTime != key.mTime) return false;
            within = ~OrderedBits(key.mTime);
            break;
        default:
            within = uint32_t(key.mAge) ^ 0x80000000u;
            break;
    }
    packed = uint64_t(uint32_t(key.mClass)) << 38 | uint64_t(within) << 6 | position;
    return true;
}

}  // namespace

void ObjCacheSortCandidates(ObjCacheCandidateRing& ring, int32_t first, int32_t end, int32_t stride,
                            void (*keyOf)(const ObjCacheCandidate&, void*, ObjCacheCandidateKey&),
                            void* data) {
    static_assert(kMaxSortEntries <= 64,
                  "a sort position fits the packed order's six lowest bits and a mask");
    constexpr uint64_t kPositionBits = 63;
    uint64_t order[kMaxSortEntries];
    int32_t count = 0;
    bool packed = true;
    if (first < 0 || stride < 1) return;
    if (end > ring.Size()) end = ring.Size();
    for (int32_t position = first; position < end && count < kMaxSortEntries; position += stride) {
        ObjCacheCandidateKey key;
        keyOf(ring.At(position), data, key);
        packed = packed && PackedOrder(key, uint32_t(count), order[count]);
        ++count;
    }
    if (packed) {
        // Most ranges are nearly in order from the sorts before: an insertion sort moves few integers.
        for (int32_t i = 1; i < count; ++i) {
            const uint64_t moving = order[i];
            int32_t j = i;
            for (; j > 0 && moving < order[j - 1]; --j) order[j] = order[j - 1];
            order[j] = moving;
        }
    } else {
        ObjCacheCandidateKey keys[kMaxSortEntries];
        for (int32_t i = 0; i < count; ++i) {
            keyOf(ring.At(first + i * stride), data, keys[i]);
            order[i] = uint64_t(i);
        }
        for (int32_t i = 1; i < count; ++i) {
            const uint64_t moving = order[i];
            int32_t j = i;
            for (; j > 0 && ObjCacheCandidateBefore(keys[moving], keys[order[j - 1]]); --j)
                order[j] = order[j - 1];
            order[j] = moving;
        }
    }
    // Entry i of the range takes the entry at (order[i] & kPositionBits): each cycle of that permutation is
    // moved through one spare entry, so entries already in place are not copied.
    uint64_t placed = 0;
    for (int32_t i = 0; i < count; ++i) {
        if ((placed >> i & 1) != 0 || int32_t(order[i] & kPositionBits) == i) continue;
        const ObjCacheCandidate spare = ring.At(first + i * stride);
        int32_t to = i;
        for (;;) {
            placed |= uint64_t(1) << to;
            const int32_t from = int32_t(order[to] & kPositionBits);
            if (from == i) break;
            ring.At(first + to * stride) = ring.At(first + from * stride);
            to = from;
        }
        ring.At(first + to * stride) = spare;
    }
}
