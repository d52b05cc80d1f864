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

void SetBase::DoAddElement(int, const void*, void* value, const MetaClassDescription*) {
    ContainerSupport::InsertValueOrDefault(GetElementOps(), value,
                                           [this](const void* element) { InsertCopy(element); });
}

MetaOpResult SetBase::MetaOperation_SerializeAsync(void* obj, const MetaClassDescription*,
                                                   const MetaMemberDescription*, void* userData) {
    SetBase* set = AsSet(obj);
    auto* stream = static_cast<MetaStream*>(userData);
    int count = set->GetNumberOfElements();
    const MetaStream::ReadMark mark = stream->MarkRead();
    if (!ContainerSupport::SerializeStoredCount(*stream, count)) return eMetaOpResultFailure;
    stream->BeginObject("Set", nullptr);
    stream->SetObjectAsArrayType();
    const DCArrayElementOps& ops = set->GetElementOps();
    const MetaClassDescription* elementType = ops.mpGetDescription();
    const MetaOperation fn =
        ElementOperation(elementType, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync);
    MetaOpResult result = eMetaOpResultSuccess;
    if (stream->IsWrite()) {
        result = set->WriteElements(stream, fn, elementType);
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
            // Elements read past the end of the data hold nothing of it.
            if (stream->GetShortReadCount() != mark.mShortReads) {
                stream->ReadFailedSince(mark, "a set's elements");
                result = eMetaOpResultFailure;
            }
        }
    }
    stream->EndObject("Set");
    return result;
}

void SetBase::RegisterSetDescription(MetaClassDescription* d, Registration& records) {
    ContainerSupport::RegisterContainer(d, records.mBase, records.mOps,
                                        {
                                            {eMetaOpSerializeAsync, &MetaOperation_SerializeAsync, nullptr},
                                            {eMetaOpSerializeMain, &MetaOperation_SerializeMain, nullptr},
                                            {eMetaOpEquivalence, &MetaOperation_Equivalence, nullptr},
                                        });
}
