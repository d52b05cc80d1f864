#pragma once
// A fixed ring of records handed from one producing thread to one consuming thread without a lock: the
// producer writes a slot and then publishes the new head, the consumer reads a slot and then publishes the
// new tail. Its storage is made once, so neither side allocates.

#include <atomic>
#include <cstddef>
#include <vector>

namespace AudioRuntime {

template <class T>
class SpscRing {
public:
    // Capacity is rounded to the next power of two.
    explicit SpscRing(size_t capacity) {
        size_t size = 1;
        while (size < capacity) {
            size <<= 1;
        }
        mSlots.resize(size);
        mMask = size - 1;
    }

    // False when the ring is full (nothing is written).
    bool Push(const T& value) {
        const size_t head = mHead.load(std::memory_order_relaxed);
        if (head - mTail.load(std::memory_order_acquire) > mMask) {
            return false;
        }
        mSlots[head & mMask] = value;
        mHead.store(head + 1, std::memory_order_release);
        return true;
    }

    // False when the ring is empty.
    bool Pop(T& value) {
        const size_t tail = mTail.load(std::memory_order_relaxed);
        if (tail == mHead.load(std::memory_order_acquire)) {
            return false;
        }
        value = mSlots[tail & mMask];
        mTail.store(tail + 1, std::memory_order_release);
        return true;
    }

    bool Full() const { return mHead.load(std::memory_order_relaxed) - mTail.load(std::memory_order_acquire) > mMask; }

private:
    std::vector<T> mSlots;
    size_t mMask = 0;
    alignas(64) std::atomic<size_t> mHead{0};
    alignas(64) std::atomic<size_t> mTail{0};
};

}  // namespace AudioRuntime
