#pragma once

#include <array>
#include <cstdint>

// CRC-64/ECMA-182: polynomial 0x42F0E1EBA9EA3693, most significant bit first, the register starts at the
// value passed in and is not inverted at the end. Symbol values are stored in files and archives, so these
// functions must stay exact to the bit. Continuing a CRC is the same as hashing the joined texts:
// CRC64(CRC64(0, "a"), "b") == CRC64(0, "ab").

// Entry i is i shifted into the top byte and stepped eight times through the polynomial. Built at compile
// time.
inline constexpr std::array<uint64_t, 256> CRC64_Table = [] {
    std::array<uint64_t, 256> t{};
    for (uint64_t i = 0; i < 256; ++i) {
        uint64_t c = i << 56;
        for (int b = 0; b < 8; ++b)
            c = (c & 0x8000000000000000ull) ? (c << 1) ^ 0x42F0E1EBA9EA3693ull : (c << 1);
        t[i] = c;
    }
    return t;
}();

// Maps every byte to itself except A-Z, which become a-z. The only case folding symbols know.
inline constexpr std::array<uint8_t, 256> CRCToLower = [] {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(i >= 'A' && i <= 'Z' ? i + 32 : i);
    return t;
}();

// Continues crc over len bytes.
uint64_t CRC64(uint64_t crc, const void* data, uint32_t len);

// Continues crc over the bytes of a NUL-terminated text, case-sensitive. A null text changes nothing.
uint64_t CRC64(uint64_t crc, const char* text);

// Continues crc over a NUL-terminated text with every byte first mapped through CRCToLower.
uint64_t CRC64_CaseInsensitive(uint64_t crc, const char* text);

// The same value, one byte at a time, for keys computed at compile time. Run-time callers use the
// function above, which reads eight bytes per step.
constexpr uint64_t CRC64_CaseInsensitiveConstexpr(uint64_t crc, const char* text) {
    if (!text) return crc;
    for (; *text; ++text)
        crc = CRC64_Table[((crc >> 56) ^ CRCToLower[static_cast<uint8_t>(*text)]) & 0xFF] ^ (crc << 8);
    return crc;
}
