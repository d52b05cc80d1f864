#pragma once

#include <cstdint>

// Reflection names, declared only: the registration is in TaskOwnerDescription.cpp.
class MetaClassDescription;

// Base of objects that can generate tasks.
class TaskOwner {
public:
    static constexpr char kMetaTypeName[] = "TaskOwner";

    TaskOwner() = default;
    TaskOwner(const TaskOwner& other) = default;
    TaskOwner& operator=(const TaskOwner& other) {
        mTaskID = other.mTaskID;
        return *this;
    }
    virtual ~TaskOwner();

    virtual bool CanGenerateTask() const;
    virtual MetaClassDescription* GetMetaClassDescription() const;
    virtual const void* GetMetaClassObjPointer() const;

    // AddToPanel: success, no effect. SerializeAsync: the default serialization.
    // Member mTaskID (uint32, member flag 0x20); AddToPanel and SerializeAsync.
    static void InternalGetMetaClassDescription(MetaClassDescription* d);

    uint32_t mTaskID = 0;
};
