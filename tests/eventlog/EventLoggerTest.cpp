#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "eventlog/EventLog.h"
#include "eventlog/EventLoggerEvent.h"
#include "eventlog/EventLoggerImpl.h"
#include "foundation/Metrics.h"
#include "foundation/text/CRC64.h"

namespace {

// Remembers what reaches it; registered once whole, like every derived sink.
class RecordingSink : public EventLog {
public:
    struct Seen {
        uint32_t mId;
        uint32_t mParentId;
        int32_t mSeverity;
        bool mHasFrame;
        const void* mAddress;
    };
    RecordingSink() : EventLog(false) { Register(); }
    ~RecordingSink() override { Unregister(); }
    int OnEvent(const EventLoggerEvent& event) override {
        const auto* parent = event.mpParent.get();
        mEvents.push_back({event.mEventID, parent ? parent->mEventID : 0, event.mMaxSeverity,
                           event.FindTypeHeader(Symbol("EventFrame")) != nullptr, &event});
        return 1;
    }
    int OnEventData(const EventLoggerEvent&, const EventData& data) override {
        mData.push_back(data.mSeverity);
        mEventsWhenDataCame.push_back(mEvents.size());
        return 1;
    }
    std::vector<Seen> mEvents;
    std::vector<int> mData;
    std::vector<size_t> mEventsWhenDataCame;
};

class EventLoggerTest : public testing::Test {
protected:
    void SetUp() override { EventLoggerImpl::Install(); }
    void TearDown() override { EventLoggerImpl::Remove(); }
};

constexpr Symbol kKey("Key");

// ---- Entries and their update types, on a bare event

struct UpdateCase {
    const char* mName;
    EventData mFirst;
    EventData mSecond;
    EventDataUpdateType mUpdate;
    int mEntries;
    EventData mExpected;  // the first entry after both
};

TEST(EventLoggerEventTest, UpdateTypesCombineEntries) {
    const eEventSeverity n = eEventSeverity_Normal;
    const UpdateCase cases[] = {
        {"same symbol, add", EventData(Symbol("a"), n), EventData(Symbol("a"), eEventSeverity_Failure),
         eEventDataUpdate_Add, 1, EventData(Symbol("a"), eEventSeverity_Failure)},
        {"same integer, add", EventData(5, n), EventData(5, n), eEventDataUpdate_Add, 2, EventData(5, n)},
        {"sum of integers", EventData(5, n), EventData(7, n), eEventDataUpdate_Sum, 1, EventData(12, n)},
        {"sum of another kind", EventData(5, eEventSeverity_Quiet), EventData(1.5, n), eEventDataUpdate_Sum, 1,
         EventData(5, n)},
        {"maximum of negatives", EventData(-3, n), EventData(-7, n), eEventDataUpdate_Max, 1, EventData(-3, n)},
        {"replace", EventData(2.0, n), EventData(4.5, n), eEventDataUpdate_Replace, 1, EventData(4.5, n)},
        {"unknown update raises severity only", EventData(5, eEventSeverity_Quiet), EventData(9, n),
         static_cast<EventDataUpdateType>(7), 1, EventData(5, n)},
    };
    for (const UpdateCase& c : cases) {
        LinearHeap heap(4096, eHeapType_Default);
        EventLoggerEvent event(heap);
        event.AddData(kKey, c.mFirst, c.mUpdate);
        event.AddData(kKey, c.mSecond, c.mUpdate);
        const auto* header = event.FindTypeHeader(kKey);
        ASSERT_NE(header, nullptr) << c.mName;
        EXPECT_EQ(header->mDataCount, c.mEntries) << c.mName;
        EXPECT_TRUE(*header->mpFirstData == c.mExpected) << c.mName;
        EXPECT_EQ(header->mpFirstData->mSeverity, c.mExpected.mSeverity) << c.mName;
        EXPECT_EQ(event.mMaxSeverity, std::max(c.mFirst.mSeverity, c.mSecond.mSeverity)) << c.mName;
    }
}

TEST(EventLoggerEventTest, ConversionsAndKeyOrder) {
    EXPECT_EQ(EventData(42, eEventSeverity_Normal).AsSymbol(), Symbol("42"));
    EXPECT_EQ(EventData(0.5, eEventSeverity_Normal).AsSymbol(), Symbol("0.5"));
    EXPECT_EQ(EventData(-2.75, eEventSeverity_Normal).AsInt(), -2);
    EXPECT_EQ(EventData(Symbol("x"), eEventSeverity_Normal).AsDouble(), 0.0);
    EXPECT_FALSE(EventData(1, eEventSeverity_Normal) == EventData(1.0, eEventSeverity_Normal));

    LinearHeap heap(4096, eHeapType_Default);
    EventLoggerEvent event(heap);
    event.AddData(Symbol("A"), EventData(1, eEventSeverity_Normal), eEventDataUpdate_Add);
    event.AddData(Symbol("B"), EventData(2, eEventSeverity_Normal), eEventDataUpdate_Add);
    // A live event puts a new key at the front; a copy keeps its source's order.
    EXPECT_EQ(event.mpFirstTypeHeader->mType, Symbol("B"));
    LinearHeap other(4096, eHeapType_Default);
    EventLoggerEvent copy(other);
    copy.CopyFrom(event);
    EXPECT_EQ(copy.mpFirstTypeHeader->mType, Symbol("B"));
    EXPECT_EQ(copy.mpLastTypeHeader->mType, Symbol("A"));
    EXPECT_EQ(copy.ComputeCRC(0), event.ComputeCRC(0));
}

TEST(EventLoggerEventTest, CrcCoversKeyThenKindSeverityAndValue) {
    LinearHeap heap(4096, eHeapType_Default);
    EventLoggerEvent event(heap);
    event.AddData(Symbol("A"), EventData(0x0102030405060708ll, eEventSeverity_Normal), eEventDataUpdate_Add);
    const uint64_t key = Symbol("A").GetCRC();
    uint8_t bytes[21];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(key >> (8 * i));
    const uint8_t entry[13] = {1, 0, 0, 0, 10, 8, 7, 6, 5, 4, 3, 2, 1};
    std::copy(std::begin(entry), std::end(entry), bytes + 8);
    EXPECT_EQ(event.ComputeCRC(77), CRC64(77, bytes, sizeof bytes));
}

// ---- The logger

TEST_F(EventLoggerTest, SeverityAnswers) {
    EXPECT_EQ(EventLogger::GetEventMaxSeverity(), -10);
    EXPECT_FALSE(EventLogger::HasCurrentEvent());
    EventLogger::BeginEvent(__FILE__, __LINE__);
    EXPECT_TRUE(EventLogger::HasCurrentEvent());
    EXPECT_EQ(EventLogger::GetEventMaxSeverity(), -1);
    EventLogger::AddEventData(kKey, 3, eEventSeverity_Normal, eEventDataUpdate_Add);
    EXPECT_EQ(EventLogger::GetEventMaxSeverity(), 10);
    EventLogger::EndEvent();
    EXPECT_EQ(EventLogger::GetEventMaxSeverity(), -10);
}

TEST_F(EventLoggerTest, QuietEventIsNotDeliveredOrNumbered) {
    RecordingSink sink;
    EventLogger::BeginEvent(__FILE__, __LINE__);
    EventLogger::AddEventData(kKey, 1, eEventSeverity_Quiet, eEventDataUpdate_Add);
    EventLogger::EndEvent();
    EXPECT_TRUE(sink.mEvents.empty());

    Metrics::mFrameNum = 5;
    EventLogger::BeginEvent(__FILE__, __LINE__);
    EventLogger::AddEventData(kKey, 1, eEventSeverity_Normal, eEventDataUpdate_Add);
    EXPECT_EQ(EventLogger::EndEvent(), 1);
    Metrics::mFrameNum = 0;
    ASSERT_EQ(sink.mEvents.size(), 1u);
    EXPECT_EQ(sink.mEvents[0].mId, 1u);  // the quiet event took no number
    EXPECT_TRUE(sink.mEvents[0].mHasFrame);
}

TEST_F(EventLoggerTest, ChildEndingFirstNumbersParentFirst) {
    RecordingSink sink;
    EventLogger::BeginEvent(__FILE__, __LINE__);
    EventLogger::AddEventData(kKey, 1, eEventSeverity_Normal, eEventDataUpdate_Add);
    EventLogger::BeginEvent(__FILE__, __LINE__);
    EventLogger::AddEventData(kKey, 2, eEventSeverity_Normal, eEventDataUpdate_Add);
    EventLogger::EndEvent();
    EventLogger::EndEvent();
    ASSERT_EQ(sink.mEvents.size(), 2u);
    EXPECT_EQ(sink.mEvents[0].mId, 2u);
    EXPECT_EQ(sink.mEvents[0].mParentId, 1u);
    EXPECT_EQ(sink.mEvents[1].mId, 1u);
    EXPECT_EQ(EventLogger::EndEvent(), 1);  // nothing open
}

TEST_F(EventLoggerTest, ImmediateDataReachesSinksAtOnce) {
    RecordingSink sink;
    EventLogger::BeginEvent(__FILE__, __LINE__);
    EventLogger::AddEventData(kKey, 1, eEventSeverity_Normal, eEventDataUpdate_Add);
    EventLogger::AddEventData(kKey, 2, eEventSeverity_Failure, eEventDataUpdate_Add);
    ASSERT_EQ(sink.mData.size(), 1u);
    EXPECT_EQ(sink.mData[0], 20);
    EXPECT_EQ(sink.mEventsWhenDataCame[0], 0u);
    EventLogger::EndEvent();
    EXPECT_EQ(sink.mEvents.size(), 1u);
}

TEST_F(EventLoggerTest, DisablePauseAndNoLoggerRecordNothing) {
    RecordingSink sink;
    EventLogger::DisableEvents();
    EventLogger::DisableEvents();
    EventLogger::EnableEvents();
    EXPECT_TRUE(EventLogger::IsDisabled());
    EventLogger::BeginEvent(__FILE__, __LINE__);
    EventLogger::AddEventData(kKey, 1, eEventSeverity_Normal, eEventDataUpdate_Add);
    EventLogger::EndEvent();
    EventLogger::EnableEvents();
    EXPECT_FALSE(EventLogger::IsDisabled());
    EXPECT_TRUE(sink.mEvents.empty());

    // Paused: the current event takes nothing, an event begun inside the pause does.
    EventLogger::BeginEvent(__FILE__, __LINE__);
    {
        EventLogger::ScopedPause pause;
        EventLogger::AddEventData(kKey, 1, eEventSeverity_Normal, eEventDataUpdate_Add);
        EXPECT_EQ(EventLogger::GetEventMaxSeverity(), -1);
        EventLogger::BeginEvent(__FILE__, __LINE__);
        EventLogger::AddEventData(kKey, 1, eEventSeverity_Normal, eEventDataUpdate_Add);
        EventLogger::EndEvent();
    }
    EventLogger::EndEvent();
    ASSERT_EQ(sink.mEvents.size(), 1u);
}

TEST(EventLoggerDoorTest, NothingIsRecordedWithoutTheLogger) {
    EventLogger::BeginEvent(__FILE__, __LINE__);
    EXPECT_FALSE(EventLogger::HasCurrentEvent());
    EXPECT_EQ(EventLogger::AddEventData(kKey, 1, eEventSeverity_Failure, eEventDataUpdate_Add), 1);
    EXPECT_EQ(EventLogger::EndEvent(), 1);
    EventLog early;  // made before the logger: never registered
    EXPECT_FALSE(early.IsRegistered());
    EventLoggerImpl::Install();
    EXPECT_FALSE(early.IsRegistered());
    EventLoggerImpl::Remove();
    EventLogger::BeginEvent(__FILE__, __LINE__);
    EXPECT_FALSE(EventLogger::HasCurrentEvent());
}

// Threads log nested events side by side: every number is unique, and each thread's heap is rewound after
// its outermost event (the next outermost event reuses the same memory).
TEST_F(EventLoggerTest, ThreadsLogAtOnce) {
    constexpr int kThreads = 4;
    constexpr int kEvents = 300;
    RecordingSink sink;
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    std::vector<std::set<const void*>> outermost(kThreads);
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            for (int i = 0; i < kEvents; ++i) {
                EventLogger::BeginEvent(__FILE__, __LINE__);
                EventLogger::AddEventData(Symbol("Thread"), t, eEventSeverity_Normal, eEventDataUpdate_Add);
                EventLogger::BeginEvent(__FILE__, __LINE__);
                EventLogger::AddEventData(kKey, i, eEventSeverity_Normal, eEventDataUpdate_Sum);
                EventLogger::AddEventData(kKey, 1.5, eEventSeverity_Failure, eEventDataUpdate_Add);
                EventLogger::EndEvent();
                EventLogger::EndEvent();
            }
        });
    go.store(true);
    for (std::thread& t : threads) t.join();
    ASSERT_EQ(sink.mEvents.size(), static_cast<size_t>(kThreads * kEvents * 2));
    std::set<uint32_t> ids;
    std::set<const void*> parents;
    for (const auto& seen : sink.mEvents) {
        ids.insert(seen.mId);
        if (seen.mParentId == 0) parents.insert(seen.mAddress);
    }
    EXPECT_EQ(ids.size(), sink.mEvents.size());
    EXPECT_EQ(*ids.rbegin(), static_cast<uint32_t>(kThreads * kEvents * 2));
    EXPECT_LE(parents.size(), static_cast<size_t>(kThreads));  // one address per thread's heap start
    EXPECT_EQ(sink.mData.size(), static_cast<size_t>(kThreads * kEvents));
}

}  // namespace
