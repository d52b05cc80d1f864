#pragma once

// The disk cache of container streams: copies the stream that holds a container file (an archive) into
// a file of a local cache folder and then makes the container read from that copy.
//
// The manager is a process-wide singleton used on the main thread only: requests come from a
// container's BeginCache with a disk mode, and Update (every frame, and right after archive caching
// changes) runs the copies. One background copy runs at a time, 512 KiB per read and per write with the
// read of the next chunk overlapping the write of the last one; a synchronous request is copied to the
// end inside Update, which then waits for each step's transfers rather than polling. Worker threads touch a request only through the completion callbacks of its read
// and write jobs, which move two atomic counters.
//
// The cache folder is whatever the location finder gives (SetLocationFinder); without one the manager
// is idle: every Update looks again and returns, requests stay queued and the containers read their
// own streams.
//
// Cache files: the manager creates, lists, deletes and accounts for only the files whose names it makes,
// "<crc>_<size>" (lower-case hex CRC-64 of the request's name, decimal byte length of the source) and
// the same name followed by ".temp" while a copy is written. Every other file of the folder is left
// alone. A cache file holds exactly the source's bytes (the last chunk is written at its true length),
// and an existing file is used only when its length is the source's and it is not older than the
// source file (when the source is a file). Files no request uses are deleted, largest first, when the
// folder reports too little free space for a new copy; a folder that cannot tell its free space is not
// reclaimed.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/memory/Ptr.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "jobs/JobHandleBase.h"
#include "stream/DataStream.h"
#include "stream/DataStreamContainer.h"

class DataStreamContainerImpl;

// The folder that holds the cache files. Names are single file names.
class DataStreamCacheLocation {
public:
    virtual ~DataStreamCacheLocation() = default;
    // Every file name in the folder; false when the folder cannot be listed.
    virtual bool ListNames(std::vector<String>& names) = 0;
    // The file's length and last modification time (nanoseconds since the epoch); false when missing.
    virtual bool GetFileInfo(const String& name, uint64_t& size, int64_t& modified) = 0;
    // A read stream over an existing file, or null.
    virtual Ptr<DataStream> OpenRead(const String& name) = 0;
    // A write stream over a new or emptied file, or null.
    virtual Ptr<DataStream> Create(const String& name) = 0;
    // Replaces `to` by `from`; false on failure.
    virtual bool Rename(const String& from, const String& to) = 0;
    virtual bool Delete(const String& name) = 0;
    // Bytes the folder can still take; false when that is not known.
    virtual bool GetAvailableSpace(uint64_t& bytes) = 0;
    // Makes finished renames and deletions durable.
    virtual void Flush() {}
};

// A copy request.
struct DataStreamCacheParams {
    Symbol mName;                 // names the cache file (with the source's length)
    Ptr<DataStream> mpStream;     // the stream to copy
    DataStreamCacheMode mMode = eDataStreamCache_DiskAsync;  // 1 synchronous, anything else in the background
};

class DataStreamCacheManager {
public:
    static constexpr uint32_t kChunkSize = 0x80000;
    static constexpr uint32_t kBufferSize = 2 * kChunkSize;
    static constexpr uint32_t kBufferAlignment = 128;

    using LocationFinder = std::function<std::unique_ptr<DataStreamCacheLocation>()>;

    // One cache file the manager accounts for.
    struct Resource {
        Resource* mpPrev = nullptr;
        Resource* mpNext = nullptr;
        String mName;
        uint64_t mSize = 0;
        int32_t mUseCount = 0;  // requests that refer to the file; only unused files are deleted
    };

    // One copy request.
    struct Entry {
        enum State : int32_t { eIdle = 0, eCopying = 1, eCached = 2 };

        Entry* mpPrev = nullptr;
        Entry* mpNext = nullptr;
        Ptr<DataStreamContainerImpl> mpContainer;  // kept alive while the request exists
        Symbol mName;
        Ptr<DataStream> mpSourceStream;
        DataStreamCacheMode mMode = eDataStreamCache_DiskAsync;
        int32_t mState = eIdle;
        String mFileName;
        String mTempFileName;
        Resource* mpResource = nullptr;
        std::atomic<int32_t> mPendingCount{0};
        std::atomic<int32_t> mErrorCount{0};
        uint8_t* mpBuffer = nullptr;
        uint64_t mPosition = 0;  // source position of the chunk ready to be written
        uint32_t mHalfOffset = 0;
        uint64_t mSize = 0;
        Ptr<DataStream> mpTempStream;
        JobHandle<DataStreamOp> mReadJob;
        JobHandle<DataStreamOp> mWriteJob;
        uint32_t mReadLength = 0;   // bytes the pending read asked for
        uint32_t mWriteLength = 0;  // bytes the pending write carries
    };

    template <class T>
    struct List {
        int32_t mCount = 0;
        T* mpHead = nullptr;
        T* mpTail = nullptr;
        void Append(T* item);
        void Remove(T* item);
        T* PopFront();
    };

    static void Initialize();
    static void Shutdown();
    // Drops the cache folder (before the resource system goes); the next Update looks for it again.
    static void ReleaseLocation();
    // Where the cache folder comes from; none by default (the manager then stays idle). The engine's
    // start-up sets the platform's "<DiskCache>/" location and shutdown clears it.
    static void SetLocationFinder(LocationFinder finder);

    // Queues a copy for the container. Always true.
    bool EnableCache(DataStreamContainerImpl* container, const DataStreamCacheParams& params);
    // Ends every request of the container: outstanding transfers are waited for, the container returns
    // to its own stream and the request's file becomes free (a temporary file stays for the next start).
    void DisableCache(DataStreamContainerImpl* container);
    // A request of the container is queued or being copied.
    bool IsInProgress(DataStreamContainerImpl* container) const;
    // Moves the container's queued background request to the synchronous queue.
    void PromoteToSync(DataStreamContainerImpl* container);
    // Completes the container's copy now (promoting a queued one, finishing a running one); false when
    // there is no cache folder to copy into.
    bool CompleteNow(DataStreamContainerImpl* container);
    // One step: find the folder when needed, run the synchronous queue to the end, advance the
    // background copy by one chunk and start the next one when none runs.
    void Update();

    bool HasLocation() const { return mpLocation != nullptr; }
    uint64_t GetTotalSize() const { return mTotalSize; }
    uint32_t GetFailureCount() const { return mFailureCount; }
    const List<Resource>& GetFreeResources() const { return mFreeResources; }
    const List<Resource>& GetUsedResources() const { return mUsedResources; }
    // The request of the container in any list, or null (for tests and diagnostics).
    const Entry* FindEntry(DataStreamContainerImpl* container) const;

    // "<crc>_<size>": the cache file name of a request.
    static String MakeFileName(const Symbol& name, uint64_t size);
    // Whether a name is one the manager makes: a cache file name, or one with ".temp" when `temp`.
    static bool IsCacheFileName(const String& name, bool temp);

    ~DataStreamCacheManager();

private:
    DataStreamCacheManager() = default;

    void _InitializeCacheLocation();
    Resource* _AcquireResource(const String& name, uint64_t size);
    void _ReleaseResource(Resource* resource);
    bool _ReclaimMemory(uint64_t bytes);
    bool _BeginCacheEntry(Entry& entry);
    bool _UpdateCacheEntry(Entry& entry);
    void _ReleaseEntry(Entry& entry);
    void _EndEntry(Entry* entry);
    void _DisableList(DataStreamContainerImpl* container, List<Entry>& list);
    bool _StartRead(Entry& entry);
    bool _ExistingFileIsCurrent(Entry& entry);
    void _WaitForTransfers(Entry& entry);
    static Job* _OnAsyncCompleteCallback(void* data, JobResult result);

    std::unique_ptr<DataStreamCacheLocation> mpLocation;
    Entry* mpCurrent = nullptr;
    List<Resource> mFreeResources;
    List<Resource> mUsedResources;
    List<Entry> mAsyncQueue;
    List<Entry> mSyncQueue;
    List<Entry> mFinished;
    uint64_t mTotalSize = 0;
    uint32_t mFailureCount = 0;

    friend DataStreamCacheManager* DataStreamCache();
};

// The singleton, or null before Initialize and after Shutdown.
DataStreamCacheManager* DataStreamCache();
bool DataStreamCacheInitialized();
