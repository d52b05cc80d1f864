#include "eventlog/EventLoggerEvent.h"

#include "foundation/text/CRC64.h"

EventData* EventLoggerEvent::TypeHeader::Find(const EventData& data) const {
    for (EventData* d = mpFirstData; d; d = d->mpNext)
        if (*d == data) return d;
    return nullptr;
}

bool EventLoggerEvent::TypeHeader::CopyFrom(LinearHeap& heap, const TypeHeader& other) {
    mType = other.mType;
    for (const EventData* d = other.mpFirstData; d; d = d->mpNext) {
        EventData* copy = EventHeapNew<EventData>(heap, *d);
        if (!copy) return false;
        Append(copy);
    }
    return true;
}

uint64_t EventLoggerEvent::TypeHeader::ComputeCRC(uint64_t seed) const {
    uint8_t key[8];
    const uint64_t crc = mType.GetCRC();
    for (int i = 0; i < 8; ++i) key[i] = static_cast<uint8_t>(crc >> (8 * i));
    seed = CRC64(seed, key, sizeof key);
    for (const EventData* d = mpFirstData; d; d = d->mpNext) seed = d->ComputeCRC(seed);
    return seed;
}

EventLoggerEvent::TypeHeader* EventLoggerEvent::FindTypeHeader(const Symbol& key) const {
    if ((mKeyMask & KeyBit(key)) == 0) return nullptr;
    for (TypeHeader* h = mpFirstTypeHeader; h; h = h->mpNext)
        if (h->mType == key) return h;
    return nullptr;
}

EventLoggerEvent::TypeHeader* EventLoggerEvent::GetTypeHeader(const Symbol& key) {
    if (TypeHeader* found = FindTypeHeader(key)) return found;
    TypeHeader* header = EventHeapNew<TypeHeader>(*mpHeap);
    if (!header) return nullptr;
    LinkTypeHeaderFirst(header, key);
    return header;
}

EventLoggerEvent::TypeHeader* EventLoggerEvent::AppendTypeHeader(const Symbol& key) {
    TypeHeader* header = EventHeapNew<TypeHeader>(*mpHeap);
    if (!header) return nullptr;
    header->mType = key;
    header->mpPrev = mpLastTypeHeader;
    if (mpLastTypeHeader)
        mpLastTypeHeader->mpNext = header;
    else
        mpFirstTypeHeader = header;
    mpLastTypeHeader = header;
    ++mTypeHeaderCount;
    mKeyMask |= KeyBit(key);
    return header;
}

EventData* EventLoggerEvent::AddDataToKeys(const Symbol& key, const EventData& data, EventDataUpdateType update) {
    TypeHeader* header = FindTypeHeader(key);
    if (!header) return AddDataToNewKey(key, data);
    EventData* entry = nullptr;
    if (update != eEventDataUpdate_Add && header->mpFirstData) {
        entry = header->mpFirstData;
        entry->Update(data, update);
    } else if (update == eEventDataUpdate_Add && data.mDataType == EventData::eSymbol &&
               (entry = header->Find(data)) != nullptr) {
        entry->Update(data, update);
    } else {
        void* memory = mpHeap->BumpAllocate(sizeof(EventData), 16);
        if (!memory) return nullptr;
        entry = PlaceEventEntry(memory, data);
        header->Append(entry);
    }
    if (entry->mSeverity > mMaxSeverity) mMaxSeverity = entry->mSeverity;
    return entry;
}

EventLoggerEvent& EventLoggerEvent::CopyFrom(const EventLoggerEvent& other) {
    mMaxSeverity = other.mMaxSeverity;
    mEventID = other.mEventID;
    mpParent = other.mpParent;
    mPauseCount = other.mPauseCount;
    for (const TypeHeader* h = other.mpFirstTypeHeader; h; h = h->mpNext) {
        TypeHeader* copy = AppendTypeHeader(h->mType);
        if (!copy || !copy->CopyFrom(*mpHeap, *h)) break;
    }
    return *this;
}

uint64_t EventLoggerEvent::ComputeCRC(uint64_t seed) const {
    for (const TypeHeader* h = mpFirstTypeHeader; h; h = h->mpNext) seed = h->ComputeCRC(seed);
    return seed;
}
