#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "EventLogFixture.h"
#include "eventlog/EventStoragePage.h"
#include "stream/DataStreamFactory.h"
#include "stream/MetaStream.h"
#include "stream/MetaStream_JSON.h"

namespace {

using eventlogtest::EventStoreFixture;
using eventlogtest::LogEvent;

constexpr Symbol kParentKey("EventParentID");

// The bytes a memory stream holds.
std::vector<uint8_t> BytesOf(const Ptr<DataStream>& stream) {
    std::vector<uint8_t> bytes(stream->GetSize());
    DataStreamOp op;
    op.mpBuffer = bytes.data();
    op.mSize = static_cast<uint32_t>(bytes.size());
    op.mPosition = 0;
    stream->Read(op);
    return bytes;
}

std::vector<uint8_t> Hex(const char* text) {
    std::vector<uint8_t> bytes;
    for (const char* p = text; *p;) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
        p += 2;
    }
    return bytes;
}

class EventRecordTest : public EventStoreFixture {};

TEST_F(EventRecordTest, BinaryRecordBytes) {
    EventStoragePage page;
    EventLoggerEvent* event = EventHeapNew<EventLoggerEvent>(page.GetHeap(), page.GetHeap());
    event->mEventID = 1;
    event->AddData(Symbol("Time On Boot"), EventData(1700000000ll, eEventSeverity_Normal), eEventDataUpdate_Add);
    ASSERT_EQ(Symbol("Time On Boot").GetCRC(), 0x5645D35410F2C0BEull);
    Ptr<DataStream> memory = DataStreamFactory::CreateMemoryStream(Symbol("record"), nullptr);
    MetaStream stream;
    ASSERT_TRUE(stream.Attach(memory, eMetaStream_Write, {}));
    ASSERT_TRUE(event->Serialize(page, stream));
    stream.Close();
    const std::vector<uint8_t> bytes = BytesOf(memory);
    const std::vector<uint8_t> block = Hex("22000000 01000000 00000000 bec0f21054d34556 01000000 01 00f1536500000000 0a");
    // The two members (number 1, severity 10), then the block.
    std::vector<uint8_t> expected = Hex("01000000 0a000000");
    expected.insert(expected.end(), block.begin(), block.end());
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), expected.begin(), expected.end()), bytes.end());
}

// Keys "A" (two integers) and "B" (a Symbol) come back in order with kinds, values and severities.
TEST_F(EventRecordTest, RecordRoundTripsInBinaryAndJson) {
    for (const bool json : {false, true}) {
        EventStoragePage page;
        EventLoggerEvent* event = EventHeapNew<EventLoggerEvent>(page.GetHeap(), page.GetHeap());
        event->mEventID = 9;
        EventLoggerEvent::TypeHeader* a = event->AppendTypeHeader(Symbol("A"));
        a->Append(EventHeapNew<EventData>(page.GetHeap(), EventData(-4, eEventSeverity_Normal)));
        a->Append(EventHeapNew<EventData>(page.GetHeap(), EventData(7, eEventSeverity_Critical)));
        EventLoggerEvent::TypeHeader* b = event->AppendTypeHeader(Symbol("B"));
        b->Append(EventHeapNew<EventData>(page.GetHeap(), EventData(Symbol("value"), eEventSeverity_Quiet)));
        event->mMaxSeverity = 30;

        Ptr<DataStream> memory = DataStreamFactory::CreateMemoryStream(Symbol("record"), nullptr);
        std::unique_ptr<MetaStream> writer(json ? new MetaStream_JSON(MetaStream_JSON::eJSONMode_StreamData) : new MetaStream);
        ASSERT_TRUE(writer->Attach(memory, eMetaStream_Write, {})) << json;
        ASSERT_TRUE(event->Serialize(page, *writer)) << json;
        writer->Close();
        const std::vector<uint8_t> bytes = BytesOf(memory);
        std::vector<uint8_t> copyBytes = bytes;

        std::unique_ptr<MetaStream> reader(json ? new MetaStream_JSON(MetaStream_JSON::eJSONMode_StreamData) : new MetaStream);
        Ptr<DataStream> source = DataStreamFactory::CreateMemoryStream(Symbol("record"), copyBytes.data(), copyBytes.size());
        ASSERT_TRUE(reader->Attach(source, eMetaStream_Read, {})) << json;
        EventStoragePage other;
        EventLoggerEvent read(other.GetHeap());
        ASSERT_TRUE(read.Serialize(other, *reader)) << json;
        EXPECT_EQ(read.mEventID, 9u);
        EXPECT_EQ(read.mMaxSeverity, 30);
        ASSERT_EQ(read.mTypeHeaderCount, 2);
        EXPECT_EQ(read.mpFirstTypeHeader->mType, Symbol("A"));
        EXPECT_EQ(read.mpLastTypeHeader->mType, Symbol("B"));
        EXPECT_EQ(read.ComputeCRC(0), event->ComputeCRC(0)) << json;
    }
}

// ---- The storage

EventFilter FilterOf(std::initializer_list<const char*> include) {
    EventFilter filter;
    for (const char* key : include) filter.AddIncludeType(Symbol(key));
    return filter;
}

TEST_F(EventStoreFixture, ChildStoredBeforeParentReservesItsNumber) {
    for (const bool withParentKey : {true, false}) {
        Handle<EventStorage> handle = MakeStorage(withParentKey ? "a.estore" : "b.estore");
        EventLog_Store sink;
        sink.SetStorage(handle);
        if (withParentKey) {
            sink.mDataFilter.AddIncludeType(Symbol("Key"));
            sink.mDataFilter.AddIncludeType(kParentKey);
        } else {
            sink.mDataFilter.AddIncludeType(Symbol("Key"));
        }
        EventLogger::BeginEvent(__FILE__, __LINE__);
        EventLogger::AddEventData(Symbol("Key"), 1, eEventSeverity_Normal, eEventDataUpdate_Add);
        LogEvent({"Key"}, 2);
        EventLogger::EndEvent();
        EventStorage* storage = handle.GetObject();
        EventLoggerEvent* child = storage->FindEvent(2);
        EventLoggerEvent* parent = storage->FindEvent(1);
        ASSERT_NE(child, nullptr);
        ASSERT_NE(parent, nullptr);
        EXPECT_EQ(parent->FindTypeHeader(Symbol("Key"))->mpFirstData->AsInt(), 1);
        const EventLoggerEvent::TypeHeader* link = child->FindTypeHeader(kParentKey);
        if (withParentKey) {
            ASSERT_NE(link, nullptr);
            EXPECT_EQ(link->mpFirstData->AsInt(), 1);
        } else {
            EXPECT_EQ(link, nullptr);
        }
        EXPECT_EQ(child->FindTypeHeader(Symbol("EventFrame")), nullptr);  // dropped by the data filter
        EXPECT_TRUE(storage->mStorageIDs.empty());
    }
}

TEST_F(EventStoreFixture, StoringSinkFilters) {
    Handle<EventStorage> handle = MakeStorage("s.estore");
    {
        EventLog_Store empty;  // no storage: answers 1, stores nothing
        LinearHeap heap(4096, eHeapType_Default);
        EventLoggerEvent event(heap);
        event.AddData(Symbol("Key"), EventData(1, eEventSeverity_Normal), eEventDataUpdate_Add);
        EXPECT_EQ(empty.OnEvent(event), 1);
    }
    EventLog_Store sink;
    sink.SetStorage(handle);
    // Empty filters: everything of a frame's event is kept.
    EventLogger::BeginEvent(__FILE__, __LINE__);
    EventLogger::AddEventData(Symbol("Frame Time"), 0.016, eEventSeverity_Normal, eEventDataUpdate_Replace);
    EventLogger::AddEventData(Symbol("Frame"), 12, eEventSeverity_Quiet, eEventDataUpdate_Replace);
    EventLogger::EndEvent();
    EventStorage* storage = handle.GetObject();
    EventLoggerEvent* frame = storage->FindEvent(1);
    ASSERT_NE(frame, nullptr);
    EXPECT_NE(frame->FindTypeHeader(Symbol("Frame")), nullptr);
    EXPECT_NE(frame->FindTypeHeader(Symbol("EventFrame")), nullptr);

    // Both filters "Saving": only those entries; an event without "Saving" is not stored.
    sink.mEventFilter = FilterOf({"Saving"});
    sink.mDataFilter = FilterOf({"Saving"});
    LogEvent({"Saving", "Frame"});
    LogEvent({"Frame"});
    EXPECT_EQ(storage->GetLastEventID(), 2u);
    EventLoggerEvent* saving = storage->FindEvent(2);
    ASSERT_NE(saving, nullptr);
    EXPECT_EQ(saving->mTypeHeaderCount, 1);
    EXPECT_EQ(saving->mpFirstTypeHeader->mType, Symbol("Saving"));
}

// Stores `count` outermost events with one "Key" entry each.
void StoreEvents(int count) {
    for (int i = 0; i < count; ++i) LogEvent({"Key"}, i);
}

std::vector<uint32_t> Walk(EventStorage& storage) {
    std::vector<uint32_t> ids;
    for (EventStorage::iterator it = storage.begin(); it != storage.end(); ++it) ids.push_back((*it).mEventID);
    return ids;
}

TEST_F(EventStoreFixture, FlushWritesNamedPagesOnce) {
    Handle<EventStorage> handle = MakeStorage("log.estore");
    EventLog_Store sink;
    sink.mEventFilter.AddIncludeType(Symbol("Key"));
    sink.SetStorage(handle);
    StoreEvents(57);
    EventStorage* storage = handle.GetObject();
    storage->_FlushCurrentPage();
    WaitForJobs();
    ASSERT_EQ(storage->GetPageCount(), 1);
    EXPECT_EQ(storage->GetPage(0).mMaxEventID, 57u);
    EXPECT_TRUE(FileExists("log_Page57.epage"));
    EXPECT_EQ(storage->GetCurrentPage(), nullptr);
    storage->_FlushCurrentPage();
    EXPECT_EQ(storage->GetPageCount(), 1);

    // The page reads back from its file.
    HandleObjectInfo* info = storage->GetPage(0).mhPage.GetHandleObjectInfo();
    ASSERT_NE(info, nullptr);
    info->Unload();
    EventLoggerEvent* event = storage->FindEvent(30);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->FindTypeHeader(Symbol("Key"))->mpFirstData->AsInt(), 29);
    EXPECT_EQ(storage->FindEvent(58), nullptr);

    // A record whose key count exceeds the bytes left fails the page's load.
    info->Unload();
    std::string bytes = ReadFile("log_Page57.epage");
    const uint64_t key = Symbol("Key").GetCRC();
    const size_t at = bytes.find(std::string(reinterpret_cast<const char*>(&key), 8));
    ASSERT_NE(at, std::string::npos);
    ASSERT_GE(at, 8u);
    bytes[at - 5] = 0x7f;  // the high byte of the key count before the reserved word
    WriteFile("log_Page57.epage", bytes);
    EXPECT_EQ(storage->FindEvent(30), nullptr);
}

TEST_F(EventStoreFixture, IterationAndDeletion) {
    Handle<EventStorage> handle = MakeStorage("walk.estore");
    EventLog_Store sink;
    sink.mEventFilter.AddIncludeType(Symbol("Key"));  // not the cache's own load events
    sink.SetStorage(handle);
    EventStorage* storage = handle.GetObject();
    EXPECT_TRUE(storage->begin() == storage->end());
    StoreEvents(3);
    storage->_FlushCurrentPage();
    StoreEvents(3);
    storage->_FlushCurrentPage();
    StoreEvents(2);
    WaitForJobs();
    ASSERT_EQ(storage->GetPageCount(), 2);
    EXPECT_EQ(Walk(*storage), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    std::vector<uint32_t> backward;
    for (EventStorage::IteratorBase it = storage->GetLast(); it.IsValid(); it.Decrement())
        backward.push_back(it.GetCurrent()->mEventID);
    EXPECT_EQ(backward, (std::vector<uint32_t>{8, 7, 6, 5, 4, 3, 2, 1}));

    // Numbers 2 to 4 go; those after them stay.
    storage->DeleteEvents(2, 5);
    EXPECT_EQ(Walk(*storage), (std::vector<uint32_t>{1, 5, 6, 7, 8}));

    storage->DeleteEvents(0, 4294967295u);
    WaitForJobs();
    EXPECT_TRUE(Walk(*storage).empty());
    EXPECT_EQ(storage->GetPageCount(), 0);
    EXPECT_FALSE(FileExists("walk_Page3.epage"));
    EXPECT_FALSE(FileExists("walk_Page6.epage"));
    EXPECT_EQ(storage->GetLastEventID(), 8u);
    StoreEvents(1);
    EXPECT_NE(storage->FindEvent(9), nullptr);
}

// A storage copies with its flushed pages (under the copy's page names, with the copy's session) and its
// current page; deleting the copy removes its file and its pages' files, and leaves the source's.
TEST_F(EventStoreFixture, CopyAndDeleteCarryTheFlushedPagesAlong) {
    Handle<EventStorage> handle = MakeStorage("log.estore");
    EventLog_Store sink;
    sink.mEventFilter.AddIncludeType(Symbol("Key"));
    sink.SetStorage(handle);
    EventStorage* storage = handle.GetObject();
    StoreEvents(3);
    storage->_FlushCurrentPage();
    StoreEvents(2);
    WaitForJobs();
    ASSERT_EQ(storage->GetPageCount(), 1);

    const ResourceAddress copyAddress = mUser->GetResourceAddress().CreateChildAddress(Symbol("copy.estore"));
    ASSERT_TRUE(mpCache->CopyCachedObject(handle, mUser->GetResourceAddress().CreateChildAddressString(String("copy.estore"))));
    WaitForJobs();
    EXPECT_TRUE(FileExists("copy.estore"));
    EXPECT_TRUE(FileExists("copy_Page3.epage"));
    Handle<EventStorage> copyHandle(mpCache->FindCachedObject(copyAddress));
    EventStorage* copy = copyHandle.GetObject();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetLastEventID(), 5u);
    ASSERT_EQ(copy->GetPageCount(), 1);
    EXPECT_EQ(copy->GetPage(0).mMaxEventID, 3u);
    EXPECT_EQ(Walk(*copy), (std::vector<uint32_t>{1, 2, 3, 4, 5}));
    EventStoragePage* copiedPage = copy->GetPage(0).mhPage.GetObject();
    ASSERT_NE(copiedPage, nullptr);
    EXPECT_EQ(copiedPage->mSessionID, copy->mSessionID);
    EXPECT_EQ(copiedPage->FindEvent(2)->FindTypeHeader(Symbol("Key"))->mpFirstData->AsInt(), 1);

    // A page copies on its own too.
    ASSERT_TRUE(mpCache->CopyCachedObject(storage->GetPage(0).mhPage,
                                          mUser->GetResourceAddress().CreateChildAddressString(String("lone.epage"))));
    WaitForJobs();
    EXPECT_TRUE(FileExists("lone.epage"));
    Handle<EventStoragePage> lone(mpCache->FindCachedObject(mUser->GetResourceAddress().CreateChildAddress(Symbol("lone.epage"))));
    ASSERT_NE(lone.GetObject(), nullptr);
    EXPECT_EQ(lone.GetObject()->GetEventCount(), 3);

    EXPECT_TRUE(mpCache->DeleteCachedObject(copyHandle));
    EXPECT_FALSE(FileExists("copy.estore"));
    EXPECT_FALSE(FileExists("copy_Page3.epage"));
    EXPECT_TRUE(mpCache->DeleteCachedObject(lone));
    EXPECT_FALSE(FileExists("lone.epage"));
    EXPECT_TRUE(FileExists("log.estore"));
    EXPECT_TRUE(FileExists("log_Page3.epage"));
}

TEST_F(EventStoreFixture, StorageWithoutCacheEntryTrimsInsteadOfWriting) {
    EventStorage storage(nullptr);
    storage.SetName(String("loose.estore"));
    storage.SetStoragePageSize(1024);
    EventLog_Store sink;
    LinearHeap heap(1 << 16, eHeapType_Default);
    EventFilter all;
    for (int i = 0; i < 400; ++i) {
        EventLoggerEvent event(heap);
        event.mEventID = static_cast<uint32_t>(i + 1);
        event.AddData(Symbol("Key"), EventData(i, eEventSeverity_Normal), eEventDataUpdate_Add);
        storage.AddEvent(all, event);
        // Trimming drops the oldest heap page only: the newest events (more than a heap page holds) stay,
        // however many pages have come and gone.
        if (i >= 8) {
            ASSERT_NE(storage.FindEvent(static_cast<uint32_t>(i - 7)), nullptr) << i;
        }
    }
    ASSERT_NE(storage.GetCurrentPage(), nullptr);
    EXPECT_LT(storage.GetCurrentPage()->GetHeap().GetPageCount(), EventStoragePage::kFlushPageCount + 1);
    EXPECT_EQ(storage.GetPageCount(), 0);
    EXPECT_EQ(storage.FindEvent(1), nullptr);     // trimmed away
    EXPECT_NE(storage.FindEvent(400), nullptr);   // the newest stay
}

TEST_F(EventStoreFixture, PagesShareBucketsAndFlushByHeapPage) {
    EventStoragePage page(1024);
    for (const uint32_t id : {5u, 5u + EventStoragePage::kBucketCount}) {
        EventLoggerEvent* event = EventHeapNew<EventLoggerEvent>(page.GetHeap(), page.GetHeap());
        event->mEventID = id;
        ASSERT_TRUE(page._AddEvent(event));
    }
    EXPECT_EQ(page.FindEvent(5)->mEventID, 5u);
    EXPECT_EQ(page.FindEvent(5 + EventStoragePage::kBucketCount)->mEventID, 5u + EventStoragePage::kBucketCount);
    EXPECT_EQ(page.FindEvent(0), nullptr);
    page.FlushEvents(false);  // below the threshold: nothing
    EXPECT_EQ(page.GetEventCount(), 2);
    page.FlushEvents(true);
    EXPECT_EQ(page.GetEventCount(), 0);
    EXPECT_EQ(page.FindEvent(5), nullptr);
}


// Worker threads store events into one storage while the main thread stores, flushes, finds and walks: every
// number is given once, and the locks keep their order (run under ThreadSanitizer).
TEST_F(EventStoreFixture, ThreadsStoreWhileTheMainThreadReads) {
    Handle<EventStorage> handle = MakeStorage("stress.estore", nullptr, 1024);
    EventLog_Store sink;
    sink.mEventFilter.AddIncludeType(Symbol("Key"));
    sink.SetStorage(handle);
    EventStorage* storage = handle.GetObject();
    constexpr int kWorkers = 3;
    constexpr int kEvents = 200;
    std::atomic<int> done{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < kWorkers; ++t)
        workers.emplace_back([&] {
            for (int i = 0; i < kEvents; ++i) {
                EventLogger::BeginEvent(__FILE__, __LINE__);
                LogEvent({"Key"}, i);
                EventLogger::AddEventData(Symbol("Key"), i, eEventSeverity_Normal, eEventDataUpdate_Add);
                EventLogger::EndEvent();
            }
            ++done;
        });
    int walked = 0;
    while (done.load() < kWorkers) {
        LogEvent({"Key"});
        uint32_t last = 0;
        {
            // The workers raise the number under the storage's lock.
            CriticalSectionGuard guard(&storage->mLock);
            last = storage->GetLastEventID();
        }
        storage->FindEvent(last / 2 + 1);
        for (EventStorage::iterator it = storage->begin(); it != storage->end() && walked < 1000000; ++it) ++walked;
    }
    for (std::thread& t : workers) t.join();
    WaitForJobs();
    EXPECT_TRUE(storage->mStorageIDs.empty());
    EXPECT_GE(storage->GetLastEventID(), static_cast<uint32_t>(kWorkers * kEvents * 2));
}

}  // namespace
