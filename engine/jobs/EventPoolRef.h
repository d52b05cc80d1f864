#pragma once

#include <cstdint>

// A 32-bit reference to one event of the event pool: the block index in the low 16 bits, the event's
// index within its block (0 to 7) in the high 16 bits. All bits set is the invalid reference, which
// names no event.
struct EventPoolRef {
    static constexpr uint32_t kInvalid = 0xFFFFFFFFu;

    uint32_t mValue = kInvalid;

    static constexpr EventPoolRef Make(uint32_t blockIndex, uint32_t eventIndex) {
        return EventPoolRef{(blockIndex & 0xFFFFu) | (eventIndex << 16)};
    }
    constexpr uint32_t GetBlockIndex() const { return mValue & 0xFFFFu; }
    constexpr uint32_t GetEventIndex() const { return mValue >> 16; }
    constexpr bool IsValid() const { return mValue != kInvalid; }
};
