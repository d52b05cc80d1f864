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
    ContainerSupport::InsertValueOrDefault(GetElementOps(), value,
                                           [this](const void* element) { PushCopy(element); });
}

void DequeBase::DoSetElement(int index, const void*, void* value, const MetaClassDescription*) {
    if (index < 0 || index >= GetNumberOfElements()) return;
    ContainerSupport::AssignValueOrDefault(GetElementOps(), ElementAt(index), value);
}
