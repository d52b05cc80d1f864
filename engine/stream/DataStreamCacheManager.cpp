#include "stream/DataStreamCacheManager.h"

#include <sys/stat.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "foundation/memory/AsyncHeap.h"
#include "foundation/threads/Thread.h"
#include "jobs/JobScheduler.h"
#include "stream/DataStream_Container.h"
#include "stream/DataStreamFile_Posix.h"

namespace {

DataStreamCacheManager* spManager = nullptr;
DataStreamCacheManager::LocationFinder sFinder;

constexpr char kTempSuffix[] = ".temp";
constexpr size_t kTempSuffixLength = sizeof kTempSuffix - 1;

// The modification time of the file behind a source stream, when the source is a file.
bool SourceModificationTime(const Ptr<DataStream>& source, int64_t& modified) {
    auto* file = dynamic_cast<DataStreamFile_Posix*>(source.get());
    struct stat status;
    if (!file || fstat(file->GetDescriptor(), &status) != 0) return false;
    modified = int64_t{status.st_mtim.tv_sec} * 1000000000 + status.st_mtim.tv_nsec;
    return true;
}

}  // namespace

// ---- lists ----

template <class T>
void DataStreamCacheManager::List<T>::Append(T* item) {
    item->mpNext = nullptr;
    item->mpPrev = mpTail;
    if (mpTail) mpTail->mpNext = item;
    else mpHead = item;
    mpTail = item;
    ++mCount;
}

template <class T>
void DataStreamCacheManager::List<T>::Remove(T* item) {
    if (item->mpPrev) item->mpPrev->mpNext = item->mpNext;
    else mpHead = item->mpNext;
    if (item->mpNext) item->mpNext->mpPrev = item->mpPrev;
    else mpTail = item->mpPrev;
    item->mpPrev = item->mpNext = nullptr;
    --mCount;
}

template <class T>
T* DataStreamCacheManager::List<T>::PopFront() {
    T* item = mpHead;
    if (item) Remove(item);
    return item;
}

// ---- singleton ----

DataStreamCacheManager* DataStreamCache() {
    return spManager;
}

bool DataStreamCacheInitialized() {
    return spManager != nullptr;
}

void DataStreamCacheManager::Initialize() {
    if (!spManager) spManager = new DataStreamCacheManager();
}

void DataStreamCacheManager::Shutdown() {
    delete spManager;
    spManager = nullptr;
}

void DataStreamCacheManager::ReleaseLocation() {
    if (spManager) spManager->mpLocation.reset();
}

void DataStreamCacheManager::SetLocationFinder(LocationFinder finder) {
    sFinder = std::move(finder);
}

DataStreamCacheManager::~DataStreamCacheManager() {
    // Requests still made end here: their containers go back to their own streams.
    for (List<Entry>* list : {&mAsyncQueue, &mSyncQueue, &mFinished})
        while (Entry* entry = list->PopFront()) _EndEntry(entry);
    if (Entry* current = mpCurrent) {
        mpCurrent = nullptr;
        _EndEntry(current);
    }
    for (List<Resource>* list : {&mFreeResources, &mUsedResources})
        while (Resource* resource = list->PopFront()) delete resource;
}

// ---- names ----

String DataStreamCacheManager::MakeFileName(const Symbol& name, uint64_t size) {
    char text[48];
    std::snprintf(text, sizeof text, "%llx_%lld", static_cast<unsigned long long>(name.GetCRC()),
                  static_cast<long long>(size));
    return String(text);
}

bool DataStreamCacheManager::IsCacheFileName(const String& name, bool temp) {
    size_t length = name.size();
    const char* text = name.c_str();
    if (temp) {
        if (length <= kTempSuffixLength || std::memcmp(text + length - kTempSuffixLength, kTempSuffix, kTempSuffixLength) != 0)
            return false;
        length -= kTempSuffixLength;
    }
    // Lower-case hex without leading zeros (a CRC of 0 is "0"), "_", then a decimal length.
    size_t at = 0;
    while (at < length && ((text[at] >= '0' && text[at] <= '9') || (text[at] >= 'a' && text[at] <= 'f'))) ++at;
    if (at == 0 || at > 16 || (text[0] == '0' && at > 1)) return false;
    if (at >= length || text[at] != '_') return false;
    size_t digits = ++at;
    if (at < length && text[at] == '-') digits = ++at;
    while (at < length && text[at] >= '0' && text[at] <= '9') ++at;
    return at == length && at > digits && at - digits <= 20;
}

// ---- requests ----

bool DataStreamCacheManager::EnableCache(DataStreamContainerImpl* container, const DataStreamCacheParams& params) {
    auto* entry = new Entry();
    entry->mpContainer = Ptr<DataStreamContainerImpl>(container);
    entry->mName = params.mName;
    entry->mpSourceStream = params.mpStream;
    entry->mMode = params.mMode;
    entry->mSize = params.mpStream ? params.mpStream->GetSize() : 0;
    // No source, or nothing in it: nothing to copy, the request ends at its first step.
    if (params.mpStream && entry->mSize != 0) {
        entry->mFileName = MakeFileName(params.mName, entry->mSize);
        entry->mTempFileName = entry->mFileName + kTempSuffix;
        entry->mpResource = _AcquireResource(entry->mFileName, entry->mSize);
    }
    (entry->mMode == eDataStreamCache_DiskSync ? mSyncQueue : mAsyncQueue).Append(entry);
    return true;
}

DataStreamCacheManager::Resource* DataStreamCacheManager::_AcquireResource(const String& name, uint64_t size) {
    for (Resource* at = mUsedResources.mpHead; at; at = at->mpNext)
        if (at->mName == name) {
            ++at->mUseCount;
            return at;
        }
    for (Resource* at = mFreeResources.mpHead; at; at = at->mpNext)
        if (at->mName == name) {
            mFreeResources.Remove(at);
            mUsedResources.Append(at);
            at->mUseCount = 1;
            return at;
        }
    auto* resource = new Resource();
    resource->mName = name;
    resource->mSize = size;
    resource->mUseCount = 1;
    mUsedResources.Append(resource);
    mTotalSize += size;
    return resource;
}

void DataStreamCacheManager::_ReleaseResource(Resource* resource) {
    if (!resource || --resource->mUseCount > 0) return;
    mUsedResources.Remove(resource);
    mFreeResources.Append(resource);
}

bool DataStreamCacheManager::IsInProgress(DataStreamContainerImpl* container) const {
    if (mpCurrent && mpCurrent->mpContainer.get() == container) return true;
    for (const List<Entry>* list : {&mAsyncQueue, &mSyncQueue})
        for (Entry* at = list->mpHead; at; at = at->mpNext)
            if (at->mpContainer.get() == container) return true;
    return false;
}

const DataStreamCacheManager::Entry* DataStreamCacheManager::FindEntry(DataStreamContainerImpl* container) const {
    if (mpCurrent && mpCurrent->mpContainer.get() == container) return mpCurrent;
    for (const List<Entry>* list : {&mAsyncQueue, &mSyncQueue, &mFinished})
        for (Entry* at = list->mpHead; at; at = at->mpNext)
            if (at->mpContainer.get() == container) return at;
    return nullptr;
}

void DataStreamCacheManager::PromoteToSync(DataStreamContainerImpl* container) {
    for (Entry* at = mAsyncQueue.mpHead; at; at = at->mpNext)
        if (at->mpContainer.get() == container) {
            mAsyncQueue.Remove(at);
            at->mMode = eDataStreamCache_DiskSync;
            mSyncQueue.Append(at);
            return;
        }
}

bool DataStreamCacheManager::CompleteNow(DataStreamContainerImpl* container) {
    PromoteToSync(container);
    Update();
    if (!mpLocation) return false;
    // A background copy already running goes on chunk by chunk until it ends.
    while (IsInProgress(container)) {
        if (mpCurrent) _WaitForTransfers(*mpCurrent);
        Update();
    }
    return true;
}

void DataStreamCacheManager::_WaitForTransfers(Entry& entry) {
    // A blocking copy waits for its transfers instead of polling: the handles are the main thread's,
    // and the callbacks that follow the jobs only move the counters.
    if (JobScheduler* scheduler = JobScheduler::Get()) {
        if (!entry.mReadJob.HasNoJob()) scheduler->Wait(entry.mReadJob, nullptr);
        if (!entry.mWriteJob.HasNoJob()) scheduler->Wait(entry.mWriteJob, nullptr);
    }
    while (entry.mPendingCount.load(std::memory_order_acquire) != 0) Thread::PlatformSleep(0);
}

void DataStreamCacheManager::_EndEntry(Entry* entry) {
    _ReleaseEntry(*entry);
    DataStreamContainer::Internal::ResetBaseStream(entry->mpContainer.get());
    _ReleaseResource(entry->mpResource);
    delete entry;
}

void DataStreamCacheManager::_DisableList(DataStreamContainerImpl* container, List<Entry>& list) {
    Entry* at = list.mpHead;
    while (at) {
        Entry* next = at->mpNext;
        if (at->mpContainer.get() == container) {
            list.Remove(at);
            _EndEntry(at);
        }
        at = next;
    }
}

void DataStreamCacheManager::DisableCache(DataStreamContainerImpl* container) {
    _DisableList(container, mAsyncQueue);
    _DisableList(container, mSyncQueue);
    _DisableList(container, mFinished);
    if (mpCurrent && mpCurrent->mpContainer.get() == container) {
        Entry* current = mpCurrent;
        mpCurrent = nullptr;
        _EndEntry(current);
    }
}

// ---- the folder ----

void DataStreamCacheManager::_InitializeCacheLocation() {
    if (!sFinder) return;
    mpLocation = sFinder();
    if (!mpLocation) return;
    std::vector<String> names;
    mpLocation->ListNames(names);
    List<Resource> found;
    for (const String& name : names) {
        // A copy that never finished (unless it is the one running, when the folder is found again).
        if (IsCacheFileName(name, true)) {
            if (!mpCurrent || mpCurrent->mTempFileName != name) mpLocation->Delete(name);
            continue;
        }
        // Anything the manager did not name is not its business.
        if (!IsCacheFileName(name, false)) continue;
        uint64_t size = 0;
        int64_t modified = 0;
        if (!mpLocation->GetFileInfo(name, size, modified)) continue;
        // A file already accounted for (by a request, or from an earlier finding) takes the size on disk.
        Resource* known = nullptr;
        for (List<Resource>* list : {&mUsedResources, &mFreeResources})
            for (Resource* at = list->mpHead; at && !known; at = at->mpNext)
                if (at->mName == name) known = at;
        if (known) {
            mTotalSize = mTotalSize - known->mSize + size;
            known->mSize = size;
            continue;
        }
        auto* resource = new Resource();
        resource->mName = name;
        resource->mSize = size;
        mTotalSize += size;
        found.Append(resource);
    }
    while (Resource* resource = found.PopFront()) mFreeResources.Append(resource);
}

bool DataStreamCacheManager::_ReclaimMemory(uint64_t bytes) {
    uint64_t freed = 0;
    bool any = false;
    while (freed < bytes && mFreeResources.mpHead) {
        Resource* largest = mFreeResources.mpHead;
        for (Resource* at = largest->mpNext; at; at = at->mpNext)
            if (at->mSize > largest->mSize) largest = at;
        mFreeResources.Remove(largest);
        mpLocation->Delete(largest->mName);
        mTotalSize -= largest->mSize;
        freed += largest->mSize;
        any = true;
        delete largest;
    }
    mpLocation->Flush();
    return any;
}

// ---- copying ----

void DataStreamCacheManager::Update() {
    if (!mpLocation) {
        _InitializeCacheLocation();
        if (!mpLocation) return;
    }
    while (Entry* entry = mSyncQueue.PopFront()) {
        if (_BeginCacheEntry(*entry))
            while (_UpdateCacheEntry(*entry)) _WaitForTransfers(*entry);
        mFinished.Append(entry);
    }
    if (mpCurrent && !_UpdateCacheEntry(*mpCurrent)) {
        mFinished.Append(mpCurrent);
        mpCurrent = nullptr;
    }
    while (!mpCurrent && mAsyncQueue.mpHead) {
        Entry* entry = mAsyncQueue.PopFront();
        if (_BeginCacheEntry(*entry)) mpCurrent = entry;
        else mFinished.Append(entry);
    }
}

bool DataStreamCacheManager::_ExistingFileIsCurrent(Entry& entry) {
    uint64_t size = 0;
    int64_t modified = 0;
    if (!mpLocation->GetFileInfo(entry.mFileName, size, modified) || size != entry.mSize) return false;
    int64_t sourceModified = 0;
    return !SourceModificationTime(entry.mpSourceStream, sourceModified) || modified >= sourceModified;
}

Job* DataStreamCacheManager::_OnAsyncCompleteCallback(void* data, JobResult result) {
    auto* entry = static_cast<Entry*>(data);
    if (result != eJobResult_Success) entry->mErrorCount.fetch_add(1, std::memory_order_relaxed);
    // The last touch of the entry: once the count reaches 0 the main thread may free it.
    entry->mPendingCount.fetch_sub(1, std::memory_order_acq_rel);
    return nullptr;
}

namespace {

void WhenDone(const JobHandleBase& handle, DataStreamCacheManager::Entry& entry,
              Job* (*callback)(void*, JobResult)) {
    // Without a scheduler the transfer ran on this thread and has finished.
    if (JobScheduler* scheduler = JobScheduler::Get()) scheduler->AddCallback(handle, callback, &entry);
    else callback(&entry, JobHandleBase::GetResult(handle));
}

}  // namespace

bool DataStreamCacheManager::_StartRead(Entry& entry) {
    DataStreamOp op;
    op.mpBuffer = entry.mpBuffer + entry.mHalfOffset;
    op.mPosition = entry.mPosition;
    op.mSize = static_cast<uint32_t>(std::min<uint64_t>(kChunkSize, entry.mSize - entry.mPosition));
    op.mPriority = -1;
    entry.mReadLength = op.mSize;
    entry.mPendingCount.fetch_add(1, std::memory_order_relaxed);
    entry.mReadJob = entry.mpSourceStream->AsyncRead(op);
    if (entry.mReadJob.HasNoJob()) {
        entry.mPendingCount.fetch_sub(1, std::memory_order_relaxed);
        return false;
    }
    WhenDone(entry.mReadJob, entry, &_OnAsyncCompleteCallback);
    return true;
}

bool DataStreamCacheManager::_BeginCacheEntry(Entry& entry) {
    if (entry.mFileName.empty()) return false;
    if (_ExistingFileIsCurrent(entry)) {
        Ptr<DataStream> cached = mpLocation->OpenRead(entry.mFileName);
        if (cached && DataStreamContainer::Internal::SwitchStream(entry.mpContainer.get(), cached)) {
            entry.mState = Entry::eCached;
            return false;
        }
    }
    const uint64_t need = entry.mSize + entry.mSize / 2;
    uint64_t available = 0;
    // A folder that cannot tell its free space is not emptied on a guess.
    if (mpLocation->GetAvailableSpace(available) && need > available) _ReclaimMemory(need - available);
    entry.mpTempStream = mpLocation->Create(entry.mTempFileName);
    if (!entry.mpTempStream) {
        ++mFailureCount;
        return false;
    }
    entry.mPendingCount.store(0, std::memory_order_relaxed);
    entry.mErrorCount.store(0, std::memory_order_relaxed);
    entry.mPosition = 0;
    entry.mHalfOffset = 0;
    entry.mpBuffer = static_cast<uint8_t*>(AsyncHeap::Allocate(kBufferSize, kBufferAlignment));
    if (!entry.mpBuffer || !_StartRead(entry)) {
        _ReleaseEntry(entry);
        ++mFailureCount;
        return false;
    }
    entry.mState = Entry::eCopying;
    return true;
}

bool DataStreamCacheManager::_UpdateCacheEntry(Entry& entry) {
    if (entry.mState != Entry::eCopying) return false;
    if (entry.mPendingCount.load(std::memory_order_acquire) != 0) return true;

    // Both transfers of the last step are done: a short one counts as a failure, as the file would
    // otherwise hold bytes the source never had.
    if (!entry.mReadJob.HasNoJob()) {
        const DataStreamOp* done = entry.mReadJob.GetOutput();
        if (!done || done->mProcessedBytes != entry.mReadLength) entry.mErrorCount.fetch_add(1, std::memory_order_relaxed);
        entry.mReadJob.Reset();
    }
    if (!entry.mWriteJob.HasNoJob()) {
        const DataStreamOp* done = entry.mWriteJob.GetOutput();
        if (!done || done->mProcessedBytes != entry.mWriteLength) entry.mErrorCount.fetch_add(1, std::memory_order_relaxed);
        entry.mWriteJob.Reset();
    }

    if (entry.mErrorCount.load(std::memory_order_relaxed) > 0 || entry.mPosition >= entry.mSize) {
        entry.mState = Entry::eIdle;
    } else {
        // Write the chunk just read, at its true length, while the next one is read into the other half.
        DataStreamOp write;
        write.mpBuffer = entry.mpBuffer + entry.mHalfOffset;
        write.mPosition = entry.mPosition;
        write.mSize = entry.mReadLength;
        write.mPriority = -1;
        entry.mWriteLength = write.mSize;
        entry.mPendingCount.fetch_add(1, std::memory_order_relaxed);
        entry.mWriteJob = entry.mpTempStream->AsyncWrite(write);
        if (entry.mWriteJob.HasNoJob()) {
            entry.mPendingCount.fetch_sub(1, std::memory_order_relaxed);
            entry.mState = Entry::eIdle;
        } else {
            entry.mPosition += write.mSize;
            entry.mHalfOffset ^= kChunkSize;
            WhenDone(entry.mWriteJob, entry, &_OnAsyncCompleteCallback);
            if (entry.mPosition < entry.mSize && !_StartRead(entry)) entry.mState = Entry::eIdle;
            if (entry.mState == Entry::eCopying) return true;
        }
    }

    // The copy has ended.
    _ReleaseEntry(entry);
    // A transfer that failed after the last check ended with the release's wait.
    if (entry.mPosition >= entry.mSize && entry.mErrorCount.load(std::memory_order_relaxed) == 0 &&
        mpLocation->Rename(entry.mTempFileName, entry.mFileName)) {
        mpLocation->Flush();
        uint64_t size = 0;
        int64_t modified = 0;
        if (entry.mpResource && mpLocation->GetFileInfo(entry.mFileName, size, modified)) {
            mTotalSize = mTotalSize - entry.mpResource->mSize + size;
            entry.mpResource->mSize = size;
        }
        Ptr<DataStream> cached = size == entry.mSize ? mpLocation->OpenRead(entry.mFileName) : nullptr;
        if (cached && DataStreamContainer::Internal::SwitchStream(entry.mpContainer.get(), cached))
            entry.mState = Entry::eCached;
    }
    if (entry.mState != Entry::eCached) ++mFailureCount;
    return false;
}

void DataStreamCacheManager::_ReleaseEntry(Entry& entry) {
    if (JobScheduler* scheduler = JobScheduler::Get()) {
        if (!entry.mReadJob.HasNoJob()) scheduler->Wait(entry.mReadJob, nullptr);
        if (!entry.mWriteJob.HasNoJob()) scheduler->Wait(entry.mWriteJob, nullptr);
    }
    // The callbacks may still be running on the threads that finished the jobs.
    while (entry.mPendingCount.load(std::memory_order_acquire) != 0) Thread::PlatformSleep(0);
    // Transfers completed since the last step still count: a short one fails the copy.
    if (!entry.mReadJob.HasNoJob()) {
        const DataStreamOp* done = entry.mReadJob.GetOutput();
        if (!done || done->mProcessedBytes != entry.mReadLength) entry.mErrorCount.fetch_add(1, std::memory_order_relaxed);
    }
    if (!entry.mWriteJob.HasNoJob()) {
        const DataStreamOp* done = entry.mWriteJob.GetOutput();
        if (!done || done->mProcessedBytes != entry.mWriteLength) entry.mErrorCount.fetch_add(1, std::memory_order_relaxed);
    }
    entry.mReadJob.Reset();
    entry.mWriteJob.Reset();
    if (entry.mpBuffer) AsyncHeap::Free(entry.mpBuffer);
    entry.mpBuffer = nullptr;
    if (entry.mState == Entry::eCopying) entry.mState = Entry::eIdle;
    entry.mpTempStream = nullptr;
}
