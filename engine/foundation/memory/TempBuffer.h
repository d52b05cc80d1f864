#pragma once

#include <cstdint>

// One scratch block: from the calling thread's temporary buffer when it fits, else from the general
// heap. Free releases it (setting the temporary buffer's marker back, which also releases anything
// taken from the buffer after it).
class TempBuffer {
public:
    TempBuffer() = default;
    ~TempBuffer() { Free(); }
    TempBuffer(const TempBuffer&) = delete;
    TempBuffer& operator=(const TempBuffer&) = delete;

    // Null when `size` < 1 or a block is already held.
    void* Allocate(int size, int alignment);
    void Free();

    void* GetBuffer() const { return mpBuffer; }
    int GetSize() const { return mSize; }
    // True while the block came from the general heap.
    bool IsFromGeneralHeap() const { return mpBuffer && mSavedMarker == -1; }

private:
    void* mpBuffer = nullptr;
    int32_t mSize = 0;
    int32_t mSavedMarker = -1;  // -1 when the block came from the general heap
};
