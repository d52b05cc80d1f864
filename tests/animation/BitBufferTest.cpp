#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <vector>

#include "animation/BitBuffer.h"

namespace {

TEST(BitBuffer, WritesLowBitFirstAndReadsFieldsBack) {
    BitBuffer buffer;
    buffer.SetSizeInBytes(8);
    buffer.WriteBits(5, 3);
    buffer.WriteBits(25, 5);
    EXPECT_EQ(buffer.GetBuffer()[0], 0xCD);
    EXPECT_EQ(buffer.GetPosition(), 8u);

    uint32_t out[2] = {99, 99};
    const uint8_t widths[2] = {3, 5};
    EXPECT_EQ(buffer.ReadBitBlocksOffset(0, out, widths, 2), 8u);
    EXPECT_EQ(out[0], 5u);
    EXPECT_EQ(out[1], 25u);
    EXPECT_EQ(buffer.GetPosition(), 8u);
    EXPECT_FALSE(buffer.HasError());
}

TEST(BitBuffer, FieldsAcrossWordBoundaries) {
    uint8_t bytes[8] = {0x78, 0x56, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0x90};
    BitBuffer buffer;
    buffer.SetBuffer(bytes, sizeof bytes);
    struct Case {
        uint32_t start;
        uint8_t width;
        uint32_t expected;
    };
    const Case cases[] = {
        {0, 32, 0x12345678u},                 // one whole word
        {4, 32, 0x01234567u | 0xFu << 28},    // low 4 bits of the next word on top
        {0, 0, 0u},                           // an empty field
        {28, 8, 0xF1u},                       // 4 bits from each word
        {32, 32, 0x90ABCDEFu},
        {60, 4, 0x9u},
    };
    for (const Case& c : cases) {
        uint32_t out = 0xDEAD;
        const uint32_t end = buffer.ReadBitBlocksOffset(c.start, &out, &c.width, 1);
        EXPECT_EQ(out, c.expected) << c.start << "+" << int(c.width);
        EXPECT_EQ(end, c.start + c.width);
    }
    EXPECT_FALSE(buffer.HasError());
}

TEST(BitBuffer, ReadFloatAtAnUnalignedBit) {
    uint8_t bytes[12] = {};
    BitBufferWriteOffset(bytes, std::bit_cast<uint32_t>(1.0f), 40, 32);
    BitBuffer buffer;
    buffer.SetBuffer(bytes, sizeof bytes);
    buffer.SetPosition(40);
    EXPECT_EQ(buffer.ReadFloat(), 1.0f);
    EXPECT_EQ(buffer.GetPosition(), 72u);
}

TEST(BitBuffer, WrappedMemoryIsNeverFreed) {
    // Under the address sanitizer a free of the stack array would fail the test.
    uint8_t bytes[10] = {1, 2, 3};
    {
        BitBuffer buffer;
        buffer.SetBuffer(bytes, 10);
        EXPECT_EQ(buffer.GetSizeInBits(), 80u);
        EXPECT_FALSE(buffer.OwnsBuffer());
        buffer._Free();
        EXPECT_EQ(buffer.GetBuffer(), bytes);
    }
    EXPECT_EQ(bytes[2], 3);
}

TEST(BitBuffer, OwnedBufferIsReplacedAndFreed) {
    BitBuffer buffer;
    buffer.SetSizeInBits(13);
    EXPECT_TRUE(buffer.OwnsBuffer());
    EXPECT_EQ(buffer.GetSizeInBits(), 13u);
    buffer.SetPosition(5);
    uint8_t bytes[4] = {};
    buffer.SetBuffer(bytes, 4);  // frees the owned bytes, which also resets the position
    EXPECT_EQ(buffer.GetPosition(), 0u);
    EXPECT_EQ(buffer.GetSizeInBits(), 32u);
    buffer.SetPosition(7);
    buffer.SetBuffer(bytes, 2);  // nothing owned: the position stays
    EXPECT_EQ(buffer.GetPosition(), 7u);
}

TEST(BitBuffer, CopiesAWholeSourceBuffer) {
    BitBuffer source;
    source.SetSizeInBits(40);
    source.WriteBits(0xA5A5F00Fu, 32);
    source.WriteBits(0x3C, 8);
    BitBuffer target;
    target.SetSizeInBits(64);
    target.WriteBits(0x5, 3);
    target.WriteBits(source);
    EXPECT_EQ(target.GetPosition(), 43u);
    EXPECT_EQ(source.GetPosition(), 40u);
    uint32_t out[3];
    const uint8_t widths[3] = {3, 32, 8};
    EXPECT_EQ(target.ReadBitBlocksOffset(0, out, widths, 3), 43u);
    EXPECT_EQ(out[0], 5u);
    EXPECT_EQ(out[1], 0xA5A5F00Fu);
    EXPECT_EQ(out[2], 0x3Cu);
    EXPECT_FALSE(target.HasError());
}

// The stream is held to its size: past the end reads zeros and writes nothing, and both say so.
TEST(BitBuffer, ReadsAndWritesPastTheEndAreRefused) {
    uint8_t bytes[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    BitBuffer buffer;
    buffer.SetBuffer(bytes, 5);  // 40 bits; the sixth byte is outside the stream
    uint32_t out[3];
    const uint8_t inside[2] = {32, 8};
    buffer.ReadBitBlocksOffset(0, out, inside, 2);
    EXPECT_EQ(out[1], 0xFFu);
    EXPECT_FALSE(buffer.HasError());

    const uint8_t across[1] = {16};
    buffer.ReadBitBlocksOffset(32, out, across, 1);
    EXPECT_EQ(out[0], 0xFFu);  // the 8 bits inside, zeros after
    EXPECT_TRUE(buffer.HasError());
    buffer.ClearError();

    buffer.SetPosition(40);
    EXPECT_EQ(buffer.ReadBits(1), 0u);
    EXPECT_TRUE(buffer.HasError());
    buffer.ClearError();

    buffer.SetPosition(36);
    buffer.WriteBits(0, 8);
    EXPECT_TRUE(buffer.HasError());
    EXPECT_EQ(buffer.GetPosition(), 36u);
    EXPECT_EQ(bytes[4], 0xFF);
    EXPECT_EQ(bytes[5], 0xFF);
}

TEST(BitBuffer, WidthsAbove32AreRefused) {
    BitBuffer buffer;
    buffer.SetSizeInBytes(16);
    buffer.WriteBits(1, 33);
    EXPECT_TRUE(buffer.HasError());
    EXPECT_EQ(buffer.GetPosition(), 0u);
    buffer.ClearError();

    uint32_t out[3] = {7, 7, 7};
    const uint8_t widths[3] = {4, 40, 4};
    EXPECT_EQ(buffer.ReadBitBlocksOffset(0, out, widths, 3), 4u);
    EXPECT_EQ(out[1], 0u);
    EXPECT_EQ(out[2], 0u);
    EXPECT_TRUE(buffer.HasError());
}

TEST(BitBuffer, AnEmptyBufferReadsZeros) {
    BitBuffer buffer;
    uint32_t out = 1;
    const uint8_t width = 12;
    EXPECT_EQ(buffer.ReadBitBlocksOffset(0, &out, &width, 1), 12u);
    EXPECT_EQ(out, 0u);
    EXPECT_TRUE(buffer.HasError());
}

// Fields of every width written in order read back whatever their alignment: in a stream that ends right
// after them (each field checked against the end) and in a longer one (the unchecked word-pair path).
TEST(BitBuffer, RoundTripOfEveryWidth) {
    constexpr uint32_t kFieldBits = 32 * 33 / 2;
    for (uint32_t size : {kFieldBits, 4 * kFieldBits}) {
        BitBuffer buffer;
        buffer.SetSizeInBits(size);
        std::vector<uint8_t> widths;
        std::vector<uint32_t> values;
        for (uint32_t w = 0; w <= 32; ++w) {
            const uint32_t v = w == 0 ? 0 : (0x9E3779B9u * (w + 1)) >> (32 - w);
            widths.push_back(static_cast<uint8_t>(w));
            values.push_back(v);
            buffer.WriteBits(v, w);
        }
        std::vector<uint32_t> out(values.size());
        EXPECT_EQ(buffer.ReadBitBlocksOffset(0, out.data(), widths.data(), static_cast<uint32_t>(widths.size())),
                  kFieldBits);
        EXPECT_EQ(out, values) << size;
        EXPECT_FALSE(buffer.HasError());
    }
}

}  // namespace
