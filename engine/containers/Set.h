#pragma once

#include <functional>
#include <iterator>
#include <set>

#include "containers/ContainerInterface.h"
#include "containers/ContainerSupport.h"
#include "containers/DCArray.h"
#include "containers/NodeContainerBase.h"
#include "foundation/memory/StdAllocator.h"
#include "reflection/MetaClassDescription_Typed.h"

// The part of every Set that does not depend on its element type: positional access and editing over
// the primitives of NodeContainerBase, and the reflection operations. Iteration through the interface is
// the default one, by position, so each step walks from the smallest element.
class SetBase : public NodeContainerBase {
public:
    virtual const DCArrayElementOps& GetElementOps() const = 0;

    MetaClassDescription* GetContainerDataClassDescription() const override {
        return GetElementOps().mpGetDescription();
    }
    String GetElementName(int index) override { return String(index); }
    // Inserts a copy of *value, or a default element; an equal element already present stays as it is.
    void DoAddElement(int index, const void* key, void* value,
                      const MetaClassDescription* valueType) override;
    // A set has no replaceable positions: nothing happens.
    void DoSetElement(int, const void*, void*, const MetaClassDescription*) override {}

    // The default iteration by position, not the cursor iteration of NodeContainerBase.
    Iterator BeginIteration() override { return ContainerInterface::BeginIteration(); }
    void ResetIteration(Iterator* it) override { ContainerInterface::ResetIteration(it); }
    bool IsIterationFinished(Iterator* it) override { return ContainerInterface::IsIterationFinished(it); }
    bool AdvanceIteration(Iterator* it) override { return ContainerInterface::AdvanceIteration(it); }
    void* GetIteratedElement(Iterator* it) override { return ContainerInterface::GetIteratedElement(it); }

    static MetaOpResult MetaOperation_SerializeAsync(void* obj, const MetaClassDescription* type,
                                                     const MetaMemberDescription* member, void* userData);

    // Container flag, the base-class member, operations 74, 75 and 9.
    static void RegisterSetDescription(MetaClassDescription* d, Registration& records);

protected:
    SetBase() = default;
    SetBase(const SetBase&) : NodeContainerBase() {}
    SetBase& operator=(const SetBase&) { return *this; }

    virtual void InsertCopy(const void* element) = 0;
};

// The engine's reflected ordered set of unique T under Compare: the standard ordered set (nodes from the
// shared pools through StdAllocator) and, first in the object, a ContainerInterface.
template <class T, class Compare = std::less<T>>
class Set : public std::set<T, Compare, StdAllocator<T>>, public SetBase {
public:
    using Tree = std::set<T, Compare, StdAllocator<T>>;

    Set() = default;
    Set(const Set& other) : Tree(other), SetBase() {}
    Set& operator=(const Set& other) {
        if (this != &other) Tree::operator=(other);
        return *this;
    }
    ~Set() override = default;

    const DCArrayElementOps& GetElementOps() const override { return DCArrayElementOpsOf<T>::kOps; }
    int GetNumberOfElements() const override { return static_cast<int>(this->size()); }

    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        static Registration records;
        RegisterSetDescription(d, records);
    }

protected:
    using It = typename Tree::iterator;

    ContainerCursor CursorBegin() const override { return ToCursor(Self().begin()); }
    bool CursorAtEnd(const ContainerCursor& c) const override { return FromCursor<It>(c) == Self().end(); }
    ContainerCursor CursorNext(const ContainerCursor& c) const override {
        return ToCursor(std::next(FromCursor<It>(c)));
    }
    void* CursorElement(const ContainerCursor& c) const override {
        return const_cast<T*>(&*FromCursor<It>(c));
    }
    void EraseAt(const ContainerCursor& c) override { this->erase(FromCursor<It>(c)); }
    void EraseAll() override { this->clear(); }
    void InsertCopy(const void* element) override { this->insert(*static_cast<const T*>(element)); }

private:
    Tree& Self() const { return const_cast<Set&>(*this); }
};

template <class T, class Compare>
struct MetaTypeName<Set<T, Compare>> {
    static constexpr auto value = MetaName{"Set<"} + MetaTypeName<T>::value + MetaName{","} +
                                  MetaTypeName<Compare>::value + MetaName{">"};
};
