#include "containers/ContainerInterface.h"

#include <cstring>
#include <new>

#include "foundation/text/CRC32.h"
#include "reflection/MetaClassDescription_Typed.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "reflection/PtrBaseDescription.h"

namespace {

int32_t* NewIndexCell() {
    return new (std::nothrow) int32_t(0);
}

void DeleteContainer(void* obj) {
    delete static_cast<ContainerInterface*>(obj);
}

}  // namespace

bool ContainerInterface::AllocateElements(int count) {
    const bool allocated = DoAllocateElements(count);
    if (allocated) CallChangeCallbacks();
    return allocated;
}

void ContainerInterface::ClearElements() {
    DoClearElements();
    CallChangeCallbacks();
}

void ContainerInterface::RemoveElement(int index) {
    DoRemoveElement(index);
    CallChangeCallbacks();
}

void ContainerInterface::AddElement(int index, const void* key, void* value,
                                    const MetaClassDescription* valueType) {
    if (!AcceptsValue(value, valueType)) return;
    DoAddElement(index, key, value, valueType);
    CallChangeCallbacks();
}

void ContainerInterface::SetElement(int index, const void* key, void* value,
                                    const MetaClassDescription* valueType) {
    if (!AcceptsValue(value, valueType)) return;
    DoSetElement(index, key, value, valueType);
    CallChangeCallbacks();
}

void ContainerInterface::CallChangeCallbacks() {
    ContainerInterface* self = this;
    mChangeCallbacks.Call(&self, PtrBase_GetMetaClassDescription());
}

ContainerInterface::Iterator ContainerInterface::BeginIteration() {
    Iterator it;
    it.mpState = NewIndexCell();
    it.mpDestroyFn = &ContainerInterface::DestroyIterator;
    return it;
}

void ContainerInterface::ResetIteration(Iterator* it) {
    if (it->mpDestroyFn != nullptr) it->mpDestroyFn(it->mpState);
    it->mpState = NewIndexCell();
    it->mpDestroyFn = &ContainerInterface::DestroyIterator;
}

bool ContainerInterface::IsIterationFinished(Iterator* it) {
    const int32_t* index = IterationIndex(it);
    return index == nullptr || *index >= GetNumberOfElements();
}

bool ContainerInterface::AdvanceIteration(Iterator* it) {
    int32_t* index = IterationIndex(it);
    if (index == nullptr) return false;
    ++*index;
    return *index < GetNumberOfElements();
}

String ContainerInterface::GetIteratedElementName(Iterator* it) {
    const int32_t* index = IterationIndex(it);
    return index != nullptr ? GetElementName(*index) : String();
}

void* ContainerInterface::GetIteratedElement(Iterator* it) {
    const int32_t* index = IterationIndex(it);
    return index != nullptr ? GetElement(*index) : nullptr;
}

void* ContainerInterface::GetIteratedKey(Iterator* it) {
    const int32_t* index = IterationIndex(it);
    return index != nullptr ? GetKey(*index) : nullptr;
}

void ContainerInterface::DestroyIterator(void* state) {
    delete static_cast<int32_t*>(state);
}

void ContainerInterface::DestroyIteration(Iterator* it) {
    if (it->mpDestroyFn != nullptr) it->mpDestroyFn(it->mpState);
    it->mpState = nullptr;
    it->mpDestroyFn = nullptr;
}

MetaOpResult ContainerInterface::MetaOperation_ScriptLock(void*, const MetaClassDescription*,
                                                          const MetaMemberDescription*, void*) {
    return eMetaOpResultSuccess;
}

MetaOpResult ContainerInterface::MetaOperation_ScriptUnlock(void*, const MetaClassDescription*,
                                                            const MetaMemberDescription*, void*) {
    return eMetaOpResultSuccess;
}

MetaOpResult ContainerInterface::MetaOperation_CollectTyped(void* obj, const MetaClassDescription*,
                                                            const MetaMemberDescription*, void* userData) {
    ContainerInterface* container = AsContainerInterface(obj);
    if (container->GetNumberOfElements() <= 0) return eMetaOpResultSuccess;
    Iterator it = container->BeginIteration();
    if (!container->IsIterationFinished(&it)) {
        do {
            const MetaClassDescription* elementType = container->GetContainerDataClassDescription();
            PerformMetaOperation(container->GetIteratedElement(&it), elementType, nullptr,
                                 eMetaOpCollectTyped, &Meta::MetaOperation_CollectTyped, userData);
        } while (container->AdvanceIteration(&it));
    }
    DestroyIteration(&it);
    return eMetaOpResultSuccess;
}

MetaOpResult ContainerInterface::MetaOperation_ObjectState(void* obj, const MetaClassDescription*,
                                                           const MetaMemberDescription*, void* userData) {
    ContainerInterface* container = AsContainerInterface(obj);
    auto* state = static_cast<Meta::ObjectState*>(userData);
    if (container->GetNumberOfElements() <= 0) return eMetaOpResultSuccess;
    // Four bytes of every element are folded in. An element narrower than that is read only as far as
    // it goes, padded with zeros, so the fold never reads past the element.
    const MetaClassDescription* elementType = container->GetContainerDataClassDescription();
    const uint32_t width =
        elementType != nullptr && elementType->mClassSize < 4 ? elementType->mClassSize : 4;
    Iterator it = container->BeginIteration();
    if (!container->IsIterationFinished(&it)) {
        do {
            unsigned char bytes[4] = {};
            const void* element = container->GetIteratedElement(&it);
            if (element != nullptr) std::memcpy(bytes, element, width);
            state->mStateValue = CRC32(state->mStateValue, bytes, 4);
        } while (container->AdvanceIteration(&it));
    }
    DestroyIteration(&it);
    return eMetaOpResultSuccess;
}

MetaOpResult ContainerInterface::MetaOperation_FromString(void* obj, const MetaClassDescription*,
                                                          const MetaMemberDescription*, void*) {
    ContainerInterface* container = AsContainerInterface(obj);
    if (container->KeyedContainer()) return eMetaOpResultSuccess;
    container->DoClearElements();
    container->CallChangeCallbacks();
    return eMetaOpResultSuccess;
}

MetaOpResult ContainerInterface::MetaOperation_ToString(void*, const MetaClassDescription*,
                                                        const MetaMemberDescription*, void*) {
    return eMetaOpResultSuccess;
}

void ContainerInterface::InternalGetMetaClassDescription(MetaClassDescription* d) {
    static constexpr MetaTypedFunctionTable kTable{nullptr, &DeleteContainer, nullptr,
                                                   nullptr, nullptr,          nullptr};
    static MetaOperationDescription scriptLock{eMetaOpScriptLock, &MetaOperation_ScriptLock, nullptr};
    static MetaOperationDescription scriptUnlock{eMetaOpScriptUnlock, &MetaOperation_ScriptUnlock, nullptr};
    static MetaOperationDescription collectTyped{eMetaOpCollectTyped, &MetaOperation_CollectTyped, nullptr};
    static MetaOperationDescription objectState{eMetaOpObjectState, &MetaOperation_ObjectState, nullptr};
    d->mpTypedOps = &kTable;
    d->InstallSpecializedMetaOperation(&scriptLock);
    d->InstallSpecializedMetaOperation(&scriptUnlock);
    d->InstallSpecializedMetaOperation(&collectTyped);
    d->InstallSpecializedMetaOperation(&objectState);
}
