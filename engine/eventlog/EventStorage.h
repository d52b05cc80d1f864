#pragma once

#include <atomic>
#include <cstdint>

#include "containers/DCArray.h"
#include "containers/Map.h"
#include "eventlog/EventStoragePage.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/String.h"
#include "foundation/threads/CriticalSection.h"
#include "jobs/JobCallbacks.h"
#include "reflection/MetaForward.h"
#include "resource/HandleBase.h"

class EventFilter;
class EventLogDiskMgr;
class HandleObjectInfo;

// A resource (".estore") that keeps filtered copies of logged events under its own storage numbers. New copies
// go to the current in-memory page; a full page is written as "<name>_Page<N>.epage" beside the storage file
// (N the last storage number), listed in mPages and handed to the object cache, and the storage file is saved.
// Saves ask the disk budget (EventLogDiskMgr) first.
//
// A child event usually ends before its parent: storing it reserves its parent's storage number (kept in
// mStorageIDs under the parent's logger number) so that the child's "EventParentID" names the number the
// parent gets later.
//
// Locks: every user of the storage's state takes the logger's lock (EventLoggerImpl::LoggerLockScope), then
// mLock: AddEvent, the storage numbers, FindEvent, iteration, DeleteEvents, DeleteFlushedPages, forced flushes
// and serialization. The storing sink's delivery already holds the logger's lock for the whole delivery, so
// AddEventAndRelease takes neither. Page files are written only on the main thread.
class EventStorage : public RefCountObj_DebugPtr {
public:
    static constexpr char kMetaTypeName[] = "EventStorage";

    struct PageEntry {
        static constexpr char kMetaTypeName[] = "EventStorage::PageEntry";
        Handle<EventStoragePage> mhPage;
        uint32_t mMaxEventID = 0;
        static void InternalGetMetaClassDescription(MetaClassDescription* description);
    };

    // A position among the stored events: flushed pages in order, then the current page.
    class IteratorBase {
    public:
        IteratorBase() = default;
        bool IsValid() const { return mpStorage.get() != nullptr; }
        EventLoggerEvent* GetCurrent() const { return mpCurrent; }
        bool Equals(const IteratorBase& other) const {
            return mpStorage.get() == other.mpStorage.get() && mPageIndex == other.mPageIndex &&
                   mpCurrent == other.mpCurrent;
        }
        void Increment();
        void Decrement();

    protected:
        friend class EventStorage;
        void MoveForward(int index);
        void MoveBackward(int index);
        void SetEnd();
        void SetPage(const Handle<EventStoragePage>& page);

        Ptr<EventStorage> mpStorage;
        Handle<EventStoragePage> mhPage;  // the flushed page walked, locked; empty on the current page
        int mPageIndex = 0;
        EventLoggerEvent* mpCurrent = nullptr;
        EventLoggerEvent* mpEnd = nullptr;
    };
    class iterator : public IteratorBase {
    public:
        iterator() = default;
        iterator(const IteratorBase& base) : IteratorBase(base) {}
        EventLoggerEvent& operator*() const { return *GetCurrent(); }
        iterator& operator++() {
            Increment();
            return *this;
        }
        bool operator==(const iterator& other) const { return Equals(other); }
    };

    explicit EventStorage(EventLogDiskMgr* diskMgr = nullptr);
    EventStorage(const EventStorage& other);
    ~EventStorage();
    EventStorage& operator=(const EventStorage&) = delete;

    void SetName(const String& name) { mName = name; }
    void SetStoragePageSize(int bytes) { mEventStoragePageSize = bytes; }
    void AddEvent(const EventFilter& dataFilter, const EventLoggerEvent& event);
    // What the storing sink does with a delivered event: AddEvent when `store`, then ReleaseStorageID. Only
    // inside a delivery: the caller holds the logger's lock.
    void AddEventAndRelease(const EventFilter& dataFilter, const EventLoggerEvent& event, bool store);
    EventLoggerEvent* FindEvent(unsigned int storageID);
    void _FlushCurrentPage();
    unsigned int ReserveStorageID(const EventLoggerEvent* event);
    void ReleaseStorageID(const EventLoggerEvent* event);
    unsigned int ReserveAndReleaseStorageID(const EventLoggerEvent* event);
    // The same for a caller that holds mLock (the page's AddEvent).
    unsigned int _ReserveStorageID(const EventLoggerEvent* event);
    unsigned int _ReserveAndReleaseStorageID(const EventLoggerEvent* event);
    // Removes the stored events numbered first <= n < last; the events after `last` stay.
    void DeleteEvents(unsigned int first, unsigned int last);
    void DeleteFlushedPages();
    IteratorBase GetFirst();
    IteratorBase GetLast();
    iterator begin() { return GetFirst(); }
    iterator end() { return iterator(); }
    int GetSizeOnDisk();

    int GetPageCount() const { return mPages.GetSize(); }
    const PageEntry& GetPage(int index) const { return mPages[index]; }
    EventStoragePage* GetCurrentPage() const { return mpCurrentPage.get(); }
    uint32_t GetLastEventID() const { return mLastEventID; }
    const String& GetName() const { return mName; }

    static MetaOpResult MetaOperation_Save(void* obj, const MetaClassDescription* type,
                                           const MetaMemberDescription* member, void* userData);
    static MetaOpResult MetaOperation_Copy(void* obj, const MetaClassDescription* type,
                                           const MetaMemberDescription* member, void* userData);
    static MetaOpResult MetaOperation_Delete(void* obj, const MetaClassDescription* type,
                                             const MetaMemberDescription* member, void* userData);
    static MetaOpResult MetaOperation_SerializeAsync(void* obj, const MetaClassDescription* type,
                                                     const MetaMemberDescription* member, void* userData);
    static MetaOpResult MetaOperation_SetObjectName(void* obj, const MetaClassDescription* type,
                                                    const MetaMemberDescription* member, void* userData);
    static MetaOpResult MetaOperation_AddToCache(void* obj, const MetaClassDescription* type,
                                                 const MetaMemberDescription* member, void* userData);
    static MetaOpResult MetaOperation_PreloadDependantResources(void* obj, const MetaClassDescription* type,
                                                                const MetaMemberDescription* member, void* userData);
    static void _OnAsyncCopyCompleteCallback(void* object, bool written);
    static void InternalGetMetaClassDescription(MetaClassDescription* description);

    int32_t mVersion = 0;
    uint64_t mSessionID;
    DCArray<PageEntry> mPages;
    String mName;
    uint32_t mLastEventID = 0;
    int32_t mEventStoragePageSize = 0;
    Map<unsigned int, unsigned int> mStorageIDs;
    CriticalSection mLock;
    // The storage's own cache record (uncounted: the record outlives the object it holds).
    HandleObjectInfo* mpObjInfo = nullptr;
    Ptr<EventStoragePage> mpCurrentPage;
    JobCallbacks::HandleBase mAsyncSaveJob;
    EventLogDiskMgr* mpDiskMgr;

private:
    // Adds with the storage's state held (the class's locks); whether the current page is now to be flushed.
    bool _AddEvent(const EventFilter& dataFilter, const EventLoggerEvent& event);
    // _FlushCurrentPage for a caller that holds the logger's lock and mLock (or is the delivery).
    void _FlushCurrentPageLocked();
    // Unloads the written pages whose writes have finished, from the first one still being written when it
    // was last called (and the kUnloadedPagesChecked before it, which a deletion may have moved there).
    void UnloadWrittenPages();
    static constexpr int kUnloadedPagesChecked = 4;
    int mFirstPageWriting = 0;
    int PageSize() const { return mEventStoragePageSize > 0 ? mEventStoragePageSize : EventStoragePage::kDefaultPageSize; }
    void DeletePageEntry(int index);
    void RemoveEventsFrom(EventStoragePage& page, unsigned int first, unsigned int last);
    void SetObjInfo(HandleObjectInfo* info);
};

inline void PtrModifyRefCount(EventStorage* storage, int delta) {
    std::atomic_ref<int32_t>(storage->mRefCount).fetch_add(delta, std::memory_order_relaxed);
}
