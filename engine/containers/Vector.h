#pragma once

#include <vector>

#include "foundation/memory/StdAllocator.h"

// A growable array with the engine's container allocator: a buffer of exactly one element comes from the
// shared pool for the element's size, any other buffer from the general heap, and each goes back where it
// came from. Destruction destroys the elements from the last to the first. Not reflected.
template <class T>
class Vector : public std::vector<T, StdAllocator<T>> {
public:
    using Base = std::vector<T, StdAllocator<T>>;
    using Base::Base;

    Vector() = default;
    Vector(const Vector&) = default;
    Vector(Vector&&) noexcept = default;
    Vector& operator=(const Vector&) = default;
    Vector& operator=(Vector&&) noexcept = default;
    ~Vector() {
        while (!this->empty()) this->pop_back();
    }
};
