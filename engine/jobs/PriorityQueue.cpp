#include "jobs/PriorityQueue.h"

void PriorityQueueBase::Place(uint32_t index, void* element) {
    mElements[index] = element;
    mOrdering.mpSetIndex(element, index);
}

void PriorityQueueBase::Push(void* element) {
    mElements.push_back(element);
    SiftUp(Size() - 1);
}

void PriorityQueueBase::SiftUp(uint32_t index) {
    if (index >= Size()) return;
    void* element = mElements[index];
    while (index > 0) {
        uint32_t parent = (index - 1) / 2;
        if (!mOrdering.mpRunsBefore(element, mElements[parent])) break;
        Place(index, mElements[parent]);
        index = parent;
    }
    Place(index, element);
}

void PriorityQueueBase::SiftDown(uint32_t index) {
    void* element = mElements[index];
    uint32_t size = Size();
    for (;;) {
        uint32_t child = index * 2 + 1;
        if (child >= size) break;
        if (child + 1 < size && mOrdering.mpRunsBefore(mElements[child + 1], mElements[child])) ++child;
        if (!mOrdering.mpRunsBefore(mElements[child], element)) break;
        Place(index, mElements[child]);
        index = child;
    }
    Place(index, element);
}

void* PriorityQueueBase::PopRoot() {
    if (mElements.empty()) return nullptr;
    void* root = mElements[0];
    void* last = mElements.back();
    mElements.pop_back();
    if (!mElements.empty()) {
        mElements[0] = last;
        SiftDown(0);
    }
    mOrdering.mpSetIndex(root, kNotInHeap);
    return root;
}
