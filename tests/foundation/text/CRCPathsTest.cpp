#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "../../support/WidthsRun.h"
#include "foundation/text/CRC32.h"
#include "foundation/text/CRC64.h"
#include "foundation/text/CRCFolding.h"

namespace {

// Both CRCs one bit at a time, straight from their definitions.
uint32_t BitwiseCrc32(uint32_t crc, const uint8_t* p, size_t n) {
    uint32_t r = ~crc;
    for (size_t i = 0; i < n; ++i) {
        r ^= p[i];
        for (int k = 0; k < 8; ++k) r = (r & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
    }
    return ~r;
}

uint64_t BitwiseCrc64(uint64_t crc, const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        crc ^= uint64_t(p[i]) << 56;
        for (int k = 0; k < 8; ++k) crc = (crc >> 63) ? (crc << 1) ^ 0x42F0E1EBA9EA3693ull : crc << 1;
    }
    return crc;
}

// The ways to take a CRC: each path forced (an unavailable one must fall back to the tables), and the
// public calls, which pick the fastest path by length.
struct Way {
    const char* name;
    CRCPath path;
    bool pickedByLength;
};

const Way kWays[] = {{"portable", CRCPath::Portable, false},
                     {"carry-less", CRCPath::Carryless, false},
                     {"wide carry-less", CRCPath::CarrylessWide, false},
                     {"CRC32/CRC64", CRCPath::Portable, true}};

uint32_t Crc32Way(const Way& way, uint32_t crc, const void* p, size_t n) {
    return way.pickedByLength ? CRC32(crc, p, uint32_t(n)) : CRC32Through(way.path, crc, p, uint32_t(n));
}

uint64_t Crc64Way(const Way& way, uint64_t crc, const void* p, size_t n) {
    return way.pickedByLength ? CRC64(crc, p, uint32_t(n)) : CRC64Through(way.path, crc, p, uint32_t(n));
}

}  // namespace

// Every way agrees with the definitions for every length up to 300 (each count of whole blocks, lanes
// and tail bytes the folds take apart) and a few long inputs, at every alignment, from several
// registers, and when an input is continued at any split.
TEST(CRCPaths, EveryPathMatchesTheBitwiseDefinition) {
    std::vector<uint8_t> buffer(70000 + 16);
    std::mt19937 rng(46);
    for (auto& b : buffer) b = static_cast<uint8_t>(rng());

    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 300; ++n) lengths.push_back(n);
    for (size_t n : {511, 1024, 4099, 65536 + 77}) lengths.push_back(n);
    const uint32_t seeds32[] = {0, 0xFFFFFFFFu, 0x1234ABCDu};
    const uint64_t seeds64[] = {0, ~0ull, 0x8000000000000001ull};

    // Which paths ran here; an unavailable one gives the portable result, which is checked all the same.
    WidthsRun ran("CRC paths");
    ran.Ran("portable");
    if (CRCPathAvailable(CRCPath::Carryless))
        ran.Ran("carry-less");
    else
        ran.Lacked("carry-less", "processor lacks PCLMULQDQ");
    if (CRCPathAvailable(CRCPath::CarrylessWide))
        ran.Ran("wide-carry-less");
    else
        ran.Lacked("wide-carry-less", "processor lacks VPCLMULQDQ with AVX-512");
    ran.Print();
    for (const Way& way : kWays) {
        SCOPED_TRACE(way.name);
        int failures = 0;
        for (size_t n : lengths) {
            for (size_t offset = 0; offset < 16; offset += (n > 300 ? 5 : 1)) {
                const uint8_t* p = buffer.data() + offset;
                for (int s = 0; s < 3; ++s) {
                    if (Crc32Way(way, seeds32[s], p, n) != BitwiseCrc32(seeds32[s], p, n) ||
                        Crc64Way(way, seeds64[s], p, n) != BitwiseCrc64(seeds64[s], p, n)) {
                        ADD_FAILURE() << "length " << n << " offset " << offset << " seed " << s;
                        if (++failures > 5) return;
                    }
                }
            }
        }
        // Continuing at a split: the second part starts at any alignment and with any register.
        for (size_t n : {size_t(300), size_t(4099)}) {
            const uint32_t whole32 = BitwiseCrc32(0, buffer.data(), n);
            const uint64_t whole64 = BitwiseCrc64(0, buffer.data(), n);
            for (size_t split = 0; split <= n; split += (n > 300 ? 97 : 1)) {
                const uint32_t head32 = Crc32Way(way, 0, buffer.data(), split);
                const uint64_t head64 = Crc64Way(way, 0, buffer.data(), split);
                EXPECT_EQ(Crc32Way(way, head32, buffer.data() + split, n - split), whole32) << split;
                EXPECT_EQ(Crc64Way(way, head64, buffer.data() + split, n - split), whole64) << split;
            }
        }
        EXPECT_EQ(Crc32Way(way, 0x1234u, nullptr, 100), 0u);
        EXPECT_EQ(Crc64Way(way, 0x1234u, nullptr, 100), 0x1234u);
    }
}
