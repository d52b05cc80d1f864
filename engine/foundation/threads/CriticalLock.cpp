#include "foundation/threads/CriticalLock.h"

CriticalLock::CriticalLock() {
    InitializeCriticalSectionAndSpinCount(&mCriticalSection, 4000);
}

CriticalLock::~CriticalLock() {
    DeleteCriticalSection(&mCriticalSection);
}
