#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/EventLogger.h"
#include "foundation/memory/LinearHeap.h"
#include "foundation/memory/Ptr.h"
#include "reflection/MetaForward.h"

class EventStoragePage;

// An unlinked entry at `memory` holding `data`'s kind, severity and value. Copied member by member: `data` is
// mostly an entry the caller has just built on its stack, and a copy in wide moves would have to wait for the
// caller's narrower stores to reach the cache before it could read them back.
inline EventData* PlaceEventEntry(void* memory, const EventData& data) {
    auto* entry = new (memory) EventData();
    entry->mDataType = data.mDataType;
    entry->mSeverity = data.mSeverity;
    entry->mValue.mSymbolCrc = data.mValue.mSymbolCrc;
    return entry;
}

// One logged event: its keys ("types"), each with its entries, all allocated from one linear heap (the
// thread's for a live event, a storage page's for a stored copy). Counted pointers never delete an event:
// its memory returns with its heap's pages.
class EventLoggerEvent : public RefCountObj_DebugPtr {
public:
    static constexpr char kMetaTypeName[] = "EventLoggerEvent";

    // The entries of one key.
    class TypeHeader {
    public:
        TypeHeader() = default;
        // The first entry of the same kind and equal value, or null.
        EventData* Find(const EventData& data) const;
        // Takes `other`'s key and appends copies of all its entries, allocated from `heap`; false when the heap
        // is out of memory (the entries copied so far stay).
        bool CopyFrom(LinearHeap& heap, const TypeHeader& other);
        // Appends an entry (already allocated) at the end.
        void Append(EventData* data);
        uint64_t ComputeCRC(uint64_t seed) const;
        // The standalone form: the key, an int count and each entry's standalone form.
        bool Serialize(LinearHeap& heap, MetaStream& stream);

        TypeHeader* mpPrev = nullptr;
        TypeHeader* mpNext = nullptr;
        Symbol mType;
        int32_t mDataCount = 0;
        EventData* mpFirstData = nullptr;
        EventData* mpLastData = nullptr;
    };

    explicit EventLoggerEvent(LinearHeap& heap) : mpHeap(&heap) {}
    EventLoggerEvent(const EventLoggerEvent&) = delete;
    EventLoggerEvent& operator=(const EventLoggerEvent&) = delete;

    // The bit of a key in mKeyMask.
    static uint64_t KeyBit(const Symbol& key) { return uint64_t{1} << (key.GetCRC() & 63); }

    // The key's header, made and put at the front when missing (null when the heap is out of memory).
    TypeHeader* GetTypeHeader(const Symbol& key);
    TypeHeader* FindTypeHeader(const Symbol& key) const;
    // A new header for `key` at the end of the list (stored records keep their order).
    TypeHeader* AppendTypeHeader(const Symbol& key);
    // Adds data by the update type; the entry that holds it, or null when the heap is out of memory.
    EventData* AddData(const Symbol& key, const EventData& data, EventDataUpdateType update) {
        return (mKeyMask & KeyBit(key)) == 0 ? AddDataToNewKey(key, data) : AddDataToKeys(key, data, update);
    }
    void Pause(bool on) { mPauseCount += on ? 1 : -1; }
    bool Paused() const { return mPauseCount > 0; }
    // Copies the severity, numbers, parent and pause count, then every header of `other` in its order, from
    // this event's heap.
    EventLoggerEvent& CopyFrom(const EventLoggerEvent& other);
    uint64_t ComputeCRC(uint64_t seed) const;
    // The stored record (eventlog/EventStoragePage.h). False when a record read back is bad.
    bool Serialize(EventStoragePage& page, MetaStream& stream);
    void DebugDump() {}

    static void InternalGetMetaClassDescription(MetaClassDescription* description);

    // ListNode links: the thread's event stack, or a storage page's event list.
    EventLoggerEvent* mpPrev = nullptr;
    EventLoggerEvent* mpNext = nullptr;

    uint32_t mEventID = 0;
    int32_t mMaxSeverity = eEventSeverity_NoData;
    int32_t mTypeHeaderCount = 0;
    TypeHeader* mpFirstTypeHeader = nullptr;
    TypeHeader* mpLastTypeHeader = nullptr;
    Ptr<EventLoggerEvent> mpParent;
    LinearHeap* mpHeap;
    int32_t mPauseCount = 0;
    // KeyBit of every key the event holds: most keys an event is given are new to it, and a clear bit says so
    // without walking the headers. Whatever adds a header sets its bit.
    uint64_t mKeyMask = 0;

private:
    // Names a new header `key` and links it in front of the event's keys.
    void LinkTypeHeaderFirst(TypeHeader* header, const Symbol& key) {
        header->mType = key;
        header->mpNext = mpFirstTypeHeader;
        if (mpFirstTypeHeader)
            mpFirstTypeHeader->mpPrev = header;
        else
            mpLastTypeHeader = header;
        mpFirstTypeHeader = header;
        ++mTypeHeaderCount;
        mKeyMask |= KeyBit(key);
    }
    // A key the event does not hold yet: the key and its first entry share one block of the heap.
    EventData* AddDataToNewKey(const Symbol& key, const EventData& data) {
        constexpr size_t kHeaderBytes = (sizeof(TypeHeader) + 15) & ~size_t{15};
        void* block = mpHeap->BumpAllocate(static_cast<uint32_t>(kHeaderBytes + sizeof(EventData)), 16);
        if (!block) return nullptr;
        auto* header = new (block) TypeHeader();
        LinkTypeHeaderFirst(header, key);
        EventData* entry = PlaceEventEntry(static_cast<char*>(block) + kHeaderBytes, data);
        header->mpFirstData = header->mpLastData = entry;
        header->mDataCount = 1;
        if (entry->mSeverity > mMaxSeverity) mMaxSeverity = entry->mSeverity;
        return entry;
    }
    // The rest of AddData: the key's header is looked for first.
    EventData* AddDataToKeys(const Symbol& key, const EventData& data, EventDataUpdateType update);
};

inline void EventLoggerEvent::TypeHeader::Append(EventData* data) {
    data->mpNext = nullptr;
    data->mpPrev = mpLastData;
    if (mpLastData)
        mpLastData->mpNext = data;
    else
        mpFirstData = data;
    mpLastData = data;
    ++mDataCount;
}

inline void PtrModifyRefCount(EventLoggerEvent* event, int delta) {
    std::atomic_ref<int32_t>(event->mRefCount).fetch_add(delta, std::memory_order_relaxed);
}

// Allocations of the event types: 16-byte aligned blocks of a linear heap, never destroyed one by one.
template <class T, class... Args>
T* EventHeapNew(LinearHeap& heap, Args&&... args) {
    void* memory = heap.BumpAllocate(sizeof(T), 16);
    return memory ? new (memory) T(std::forward<Args>(args)...) : nullptr;
}
