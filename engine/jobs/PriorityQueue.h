#pragma once

#include <cstdint>
#include <vector>

// A binary heap of element pointers with the element that runs first at the root. Every element keeps
// its own heap index (kNotInHeap outside the heap), written through the record's setIndex function.
// The heap has no capacity limit; it grows as needed.
class PriorityQueueBase {
public:
    static constexpr uint32_t kNotInHeap = 0xFFFFFFFFu;

    struct Ordering {
        bool (*mpRunsBefore)(const void* a, const void* b);  // a runs strictly before b
        void (*mpSetIndex)(void* element, uint32_t index);
    };

    explicit PriorityQueueBase(Ordering ordering) : mOrdering(ordering) {}

    uint32_t Size() const { return static_cast<uint32_t>(mElements.size()); }
    bool Empty() const { return mElements.empty(); }
    void* Root() const { return mElements.empty() ? nullptr : mElements[0]; }
    void* At(uint32_t index) const { return index < Size() ? mElements[index] : nullptr; }

    void Push(void* element);
    // Removes and returns the root; null when empty.
    void* PopRoot();
    // Moves the element at `index` towards the root while it runs strictly before its parent (after its
    // key was made to run earlier).
    void SiftUp(uint32_t index);

private:
    void SiftDown(uint32_t index);
    void Place(uint32_t index, void* element);

    Ordering mOrdering;
    std::vector<void*> mElements;
};

// The typed heap: Traits supplies `static bool RunsBefore(const T*, const T*)` and
// `static void SetIndex(T*, uint32_t)`.
template <typename T, typename Traits>
class PriorityQueue : public PriorityQueueBase {
public:
    PriorityQueue() : PriorityQueueBase(Ordering{&RunsBeforeVoid, &SetIndexVoid}) {}

    T* Root() const { return static_cast<T*>(PriorityQueueBase::Root()); }
    T* At(uint32_t index) const { return static_cast<T*>(PriorityQueueBase::At(index)); }
    void Push(T* element) { PriorityQueueBase::Push(element); }
    T* PopRoot() { return static_cast<T*>(PriorityQueueBase::PopRoot()); }

private:
    static bool RunsBeforeVoid(const void* a, const void* b) {
        return Traits::RunsBefore(static_cast<const T*>(a), static_cast<const T*>(b));
    }
    static void SetIndexVoid(void* element, uint32_t index) {
        Traits::SetIndex(static_cast<T*>(element), index);
    }
};
