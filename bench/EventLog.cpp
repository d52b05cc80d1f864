// The event logger's per-frame path: a frame event holding 10 nested events of 4 entries, stored by the storing
// sink in a storage of 5120-byte pages, beside appending the same stored record bytes to a plain buffered
// stream, beside its floor (the entries copied under two locks per event, without the logger) and beside a
// truer floor (the frame logged and stored with the least work the stored form needs, without the logger's
// plumbing); the same
// frame with no sink, beside as many 16-byte bumps of a bare linear heap (heap blocks per frame counted); and
// FindEvent over 50,000 stored events beside a walk of the stored list.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "eventlog/EventLog_Store.h"
#include "eventlog/EventLoggerImpl.h"
#include "eventlog/EventStorage.h"
#include "eventlog/EventStoragePage.h"
#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/threads/CriticalSection.h"
#include "foundation/threads/Thread.h"
#include "reflection/MetaDefaultOperations.h"
#include "resource/HandleBase.h"
#include "resource/HandleObjectInfo.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/address/ResourceAddress.h"
#include "stream/DataStreamFactory.h"
#include "stream/MetaStream.h"
#include "support/HeapCount.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

constexpr Symbol kKeys[4] = {Symbol("Agent"), Symbol("Controller"), Symbol("Resource"), Symbol("Time")};
constexpr Symbol kFrameTimeKey("Frame Time");
constexpr Symbol kFrameKey("Frame");
constexpr int kNested = 10;

void LogFrame(int frame) {
    EventLogger::BeginEvent(__FILE__, __LINE__);
    for (int n = 0; n < kNested; ++n) {
        EventLogger::BeginEvent(__FILE__, __LINE__);
        for (int k = 0; k < 4; ++k)
            EventLogger::AddEventData(kKeys[k], n * 4 + k, eEventSeverity_Normal, eEventDataUpdate_Add);
        EventLogger::EndEvent();
    }
    EventLogger::AddEventData(kFrameTimeKey, 0.016, eEventSeverity_Normal, eEventDataUpdate_Replace);
    EventLogger::AddEventData(kFrameKey, frame, eEventSeverity_Quiet, eEventDataUpdate_Replace);
    EventLogger::EndEvent();
}

// The logger, a handle cache and a storing sink over a cache-only storage (no location: full pages are trimmed
// in memory instead of written).
struct StoredLogging {
    explicit StoredLogging(int pageSize) {
        Thread::Initialize();
        Memory::Initialize();
        if (!AsyncHeap::IsInitialized()) AsyncHeap::Initialize();
        static const bool cacheReady = [] {
            Meta::MetaSerialize_InitializeIntrinsicsAsync();
            HandleObjectInfoCache::Create();
            HandleBase::Initialize();
            return true;
        }();
        (void)cacheReady;
        EventLoggerImpl::Install(1);
        static int sCount = 0;
        char name[32];
        std::snprintf(name, sizeof name, "bench%d.estore", ++sCount);
        auto* storage = new EventStorage(nullptr);
        storage->SetName(String(name));
        storage->SetStoragePageSize(pageSize);
        mStorage = Handle<EventStorage>(HandleObjectInfoCache::smSingleton->AddCachedObject(
            ResourceAddress(Symbol(name), ResourceAddress::kCache), storage,
            MetaClassDescription_Typed<EventStorage>::GetMetaClassDescription()));
        mpSink = new EventLog_Store();
        mpSink->SetStorage(mStorage);
    }
    ~StoredLogging() {
        delete mpSink;
        EventLoggerImpl::Remove();
        mStorage.Clear();
        HandleObjectInfoCache::smSingleton->VisitCachedObjects(
            [](HandleObjectInfo* info, void*) {
                info->mLockCount = 0;
                info->LockAsNotUnloadable(false);
                info->mLockFrame = HandleObjectInfo::smCurrentLockFrame - 1;
                info->Unload();
                return static_cast<int>(HandleObjectInfoCache::eVisitRemoveContinue);
            },
            nullptr);
    }
    Handle<EventStorage> mStorage;
    EventLog_Store* mpSink = nullptr;
};

void BM_EventFrameStored(benchmark::State& state) {
    StoredLogging logging(5120);
    int frame = 0;
    for (auto _ : state) LogFrame(++frame);
    state.SetItemsProcessed(state.iterations() * (kNested + 1));
}
BENCHMARK(BM_EventFrameStored);

// A plain buffered stream: bytes appended to a growing buffer, emptied when it passes 1 MiB.
struct BufferedBytes {
    std::vector<uint8_t> mBuffer;
    void Append(const void* data, size_t size) {
        const size_t at = mBuffer.size();
        mBuffer.resize(at + size);
        std::memcpy(mBuffer.data() + at, data, size);
    }
    template <class T>
    void Put(T value) {
        Append(&value, sizeof value);
    }
};

// Baseline: the stored record bytes of one frame's 11 events (as a page file holds them) appended value by value
// to a buffered stream, from the same stored events.
void BM_AppendFrameRecordBytes(benchmark::State& state) {
    StoredLogging logging(1 << 20);
    LogFrame(1);
    EventStoragePage* page = logging.mStorage.GetObject()->GetCurrentPage();
    BufferedBytes out;
    out.mBuffer.reserve(2 << 20);
    for (auto _ : state) {
        if (out.mBuffer.size() > (1u << 20)) out.mBuffer.clear();
        for (const EventLoggerEvent* e = page->GetFirstEvent(); e; e = e->mpNext) {
            out.Put(e->mEventID);
            out.Put(e->mMaxSeverity);
            const size_t blockAt = out.mBuffer.size();
            out.Put(uint32_t{0});
            out.Put(e->mTypeHeaderCount);
            out.Put(int32_t{0});
            for (const EventLoggerEvent::TypeHeader* h = e->mpFirstTypeHeader; h; h = h->mpNext) {
                out.Put(h->mType.GetCRC());
                out.Put(h->mDataCount);
                for (const EventData* d = h->mpFirstData; d; d = d->mpNext) out.Put(d->mDataType);
            }
            for (const EventLoggerEvent::TypeHeader* h = e->mpFirstTypeHeader; h; h = h->mpNext)
                for (const EventData* d = h->mpFirstData; d; d = d->mpNext) {
                    out.Put(d->mValue.mInt);
                    out.Put(d->mSeverity);
                }
            const uint32_t blockSize = static_cast<uint32_t>(out.mBuffer.size() - blockAt);
            std::memcpy(out.mBuffer.data() + blockAt, &blockSize, 4);
        }
        benchmark::DoNotOptimize(out.mBuffer.data());
    }
    state.SetItemsProcessed(state.iterations() * (kNested + 1));
}
BENCHMARK(BM_AppendFrameRecordBytes);

// Reported: the stored frame against appending its record bytes alone, which leaves out logging the frame
// (its keys, merges and nesting). The goal is set against the frame's floor, BM_FloorFrameLoggedAndStored
// below: logging it and storing it with the least work any build must do.
VH_BENCH_RATIO("BM_EventFrameStored", "BM_AppendFrameRecordBytes", 0.0);

// The floor of the stored frame: the least work any build must do for it, without the logger. Each of the frame's
// 11 events is copied while the two locks an event needs are held (the logger's for the delivery, the storage's
// for the copy, both of the engine's kind): its keys and entries (key, kind, severity, value) go into a buffer,
// from the same stored events as the baseline's.
void BM_FloorFrameCopyUnderTwoLocks(benchmark::State& state) {
    StoredLogging logging(1 << 20);
    LogFrame(1);
    EventStoragePage* page = logging.mStorage.GetObject()->GetCurrentPage();
    CriticalSection loggerLock;
    CriticalSection storageLock;
    InitializeCriticalSectionAndSpinCount(&loggerLock, 4000);
    InitializeCriticalSectionAndSpinCount(&storageLock, 4000);
    struct Entry {
        uint64_t mKey;
        uint8_t mKind;
        int8_t mSeverity;
        long long mValue;
    };
    std::vector<Entry> out;
    out.reserve(1024);
    for (auto _ : state) {
        out.clear();
        for (const EventLoggerEvent* e = page->GetFirstEvent(); e; e = e->mpNext) {
            EnterCriticalSection(&loggerLock);
            EnterCriticalSection(&storageLock);
            for (const EventLoggerEvent::TypeHeader* h = e->mpFirstTypeHeader; h; h = h->mpNext)
                for (const EventData* d = h->mpFirstData; d; d = d->mpNext)
                    out.push_back(Entry{h->mType.GetCRC(), d->mDataType, d->mSeverity, d->mValue.mInt});
            LeaveCriticalSection(&storageLock);
            LeaveCriticalSection(&loggerLock);
        }
        benchmark::DoNotOptimize(out.data());
    }
    DeleteCriticalSection(&storageLock);
    DeleteCriticalSection(&loggerLock);
    state.SetItemsProcessed(state.iterations() * (kNested + 1));
}
BENCHMARK(BM_FloorFrameCopyUnderTwoLocks);

// Reported beside the goal: the stored frame against its floor.
VH_BENCH_RATIO("BM_EventFrameStored", "BM_FloorFrameCopyUnderTwoLocks", 0.0);

// A truer floor of the stored frame: the least work any logger must do to keep this frame in the stored form,
// without this one's plumbing (front door, sink list, filters, storage handle). The frame is logged into a
// thread heap as the events' keys, each key looked for among the event's (through the same key mask) and a new
// one given its first entry in one block at the front, every event holding a counted pointer to its parent; each ended event is numbered
// atomically from its outermost unnumbered ancestor, given its frame entry, and copied under one lock into a
// page heap as the stored form's linked keys and entries (the parent's reserved storage number first), entered
// into the page's 10007-bucket table and event list; the page is trimmed a heap page at a time, and the thread
// heap rewound after the frame.
struct FloorFrameLogger {
    static constexpr size_t kEvent = (sizeof(EventLoggerEvent) + 15) & ~size_t{15};
    static constexpr size_t kHeader = (sizeof(EventLoggerEvent::TypeHeader) + 15) & ~size_t{15};
    static constexpr size_t kEntry = (sizeof(EventData) + 15) & ~size_t{15};
    static constexpr size_t kNode = (sizeof(EventStoragePage::Node) + 15) & ~size_t{15};

    FloorFrameLogger() {
        InitializeCriticalSectionAndSpinCount(&mLock, 4000);
        mTable = new EventStoragePage::Node*[EventStoragePage::kBucketCount]();
    }
    ~FloorFrameLogger() {
        delete[] mTable;
        DeleteCriticalSection(&mLock);
    }

    void Begin() {
        auto* e = new (mThread.BumpAllocate(sizeof(EventLoggerEvent), 16)) EventLoggerEvent(mThread);
        e->mpParent = mDepth > 0 ? mStack[mDepth - 1] : nullptr;
        mStack[mDepth++] = e;
    }
    void Add(const Symbol& key, const EventData& data, EventDataUpdateType update) {
        EventLoggerEvent* e = mStack[mDepth - 1];
        EventLoggerEvent::TypeHeader* h = nullptr;
        const uint64_t bit = EventLoggerEvent::KeyBit(key);
        if (e->mKeyMask & bit)
            for (h = e->mpFirstTypeHeader; h && h->mType != key;) h = h->mpNext;
        EventData* entry;
        if (h && update != eEventDataUpdate_Add) {
            entry = h->mpFirstData;
            entry->Update(data, update);
        } else {
            char* block = static_cast<char*>(mThread.BumpAllocate(kHeader + sizeof(EventData), 16));
            entry = new (block + kHeader) EventData();
            entry->mDataType = data.mDataType;
            entry->mSeverity = data.mSeverity;
            entry->mValue.mInt = data.mValue.mInt;
            if (!h) {
                h = new (block) EventLoggerEvent::TypeHeader();
                h->mType = key;
                h->mpNext = e->mpFirstTypeHeader;
                e->mpFirstTypeHeader = h;
                ++e->mTypeHeaderCount;
                e->mKeyMask |= bit;
            }
            h->Append(entry);
        }
        if (entry->mSeverity > e->mMaxSeverity) e->mMaxSeverity = entry->mSeverity;
    }
    void End() {
        EventLoggerEvent* e = mStack[mDepth - 1];
        if (e->mMaxSeverity > 0) {
            EventLoggerEvent* chain[8];
            int count = 0;
            for (EventLoggerEvent* a = e; a && a->mEventID == 0; a = a->mpParent.get()) chain[count++] = a;
            while (count > 0) chain[--count]->mEventID = mNextEventID.fetch_add(1) + 1;
            Add(Symbol("EventFrame"), EventData(1ll, eEventSeverity_Quiet), eEventDataUpdate_Add);
            EnterCriticalSection(&mLock);
            Store(*e);
            LeaveCriticalSection(&mLock);
        }
        if (--mDepth == 0) mThread.FreeAll();
    }

    uint32_t StorageNumber(uint32_t loggerID, bool release) {
        for (size_t i = 0; i < mReserved.size(); ++i)
            if (mReserved[i].first == loggerID) {
                const uint32_t id = mReserved[i].second;
                if (release) mReserved.erase(mReserved.begin() + static_cast<std::ptrdiff_t>(i));
                return id;
            }
        if (release) return ++mLastStorageID;
        mReserved.emplace_back(loggerID, ++mLastStorageID);
        return mLastStorageID;
    }
    void Store(const EventLoggerEvent& e) {
        const uint32_t parentID = e.mpParent ? StorageNumber(e.mpParent->mEventID, false) : 0;
        size_t bytes = kEvent + kNode + (parentID ? kHeader + kEntry : 0);
        for (const EventLoggerEvent::TypeHeader* h = e.mpFirstTypeHeader; h; h = h->mpNext)
            bytes += kHeader + kEntry * static_cast<size_t>(h->mDataCount);
        char* at = static_cast<char*>(mPage.BumpAllocate(static_cast<uint32_t>(bytes), 16));
        auto* copy = new (at) EventLoggerEvent(mPage);
        auto* node = reinterpret_cast<EventStoragePage::Node*>(at + kEvent);
        at += kEvent + kNode;
        copy->mEventID = StorageNumber(e.mEventID, true);
        copy->mMaxSeverity = e.mMaxSeverity;
        EventLoggerEvent::TypeHeader* last = nullptr;
        auto place = [&](const Symbol& key) {
            auto* h = new (at) EventLoggerEvent::TypeHeader();
            at += kHeader;
            h->mType = key;
            h->mpPrev = last;
            (last ? last->mpNext : copy->mpFirstTypeHeader) = h;
            last = h;
            ++copy->mTypeHeaderCount;
            return h;
        };
        if (parentID) {
            place(Symbol("EventParentID"))->Append(new (at) EventData(static_cast<long long>(parentID), eEventSeverity_Quiet));
            at += kEntry;
        }
        for (const EventLoggerEvent::TypeHeader* h = e.mpFirstTypeHeader; h; h = h->mpNext) {
            EventLoggerEvent::TypeHeader* header = place(h->mType);
            for (const EventData* d = h->mpFirstData; d; d = d->mpNext) {
                header->Append(new (at) EventData(*d));
                at += kEntry;
            }
        }
        copy->mpLastTypeHeader = last;
        EventStoragePage::Node*& bucket = mTable[copy->mEventID % EventStoragePage::kBucketCount];
        *node = EventStoragePage::Node{copy, bucket};
        bucket = node;
        copy->mpPrev = mLastEvent;
        (mLastEvent ? mLastEvent->mpNext : mFirstEvent) = copy;
        mLastEvent = copy;
        if (mPage.GetPageCount() >= EventStoragePage::kFlushPageCount &&
            mPage.GetCurrentPageBytesFree() < EventStoragePage::kFlushBytesFree)
            Trim();
    }
    void Trim() {
        const int base = mPage.GetBasePageIndex();
        while (mFirstEvent && mPage.GetPageIndexForAlloc(mFirstEvent) == base) {
            EventLoggerEvent* e = mFirstEvent;
            for (EventStoragePage::Node** link = &mTable[e->mEventID % EventStoragePage::kBucketCount]; *link;
                 link = &(*link)->mpNext)
                if ((*link)->mpEvent == e) {
                    *link = (*link)->mpNext;
                    break;
                }
            mFirstEvent = e->mpNext;
            if (mFirstEvent) mFirstEvent->mpPrev = nullptr;
            else mLastEvent = nullptr;
        }
        mPage.FreeFirstPage();
    }

    LinearHeap mThread{524288, eHeapType_Default};
    LinearHeap mPage{5120, eHeapType_Default};
    EventLoggerEvent* mStack[8] = {};
    int mDepth = 0;
    std::atomic<uint32_t> mNextEventID{0};
    CriticalSection mLock;
    EventStoragePage::Node** mTable;
    EventLoggerEvent* mFirstEvent = nullptr;
    EventLoggerEvent* mLastEvent = nullptr;
    std::vector<std::pair<uint32_t, uint32_t>> mReserved;
    uint32_t mLastStorageID = 0;
};

void BM_FloorFrameLoggedAndStored(benchmark::State& state) {
    Thread::Initialize();
    Memory::Initialize();
    FloorFrameLogger logger;
    int frame = 0;
    for (auto _ : state) {
        ++frame;
        logger.Begin();
        for (int n = 0; n < kNested; ++n) {
            logger.Begin();
            for (int k = 0; k < 4; ++k)
                logger.Add(kKeys[k], EventData(n * 4 + k, eEventSeverity_Normal), eEventDataUpdate_Add);
            logger.End();
        }
        logger.Add(kFrameTimeKey, EventData(0.016, eEventSeverity_Normal), eEventDataUpdate_Replace);
        logger.Add(kFrameKey, EventData(frame, eEventSeverity_Quiet), eEventDataUpdate_Replace);
        logger.End();
        benchmark::DoNotOptimize(logger.mLastEvent);
    }
    state.SetItemsProcessed(state.iterations() * (kNested + 1));
}
BENCHMARK(BM_FloorFrameLoggedAndStored);

VH_BENCH_RATIO("BM_EventFrameStored", "BM_FloorFrameLoggedAndStored", 0.7);

// The frame with no sink: nothing is numbered or delivered; the thread's heap is rewound after each frame.
void BM_EventFrameNoSink(benchmark::State& state) {
    Thread::Initialize();
    EventLoggerImpl::Install(1);
    LogFrame(0);  // warm-up: the thread's context and its first heap page
    const int64_t before = vhbench::gThreadHeapBlocks;
    int frame = 0;
    for (auto _ : state) LogFrame(++frame);
    state.counters["heap_blocks_per_frame"] =
        double(vhbench::gThreadHeapBlocks - before) / double(state.iterations() > 0 ? state.iterations() : 1);
    EventLoggerImpl::Remove();
}
BENCHMARK(BM_EventFrameNoSink);

// Baseline: as many 16-byte bumps as the frame makes (11 events, 42 keys, 42 entries), then a rewind.
void BM_LinearHeapBumps(benchmark::State& state) {
    LinearHeap heap(524288, eHeapType_Default);
    constexpr int kBumps = (kNested + 1) + (kNested * 4 + 2) * 2;
    for (auto _ : state) {
        for (int i = 0; i < kBumps; ++i) benchmark::DoNotOptimize(heap.InternalAllocate(16, 16));
        heap.FreeAll();
    }
}
BENCHMARK(BM_LinearHeapBumps);

VH_BENCH_RATIO("BM_EventFrameNoSink", "BM_LinearHeapBumps", 0.5);
VH_BENCH_LIMIT("BM_EventFrameNoSink", "heap_blocks_per_frame", 0);

// FindEvent over 50,000 stored events (one big page), beside a walk of the stored list for the same numbers.
struct ManyEvents {
    ManyEvents() : mLogging(8 << 20) {
        for (int i = 0; i < 50000; ++i) {
            EventLogger::BeginEvent(__FILE__, __LINE__);
            EventLogger::AddEventData(kKeys[0], i, eEventSeverity_Normal, eEventDataUpdate_Add);
            EventLogger::EndEvent();
        }
    }
    StoredLogging mLogging;
};

void BM_FindEvent50000(benchmark::State& state) {
    ManyEvents events;
    EventStorage* storage = events.mLogging.mStorage.GetObject();
    uint32_t id = 1;
    for (auto _ : state) {
        id = id * 1103515245u + 12345u;
        benchmark::DoNotOptimize(storage->FindEvent(1 + id % 50000));
    }
}
BENCHMARK(BM_FindEvent50000);

void BM_WalkFor50000(benchmark::State& state) {
    ManyEvents events;
    EventStoragePage* page = events.mLogging.mStorage.GetObject()->GetCurrentPage();
    uint32_t id = 1;
    for (auto _ : state) {
        id = id * 1103515245u + 12345u;
        const uint32_t wanted = 1 + id % 50000;
        EventLoggerEvent* e = page->GetFirstEvent();
        while (e && e->mEventID != wanted) e = e->mpNext;
        benchmark::DoNotOptimize(e);
    }
}
BENCHMARK(BM_WalkFor50000);

}  // namespace VH_BENCH_UNIT
