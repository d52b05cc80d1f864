#pragma once

#include <pthread.h>

// A critical section is a recursive POSIX mutex: the owning thread may enter again and must leave as often
// as it entered. Objects that need a lock embed one and pass its address to these functions.
using CriticalSection = pthread_mutex_t;

// Both initialise `cs` as a recursive mutex; the spin count is accepted for callers' sake and has no effect.
void InitializeCriticalSection(CriticalSection* cs);
void InitializeCriticalSectionAndSpinCount(CriticalSection* cs, int spinCount);
void DeleteCriticalSection(CriticalSection* cs);
void EnterCriticalSection(CriticalSection* cs);
void LeaveCriticalSection(CriticalSection* cs);
// False only when another thread holds the mutex; true otherwise (also when the caller already holds it).
bool TryEnterCriticalSection(CriticalSection* cs);

// Enters a critical section for the lifetime of the guard.
class CriticalSectionGuard {
public:
    explicit CriticalSectionGuard(CriticalSection* cs) : mpCriticalSection(cs) { EnterCriticalSection(cs); }
    ~CriticalSectionGuard() { LeaveCriticalSection(mpCriticalSection); }
    CriticalSectionGuard(const CriticalSectionGuard&) = delete;
    CriticalSectionGuard& operator=(const CriticalSectionGuard&) = delete;

private:
    CriticalSection* mpCriticalSection;
};
