#include "foundation/text/CRC64.h"

#include <cstring>

#include "foundation/text/CRCFolding.h"

namespace {

// Tables for eight bytes per step. Slices[0] is CRC64_Table; Slices[k][i] is what byte value i standing
// k bytes above the bottom of the register contributes after eight steps, so one step of eight bytes is
// the XOR of eight lookups. The results equal the byte-at-a-time definition exactly.
constexpr std::array<std::array<uint64_t, 256>, 8> MakeSlices64() {
    std::array<std::array<uint64_t, 256>, 8> t{};
    t[0] = CRC64_Table;
    for (int k = 1; k < 8; ++k)
        for (int i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 56];
    return t;
}

constexpr auto kSlices64 = MakeSlices64();

inline uint64_t LoadBigEndian64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
    return v;
}

// Lower-cases the ASCII capitals among eight bytes at once; every other byte stays as it is.
inline uint64_t FoldAsciiUpper64(uint64_t x) {
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    const uint64_t low7 = x & ~kHigh;
    const uint64_t aboveZ = low7 + (0x7F - 'Z') * kOnes;   // high bit set where the byte is > 'Z'
    const uint64_t fromA = low7 + (0x80 - 'A') * kOnes;    // high bit set where the byte is >= 'A'
    const uint64_t upper = (fromA ^ aboveZ) & ~x & kHigh;  // in A-Z and below 0x80
    return x | (upper >> 2);
}

inline uint64_t Step8(uint64_t crc, uint64_t word) {
    crc ^= word;
    return kSlices64[7][crc >> 56] ^ kSlices64[6][(crc >> 48) & 0xFF] ^ kSlices64[5][(crc >> 40) & 0xFF] ^
           kSlices64[4][(crc >> 32) & 0xFF] ^ kSlices64[3][(crc >> 24) & 0xFF] ^
           kSlices64[2][(crc >> 16) & 0xFF] ^ kSlices64[1][(crc >> 8) & 0xFF] ^ kSlices64[0][crc & 0xFF];
}

inline uint64_t Step1(uint64_t crc, uint8_t b) {
    return (crc << 8) ^ kSlices64[0][(crc >> 56) ^ b];
}

// Inlined so that short inputs, the common case, run as a leaf.
[[gnu::always_inline]] inline uint64_t Table64Bytes(uint64_t crc, const uint8_t* p, size_t len) {
    for (; len >= 8; len -= 8, p += 8) crc = Step8(crc, LoadBigEndian64(p));
    for (; len > 0; --len) crc = Step1(crc, *p++);
    return crc;
}

uint64_t BytesThrough(CRCPath path, uint64_t crc, const uint8_t* p, size_t len) {
    if (path != CRCPath::Portable && len >= 16 && CRCPathAvailable(path)) {
        uint8_t folded[16];
        const size_t blocks = len / 16;
        CRC64FoldBlocks(path, crc, p, blocks, folded);
        crc = Table64Bytes(0, folded, 16);
        p += 16 * blocks;
        len -= 16 * blocks;
    }
    return Table64Bytes(crc, p, len);
}

[[gnu::noinline]] uint64_t LongBytes(uint64_t crc, const uint8_t* p, size_t len) {
    return BytesThrough(CRCFastestPath(), crc, p, len);
}

inline uint64_t Bytes(uint64_t crc, const uint8_t* p, size_t len) {
    if (len >= kCRCFoldMinLength) return LongBytes(crc, p, len);
    return Table64Bytes(crc, p, len);
}

}  // namespace

uint64_t CRC64Through(CRCPath path, uint64_t crc, const void* data, uint32_t len) {
    if (!data) return crc;
    return BytesThrough(path, crc, static_cast<const uint8_t*>(data), len);
}

uint64_t CRC64(uint64_t crc, const void* data, uint32_t len) {
    if (!data) return crc;
    return Bytes(crc, static_cast<const uint8_t*>(data), len);
}

uint64_t CRC64(uint64_t crc, const char* text) {
    if (!text) return crc;
    return Bytes(crc, reinterpret_cast<const uint8_t*>(text), std::strlen(text));
}

uint64_t CRC64_CaseInsensitive(uint64_t crc, const char* text) {
    if (!text) return crc;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
    size_t len = std::strlen(text);
    for (; len >= 8; len -= 8, p += 8) crc = Step8(crc, FoldAsciiUpper64(LoadBigEndian64(p)));
    for (; len > 0; --len) crc = Step1(crc, CRCToLower[*p++]);
    return crc;
}
