#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "EventLogFixture.h"
#include "../support/FreshProcess.h"
#include "eventlog/EventStoragePage.h"
#include "foundation/Metrics.h"
#include "stream/DataStreamFactory.h"
#include "stream/MetaStream.h"
#include "stream/MetaStream_JSON.h"

namespace {

using eventlogtest::EventStoreFixture;
using eventlogtest::LogEvent;

constexpr Symbol kParentKey("EventParentID");

// The stored page of the frame in StoredFrameBytes.
constexpr char kStoredFrameHex[] =
    "3556534dfc0200007c00000000000000030000001d72bbd87a2a032437e29c73a64a924a0c528a2303f14a2eb09fd86334024f00"
    "ffb039b50000000000f1536500000000080000000000000007000000020000001e0000006e0000000400000000000000cd6f4aec"
    "b4ce932401000000010897425730ff4fe4010000000155d3dca60fa3d64b020000000101e506b54723b50d900100000000010000"
    "00000000000007000000000000000000000000000000000a0a000000000000000020f0c5a4ed33886414040000000a0000006400"
    "00000400000000000000cd6f4aecb4ce932401000000010897425730ff4fe40100000001ba2d589c2fe621dc0100000001f46a79"
    "a4b22a092c0100000002030000000000000000070000000000000000fdffffffffffffff0a0000000000000e400a030000001e00"
    "00006e0000000400000000000000cd6f4aecb4ce932401000000010897425730ff4fe4010000000155d3dca60fa3d64b02000000"
    "0101e506b54723b50d90010000000001000000000000000007000000000000000001000000000000000a0b000000000000000020"
    "f0c5a4ed33886414050000001e0000006e0000000400000000000000cd6f4aecb4ce932401000000010897425730ff4fe4010000"
    "000155d3dca60fa3d64b020000000101e506b54723b50d9001000000000100000000000000000700000000000000000200000000"
    "0000000a0c000000000000000020f0c5a4ed33886414010000000a0000004e00000003000000000000000897425730ff4fe40100"
    "0000014b841ae4e56ccf3c01000000011ae01229cf98212201000000020700000000000000000700000000000000007b14ae47e1"
    "7a943f0a060000000a0000003800000002000000000000000897425730ff4fe40100000001d8b3204a2f04bc8901000000000000"
    "000000000000001d72bbd87a2a03240a070000000a0000003800000002000000000000000897425730ff4fe40100000001d8b320"
    "4a2f04bc890100000000000000000000000000b09fd86334024f000a080000000a00000038000000020000000000000008974257"
    "30ff4fe40100000001d8b3204a2f04bc890100000000000000000000000000a64a924a0c528a230a000000000000000000000000"
    "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
    "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
    "0000000000000000";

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

// A frame of nested events as a game logs it, stored through a sink whose data filter drops one key: the page's
// bytes are those the storage has always written (the record order: parent links first, then the keys newest
// first; merged, summed and replaced entries; a dropped key; an undelivered quiet event). In a process of its
// own: the meta stream's header depends on what the process has serialized before.
TEST(StoredFrame, BytesAsEver) {
    std::string output;
    EXPECT_TRUE(RunTestInFreshProcess("EventStoreFixture.DISABLED_StoredFrameBytes", nullptr, "", output)) << output;
}

TEST_F(EventStoreFixture, DISABLED_StoredFrameBytes) {
    Handle<EventStorage> handle = MakeStorage("frame.estore");
    EventLog_Store sink;
    sink.mDataFilter.AddExcludeType(Symbol("Skip"));
    sink.SetStorage(handle);
    const int32_t frameNum = Metrics::mFrameNum;
    Metrics::mFrameNum = 7;
    EventLogger::BeginEvent(__FILE__, __LINE__);
    for (int n = 0; n < 3; ++n) {
        EventLogger::BeginEvent(__FILE__, __LINE__);
        EventLogger::AddEventData(Symbol("Agent"), Symbol("Hero"), eEventSeverity_Normal, eEventDataUpdate_Add);
        EventLogger::AddEventData(Symbol("Agent"), Symbol("Hero"), eEventSeverity_Failure, eEventDataUpdate_Add);
        EventLogger::AddEventData(Symbol("Time"), n, eEventSeverity_Normal, eEventDataUpdate_Add);
        EventLogger::AddEventData(Symbol("Time"), n + 10, eEventSeverity_Quiet, eEventDataUpdate_Add);
        EventLogger::AddEventData(Symbol("Skip"), 5, eEventSeverity_Critical, eEventDataUpdate_Add);
        if (n == 1) {
            EventLogger::BeginEvent(__FILE__, __LINE__);
            EventLogger::AddEventData(Symbol("Cost"), 1.5, eEventSeverity_Normal, eEventDataUpdate_Sum);
            EventLogger::AddEventData(Symbol("Cost"), 2.25, eEventSeverity_Normal, eEventDataUpdate_Sum);
            EventLogger::AddEventData(Symbol("Peak"), -3, eEventSeverity_Normal, eEventDataUpdate_Max);
            EventLogger::AddEventData(Symbol("Peak"), -7, eEventSeverity_Normal, eEventDataUpdate_Max);
            EventLogger::EndEvent();
        }
        EventLogger::EndEvent();
    }
    EventLogger::BeginEvent(__FILE__, __LINE__);  // nothing above severity 0: not delivered
    EventLogger::AddEventData(Symbol("Quiet"), 1, eEventSeverity_Quiet, eEventDataUpdate_Add);
    EventLogger::EndEvent();
    EventLogger::AddEventData(Symbol("Frame Time"), 0.016, eEventSeverity_Normal, eEventDataUpdate_Replace);
    EventLogger::AddEventData(Symbol("Frame Time"), 0.02, eEventSeverity_Normal, eEventDataUpdate_Replace);
    EventLogger::AddEventData(Symbol("Frame"), 7, eEventSeverity_Quiet, eEventDataUpdate_Replace);
    EventLogger::EndEvent();
    Metrics::mFrameNum = frameNum;

    EventStoragePage* page = handle.GetObject()->GetCurrentPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetEventCount(), 5);
    Ptr<DataStream> memory = DataStreamFactory::CreateMemoryStream(Symbol("frame"), nullptr);
    MetaStream stream;
    ASSERT_TRUE(stream.Attach(memory, eMetaStream_Write, {}));
    ASSERT_TRUE(page->SerializeEvents(stream));
    stream.Close();
    const std::vector<uint8_t> bytes = BytesOf(memory);
    std::string hex;
    for (const uint8_t b : bytes) {
        char text[3];
        std::snprintf(text, sizeof text, "%02x", b);
        hex += text;
    }
    EXPECT_EQ(hex, kStoredFrameHex);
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
    ASSERT_TRUE(SavesWritten());
    ASSERT_EQ(storage->GetPageCount(), 1);
    EXPECT_EQ(storage->GetPage(0).mMaxEventID, 57u);
    EXPECT_TRUE(FileExists("log_Page57.epage"));
    EXPECT_EQ(storage->GetCurrentPage(), nullptr);
    storage->_FlushCurrentPage();
    EXPECT_EQ(storage->GetPageCount(), 1);

    // Once the next page is written, the first (written and on disk) has left memory, and reads back from
    // its file.
    HandleObjectInfo* info = storage->GetPage(0).mhPage.GetHandleObjectInfo();
    ASSERT_NE(info, nullptr);
    StoreEvents(3);
    storage->_FlushCurrentPage();
    ASSERT_TRUE(SavesWritten());
    ASSERT_EQ(storage->GetPageCount(), 2);
    EXPECT_EQ(info->mpObject.load(), nullptr);
    EventLoggerEvent* event = storage->FindEvent(30);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->FindTypeHeader(Symbol("Key"))->mpFirstData->AsInt(), 29);
    EXPECT_EQ(storage->FindEvent(61), nullptr);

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
    ASSERT_TRUE(SavesWritten());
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
    ASSERT_TRUE(SavesWritten());  // no write still under way brings a deleted page back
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
    ASSERT_TRUE(SavesWritten());
    ASSERT_EQ(storage->GetPageCount(), 1);

    const ResourceAddress copyAddress = mUser->GetResourceAddress().CreateChildAddress(Symbol("copy.estore"));
    ASSERT_TRUE(mpCache->CopyCachedObject(handle, mUser->GetResourceAddress().CreateChildAddressString(String("copy.estore"))));
    ASSERT_TRUE(SavesWritten());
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
    ASSERT_TRUE(SavesWritten());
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
            // The workers raise the number inside their deliveries, under the logger's lock.
            EventLoggerImpl::LoggerLockScope logger;
            CriticalSectionGuard guard(&storage->mLock);
            last = storage->GetLastEventID();
        }
        storage->FindEvent(last / 2 + 1);
        for (EventStorage::iterator it = storage->begin(); it != storage->end() && walked < 1000000; ++it) ++walked;
    }
    for (std::thread& t : workers) t.join();
    ASSERT_TRUE(SavesWritten());
    EXPECT_TRUE(storage->mStorageIDs.empty());
    EXPECT_GE(storage->GetLastEventID(), static_cast<uint32_t>(kWorkers * kEvents * 2));
}

}  // namespace
