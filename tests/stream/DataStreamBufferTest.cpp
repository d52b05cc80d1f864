#include "stream/DataStreamBuffer.h"

#include <gtest/gtest.h>

#include <vector>

#include "MemoryStreamTestSupport.h"
#include "stream/DataStreamFactory.h"
#include "stream/DataStreamNull.h"

using namespace memstream_test;

namespace {

TEST(DataStreamBuffer, TransfersStopAtTheEndOfTheBuffer) {
    std::vector<uint8_t> memory = SeededPattern(16);
    Ptr<DataStream> stream = DataStreamFactory::CreateMemoryStream(TestAddress("buffer"), memory.data(), memory.size());
    EXPECT_EQ(stream->GetSize(), 16u);
    struct Case {
        uint64_t position;
        uint32_t size;
        uint32_t moved;
    };
    const Case cases[] = {{0, 16, 16}, {12, 10, 4}, {16, 4, 0}, {100, 4, 0}, {3, 0, 0}};
    for (const Case& c : cases) {
        const std::vector<uint8_t> before = memory;
        bool ok = false;
        const std::vector<uint8_t> got = ReadBytes(*stream, c.position, c.size, &ok);
        EXPECT_TRUE(ok);
        ASSERT_EQ(got.size(), c.moved) << c.position;
        EXPECT_TRUE(std::equal(got.begin(), got.end(), before.begin() + std::min<uint64_t>(c.position, 16)));

        const std::vector<uint8_t> data(c.size, 0x5A);
        uint32_t written = 99;
        EXPECT_TRUE(WriteBytes(*stream, c.position, data, &written));
        EXPECT_EQ(written, c.moved) << c.position;
    }
    EXPECT_EQ(stream->GetSize(), 16u);  // writes never grow it
    EXPECT_EQ(memory, std::vector<uint8_t>(16, 0x5A));
}

TEST(DataStreamBuffer, ClonesStayInsideTheBuffer) {
    std::vector<uint8_t> memory = SeededPattern(100);
    Ptr<DataStream> stream = DataStreamFactory::CreateMemoryStream(TestAddress("buffer"), memory.data(), memory.size());
    struct Case {
        uint64_t offset;
        uint64_t size;
        uint64_t cloneOffset;  // into the memory
        uint64_t cloneSize;
    };
    const Case cases[] = {
        {0, 0, 0, 100},     // the whole buffer
        {10, 0, 10, 90},    // to the end
        {10, 20, 10, 20},   // inside
        {90, 50, 90, 10},   // cut at the end
        {100, 0, 100, 0},   // at the end: empty
        {500, 10, 100, 0},  // beyond: empty
    };
    for (const Case& c : cases) {
        DataStreamCloneOp op;
        op.mAddress = TestAddress("clone");
        op.mOffset = c.offset;
        op.mSize = c.size;
        Ptr<DataStream> clone = stream->Clone(op);
        ASSERT_TRUE(clone);
        EXPECT_NE(clone.get(), stream.get());
        EXPECT_TRUE(clone->GetResourceAddress() == TestAddress("clone"));
        EXPECT_EQ(clone->GetSize(), c.cloneSize) << c.offset;
        EXPECT_EQ(static_cast<DataStreamBuffer*>(clone.get())->GetBuffer(), memory.data() + c.cloneOffset);
        // A clone of the clone cannot reach back out either.
        DataStreamCloneOp wide;
        wide.mOffset = 5;
        wide.mSize = 1000;
        Ptr<DataStream> inner = clone->Clone(wide);
        EXPECT_EQ(inner->GetSize(), c.cloneSize > 5 ? c.cloneSize - 5 : 0) << c.offset;
    }
}

TEST(DataStreamNull, HasNoBytes) {
    Ptr<DataStream> stream = DataStreamFactory::CreateNullStream(Symbol("nothing"));
    EXPECT_TRUE(stream->GetResourceAddress() == TestAddress("nothing"));
    uint8_t byte = 0;
    DataStreamOp op = MakeOp(&byte, 1, 0);
    EXPECT_TRUE(stream->Read(op));
    EXPECT_EQ(op.mProcessedBytes, 0u);
    op = MakeOp(&byte, 1, 0);
    EXPECT_TRUE(stream->Write(op));
    EXPECT_EQ(op.mProcessedBytes, 0u);
    DataStreamInfo info;
    info.mSourceOffset = 77;
    stream->GetInfo(info, eDataStreamInfo_Size);
    EXPECT_EQ(info.mSize, 0u);
    EXPECT_EQ(info.mSourceType, eDataStreamSource_Memory);
    EXPECT_EQ(info.mSourceOffset, 77u);  // left as the caller set it
}

TEST(DataStreamFactory, BufferStreamsOfNothingAreNullStreams) {
    uint8_t byte = 0;
    EXPECT_NE(dynamic_cast<DataStreamNull*>(DataStreamFactory::CreateMemoryStream(TestAddress("a"), &byte, 0).get()),
              nullptr);
    EXPECT_NE(dynamic_cast<DataStreamNull*>(DataStreamFactory::CreateMemoryStream(TestAddress("a"), nullptr, 8).get()),
              nullptr);
}

}  // namespace
