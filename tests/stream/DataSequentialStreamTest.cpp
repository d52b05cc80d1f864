#include "stream/DataSequentialStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "MemoryStreamTestSupport.h"
#include "foundation/math/Color.h"
#include "foundation/math/Vector.h"
#include "foundation/text/String.h"
#include "stream/DataStreamFactory.h"
#include "stream/DataStreamSerialize.h"

using namespace memstream_test;

namespace {

struct SerializeFixture {
    TestPageAllocator allocator;
    Ptr<DataStream> stream = DataStreamFactory::CreateMemoryStream(TestAddress("seq"), 256, &allocator);

    // Puts raw bytes at the start of the stream.
    void Store(const std::vector<uint8_t>& bytes) { WriteBytes(*stream, 0, bytes); }
    std::vector<uint8_t> Stored() { return ReadBytes(*stream, 0, static_cast<uint32_t>(stream->GetSize())); }
};

std::vector<uint8_t> LengthBytes(uint32_t n) {
    return {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16),
            static_cast<uint8_t>(n >> 24)};
}

TEST(DataSequentialStream, CursorMovesByTheBytesThatMoved) {
    std::vector<uint8_t> memory = SeededPattern(12);
    Ptr<DataStream> stream = DataStreamFactory::CreateMemoryStream(TestAddress("twelve"), memory.data(), memory.size());
    DataSequentialStream cursor(stream, 10, nullptr);
    uint8_t bytes[4] = {};
    uint32_t got = 99;
    ASSERT_TRUE(cursor.Read(bytes, 4, &got));
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(cursor.GetPosition(), 12u);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 2), std::vector<uint8_t>(memory.begin() + 10, memory.end()));
    ASSERT_TRUE(cursor.Read(bytes, 4, &got));
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(cursor.GetPosition(), 12u);

    // A failed transfer moves nothing and reports nothing.
    got = 99;
    cursor.SetPosition(0);
    EXPECT_FALSE(cursor.Read(nullptr, 4, &got));  // no buffer where there are bytes
    EXPECT_EQ(got, 99u);
    EXPECT_EQ(cursor.GetPosition(), 0u);

    cursor.Clear();
    EXPECT_FALSE(cursor.GetStream());
    EXPECT_FALSE(cursor.Read(bytes, 1, &got));
}

TEST(DataStreamSerialize, StringsRoundTripUpToTheLimit) {
    for (uint32_t length : {0u, 1u, 300u, DataStreamSerialize::kMaxStringLength}) {
        SerializeFixture f;
        std::vector<char> text(length);
        for (uint32_t i = 0; i < length; ++i) text[i] = static_cast<char>('a' + i % 26);
        const String written(text.data(), length);
        DataSequentialStream out(f.stream, 0, nullptr);
        ASSERT_TRUE(DataStreamSerialize::Write(out, written));
        EXPECT_EQ(out.GetPosition(), 4u + length);
        const std::vector<uint8_t> stored = f.Stored();
        EXPECT_EQ(std::vector<uint8_t>(stored.begin(), stored.begin() + 4), LengthBytes(length));

        DataSequentialStream in(f.stream, 0, nullptr);
        String read("old");
        ASSERT_TRUE(DataStreamSerialize::Read(in, read)) << length;
        EXPECT_EQ(read.size(), length);
        EXPECT_TRUE(std::equal(text.begin(), text.end(), read.data()));
        EXPECT_EQ(in.GetPosition(), 4u + length);
    }
}

TEST(DataStreamSerialize, BadStoredStringsLeaveTheStringAlone) {
    struct Case {
        std::vector<uint8_t> bytes;
        uint64_t consumed;
    };
    std::vector<uint8_t> tooLong = LengthBytes(DataStreamSerialize::kMaxStringLength + 1);
    tooLong.resize(4 + DataStreamSerialize::kMaxStringLength + 1, 'x');
    std::vector<uint8_t> shortText = LengthBytes(10);
    shortText.resize(4 + 6, 'y');
    const Case cases[] = {
        {tooLong, 4},     // over the limit: only the length is consumed
        {shortText, 10},  // the text comes short
        {{1, 0}, 2},      // not even a whole length: the bytes that came stay consumed
    };
    for (const Case& c : cases) {
        SerializeFixture f;
        f.Store(c.bytes);
        DataSequentialStream in(f.stream, 0, nullptr);
        String text("unchanged");
        EXPECT_FALSE(DataStreamSerialize::Read(in, text));
        EXPECT_EQ(String("unchanged"), text);
        EXPECT_EQ(in.GetPosition(), c.consumed);
    }
}

TEST(DataStreamSerialize, TextIntoACallersArray) {
    struct Case {
        uint32_t capacity;
        bool ok;
        uint32_t capacityAfter;
        uint64_t consumed;
    };
    const Case cases[] = {{6, true, 6, 9}, {100, true, 6, 9}, {5, false, 5, 8}, {1, false, 1, 4}, {0, false, 0, 0}};
    for (const Case& c : cases) {
        SerializeFixture f;
        DataSequentialStream out(f.stream, 0, nullptr);
        ASSERT_TRUE(DataStreamSerialize::Write(out, String("hello")));
        DataSequentialStream in(f.stream, 0, nullptr);
        char buffer[100];
        std::memset(buffer, '#', sizeof(buffer));
        uint32_t capacity = c.capacity;
        EXPECT_EQ(DataStreamSerialize::Read(in, buffer, &capacity), c.ok) << c.capacity;
        EXPECT_EQ(capacity, c.capacityAfter) << c.capacity;
        EXPECT_EQ(in.GetPosition(), c.consumed) << c.capacity;
        if (c.ok) {
            EXPECT_STREQ(buffer, "hello");
        }
    }
}

TEST(DataStreamSerialize, VectorsAndColoursAreLittleEndianFloats) {
    SerializeFixture f;
    DataSequentialStream out(f.stream, 0, nullptr);
    ASSERT_TRUE(DataStreamSerialize::Write(out, Vector2(1.0f, -2.0f)));
    ASSERT_TRUE(DataStreamSerialize::Write(out, Vector3(0.5f, 0.0f, 3.0f)));
    ASSERT_TRUE(DataStreamSerialize::Write(out, Color(0.25f, 1.0f, 0.0f, 0.75f)));
    const std::vector<uint8_t> expected = {
        0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0xC0,                          // 1, -2
        0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x40,  // 0.5, 0, 3
        0x00, 0x00, 0x80, 0x3E, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x3F,
    };
    EXPECT_EQ(f.Stored(), expected);

    // A sink that takes only part of a value: the write fails after what fitted.
    uint8_t small[6] = {};
    DataSequentialStream cut(DataStreamFactory::CreateMemoryStream(TestAddress("six"), small, sizeof(small)), 0, nullptr);
    EXPECT_FALSE(DataStreamSerialize::Write(cut, Vector2(1.0f, 2.0f)));
    EXPECT_EQ(cut.GetPosition(), 6u);
}

}  // namespace
