#include "eventlog/EventStoragePage.h"

#include <cstring>

#include "eventlog/EventLog.h"
#include "eventlog/EventLogDiskMgr.h"
#include "eventlog/EventLoggerImpl.h"
#include "eventlog/EventStorage.h"
#include "reflection/Console.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "resource/HandleObjectInfo.h"
#include "resource/HandleRegistration.h"
#include "resource/MetaLoadSave.h"
#include "resource/ResourceConcreteLocation.h"
#include "stream/DataStreamFactory.h"
#include "stream/MetaStream.h"

namespace {

constexpr Symbol kEventParentIDKey("EventParentID");

// Smallest stored forms: a key (its 8-byte Symbol and 4-byte count) and an event record (its two members and
// the block's size, key count and reserved word).
constexpr uint64_t kMinStoredKeyBytes = 12;
constexpr uint64_t kMinStoredEventBytes = 20;

// Whether a count read from the stream is sound: not negative, and the bytes left can hold that many items of
// `minBytes` each. A JSON stream has no byte count; its reader refuses what does not parse.
bool EventCountFits(MetaStream& stream, int32_t count, uint64_t minBytes, const char* what) {
    if (!stream.IsRead()) return true;
    bool fits = count >= 0;
    if (fits && stream.GetStreamType() == 0)
        fits = static_cast<uint64_t>(count) * minBytes <= stream.GetBytesLeftToRead();
    if (!fits) stream.Error(eMetaStreamError_Error, String("an event record's ") + String(what) +
                                                        String(" count exceeds the stream"));
    return fits;
}

bool EventStreamFailed(MetaStream& stream, const MetaStream::ReadMark& mark) {
    return stream.ReadFailedSince(mark, "an event record");
}

void SerializeEventValue(MetaStream& stream, EventData& data) {
    switch (data.mDataType) {
        case EventData::eSymbol: {
            Symbol value(static_cast<unsigned long long>(data.mValue.mSymbolCrc));
            stream.serialize_Symbol(value);
            data.mValue.mSymbolCrc = value.GetCRC();
            break;
        }
        case EventData::eInt: stream.serialize_int64(data.mValue.mInt); break;
        case EventData::eDouble: stream.serialize_double(data.mValue.mDouble); break;
        default: break;  // an unknown kind carries no value
    }
}

}  // namespace

// ---- The stored forms of the event types

void EventData::Serialize(MetaStream& stream) {
    stream.serialize_uint8(mDataType);
    char severity = static_cast<char>(mSeverity);
    stream.serialize_int8(severity);
    mSeverity = static_cast<int8_t>(severity);
    SerializeEventValue(stream, *this);
}

bool EventLoggerEvent::TypeHeader::Serialize(LinearHeap& heap, MetaStream& stream) {
    const MetaStream::ReadMark mark = stream.MarkRead();
    stream.serialize_Symbol(mType);
    int32_t count = mDataCount;
    stream.serialize_int32(count);
    if (EventStreamFailed(stream, mark)) return false;
    if (!stream.IsRead()) {
        for (EventData* d = mpFirstData; d; d = d->mpNext) d->Serialize(stream);
        return !EventStreamFailed(stream, mark);
    }
    if (!EventCountFits(stream, count, 2, "entry")) return false;
    for (int32_t i = 0; i < count; ++i) {
        EventData* data = EventHeapNew<EventData>(heap);
        if (!data) return false;
        data->Serialize(stream);
        if (EventStreamFailed(stream, mark)) return false;
        Append(data);
    }
    return true;
}

bool EventLoggerEvent::Serialize(EventStoragePage&, MetaStream& stream) {
    const MetaStream::ReadMark mark = stream.MarkRead();
    const bool reading = stream.IsRead();
    if (Meta::MetaOperation_SerializeAsync(this, MetaClassDescription_Typed<EventLoggerEvent>::GetMetaClassDescription(),
                                           nullptr, &stream) != eMetaOpResultSuccess ||
        EventStreamFailed(stream, mark))
        return false;
    stream.BeginBlock();
    int32_t keys = mTypeHeaderCount;
    int32_t reserved = 0;
    stream.serialize_int32(keys);
    stream.serialize_int32(reserved);
    bool ok = !EventStreamFailed(stream, mark) && EventCountFits(stream, keys, kMinStoredKeyBytes, "key");
    if (ok && reading) {
        for (int32_t k = 0; k < keys && ok; ++k) {
            Symbol key;
            int32_t entries = 0;
            stream.serialize_Symbol(key);
            stream.serialize_int32(entries);
            // Each entry holds at least its kind and its severity.
            ok = !EventStreamFailed(stream, mark) && EventCountFits(stream, entries, 2, "entry");
            TypeHeader* header = ok ? AppendTypeHeader(key) : nullptr;
            ok = ok && header != nullptr;
            for (int32_t e = 0; e < entries && ok; ++e) {
                EventData* data = EventHeapNew<EventData>(*mpHeap);
                ok = data != nullptr;
                if (!ok) break;
                stream.serialize_uint8(data->mDataType);
                header->Append(data);
            }
            ok = ok && !EventStreamFailed(stream, mark);
        }
    } else if (ok) {
        for (TypeHeader* h = mpFirstTypeHeader; h; h = h->mpNext) {
            int32_t entries = h->mDataCount;
            stream.serialize_Symbol(h->mType);
            stream.serialize_int32(entries);
            for (EventData* d = h->mpFirstData; d; d = d->mpNext) stream.serialize_uint8(d->mDataType);
        }
    }
    // The key objects are named for a text form (JSON) only: a binary stream names nothing, and its default
    // naming formats each key's hash as text (most of the cost of storing a page).
    const bool named = stream.GetStreamType() != 0;
    for (TypeHeader* h = ok ? mpFirstTypeHeader : nullptr; h && ok; h = h->mpNext) {
        if (named) stream.BeginSymbolObject(h->mType, h);
        stream.SetObjectAsArrayType();
        for (EventData* d = h->mpFirstData; d; d = d->mpNext) {
            int token = stream.BeginAnonObject(d);
            SerializeEventValue(stream, *d);
            stream.EndAnonObject(token);
            token = stream.BeginAnonObject(d);
            char severity = static_cast<char>(d->mSeverity);
            stream.serialize_int8(severity);
            d->mSeverity = static_cast<int8_t>(severity);
            stream.EndAnonObject(token);
        }
        if (named) stream.EndSymbolObject(h->mType);
        ok = !EventStreamFailed(stream, mark);
    }
    stream.EndBlock();
    return ok && !EventStreamFailed(stream, mark);
}

void EventLoggerEvent::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<EventLoggerEvent>(d, {}, META_MEMBER(EventLoggerEvent, mEventID, 0),
                                   META_MEMBER(EventLoggerEvent, mMaxSeverity, 0));
}

// ---- The page

EventStoragePage::EventStoragePage(int pageSize)
    : mHeap(pageSize > 0 ? pageSize : kDefaultPageSize, eHeapType_Default),
      mPageSize(pageSize > 0 ? pageSize : kDefaultPageSize),
      mSessionID(EventLoggerImpl::GetSessionID()) {
    mEventTable = new Node*[kBucketCount]();
}

EventStoragePage::~EventStoragePage() {
    if (!mAsyncSaveJob.IsEmpty() && JobCallbacks::Get()) JobCallbacks::Get()->Wait(mAsyncSaveJob, 0);
    mpFirstEvent = mpLastEvent = nullptr;
    mEventCount = 0;
    delete[] mEventTable;
    mHeap.ReleaseAll();
}

bool EventStoragePage::IsReadyToFlush() const {
    return mHeap.GetPageCount() >= kFlushPageCount && mHeap.GetCurrentPageBytesFree() < kFlushBytesFree;
}

EventLoggerEvent* EventStoragePage::FindEvent(unsigned int storageID) const {
    if (storageID == 0) return nullptr;
    for (Node* n = mEventTable[storageID % kBucketCount]; n; n = n->mpNext)
        if (n->mpEvent->mEventID == storageID) return n->mpEvent;
    return nullptr;
}

bool EventStoragePage::_AddEvent(EventLoggerEvent* event) {
    Node* node = EventHeapNew<Node>(mHeap);
    if (!node) return false;
    node->mpEvent = event;
    Link(event, node);
    return true;
}

void EventStoragePage::Link(EventLoggerEvent* event, Node* node) {
    Node*& bucket = mEventTable[event->mEventID % kBucketCount];
    node->mpNext = bucket;
    bucket = node;
    event->mpNext = nullptr;
    event->mpPrev = mpLastEvent;
    if (mpLastEvent)
        mpLastEvent->mpNext = event;
    else
        mpFirstEvent = event;
    mpLastEvent = event;
    ++mEventCount;
}

EventLoggerEvent* EventStoragePage::AddEvent(EventStorage& storage, const EventFilter& dataFilter, EventLoggerEvent*,
                                             const EventLoggerEvent& event) {
    if (!dataFilter.MatchEvent(event)) return nullptr;
    const unsigned int parentID = event.mpParent ? storage._ReserveStorageID(event.mpParent.get()) : 0;
    const bool keepAll = dataFilter.AcceptsEveryType();
    const bool parentLink = parentID != 0 && (keepAll || dataFilter.MatchType(kEventParentIDKey));

    // The copy, its keys and entries and its table node take one block of the heap.
    constexpr size_t kEventBytes = (sizeof(EventLoggerEvent) + 15) & ~size_t{15};
    constexpr size_t kHeaderBytes = (sizeof(EventLoggerEvent::TypeHeader) + 15) & ~size_t{15};
    constexpr size_t kEntryBytes = (sizeof(EventData) + 15) & ~size_t{15};
    constexpr size_t kNodeBytes = (sizeof(Node) + 15) & ~size_t{15};
    size_t bytes = kEventBytes + kNodeBytes + (parentLink ? kHeaderBytes + kEntryBytes : 0);
    for (const EventLoggerEvent::TypeHeader* h = event.mpFirstTypeHeader; h; h = h->mpNext)
        if (keepAll || dataFilter.MatchType(h->mType))
            bytes += kHeaderBytes + kEntryBytes * static_cast<size_t>(h->mDataCount);
    if (bytes > 0x7fffffff) return nullptr;
    char* block = static_cast<char*>(mHeap.BumpAllocate(static_cast<uint32_t>(bytes), 16));
    if (!block) return nullptr;

    EventLoggerEvent* copy = new (block) EventLoggerEvent(mHeap);
    Node* node = new (block + kEventBytes) Node{copy, nullptr};
    char* next = block + kEventBytes + kNodeBytes;
    copy->mMaxSeverity = event.mMaxSeverity;
    copy->mPauseCount = event.mPauseCount;
    copy->mEventID = storage._ReserveAndReleaseStorageID(&event);

    // The keys are laid down in their final order, each followed by its entries, linked as they go. The parent
    // link leads, as a new key of a live event would.
    EventLoggerEvent::TypeHeader* last = nullptr;
    int32_t keys = 0;
    auto placeHeader = [&](const Symbol& key) {
        auto* header = new (next) EventLoggerEvent::TypeHeader();
        next += kHeaderBytes;
        header->mType = key;
        header->mpPrev = last;
        if (last)
            last->mpNext = header;
        else
            copy->mpFirstTypeHeader = header;
        last = header;
        ++keys;
        copy->mKeyMask |= EventLoggerEvent::KeyBit(key);
        return header;
    };
    if (parentLink) {
        EventLoggerEvent::TypeHeader* header = placeHeader(kEventParentIDKey);
        auto* entry = new (next) EventData(static_cast<long long>(parentID), eEventSeverity_Quiet);
        next += kEntryBytes;
        header->mpFirstData = header->mpLastData = entry;
        header->mDataCount = 1;
    }
    for (const EventLoggerEvent::TypeHeader* h = event.mpFirstTypeHeader; h; h = h->mpNext) {
        if (!keepAll && !dataFilter.MatchType(h->mType)) continue;
        EventLoggerEvent::TypeHeader* header = placeHeader(h->mType);
        EventData* previous = nullptr;
        int32_t entries = 0;
        for (const EventData* d = h->mpFirstData; d; d = d->mpNext) {
            auto* entry = new (next) EventData(*d);
            next += kEntryBytes;
            entry->mpPrev = previous;
            entry->mpNext = nullptr;
            if (previous)
                previous->mpNext = entry;
            else
                header->mpFirstData = entry;
            previous = entry;
            ++entries;
        }
        header->mpLastData = previous;
        header->mDataCount = entries;
    }
    copy->mpLastTypeHeader = last;
    copy->mTypeHeaderCount = keys;
    Link(copy, node);
    return copy;
}

void EventStoragePage::Unlink(EventLoggerEvent* event) {
    for (Node** link = &mEventTable[event->mEventID % kBucketCount]; *link; link = &(*link)->mpNext) {
        if ((*link)->mpEvent == event) {
            *link = (*link)->mpNext;
            break;
        }
    }
    if (event->mpPrev)
        event->mpPrev->mpNext = event->mpNext;
    else
        mpFirstEvent = event->mpNext;
    if (event->mpNext)
        event->mpNext->mpPrev = event->mpPrev;
    else
        mpLastEvent = event->mpPrev;
    event->mpPrev = event->mpNext = nullptr;
    --mEventCount;
}

void EventStoragePage::RemoveEvent(EventLoggerEvent* event) {
    if (event) Unlink(event);
}

void EventStoragePage::FlushEvents(bool all) {
    while (IsReadyToFlush() || (all && mpFirstEvent)) {
        // Events are listed in the order of their allocation and the heap fills its pages in list order, so the
        // oldest page's events lead the list: the walk ends at the first event past it.
        const int base = mHeap.GetBasePageIndex();
        while (mpFirstEvent && mHeap.GetPageIndexForAlloc(mpFirstEvent) == base) Unlink(mpFirstEvent);
        const int before = mHeap.GetPageCount();
        if (before == 0 || mHeap.FreeFirstPage() == before) break;
    }
}

void EventStoragePage::CopyFrom(const EventStoragePage& other) {
    mVersion = other.mVersion;
    mSessionID = other.mSessionID;
    for (const EventLoggerEvent* e = other.mpFirstEvent; e; e = e->mpNext) {
        EventLoggerEvent* copy = EventHeapNew<EventLoggerEvent>(mHeap, mHeap);
        if (!copy) return;
        copy->CopyFrom(*e);
        if (!_AddEvent(copy)) return;
    }
}

int EventStoragePage::GetSizeOnDisk() {
    Ptr<DataStream> memory =
        DataStreamFactory::CreateMemoryStream(Symbol("EventStoragePage::GetApproxSizeOnDisk()"), nullptr);
    if (!memory) return 0;
    MetaStreamParams params;
    params.mbCompress = true;
    MetaStream stream;
    if (!stream.Attach(memory, eMetaStream_Write, params)) return 0;
    Meta::SerializeBothPasses(this, MetaClassDescription_Typed<EventStoragePage>::GetMetaClassDescription(), &stream);
    return static_cast<int>(stream.Close());
}

bool EventStoragePage::SerializeEvents(MetaStream& stream) {
    const MetaStream::ReadMark mark = stream.MarkRead();
    if (Meta::MetaOperation_SerializeAsync(this, MetaClassDescription_Typed<EventStoragePage>::GetMetaClassDescription(),
                                           nullptr, &stream) != eMetaOpResultSuccess ||
        EventStreamFailed(stream, mark))
        return false;
    int32_t count = mEventCount;
    stream.serialize_int32(count);
    if (EventStreamFailed(stream, mark) || !EventCountFits(stream, count, kMinStoredEventBytes, "event")) return false;
    stream.BeginObject("Events", nullptr);
    stream.SetObjectAsArrayType();
    bool ok = true;
    if (stream.IsRead()) {
        for (int32_t i = 0; i < count && ok; ++i) {
            EventLoggerEvent* event = EventHeapNew<EventLoggerEvent>(mHeap, mHeap);
            ok = event != nullptr && event->Serialize(*this, stream) && _AddEvent(event);
        }
    } else {
        for (EventLoggerEvent* e = mpFirstEvent; e && ok; e = e->mpNext) {
            const int token = stream.BeginAnonObject(e);
            ok = e->Serialize(*this, stream);
            stream.EndAnonObject(token);
        }
    }
    stream.EndObject("Events");
    return ok;
}

// ---- Meta operations

MetaOpResult EventStoragePage::MetaOperation_SerializeAsync(void* obj, const MetaClassDescription*,
                                                           const MetaMemberDescription*, void* userData) {
    auto* page = static_cast<EventStoragePage*>(obj);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!page || !stream) return eMetaOpResultFailure;
    if (page->SerializeEvents(*stream)) return eMetaOpResultSuccess;
    // The file's name is among the members read first; a page cut before it is named by its stream.
    if (stream->IsRead())
        Console_Printf("EventStoragePage: bad event record in %s\n", page->mFlushedNameOnDisk.empty()
                                                                          ? stream->GetName().CRCAsCstr()
                                                                          : page->mFlushedNameOnDisk.c_str());
    return eMetaOpResultFailure;
}

void EventStoragePage::_OnAsyncCopyCompleteCallback(void* object, bool) {
    if (auto* page = static_cast<EventStoragePage*>(object)) page->mAsyncSaveJob.Clear();
}

MetaOpResult EventStoragePage::MetaOperation_Save(void* obj, const MetaClassDescription* type,
                                                  const MetaMemberDescription* member, void* userData) {
    auto* page = static_cast<EventStoragePage*>(obj);
    auto* save = static_cast<Meta::SaveInfo*>(userData);
    if (!page || !save) return eMetaOpResultFailure;
    // The event log writes its own pages, under the page's own name.
    const EngineFileWriter writer(EngineFileWriter::kEventStorage);
    if (save->mResourceText.empty() && Symbol(page->mFlushedNameOnDisk) == save->mResourceName)
        save->mResourceText = page->mFlushedNameOnDisk;
    int size = 0;
    if (page->mpDiskMgr) {
        size = page->GetSizeOnDisk();
        if (!page->mpDiskMgr->FreeDiskSpaceExists(page->mFlushedNameOnDisk, size)) return eMetaOpResultFailure;
    }
    save->mStreamParams.mbCompress = true;
    if (!Meta::AsyncSave(obj, type, member, save, &page->mAsyncSaveJob, &_OnAsyncCopyCompleteCallback))
        return eMetaOpResultFailure;
    if (page->mpDiskMgr && EventLogDiskMgr::Get()) EventLogDiskMgr::Get()->UpdateEntry(page->mFlushedNameOnDisk, size);
    return eMetaOpResultSuccess;
}

MetaOpResult EventStoragePage::MetaOperation_Copy(void*, const MetaClassDescription* type,
                                                  const MetaMemberDescription* member, void* userData) {
    auto* copy = static_cast<Meta::CopyInfo*>(userData);
    if (!copy || !copy->mpSourceInfo || !copy->mpDestLocation) return eMetaOpResultFailure;
    const EngineFileWriter writer(EngineFileWriter::kEventStorage);
    HandleObjectInfo* source = copy->mpSourceInfo;
    source->EnsureIsLoaded();
    auto* from = static_cast<EventStoragePage*>(source->mpObject.load());
    if (!from) return eMetaOpResultFailure;
    if (!copy->mpDestLocation->Create(copy->mDestName, eResourceAccess_Write)) return eMetaOpResultFailure;
    auto* page = new EventStoragePage(kDefaultPageSize);
    page->mpDiskMgr = from->mpDiskMgr;
    page->CopyFrom(*from);
    copy->mpNewObject = page;
    Meta::SaveInfo save;
    save.mResourceName = Symbol(copy->mDestName.c_str());
    save.mResourceText = copy->mDestName;
    save.mpLocation = copy->mpDestLocation;
    return MetaOperation_Save(page, type, member, &save);
}

MetaOpResult EventStoragePage::MetaOperation_Delete(void* obj, const MetaClassDescription* type,
                                                    const MetaMemberDescription* member, void* userData) {
    auto* page = static_cast<EventStoragePage*>(obj);
    if (page && !page->mAsyncSaveJob.IsEmpty() && JobCallbacks::Get()) JobCallbacks::Get()->Cancel(page->mAsyncSaveJob, 0);
    const EngineFileWriter writer(EngineFileWriter::kEventStorage);
    return Meta::MetaOperation_Delete(obj, type, member, userData);
}

void EventStoragePage::InternalGetMetaClassDescription(MetaClassDescription* d) {
    EngineFileReader::DeclareType(d, EngineFileWriter::kEventStorage);
    MetaDescribe<EventStoragePage>(d, {.mpExtension = "epage"}, META_MEMBER(EventStoragePage, mVersion, 0),
                                   META_MEMBER(EventStoragePage, mSessionID, 0),
                                   META_MEMBER(EventStoragePage, mFlushedNameOnDisk, 0),
                                   MetaOp{eMetaOpSave, &EventStoragePage::MetaOperation_Save},
                                   MetaOp{eMetaOpCopy, &EventStoragePage::MetaOperation_Copy},
                                   MetaOp{eMetaOpDelete, &EventStoragePage::MetaOperation_Delete},
                                   MetaOp{eMetaOpSerializeAsync, &EventStoragePage::MetaOperation_SerializeAsync});
}

VH_DEFINE_HANDLE_REGISTRATION(EventStoragePage)
