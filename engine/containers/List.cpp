#include "containers/List.h"

#include <new>

#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "stream/MetaStream.h"

namespace {

using ContainerSupport::CallElement;
using ContainerSupport::ElementOperation;

ListBase* AsList(void* obj) {
    return static_cast<ListBase*>(AsContainerInterface(obj));
}

}  // namespace

ContainerCursor ListBase::Walk(int index) const {
    ContainerCursor cursor = CursorBegin();
    while (index > 0 && !CursorAtEnd(cursor)) {
        cursor = CursorNext(cursor);
        --index;
    }
    return cursor;
}

void* ListBase::GetElement(int index) {
    const ContainerCursor cursor = Walk(index);
    return CursorAtEnd(cursor) ? nullptr : CursorElement(cursor);
}

void ListBase::InsertValueBefore(const ContainerCursor& cursor, const void* value) {
    if (value != nullptr) {
        InsertCopyBefore(cursor, value);
        return;
    }
    const DCArrayElementOps& ops = GetElementOps();
    ContainerSupport::ElementScratch scratch(ops.mSize);
    if (scratch.Get() == nullptr) return;
    ops.mpConstruct(scratch.Get());
    InsertCopyBefore(cursor, scratch.Get());
    ops.mpDestroy(scratch.Get());
}

void ListBase::DoAddElement(int index, const void*, void* value, const MetaClassDescription*) {
    InsertValueBefore(Walk(index), value);
}

void ListBase::DoSetElement(int index, const void*, void* value, const MetaClassDescription*) {
    const ContainerCursor cursor = Walk(index);
    if (CursorAtEnd(cursor)) return;
    // The new element is in place before the old one goes, so a value that is the old element itself
    // is still alive while it is copied.
    InsertValueBefore(CursorNext(cursor), value);
    EraseAt(cursor);
}

void ListBase::DoRemoveElement(int index) {
    const ContainerCursor cursor = Walk(index);
    if (!CursorAtEnd(cursor)) EraseAt(cursor);
}

ContainerCursor* ListBase::Cell(Iterator* it) const {
    if (it == nullptr || it->mpState == nullptr) return nullptr;
    auto* cell = static_cast<ContainerCursor*>(it->mpState);
    return CursorAtEnd(*cell) ? nullptr : cell;
}

ContainerInterface::Iterator ListBase::BeginIteration() {
    Iterator it;
    it.mpState = new (std::nothrow) ContainerCursor(CursorBegin());
    it.mpDestroyFn = &ListBase::DestroyIterator;
    return it;
}

void ListBase::ResetIteration(Iterator* it) {
    if (it->mpDestroyFn != nullptr) it->mpDestroyFn(it->mpState);
    *it = BeginIteration();
}

bool ListBase::IsIterationFinished(Iterator* it) {
    return Cell(it) == nullptr;
}

bool ListBase::AdvanceIteration(Iterator* it) {
    ContainerCursor* cell = Cell(it);
    if (cell == nullptr) return false;
    *cell = CursorNext(*cell);
    return !CursorAtEnd(*cell);
}

String ListBase::GetIteratedElementName(Iterator* it) {
    int position = 0;
    if (it != nullptr && it->mpState != nullptr) {
        const ContainerCursor target = *static_cast<ContainerCursor*>(it->mpState);
        for (ContainerCursor c = CursorBegin(); !CursorAtEnd(c) && c.mNode != target.mNode; c = CursorNext(c))
            ++position;
    }
    return String(position);
}

void* ListBase::GetIteratedElement(Iterator* it) {
    const ContainerCursor* cell = Cell(it);
    return cell != nullptr ? CursorElement(*cell) : nullptr;
}

void ListBase::DestroyIterator(void* cell) {
    delete static_cast<ContainerCursor*>(cell);
}

MetaOpResult ListBase::MetaOperation_SerializeAsync(void* obj, const MetaClassDescription*,
                                                    const MetaMemberDescription*, void* userData) {
    ListBase* list = AsList(obj);
    auto* stream = static_cast<MetaStream*>(userData);
    int count = list->GetNumberOfElements();
    stream->serialize_int(count);
    stream->BeginObject("List", nullptr);
    stream->SetObjectAsArrayType();
    const DCArrayElementOps& ops = list->GetElementOps();
    const MetaClassDescription* elementType = ops.mpGetDescription();
    const MetaOperation fn =
        ElementOperation(elementType, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync);
    MetaOpResult result = eMetaOpResultSuccess;
    if (stream->IsWrite()) {
        for (ContainerCursor c = list->CursorBegin(); !list->CursorAtEnd(c); c = list->CursorNext(c)) {
            void* element = list->CursorElement(c);
            const int token = stream->BeginAnonObject(element);
            if (CallElement(fn, element, elementType, stream) != eMetaOpResultSuccess)
                result = eMetaOpResultFailure;
            stream->EndAnonObject(token);
        }
    } else if (count > 0) {
        ContainerSupport::ElementScratch scratch(ops.mSize);
        if (!ContainerSupport::StoredCountFits(*stream, count)) {
            // Every stored element takes at least one byte: nothing is appended for a damaged count.
            result = eMetaOpResultFailure;
        } else if (scratch.Get() == nullptr) {
            result = eMetaOpResultOutOfMemory;
        } else {
            ops.mpConstruct(scratch.Get());
            ContainerCursor end = list->CursorBegin();
            while (!list->CursorAtEnd(end)) end = list->CursorNext(end);
            for (int i = 0; i < count; ++i) {
                const ContainerCursor added = list->InsertCopyBefore(end, scratch.Get());
                const int token = stream->BeginAnonObject(nullptr);
                if (CallElement(fn, list->CursorElement(added), elementType, stream) != eMetaOpResultSuccess)
                    result = eMetaOpResultFailure;
                stream->EndAnonObject(token);
            }
            ops.mpDestroy(scratch.Get());
        }
    }
    stream->EndObject("List");
    return result;
}

MetaOpResult ListBase::MetaOperation_SerializeMain(void* obj, const MetaClassDescription*,
                                                   const MetaMemberDescription*, void* userData) {
    ListBase* list = AsList(obj);
    const MetaClassDescription* elementType = list->GetElementOps().mpGetDescription();
    const MetaOperation fn =
        ElementOperation(elementType, eMetaOpSerializeMain, &Meta::MetaOperation_SerializeMain);
    bool ok = true;
    for (ContainerCursor c = list->CursorBegin(); !list->CursorAtEnd(c); c = list->CursorNext(c)) {
        if (CallElement(fn, list->CursorElement(c), elementType, userData) != eMetaOpResultSuccess)
            ok = false;
    }
    return ok ? eMetaOpResultSuccess : eMetaOpResultFailure;
}

MetaOpResult ListBase::MetaOperation_ObjectState(void* obj, const MetaClassDescription*,
                                                 const MetaMemberDescription*, void* userData) {
    ListBase* list = AsList(obj);
    const MetaClassDescription* elementType = list->GetElementOps().mpGetDescription();
    const MetaOperation fn =
        ElementOperation(elementType, eMetaOpObjectState, &Meta::MetaOperation_ObjectState);
    bool ok = true;
    for (ContainerCursor c = list->CursorBegin(); !list->CursorAtEnd(c); c = list->CursorNext(c)) {
        if (CallElement(fn, list->CursorElement(c), elementType, userData) == eMetaOpResultFailure)
            ok = false;
    }
    return ok ? eMetaOpResultSuccess : eMetaOpResultFailure;
}

MetaOpResult ListBase::MetaOperation_Equivalence(void* obj, const MetaClassDescription*,
                                                 const MetaMemberDescription*, void* userData) {
    ListBase* list = AsList(obj);
    auto* equivalence = static_cast<Meta::EquivalenceInfo*>(userData);
    ListBase* other = AsList(equivalence->mpOther);
    equivalence->mbEqual = false;
    if (other == nullptr || list->GetNumberOfElements() != other->GetNumberOfElements())
        return eMetaOpResultSuccess;
    const MetaClassDescription* elementType = list->GetElementOps().mpGetDescription();
    const MetaOperation fn =
        ElementOperation(elementType, eMetaOpEquivalence, &Meta::MetaOperation_Equivalence);
    ContainerCursor o = other->CursorBegin();
    for (ContainerCursor c = list->CursorBegin(); !list->CursorAtEnd(c) && !other->CursorAtEnd(o);
         c = list->CursorNext(c), o = other->CursorNext(o)) {
        Meta::EquivalenceInfo element{false, other->CursorElement(o)};
        CallElement(fn, list->CursorElement(c), elementType, &element);
        if (!element.mbEqual) return eMetaOpResultSuccess;
    }
    equivalence->mbEqual = true;
    return eMetaOpResultSuccess;
}

void ListBase::RegisterListDescription(MetaClassDescription* d, Registration& records) {
    d->mClassFlags |= eClassFlagContainer;
    records.mBase = MetaMemberDescription{};
    records.mBase.mpName = "Baseclass_ContainerInterface";
    records.mBase.mOffset = 0;
    records.mBase.mFlags = eMemberFlagBaseClass;
    records.mBase.mpMemberType = MetaClassDescription_Typed<ContainerInterface>::GetMetaClassDescription();
    d->AddMember(&records.mBase);
    const MetaOperationDescription ops[4] = {
        {eMetaOpSerializeAsync, &MetaOperation_SerializeAsync, nullptr},
        {eMetaOpSerializeMain, &MetaOperation_SerializeMain, nullptr},
        {eMetaOpEquivalence, &MetaOperation_Equivalence, nullptr},
        {eMetaOpObjectState, &MetaOperation_ObjectState, nullptr},
    };
    for (int i = 0; i < 4; ++i) {
        records.mOps[i] = ops[i];
        d->InstallSpecializedMetaOperation(&records.mOps[i]);
    }
}
