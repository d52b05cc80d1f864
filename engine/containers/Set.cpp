#include "containers/Set.h"

#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "stream/MetaStream.h"

namespace {

using ContainerSupport::CallElement;
using ContainerSupport::ElementOperation;

SetBase* AsSet(void* obj) {
    return static_cast<SetBase*>(AsContainerInterface(obj));
}

}  // namespace

bool SetBase::Seek(int index, ContainerCursor& cursor) const {
    cursor = CursorBegin();
    while (!CursorAtEnd(cursor) && index > 0) {
        cursor = CursorNext(cursor);
        --index;
    }
    return !CursorAtEnd(cursor);
}

void* SetBase::GetElement(int index) {
    ContainerCursor cursor;
    return Seek(index, cursor) ? CursorElement(cursor) : nullptr;
}

void SetBase::DoRemoveElement(int index) {
    if (index < 0) return;
    ContainerCursor cursor;
    if (Seek(index, cursor)) EraseAt(cursor);
}

void SetBase::DoAddElement(int, const void*, void* value, const MetaClassDescription*) {
    if (value != nullptr) {
        InsertCopy(value);
        return;
    }
    const DCArrayElementOps& ops = GetElementOps();
    ContainerSupport::ElementScratch scratch(ops.mSize);
    if (scratch.Get() == nullptr) return;
    ops.mpConstruct(scratch.Get());
    InsertCopy(scratch.Get());
    ops.mpDestroy(scratch.Get());
}

MetaOpResult SetBase::MetaOperation_SerializeAsync(void* obj, const MetaClassDescription*,
                                                   const MetaMemberDescription*, void* userData) {
    SetBase* set = AsSet(obj);
    auto* stream = static_cast<MetaStream*>(userData);
    int count = set->GetNumberOfElements();
    stream->serialize_int(count);
    stream->BeginObject("Set", nullptr);
    stream->SetObjectAsArrayType();
    const DCArrayElementOps& ops = set->GetElementOps();
    const MetaClassDescription* elementType = ops.mpGetDescription();
    const MetaOperation fn =
        ElementOperation(elementType, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync);
    MetaOpResult result = eMetaOpResultSuccess;
    if (stream->IsWrite()) {
        for (ContainerCursor c = set->CursorBegin(); !set->CursorAtEnd(c); c = set->CursorNext(c)) {
            void* element = set->CursorElement(c);
            const int token = stream->BeginAnonObject(element);
            if (CallElement(fn, element, elementType, stream) != eMetaOpResultSuccess)
                result = eMetaOpResultFailure;
            stream->EndAnonObject(token);
        }
    } else if (count > 0) {
        ContainerSupport::ElementScratch scratch(ops.mSize);
        if (!ContainerSupport::StoredCountFits(*stream, count)) {
            // Every stored element takes at least one byte: nothing is inserted for a damaged count.
            result = eMetaOpResultFailure;
        } else if (scratch.Get() == nullptr) {
            result = eMetaOpResultOutOfMemory;
        } else {
            for (int i = 0; i < count; ++i) {
                const int token = stream->BeginAnonObject(nullptr);
                void* element = scratch.Get();
                std::memset(element, 0, ops.mSize);
                ops.mpConstruct(element);
                if (CallElement(fn, element, elementType, stream) != eMetaOpResultSuccess)
                    result = eMetaOpResultFailure;
                set->InsertCopy(element);
                ops.mpDestroy(element);
                stream->EndAnonObject(token);
            }
        }
    }
    stream->EndObject("Set");
    return result;
}

MetaOpResult SetBase::MetaOperation_SerializeMain(void* obj, const MetaClassDescription*,
                                                  const MetaMemberDescription*, void* userData) {
    SetBase* set = AsSet(obj);
    const DCArrayElementOps& ops = set->GetElementOps();
    const MetaClassDescription* elementType = ops.mpGetDescription();
    const MetaOperation fn =
        ElementOperation(elementType, eMetaOpSerializeMain, &Meta::MetaOperation_SerializeMain);
    bool ok = true;
    for (ContainerCursor c = set->CursorBegin(); !set->CursorAtEnd(c); c = set->CursorNext(c)) {
        if (CallElement(fn, set->CursorElement(c), elementType, userData) != eMetaOpResultSuccess) ok = false;
    }
    return ok ? eMetaOpResultSuccess : eMetaOpResultFailure;
}

MetaOpResult SetBase::MetaOperation_Equivalence(void* obj, const MetaClassDescription*,
                                                const MetaMemberDescription*, void* userData) {
    SetBase* set = AsSet(obj);
    auto* equivalence = static_cast<Meta::EquivalenceInfo*>(userData);
    SetBase* other = AsSet(equivalence->mpOther);
    equivalence->mbEqual = false;
    if (other == nullptr || set->GetNumberOfElements() != other->GetNumberOfElements())
        return eMetaOpResultSuccess;
    const DCArrayElementOps& ops = set->GetElementOps();
    const MetaClassDescription* elementType = ops.mpGetDescription();
    const MetaOperation fn =
        ElementOperation(elementType, eMetaOpEquivalence, &Meta::MetaOperation_Equivalence);
    ContainerCursor o = other->CursorBegin();
    for (ContainerCursor c = set->CursorBegin(); !set->CursorAtEnd(c) && !other->CursorAtEnd(o);
         c = set->CursorNext(c), o = other->CursorNext(o)) {
        Meta::EquivalenceInfo element{false, other->CursorElement(o)};
        CallElement(fn, set->CursorElement(c), elementType, &element);
        if (!element.mbEqual) return eMetaOpResultSuccess;
    }
    equivalence->mbEqual = true;
    return eMetaOpResultSuccess;
}

void SetBase::RegisterSetDescription(MetaClassDescription* d, Registration& records) {
    d->mClassFlags |= eClassFlagContainer;
    records.mBase = MetaMemberDescription{};
    records.mBase.mpName = "Baseclass_ContainerInterface";
    records.mBase.mOffset = 0;
    records.mBase.mFlags = eMemberFlagBaseClass;
    records.mBase.mpMemberType = MetaClassDescription_Typed<ContainerInterface>::GetMetaClassDescription();
    d->AddMember(&records.mBase);
    const MetaOperationDescription ops[3] = {
        {eMetaOpSerializeAsync, &MetaOperation_SerializeAsync, nullptr},
        {eMetaOpSerializeMain, &MetaOperation_SerializeMain, nullptr},
        {eMetaOpEquivalence, &MetaOperation_Equivalence, nullptr},
    };
    for (int i = 0; i < 3; ++i) {
        records.mOps[i] = ops[i];
        d->InstallSpecializedMetaOperation(&records.mOps[i]);
    }
}
