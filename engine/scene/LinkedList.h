#pragma once

class MetaClassDescription;

// Intrusive doubly linked lists: an element derives from ListNode<T, N> once per list it can stand in (N
// tells the lists apart), and a LinkedList<T, N> holds the count, the first and the last element. Linking
// and unlinking allocate nothing. An element stands in at most one list of each N. Main thread only.
template <class T, int N>
class ListNode {
public:
    T* mpPrev = nullptr;
    T* mpNext = nullptr;
};

template <class T, int N>
class LinkedList {
public:
    using Node = ListNode<T, N>;

    static Node& Links(T* element) { return *static_cast<Node*>(element); }
    static T* Next(T* element) { return Links(element).mpNext; }
    static T* Prev(T* element) { return Links(element).mpPrev; }

    bool IsEmpty() const { return mpHead == nullptr; }
    int GetCount() const { return mCount; }
    T* GetHead() const { return mpHead; }
    T* GetTail() const { return mpTail; }
    // True when the element stands in this list.
    bool Contains(T* element) const {
        const Node& n = Links(element);
        return n.mpPrev != nullptr || n.mpNext != nullptr || mpHead == element;
    }

    void PushBack(T* element) { InsertBefore(nullptr, element); }
    void PushFront(T* element) { InsertBefore(mpHead, element); }
    // Inserts the element before `position` (at the end when it is null).
    void InsertBefore(T* position, T* element) {
        Node& n = Links(element);
        n.mpNext = position;
        n.mpPrev = position != nullptr ? Links(position).mpPrev : mpTail;
        if (n.mpPrev != nullptr)
            Links(n.mpPrev).mpNext = element;
        else
            mpHead = element;
        if (position != nullptr)
            Links(position).mpPrev = element;
        else
            mpTail = element;
        ++mCount;
    }
    // Unlinks the element (which must stand in this list).
    void Remove(T* element) {
        Node& n = Links(element);
        if (n.mpPrev != nullptr)
            Links(n.mpPrev).mpNext = n.mpNext;
        else
            mpHead = n.mpNext;
        if (n.mpNext != nullptr)
            Links(n.mpNext).mpPrev = n.mpPrev;
        else
            mpTail = n.mpPrev;
        n.mpPrev = n.mpNext = nullptr;
        --mCount;
    }
    // Unlinks the element when it stands in this list.
    void RemoveIfLinked(T* element) {
        if (Contains(element)) Remove(element);
    }

    // The reflection body of a described list; defined by the owner of the lists that are described.
    static void InternalGetMetaClassDescription(MetaClassDescription* description);

    int mCount = 0;
    T* mpHead = nullptr;
    T* mpTail = nullptr;
};
