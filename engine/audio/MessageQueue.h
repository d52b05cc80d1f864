#pragma once
// The byte queues the two sound threads talk through. A message is a 64-bit id (the Symbol of its name), a
// u32 payload length and the payload bytes, packed one after another with no padding: a payload may begin
// at any byte, so handlers copy it out with ReadPayload<T> before reading multi-byte fields.
//
// A MessageTransport carries queues in one direction between exactly one sending thread and one receiving
// thread without a lock: the sender fills its write queue, Send publishes the whole queue through one
// atomic word, and the receiver takes it with Receive. Three queues rotate, so neither side waits on the
// other; no byte is copied and nothing is allocated after construction.

#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

#include "foundation/text/Symbol.h"

// A payload copied out of a queue into an aligned local.
template <class T>
T ReadPayload(const void* payload) {
    static_assert(std::is_trivially_copyable_v<T>, "payloads are plain bytes");
    T value;
    std::memcpy(static_cast<void*>(&value), payload, sizeof value);
    return value;
}

class MessageQueue {
public:
    static constexpr uint32_t kHeaderSize = 12;

    // A queue of `size` bytes; the buffer is allocated here and freed by the destructor.
    explicit MessageQueue(uint32_t size);
    ~MessageQueue();
    MessageQueue(const MessageQueue&) = delete;
    MessageQueue& operator=(const MessageQueue&) = delete;

    // Appends one message. False, with the queue unchanged, when the header and the payload do not fit in
    // the free bytes (a null payload is allowed only with length 0).
    [[nodiscard]] bool PushMessage(const Symbol& id, const void* payload, uint32_t length);
    [[nodiscard]] bool PushEmptyMessage(const Symbol& id) { return PushMessage(id, nullptr, 0); }
    // A message record: its own id (`T::kMessageId`) and its bytes; a record without fields has no payload.
    template <class T>
    [[nodiscard]] bool Push(const T& record) {
        static_assert(std::is_trivially_copyable_v<T>, "message records are plain bytes");
        if constexpr (std::is_empty_v<T>)
            return PushEmptyMessage(T::kMessageId);
        else
            return PushMessage(T::kMessageId, &record, static_cast<uint32_t>(sizeof record));
    }

    // Room for a run of messages written in one go: a sender that appends many small records reserves the
    // bytes for all of them once, writes each with WriteMessage from the start of the room, and Commit
    // appends what it wrote (the end WriteMessage answered last), with no check per message. Reserve answers
    // null, the queue unchanged, when `bytes` do not fit; nothing else may push between Reserve and Commit,
    // and a room left uncommitted adds nothing.
    uint8_t* Reserve(uint32_t bytes) { return bytes <= mCapacity - mUsed ? mpBuffer + mUsed : nullptr; }
    void Commit(const uint8_t* end) { mUsed = static_cast<uint32_t>(end - mpBuffer); }
    // The bytes a record takes in the queue: the header and the payload.
    template <class T>
    static constexpr uint32_t MessageSize() {
        return kHeaderSize + (std::is_empty_v<T> ? 0u : static_cast<uint32_t>(sizeof(T)));
    }
    // Writes `record` as one message at `at`, exactly as Push stores it, and answers the end of its bytes.
    template <class T>
    static uint8_t* WriteMessage(uint8_t* at, const T& record) {
        static_assert(std::is_trivially_copyable_v<T>, "message records are plain bytes");
        constexpr uint32_t length = MessageSize<T>() - kHeaderSize;
        StoreHeader(at, T::kMessageId.mCrc64, length);
        if constexpr (length != 0 && length % 4 == 0 && alignof(T) >= 4) {
            // Word by word from the record's value: a record just made in registers is stored as it is,
            // not put on the stack and read back wider than it was written (which stalls the store).
            const auto words = std::bit_cast<std::array<uint32_t, length / 4>>(record);
            for (uint32_t i = 0; i < length / 4; ++i) std::memcpy(at + kHeaderSize + 4 * i, &words[i], 4);
        } else if constexpr (length != 0) {
            std::memcpy(at + kHeaderSize, &record, length);
        }
        return at + kHeaderSize + length;
    }

    // Walks the queue without consuming it. With *cursor null it starts at the first message; otherwise
    // *cursor is the payload of the previous message. On success sets `id`, points *cursor at the payload
    // and answers true; false past the last message.
    bool PopMessage(Symbol& id, const void** cursor) const;
    // The length stored in the header before a payload that PopMessage answered.
    static uint32_t PayloadLength(const void* payload);

    void Clear() { mUsed = 0; }
    // Drops every message pushed after the queue held `used` bytes.
    void Truncate(uint32_t used) { if (used < mUsed) mUsed = used; }
    bool IsEmpty() const { return mUsed == 0; }
    uint32_t GetUsed() const { return mUsed; }
    uint32_t GetCapacity() const { return mCapacity; }
    const uint8_t* GetBuffer() const { return mpBuffer; }

private:
    // The id and the length, little-endian.
    static void StoreHeader(uint8_t* at, uint64_t id, uint32_t length) {
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(at, &id, 8);
            std::memcpy(at + 8, &length, 4);
        } else {
            for (int i = 0; i < 8; ++i) at[i] = static_cast<uint8_t>(id >> (8 * i));
            for (int i = 0; i < 4; ++i) at[8 + i] = static_cast<uint8_t>(length >> (8 * i));
        }
    }

    uint8_t* mpBuffer;
    uint32_t mCapacity;
    uint32_t mUsed = 0;
};

class MessageTransport {
public:
    // Three queues of `size` bytes each.
    explicit MessageTransport(uint32_t size);
    MessageTransport(const MessageTransport&) = delete;
    MessageTransport& operator=(const MessageTransport&) = delete;

    // Sender side. The queue the sender pushes into, at any time, even while a batch is in flight.
    MessageQueue* GetThisThreadQueue() { return mpWrite; }
    // True when no batch is in flight.
    bool IsReadyToSend() const { return mPublished.load(std::memory_order_acquire) == nullptr; }
    // Publishes the write queue. False while the previous batch is not taken (the messages stay queued for
    // a later Send); true with nothing published when the write queue is empty.
    bool Send();
    // The write queue is empty.
    bool IsEmpty() const { return mpWrite->IsEmpty(); }

    // Receiver side. The published batch, or null when none is in flight. The queue stays valid and
    // unchanged until the next Receive.
    MessageQueue* Receive();

private:
    MessageQueue mQueue0, mQueue1, mQueue2;
    MessageQueue* mpWrite = &mQueue0;     // the sender's
    MessageQueue* mpRead = &mQueue1;      // the receiver's
    MessageQueue* mpHandOver = &mQueue2;  // the receiver's while a batch is in flight, else the sender's
    std::atomic<MessageQueue*> mPublished{nullptr};
};

// The handlers of one receiving context: a flat table sorted by the full 64-bit id. Each context fills its
// dispatchers once, when it is built.
template <class Context>
class MessageDispatcher {
public:
    using Handler = void (Context::*)(const void* payload);

    explicit MessageDispatcher(Context* context = nullptr) : mpContext(context) {}

    void SetContext(Context* context) { mpContext = context; }
    Context* GetContext() const { return mpContext; }

    // Binds `id` to `handler`; a second binding of the same id replaces the first.
    void Register(const Symbol& id, Handler handler) {
        const size_t at = LowerBound(id.mCrc64);
        if (at < mEntries.size() && mEntries[at].first == id.mCrc64)
            mEntries[at].second = handler;
        else
            mEntries.insert(mEntries.begin() + static_cast<std::ptrdiff_t>(at), {id.mCrc64, handler});
    }
    // The handler of `id`, or null.
    Handler Find(const Symbol& id) const {
        const size_t at = LowerBound(id.mCrc64);
        return at < mEntries.size() && mEntries[at].first == id.mCrc64 ? mEntries[at].second : nullptr;
    }
    // Calls the handler of `id` with the payload; false when none is bound.
    bool Dispatch(const Symbol& id, const void* payload) const {
        Handler handler = Find(id);
        if (handler == nullptr || mpContext == nullptr) return false;
        (mpContext->*handler)(payload);
        return true;
    }
    size_t GetSize() const { return mEntries.size(); }

private:
    using Entry = std::pair<uint64_t, Handler>;
    // The index of the first entry whose id is not below `id`.
    size_t LowerBound(uint64_t id) const {
        size_t low = 0, high = mEntries.size();
        while (low < high) {
            const size_t mid = (low + high) / 2;
            if (mEntries[mid].first < id)
                low = mid + 1;
            else
                high = mid;
        }
        return low;
    }

    std::vector<Entry> mEntries;
    Context* mpContext;
};

// Takes the published batch, if any, and runs the handler of each message in push order on the calling
// thread. Ids without a handler are skipped.
template <class Dispatcher>
void ReceiveAndDispatch(MessageTransport& transport, const Dispatcher& dispatcher) {
    const MessageQueue* queue = transport.Receive();
    if (queue == nullptr) return;
    Symbol id;
    const void* cursor = nullptr;
    while (queue->PopMessage(id, &cursor)) dispatcher.Dispatch(id, cursor);
}
