#include "stream/DataStreamMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "MemoryStreamTestSupport.h"
#include "stream/DataStreamBuffer.h"
#include "stream/DataStreamFactory.h"

using namespace memstream_test;

namespace {

DataStreamMemory& AsMemory(const Ptr<DataStream>& stream) {
    return *static_cast<DataStreamMemory*>(stream.get());
}

Ptr<DataStream> NewMemoryStream(TestPageAllocator& allocator, uint64_t pageSize = 0x10000) {
    return DataStreamFactory::CreateMemoryStream(TestAddress("memory"), pageSize, &allocator);
}

TEST(DataStreamMemory, WriteAcrossAPageBoundaryAllocatesOnlyThePagesItTouches) {
    TestPageAllocator allocator;
    Ptr<DataStream> stream = NewMemoryStream(allocator);
    const uint64_t page = 0x10000;
    const std::vector<uint8_t> data = SeededPattern(10);
    uint32_t written = 0;
    ASSERT_TRUE(WriteBytes(*stream, 2 * page - 6, data, &written));
    EXPECT_EQ(written, 10u);
    EXPECT_FALSE(AsMemory(stream).IsPageAllocated(0));
    EXPECT_TRUE(AsMemory(stream).IsPageAllocated(1));
    EXPECT_TRUE(AsMemory(stream).IsPageAllocated(2));
    EXPECT_EQ(stream->GetSize(), 2 * page + 4);
    EXPECT_EQ(allocator.mAllocations, 2);

    // Everything below the written bytes reads as zeros, the never-written page and the fresh page's head.
    const std::vector<uint8_t> all = ReadBytes(*stream, 0, static_cast<uint32_t>(2 * page + 4));
    ASSERT_EQ(all.size(), 2 * page + 4);
    std::vector<uint8_t> expected(2 * page - 6, 0);
    expected.insert(expected.end(), data.begin(), data.end());
    EXPECT_EQ(all, expected);
}

TEST(DataStreamMemory, WriteOfNothingExtendsTheStreamWithZeros) {
    TestPageAllocator allocator;
    Ptr<DataStream> stream = NewMemoryStream(allocator);
    uint32_t written = 7;
    ASSERT_TRUE(WriteBytes(*stream, 100, {}, &written));
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(stream->GetSize(), 100u);
    EXPECT_EQ(allocator.mAllocations, 0);
    EXPECT_EQ(ReadBytes(*stream, 0, 100), std::vector<uint8_t>(100, 0));
}

TEST(DataStreamMemory, ReadsStopAtTheEnd) {
    TestPageAllocator allocator;
    Ptr<DataStream> stream = NewMemoryStream(allocator, 64);
    const std::vector<uint8_t> data = SeededPattern(100);
    ASSERT_TRUE(WriteBytes(*stream, 0, data));
    struct Case {
        uint64_t position;
        uint32_t size;
        uint32_t delivered;
    };
    const Case cases[] = {{0, 100, 100}, {90, 50, 10}, {100, 10, 0}, {5000, 10, 0}, {10, 0, 0}};
    for (const Case& c : cases) {
        bool ok = false;
        const std::vector<uint8_t> got = ReadBytes(*stream, c.position, c.size, &ok);
        EXPECT_TRUE(ok) << c.position;
        ASSERT_EQ(got.size(), c.delivered) << c.position;
        EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin() + std::min<uint64_t>(c.position, 100)));
    }
}

// Random writes at random places (gaps, overlaps, writes beyond the end) against a plain array.
TEST(DataStreamMemory, MatchesAPlainArrayUnderRandomWrites) {
    TestPageAllocator allocator;
    Ptr<DataStream> stream = NewMemoryStream(allocator, 64);
    std::vector<uint8_t> model;
    std::mt19937 random(12345);
    for (int i = 0; i < 200; ++i) {
        const uint64_t position = random() % 3000;
        const std::vector<uint8_t> data = SeededPattern(random() % 40, static_cast<uint8_t>(i));
        ASSERT_TRUE(WriteBytes(*stream, position, data));
        if (model.size() < position + data.size()) model.resize(position + data.size(), 0);
        std::copy(data.begin(), data.end(), model.begin() + static_cast<std::ptrdiff_t>(position));
        ASSERT_EQ(stream->GetSize(), model.size());
        ASSERT_EQ(ReadBytes(*stream, 0, static_cast<uint32_t>(model.size() + 10)), model) << "write " << i;
    }
    EXPECT_GT(AsMemory(stream).GetPageCount(), 16);  // the table grew more than once
    stream = nullptr;
    EXPECT_EQ(allocator.mLive, 0);  // every page went back
}

TEST(DataStreamMemory, FailedPageAllocationFailsTheWriteWithTheBytesWritten) {
    const uint64_t page = 256;
    TestPageAllocator allocator(2);
    Ptr<DataStream> stream = NewMemoryStream(allocator, page);
    const std::vector<uint8_t> data = SeededPattern(3 * page);
    uint32_t written = 0;
    EXPECT_FALSE(WriteBytes(*stream, 0, data, &written));
    EXPECT_EQ(written, 2 * page);
    EXPECT_EQ(stream->GetSize(), 2 * page);
    EXPECT_EQ(ReadBytes(*stream, 0, 3 * page), std::vector<uint8_t>(data.begin(), data.begin() + 2 * page));

    // Nothing written at all: the end does not move.
    EXPECT_FALSE(WriteBytes(*stream, 5 * page + 3, data, &written));
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(stream->GetSize(), 2 * page);
    stream = nullptr;
    EXPECT_EQ(allocator.mLive, 0);
}

TEST(DataStreamMemory, WritesThatWouldPass64BitsOrNameNoBufferFail) {
    TestPageAllocator allocator;
    Ptr<DataStream> stream = NewMemoryStream(allocator);
    uint8_t byte = 1;
    DataStreamOp op = MakeOp(&byte, 2, UINT64_MAX - 1);
    EXPECT_FALSE(stream->Write(op));
    op = MakeOp(nullptr, 4, 0);
    EXPECT_FALSE(stream->Write(op));
    EXPECT_EQ(stream->GetSize(), 0u);
}

TEST(DataStreamMemory, PageSizesAreRoundedToPowersOfTwo) {
    TestPageAllocator allocator;
    struct Case {
        uint64_t asked;
        uint64_t used;
    };
    const Case cases[] = {{0, 0x10000}, {1, 16}, {100, 128}, {0x40000, 0x40000}, {0x80000, 0x80000}};
    for (const Case& c : cases)
        EXPECT_EQ(AsMemory(NewMemoryStream(allocator, c.asked)).GetPageSize(), c.used) << c.asked;
}

// The copy sends the stream's content, gaps as zeros, and ends at the stream's end.
TEST(DataStreamMemory, CopySendsTheContentUpToTheEnd) {
    TestPageAllocator allocator;
    Ptr<DataStream> source = NewMemoryStream(allocator, 64);
    const std::vector<uint8_t> data = SeededPattern(50);
    ASSERT_TRUE(WriteBytes(*source, 200, data));  // pages 0-2 never written, the end mid-page 3
    std::vector<uint8_t> expected(250, 0);
    std::copy(data.begin(), data.end(), expected.begin() + 200);

    Ptr<DataStream> whole = NewMemoryStream(allocator, 128);
    EXPECT_EQ(source->Copy(whole.get(), 0, 0, 0), 250u);
    EXPECT_EQ(whole->GetSize(), 250u);
    EXPECT_EQ(ReadBytes(*whole, 0, 1000), expected);

    // A window of the source, asking for more than there is.
    Ptr<DataStream> part = NewMemoryStream(allocator, 128);
    DataStreamCopyOp op;
    op.mpDestStream = part;
    op.mDestOffset = 10;
    op.mSourceOffset = 190;
    op.mSize = 1000;
    ASSERT_TRUE(source->Copy(op));
    EXPECT_EQ(op.mCopiedBytes, 60u);
    EXPECT_EQ(ReadBytes(*part, 10, 1000), std::vector<uint8_t>(expected.begin() + 190, expected.end()));

    // A destination that takes less ends the copy with success and the bytes it took.
    std::vector<uint8_t> small(30, 0xAA);
    Ptr<DataStream> buffer = DataStreamFactory::CreateMemoryStream(TestAddress("small"), small.data(), small.size());
    DataStreamCopyOp shortOp;
    shortOp.mpDestStream = buffer;
    shortOp.mSourceOffset = 190;
    shortOp.mSize = 60;
    EXPECT_TRUE(source->Copy(shortOp));
    EXPECT_EQ(shortOp.mCopiedBytes, 30u);
    EXPECT_EQ(small, std::vector<uint8_t>(expected.begin() + 190, expected.begin() + 220));
}

TEST(DataStreamMemory, CopyReportsAFailedWrite) {
    TestPageAllocator allocator;
    Ptr<DataStream> source = NewMemoryStream(allocator, 64);
    ASSERT_TRUE(WriteBytes(*source, 0, SeededPattern(200)));
    TestPageAllocator refusing(1);
    Ptr<DataStream> dest = NewMemoryStream(refusing, 64);
    DataStreamCopyOp op;
    op.mpDestStream = dest;
    op.mSize = 200;
    EXPECT_FALSE(source->Copy(op));
    EXPECT_EQ(op.mCopiedBytes, 64u);
}

}  // namespace
