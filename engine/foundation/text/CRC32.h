#pragma once

#include <array>
#include <cstdint>

// The standard reflected CRC-32 table of the polynomial 0xEDB88320 (entry 1 is 0x77073096).
inline constexpr std::array<uint32_t, 256> CRCTable = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int b = 0; b < 8; ++b) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : (c >> 1);
        t[i] = c;
    }
    return t;
}();

// The two tables as plain pointers, for code that reaches them by address: the CRC-32 table and the
// lower-case table of the symbol hash (CRCToLower).
extern const uint32_t* const Zq_CRCTable;
extern const uint8_t* const Zq_CRCToLower;

// The standard CRC-32 continued from crc: starting from 0 over "123456789" it gives 0xCBF43926, and
// continuing the CRC of a over b gives the CRC of a followed by b. A null data pointer returns 0.
uint32_t CRC32(uint32_t crc, const void* data, uint32_t len);

// A word-wise mixing hash (not a CRC) over count 32-bit words: for each word w,
// hash = (hash << 8) ^ w ^ CRCTable[(w + hash) >> 24]; no complement at either end.
uint32_t CRCWords32(uint32_t hash, const uint32_t* words, uint32_t count);
