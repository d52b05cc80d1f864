#include "foundation/memory/TempBuffer.h"

#include "foundation/memory/MacHeap.h"
#include "foundation/memory/Memory.h"

void* TempBuffer::Allocate(int size, int alignment) {
    if (size < 1 || mpBuffer) return nullptr;
    mSavedMarker = Memory::GetTempBufferMarker();
    mpBuffer = Memory::AllocTempBuffer(static_cast<uint32_t>(size), alignment);
    mSize = size;
    if (!mpBuffer) {
        mpBuffer = operator new[](static_cast<size_t>(size), AlignedHeap{eHeapType_Async, alignment});
        mSavedMarker = -1;
        if (!mpBuffer) mSize = 0;
    }
    return mpBuffer;
}

void TempBuffer::Free() {
    if (mpBuffer) {
        if (mSavedMarker == -1) {
            operator delete[](mpBuffer);
        } else {
            Memory::SetTempBufferMarker(mSavedMarker);
            mSavedMarker = -1;
        }
    }
    mpBuffer = nullptr;
    mSize = 0;
}
