#include "foundation/TaskOwner.h"

TaskOwner::~TaskOwner() = default;

bool TaskOwner::CanGenerateTask() const {
    return false;
}

void* TaskOwner::GetMetaClassObjPointer() {
    return this;
}
