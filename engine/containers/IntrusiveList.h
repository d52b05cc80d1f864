#pragma once
// A counted doubly linked list of records that carry their own links (`mpPrev`, `mpNext`). The list owns
// nothing: a record is in at most one such list at a time, and whoever made it frees it.
#include <cstdint>

template <class T>
struct IntrusiveList {
    int32_t mCount = 0;
    T* mpHead = nullptr;
    T* mpTail = nullptr;

    void Append(T* item) {
        item->mpNext = nullptr;
        item->mpPrev = mpTail;
        (mpTail ? mpTail->mpNext : mpHead) = item;
        mpTail = item;
        ++mCount;
    }
    void Remove(T* item) {
        (item->mpPrev ? item->mpPrev->mpNext : mpHead) = item->mpNext;
        (item->mpNext ? item->mpNext->mpPrev : mpTail) = item->mpPrev;
        item->mpPrev = item->mpNext = nullptr;
        --mCount;
    }
    T* PopHead() {
        T* item = mpHead;
        if (item != nullptr) Remove(item);
        return item;
    }
    // Moves every record of `other` to the end of this list, in order.
    void Append(IntrusiveList& other) {
        while (T* item = other.PopHead()) Append(item);
    }
    // Empties the list and answers what it held.
    IntrusiveList TakeAll() {
        IntrusiveList taken = *this;
        *this = IntrusiveList();
        return taken;
    }
};
