#include <gtest/gtest.h>

#include <vector>

#include "foundation/text/CRC32.h"

TEST(CRC32, PublishedCheckValueAndTable) {
    EXPECT_EQ(CRCTable[1], 0x77073096u);
    EXPECT_EQ(CRC32(0, "123456789", 9), 0xCBF43926u);
    EXPECT_EQ(Zq_CRCTable[1], 0x77073096u);
}

TEST(CRC32, EmptyAndNullInput) {
    EXPECT_EQ(CRC32(0, "", 0), 0u);
    EXPECT_EQ(CRC32(0x1234u, nullptr, 10), 0u);
}

// Continuing from the CRC of a prefix gives the CRC of the whole, at every split and across the
// eight-byte steps.
TEST(CRC32, ContinuationEqualsWholeAndMatchesByteAtATime) {
    std::vector<uint8_t> data(100);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 31 + 7);
    uint32_t r = 0xFFFFFFFFu;
    for (uint8_t b : data) r = (r >> 8) ^ CRCTable[(r ^ b) & 0xFF];
    const uint32_t whole = CRC32(0, data.data(), 100);
    EXPECT_EQ(whole, ~r);
    for (uint32_t split = 0; split <= 100; ++split)
        EXPECT_EQ(CRC32(CRC32(0, data.data(), split), data.data() + split, 100 - split), whole) << split;
}

TEST(CRC32, WordsHash) {
    const uint32_t words[2] = {0x01020304u, 0xA0B0C0D0u};
    uint32_t h = 5;
    for (uint32_t w : words) h = (h << 8) ^ w ^ CRCTable[(w + h) >> 24];
    EXPECT_EQ(CRCWords32(5, words, 2), h);
    EXPECT_EQ(CRCWords32(9, words, 0), 9u);
}
