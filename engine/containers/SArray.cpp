#include "containers/SArray.h"

#include "containers/ContainerSupport.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "stream/MetaStream.h"

namespace SArrayOps {

MetaOpResult SerializeAsync(void* elements, uint32_t elementSize, int count,
                            MetaClassDescription* elementType, void* userData) {
    auto* stream = static_cast<MetaStream*>(userData);
    const MetaOperation fn = ContainerSupport::ElementOperation(elementType, eMetaOpSerializeAsync,
                                                                &Meta::MetaOperation_SerializeAsync);
    stream->BeginObject("SArray", nullptr);
    stream->SetObjectAsArrayType();
    MetaOpResult result = eMetaOpResultSuccess;
    for (int i = 0; i < count; ++i) {
        void* element = static_cast<char*>(elements) + size_t(i) * elementSize;
        const int token = stream->BeginAnonObject(element);
        result = ContainerSupport::CallElement(fn, element, elementType, stream);
        stream->EndAnonObject(token);
        if (result != eMetaOpResultSuccess) break;
    }
    stream->EndObject("SArray");
    return result;
}

MetaOpResult SerializeMain(void* elements, uint32_t elementSize, int count, MetaClassDescription* elementType,
                           void* userData) {
    const MetaOperation fn = ContainerSupport::ElementOperation(elementType, eMetaOpSerializeMain,
                                                                &Meta::MetaOperation_SerializeMain);
    bool ok = true;
    for (int i = 0; i < count; ++i) {
        void* element = static_cast<char*>(elements) + size_t(i) * elementSize;
        if (ContainerSupport::CallElement(fn, element, elementType, userData) != eMetaOpResultSuccess)
            ok = false;
    }
    return ok ? eMetaOpResultSuccess : eMetaOpResultFailure;
}

void RegisterSArrayDescription(MetaClassDescription* d, Registration& records, MetaOperation serialize,
                               MetaOperation main) {
    records.mOps[0] = {eMetaOpSerializeAsync, serialize, nullptr};
    records.mOps[1] = {eMetaOpSerializeMain, main, nullptr};
    for (MetaOperationDescription& op : records.mOps) d->InstallSpecializedMetaOperation(&op);
}

}  // namespace SArrayOps
