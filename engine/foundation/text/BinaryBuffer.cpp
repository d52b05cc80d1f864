#include "foundation/text/BinaryBuffer.h"

#include <cstring>

#include "foundation/memory/MacHeap.h"

BinaryBuffer::BinaryBuffer(const BinaryBuffer& other) {
    if (other.mDataSize > 0) SetData(other.mDataSize, other.mpData, 16);
}

BinaryBuffer& BinaryBuffer::operator=(const BinaryBuffer& other) {
    if (this != &other) {
        BinaryBuffer copy(other);
        Swap(copy);
    }
    return *this;
}

bool BinaryBuffer::SetData(int32_t size, const void* data, int32_t alignment) {
    Clear();
    if (size < 0) return false;
    if (size == 0) return true;
    uint8_t* block = new (AlignedHeap{eHeapType_Default, alignment}) uint8_t[size];
    if (!block) return false;
    if (data)
        std::memcpy(block, data, size_t(size));
    else
        std::memset(block, 0, size_t(size));
    mpData = block;
    mDataSize = size;
    return true;
}

void BinaryBuffer::Clear() {
    delete[] mpData;
    mpData = nullptr;
    mDataSize = 0;
}

void BinaryBuffer::Swap(BinaryBuffer& other) {
    uint8_t* data = mpData;
    const int32_t size = mDataSize;
    mpData = other.mpData;
    mDataSize = other.mDataSize;
    other.mpData = data;
    other.mDataSize = size;
}

void BinaryBuffer::Memset(uint8_t value) {
    if (mpData && mDataSize > 0) std::memset(mpData, value, size_t(mDataSize));
}
