#include "foundation/threads/TlsPtr.h"

#include <cstdio>

#include "foundation/threads/Thread.h"

namespace {
int sNextTlsSlot = 0;
}

TlsPtrBase::TlsPtrBase(void (*destructor)(void*)) : mIndex(-1) {
    if (sNextTlsSlot >= ThreadLocalStorage::kNumTlsSlots) {
        std::fprintf(stderr, "TlsPtr: all %d thread-local slots are taken; this pointer keeps no value\n",
                     ThreadLocalStorage::kNumTlsSlots);
        return;
    }
    mIndex = sNextTlsSlot++;
    Thread::RegisterTlsPtrDestructor(mIndex, destructor);
}

void* TlsPtrBase::GetValue() const {
    if (mIndex < 0) return nullptr;
    ThreadLocalStorage* storage = Thread::GetLocalStorage();
    return storage != nullptr ? storage->mTlsSlots[mIndex] : nullptr;
}

void TlsPtrBase::SetValue(void* value) {
    if (mIndex < 0) return;
    if (ThreadLocalStorage* storage = Thread::GetLocalStorage()) storage->mTlsSlots[mIndex] = value;
}
