// The byte queues and the three-queue hand-over between the sound threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "audio/MessageQueue.h"
#include "foundation/memory/AllocationCount.h"

namespace {

constexpr Symbol kTransportIdA{"TransportA"};
constexpr Symbol kTransportIdB{"TransportB"};
constexpr Symbol kTransportIdUnknown{"TransportUnknown"};

TEST(SoundMessageQueue, PushFitsExactlyTheFreeBytesLessTheHeader) {
    struct Case {
        uint32_t capacity;
        uint32_t prefill;  // payload bytes of a first message (0: no first message)
        uint32_t length;
        bool fits;
    };
    const Case cases[] = {
        {64, 0, 52, true},           {64, 0, 53, false},           {64, 10, 30, true}, {64, 10, 31, false},
        {64, 0, 0xFFFFFFFFu, false}, {64, 10, 0xFFFFFFF0u, false}, {12, 0, 0, true},   {11, 0, 0, false},
    };
    std::vector<uint8_t> bytes(64, 0x5A);
    for (const Case& c : cases) {
        MessageQueue queue(c.capacity);
        if (c.prefill) {
            ASSERT_TRUE(queue.PushMessage(kTransportIdA, bytes.data(), c.prefill));
        }
        const uint32_t before = queue.GetUsed();
        const bool pushed =
            queue.PushMessage(kTransportIdB, c.length <= 64 ? bytes.data() : nullptr, c.length);
        EXPECT_EQ(pushed, c.fits) << c.capacity << " " << c.prefill << " " << c.length;
        EXPECT_EQ(queue.GetUsed(), c.fits ? before + 12 + c.length : before);
    }
}

TEST(SoundMessageQueue, EmptyMessagesNeedTwelveFreeBytes) {
    MessageQueue queue(23);
    EXPECT_TRUE(queue.PushEmptyMessage(kTransportIdA));
    EXPECT_FALSE(queue.PushEmptyMessage(kTransportIdA));
    EXPECT_EQ(queue.GetUsed(), 12u);
}

TEST(SoundMessageQueue, MessagesAreWalkedInOrderAndAZeroLengthPayloadEndsItsHeader) {
    MessageQueue queue(256);
    const char text[] = "abc";
    ASSERT_TRUE(queue.PushEmptyMessage(kTransportIdA));
    ASSERT_TRUE(queue.PushMessage(kTransportIdB, text, 3));
    ASSERT_TRUE(queue.PushEmptyMessage(kTransportIdUnknown));

    // The header is the id, then the length, little-endian, with no padding.
    const uint8_t* raw = queue.GetBuffer();
    EXPECT_EQ(raw[12 + 0], static_cast<uint8_t>(kTransportIdB.mCrc64));
    EXPECT_EQ(raw[12 + 8], 3u);

    Symbol id;
    const void* cursor = nullptr;
    ASSERT_TRUE(queue.PopMessage(id, &cursor));
    EXPECT_EQ(id, kTransportIdA);
    EXPECT_EQ(cursor, raw + 12);
    EXPECT_EQ(MessageQueue::PayloadLength(cursor), 0u);
    ASSERT_TRUE(queue.PopMessage(id, &cursor));
    EXPECT_EQ(id, kTransportIdB);
    EXPECT_EQ(cursor, raw + 24);
    EXPECT_EQ(std::memcmp(cursor, "abc", 3), 0);
    ASSERT_TRUE(queue.PopMessage(id, &cursor));
    EXPECT_EQ(id, kTransportIdUnknown);
    EXPECT_EQ(cursor, raw + 39);
    EXPECT_FALSE(queue.PopMessage(id, &cursor));

    queue.Clear();
    cursor = nullptr;
    EXPECT_FALSE(queue.PopMessage(id, &cursor));
}

struct ThreeWords {
    static constexpr Symbol kMessageId{"TransportThreeWords"};
    int32_t a;
    int32_t b;
    float c;
};
struct NoFields {
    static constexpr Symbol kMessageId{"TransportNoFields"};
};

TEST(SoundMessageQueue, ReservedRoomHoldsTheBytesPushWouldWrite) {
    MessageQueue pushed(256), written(256);
    ASSERT_TRUE(pushed.PushEmptyMessage(kTransportIdA));
    ASSERT_TRUE(written.PushEmptyMessage(kTransportIdA));  // the room starts past a message, unaligned: 12
    ASSERT_TRUE(pushed.Push(ThreeWords{7, -2, 0.5f}));
    ASSERT_TRUE(pushed.Push(NoFields{}));
    ASSERT_TRUE(pushed.Push(ThreeWords{8, 3, -1.25f}));

    constexpr uint32_t size = MessageQueue::MessageSize<ThreeWords>() * 2 + MessageQueue::MessageSize<NoFields>();
    static_assert(size == 24 + 12 + 24);
    uint8_t* room = written.Reserve(size);
    ASSERT_NE(room, nullptr);
    room = MessageQueue::WriteMessage(room, ThreeWords{7, -2, 0.5f});
    room = MessageQueue::WriteMessage(room, NoFields{});
    room = MessageQueue::WriteMessage(room, ThreeWords{8, 3, -1.25f});
    EXPECT_EQ(written.GetUsed(), 12u);  // nothing is appended before Commit
    written.Commit(room);
    ASSERT_EQ(written.GetUsed(), pushed.GetUsed());
    EXPECT_EQ(std::memcmp(written.GetBuffer(), pushed.GetBuffer(), pushed.GetUsed()), 0);

    // Room is refused exactly past the free bytes, the queue unchanged; a part of the room may be committed.
    MessageQueue small(60);
    ASSERT_TRUE(small.PushEmptyMessage(kTransportIdA));
    EXPECT_EQ(small.Reserve(49), nullptr);
    room = small.Reserve(48);
    ASSERT_NE(room, nullptr);
    small.Commit(MessageQueue::WriteMessage(room, ThreeWords{1, 2, 3.0f}));
    EXPECT_EQ(small.GetUsed(), 36u);
    EXPECT_TRUE(small.Push(ThreeWords{}));
    EXPECT_FALSE(small.Push(ThreeWords{}));
    EXPECT_EQ(small.Reserve(1), nullptr);
    EXPECT_NE(small.Reserve(0), nullptr);
}

TEST(SoundMessageTransport, SendPublishesWholeBatchesOnlyWhenTheLastWasTaken) {
    MessageTransport transport(128);
    EXPECT_EQ(transport.Receive(), nullptr);  // nothing published
    EXPECT_TRUE(transport.Send());            // nothing to send
    EXPECT_TRUE(transport.IsReadyToSend());
    EXPECT_EQ(transport.Receive(), nullptr);

    ASSERT_TRUE(transport.GetThisThreadQueue()->PushEmptyMessage(kTransportIdA));
    EXPECT_TRUE(transport.Send());
    EXPECT_FALSE(transport.IsReadyToSend());
    ASSERT_TRUE(transport.GetThisThreadQueue()->PushEmptyMessage(kTransportIdB));
    ASSERT_TRUE(transport.GetThisThreadQueue()->PushEmptyMessage(kTransportIdB));
    EXPECT_FALSE(transport.Send());  // the first batch is still in flight
    EXPECT_FALSE(transport.IsEmpty());

    MessageQueue* first = transport.Receive();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetUsed(), 12u);
    EXPECT_TRUE(transport.IsReadyToSend());
    EXPECT_TRUE(transport.Send());
    EXPECT_TRUE(transport.IsEmpty());
    EXPECT_EQ(first->GetUsed(), 12u);  // the receiver's queue stays as it was until its next Receive

    MessageQueue* second = transport.Receive();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->GetUsed(), 24u);  // both waiting messages, as one batch
}

struct DispatchLog {
    void OnA(const void* payload) { seen.push_back(ReadPayload<int32_t>(payload)); }
    void OnB(const void*) { seen.push_back(-1); }
    std::vector<int32_t> seen;
};

TEST(SoundMessageTransport, DispatchRunsHandlersInOrderAndSkipsUnknownIds) {
    DispatchLog log;
    MessageDispatcher<DispatchLog> dispatcher(&log);
    dispatcher.Register(kTransportIdB, &DispatchLog::OnA);
    dispatcher.Register(kTransportIdA, &DispatchLog::OnA);
    dispatcher.Register(kTransportIdB, &DispatchLog::OnB);  // replaces the first binding
    EXPECT_EQ(dispatcher.GetSize(), 2u);

    MessageTransport transport(256);
    MessageQueue* queue = transport.GetThisThreadQueue();
    // One odd byte first, so the later payloads start unaligned.
    const uint8_t odd = 7;
    ASSERT_TRUE(queue->PushMessage(kTransportIdUnknown, &odd, 1));
    const int32_t values[] = {11, 22};
    ASSERT_TRUE(queue->PushMessage(kTransportIdA, &values[0], 4));
    ASSERT_TRUE(queue->PushEmptyMessage(kTransportIdUnknown));
    ASSERT_TRUE(queue->PushEmptyMessage(kTransportIdB));
    ASSERT_TRUE(queue->PushMessage(kTransportIdA, &values[1], 4));
    ASSERT_TRUE(transport.Send());
    ReceiveAndDispatch(transport, dispatcher);
    EXPECT_EQ(log.seen, (std::vector<int32_t>{11, -1, 22}));
    ReceiveAndDispatch(transport, dispatcher);  // nothing new
    EXPECT_EQ(log.seen.size(), 3u);
}

// The sender's last step: what its queue still holds goes out.
void SendAll(MessageTransport& transport) {
    while (!transport.IsEmpty()) {
        transport.Send();
        std::this_thread::yield();
    }
}

// The receiving side of a two-thread run: dispatches until `count` messages came in order (or a fault was
// seen), then once more after the sender ends, and checks the count and that no message was damaged.
template <typename Receiver, typename Count>
void ReceiveUntil(MessageTransport& transport, MessageDispatcher<Receiver>& dispatcher, Receiver& receiver,
                  Count count, std::thread& sender) {
    while (receiver.next < count && receiver.faults == 0) {
        ReceiveAndDispatch(transport, dispatcher);
        std::this_thread::yield();
    }
    sender.join();
    ReceiveAndDispatch(transport, dispatcher);
    EXPECT_EQ(receiver.next, count);
    EXPECT_EQ(receiver.faults, 0u);
}

// A record with a payload of a varying length, so headers land at every alignment.
struct StressMessage {
    uint32_t sequence;
    uint8_t padding[7];
};

struct StressReceiver {
    void OnMessage(const void* payload) {
        const uint32_t length = MessageQueue::PayloadLength(payload);
        const auto sequence = ReadPayload<uint32_t>(payload);
        if (sequence != next || length != 4 + sequence % 8) ++faults;
        for (uint32_t i = 4; i < length; ++i)
            if (static_cast<const uint8_t*>(payload)[i] != static_cast<uint8_t>(sequence)) ++faults;
        next = sequence + 1;
    }
    uint32_t next = 0;
    uint32_t faults = 0;
};

TEST(SoundMessageTransport, TwoThreadsPassAHundredThousandMessagesInOrder) {
    constexpr uint32_t kCount = 100000;
    MessageTransport transport(1024);
    StressReceiver receiver;
    MessageDispatcher<StressReceiver> dispatcher(&receiver);
    dispatcher.Register(kTransportIdA, &StressReceiver::OnMessage);

    std::thread sender([&transport] {
        for (uint32_t i = 0; i < kCount; ++i) {
            StressMessage message{i, {}};
            std::memset(message.padding, static_cast<uint8_t>(i), sizeof message.padding);
            while (!transport.GetThisThreadQueue()->PushMessage(kTransportIdA, &message, 4 + i % 8)) {
                transport.Send();
                std::this_thread::yield();
            }
            if (i % 16 == 0) transport.Send();
        }
        SendAll(transport);
    });
    ReceiveUntil(transport, dispatcher, receiver, kCount, sender);
}

// Runs written into reserved room between single pushes, against a receiver on another thread.
struct RunReceiver {
    void OnMessage(const void* payload) {
        const auto m = ReadPayload<ThreeWords>(payload);
        if (MessageQueue::PayloadLength(payload) != sizeof(ThreeWords) || m.a != next || m.b != -m.a ||
            m.c != static_cast<float>(m.a % 1000))
            ++faults;
        next = m.a + 1;
    }
    int32_t next = 0;
    uint32_t faults = 0;
};

TEST(SoundMessageTransport, RunsWrittenIntoReservedRoomArriveWholeAndInOrder) {
    constexpr int32_t kCount = 100000;
    MessageTransport transport(1000);  // not a whole number of messages
    RunReceiver receiver;
    MessageDispatcher<RunReceiver> dispatcher(&receiver);
    dispatcher.Register(ThreeWords::kMessageId, &RunReceiver::OnMessage);

    std::thread sender([&transport] {
        constexpr uint32_t size = MessageQueue::MessageSize<ThreeWords>();
        const auto record = [](int32_t i) { return ThreeWords{i, -i, static_cast<float>(i % 1000)}; };
        int32_t i = 0;
        while (i < kCount) {
            MessageQueue* q = transport.GetThisThreadQueue();
            const int32_t run = std::min<int32_t>(1 + i % 23, kCount - i);
            if (uint8_t* room = q->Reserve(static_cast<uint32_t>(run) * size)) {
                for (int32_t k = 0; k < run; ++k) room = MessageQueue::WriteMessage(room, record(i + k));
                q->Commit(room);
                i += run;
            } else if (q->Push(record(i))) {
                ++i;
            } else {
                transport.Send();
                std::this_thread::yield();
            }
        }
        SendAll(transport);
    });
    ReceiveUntil(transport, dispatcher, receiver, kCount, sender);
}

TEST(SoundMessageTransport, NothingIsAllocatedAfterConstruction) {
    DispatchLog log;
    log.seen.reserve(64);
    MessageDispatcher<DispatchLog> dispatcher(&log);
    dispatcher.Register(kTransportIdA, &DispatchLog::OnA);
    MessageTransport transport(1024);
    const uint64_t before = AllocationCount::OnThisThread();
    for (int32_t i = 0; i < 40; ++i) {
        ASSERT_TRUE(transport.GetThisThreadQueue()->PushMessage(kTransportIdA, &i, 4));
        if (i % 4 == 3) {
            transport.Send();
            ReceiveAndDispatch(transport, dispatcher);
        }
    }
    EXPECT_EQ(AllocationCount::OnThisThread(), before);
    EXPECT_EQ(log.seen.size(), 40u);
}

}  // namespace
