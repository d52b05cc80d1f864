#pragma once

#include <functional>
#include <initializer_list>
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
// the default one, by position; each step goes on from the element the step before reached.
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

    using value_type = typename Tree::value_type;

    Set() = default;
    Set(const Set& other) : Tree(other), SetBase() {}
    Set& operator=(const Set& other) {
        if (this != &other) {
            ForgetPosition();
            Tree::operator=(other);
        }
        return *this;
    }
    ~Set() override = default;

    // The standard set's editing functions, each forgetting the remembered position first.
    NODE_CONTAINER_EDIT(Tree, insert)
    auto insert(const value_type& value) { return Edit().insert(value); }
    auto insert(value_type&& value) { return Edit().insert(std::move(value)); }
    void insert(std::initializer_list<value_type> values) { Edit().insert(values); }
    NODE_CONTAINER_EDIT(Tree, emplace)
    NODE_CONTAINER_EDIT(Tree, emplace_hint)
    NODE_CONTAINER_EDIT(Tree, erase)
    NODE_CONTAINER_EDIT(Tree, extract)
    NODE_CONTAINER_EDIT(Tree, merge)
    void clear() noexcept { Edit().clear(); }
    void swap(Set& other) {
        other.ForgetPosition();
        Edit().swap(other);
    }

    const DCArrayElementOps& GetElementOps() const override { return DCArrayElementOpsOf<T>::kOps; }
    int GetNumberOfElements() const final { return static_cast<int>(this->size()); }

    // The position walk and the steps of the iteration by position, over the tree's own iterator: the
    // same answers as NodeContainerBase's walk, without a virtual call inside a step.
    void* GetElement(int index) final {
        ContainerCursor cursor;
        return SeekWith(index, cursor, TreeWalk{*this}) ? CursorElement(cursor) : nullptr;
    }
    bool AdvanceIteration(Iterator* it) final {
        int32_t* index = IterationIndex(it);
        if (index == nullptr) return false;
        ++*index;
        return *index < GetNumberOfElements();
    }
    void* GetIteratedElement(Iterator* it) final {
        const int32_t* index = IterationIndex(it);
        return index != nullptr ? GetElement(*index) : nullptr;
    }

    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        static Registration records;
        RegisterSetDescription(d, records);
    }

protected:
    using It = typename Tree::iterator;

    ContainerCursor CursorBegin() const final { return ToCursor(Self().begin()); }
    ContainerCursor CursorEnd() const final { return ToCursor(Self().end()); }
    bool CursorAtEnd(const ContainerCursor& c) const final { return FromCursor<It>(c) == Self().end(); }
    ContainerCursor CursorNext(const ContainerCursor& c) const final {
        return ToCursor(std::next(FromCursor<It>(c)));
    }
    void* CursorElement(const ContainerCursor& c) const final {
        return const_cast<T*>(&*FromCursor<It>(c));
    }
    void EraseAt(const ContainerCursor& c) override { this->erase(FromCursor<It>(c)); }
    void EraseAll() override { this->clear(); }
    void InsertCopy(const void* element) override { this->insert(*static_cast<const T*>(element)); }

private:
    // The cursor primitives above, called on the set itself (final, so inline).
    struct TreeWalk {
        const Set& mSet;

        int Count() const { return mSet.GetNumberOfElements(); }
        ContainerCursor Begin() const { return mSet.CursorBegin(); }
        ContainerCursor End() const { return mSet.CursorEnd(); }
        bool AtEnd(const ContainerCursor& c) const { return mSet.CursorAtEnd(c); }
        ContainerCursor Next(const ContainerCursor& c) const { return mSet.CursorNext(c); }
    };

    Tree& Self() const { return const_cast<Set&>(*this); }
    Tree& Edit() {
        ForgetPosition();
        return *this;
    }
};

template <class T, class Compare>
struct MetaTypeName<Set<T, Compare>> {
    static constexpr auto value = MetaName{"Set<"} + MetaTypeName<T>::value + MetaName{","} +
                                  MetaTypeName<Compare>::value + MetaName{">"};
};
