#include "foundation/threads/CriticalSection.h"

#include <cerrno>

void InitializeCriticalSection(CriticalSection* cs) {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(cs, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

void InitializeCriticalSectionAndSpinCount(CriticalSection* cs, int /*spinCount*/) {
    InitializeCriticalSection(cs);
}

void DeleteCriticalSection(CriticalSection* cs) {
    pthread_mutex_destroy(cs);
}

void EnterCriticalSection(CriticalSection* cs) {
    pthread_mutex_lock(cs);
}

void LeaveCriticalSection(CriticalSection* cs) {
    pthread_mutex_unlock(cs);
}

bool TryEnterCriticalSection(CriticalSection* cs) {
    return pthread_mutex_trylock(cs) != EBUSY;
}
