#pragma once

#include "foundation/threads/CriticalSection.h"

// One critical section with the lifetime of the object; used for function-local static locks.
class CriticalLock {
public:
    CriticalLock();
    ~CriticalLock();
    CriticalLock(const CriticalLock&) = delete;
    CriticalLock& operator=(const CriticalLock&) = delete;

    void Enter() { EnterCriticalSection(&mCriticalSection); }
    void Leave() { LeaveCriticalSection(&mCriticalSection); }
    bool TryEnter() { return TryEnterCriticalSection(&mCriticalSection); }
    // Has no effect on this platform.
    void SleepUnlocked() {}

    CriticalSection mCriticalSection;
};
