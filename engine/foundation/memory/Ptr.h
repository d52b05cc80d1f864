#pragma once

#include <cstddef>
#include <cstdint>

// Base for classes that count their references themselves: one signed 32-bit count, 0 at
// construction. The class's PtrModifyRefCount overload decides how it is changed and when the
// object dies.
class RefCountObj_DebugPtr {
public:
    RefCountObj_DebugPtr() = default;
    RefCountObj_DebugPtr(const RefCountObj_DebugPtr&) : mRefCount(0) {}
    RefCountObj_DebugPtr& operator=(const RefCountObj_DebugPtr&) { return *this; }
    ~RefCountObj_DebugPtr() = default;

    int32_t mRefCount = 0;
};

// Adds `delta` to an atomic object count; true when it reached zero (the caller deletes the object). The
// last count released takes no atomic step: no other pointer holds the object, so no other thread can
// change the count.
inline bool ChangeRefCountToZero(RefCountObj_DebugPtr& object, int delta) {
    if (delta == -1 && __atomic_load_n(&object.mRefCount, __ATOMIC_ACQUIRE) == 1) return true;
    return __atomic_add_fetch(&object.mRefCount, delta, __ATOMIC_ACQ_REL) == 0;
}

// Intrusive pointer. On every copy and release it calls the overload of
// PtrModifyRefCount(T*, int) for the pointee's class (found by argument-dependent lookup); the
// class decides whether it counts and when it is deleted.
template <class T>
class Ptr {
public:
    Ptr() = default;
    Ptr(std::nullptr_t) {}
    Ptr(T* object) : mpData(object) {
        if (mpData) PtrModifyRefCount(mpData, 1);
    }
    // Takes over a count the caller has already set on the pointee (a new object's first count, written
    // before any other thread can see the object): none is added.
    struct AdoptCount {};
    Ptr(T* object, AdoptCount) : mpData(object) {}
    Ptr(const Ptr& other) : Ptr(other.mpData) {}
    template <class U>
    Ptr(const Ptr<U>& other) : Ptr(other.get()) {}
    ~Ptr() {
        if (mpData) PtrModifyRefCount(mpData, -1);
    }

    // The new pointee is counted before the old one is released, so assigning a pointer to itself
    // never lets the object die.
    Ptr& operator=(T* object) {
        if (object == mpData) return *this;
        if (object) PtrModifyRefCount(object, 1);
        T* old = mpData;
        mpData = object;
        if (old) PtrModifyRefCount(old, -1);
        return *this;
    }
    Ptr& operator=(const Ptr& other) { return *this = other.mpData; }
    template <class U>
    Ptr& operator=(const Ptr<U>& other) {
        return *this = other.get();
    }
    Ptr& operator=(std::nullptr_t) { return *this = static_cast<T*>(nullptr); }

    // Exchanges the pointees; no count changes (neither pointer is copied or released).
    void swap(Ptr& other) noexcept {
        T* mine = mpData;
        mpData = other.mpData;
        other.mpData = mine;
    }

    T* get() const { return mpData; }
    T* operator->() const { return mpData; }
    T& operator*() const { return *mpData; }
    explicit operator bool() const { return mpData != nullptr; }
    bool operator!() const { return mpData == nullptr; }
    template <class U>
    bool operator==(const Ptr<U>& other) const {
        return mpData == other.get();
    }
    bool operator==(const T* other) const { return mpData == other; }
    bool operator==(std::nullptr_t) const { return mpData == nullptr; }
    template <class U>
    bool operator<(const Ptr<U>& other) const {
        return mpData < other.get();
    }

private:
    T* mpData = nullptr;
};

// Appends `item` to a list of pointers (a vector of `Ptr`) without a count change: the list's new last
// element takes the pointee over and `item` is left null. A copy would change the count twice, and counts
// change atomically.
template <class List>
void AppendHandedOver(List& list, typename List::value_type& item) {
    list.emplace_back();
    list.back().swap(item);
}
