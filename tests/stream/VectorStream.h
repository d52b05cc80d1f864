#pragma once

// What the stream tests share: a small stream over a std::vector (the engine's memory streams live
// elsewhere), an allocator that counts and can refuse, and the engine services the transfers use.

#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/MacHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/memory/VHAllocator.h"
#include "foundation/threads/Thread.h"
#include "jobs/EventPool.h"
#include "jobs/JobScheduler.h"
#include "stream/DataStream.h"

namespace StreamTestSupport {

// Byte i of every test pattern.
inline uint8_t PatternByte(uint64_t i) {
    return static_cast<uint8_t>((i * 7 + 3) ^ (i >> 8));
}

inline std::vector<uint8_t> Pattern(size_t size, uint64_t first = 0) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = PatternByte(first + i);
    return bytes;
}

// A stream over a vector. Reads at or past the end give 0 bytes; writes grow the vector up to
// mWriteLimit bytes (a short write past it). Either direction can be made to fail.
class VectorStream final : public DataStream {
public:
    explicit VectorStream(std::vector<uint8_t> bytes = {}, int32_t sourceType = eDataStreamSource_Memory)
        : DataStream(ResourceAddress(Symbol("vector"))), mBytes(std::move(bytes)), mSourceType(sourceType) {}

    bool InternalRead(DataStreamOp& op) override {
        ++mReadCalls;
        if (mbFailReads) {
            op.mProcessedBytes = mProcessedOnFailure;
            return false;
        }
        uint64_t count = 0;
        if (op.mPosition < mBytes.size()) count = std::min<uint64_t>(op.mSize, mBytes.size() - op.mPosition);
        if (count) std::memcpy(op.mpBuffer, mBytes.data() + op.mPosition, count);
        op.mProcessedBytes = static_cast<uint32_t>(count);
        return true;
    }
    bool InternalWrite(DataStreamOp& op) override {
        ++mWriteCalls;
        if (mbFailWrites) return false;
        uint64_t count = op.mSize;
        if (op.mPosition >= mWriteLimit) count = 0;
        else if (count > mWriteLimit - op.mPosition) count = mWriteLimit - op.mPosition;
        if (op.mPosition + count > mBytes.size()) mBytes.resize(op.mPosition + count);
        if (count) std::memcpy(mBytes.data() + op.mPosition, op.mpBuffer, count);
        op.mProcessedBytes = static_cast<uint32_t>(count);
        return true;
    }
    void GetInfo(DataStreamInfo& info, uint32_t) override {
        info.mSize = mBytes.size();
        info.mSourceType = mSourceType;
    }

    std::vector<uint8_t> mBytes;
    int32_t mSourceType;
    uint64_t mWriteLimit = UINT64_MAX;
    bool mbFailReads = false;
    uint32_t mProcessedOnFailure = 0;  // what a failing read reports as transferred
    bool mbFailWrites = false;
    std::atomic<int> mReadCalls{0};
    std::atomic<int> mWriteCalls{0};
};

inline Ptr<DataStream> MakeVector(std::vector<uint8_t> bytes) {
    return Ptr<DataStream>(new VectorStream(std::move(bytes)));
}

inline VectorStream& AsVector(const Ptr<DataStream>& stream) {
    return *static_cast<VectorStream*>(stream.get());
}

// Counts its blocks; refuses every allocation while mbRefuse is set.
class CountingAllocator final : public VHAllocator {
public:
    void* InternalAllocate(uint32_t size, uint32_t) override {
        if (mbRefuse) return nullptr;
        ++mAllocations;
        return MacHeap::Alloc(size);
    }
    void InternalFree(void* block) override {
        ++mFrees;
        MacHeap::Free(block);
    }
    bool mbRefuse = false;
    std::atomic<int> mAllocations{0};
    std::atomic<int> mFrees{0};
};

// The services transfers use: threads, memory with the asynchronous heap and, when asked, the job
// scheduler with `groups` groups.
class StreamServices {
public:
    explicit StreamServices(uint32_t groups) {
        Thread::Initialize();
        Memory::Initialize();
        AsyncHeap::Initialize();
        if (groups) {
            EventPool::Initialize();
            JobScheduler::Initialize(groups);
        }
    }
    ~StreamServices() {
        if (JobScheduler::IsInitialized()) {
            JobScheduler::Shutdown();
            EventPool::Shutdown();
        }
        AsyncHeap::Shutdown();
        Memory::Shutdown();
        Thread::Shutdown();
    }
    StreamServices(const StreamServices&) = delete;
    StreamServices& operator=(const StreamServices&) = delete;
};

}  // namespace StreamTestSupport
