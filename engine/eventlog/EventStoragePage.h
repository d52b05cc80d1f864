#pragma once

#include <atomic>
#include <cstdint>

#include "eventlog/EventLoggerEvent.h"
#include "foundation/memory/LinearHeap.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/String.h"
#include "jobs/JobCallbacks.h"
#include "reflection/MetaForward.h"

class EventFilter;
class EventLogDiskMgr;
class EventStorage;
class MetaStream;

// A run of stored events of one EventStorage (resource extension "epage"). All its memory (events, their keys
// and entries, and the nodes of the lookup table) comes from its own linear heap; a table of 10007 buckets finds
// an event by its storage number.
//
// Stored event record (EventLoggerEvent::Serialize), the same in the binary and the JSON meta stream: the
// event's members mEventID and mMaxSeverity; then a block holding int key count H, int 0, for each key its
// Symbol, int entry count N and N uint8 kinds; then for each key an object named by its Symbol, marked as an
// array, holding for each entry an anonymous object with the value (Symbol, int64 or double by kind) and one
// with the int8 severity. A reader checks every count against the bytes left.
class EventStoragePage : public RefCountObj_DebugPtr {
public:
    static constexpr char kMetaTypeName[] = "EventStoragePage";
    static constexpr int kBucketCount = 10007;
    static constexpr int kDefaultPageSize = 8192;
    // Ready to flush: at least this many heap pages, and fewer bytes than this free in the newest.
    static constexpr int kFlushPageCount = 4;
    static constexpr int kFlushBytesFree = 2048;

    explicit EventStoragePage(int pageSize = kDefaultPageSize);
    ~EventStoragePage();
    EventStoragePage(const EventStoragePage&) = delete;
    EventStoragePage& operator=(const EventStoragePage&) = delete;

    bool IsReadyToFlush() const;
    EventLoggerEvent* FindEvent(unsigned int storageID) const;
    // Stores a filtered copy of a delivered event, numbered by the storage; null when the filter refuses it.
    // `spare` is not used. Called with the storage's lock held.
    EventLoggerEvent* AddEvent(EventStorage& storage, const EventFilter& dataFilter, EventLoggerEvent* spare,
                               const EventLoggerEvent& event);
    // Enters an event built in this page's heap into the table and the list; false without memory.
    bool _AddEvent(EventLoggerEvent* event);
    // Drops events from memory a whole heap page at a time, oldest first: down below the flush threshold, or
    // (all) every event.
    void FlushEvents(bool all);
    void RemoveEvent(EventLoggerEvent* event);
    int GetSizeOnDisk();
    void CopyFrom(const EventStoragePage& other);
    int GetEventCount() const { return mEventCount; }
    EventLoggerEvent* GetFirstEvent() const { return mpFirstEvent; }
    EventLoggerEvent* GetLastEvent() const { return mpLastEvent; }
    LinearHeap& GetHeap() { return mHeap; }

    // The page's members, its event count and its "Events" (the ".epage" sequence, also embedded in a
    // storage file). False for a bad stored page; the events read before the fault stay.
    bool SerializeEvents(MetaStream& stream);

    static MetaOpResult MetaOperation_Save(void* obj, const MetaClassDescription* type,
                                           const MetaMemberDescription* member, void* userData);
    static MetaOpResult MetaOperation_Copy(void* obj, const MetaClassDescription* type,
                                           const MetaMemberDescription* member, void* userData);
    static MetaOpResult MetaOperation_Delete(void* obj, const MetaClassDescription* type,
                                             const MetaMemberDescription* member, void* userData);
    static MetaOpResult MetaOperation_SerializeAsync(void* obj, const MetaClassDescription* type,
                                                     const MetaMemberDescription* member, void* userData);
    static void _OnAsyncCopyCompleteCallback(void* object, bool written);
    static void InternalGetMetaClassDescription(MetaClassDescription* description);

    struct Node {
        EventLoggerEvent* mpEvent;
        Node* mpNext;
    };

    int32_t mEventCount = 0;
    EventLoggerEvent* mpFirstEvent = nullptr;
    EventLoggerEvent* mpLastEvent = nullptr;
    Node** mEventTable = nullptr;
    LinearHeap mHeap;
    int32_t mPageSize;
    int32_t mVersion = 0;
    uint64_t mSessionID;
    JobCallbacks::HandleBase mAsyncSaveJob;
    String mFlushedNameOnDisk;
    EventLogDiskMgr* mpDiskMgr = nullptr;

private:
    void Link(EventLoggerEvent* event, Node* node);
    void Unlink(EventLoggerEvent* event);
};

inline void PtrModifyRefCount(EventStoragePage* page, int delta) {
    std::atomic_ref<int32_t>(page->mRefCount).fetch_add(delta, std::memory_order_relaxed);
}
