#pragma once

#include <deque>

#include "containers/ContainerInterface.h"
#include "containers/ContainerSupport.h"
#include "containers/DCArray.h"
#include "foundation/memory/StdAllocator.h"

// The part of every Deque that does not depend on its element type. Iteration is the default one, by
// position. A position below 0 reads as 0; a position at or past the end answers null and changes
// nothing.
class DequeBase : public ContainerInterface {
public:
    virtual const DCArrayElementOps& GetElementOps() const = 0;

    MetaClassDescription* GetContainerDataClassDescription() const override {
        return GetElementOps().mpGetDescription();
    }
    String GetElementName(int index) override { return String(index); }
    void* GetElement(int index) override;
    // Empties the deque (callers of the interface expect a clear to clear).
    void DoClearElements() override { EraseAll(); }
    void DoRemoveElement(int index) override;
    // Appends a copy of *value, or a default element, at the back; the position is not used.
    void DoAddElement(int index, const void* key, void* value,
                      const MetaClassDescription* valueType) override;
    // Replaces the element at a position inside the deque by a copy of *value (or a default element).
    void DoSetElement(int index, const void* key, void* value,
                      const MetaClassDescription* valueType) override;

protected:
    DequeBase() = default;
    DequeBase(const DequeBase&) : ContainerInterface() {}
    DequeBase& operator=(const DequeBase&) { return *this; }

    virtual void* ElementAt(int index) = 0;
    virtual void EraseAt(int index) = 0;
    virtual void EraseAll() = 0;
    virtual void PushCopy(const void* element) = 0;
};

// The engine's double-ended queue of T: the standard deque (blocks through StdAllocator) and, first in
// the object, a ContainerInterface. No deque type is reflected.
template <class T>
class Deque : public std::deque<T, StdAllocator<T>>, public DequeBase {
public:
    using Sequence = std::deque<T, StdAllocator<T>>;

    Deque() = default;
    Deque(const Deque& other) : Sequence(other), DequeBase() {}
    Deque& operator=(const Deque& other) {
        if (this != &other) Sequence::operator=(other);
        return *this;
    }
    ~Deque() override = default;

    const DCArrayElementOps& GetElementOps() const override { return DCArrayElementOpsOf<T>::kOps; }
    int GetNumberOfElements() const override { return static_cast<int>(this->size()); }

protected:
    void* ElementAt(int index) override { return &(*this)[static_cast<size_t>(index)]; }
    void EraseAt(int index) override { this->erase(this->begin() + index); }
    void EraseAll() override { this->clear(); }
    void PushCopy(const void* element) override { this->push_back(*static_cast<const T*>(element)); }
};
