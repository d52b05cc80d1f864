#include "stream/DataStream_Container.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "foundation/memory/Memory.h"
#include "foundation/memory/VHAllocator.h"
#include "jobs/Job.h"
#include "jobs/JobScheduler.h"
#include "stream/Blowfish.h"
#include "stream/Compression.h"
#include "stream/DataStreamCacheManager.h"
#include "stream/DataStreamContainerCache.h"
#include "stream/DataStreamFactory.h"
#include "stream/DataStreamUtil.h"
#include "stream/JobIO.h"

// ---- the shared state ----

void PtrModifyRefCount(DataStreamContainerImpl* state, int delta) {
    if (state->mRefCount.fetch_add(delta, std::memory_order_acq_rel) + delta == 0) delete state;
}

DataStreamContainerImpl::DataStreamContainerImpl(const Ptr<DataStream>& stream, uint64_t baseOffset)
    : mpBaseStream(stream), mBaseOffset(baseOffset) {
    InitializeCriticalSectionAndSpinCount(&mLock, 4000);
    SetCurrentStream(stream);
}

DataStreamContainerImpl::~DataStreamContainerImpl() {
    DeleteCriticalSection(&mLock);
}

bool DataStreamContainerImpl::SetPages(uint32_t pageSize, uint32_t pageCount, const uint64_t* offsets,
                                       bool encrypted) {
    mPageOffsets.reset(new (std::nothrow) uint64_t[uint64_t{pageCount} + 1]);
    mPageEntries.reset(new (std::nothrow) ContainerCacheEntry*[pageCount]());
    if (!mPageOffsets || !mPageEntries) return false;
    std::memcpy(mPageOffsets.get(), offsets, (uint64_t{pageCount} + 1) * sizeof(uint64_t));
    mPageSize = pageSize;
    mPageCount = pageCount;
    mPayloadSize = uint64_t{pageSize} * pageCount;
    mbEncrypted = encrypted;
    return true;
}

Ptr<DataStream> DataStreamContainerImpl::GetCurrentStream() {
    CriticalSectionGuard guard(&mLock);
    return mpCurrentStream;
}

void DataStreamContainerImpl::SetCurrentStream(const Ptr<DataStream>& stream) {
    DataStreamInfo info;
    stream->GetInfo(info, eDataStreamInfo_SourceOffset | eDataStreamInfo_SourceType);
    const int32_t type = info.mSourceType == eDataStreamSource_Wrapper ? info.mWrappedSourceType : info.mSourceType;
    Ptr<DataStream> replaced;
    {
        CriticalSectionGuard guard(&mLock);
        replaced = mpCurrentStream;
        mpCurrentStream = stream;
        mSourceType = type;
        mSourceOffset = info.mSourceOffset;
    }
    // The replaced stream may die here, outside the lock; transfers in progress hold their own reference.
}

void DataStreamContainerImpl::GetSource(int32_t& type, uint64_t& offset) {
    CriticalSectionGuard guard(&mLock);
    type = mSourceType;
    offset = mSourceOffset;
}

bool DataStreamContainerImpl::BeginCache(DataStreamCacheMode mode) {
    if (mCacheMode.load(std::memory_order_relaxed) != eDataStreamCache_None) return false;
    if (GetCurrentStream() != mpBaseStream) return false;
    if (mode == eDataStreamCache_Memory) {
        Ptr<DataStream> copy = DataStreamFactory::CreateMemoryStream(mpBaseStream);
        if (!copy) return false;
        SetCurrentStream(copy);
        mCacheMode.store(mode, std::memory_order_relaxed);
        return true;
    }
    if (mode != eDataStreamCache_DiskSync && mode != eDataStreamCache_DiskAsync) return false;
    // The disk cache copies the whole stream holding the container, so that the container's offsets
    // hold in the copy; the stream's address names the copy.
    DataStreamCacheManager* manager = DataStreamCache();
    if (!manager) return false;
    DataStreamCacheParams params;
    params.mName = Symbol(mpBaseStream->GetResourceAddress()._AsStringImpl());
    params.mpStream = mpBaseStream;
    params.mMode = mode;
    manager->EnableCache(this, params);
    mCacheMode.store(mode, std::memory_order_relaxed);
    return true;
}

bool DataStreamContainerImpl::EndCache() {
    const DataStreamCacheMode mode = mCacheMode.exchange(eDataStreamCache_None, std::memory_order_relaxed);
    if (mode == eDataStreamCache_DiskSync || mode == eDataStreamCache_DiskAsync)
        if (DataStreamCacheManager* manager = DataStreamCache()) manager->DisableCache(this);
    SetCurrentStream(mpBaseStream);
    return true;
}

void DataStreamContainerImpl::Close() {
    Ptr<DataStreamContainerImpl> keepAlive(this);
    // Views may close on any thread, and the disk cache is the main thread's: a memory copy ends here,
    // a disk-cache request (which keeps this state alive) only with EndCache.
    DataStreamCacheMode memory = eDataStreamCache_Memory;
    if (mCacheMode.compare_exchange_strong(memory, eDataStreamCache_None, std::memory_order_relaxed))
        SetCurrentStream(mpBaseStream);
    DataStreamContainerCache* cache = DataStreamContainerCache::GetInstance();
    CriticalSectionGuard guard(&mLock);
    for (uint32_t page = 0; mPageEntries && page < mPageCount; ++page) {
        ContainerCacheEntry* entry = mPageEntries[page];
        if (!entry) continue;
        // Entries exist only while the cache does (its destruction clears every slot).
        if (cache) cache->ReleaseEntry(entry);
        mPageEntries[page] = nullptr;
    }
}


namespace {

// The pages of one transfer and what was delivered without a job.
struct PageWalk {
    std::vector<JobHandle<DataStreamOp>> mHandles;
    uint32_t mProcessed = 0;  // bytes copied at once from finished cached pages
    JobResult mResult = eJobResult_Success;
};

// Stored pages that follow each other are read by one job, up to this many pages and (past the first
// page) this many stored bytes; each page is still deciphered and inflated by jobs of its own. Reads run
// one at a time in the process, and every read that ends hands the next one to another worker: with one
// read per page, page decoding could not go faster than that chain of hand-overs.
constexpr uint32_t kMaxPagesPerRead = 16;
constexpr uint64_t kMaxStoredBytesPerRead = uint64_t{1} << 20;

// Decipher (when the container is enciphered) and inflate the stored bytes of page `page`, which lie at
// `offset` in the output of `read`, into `dest`, or into a buffer of the page cache (the heap without
// one) when `dest` is null. Answers the inflate job.
JobHandle<DataStreamOp> DecodePage(DataStreamContainerImpl& state, DataStreamContainerCache* cache,
                                   const JobHandle<DataStreamOp>& read, uint32_t page, uint32_t offset,
                                   void* dest, DataStreamPriority priority, float time) {
    state.mJobsIssued.fetch_add(1, std::memory_order_relaxed);
    const auto stored = static_cast<uint32_t>(state.mPageOffsets[page + 1] - state.mPageOffsets[page]);
    JobIO::DecompressOp inflate;
    inflate.mpAllocator = dest ? nullptr : cache;
    inflate.mpBuffer = dest;
    inflate.mSize = state.mPageSize;
    inflate.mPriority = priority;
    inflate.mPriorityTime = time;
    if (!state.mbEncrypted) {
        inflate.mSourceOffset = offset;
        inflate.mSourceSize = stored;
        return JobIO::AsyncDecompress(read, inflate, 0);
    }
    JobIO::DecryptOp decipher;
    decipher.mSourceOffset = offset;
    decipher.mSourceSize = stored;
    decipher.mPriority = priority;
    decipher.mPriorityTime = time;
    return JobIO::AsyncDecompress(JobIO::AsyncDecrypt(read, decipher, 0), inflate, 0);
}

// One read job for the stored bytes of pages first .. first + count - 1.
JobHandle<DataStreamOp> ReadStoredPages(DataStreamContainerImpl& state, const Ptr<DataStream>& stream, uint32_t first,
                                        uint32_t count, DataStreamPriority priority, float time) {
    const uint64_t stored = state.mPageOffsets[first];
    DataStreamOp read;
    read.mSize = static_cast<uint32_t>(state.mPageOffsets[first + count] - stored);
    read.mPosition = state.mBaseOffset + stored;
    read.mPriority = priority;
    read.mPriorityTime = time;
    return stream->AsyncRead(read);
}

// Read, decipher and inflate page `page` into `dest`, or into a buffer of the page cache (the heap without
// one) when `dest` is null. Answers the inflate job.
JobHandle<DataStreamOp> ReadPageUncached(DataStreamContainerImpl& state, const Ptr<DataStream>& stream,
                                         DataStreamContainerCache* cache, uint32_t page, void* dest,
                                         DataStreamPriority priority, float time) {
    return DecodePage(state, cache, ReadStoredPages(state, stream, page, 1, priority, time), page, 0, dest, priority,
                      time);
}

// Reads whole pages first .. first + count - 1 straight into `dest`, several pages per read job.
void ReadWholePages(DataStreamContainerImpl& state, const Ptr<DataStream>& stream, DataStreamContainerCache* cache,
                    uint32_t first, uint32_t count, uint8_t* dest, DataStreamPriority priority, float time,
                    PageWalk& walk) {
    const uint32_t end = first + count;
    for (uint32_t batchFirst = first; batchFirst < end;) {
        uint32_t batchEnd = batchFirst + 1;
        while (batchEnd < end && batchEnd - batchFirst < kMaxPagesPerRead &&
               state.mPageOffsets[batchEnd + 1] - state.mPageOffsets[batchFirst] <= kMaxStoredBytesPerRead)
            ++batchEnd;
        const JobHandle<DataStreamOp> read =
            ReadStoredPages(state, stream, batchFirst, batchEnd - batchFirst, priority, time);
        for (uint32_t page = batchFirst; page < batchEnd; ++page) {
            const auto offset = static_cast<uint32_t>(state.mPageOffsets[page] - state.mPageOffsets[batchFirst]);
            walk.mHandles.push_back(DecodePage(state, cache, read, page, offset,
                                               dest + uint64_t{page - first} * state.mPageSize, priority, time));
        }
        batchFirst = batchEnd;
    }
}

// Starts the jobs that bring `length` payload bytes at `position` into `dest`: whole pages inflate
// into it, parts of pages come from the page cache. The caller made sure the range lies in the payload.
void WalkPages(DataStreamContainerImpl& state, const Ptr<DataStream>& stream, uint64_t position, uint32_t length,
               uint8_t* dest, DataStreamPriority priority, float time, PageWalk& walk) {
    const uint32_t pageSize = state.mPageSize;
    uint64_t page;
    uint32_t inPage;
    if (pageSize == 0x10000) {
        page = position >> 16;
        inPage = static_cast<uint32_t>(position & 0xFFFF);
    } else {
        page = position / pageSize;
        inPage = static_cast<uint32_t>(position % pageSize);
    }
    const uint64_t lastPage = (position + length - 1) / pageSize;
    walk.mHandles.reserve(static_cast<size_t>(lastPage - page + 1));
    DataStreamContainerCache* cache = DataStreamContainerCache::GetInstance();
    uint32_t remaining = length;
    while (remaining != 0 && page < state.mPageCount) {
        const uint32_t wanted = std::min(remaining, pageSize - inPage);
        const uint32_t index = static_cast<uint32_t>(page);
        if (inPage == 0 && wanted == pageSize) {
            // The whole pages from here on, read together.
            uint32_t count = 1;
            while (remaining - count * pageSize >= pageSize && index + count < state.mPageCount) ++count;
            ReadWholePages(state, stream, cache, index, count, dest, priority, time, walk);
            dest += uint64_t{count} * pageSize;
            remaining -= count * pageSize;
            page += count;
            continue;
        }
        JobHandle<DataStreamOp> decoded;
        if (cache) decoded = cache->RetrieveCachedOp(state, index);
        if (!decoded.HasNoJob() && JobHandleBase::IsFinished(decoded)) {
            const JobResult result = JobHandleBase::GetResult(decoded);
            const DataStreamOp* output = decoded.GetOutput();
            if (result != eJobResult_Success) {
                walk.mResult = result;
            } else if (!output || !output->mpBuffer || output->mProcessedBytes < uint64_t{inPage} + wanted) {
                walk.mResult = eJobResult_Failed;
            } else {
                std::memcpy(dest, static_cast<const uint8_t*>(output->mpBuffer) + inPage, wanted);
                walk.mProcessed += wanted;
            }
        } else {
            if (decoded.HasNoJob()) {
                decoded = ReadPageUncached(state, stream, cache, index, nullptr, priority, time);
                if (cache) decoded = cache->PublishCachedOp(state, index, decoded);
            }
            state.mJobsIssued.fetch_add(1, std::memory_order_relaxed);
            JobIO::CopyOp copy;
            copy.mpBuffer = dest;
            copy.mOffset = inPage;
            copy.mSize = wanted;
            copy.mPriority = priority;
            copy.mPriorityTime = time;
            walk.mHandles.push_back(JobIO::AsyncCopy(decoded, copy, 0));
        }
        dest += wanted;
        remaining -= wanted;
        inPage = 0;
        ++page;
    }
}

// Collects the asynchronous read of a paged container once its page jobs have finished.
class ContainerReadTask final : public Job {
public:
    explicit ContainerReadTask(const DataStreamOp& op)
        : Job(JobScheduler::eJobType_Processing, JobPriorityKey{op.mPriority, op.mPriorityTime, op.mOrderKey}, 0),
          mOp(op) {}
    ~ContainerReadTask() override {
        mWalk.mHandles.clear();
        if (mOp.mpAllocator && mOp.mpBuffer) mOp.mpAllocator->InternalFree(mOp.mpBuffer);
    }

    Job* PerformOperation(JobThread*) override {
        JobResult result = mWalk.mResult;
        uint32_t processed = mWalk.mProcessed;
        for (const JobHandle<DataStreamOp>& page : mWalk.mHandles) {
            const JobResult pageResult = JobHandleBase::GetResult(page);
            if (pageResult != eJobResult_Success) {
                result = pageResult;
            } else if (const DataStreamOp* output = page.GetOutput()) {
                processed += output->mProcessedBytes;
            }
        }
        mOp.mProcessedBytes = processed;
        mResult.store(result, std::memory_order_relaxed);
        return nullptr;
    }
    void* GetOutput() override { return &mOp; }

    DataStreamOp mOp;
    PageWalk mWalk;
};

}  // namespace

// ---- the stream ----

DataStream_Container::DataStream_Container(const ResourceAddress& address, const Ptr<DataStreamContainerImpl>& state,
                                           uint64_t offset, uint64_t size)
    : DataStream(address), mpContainer(state), mOffset(offset), mSize(size) {
    mpContainer->mOpenCount.fetch_add(1, std::memory_order_relaxed);
}

DataStream_Container::~DataStream_Container() {
    if (mpContainer->mOpenCount.fetch_sub(1, std::memory_order_acq_rel) == 1) mpContainer->Close();
}

namespace {

// The payload range of a transfer of `requested` bytes at `position` of the view: the bytes that may
// move and their payload position.
uint32_t PayloadTransfer(const DataStreamContainerImpl& state, uint64_t viewOffset, uint64_t viewSize,
                         uint64_t position, uint32_t requested, uint64_t& payloadPosition) {
    uint32_t length = DataStreamUtil::GetWindowTransfer(viewOffset, viewSize, position, requested, payloadPosition);
    const uint64_t payload = state.GetPayloadSize();
    if (payloadPosition >= payload) return 0;
    if (payload - payloadPosition < length) length = static_cast<uint32_t>(payload - payloadPosition);
    return length;
}

}  // namespace

bool DataStream_Container::StartRead(DataStreamOp& op, bool (DataStream::*plain)(DataStreamOp&), bool& result,
                                     uint64_t& position, uint32_t& length, Ptr<DataStream>& stream) {
    op.mProcessedBytes = 0;
    DataStreamContainerImpl& state = *mpContainer;
    length = PayloadTransfer(state, mOffset, mSize, op.mPosition, op.mSize, position);
    result = length == 0 || op.mpBuffer != nullptr;
    if (length == 0 || !op.mpBuffer) return true;
    stream = state.GetCurrentStream();
    if (state.IsPaged()) return false;
    DataStreamOp moved = op;
    moved.mSize = length;
    moved.mPosition = state.mBaseOffset + position;
    result = (stream.get()->*plain)(moved);
    op.mProcessedBytes = moved.mProcessedBytes;
    return true;
}

bool DataStream_Container::Read(DataStreamOp& op) {
    DataStreamContainerImpl& state = *mpContainer;
    bool plainResult;
    uint64_t position;
    uint32_t length;
    Ptr<DataStream> stream;
    if (StartRead(op, &DataStream::Read, plainResult, position, length, stream)) return plainResult;
    PageWalk walk;
    WalkPages(state, stream, position, length, static_cast<uint8_t*>(op.mpBuffer), op.mPriority, op.mPriorityTime,
              walk);
    bool result = walk.mResult == eJobResult_Success;
    uint32_t processed = walk.mProcessed;
    if (!walk.mHandles.empty()) {
        // Every job writes into the caller's buffer: wait for all of them, failed or not.
        if (JobScheduler* scheduler = JobScheduler::Get()) {
            const JobHandleBase all = JobHandleBase::CombineHandles(walk.mHandles.data(), walk.mHandles.size());
            scheduler->Wait(all, op.mpJobThread);
            // Without memory for the combined handle the wait above returned at once: wait page by page.
            for (const JobHandle<DataStreamOp>& page : walk.mHandles)
                if (!JobHandleBase::IsFinished(page)) scheduler->Wait(page, op.mpJobThread);
        }
        for (const JobHandle<DataStreamOp>& page : walk.mHandles) {
            if (JobHandleBase::GetResult(page) != eJobResult_Success) {
                result = false;
            } else if (const DataStreamOp* output = page.GetOutput()) {
                processed += output->mProcessedBytes;
            }
        }
    }
    op.mProcessedBytes = processed;
    return result;
}

bool DataStream_Container::InternalRead(DataStreamOp& op) {
    // Runs inside another stream's job (a window or an append stream over this one): it must not wait
    // for jobs, so the pages are read and decoded here, on the calling thread.
    DataStreamContainerImpl& state = *mpContainer;
    bool plainResult;
    uint64_t position;
    uint32_t length;
    Ptr<DataStream> stream;
    if (StartRead(op, &DataStream::InternalRead, plainResult, position, length, stream)) return plainResult;
    const uint32_t pageSize = state.mPageSize;
    DataStreamContainerCache* cache = DataStreamContainerCache::GetInstance();
    const Blowfish* cipher = state.mbEncrypted ? Blowfish::Get() : nullptr;
    if (state.mbEncrypted && !cipher) return false;
    std::unique_ptr<uint8_t[]> stored;
    uint64_t storedCapacity = 0;
    std::unique_ptr<uint8_t[]> decoded;
    auto* dest = static_cast<uint8_t*>(op.mpBuffer);
    uint64_t page = position / pageSize;
    uint32_t inPage = static_cast<uint32_t>(position % pageSize);
    uint32_t remaining = length;
    for (; remaining != 0 && page < state.mPageCount; ++page) {
        const uint32_t wanted = std::min(remaining, pageSize - inPage);
        const auto index = static_cast<uint32_t>(page);
        // A page decoded earlier is used as it is.
        const JobHandle<DataStreamOp> cached = cache ? cache->RetrieveCachedOp(state, index) : JobHandle<DataStreamOp>();
        const DataStreamOp* output = cached.GetOutput();
        if (!cached.HasNoJob() && JobHandleBase::IsFinished(cached) &&
            JobHandleBase::GetResult(cached) == eJobResult_Success && output && output->mpBuffer &&
            output->mProcessedBytes >= uint64_t{inPage} + wanted) {
            std::memcpy(dest, static_cast<const uint8_t*>(output->mpBuffer) + inPage, wanted);
        } else {
            const uint64_t storedLength = state.mPageOffsets[index + 1] - state.mPageOffsets[index];
            if (storedLength > storedCapacity) {
                stored.reset(new (std::nothrow) uint8_t[storedLength]);
                storedCapacity = stored ? storedLength : 0;
                if (!stored) return false;
            }
            DataStreamOp read;
            read.mpBuffer = stored.get();
            read.mSize = static_cast<uint32_t>(storedLength);
            read.mPosition = state.mBaseOffset + state.mPageOffsets[index];
            if (!stream->InternalRead(read) || read.mProcessedBytes != storedLength) return false;
            if (cipher) cipher->Decrypt(stored.get(), read.mSize & ~(Blowfish::kBlockSize - 1));
            const bool whole = inPage == 0 && wanted == pageSize;
            if (!whole && !decoded) {
                decoded.reset(new (std::nothrow) uint8_t[pageSize]);
                if (!decoded) return false;
            }
            uint32_t size = pageSize;
            if (!Compression::ZlibDecompress(whole ? dest : decoded.get(), &size, stored.get(), read.mSize)) return false;
            if (!whole) std::memcpy(dest, decoded.get() + inPage, wanted);
        }
        op.mProcessedBytes += wanted;
        dest += wanted;
        remaining -= wanted;
        inPage = 0;
    }
    return true;
}

bool DataStream_Container::InternalWrite(DataStreamOp& op) {
    op.mProcessedBytes = 0;
    return false;
}

void DataStream_Container::GetInfo(DataStreamInfo& info, uint32_t) {
    int32_t type;
    uint64_t sourceOffset;
    mpContainer->GetSource(type, sourceOffset);
    info.mSize = DataStreamUtil::ClampSizeToSubStream(mpContainer->GetPayloadSize(), mOffset, mSize);
    info.mSourceType = type;
    info.mSourceOffset = sourceOffset + (mOffset == DataStreamUtil::kEmptyWindowOffset ? 0 : mOffset);
}

Ptr<DataStream> DataStream_Container::Clone(DataStreamCloneOp& op) {
    uint64_t offset;
    uint64_t size;
    DataStreamUtil::GetSubStreamParam(offset, size, mOffset, mSize, op.mOffset, op.mSize);
    return Ptr<DataStream>(new DataStream_Container(op.mAddress, mpContainer, offset, size));
}

JobHandle<DataStreamOp> DataStream_Container::AsyncRead(DataStreamOp& op) {
    DataStreamContainerImpl& state = *mpContainer;
    uint64_t position;
    const uint32_t length = PayloadTransfer(state, mOffset, mSize, op.mPosition, op.mSize, position);
    Ptr<DataStream> stream = state.GetCurrentStream();
    if (!state.IsPaged()) {
        DataStreamOp moved = op;
        moved.mSize = length;
        moved.mPosition = state.mBaseOffset + position;
        return stream->AsyncRead(moved);
    }
    DataStreamOp taskOp = op;
    taskOp.mProcessedBytes = 0;
    if (length != 0 && !op.mpBuffer) {
        VHAllocator* allocator = op.mpAllocator ? op.mpAllocator : Memory::GetAsyncHeapAllocator();
        void* buffer = allocator ? allocator->InternalAllocate(length, 16) : nullptr;
        if (!buffer) return JobHandle<DataStreamOp>::GetFailedHandle(eJobResult_OutOfMemory);
        taskOp.mpAllocator = allocator;
        taskOp.mpBuffer = buffer;
    }
    auto* task = new (std::nothrow) ContainerReadTask(taskOp);
    if (!task) {
        if (taskOp.mpAllocator && taskOp.mpBuffer) taskOp.mpAllocator->InternalFree(taskOp.mpBuffer);
        return JobHandle<DataStreamOp>::GetFailedHandle(eJobResult_OutOfMemory);
    }
    if (length != 0)
        WalkPages(state, stream, position, length, static_cast<uint8_t*>(taskOp.mpBuffer), op.mPriority,
                  op.mPriorityTime, task->mWalk);
    const JobHandleBase after = JobHandleBase::CombineHandles(task->mWalk.mHandles.data(), task->mWalk.mHandles.size());
    return JobIO::LaunchAfter(task, after);
}
