#pragma once

#include "containers/Deque.h"

// Last in, first out over one container (a Deque of T). Pushing and popping use the container's own
// operations, so they run no change callbacks.
template <class T, class Container = Deque<T>>
class Stack {
public:
    void push(const T& value) { mContainer.push_back(value); }
    // The back element; the stack must not be empty.
    T& top() { return mContainer.back(); }
    const T& top() const { return mContainer.back(); }
    // Removes the back element; nothing when the stack is empty.
    void pop() {
        if (!mContainer.empty()) mContainer.pop_back();
    }
    size_t size() const { return mContainer.size(); }
    bool empty() const { return mContainer.empty(); }

    Container mContainer;
};
