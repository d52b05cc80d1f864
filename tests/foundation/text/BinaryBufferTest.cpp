#include <gtest/gtest.h>

#include <cstring>

#include "foundation/text/BinaryBuffer.h"

TEST(BinaryBuffer, SetDataSizes) {
    BinaryBuffer b;
    const uint8_t bytes[5] = {1, 2, 3, 4, 5};
    EXPECT_TRUE(b.SetData(5, bytes, 16));
    ASSERT_NE(b.mpData, nullptr);
    EXPECT_EQ(b.mDataSize, 5);
    EXPECT_EQ(std::memcmp(b.mpData, bytes, 5), 0);

    EXPECT_TRUE(b.SetData(0, bytes, 16));
    EXPECT_EQ(b.mpData, nullptr);
    EXPECT_EQ(b.mDataSize, 0);

    EXPECT_TRUE(b.SetData(3, nullptr, 32));
    EXPECT_EQ(b.mDataSize, 3);
    EXPECT_EQ(b.mpData[0] | b.mpData[1] | b.mpData[2], 0);  // zero-filled

    EXPECT_FALSE(b.SetData(-1, bytes, 16));
    EXPECT_EQ(b.mpData, nullptr);
    EXPECT_EQ(b.mDataSize, 0);
}

TEST(BinaryBuffer, CopiesAreDeep) {
    BinaryBuffer a;
    const uint8_t bytes[4] = {9, 8, 7, 6};
    a.SetData(4, bytes, 16);
    BinaryBuffer b(a);
    ASSERT_NE(b.mpData, a.mpData);
    EXPECT_EQ(std::memcmp(b.mpData, bytes, 4), 0);
    b.Memset(0xAB);
    EXPECT_EQ(a.mpData[0], 9);
    EXPECT_EQ(b.mpData[3], 0xAB);

    BinaryBuffer c;
    c = a;
    EXPECT_EQ(std::memcmp(c.mpData, bytes, 4), 0);
    BinaryBuffer& self = c;
    c = self;
    EXPECT_EQ(c.mDataSize, 4);

    BinaryBuffer sizedOnly;  // a size without data copies as a zero-filled block
    sizedOnly.mDataSize = 2;
    BinaryBuffer zeroed(sizedOnly);
    sizedOnly.mDataSize = 0;
    ASSERT_EQ(zeroed.mDataSize, 2);
    EXPECT_EQ(zeroed.mpData[0] | zeroed.mpData[1], 0);

    BinaryBuffer empty;
    BinaryBuffer emptyCopy(empty);
    EXPECT_EQ(emptyCopy.mpData, nullptr);
}

TEST(BinaryBuffer, SwapAndClear) {
    BinaryBuffer a, b;
    a.SetData(2, "xy", 16);
    a.Swap(b);
    EXPECT_EQ(a.mDataSize, 0);
    EXPECT_EQ(a.mpData, nullptr);
    EXPECT_EQ(b.mDataSize, 2);
    b.Clear();
    EXPECT_EQ(b.mpData, nullptr);
    EXPECT_EQ(b.mDataSize, 0);
    b.Memset(1);  // nothing to fill
}
