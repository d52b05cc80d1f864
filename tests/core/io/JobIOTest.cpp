#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../../stream/VectorStream.h"
#include "../jobs/JobTestSupport.h"
#include "core/io/JobIO.h"

namespace {

using namespace StreamTestSupport;

class JobIOTest : public ::testing::Test {
protected:
    void SetUp() override { mWatchdog.Start(JobTestSupport::kGuardMilliseconds * 2); }
    void TearDown() override { mWatchdog.Stop(); }

    static JobResult Wait(const JobHandleBase& handle) { return JobTestSupport::WaitBounded(handle); }

    // Declared first: the watchdog outlives the services.
    JobTestSupport::Watchdog mWatchdog;
    StreamServices mServices{2};
};

DataStreamOp ReadOf(uint32_t size, uint64_t position, void* buffer = nullptr, VHAllocator* allocator = nullptr) {
    DataStreamOp op;
    op.mSize = size;
    op.mPosition = position;
    op.mpBuffer = buffer;
    op.mpAllocator = allocator;
    return op;
}

TEST_F(JobIOTest, ReadOfNothingFinishesWithoutAskingTheStream) {
    Ptr<DataStream> stream = MakeVector(Pattern(10));
    DataStreamOp op = ReadOf(0, 0);
    JobHandle<DataStreamOp> handle = JobIO::AsyncRead(stream, op, 0);
    EXPECT_EQ(Wait(handle), eJobResult_Success);
    EXPECT_EQ(handle.GetOutput()->mpBuffer, nullptr);
    EXPECT_EQ(AsVector(stream).mReadCalls, 0);
}

TEST_F(JobIOTest, ReadsOfSourceTypeOneGoToTheSecondQueue) {
    const struct {
        int32_t sourceType;
        bool wrapped;
        int32_t jobType;
    } cases[] = {{0, false, 0}, {1, false, 2}, {3, false, 0}, {1, true, 2}, {0, true, 0}};
    for (const auto& c : cases) {
        Ptr<DataStream> stream(new VectorStream(Pattern(8), c.sourceType));
        if (c.wrapped) stream = stream->Append(MakeVector(Pattern(8)));
        DataStreamOp op = ReadOf(4, 0);
        JobHandle<DataStreamOp> handle = JobIO::AsyncRead(stream, op, 0);
        ASSERT_EQ(handle.GetJobCount(), 1u);
        EXPECT_EQ(handle.GetJob(0)->mJobType, c.jobType) << c.sourceType << (c.wrapped ? " wrapped" : "");
        EXPECT_EQ(Wait(handle), eJobResult_Success);
    }
}

TEST_F(JobIOTest, SynchronousReadReportsTheStreamsResultAndCount) {
    Ptr<DataStream> stream = MakeVector(Pattern(100));
    std::vector<uint8_t> buffer(40);
    DataStreamOp op = ReadOf(40, 80, buffer.data());
    EXPECT_TRUE(JobIO::Read(stream, op, nullptr));
    EXPECT_EQ(op.mProcessedBytes, 20u);
    AsVector(stream).mbFailReads = true;
    AsVector(stream).mProcessedOnFailure = 7;
    EXPECT_FALSE(JobIO::Read(stream, op, nullptr));
    EXPECT_EQ(op.mProcessedBytes, 7u);
}

TEST_F(JobIOTest, SynchronousTransfersLeaveTheCallersBufferToTheCaller) {
    Ptr<DataStream> stream = MakeVector(Pattern(100));
    CountingAllocator allocator;
    void* buffer = allocator.InternalAllocate(16, 16);
    DataStreamOp op = ReadOf(16, 0, buffer, &allocator);
    EXPECT_TRUE(JobIO::Read(stream, op, nullptr));
    EXPECT_EQ(allocator.mFrees, 0);
    EXPECT_EQ(std::memcmp(buffer, Pattern(16).data(), 16), 0);
    EXPECT_TRUE(JobIO::Write(stream, op, nullptr));
    EXPECT_EQ(allocator.mFrees, 0);
    allocator.InternalFree(buffer);

    // A buffer the read had to allocate is its own, and freed again.
    DataStreamOp missing = ReadOf(16, 0, nullptr, &allocator);
    EXPECT_TRUE(JobIO::Read(stream, missing, nullptr));
    EXPECT_EQ(missing.mProcessedBytes, 16u);
    EXPECT_EQ(allocator.mAllocations, 2);
    EXPECT_EQ(allocator.mFrees, 2);
}

TEST_F(JobIOTest, SynchronousReadFromInsideAJob) {
    struct Work {
        Ptr<DataStream> mStream;
        std::vector<uint8_t> mBuffer = std::vector<uint8_t>(32);
        bool mbOk = false;
        uint32_t mCount = 0;
        static void Run(void* data, JobThread* thread) {
            Work* work = static_cast<Work*>(data);
            DataStreamOp op = ReadOf(32, 10, work->mBuffer.data());
            op.mpJobThread = thread;  // the worker gives up its slot while it waits
            work->mbOk = work->mStream->Read(op);
            work->mCount = op.mProcessedBytes;
        }
    };
    Work work;
    work.mStream = MakeVector(Pattern(100));
    // A stream job itself, so the read it waits for needs the slot it gives up.
    JobHandleBase handle = JobScheduler::Get()->AsyncExecute(&Work::Run, &work, JobScheduler::eJobType_Stream,
                                                             JobPriorityKey{}, eJobFlag_Suspendable);
    EXPECT_EQ(Wait(handle), eJobResult_Success);
    EXPECT_TRUE(work.mbOk);
    EXPECT_EQ(work.mCount, 32u);
    EXPECT_EQ(work.mBuffer, Pattern(32, 10));
}

TEST_F(JobIOTest, FailuresPassDownTheChain) {
    Ptr<DataStream> stream = MakeVector(Pattern(100));
    Ptr<DataStream> dest = MakeVector({});
    const struct {
        const char* name;
        bool refuse, failRead;
        JobResult expected;
    } cases[] = {{"no memory", true, false, eJobResult_OutOfMemory}, {"failed read", false, true, eJobResult_Failed}};
    for (const auto& c : cases) {
        CountingAllocator allocator;
        allocator.mbRefuse = c.refuse;
        AsVector(stream).mbFailReads = c.failRead;
        DataStreamOp read = ReadOf(16, 0, nullptr, &allocator);
        JobHandle<DataStreamOp> source = JobIO::AsyncRead(stream, read, 0);

        DataStreamOp write = ReadOf(16, 0);
        JobHandle<DataStreamOp> written = JobIO::AsyncWrite(source, dest, write, 0);
        JobIO::CopyOp copy;
        copy.mSize = 8;
        JobHandle<DataStreamOp> copied = JobIO::AsyncCopy(source, copy, 0);

        EXPECT_EQ(Wait(source), c.expected) << c.name;
        EXPECT_EQ(Wait(written), c.expected) << c.name;
        EXPECT_EQ(written.GetOutput()->mProcessedBytes, 0u) << c.name;
        EXPECT_EQ(Wait(copied), c.expected) << c.name;
        EXPECT_EQ(copied.GetOutput()->mProcessedBytes, 0u) << c.name;
    }
    EXPECT_EQ(AsVector(dest).mWriteCalls, 0);
}

TEST_F(JobIOTest, CopyStepTakesARangeOfTheDeliveredBytes) {
    Ptr<DataStream> stream = MakeVector(Pattern(100));
    DataStreamOp read = ReadOf(64, 20);
    JobHandle<DataStreamOp> source = JobIO::AsyncRead(stream, read, 0);
    CountingAllocator allocator;
    const struct {
        uint32_t offset, size;
        JobResult expected;
    } cases[] = {{10, 20, eJobResult_Success}, {0, 64, eJobResult_Success}, {60, 8, eJobResult_Failed},
                 {0, 0, eJobResult_Success}};
    for (const auto& c : cases) {
        JobIO::CopyOp op;
        op.mpAllocator = &allocator;
        op.mOffset = c.offset;
        op.mSize = c.size;
        JobHandle<DataStreamOp> copied = JobIO::AsyncCopy(source, op, 0);
        ASSERT_EQ(Wait(copied), c.expected) << c.offset << "+" << c.size;
        if (c.expected != eJobResult_Success || c.size == 0) continue;
        const DataStreamOp* output = copied.GetOutput();
        ASSERT_EQ(output->mProcessedBytes, c.size);
        const auto* bytes = static_cast<const uint8_t*>(output->mpBuffer);
        EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + c.size), Pattern(c.size, 20 + c.offset));
    }
    source.Reset();
    EXPECT_EQ(allocator.mFrees, allocator.mAllocations);
}

}  // namespace
