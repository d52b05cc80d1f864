#pragma once

#include <initializer_list>
#include <iterator>
#include <list>

#include "containers/ContainerInterface.h"
#include "containers/ContainerSupport.h"
#include "containers/DCArray.h"
#include "containers/NodeContainerBase.h"
#include "foundation/memory/StdAllocator.h"
#include "reflection/MetaClassDescription_Typed.h"

// The part of every List that does not depend on its element type: positional access and editing over
// the primitives of NodeContainerBase, and the reflection operations.
//
// Positions are walked from the first node; a position below 0 counts as 0 (so remove and set change the
// first element there). A position at or past the count never reaches the end node as an element:
// GetElement gives null, and set and remove do nothing. Adding at or past the count appends.
class ListBase : public NodeContainerBase {
public:
    virtual const DCArrayElementOps& GetElementOps() const = 0;

    MetaClassDescription* GetContainerDataClassDescription() const override {
        return GetElementOps().mpGetDescription();
    }
    String GetElementName(int index) override { return String(index); }
    String GetIteratedElementName(Iterator* it) override;
    void* GetIteratedKey(Iterator*) override { return nullptr; }
    void DoRemoveElement(int index) override;
    // Inserts a copy of *value (or a default element) before position index.
    void DoAddElement(int index, const void* key, void* value,
                      const MetaClassDescription* valueType) override;
    // Replaces the element at index by a copy of *value (or a default element) in a new node.
    void DoSetElement(int index, const void* key, void* value,
                      const MetaClassDescription* valueType) override;

    static MetaOpResult MetaOperation_SerializeAsync(void* obj, const MetaClassDescription* type,
                                                     const MetaMemberDescription* member, void* userData);
    static MetaOpResult MetaOperation_ObjectState(void* obj, const MetaClassDescription* type,
                                                  const MetaMemberDescription* member, void* userData);

    // Container flag, the base-class member, operations 74, 75, 9 and 15.
    static void RegisterListDescription(MetaClassDescription* d, Registration& records);

protected:
    ListBase() = default;
    ListBase(const ListBase&) : NodeContainerBase() {}
    ListBase& operator=(const ListBase&) { return *this; }

    // Inserts a copy of *element before the cursor's node (the end node appends); returns the new node.
    virtual ContainerCursor InsertCopyBefore(const ContainerCursor& cursor, const void* element) = 0;

private:
    // Inserts a copy of *value, or of a default element, before the cursor's node.
    void InsertValueBefore(const ContainerCursor& cursor, const void* value);
};

// The engine's reflected doubly linked list of T: the standard list (nodes from the shared pools through
// StdAllocator) and, first in the object, a ContainerInterface.
template <class T>
class List : public std::list<T, StdAllocator<T>>, public ListBase {
public:
    using Sequence = std::list<T, StdAllocator<T>>;

    using value_type = typename Sequence::value_type;
    using const_iterator = typename Sequence::const_iterator;

    List() = default;
    List(const List& other) : Sequence(other), ListBase() {}
    List& operator=(const List& other) {
        if (this != &other) {
            ForgetPosition();
            Sequence::operator=(other);
        }
        return *this;
    }

    // The standard list's editing functions, each forgetting the remembered position first.
    NODE_CONTAINER_EDIT(Sequence, assign)
    void assign(std::initializer_list<T> values) { Edit().assign(values); }
    NODE_CONTAINER_EDIT(Sequence, insert)
    auto insert(const_iterator at, const T& value) { return Edit().insert(at, value); }
    auto insert(const_iterator at, T&& value) { return Edit().insert(at, std::move(value)); }
    auto insert(const_iterator at, std::initializer_list<T> values) { return Edit().insert(at, values); }
    NODE_CONTAINER_EDIT(Sequence, emplace)
    NODE_CONTAINER_EDIT(Sequence, emplace_back)
    NODE_CONTAINER_EDIT(Sequence, emplace_front)
    void push_back(const T& value) { Edit().push_back(value); }
    void push_back(T&& value) { Edit().push_back(std::move(value)); }
    void push_front(const T& value) { Edit().push_front(value); }
    void push_front(T&& value) { Edit().push_front(std::move(value)); }
    void pop_back() { Edit().pop_back(); }
    void pop_front() { Edit().pop_front(); }
    NODE_CONTAINER_EDIT(Sequence, erase)
    NODE_CONTAINER_EDIT(Sequence, resize)
    auto remove(const T& value) { return Edit().remove(value); }
    NODE_CONTAINER_EDIT(Sequence, remove_if)
    NODE_CONTAINER_EDIT(Sequence, unique)
    NODE_CONTAINER_EDIT(Sequence, merge)
    NODE_CONTAINER_EDIT(Sequence, splice)
    NODE_CONTAINER_EDIT(Sequence, sort)
    void reverse() noexcept { Edit().reverse(); }
    void clear() noexcept { Edit().clear(); }
    void swap(List& other) {
        other.ForgetPosition();
        Edit().swap(other);
    }
    ~List() override = default;

    const DCArrayElementOps& GetElementOps() const override { return DCArrayElementOpsOf<T>::kOps; }
    int GetNumberOfElements() const override { return static_cast<int>(this->size()); }

    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        static Registration records;
        RegisterListDescription(d, records);
    }

protected:
    using It = typename Sequence::iterator;

    ContainerCursor CursorBegin() const override { return ToCursor(Self().begin()); }
    ContainerCursor CursorEnd() const override { return ToCursor(Self().end()); }
    bool CursorAtEnd(const ContainerCursor& c) const override { return FromCursor<It>(c) == Self().end(); }
    ContainerCursor CursorNext(const ContainerCursor& c) const override {
        return ToCursor(std::next(FromCursor<It>(c)));
    }
    void* CursorElement(const ContainerCursor& c) const override { return &*FromCursor<It>(c); }
    void EraseAt(const ContainerCursor& c) override { this->erase(FromCursor<It>(c)); }
    void EraseAll() override { this->clear(); }
    ContainerCursor InsertCopyBefore(const ContainerCursor& c, const void* element) override {
        return ToCursor(this->insert(FromCursor<It>(c), *static_cast<const T*>(element)));
    }

private:
    Sequence& Self() const { return const_cast<List&>(*this); }
    Sequence& Edit() {
        ForgetPosition();
        return *this;
    }
};

template <class T>
struct MetaTypeName<List<T>> {
    static constexpr auto value = MetaName{"List<"} + MetaTypeName<T>::value + MetaName{">"};
};
