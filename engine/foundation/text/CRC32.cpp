#include "foundation/text/CRC32.h"

#include "foundation/text/CRC64.h"
#include "foundation/text/CRCFolding.h"

const uint32_t* const Zq_CRCTable = CRCTable.data();
const uint8_t* const Zq_CRCToLower = CRCToLower.data();

namespace {

// Slicing-by-8 tables: Slices[0] is CRCTable; Slices[k][i] is the effect of byte value i after k more
// zero bytes. Same results as the byte-at-a-time definition.
constexpr std::array<std::array<uint32_t, 256>, 8> MakeSlices() {
    std::array<std::array<uint32_t, 256>, 8> t{};
    t[0] = CRCTable;
    for (int k = 1; k < 8; ++k)
        for (int i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}

constexpr auto kSlices = MakeSlices();

// The register (complemented, as the table keeps it) continued over len bytes, eight per step. Inlined
// so that short inputs, the common case, run as a leaf.
[[gnu::always_inline]] inline uint32_t Table32Bytes(uint32_t r, const uint8_t* p, size_t len) {
    for (; len >= 8; len -= 8, p += 8) {
        const uint32_t lo =
            r ^ (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
        r = kSlices[7][lo & 0xFF] ^ kSlices[6][(lo >> 8) & 0xFF] ^ kSlices[5][(lo >> 16) & 0xFF] ^
            kSlices[4][lo >> 24] ^ kSlices[3][p[4]] ^ kSlices[2][p[5]] ^ kSlices[1][p[6]] ^ kSlices[0][p[7]];
    }
    for (; len > 0; --len) r = (r >> 8) ^ CRCTable[(r ^ *p++) & 0xFF];
    return r;
}

}  // namespace

uint32_t CRC32Through(CRCPath path, uint32_t crc, const void* data, uint32_t len) {
    if (!data) return 0;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    size_t rest = len;
    uint32_t r = ~crc;
    if (path != CRCPath::Portable && rest >= 16 && CRCPathAvailable(path)) {
        uint8_t folded[16];
        const size_t blocks = rest / 16;
        CRC32FoldBlocks(path, r, p, blocks, folded);
        r = Table32Bytes(0, folded, 16);
        p += 16 * blocks;
        rest -= 16 * blocks;
    }
    return ~Table32Bytes(r, p, rest);
}

namespace {

[[gnu::noinline]] uint32_t CRC32Long(uint32_t crc, const void* data, uint32_t len) {
    return CRC32Through(CRCFastestPath(), crc, data, len);
}

}  // namespace

uint32_t CRC32(uint32_t crc, const void* data, uint32_t len) {
    if (len >= kCRCFoldMinLength) return CRC32Long(crc, data, len);
    if (!data) return 0;
    return ~Table32Bytes(~crc, static_cast<const uint8_t*>(data), len);
}

uint32_t CRCWords32(uint32_t hash, const uint32_t* words, uint32_t count) {
    if (!words) return hash;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t w = words[i];
        hash = (hash << 8) ^ w ^ CRCTable[(w + hash) >> 24];
    }
    return hash;
}
