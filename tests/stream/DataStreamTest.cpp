#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "VectorStream.h"
#include "stream/DataStreamAppendStream.h"
#include "stream/DataStreamSubStream.h"

namespace {

using namespace StreamTestSupport;

class DataStreamTest : public ::testing::Test {
protected:
    StreamServices mServices{2};
};

// Reads through `stream` synchronously; returns the bytes delivered (empty on failure, marked).
std::vector<uint8_t> ReadBytes(const Ptr<DataStream>& stream, uint64_t position, uint32_t size, bool* ok = nullptr) {
    std::vector<uint8_t> buffer(size + 1, 0xEE);
    DataStreamOp op;
    op.mpBuffer = buffer.data();
    op.mSize = size;
    op.mPosition = position;
    const bool result = stream->Read(op);
    if (ok) *ok = result;
    EXPECT_EQ(buffer[size], 0xEE) << "wrote past the request";
    buffer.resize(op.mProcessedBytes);
    return buffer;
}

TEST_F(DataStreamTest, WindowArithmetic) {
    // Each row: a base stream of `baseSize` pattern bytes, a window over it (and optionally a window of
    // that window), a read at `position`; the bytes expected are base bytes [first, first + count).
    const struct {
        const char* name;
        uint64_t baseSize, offset, size;
        bool nested;
        uint64_t innerOffset, innerSize;
        uint64_t position;
        uint32_t request, count;
        uint64_t first, reportedSize;
    } cases[] = {
        {"inside", 200, 10, 100, false, 0, 0, 0, 50, 50, 10, 100},
        {"cut at the window end", 200, 10, 100, false, 0, 0, 80, 50, 20, 90, 100},
        {"at the window end", 200, 10, 100, false, 0, 0, 100, 5, 0, 0, 100},
        {"past the window end", 200, 10, 100, false, 0, 0, 150, 5, 0, 0, 100},
        {"short base", 50, 10, 100, false, 0, 0, 30, 50, 10, 40, 40},
        {"window to the end", 50, 10, 0, false, 0, 0, 0, 100, 40, 10, 40},
        {"offset past the base", 50, 60, 0, false, 0, 0, 0, 10, 0, 0, 0},
        {"nested inside", 200, 10, 100, true, 20, 30, 0, 50, 30, 30, 30},
        {"nested to the outer end", 200, 10, 100, true, 80, 0, 0, 50, 20, 90, 20},
        {"nested past the outer end", 200, 10, 100, true, 120, 0, 0, 50, 0, 0, 0},
        {"nested at the outer end", 200, 10, 100, true, 100, 10, 0, 50, 0, 0, 0},
        {"nested in an open window", 200, 10, 0, true, 20, 0, 0, 500, 170, 30, 170},
    };
    for (const auto& c : cases) {
        Ptr<DataStream> base = MakeVector(Pattern(c.baseSize));
        Ptr<DataStream> window = base->GetSubStream(c.offset, c.size);
        if (c.nested) window = window->GetSubStream(c.innerOffset, c.innerSize);
        bool ok = false;
        const std::vector<uint8_t> got = ReadBytes(window, c.position, c.request, &ok);
        EXPECT_TRUE(ok) << c.name;
        EXPECT_EQ(got, Pattern(c.count, c.first)) << c.name;
        EXPECT_EQ(window->GetSize(), c.reportedSize) << c.name;
        // The stream-side entry point used by jobs keeps to the same window.
        std::vector<uint8_t> raw(c.request);
        DataStreamOp op;
        op.mpBuffer = raw.data();
        op.mSize = c.request;
        op.mPosition = c.position;
        EXPECT_TRUE(window->InternalRead(op)) << c.name;
        EXPECT_EQ(op.mProcessedBytes, c.count) << c.name;
    }
}

TEST_F(DataStreamTest, WritesStayInsideTheWindow) {
    Ptr<DataStream> base = MakeVector(std::vector<uint8_t>(40, 0));
    Ptr<DataStream> window = base->GetSubStream(10, 10)->GetSubStream(5, 0);
    std::vector<uint8_t> ones(20, 1);
    DataStreamOp op;
    op.mpBuffer = ones.data();
    op.mSize = 20;
    EXPECT_TRUE(window->Write(op));
    EXPECT_EQ(op.mProcessedBytes, 5u);
    std::vector<uint8_t> expected(40, 0);
    std::fill(expected.begin() + 15, expected.begin() + 20, 1);
    EXPECT_EQ(AsVector(base).mBytes, expected);
}

TEST_F(DataStreamTest, CloneGivesTheStreamItselfOnlyForItsOwnAddressAndNoWindow) {
    Ptr<DataStream> base = MakeVector(Pattern(64));
    EXPECT_EQ(base->GetSubStream(0, 0).get(), base.get());
    EXPECT_EQ(base->GetRefCount(), 1);

    DataStreamCloneOp other;
    other.mAddress = ResourceAddress(Symbol("other"));
    Ptr<DataStream> renamed = base->Clone(other);
    ASSERT_NE(renamed.get(), base.get());
    EXPECT_TRUE(renamed->GetResourceAddress() == other.mAddress);
    EXPECT_EQ(renamed->GetSize(), 64u);

    // A sub-stream never answers itself; its clone is a window over the same base stream.
    Ptr<DataStream> window = base->GetSubStream(8, 16);
    Ptr<DataStream> again = window->GetSubStream(0, 0);
    ASSERT_NE(again.get(), window.get());
    auto* sub = dynamic_cast<DataStreamSubStream*>(again.get());
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->GetBaseStream().get(), base.get());
    EXPECT_EQ(sub->GetOffset(), 8u);
    EXPECT_EQ(sub->GetWindowSize(), 16u);
}

TEST_F(DataStreamTest, StreamsLiveWhileSomethingHoldsThem) {
    Ptr<DataStream> base = MakeVector(Pattern(32));
    Ptr<DataStream> window = base->GetSubStream(4, 4);
    EXPECT_EQ(base->GetRefCount(), 2);
    WeakPtr<DataStream> weakBase(base.get());
    base = nullptr;
    ASSERT_NE(weakBase.get(), nullptr);
    EXPECT_EQ(ReadBytes(window, 0, 4), Pattern(4, 4));
    window = nullptr;
    EXPECT_EQ(weakBase.get(), nullptr);
}

TEST_F(DataStreamTest, AppendStreamsSplitTransfersAcrossParts) {
    Ptr<DataStream> first = MakeVector(Pattern(10));
    Ptr<DataStream> second = MakeVector(Pattern(20, 10));
    Ptr<DataStream> joined = first->Append(second);
    ASSERT_TRUE(joined);
    DataStreamInfo info;
    joined->GetInfo(info, eDataStreamInfo_Size | eDataStreamInfo_SourceType);
    EXPECT_EQ(info.mSize, 30u);
    EXPECT_EQ(info.mSourceType, 4);
    EXPECT_EQ(info.mWrappedSourceType, 3);

    const struct {
        uint64_t position;
        uint32_t request, count;
    } reads[] = {{5, 15, 15}, {0, 30, 30}, {10, 5, 5}, {25, 10, 5}, {30, 1, 0}, {35, 4, 0}};
    for (const auto& r : reads) {
        bool ok = false;
        EXPECT_EQ(ReadBytes(joined, r.position, r.request, &ok), Pattern(r.count, r.position)) << r.position;
        EXPECT_TRUE(ok);
    }

    // Appending an append stream adds its parts; the stream asked is left as it was.
    Ptr<DataStream> third = MakeVector(Pattern(5, 30));
    Ptr<DataStream> longer = third->Append(joined);
    Ptr<DataStream> reordered = joined->Append(third);
    EXPECT_EQ(static_cast<DataStreamAppendStream*>(joined.get())->GetPartCount(), 2);
    EXPECT_EQ(static_cast<DataStreamAppendStream*>(longer.get())->GetPartCount(), 3);
    EXPECT_EQ(ReadBytes(reordered, 0, 40), Pattern(35));

    std::vector<uint8_t> bytes(4, 0);
    DataStreamOp write;
    write.mpBuffer = bytes.data();
    write.mSize = 4;
    EXPECT_FALSE(joined->Write(write));
    EXPECT_FALSE(joined->Truncate(0));
    EXPECT_FALSE(first->Truncate(0));
    EXPECT_FALSE(first->GetSubStream(1, 1)->Truncate(0));
}

TEST_F(DataStreamTest, AppendStreamCopiesPartByPart) {
    Ptr<DataStream> joined = MakeVector(Pattern(10))->Append(MakeVector(Pattern(20, 10)));
    Ptr<DataStream> dest = MakeVector({});
    EXPECT_EQ(joined->Copy(dest.get(), 2, 5, 0), 25u);  // size 0: the whole length, ending at the end
    std::vector<uint8_t> expected(2, 0);
    const std::vector<uint8_t> tail = Pattern(25, 5);
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(AsVector(dest).mBytes, expected);
}

TEST_F(DataStreamTest, CopyRunsInChunksAndEndsAtTheEndOfTheSource) {
    // Larger than one temporary-buffer chunk, so the copy loops.
    const size_t size = 0x80000 * 2 + 1234;
    Ptr<DataStream> source = MakeVector(Pattern(size));
    Ptr<DataStream> dest = MakeVector({});
    EXPECT_EQ(source->Copy(dest.get(), 0, 0, 0), size);
    EXPECT_EQ(AsVector(dest).mBytes, Pattern(size));

    // A size beyond the source: ends with success at its end.
    Ptr<DataStream> shortDest = MakeVector({});
    DataStreamCopyOp op;
    op.mpDestStream = shortDest;
    op.mSourceOffset = 100;
    op.mSize = size;
    EXPECT_TRUE(source->Copy(op));
    EXPECT_EQ(op.mCopiedBytes, size - 100);

    // A destination that takes fewer bytes ends the copy with what it took.
    Ptr<DataStream> full = MakeVector({});
    AsVector(full).mWriteLimit = 3000;
    EXPECT_EQ(source->Copy(full.get(), 0, 0, 10000), 3000u);

    // Failures.
    Ptr<DataStream> broken = MakeVector({});
    AsVector(broken).mbFailWrites = true;
    DataStreamCopyOp failed;
    failed.mpDestStream = broken;
    failed.mSize = 10;
    EXPECT_FALSE(source->Copy(failed));
    AsVector(source).mbFailReads = true;
    failed.mpDestStream = dest;
    EXPECT_FALSE(source->Copy(failed));
    EXPECT_EQ(failed.mCopiedBytes, 0u);
}

TEST_F(DataStreamTest, CopyWithoutATemporaryBufferUsesTheHeap) {
    Ptr<DataStream> source = MakeVector(Pattern(20000));
    Ptr<DataStream> dest = MakeVector({});
    Memory::ShutdownTempBuffer();
    EXPECT_EQ(source->Copy(dest.get(), 0, 0, 0), 20000u);
    EXPECT_EQ(AsVector(dest).mBytes, Pattern(20000));
}

TEST_F(DataStreamTest, SubStreamCopyKeepsToItsWindow) {
    Ptr<DataStream> source = MakeVector(Pattern(100));
    Ptr<DataStream> window = source->GetSubStream(10, 20);
    Ptr<DataStream> dest = MakeVector({});
    EXPECT_EQ(window->Copy(dest.get(), 0, 5, 100), 15u);
    EXPECT_EQ(AsVector(dest).mBytes, Pattern(15, 15));
}

TEST_F(DataStreamTest, AsynchronousTransfersThroughHandles) {
    Ptr<DataStream> source = MakeVector(Pattern(300));
    Ptr<DataStream> window = source->GetSubStream(100, 100);

    // Into the caller's buffer.
    std::vector<uint8_t> buffer(64);
    DataStreamOp read;
    read.mpBuffer = buffer.data();
    read.mSize = 64;
    read.mPosition = 50;
    JobHandle<DataStreamOp> handle = window->AsyncRead(read);
    ASSERT_EQ(JobScheduler::Get()->Wait(handle, nullptr), eJobResult_Success);
    EXPECT_EQ(handle.GetOutput()->mProcessedBytes, 50u);
    buffer.resize(50);
    EXPECT_EQ(buffer, Pattern(50, 150));

    // Into a buffer the job allocates and frees through the named allocator.
    CountingAllocator allocator;
    DataStreamOp owned;
    owned.mpAllocator = &allocator;
    owned.mSize = 10;
    owned.mPosition = 5;
    handle = source->AsyncRead(owned);
    ASSERT_EQ(JobScheduler::Get()->Wait(handle, nullptr), eJobResult_Success);
    const DataStreamOp* output = handle.GetOutput();
    ASSERT_NE(output->mpBuffer, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(output->mpBuffer), static_cast<uint8_t*>(output->mpBuffer) + 10),
              Pattern(10, 5));
    EXPECT_EQ(allocator.mAllocations, 1);
    EXPECT_EQ(allocator.mFrees, 0);
    handle.Reset();
    EXPECT_EQ(allocator.mFrees, 1);

    // A write.
    Ptr<DataStream> dest = MakeVector({});
    std::vector<uint8_t> bytes = Pattern(8);
    DataStreamOp write;
    write.mpBuffer = bytes.data();
    write.mSize = 8;
    write.mPosition = 2;
    handle = dest->AsyncWrite(write);
    ASSERT_EQ(JobScheduler::Get()->Wait(handle, nullptr), eJobResult_Success);
    EXPECT_EQ(handle.GetOutput()->mProcessedBytes, 8u);
    EXPECT_EQ(AsVector(dest).mBytes.size(), 10u);
}

TEST_F(DataStreamTest, AsynchronousCopyWritesOnlyTheBytesRead) {
    Ptr<DataStream> source = MakeVector(Pattern(100));
    Ptr<DataStream> dest = MakeVector({});
    DataStreamCopyOp op;
    op.mpDestStream = dest;
    op.mSourceOffset = 60;
    op.mDestOffset = 4;
    op.mSize = 100;  // only 40 bytes exist there
    JobHandle<DataStreamOp> handle = source->AsyncCopy(op);
    ASSERT_EQ(JobScheduler::Get()->Wait(handle, nullptr), eJobResult_Success);
    EXPECT_EQ(handle.GetOutput()->mProcessedBytes, 40u);
    std::vector<uint8_t> expected(4, 0);
    const std::vector<uint8_t> tail = Pattern(40, 60);
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(AsVector(dest).mBytes, expected);

    // A range that does not fit one buffer is refused, not cut.
    op.mSize = uint64_t{1} << 32;
    handle = source->AsyncCopy(op);
    EXPECT_EQ(JobScheduler::Get()->Wait(handle, nullptr), eJobResult_Failed);
}

TEST(DataStreamWithoutScheduler, TransfersRunOnTheCallingThread) {
    StreamServices services(0);
    Ptr<DataStream> source = MakeVector(Pattern(50));
    EXPECT_EQ(ReadBytes(source->GetSubStream(10, 0), 0, 100), Pattern(40, 10));
    Ptr<DataStream> dest = MakeVector({});
    EXPECT_EQ(source->Copy(dest.get(), 0, 0, 0), 50u);
    DataStreamCopyOp op;
    op.mpDestStream = dest;
    op.mDestOffset = 50;
    op.mSize = 50;
    JobHandle<DataStreamOp> handle = source->AsyncCopy(op);
    EXPECT_TRUE(JobHandleBase::IsFinished(handle));
    EXPECT_EQ(JobHandleBase::GetResult(handle), eJobResult_Success);
    EXPECT_EQ(AsVector(dest).mBytes.size(), 100u);
}

}  // namespace
