#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

class WeakPointerID;

// The slot shared by an object and the weak pointers to it. The object clears mpObject when it
// dies; the slot itself lives until both the object and the last weak pointer are gone.
//
// mCount counts every holder of the slot: each WeakPtr, plus one while the object is alive. Both
// are changed atomically, so weak pointers to an object (a data stream, for example) may be
// released on another thread than the one that destroys the object; whoever drops the count to 0
// frees the slot.
class WeakPointerSlot {
public:
    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* block);

    std::atomic<WeakPointerID*> mpObject{nullptr};
    std::atomic<int32_t> mCount{0};
    // A short spin lock for reference-counted objects: the thread that lets the last strong reference
    // go clears mpObject under it before the object is destroyed, and a thread turning a weak pointer
    // into a strong one reads mpObject and takes its reference under it, so it never touches an object
    // that is being freed.
    std::atomic<uint32_t> mLock{0};

    // Drops one holder; frees the slot when it was the last one.
    void Release();
    void Lock();
    void Unlock() { mLock.store(0, std::memory_order_release); }
};

// Base of objects that can be referred to weakly. Its slot is made by the first weak pointer.
class WeakPointerID {
public:
    WeakPointerID() = default;
    // A copy is a new object with no weak pointers of its own.
    WeakPointerID(const WeakPointerID&) {}
    WeakPointerID& operator=(const WeakPointerID&) { return *this; }
    virtual ~WeakPointerID();

    // The slot of this object, made on first use (null when no slot could be allocated); the
    // caller adds its own count. Threads making the first weak pointers at once get the same slot.
    WeakPointerSlot* GetWeakPointerSlot();

    // Installed once, by compare-exchange; cleared by the destructor.
    std::atomic<WeakPointerSlot*> mpWeakPtrSlot{nullptr};
};

// A weak reference: reads null once the object has died.
template <class T>
class WeakPtr {
public:
    WeakPtr() = default;
    WeakPtr(T* object) { Assign(object); }
    WeakPtr(const WeakPtr& other) : mpSlot(other.mpSlot) {
        if (mpSlot) mpSlot->mCount.fetch_add(1, std::memory_order_relaxed);
    }
    ~WeakPtr() { reset(); }

    WeakPtr& operator=(const WeakPtr& other) {
        if (other.mpSlot) other.mpSlot->mCount.fetch_add(1, std::memory_order_relaxed);
        WeakPointerSlot* old = mpSlot;
        mpSlot = other.mpSlot;
        if (old) old->Release();
        return *this;
    }
    WeakPtr& operator=(T* object) {
        WeakPointerSlot* old = mpSlot;
        mpSlot = nullptr;
        Assign(object);
        if (old) old->Release();
        return *this;
    }

    void reset() {
        if (mpSlot) {
            WeakPointerSlot* old = mpSlot;
            mpSlot = nullptr;
            old->Release();
        }
    }

    // Exchanges the two pointers' slots; no count changes.
    void swap(WeakPtr& other) {
        WeakPointerSlot* slot = mpSlot;
        mpSlot = other.mpSlot;
        other.mpSlot = slot;
    }

    T* get() const {
        if (!mpSlot) return nullptr;
        return static_cast<T*>(mpSlot->mpObject.load(std::memory_order_acquire));
    }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    bool operator==(const T* other) const { return get() == other; }

    WeakPointerSlot* GetSlot() const { return mpSlot; }

private:
    void Assign(T* object) {
        if (!object) return;
        WeakPointerSlot* slot = static_cast<WeakPointerID*>(object)->GetWeakPointerSlot();
        if (!slot) return;
        slot->mCount.fetch_add(1, std::memory_order_relaxed);
        mpSlot = slot;
    }

    WeakPointerSlot* mpSlot = nullptr;
};
