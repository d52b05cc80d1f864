#include "stream/DataStream.h"

#include <algorithm>
#include <new>

#include "foundation/memory/GPool.h"
#include "foundation/memory/Memory.h"
#include "stream/DataStreamAppendStream.h"
#include "stream/DataStreamSubStream.h"
#include "stream/JobIO.h"

namespace {

constexpr uint32_t kHeapChunkBytes = 8192;
constexpr uint32_t kMaxTempChunkBytes = 0x80000;
constexpr uint32_t kTempChunkAlignment = 16;
constexpr std::align_val_t kHeapChunkAlignment{32};

// The scratch block of a chunked copy: the calling thread's temporary buffer when it has room for
// at least one heap-sized chunk, else one block from the heap.
class CopyScratch {
public:
    CopyScratch() {
        const int free = Memory::GetTempBufferSize();
        if (free >= static_cast<int>(kHeapChunkBytes + kTempChunkAlignment - 1)) {
            // Room for the alignment padding is kept back so the block always fits.
            uint32_t size = static_cast<uint32_t>(free) - (kTempChunkAlignment - 1);
            size = std::min(size, kMaxTempChunkBytes) & ~(kTempChunkAlignment - 1);
            mSavedMarker = Memory::GetTempBufferMarker();
            mpBlock = Memory::AllocTempBuffer(size, static_cast<int>(kTempChunkAlignment));
            if (mpBlock) {
                mSize = size;
                return;
            }
        }
        mpBlock = ::operator new(kHeapChunkBytes, kHeapChunkAlignment, std::nothrow);
        mbFromHeap = true;
        mSize = mpBlock ? kHeapChunkBytes : 0;
    }
    ~CopyScratch() {
        if (!mpBlock) return;
        if (mbFromHeap)
            ::operator delete(mpBlock, kHeapChunkAlignment);
        else
            Memory::SetTempBufferMarker(mSavedMarker);
    }
    CopyScratch(const CopyScratch&) = delete;
    CopyScratch& operator=(const CopyScratch&) = delete;

    void* Block() const { return mpBlock; }
    uint32_t Size() const { return mSize; }

private:
    void* mpBlock = nullptr;
    uint32_t mSize = 0;
    int mSavedMarker = 0;
    bool mbFromHeap = false;
};

}  // namespace

void PtrModifyRefCount(DataStream* stream, int delta) {
    if (stream->mRefCount.fetch_add(delta, std::memory_order_acq_rel) + delta != 0) return;
    // No strong holder is left and LockWeak never revives a count of 0: clear the weak slot under its
    // lock, so a LockWeak that already read the object finishes before the object goes.
    if (WeakPointerSlot* slot = stream->mpWeakPtrSlot.load(std::memory_order_acquire)) {
        slot->Lock();
        slot->mpObject.store(nullptr, std::memory_order_release);
        slot->Unlock();
    }
    delete stream;
}

Ptr<DataStream> DataStream::LockWeak(const WeakPtr<DataStream>& weak) {
    WeakPointerSlot* slot = weak.GetSlot();
    if (!slot) return {};
    DataStream* stream = nullptr;
    slot->Lock();
    if (WeakPointerID* object = slot->mpObject.load(std::memory_order_acquire)) {
        auto* candidate = static_cast<DataStream*>(object);
        int32_t count = candidate->mRefCount.load(std::memory_order_relaxed);
        while (count > 0 && !candidate->mRefCount.compare_exchange_weak(count, count + 1, std::memory_order_acq_rel,
                                                                         std::memory_order_relaxed)) {
        }
        if (count > 0) stream = candidate;
    }
    slot->Unlock();
    if (!stream) return {};
    Ptr<DataStream> result(stream);
    stream->mRefCount.fetch_sub(1, std::memory_order_relaxed);  // the reference taken under the lock
    return result;
}

void* DataStream::operator new(std::size_t size) noexcept {
    if (GPool* pool = GPool::GetGlobalGPoolForSize(static_cast<int>(size))) return pool->Alloc(size, "DataStream");
    return ::operator new(size, std::nothrow);
}

void DataStream::operator delete(void* block, std::size_t size) {
    if (!block) return;
    if (GPool* pool = GPool::GetGlobalGPoolForSize(static_cast<int>(size))) {
        pool->Free(block);
        return;
    }
    ::operator delete(block);
}

DataStream::DataStream(const ResourceAddress& address) : mResourceAddress(address) {}

DataStream::~DataStream() = default;

bool DataStream::Read(DataStreamOp& op) {
    Ptr<DataStream> self(this);  // the stream lives until the job is done with it
    return JobIO::Read(self, op, op.mpJobThread);
}

bool DataStream::Write(DataStreamOp& op) {
    Ptr<DataStream> self(this);
    return JobIO::Write(self, op, op.mpJobThread);
}

bool DataStream::Copy(DataStreamCopyOp& op) {
    op.mCopiedBytes = 0;
    if (!op.mpDestStream) return false;
    if (op.mSize == 0) return true;
    CopyScratch scratch;
    if (!scratch.Block()) return false;

    uint64_t remaining = op.mSize;
    uint64_t copied = 0;
    bool result = true;
    while (remaining > 0) {
        DataStreamOp read;
        read.mpBuffer = scratch.Block();
        read.mSize = static_cast<uint32_t>(std::min<uint64_t>(remaining, scratch.Size()));
        read.mPosition = op.mSourceOffset + copied;
        read.mPriority = op.mPriority;
        read.mPriorityTime = op.mPriorityTime;
        read.mpJobThread = op.mpJobThread;
        const bool readOk = Read(read);
        if (!readOk || read.mProcessedBytes == 0) {
            result = readOk;  // the end of this stream ends the copy with success
            break;
        }
        const uint32_t count = read.mProcessedBytes;

        DataStreamOp write;
        write.mpBuffer = scratch.Block();
        write.mSize = count;
        write.mPosition = op.mDestOffset + copied;
        write.mbFinal = op.mbFinal && remaining <= count;
        write.mPriority = op.mPriority;
        write.mPriorityTime = op.mPriorityTime;
        write.mpJobThread = op.mpJobThread;
        const bool writeOk = op.mpDestStream->Write(write);
        copied += write.mProcessedBytes;
        if (!writeOk) {
            result = false;
            break;
        }
        // A short write means the destination is full: stop, reporting what went.
        if (write.mProcessedBytes == remaining || write.mProcessedBytes != count) break;
        remaining -= write.mProcessedBytes;
    }
    op.mCopiedBytes = copied;
    return result;
}

Ptr<DataStream> DataStream::Clone(DataStreamCloneOp& op) {
    if (op.mAddress == mResourceAddress && op.mOffset == 0 && op.mSize == 0) return Ptr<DataStream>(this);
    return Ptr<DataStream>(new DataStreamSubStream(op.mAddress, Ptr<DataStream>(this), op.mOffset, op.mSize));
}

Ptr<DataStream> DataStream::Append(const Ptr<DataStream>& other) {
    if (!other) return nullptr;
    Ptr<DataStream> result(new DataStreamAppendStream(mResourceAddress));
    if (!result) return nullptr;
    auto* append = static_cast<DataStreamAppendStream*>(result.get());
    if (!append->AppendStream(Ptr<DataStream>(this)) || !append->AppendStream(other)) return nullptr;
    return result;
}

bool DataStream::Truncate(uint64_t) {
    return false;
}

JobHandle<DataStreamOp> DataStream::AsyncRead(DataStreamOp& op) {
    return JobIO::AsyncRead(Ptr<DataStream>(this), op, 0);
}

JobHandle<DataStreamOp> DataStream::AsyncWrite(DataStreamOp& op) {
    return JobIO::AsyncWrite(Ptr<DataStream>(this), op, 0);
}

JobHandle<DataStreamOp> DataStream::AsyncCopy(DataStreamCopyOp& op) {
    // The whole range travels in one buffer of a 32-bit size: a larger range is refused rather than
    // silently cut to its low 32 bits.
    if (!op.mpDestStream || op.mSize > UINT32_MAX) return JobHandle<DataStreamOp>::GetFailedHandle(eJobResult_Failed);
    DataStreamOp read;
    read.mSize = static_cast<uint32_t>(op.mSize);
    read.mPosition = op.mSourceOffset;
    read.mPriority = op.mPriority;
    read.mPriorityTime = op.mPriorityTime;
    JobHandle<DataStreamOp> readHandle = JobIO::AsyncRead(Ptr<DataStream>(this), read, 0);

    DataStreamOp write;
    write.mSize = static_cast<uint32_t>(op.mSize);
    write.mPosition = op.mDestOffset;
    write.mbFinal = op.mbFinal;
    write.mPriority = op.mPriority;
    write.mPriorityTime = op.mPriorityTime;
    return JobIO::AsyncWrite(readHandle, op.mpDestStream, write, 0);
}

uint64_t DataStream::Copy(DataStream* dest, uint64_t destOffset, uint64_t sourceOffset, uint64_t size) {
    DataStreamCopyOp op;
    op.mpDestStream = dest;
    op.mDestOffset = destOffset;
    op.mSourceOffset = sourceOffset;
    // The whole length, not the length after the source offset: the copy simply ends at the end.
    op.mSize = size != 0 ? size : GetSize();
    Copy(op);
    return op.mCopiedBytes;
}

Ptr<DataStream> DataStream::GetSubStream(uint64_t offset, uint64_t size) {
    DataStreamCloneOp op;
    op.mAddress = mResourceAddress;
    op.mOffset = offset;
    op.mSize = size;
    return Clone(op);
}

uint64_t DataStream::GetSize() {
    DataStreamInfo info;
    GetInfo(info, eDataStreamInfo_Size);
    return info.mSize;
}
