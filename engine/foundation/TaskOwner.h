#pragma once

#include <cstdint>

// Base of objects that can generate tasks.
class TaskOwner {
public:
    TaskOwner() = default;
    TaskOwner(const TaskOwner& other) = default;
    TaskOwner& operator=(const TaskOwner& other) {
        mTaskID = other.mTaskID;
        return *this;
    }
    virtual ~TaskOwner();

    virtual bool CanGenerateTask() const;
    virtual void* GetMetaClassObjPointer();

    uint32_t mTaskID = 0;
};
