#pragma once

// Helpers of the archive tests: a little-endian byte builder for archives made by hand, and a stream of
// zeros that claims any size without holding it.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "foundation/memory/MacHeap.h"
#include "stream/DataStream.h"
#include "stream/VHArchive2.h"

namespace archive_test {

struct Bytes {
    std::vector<uint8_t> mData;

    Bytes& U16(uint16_t v) { return Put(v, 2); }
    Bytes& U32(uint32_t v) { return Put(v, 4); }
    Bytes& U64(uint64_t v) { return Put(v, 8); }
    Bytes& Text(const std::string& text, bool terminate) {
        mData.insert(mData.end(), text.begin(), text.end());
        if (terminate) mData.push_back(0);
        return *this;
    }
    Bytes& Zeros(size_t count) {
        mData.insert(mData.end(), count, 0);
        return *this;
    }
    Bytes& Append(const std::vector<uint8_t>& bytes) {
        mData.insert(mData.end(), bytes.begin(), bytes.end());
        return *this;
    }
    size_t Size() const { return mData.size(); }

private:
    Bytes& Put(uint64_t v, int count) {
        for (int i = 0; i < count; ++i) mData.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
};

inline uint64_t Crc(const char* name) {
    return Symbol(name).GetCRC();
}

// A version 1/2 entry.
inline void Entry(Bytes& b, const char* name, uint64_t offset, uint32_t size, uint16_t page,
                  uint16_t pageOffset, uint32_t preload = 0) {
    b.U64(Crc(name)).U64(offset).U32(size).U32(preload).U16(page).U16(pageOffset);
}

// `mSize` bytes that all read as zero, held nowhere.
class ZeroStream final : public DataStream {
public:
    explicit ZeroStream(std::vector<uint8_t> head, uint64_t size)
        : DataStream(ResourceAddress(Symbol("zeros"))), mHead(std::move(head)), mSize(size) {}
    bool InternalRead(DataStreamOp& op) override {
        uint64_t count = op.mPosition < mSize ? std::min<uint64_t>(op.mSize, mSize - op.mPosition) : 0;
        std::memset(op.mpBuffer, 0, count);
        for (uint64_t i = 0; i < count && op.mPosition + i < mHead.size(); ++i)
            static_cast<uint8_t*>(op.mpBuffer)[i] = mHead[op.mPosition + i];
        op.mProcessedBytes = static_cast<uint32_t>(count);
        return true;
    }
    bool InternalWrite(DataStreamOp&) override { return false; }
    void GetInfo(DataStreamInfo& info, uint32_t) override { info.mSize = mSize; }

private:
    std::vector<uint8_t> mHead;
    uint64_t mSize;
};

// A stream that claims `size` bytes and makes them on request (`fill` writes the bytes at a position),
// as a paged container claims a payload it does not hold. Reads that reach `failFrom` or beyond fail.
// Every read notes how many more bytes the general heap holds than when the stream was made, so a test
// can see what a reader had reserved by the time it read.
class GeneratedStream final : public DataStream {
public:
    using Fill = std::function<void(uint64_t position, uint8_t* out, uint32_t count)>;
    GeneratedStream(uint64_t size, Fill fill, uint64_t failFrom = UINT64_MAX)
        : DataStream(ResourceAddress(Symbol("generated"))),
          mSize(size),
          mFill(std::move(fill)),
          mFailFrom(failFrom),
          mHeapBase(MacHeap::GetNumAllocatedBytes()) {}
    bool InternalRead(DataStreamOp& op) override {
        mPeakHeapGrowth = std::max(mPeakHeapGrowth, MacHeap::GetNumAllocatedBytes() - mHeapBase);
        const uint64_t count = op.mPosition < mSize ? std::min<uint64_t>(op.mSize, mSize - op.mPosition) : 0;
        if (count != 0 && op.mPosition + count > mFailFrom) {
            op.mProcessedBytes = 0;
            return false;
        }
        mFill(op.mPosition, static_cast<uint8_t*>(op.mpBuffer), static_cast<uint32_t>(count));
        op.mProcessedBytes = static_cast<uint32_t>(count);
        return true;
    }
    bool InternalWrite(DataStreamOp&) override { return false; }
    void GetInfo(DataStreamInfo& info, uint32_t) override { info.mSize = mSize; }

    // The most the general heap had grown by, over all reads so far.
    int64_t mPeakHeapGrowth = 0;

private:
    uint64_t mSize;
    Fill mFill;
    uint64_t mFailFrom;
    int64_t mHeapBase;
};

// Every byte of a stream.
inline std::string ReadAll(const Ptr<DataStream>& stream) {
    std::string text(stream->GetSize(), '\0');
    DataStreamOp op;
    op.mpBuffer = text.data();
    op.mSize = static_cast<uint32_t>(text.size());
    if (!stream->Read(op)) return "<read failed>";
    text.resize(op.mProcessedBytes);
    return text;
}

}  // namespace archive_test
