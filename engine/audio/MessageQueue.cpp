#include "audio/MessageQueue.h"

#include <new>

namespace {

uint64_t LoadMessageField(const uint8_t* at, int bytes) {
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value |= uint64_t(at[i]) << (8 * i);
    return value;
}

}  // namespace

MessageQueue::MessageQueue(uint32_t size) : mpBuffer(new uint8_t[size]), mCapacity(size) {}

MessageQueue::~MessageQueue() {
    delete[] mpBuffer;
}

bool MessageQueue::PushMessage(const Symbol& id, const void* payload, uint32_t length) {
    // Compared as free bytes minus the header, so a huge length cannot wrap the sum around.
    const uint32_t free = mCapacity - mUsed;
    if (free < kHeaderSize || length > free - kHeaderSize) return false;
    if (payload == nullptr && length != 0) return false;
    uint8_t* at = mpBuffer + mUsed;
    StoreHeader(at, id.mCrc64, length);
    if (length != 0) std::memcpy(at + kHeaderSize, payload, length);
    mUsed += kHeaderSize + length;
    return true;
}

bool MessageQueue::PopMessage(Symbol& id, const void** cursor) const {
    const uint8_t* header;
    if (*cursor == nullptr) {
        if (mUsed < kHeaderSize) return false;
        header = mpBuffer;
    } else {
        const uint8_t* payload = static_cast<const uint8_t*>(*cursor);
        header = payload + PayloadLength(payload);
    }
    if (header >= mpBuffer + mUsed) return false;
    id = Symbol(static_cast<unsigned long long>(LoadMessageField(header, 8)));
    *cursor = header + kHeaderSize;
    return true;
}

uint32_t MessageQueue::PayloadLength(const void* payload) {
    return static_cast<uint32_t>(LoadMessageField(static_cast<const uint8_t*>(payload) - 4, 4));
}

MessageTransport::MessageTransport(uint32_t size) : mQueue0(size), mQueue1(size), mQueue2(size) {}

bool MessageTransport::Send() {
    if (mPublished.load(std::memory_order_acquire) != nullptr) return false;
    if (mpWrite->IsEmpty()) return true;
    std::swap(mpWrite, mpHandOver);
    mPublished.exchange(mpHandOver, std::memory_order_acq_rel);
    // The receiver gave this queue back with its last Receive.
    mpWrite->Clear();
    return true;
}

MessageQueue* MessageTransport::Receive() {
    if (mPublished.load(std::memory_order_acquire) == nullptr) return nullptr;
    std::swap(mpRead, mpHandOver);
    mPublished.exchange(nullptr, std::memory_order_acq_rel);
    return mpRead;
}
