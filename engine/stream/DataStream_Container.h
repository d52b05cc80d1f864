#pragma once

// The read-only stream over the payload of one container file (DataStreamContainer.h), and the state
// that every stream opened from one DataStreamContainer::Read, and their clones, share.
//
// A plain container forwards every transfer to the stream holding it, at the payload's offset. A paged
// container turns a byte range into page jobs: read the page's stored bytes, decipher them ('VHCE'),
// inflate them to a full page. A page wanted whole inflates straight into the caller's buffer; a part
// of a page comes from the process-wide cache of decoded pages (DataStreamContainerCache.h), decoded
// there once and copied out, so that many small reads of one page decode it once.
//
// Locks: a state's mLock guards its page slots and its current stream; it may be held while the page
// cache's entry-list lock is taken, never the other way round, and no lock is held across a wait.

#include <atomic>
#include <cstdint>
#include <memory>

#include "foundation/memory/Ptr.h"
#include "foundation/threads/CriticalSection.h"
#include "stream/DataStream.h"
#include "stream/DataStreamContainer.h"

class Job;
struct ContainerCacheEntry;

// What a container's streams share: the page table, the page slots of the cache and the stream the
// transfers go to. Reference counted (Ptr<DataStreamContainerImpl>): streams, cache entries and
// transfers in progress hold it.
class DataStreamContainerImpl {
public:
    static constexpr uint32_t kNoPage = 0xFFFFFFFFu;

    DataStreamContainerImpl(const Ptr<DataStream>& stream, uint64_t baseOffset);
    ~DataStreamContainerImpl();
    DataStreamContainerImpl(const DataStreamContainerImpl&) = delete;
    DataStreamContainerImpl& operator=(const DataStreamContainerImpl&) = delete;

    // Sets up a paged container of `pageCount` pages (offsets O[0..N] copied from `offsets`); false
    // without memory for the tables.
    bool SetPages(uint32_t pageSize, uint32_t pageCount, const uint64_t* offsets, bool encrypted);
    // Sets up a plain container of `payloadSize` bytes.
    void SetPlain(uint64_t payloadSize) { mPayloadSize = payloadSize; }

    bool IsPaged() const { return mPageSize != 0; }
    uint32_t GetPageCount() const { return mPageCount; }
    // Bytes of the payload: N x P, or L of a plain container.
    uint64_t GetPayloadSize() const { return mPayloadSize; }

    // The stream transfers go to now, with a reference of its own (it may be replaced at any time).
    Ptr<DataStream> GetCurrentStream();
    // Makes `stream` current and refreshes the source fields.
    void SetCurrentStream(const Ptr<DataStream>& stream);
    // The current stream's source type and offset.
    void GetSource(int32_t& type, uint64_t& offset);

    // Only while no caching runs and the original stream is current. Mode 0 switches to a memory copy of
    // the original stream; modes 1 and 2 queue a copy of it with the disk cache (DataStreamCacheManager,
    // which switches the container to the copy once it is complete). False when nothing was started: no
    // disk cache exists, the memory copy failed or the mode is unknown. Main thread.
    bool BeginCache(DataStreamCacheMode mode);
    // Ends the disk-cache request, if any, and goes back to the original stream. Main thread.
    bool EndCache();
    // The last view is gone: gives the cached pages up (they are reused first) and ends a memory copy.
    // A disk-cache request stays until EndCache (it keeps the state alive). Any thread.
    void Close();

    std::atomic<int32_t> mRefCount{0};
    Ptr<DataStream> mpBaseStream;
    uint64_t mBaseOffset;  // the container's first byte (paged) or the payload's (plain) in the stream
    uint32_t mPageSize = 0;
    uint32_t mPageCount = 0;
    uint64_t mPayloadSize = 0;
    std::unique_ptr<uint64_t[]> mPageOffsets;  // O[0..N], counted from the container's first byte
    bool mbEncrypted = false;
    std::atomic<int32_t> mOpenCount{0};
    std::atomic<DataStreamCacheMode> mCacheMode{eDataStreamCache_None};
    // One slot per page: the cache entry holding the decoded page, or null. Guarded by mLock.
    std::unique_ptr<ContainerCacheEntry*[]> mPageEntries;
    CriticalSection mLock;
    // Jobs started for this container's pages (page decodes and copies out of decoded pages); for tests.
    std::atomic<uint64_t> mJobsIssued{0};

private:
    // Guarded by mLock.
    Ptr<DataStream> mpCurrentStream;
    int32_t mSourceType = eDataStreamSource_Unknown;
    uint64_t mSourceOffset = 0;
};

void PtrModifyRefCount(DataStreamContainerImpl* state, int delta);

// One view (offset, size; size 0 reaches to the end) of a container's payload. Writes always fail.
class DataStream_Container : public DataStream {
public:
    DataStream_Container(const ResourceAddress& address, const Ptr<DataStreamContainerImpl>& state,
                         uint64_t offset, uint64_t size);
    ~DataStream_Container() override;

    // Reads op.mSize bytes at op.mPosition of the view and waits for them. False when a transfer of
    // some bytes has no buffer or a page cannot be read, deciphered or inflated to exactly P bytes;
    // mProcessedBytes then counts the bytes that did arrive. Reads past the payload deliver nothing.
    bool Read(DataStreamOp& op) override;
    // The same transfer without jobs, for windows and append streams over a container that read it
    // from inside their own job: pages are read through the current stream's InternalRead and decoded
    // on the calling thread (finished pages of the page cache are used as they are).
    bool InternalRead(DataStreamOp& op) override;
    bool InternalWrite(DataStreamOp& op) override;  // false: containers are read-only
    // The payload size clamped to the view; the source type and offset of the stream holding the
    // container (the offset moved by the view's start).
    void GetInfo(DataStreamInfo& info, uint32_t mask) override;
    // Another view of the same container.
    Ptr<DataStream> Clone(DataStreamCloneOp& op) override;
    // A job whose output is a copy of `op` with the bytes read. Without a buffer, one of the read's
    // length is taken from op.mpAllocator (or the asynchronous heap) and lives as long as the job; when
    // it cannot be had the handle is a finished one with result 3.
    JobHandle<DataStreamOp> AsyncRead(DataStreamOp& op) override;

    const Ptr<DataStreamContainerImpl>& GetState() const { return mpContainer; }
    uint64_t GetViewOffset() const { return mOffset; }
    uint64_t GetViewSize() const { return mSize; }

private:
    // What Read and InternalRead share: the payload range of the request and, for a plain container,
    // the whole transfer through `plain` on the current stream. True when the read is done (its result in
    // `result`); false leaves the range and the current stream of a paged container to decode.
    bool StartRead(DataStreamOp& op, bool (DataStream::*plain)(DataStreamOp&), bool& result, uint64_t& position,
                   uint32_t& length, Ptr<DataStream>& stream);
    Ptr<DataStreamContainerImpl> mpContainer;
    uint64_t mOffset;
    uint64_t mSize;
};
