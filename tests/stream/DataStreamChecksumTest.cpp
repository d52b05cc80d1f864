#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "MemoryStreamTestSupport.h"
#include "foundation/text/CRC32.h"
#include "foundation/text/CRC64.h"
#include "stream/DataStreamFactory.h"
#include "stream/DataStreamUtil.h"

using namespace memstream_test;

namespace {

Ptr<DataStream> MemoryStreamOf(TestPageAllocator& allocator, const std::vector<uint8_t>& bytes) {
    Ptr<DataStream> stream = DataStreamFactory::CreateMemoryStream(TestAddress("crc"), 0x10000, &allocator);
    WriteBytes(*stream, 0, bytes);
    return stream;
}

// Counts the reads that reach it and their sizes.
class CountingSource : public DataStream {
public:
    explicit CountingSource(std::vector<uint8_t> bytes) : DataStream(TestAddress("count")), mBytes(std::move(bytes)) {}
    bool InternalRead(DataStreamOp& op) override {
        mReads.push_back(op.mSize);
        op.mProcessedBytes = 0;
        if (op.mPosition >= mBytes.size()) return true;
        const uint64_t n = std::min<uint64_t>(op.mSize, mBytes.size() - op.mPosition);
        std::memcpy(op.mpBuffer, mBytes.data() + op.mPosition, n);
        op.mProcessedBytes = static_cast<uint32_t>(n);
        return true;
    }
    bool InternalWrite(DataStreamOp&) override { return false; }
    void GetInfo(DataStreamInfo& info, uint32_t) override { info.mSize = mBytes.size(); }
    std::vector<uint8_t> mBytes;
    std::vector<uint32_t> mReads;
};

TEST(DataStreamChecksum, CheckValues) {
    TestPageAllocator allocator;
    const char* text = "123456789";
    Ptr<DataStream> stream = MemoryStreamOf(allocator, std::vector<uint8_t>(text, text + 9));
    EXPECT_EQ(DataStreamUtil::ComputeCRC64(stream, 0, 0, 0), 0x6C40DF5F0B497347ull);
    EXPECT_EQ(DataStreamUtil::ComputeCRC32(stream, 0), 0xCBF43926u);
    // The same values as the plain functions, and continuing from a seed.
    EXPECT_EQ(CRC64(0, text, 9), 0x6C40DF5F0B497347ull);
    EXPECT_EQ(DataStreamUtil::ComputeCRC64(stream, CRC64(0, text, 4), 4, 0), 0x6C40DF5F0B497347ull);
    EXPECT_EQ(DataStreamUtil::ComputeCRC64(stream, 0, 2, 3), CRC64(0, text + 2, 3));
}

TEST(DataStreamChecksum, AMillionBytesInChunksEqualOneCRCOverAll) {
    const std::vector<uint8_t> bytes = SeededPattern(1000000);
    Ptr<DataStream> stream(new CountingSource(bytes));
    EXPECT_EQ(DataStreamUtil::ComputeCRC64(stream, 0, 0, 0), CRC64(0, bytes.data(), 1000000));
    EXPECT_EQ(static_cast<CountingSource*>(stream.get())->mReads, (std::vector<uint32_t>{0x80000, 1000000 - 0x80000}));
    EXPECT_EQ(DataStreamUtil::ComputeCRC32(stream, 0), CRC32(0, bytes.data(), 1000000));
    // A range of it.
    EXPECT_EQ(DataStreamUtil::ComputeCRC64(stream, 5, 1000, 600000), CRC64(5, bytes.data() + 1000, 600000));
}

// Small pages, a gap no write reached (whole pages never allocated and the zeroed tail of one), and ranges
// that start and end inside pages: the checksum covers the bytes a read of the range delivers.
TEST(DataStreamChecksum, MemoryStreamRangesAcrossPagesAndGaps) {
    TestPageAllocator allocator;
    Ptr<DataStream> stream = DataStreamFactory::CreateMemoryStream(TestAddress("gaps"), 16, &allocator);
    ASSERT_TRUE(WriteBytes(*stream, 0, SeededPattern(40, 3)));
    ASSERT_TRUE(WriteBytes(*stream, 100, SeededPattern(30, 5)));
    const std::vector<uint8_t> all = ReadBytes(*stream, 0, 130);
    ASSERT_EQ(all.size(), 130u);
    struct Range {
        uint64_t offset, size;
    };
    for (const Range& r : {Range{0, 0}, Range{0, 130}, Range{7, 33}, Range{35, 70}, Range{48, 16}, Range{99, 0},
                           Range{120, 1000}}) {
        const uint64_t n = std::min<uint64_t>(r.size == 0 ? 130 : r.size, 130 - r.offset);
        EXPECT_EQ(DataStreamUtil::ComputeCRC64(stream, 9, r.offset, r.size),
                  CRC64(9, all.data() + r.offset, static_cast<uint32_t>(n)))
            << r.offset << "+" << r.size;
    }
    EXPECT_EQ(DataStreamUtil::ComputeCRC32(stream, 9), CRC32(9, all.data(), 130));
}

TEST(DataStreamChecksum, RangesOutsideTheStreamAndMissingStreams) {
    TestPageAllocator allocator;
    const std::vector<uint8_t> bytes = SeededPattern(100);
    Ptr<DataStream> stream = MemoryStreamOf(allocator, bytes);
    EXPECT_EQ(DataStreamUtil::ComputeCRC64(stream, 42, 100, 0), 42u);         // offset at the end
    EXPECT_EQ(DataStreamUtil::ComputeCRC64(stream, 42, 1000, 10), 42u);       // beyond it
    EXPECT_EQ(DataStreamUtil::ComputeCRC64(stream, 0, 90, 50), CRC64(0, bytes.data() + 90, 10));  // cut at the end
    EXPECT_EQ(DataStreamUtil::ComputeCRC64(Ptr<DataStream>(), 42, 0, 0), 0u);
    EXPECT_EQ(DataStreamUtil::ComputeCRC32(Ptr<DataStream>(), 42), 0u);
    Ptr<DataStream> empty = DataStreamFactory::CreateNullStream(Symbol("empty"));
    EXPECT_EQ(DataStreamUtil::ComputeCRC32(empty, 0x1234), 0x1234u);
}

TEST(DataStreamUtil, CreateCloneGivesAnIndependentObjectOverTheSameBytes) {
    std::vector<uint8_t> memory = SeededPattern(64);
    Ptr<DataStream> buffer = DataStreamFactory::CreateMemoryStream(TestAddress("buf"), memory.data(), memory.size());
    Ptr<DataStream> clone = buffer;
    DataStreamUtil::CreateClone(clone);
    ASSERT_TRUE(clone);
    EXPECT_NE(clone.get(), buffer.get());
    EXPECT_TRUE(clone->GetResourceAddress() == buffer->GetResourceAddress());
    EXPECT_EQ(ReadBytes(*clone, 0, 64), memory);

    // A memory stream's clone is the stream itself; a null pointer stays null.
    TestPageAllocator allocator;
    Ptr<DataStream> paged = MemoryStreamOf(allocator, memory);
    Ptr<DataStream> same = paged;
    DataStreamUtil::CreateClone(same);
    EXPECT_EQ(same, paged);
    Ptr<DataStream> none;
    DataStreamUtil::CreateClone(none);
    EXPECT_FALSE(none);
}

}  // namespace
