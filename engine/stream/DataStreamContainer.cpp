#include "stream/DataStreamContainer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "foundation/memory/Memory.h"
#include "foundation/memory/VHAllocator.h"
#include "jobs/Job.h"
#include "jobs/JobScheduler.h"
#include "stream/DataSequentialStream.h"
#include "stream/DataStream_Container.h"
#include "stream/DataStreamCacheManager.h"
#include "stream/DataStreamContainerCache.h"
#include "stream/JobIO.h"
#include "stream/LittleEndian.h"

namespace {

using LittleEndian::LoadU32;
using LittleEndian::LoadU64;
using LittleEndian::StoreU32;
using LittleEndian::StoreU64;

JobResult WaitFor(const JobHandleBase& handle) {
    if (JobScheduler* scheduler = JobScheduler::Get()) return scheduler->Wait(handle, nullptr);
    return JobHandleBase::GetResult(handle);
}

// After a page's read: hands the whole page buffer on (the read filled `expected` bytes of it, the
// rest is zeros), so that the deflate step compresses exactly one page. A read that delivered anything
// else fails the page.
class PageFillJob final : public Job {
public:
    PageFillJob(void* buffer, uint32_t pageSize, uint32_t expected)
        : Job(JobScheduler::eJobType_Processing, JobPriorityKey{kDefaultDataStreamPriority, 0.0f, 0},
              eJobFlag_HoldDependency),
          mpBuffer(buffer),
          mPageSize(pageSize),
          mExpected(expected) {}

    Job* PerformOperation(JobThread*) override {
        JobResult result = JobHandleBase::GetResult(mDependency);
        const auto* read = static_cast<const DataStreamOp*>(JobHandleBase::_GetOutput(mDependency));
        if (result == eJobResult_Success && (!read || read->mProcessedBytes != mExpected)) result = eJobResult_Failed;
        mOutput.mpBuffer = mpBuffer;
        mOutput.mSize = mPageSize;
        mOutput.mProcessedBytes = result == eJobResult_Success ? mPageSize : 0;
        mResult.store(result, std::memory_order_relaxed);
        return nullptr;
    }
    void* GetOutput() override { return &mOutput; }

private:
    void* mpBuffer;
    uint32_t mPageSize;
    uint32_t mExpected;
    DataStreamOp mOutput;
};

// One page in flight: its last job and its source buffer.
struct CreateReadEntry {
    JobHandle<DataStreamOp> mJob;
    void* mpBuffer = nullptr;
};

// The writer's window of pages in flight, oldest first.
class CreateWindow {
public:
    explicit CreateWindow(VHAllocator* allocator) : mpAllocator(allocator) {}
    ~CreateWindow() {
        while (mCount != 0) Retire();
    }
    CreateWindow(const CreateWindow&) = delete;
    CreateWindow& operator=(const CreateWindow&) = delete;

    uint32_t Count() const { return mCount; }
    CreateReadEntry& Oldest() { return mSlots[mRead]; }
    void PushBack(JobHandle<DataStreamOp> job, void* buffer) {
        CreateReadEntry& slot = mSlots[mWrite];
        slot.mJob = static_cast<JobHandle<DataStreamOp>&&>(job);
        slot.mpBuffer = buffer;
        mWrite = (mWrite + 1) % DataStreamContainer::kWriteWindow;
        ++mCount;
    }
    // Waits for the oldest page's jobs to end, then lets go of them and of its buffer.
    void Retire() {
        CreateReadEntry& slot = mSlots[mRead];
        WaitFor(slot.mJob);
        slot.mJob.Reset();
        mpAllocator->InternalFree(slot.mpBuffer);
        slot.mpBuffer = nullptr;
        mRead = (mRead + 1) % DataStreamContainer::kWriteWindow;
        --mCount;
    }

private:
    VHAllocator* mpAllocator;
    CreateReadEntry mSlots[DataStreamContainer::kWriteWindow];
    uint32_t mRead = 0;
    uint32_t mWrite = 0;
    uint32_t mCount = 0;
};

// Starts page `page` (payload bytes [page x P, page x P + length)) into `buffer`: read, fill, deflate,
// and encipher when asked. Answers the last job.
JobHandle<DataStreamOp> StartPage(const DataStreamContainerParams& params, uint32_t pageSize, uint32_t page,
                                  uint32_t length, void* buffer) {
    std::memset(static_cast<uint8_t*>(buffer) + length, 0, pageSize - length);
    DataStreamOp read;
    read.mpBuffer = buffer;
    read.mSize = length;
    read.mPosition = uint64_t{page} * pageSize;
    JobHandle<DataStreamOp> job = params.mpSrcStream->AsyncRead(read);
    job = JobIO::LaunchAfter(new (std::nothrow) PageFillJob(buffer, pageSize, length), job);
    // Room for stored deflate blocks: a page that does not shrink still becomes a deflate stream.
    JobIO::CompressOp deflate;
    deflate.mSize = pageSize + pageSize / 64 + 64;
    job = JobIO::AsyncCompress(job, deflate, 0);
    if (params.mbEncrypt) {
        JobIO::EncryptOp encipher;
        job = JobIO::AsyncEncrypt(job, encipher, 0);
    }
    return job;
}

uint64_t CreatePlain(const DataStreamContainerParams& params) {
    const uint64_t length = params.mpSrcStream->GetSize();
    uint8_t header[DataStreamContainer::kPlainHeaderSize];
    StoreU32(header, DataStreamContainer::kMagicPlain);
    StoreU64(header + 4, length);
    DataSequentialStream cursor(params.mpDestStream, params.mDestOffset, nullptr);
    if (!cursor.WriteExactly(header, sizeof header)) return 0;
    if (length == 0) return sizeof header;
    const uint64_t copied =
        params.mpSrcStream->Copy(params.mpDestStream.get(), params.mDestOffset + sizeof header, 0, length);
    return copied == length ? sizeof header + copied : 0;
}

uint64_t CreatePaged(const DataStreamContainerParams& params) {
    const uint32_t pageSize = params.mPageSize;
    const uint64_t sourceSize = params.mpSrcStream->GetSize();
    const uint64_t pageCount64 = (sourceSize + pageSize - 1) / pageSize;
    // The reader refuses containers without pages or with too many.
    if (pageCount64 == 0 || pageCount64 > DataStreamContainer::kMaxPageCount) return 0;
    const auto pageCount = static_cast<uint32_t>(pageCount64);
    VHAllocator* heap = Memory::GetAsyncHeapAllocator();
    if (!heap) return 0;

    const uint64_t headerBytes = DataStreamContainer::PagedHeaderSize(pageCount);
    std::unique_ptr<uint8_t[]> header(new (std::nothrow) uint8_t[headerBytes]);
    if (!header) return 0;
    uint8_t* table = header.get() + DataStreamContainer::kPagedHeaderFixedSize;
    uint64_t written = headerBytes;  // R: where the next page goes
    bool ok = true;
    {
        CreateWindow window(heap);
        uint32_t started = 0;
        uint32_t retired = 0;
        while (ok && retired < pageCount) {
            while (started < pageCount && window.Count() < DataStreamContainer::kWriteWindow) {
                void* buffer = heap->InternalAllocate(pageSize, 16);
                if (!buffer) break;
                const uint64_t first = uint64_t{started} * pageSize;
                const auto length = static_cast<uint32_t>(std::min<uint64_t>(pageSize, sourceSize - first));
                window.PushBack(StartPage(params, pageSize, started, length, buffer), buffer);
                ++started;
            }
            // Not one buffer to be had.
            if (window.Count() == 0) {
                ok = false;
                break;
            }
            CreateReadEntry& oldest = window.Oldest();
            const JobResult result = WaitFor(oldest.mJob);
            const DataStreamOp* page = oldest.mJob.GetOutput();
            // A page handed on undeflated (its own source buffer) would not read back.
            if (result != eJobResult_Success || !page || !page->mpBuffer || page->mpBuffer == oldest.mpBuffer ||
                page->mProcessedBytes == 0) {
                ok = false;
                break;
            }
            DataStreamOp write;
            write.mpBuffer = page->mpBuffer;
            write.mSize = page->mProcessedBytes;
            write.mPosition = params.mDestOffset + written;
            if (!params.mpDestStream->Write(write) || write.mProcessedBytes != write.mSize) {
                ok = false;
                break;
            }
            StoreU64(table + 8 * uint64_t{retired}, written);
            written += write.mSize;
            window.Retire();
            ++retired;
        }
        // The window's destructor waits for the pages still in flight.
    }
    if (!ok) return 0;
    StoreU64(table + 8 * uint64_t{pageCount}, written);
    StoreU32(header.get(), params.mbEncrypt ? DataStreamContainer::kMagicEncrypted : DataStreamContainer::kMagicCompressed);
    StoreU32(header.get() + 4, pageSize);
    StoreU32(header.get() + 8, pageCount);
    DataSequentialStream cursor(params.mpDestStream, params.mDestOffset, nullptr);
    if (!cursor.WriteExactly(header.get(), static_cast<uint32_t>(headerBytes))) return 0;
    return written;
}

DataStream_Container* AsContainer(const Ptr<DataStream>& stream) {
    return dynamic_cast<DataStream_Container*>(stream.get());
}

}  // namespace

uint64_t DataStreamContainer::Create(const DataStreamContainerParams& params) {
    if (!params.mpDestStream || !params.mpSrcStream) return 0;
    if (!params.mbCompress && !params.mbEncrypt) return CreatePlain(params);
    if (params.mPageSize == 0 || params.mPageSize > kMaxPageSize) return 0;
    return CreatePaged(params);
}

Ptr<DataStream> DataStreamContainer::Read(const Ptr<DataStream>& stream, uint64_t offset, uint64_t* size) {
    if (!stream) return nullptr;
    const uint64_t streamSize = stream->GetSize();
    if (offset > streamSize || streamSize - offset < kPlainHeaderSize) return nullptr;
    // Bytes of the stream from the container's first byte on.
    const uint64_t available = streamSize - offset;
    DataSequentialStream cursor(stream, offset, nullptr);
    uint8_t head[kPlainHeaderSize];
    if (!cursor.ReadExactly(head, sizeof head)) return nullptr;
    const uint32_t magic = LoadU32(head);

    Ptr<DataStreamContainerImpl> state;
    uint64_t reportedSize;
    if (magic == kMagicPlain) {
        const uint64_t length = LoadU64(head + 4);
        if (length > available - kPlainHeaderSize) return nullptr;
        state = new (std::nothrow) DataStreamContainerImpl(stream, offset + kPlainHeaderSize);
        if (!state) return nullptr;
        state->SetPlain(length);
        reportedSize = length;
    } else if (magic == kMagicCompressed || magic == kMagicEncrypted) {
        const uint32_t pageSize = LoadU32(head + 4);
        const uint32_t pageCount = LoadU32(head + 8);
        if (pageSize - 1 >= kMaxPageSize || pageCount - 1 >= kMaxPageCount) return nullptr;
        const uint64_t headerBytes = PagedHeaderSize(pageCount);
        if (headerBytes > available) return nullptr;
        std::unique_ptr<uint64_t[]> offsets(new (std::nothrow) uint64_t[uint64_t{pageCount} + 1]);
        std::unique_ptr<uint8_t[]> table(new (std::nothrow) uint8_t[headerBytes - kPagedHeaderFixedSize]);
        if (!offsets || !table) return nullptr;
        if (!cursor.ReadExactly(table.get(), static_cast<uint32_t>(headerBytes - kPagedHeaderFixedSize)))
            return nullptr;
        // Pages lie behind the header, in order, inside the stream, each no longer than a page can be.
        const uint64_t maxStored = MaxStoredPageSize(pageSize);
        for (uint32_t i = 0; i <= pageCount; ++i) {
            offsets[i] = LoadU64(table.get() + 8 * uint64_t{i});
            // A deflate stream is never empty: the offsets rise strictly.
            if (i == 0 ? offsets[0] < headerBytes : offsets[i] <= offsets[i - 1] || offsets[i] - offsets[i - 1] > maxStored)
                return nullptr;
        }
        if (offsets[pageCount] > available) return nullptr;
        state = new (std::nothrow) DataStreamContainerImpl(stream, offset);
        if (!state || !state->SetPages(pageSize, pageCount, offsets.get(), magic == kMagicEncrypted)) return nullptr;
        reportedSize = offsets[pageCount];
    } else {
        return nullptr;
    }
    Ptr<DataStream> container(new DataStream_Container(stream->GetResourceAddress(), state, 0, 0));
    if (!container) return nullptr;
    if (size) *size = reportedSize;
    return container;
}

bool DataStreamContainer::IsCompressed(const Ptr<DataStream>& stream) {
    const DataStream_Container* container = AsContainer(stream);
    if (!container) return false;
    const DataStreamContainerImpl& state = *container->GetState();
    return state.IsPaged() && state.mPageOffsets[state.mPageCount] < state.GetPayloadSize();
}

bool DataStreamContainer::IsEncrypted(const Ptr<DataStream>& stream) {
    const DataStream_Container* container = AsContainer(stream);
    return container && container->GetState()->mbEncrypted;
}

uint64_t DataStreamContainer::GetCompressedSize(const Ptr<DataStream>& stream, uint64_t offset, uint64_t size) {
    const DataStream_Container* container = AsContainer(stream);
    if (!container || !container->GetState()->IsPaged()) return size;
    const DataStreamContainerImpl& state = *container->GetState();
    const uint32_t pageSize = state.mPageSize;
    const uint64_t position = offset + container->GetViewOffset();
    // Positions past 64 bits lie past every page.
    if (size == 0 || position < offset) return 0;
    uint64_t page = position / pageSize;
    uint64_t inPage = position % pageSize;
    uint64_t total = 0;
    uint64_t remaining = size;
    while (page < state.mPageCount) {
        const uint64_t part = std::min<uint64_t>(remaining, pageSize - inPage);
        const uint64_t stored = state.mPageOffsets[page + 1] - state.mPageOffsets[page];
        total += part * stored / pageSize;
        ++page;
        if (part == remaining) break;
        remaining -= part;
        inPage = 0;
    }
    return total;
}

void DataStreamContainer::InitializeCache() {
    DataStreamContainerCache::CreateInstance();
}

void DataStreamContainer::ShutdownCache() {
    DataStreamContainerCache::DestroyInstance();
}

bool DataStreamContainer::BeginCache(const Ptr<DataStream>& stream, DataStreamCacheMode mode) {
    DataStream_Container* container = AsContainer(stream);
    return container && container->GetState()->BeginCache(mode);
}

bool DataStreamContainer::EndCache(const Ptr<DataStream>& stream) {
    DataStream_Container* container = AsContainer(stream);
    return container && container->GetState()->EndCache();
}

bool DataStreamContainer::CachingInProgress(const Ptr<DataStream>& stream) {
    DataStream_Container* container = AsContainer(stream);
    DataStreamCacheManager* manager = DataStreamCache();
    return container && manager && manager->IsInProgress(container->GetState().get());
}

bool DataStreamContainer::SyncCache(const Ptr<DataStream>& stream) {
    DataStream_Container* container = AsContainer(stream);
    DataStreamCacheManager* manager = DataStreamCache();
    return container && manager && manager->CompleteNow(container->GetState().get());
}

bool DataStreamContainer::Internal::ResetBaseStream(DataStreamContainerImpl* state) {
    if (!state) return false;
    state->SetCurrentStream(state->mpBaseStream);
    return true;
}

bool DataStreamContainer::Internal::SwitchStream(DataStreamContainerImpl* state, const Ptr<DataStream>& stream) {
    if (!state || !stream) return false;
    state->SetCurrentStream(stream);
    return true;
}
