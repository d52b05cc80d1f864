#pragma once

// The engine's byte sources and sinks. Every stream kind (files, memory, windows of other streams,
// concatenations, containers, caches) derives from DataStream, is reference counted through
// Ptr<DataStream>, carries the ResourceAddress it stands for, and is driven by request records, so one
// request can run synchronously (a blocking job), or as an asynchronous job whose handle the caller keeps.
//
// Transfers answer a bool and the bytes actually moved: a read at or past the end moves 0 bytes and
// succeeds. No operation throws or logs.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "foundation/memory/Ptr.h"
#include "foundation/memory/WeakPtr.h"
#include "jobs/JobHandleBase.h"
#include "resource/address/ResourceAddress.h"

class DataStream;
class JobThread;
class VHAllocator;

// A transfer priority: larger is served first.
using DataStreamPriority = int32_t;

// What every request built by the stream layer carries unless a caller chooses otherwise.
constexpr DataStreamPriority kDefaultDataStreamPriority = 1;

// One transfer request (read or write).
struct DataStreamOp {
    // Owner of mpBuffer when set: the asynchronous job carrying the request frees the buffer through it
    // when the job is destroyed. Synchronous transfers leave a caller's buffer to the caller.
    VHAllocator* mpAllocator = nullptr;
    // Bytes to write, or room for the bytes read. A read job that finds it null allocates mSize bytes.
    void* mpBuffer = nullptr;
    uint32_t mSize = 0;            // bytes requested
    uint64_t mPosition = 0;        // stream position of the first byte
    uint32_t mProcessedBytes = 0;  // output: bytes actually transferred
    bool mbFinal = false;          // set on the last piece a copy writes when the copy asks for it
    DataStreamPriority mPriority = kDefaultDataStreamPriority;
    float mPriorityTime = 0.0f;  // among equal priorities, smaller first
    // For a synchronous transfer requested from inside a job: that job's worker thread (it gives up its
    // slot while it waits); null for callers that are not jobs.
    JobThread* mpJobThread = nullptr;
    uint64_t mOrderKey = 0;  // last tie-break of the job order, smaller first
};

// Bits of the mask passed to DataStream::GetInfo.
enum DataStreamInfoMask : uint32_t {
    eDataStreamInfo_Size = 1,
    eDataStreamInfo_SourceOffset = 2,
    eDataStreamInfo_SourceType = 4,
};

// Kinds of source a stream reports in DataStreamInfo::mSourceType. Other values pass through unchanged
// from resource information.
enum DataStreamSourceType : int32_t {
    eDataStreamSource_Unknown = -1,
    eDataStreamSource_File = 0,
    eDataStreamSource_SecondQueue = 1,  // its read jobs go to the scheduler's queue 2 instead of 0
    eDataStreamSource_Memory = 3,
    eDataStreamSource_Wrapper = 4,  // wraps other streams; the kind underneath is mWrappedSourceType
};

// The answer of GetInfo. Callers build it as it starts here and pass a mask of DataStreamInfoMask bits;
// a stream kind may fill more than asked.
struct DataStreamInfo {
    uint64_t mSize = 0;          // bytes in the stream
    uint64_t mSourceOffset = 0;  // offset of the first byte in the file or block that finally holds it
    int32_t mSourceType = eDataStreamSource_Unknown;
    int32_t mWrappedSourceType = eDataStreamSource_Unknown;
};

// One copy request: bytes of the stream that runs it go to another stream.
struct DataStreamCopyOp {
    Ptr<DataStream> mpDestStream;  // holds a reference for the duration
    uint64_t mDestOffset = 0;
    uint64_t mSourceOffset = 0;  // position in the stream that runs the copy
    uint64_t mSize = 0;          // bytes to copy
    uint64_t mCopiedBytes = 0;   // output
    bool mbFinal = false;        // passed to the destination's last write
    DataStreamPriority mPriority = kDefaultDataStreamPriority;
    float mPriorityTime = 0.0f;
    JobThread* mpJobThread = nullptr;
};

// One clone request: the address the clone carries and its window; a size of 0 reaches to the end.
struct DataStreamCloneOp {
    ResourceAddress mAddress;
    uint64_t mOffset = 0;
    uint64_t mSize = 0;
};

// Adds `delta` to the stream's count atomically; the stream is destroyed (and returned to its pool) when
// the count reaches 0. Never called with null.
void PtrModifyRefCount(DataStream* stream, int delta);

// The abstract stream. A new stream has count 0; its creator hands it out in a Ptr. The stream classes
// take no locks: the caller makes sure that one stream range is not written by two transfers at once.
//
// Stream objects come from the global fixed-size pools (blocks up to 512 bytes; larger kinds from the
// general heap): derived classes inherit the class operator new and delete below, which pick the pool
// by the object's size.
class DataStream : public WeakPointerID {
public:
    explicit DataStream(const ResourceAddress& address);
    DataStream(const DataStream&) = delete;
    DataStream& operator=(const DataStream&) = delete;
    ~DataStream() override;

    // Synchronous transfers through a blocking job (JobIO::Read/Write). Only mProcessedBytes of the
    // request changes. True when the transfer succeeded.
    virtual bool Read(DataStreamOp& op);
    virtual bool Write(DataStreamOp& op);
    // The actual transfer of each stream kind, on whatever thread runs the job.
    virtual bool InternalRead(DataStreamOp& op) = 0;
    virtual bool InternalWrite(DataStreamOp& op) = 0;
    // Fills what `mask` (DataStreamInfoMask bits) asks for, at least.
    virtual void GetInfo(DataStreamInfo& info, uint32_t mask) = 0;
    // Copies op.mSize bytes from op.mSourceOffset into op.mpDestStream at op.mDestOffset in chunks through
    // the calling thread's temporary buffer. Reaching the end of this stream ends the copy with success.
    // op.mCopiedBytes gets the bytes written. False when a read or a write failed.
    virtual bool Copy(DataStreamCopyOp& op);
    // The stream itself when op names this stream's address with the window (0, 0); otherwise a
    // DataStreamSubStream over it. Null only when no memory is left.
    virtual Ptr<DataStream> Clone(DataStreamCloneOp& op);
    // A new read-only append stream holding this stream's parts and then `other`'s; null without memory.
    virtual Ptr<DataStream> Append(const Ptr<DataStream>& other);
    // No stream kind can be cut: false.
    virtual bool Truncate(uint64_t size);
    // Queue a read or write job on a copy of the request and answer its handle; the job's output is its
    // copy of the request (JobHandle::GetOutput). A buffer the request names stays valid until the job
    // ends; a buffer the read job allocates lives as long as the job (hold the handle while using it).
    virtual JobHandle<DataStreamOp> AsyncRead(DataStreamOp& op);
    virtual JobHandle<DataStreamOp> AsyncWrite(DataStreamOp& op);
    // One read job of the whole range into a buffer it allocates, then one dependent write job of that
    // buffer into the destination; answers the write job's handle (its output's mProcessedBytes holds the
    // bytes written; mCopiedBytes is not set). A range beyond 32 bits is refused with a failed handle.
    virtual JobHandle<DataStreamOp> AsyncCopy(DataStreamCopyOp& op);

    // Copies `size` bytes (0: this stream's whole length as GetInfo reports it) from `sourceOffset` to
    // `dest` at `destOffset`; answers the bytes copied.
    uint64_t Copy(DataStream* dest, uint64_t destOffset, uint64_t sourceOffset, uint64_t size);
    // Clone with this stream's own address and the window (offset, size).
    Ptr<DataStream> GetSubStream(uint64_t offset, uint64_t size);
    // The size GetInfo reports.
    uint64_t GetSize();

    // A strong reference to the stream a weak pointer names, or null once its last strong holder has let
    // it go. Safe while another thread releases that holder.
    static Ptr<DataStream> LockWeak(const WeakPtr<DataStream>& weak);

    const ResourceAddress& GetResourceAddress() const { return mResourceAddress; }
    int32_t GetRefCount() const { return mRefCount.load(std::memory_order_relaxed); }

    // Pool allocation of every stream kind; a failed allocation gives null (new expressions then give null).
    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* block, std::size_t size);

private:
    friend void PtrModifyRefCount(DataStream* stream, int delta);

    std::atomic<int32_t> mRefCount{0};
    ResourceAddress mResourceAddress;
};
