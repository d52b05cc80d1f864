#include "foundation/BinaryBuffer.h"

#include <cstring>

#include "foundation/MacHeap.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "stream/MetaStream.h"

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

MetaOpResult BinaryBuffer::MetaOperation_SerializeAsync(void* obj, const MetaClassDescription*,
                                                        const MetaMemberDescription*, void* userData) {
    auto* buffer = static_cast<BinaryBuffer*>(obj);
    auto* stream = static_cast<MetaStream*>(userData);
    if (stream->IsWrite()) {
        int size = buffer->mpData != nullptr ? buffer->mDataSize : 0;
        stream->serialize_int(size);
        if (size > 0) stream->serialize_bytes(buffer->mpData, static_cast<unsigned int>(size));
        return eMetaOpResultSuccess;
    }
    buffer->Clear();
    int size = 0;
    stream->serialize_int(size);
    if (size == 0) return eMetaOpResultSuccess;
    // A stored size that is negative or larger than what remains is damage: refuse it before anything
    // is allocated or skipped (skipping a negative count would move the stream backwards).
    if (size < 0 || static_cast<uint64_t>(size) > stream->GetBytesLeftToRead()) return eMetaOpResultFailure;
    if (!buffer->SetData(size, nullptr, 16)) {
        stream->Advance(size);
        return eMetaOpResultOutOfMemory;
    }
    stream->serialize_bytes(buffer->mpData, static_cast<unsigned int>(size));
    return eMetaOpResultSuccess;
}

void BinaryBuffer::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // clang-format off
    MetaDescribe<BinaryBuffer>(d,
                               {},
                               META_MEMBER(BinaryBuffer, mDataSize, 0),
                               MetaOp{eMetaOpSerializeAsync, &MetaOperation_SerializeAsync});
    // clang-format on
}
