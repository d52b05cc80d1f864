#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "foundation/memory/VHAllocator.h"
#include "foundation/text/Symbol.h"
#include "resource/address/ResourceAddress.h"
#include "stream/DataStream.h"

// Helpers of the memory, buffer, cached and factory stream tests.
namespace memstream_test {

// An allocator from malloc that can be told to refuse allocations, counting the blocks it has out.
// Pages it hands out are filled with 0xCD so that bytes a stream forgot to set show up.
class TestPageAllocator : public VHAllocator {
public:
    explicit TestPageAllocator(int allowed = 1 << 30) : mAllowed(allowed) {}
    void* InternalAllocate(uint32_t size, uint32_t) override {
        if (mAllowed <= 0) return nullptr;
        --mAllowed;
        ++mLive;
        ++mAllocations;
        void* block = std::malloc(size);
        std::fill_n(static_cast<uint8_t*>(block), size, 0xCD);
        return block;
    }
    void InternalFree(void* block) override {
        if (!block) return;
        --mLive;
        std::free(block);
    }
    int mAllowed;
    int mLive = 0;
    int mAllocations = 0;
};

inline ResourceAddress TestAddress(const char* name) {
    return ResourceAddress(Symbol(name), ResourceAddress::kMemory);
}

inline std::vector<uint8_t> SeededPattern(size_t size, uint8_t seed = 1) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + seed + (i >> 8));
    return bytes;
}

inline DataStreamOp MakeOp(void* buffer, uint32_t size, uint64_t position) {
    DataStreamOp op;
    op.mpBuffer = buffer;
    op.mSize = size;
    op.mPosition = position;
    return op;
}

// Reads `size` bytes at `position`; the bytes delivered (the vector's size) and the result.
inline std::vector<uint8_t> ReadBytes(DataStream& stream, uint64_t position, uint32_t size, bool* ok = nullptr) {
    std::vector<uint8_t> bytes(size, 0xEE);
    DataStreamOp op = MakeOp(bytes.data(), size, position);
    const bool result = stream.Read(op);
    if (ok) *ok = result;
    bytes.resize(op.mProcessedBytes);
    return bytes;
}

inline bool WriteBytes(DataStream& stream, uint64_t position, const std::vector<uint8_t>& bytes,
                       uint32_t* processed = nullptr) {
    DataStreamOp op = MakeOp(const_cast<uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()), position);
    const bool ok = stream.Write(op);
    if (processed) *processed = op.mProcessedBytes;
    return ok;
}

}  // namespace memstream_test
