#pragma once

#include <cstdint>

#include "reflection/MetaForward.h"

// Base of objects that can generate tasks.
class TaskOwner {
public:
    static constexpr auto kMetaTypeName = MetaName{"TaskOwner"};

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
    META_DECLARE_OPERATION(AddToPanel);
    META_DECLARE_OPERATION(SerializeAsync);
    // Member mTaskID (uint32, member flag 0x20); AddToPanel and SerializeAsync.
    static void InternalGetMetaClassDescription(MetaClassDescription* d);

    uint32_t mTaskID = 0;
};
