#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "foundation/MacHeap.h"

// The plain growable array: a count, a capacity and one 16-byte-aligned block of plain-data elements.
// Elements are copied byte by byte and never constructed or destroyed one by one. Growth on append:
// an empty array takes 8 slots, a full one doubles.
template <class T>
class DArray {
    static_assert(std::is_trivially_copyable_v<T>, "DArray holds plain data only");

public:
    DArray() = default;
    DArray(const DArray& other) { CopyFrom(other); }
    DArray& operator=(const DArray& other) {
        if (this != &other) {
            FreeStorage();
            CopyFrom(other);
        }
        return *this;
    }
    ~DArray() { FreeStorage(); }

    int32_t GetSize() const { return mSize; }
    int32_t GetCapacity() const { return mCapacity; }
    T* GetData() { return mpStorage; }
    const T* GetData() const { return mpStorage; }
    T& operator[](int32_t index) { return mpStorage[index]; }
    const T& operator[](int32_t index) const { return mpStorage[index]; }

    // Appends one element; false (array unchanged) when the block cannot grow.
    bool Push_Back(const T& value) {
        if (mSize == mCapacity && !Reserve(mSize > 0 ? mSize + mSize : 8)) return false;
        mpStorage[mSize++] = value;
        return true;
    }

    // Makes the capacity at least `capacity`; false (array unchanged) when allocation fails.
    bool Reserve(int32_t capacity) {
        if (capacity <= mCapacity) return true;
        T* block = Allocate(capacity);
        if (block == nullptr) return false;
        if (mSize > 0) std::memcpy(static_cast<void*>(block), mpStorage, sizeof(T) * size_t(mSize));
        Release(mpStorage);
        mpStorage = block;
        mCapacity = capacity;
        return true;
    }

    // Forgets every element; the block stays.
    void Clear() { mSize = 0; }

private:
    static T* Allocate(int32_t count) {
        if (count <= 0 || size_t(count) > SIZE_MAX / sizeof(T)) return nullptr;
        return static_cast<T*>(
            ::operator new[](sizeof(T) * size_t(count), AlignedHeap{eHeapType_Default, 16}));
    }
    static void Release(T* block) { ::operator delete[](block); }
    void FreeStorage() {
        Release(mpStorage);
        mpStorage = nullptr;
        mSize = 0;
        mCapacity = 0;
    }
    void CopyFrom(const DArray& other) {
        // A copy of an empty array gets no block and so records no capacity: a capacity with no block
        // behind it would let a later append write through a null pointer.
        mSize = 0;
        mCapacity = 0;
        mpStorage = nullptr;
        if (other.mSize > 0) {
            mCapacity = other.mCapacity;
            mpStorage = Allocate(mCapacity);
            if (mpStorage == nullptr) {
                mCapacity = 0;
                return;
            }
            std::memcpy(static_cast<void*>(mpStorage), other.mpStorage, sizeof(T) * size_t(other.mSize));
            mSize = other.mSize;
        }
    }

    int32_t mSize = 0;
    int32_t mCapacity = 0;
    T* mpStorage = nullptr;
};
