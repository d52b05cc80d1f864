#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

// A growable array that is not reflected: the engine's own bookkeeping arrays (version records, stream
// levels, block stacks) use it where a DCArray would drag a type description along.
//
// Growth never throws: an append or Resize that cannot get memory answers false and keeps the old
// elements. Appending to a full array grows the capacity by the larger of the count and 4.
template <class T>
class DCArrayNM {
public:
    DCArrayNM() = default;
    DCArrayNM(const DCArrayNM& other) { *this = other; }
    DCArrayNM(DCArrayNM&& other) noexcept
        : mSize(std::exchange(other.mSize, 0)),
          mCapacity(std::exchange(other.mCapacity, 0)),
          mpStorage(std::exchange(other.mpStorage, nullptr)) {}
    ~DCArrayNM() {
        Clear();
        ::operator delete(mpStorage);
    }

    // Destroys the current elements, reallocates when the capacity is smaller than the source's count
    // and copies every element. When the new block cannot be had the array is left empty.
    DCArrayNM& operator=(const DCArrayNM& other) {
        if (this == &other) return *this;
        Clear();
        if (mCapacity < other.mSize) {
            ::operator delete(mpStorage);
            mpStorage = nullptr;
            mCapacity = 0;
            void* block = ::operator new(sizeof(T) * static_cast<size_t>(other.mSize), std::nothrow);
            if (block == nullptr) return *this;
            mpStorage = static_cast<T*>(block);
            mCapacity = other.mSize;
        }
        for (int i = 0; i < other.mSize; ++i) new (&mpStorage[i]) T(other.mpStorage[i]);
        mSize = other.mSize;
        return *this;
    }
    DCArrayNM& operator=(DCArrayNM&& other) noexcept {
        if (this == &other) return *this;
        Clear();
        ::operator delete(mpStorage);
        mSize = std::exchange(other.mSize, 0);
        mCapacity = std::exchange(other.mCapacity, 0);
        mpStorage = std::exchange(other.mpStorage, nullptr);
        return *this;
    }

    int GetSize() const { return mSize; }
    int GetCapacity() const { return mCapacity; }
    bool IsEmpty() const { return mSize == 0; }
    T& operator[](int i) { return mpStorage[i]; }
    const T& operator[](int i) const { return mpStorage[i]; }
    T* begin() { return mpStorage; }
    T* end() { return mpStorage + mSize; }
    const T* begin() const { return mpStorage; }
    const T* end() const { return mpStorage + mSize; }

    // Grows the capacity by delta (a negative delta never drops live elements), moving the elements
    // into the new block. False, with the array unchanged, when memory cannot be had.
    bool Resize(int delta) {
        int64_t wanted = static_cast<int64_t>(mCapacity) + delta;
        if (wanted < mSize) wanted = mSize;
        if (wanted > 0x7FFFFFFF / static_cast<int64_t>(sizeof(T))) return false;
        if (wanted == mCapacity) return true;
        T* block = nullptr;
        if (wanted > 0) {
            block = static_cast<T*>(::operator new(sizeof(T) * static_cast<size_t>(wanted), std::nothrow));
            if (block == nullptr) return false;
        }
        for (int i = 0; i < mSize; ++i) {
            new (&block[i]) T(std::move(mpStorage[i]));
            mpStorage[i].~T();
        }
        ::operator delete(mpStorage);
        mpStorage = block;
        mCapacity = static_cast<int>(wanted);
        return true;
    }

    // Makes room for at least `count` elements in all.
    bool Reserve(int count) { return count <= mCapacity || Resize(count - mCapacity); }

    // Appends a copy (or a default element); null / false when the array cannot grow.
    T* AddElement() {
        if (!MakeRoom()) return nullptr;
        T* slot = new (&mpStorage[mSize]) T();
        ++mSize;
        return slot;
    }
    bool Push_Back(const T& value) {
        if (mSize == mCapacity) {
            // The value may live in this array: copy it apart before the block moves.
            T copy(value);
            if (!MakeRoom()) return false;
            new (&mpStorage[mSize]) T(std::move(copy));
        } else {
            new (&mpStorage[mSize]) T(value);
        }
        ++mSize;
        return true;
    }
    void Pop_Back() {
        if (mSize > 0) mpStorage[--mSize].~T();
    }
    void Clear() {
        while (mSize > 0) mpStorage[--mSize].~T();
    }

private:
    bool MakeRoom() { return mSize < mCapacity || Resize(mSize > 4 ? mSize : 4); }

    int mSize = 0;
    int mCapacity = 0;
    T* mpStorage = nullptr;
};
