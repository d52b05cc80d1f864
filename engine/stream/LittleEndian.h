#pragma once

// Little-endian integers of the stored formats (container headers, archives, cipher blocks), read and
// written byte by byte at their stated width whatever the host's order.

#include <bit>
#include <cstdint>
#include <cstring>

namespace LittleEndian {

inline uint16_t Swap(uint16_t value) { return __builtin_bswap16(value); }
inline uint32_t Swap(uint32_t value) { return __builtin_bswap32(value); }
inline uint64_t Swap(uint64_t value) { return __builtin_bswap64(value); }

template <class T>
inline T Load(const uint8_t* bytes) {
    T value;
    std::memcpy(&value, bytes, sizeof value);
    if constexpr (std::endian::native == std::endian::big) value = Swap(value);
    return value;
}

template <class T>
inline void Store(uint8_t* bytes, T value) {
    if constexpr (std::endian::native == std::endian::big) value = Swap(value);
    std::memcpy(bytes, &value, sizeof value);
}

inline uint16_t LoadU16(const uint8_t* bytes) { return Load<uint16_t>(bytes); }
inline uint32_t LoadU32(const uint8_t* bytes) { return Load<uint32_t>(bytes); }
inline uint64_t LoadU64(const uint8_t* bytes) { return Load<uint64_t>(bytes); }
inline void StoreU16(uint8_t* bytes, uint16_t value) { Store(bytes, value); }
inline void StoreU32(uint8_t* bytes, uint32_t value) { Store(bytes, value); }
inline void StoreU64(uint8_t* bytes, uint64_t value) { Store(bytes, value); }

}  // namespace LittleEndian
