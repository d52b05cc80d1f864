#include "containers/Deque.h"

void* DequeBase::GetElement(int index) {
    if (index < 0) index = 0;
    if (index >= GetNumberOfElements()) return nullptr;
    return ElementAt(index);
}

void DequeBase::DoRemoveElement(int index) {
    if (index < 0 || index >= GetNumberOfElements()) return;
    EraseAt(index);
}

void DequeBase::DoAddElement(int, const void*, void* value, const MetaClassDescription*) {
    if (value != nullptr) {
        PushCopy(value);
        return;
    }
    const DCArrayElementOps& ops = GetElementOps();
    ContainerSupport::ElementScratch scratch(ops.mSize);
    if (scratch.Get() == nullptr) return;
    ops.mpConstruct(scratch.Get());
    PushCopy(scratch.Get());
    ops.mpDestroy(scratch.Get());
}

void DequeBase::DoSetElement(int index, const void*, void* value, const MetaClassDescription*) {
    if (index < 0 || index >= GetNumberOfElements()) return;
    const DCArrayElementOps& ops = GetElementOps();
    void* element = ElementAt(index);
    if (value != nullptr) {
        if (value != element) ops.mpAssign(element, value);
        return;
    }
    ContainerSupport::ElementScratch scratch(ops.mSize);
    if (scratch.Get() != nullptr) ops.mpAssignDefault(element, scratch.Get());
}
