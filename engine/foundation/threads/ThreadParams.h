#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/threads/ThreadLocalStorage.h"

// What Thread::Create needs to start a thread; the defaults are those of a new record.
struct ThreadParams {
    std::string mName;
    int (*mpEntryFunction)(void* userData) = nullptr;
    void* mpUserData = nullptr;
    ThreadType mThreadType = -1;
    ThreadPrivileges mPrivileges = 0;
    int32_t mPriorityClass = 0;  // 0 normal, 1 raised, 2 lowered
    size_t mStackSize = 0x2000;  // raised to the system's minimum when smaller
    int32_t mTempBufferSize = 0x2000;
    int32_t mProcessorIndex = -1;
};
