#pragma once

#include <functional>
#include <iterator>
#include <set>

#include "containers/ContainerInterface.h"
#include "containers/ContainerSupport.h"
#include "containers/DCArray.h"
#include "foundation/StdAllocator.h"
#include "reflection/MetaClassDescription_Typed.h"

// The part of every Set that does not depend on its element type: positional access and editing through
// the ContainerInterface, and the reflection operations, over a few primitives of each instantiation.
// Iteration through the interface is the default one, by position, so each step walks from the
// smallest element. Positions at or past the end answer null and change nothing; a negative position
// reads as 0 and removes nothing.
class SetBase : public ContainerInterface {
public:
    virtual const DCArrayElementOps& GetElementOps() const = 0;

    MetaClassDescription* GetContainerDataClassDescription() const override {
        return GetElementOps().mpGetDescription();
    }
    String GetElementName(int index) override { return String(index); }
    void* GetElement(int index) override;
    // Empties the set (callers of the interface expect a clear to clear).
    void DoClearElements() override { EraseAll(); }
    void DoRemoveElement(int index) override;
    // Inserts a copy of *value, or a default element; an equal element already present stays as it is.
    void DoAddElement(int index, const void* key, void* value,
                      const MetaClassDescription* valueType) override;
    // A set has no replaceable positions: nothing happens.
    void DoSetElement(int, const void*, void*, const MetaClassDescription*) override {}

    static MetaOpResult MetaOperation_SerializeAsync(void* obj, const MetaClassDescription* type,
                                                     const MetaMemberDescription* member, void* userData);
    static MetaOpResult MetaOperation_SerializeMain(void* obj, const MetaClassDescription* type,
                                                    const MetaMemberDescription* member, void* userData);
    static MetaOpResult MetaOperation_Equivalence(void* obj, const MetaClassDescription* type,
                                                  const MetaMemberDescription* member, void* userData);

    struct Registration {
        MetaMemberDescription mBase;
        MetaOperationDescription mOps[3];
    };
    // Container flag, the base-class member, operations 74, 75 and 9.
    static void RegisterSetDescription(MetaClassDescription* d, Registration& records);

protected:
    SetBase() = default;
    SetBase(const SetBase&) : ContainerInterface() {}
    SetBase& operator=(const SetBase&) { return *this; }

    virtual ContainerCursor CursorBegin() const = 0;
    virtual bool CursorAtEnd(const ContainerCursor& cursor) const = 0;
    virtual ContainerCursor CursorNext(const ContainerCursor& cursor) const = 0;
    virtual void* CursorElement(const ContainerCursor& cursor) const = 0;
    virtual void EraseAt(const ContainerCursor& cursor) = 0;
    virtual void EraseAll() = 0;
    virtual void InsertCopy(const void* element) = 0;

private:
    bool Seek(int index, ContainerCursor& cursor) const;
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
