#include "containers/NodeContainerBase.h"

#include <new>

#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "stream/MetaStream.h"

namespace {

using ContainerSupport::CallElement;
using ContainerSupport::ElementOperation;

NodeContainerBase* AsNodeContainer(void* obj) {
    return static_cast<NodeContainerBase*>(AsContainerInterface(obj));
}

}  // namespace

// The steps of a position walk through the virtual cursor primitives.
struct NodeContainerBase::VirtualWalk {
    const NodeContainerBase& mContainer;

    int Count() const { return mContainer.GetNumberOfElements(); }
    ContainerCursor Begin() const { return mContainer.CursorBegin(); }
    ContainerCursor End() const { return mContainer.CursorEnd(); }
    bool AtEnd(const ContainerCursor& cursor) const { return mContainer.CursorAtEnd(cursor); }
    ContainerCursor Next(const ContainerCursor& cursor) const { return mContainer.CursorNext(cursor); }
};

bool NodeContainerBase::Seek(int index, ContainerCursor& cursor) const {
    return SeekWith(index, cursor, VirtualWalk{*this});
}

void* NodeContainerBase::GetElement(int index) {
    ContainerCursor cursor;
    return Seek(index, cursor) ? CursorElement(cursor) : nullptr;
}

void NodeContainerBase::DoRemoveElement(int index) {
    if (index < 0) return;
    ContainerCursor cursor;
    if (!Seek(index, cursor)) return;
    ForgetPosition();
    EraseAt(cursor);
}

ContainerCursor* NodeContainerBase::Cell(Iterator* it) const {
    if (it == nullptr || it->mpState == nullptr) return nullptr;
    auto* cell = static_cast<ContainerCursor*>(it->mpState);
    return CursorAtEnd(*cell) ? nullptr : cell;
}

ContainerInterface::Iterator NodeContainerBase::BeginIteration() {
    Iterator it;
    it.mpState = new (std::nothrow) ContainerCursor(CursorBegin());
    it.mpDestroyFn = &NodeContainerBase::DestroyIterator;
    return it;
}

void NodeContainerBase::ResetIteration(Iterator* it) {
    if (it->mpDestroyFn != nullptr) it->mpDestroyFn(it->mpState);
    *it = BeginIteration();
}

bool NodeContainerBase::IsIterationFinished(Iterator* it) {
    return Cell(it) == nullptr;
}

bool NodeContainerBase::AdvanceIteration(Iterator* it) {
    ContainerCursor* cell = Cell(it);
    if (cell == nullptr) return false;
    *cell = CursorNext(*cell);
    return !CursorAtEnd(*cell);
}

void* NodeContainerBase::GetIteratedElement(Iterator* it) {
    const ContainerCursor* cell = Cell(it);
    return cell != nullptr ? CursorElement(*cell) : nullptr;
}

void NodeContainerBase::DestroyIterator(void* cell) {
    delete static_cast<ContainerCursor*>(cell);
}

MetaOpResult NodeContainerBase::WriteElements(MetaStream* stream, MetaOperation fn,
                                              const MetaClassDescription* elementType) {
    MetaOpResult result = eMetaOpResultSuccess;
    for (ContainerCursor c = CursorBegin(); !CursorAtEnd(c); c = CursorNext(c)) {
        void* element = CursorElement(c);
        const int token = stream->BeginAnonObject(element);
        if (CallElement(fn, element, elementType, stream) != eMetaOpResultSuccess)
            result = eMetaOpResultFailure;
        stream->EndAnonObject(token);
    }
    return result;
}

MetaOpResult NodeContainerBase::MetaOperation_SerializeMain(void* obj, const MetaClassDescription*,
                                                            const MetaMemberDescription*, void* userData) {
    NodeContainerBase* container = AsNodeContainer(obj);
    const MetaClassDescription* elementType = container->GetContainerDataClassDescription();
    const MetaOperation fn =
        ElementOperation(elementType, eMetaOpSerializeMain, &Meta::MetaOperation_SerializeMain);
    bool ok = true;
    for (ContainerCursor c = container->CursorBegin(); !container->CursorAtEnd(c);
         c = container->CursorNext(c)) {
        if (CallElement(fn, container->CursorElement(c), elementType, userData) != eMetaOpResultSuccess)
            ok = false;
    }
    return ok ? eMetaOpResultSuccess : eMetaOpResultFailure;
}

MetaOpResult NodeContainerBase::MetaOperation_Equivalence(void* obj, const MetaClassDescription*,
                                                          const MetaMemberDescription*, void* userData) {
    NodeContainerBase* container = AsNodeContainer(obj);
    auto* equivalence = static_cast<Meta::EquivalenceInfo*>(userData);
    NodeContainerBase* other = AsNodeContainer(equivalence->mpOther);
    equivalence->mbEqual = false;
    if (other == nullptr || container->GetNumberOfElements() != other->GetNumberOfElements())
        return eMetaOpResultSuccess;
    const MetaClassDescription* elementType = container->GetContainerDataClassDescription();
    const MetaOperation fn =
        ElementOperation(elementType, eMetaOpEquivalence, &Meta::MetaOperation_Equivalence);
    ContainerCursor o = other->CursorBegin();
    for (ContainerCursor c = container->CursorBegin(); !container->CursorAtEnd(c) && !other->CursorAtEnd(o);
         c = container->CursorNext(c), o = other->CursorNext(o)) {
        if (!ContainerSupport::Equivalent(fn, container->CursorElement(c), other->CursorElement(o),
                                          elementType))
            return eMetaOpResultSuccess;
    }
    equivalence->mbEqual = true;
    return eMetaOpResultSuccess;
}
