#include "containers/List.h"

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

void ListBase::InsertValueBefore(const ContainerCursor& cursor, const void* value) {
    ContainerSupport::InsertValueOrDefault(GetElementOps(), value,
                                           [&](const void* element) { InsertCopyBefore(cursor, element); });
}

void ListBase::DoAddElement(int index, const void*, void* value, const MetaClassDescription* valueType) {
    if (!AcceptsValue(value, valueType)) return;
    ContainerCursor cursor;
    Seek(index, cursor);
    InsertValueBefore(cursor, value);
}

void ListBase::DoSetElement(int index, const void*, void* value, const MetaClassDescription* valueType) {
    if (!AcceptsValue(value, valueType)) return;
    ContainerCursor cursor;
    if (!Seek(index, cursor)) return;
    // The new element is in place before the old one goes, so a value that is the old element itself
    // is still alive while it is copied.
    InsertValueBefore(CursorNext(cursor), value);
    EraseAt(cursor);
}

void ListBase::DoRemoveElement(int index) {
    ContainerCursor cursor;
    if (Seek(index, cursor)) EraseAt(cursor);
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

MetaOpResult ListBase::MetaOperation_SerializeAsync(void* obj, const MetaClassDescription*,
                                                    const MetaMemberDescription*, void* userData) {
    ListBase* list = AsList(obj);
    auto* stream = static_cast<MetaStream*>(userData);
    int count = list->GetNumberOfElements();
    const MetaStream::ReadMark mark = stream->MarkRead();
    if (!ContainerSupport::SerializeStoredCount(*stream, count)) return eMetaOpResultFailure;
    stream->BeginObject("List", nullptr);
    stream->SetObjectAsArrayType();
    const DCArrayElementOps& ops = list->GetElementOps();
    const MetaClassDescription* elementType = ops.mpGetDescription();
    const MetaOperation fn =
        ElementOperation(elementType, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync);
    MetaOpResult result = eMetaOpResultSuccess;
    if (stream->IsWrite()) {
        result = list->WriteElements(stream, fn, elementType);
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
            // Elements read past the end of the data hold nothing of it.
            if (stream->GetShortReadCount() != mark.mShortReads) {
                stream->ReadFailedSince(mark, "a list's elements");
                result = eMetaOpResultFailure;
            }
        }
    }
    stream->EndObject("List");
    return result;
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

void ListBase::RegisterListDescription(MetaClassDescription* d, Registration& records) {
    ContainerSupport::RegisterContainer(d, records.mBase, records.mOps,
                                        {
                                            {eMetaOpSerializeAsync, &MetaOperation_SerializeAsync, nullptr},
                                            {eMetaOpSerializeMain, &MetaOperation_SerializeMain, nullptr},
                                            {eMetaOpEquivalence, &MetaOperation_Equivalence, nullptr},
                                            {eMetaOpObjectState, &MetaOperation_ObjectState, nullptr},
                                        });
}
