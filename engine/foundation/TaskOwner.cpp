#include "foundation/TaskOwner.h"

TaskOwner::~TaskOwner() = default;

bool TaskOwner::CanGenerateTask() const {
    return false;
}

const void* TaskOwner::GetMetaClassObjPointer() const {
    return this;
}
