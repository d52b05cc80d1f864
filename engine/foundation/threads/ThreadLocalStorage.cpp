#include "foundation/threads/ThreadLocalStorage.h"

#include <cstddef>
#include <new>

bool ThreadLocalStorage_Memory::AllocateTempBuffer(int32_t size) {
    if (size <= 0 || mpTempBuffer != nullptr) return true;
    void* buffer = ::operator new[](static_cast<size_t>(size), std::nothrow);
    if (buffer == nullptr) return false;
    mpTempBuffer = buffer;
    mTempBufferSize = size;
    mTempBufferMarker = 0;
    mbTempBufferLocked = false;
    return true;
}

void ThreadLocalStorage_Memory::FreeTempBuffer() {
    if (mpTempBuffer != nullptr) ::operator delete[](mpTempBuffer);
    mpTempBuffer = nullptr;
    mTempBufferSize = 0;
    mTempBufferMarker = 0;
    mbTempBufferLocked = false;
}

char* ThreadLocalStorage::TakeScratchText(int size) {
    if (size <= 0 || size > kScratchTextSize) return nullptr;
    int start = mScratchTextPosition;
    if (start < 0 || start > kScratchTextSize - size) start = 0;
    mScratchTextPosition = start + size;
    return mScratchText + start;
}
