#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../jobs/JobTestSupport.h"
#include "stream/Blowfish.h"
#include "stream/Compression.h"
#include "stream/JobIO.h"
#include "VectorStream.h"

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

// A page that deflates well: runs of a few byte values.
std::vector<uint8_t> CompressiblePage(size_t size) {
    std::vector<uint8_t> page(size);
    for (size_t i = 0; i < size; ++i) page[i] = static_cast<uint8_t>((i / 64) % 5);
    return page;
}

// Bytes that do not deflate.
std::vector<uint8_t> NoisePage(size_t size) {
    std::vector<uint8_t> page(size);
    uint32_t state = 2463534242u;
    for (uint8_t& byte : page) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<uint8_t>(state);
    }
    return page;
}

std::vector<uint8_t> OutputBytes(const JobHandle<DataStreamOp>& handle) {
    const DataStreamOp* output = handle.GetOutput();
    const auto* bytes = static_cast<const uint8_t*>(output->mpBuffer);
    return std::vector<uint8_t>(bytes, bytes + output->mProcessedBytes);
}

class JobIOPageTest : public JobIOTest {
protected:
    void SetUp() override {
        JobIOTest::SetUp();
        Blowfish::Initialize();
    }
    void TearDown() override {
        Blowfish::Shutdown();
        JobIOTest::TearDown();
    }
    static constexpr uint32_t kPage = 4096;
};

TEST_F(JobIOPageTest, PagesGoOutDeflatedAndEncipheredAndComeBack) {
    const std::vector<uint8_t> page = CompressiblePage(kPage);
    Ptr<DataStream> source = MakeVector(page);
    Ptr<DataStream> file = MakeVector({});

    // Out: read, deflate, encipher, write.
    DataStreamOp read = ReadOf(kPage, 0);
    JobHandle<DataStreamOp> readHandle = JobIO::AsyncRead(source, read, 0);
    JobIO::CompressOp compress;
    compress.mSize = kPage;
    JobHandle<DataStreamOp> packed = JobIO::AsyncCompress(readHandle, compress, 0);
    JobIO::EncryptOp encrypt;
    JobHandle<DataStreamOp> enciphered = JobIO::AsyncEncrypt(packed, encrypt, 0);
    DataStreamOp write = ReadOf(kPage, 0);
    JobHandle<DataStreamOp> written = JobIO::AsyncWrite(enciphered, file, write, 0);
    ASSERT_EQ(Wait(written), eJobResult_Success);
    const uint32_t packedSize = packed.GetOutput()->mProcessedBytes;
    EXPECT_LT(packedSize, kPage);
    EXPECT_EQ(written.GetOutput()->mProcessedBytes, packedSize);
    ASSERT_EQ(AsVector(file).mBytes.size(), packedSize);

    // Back: read, decipher, inflate.
    DataStreamOp readBack = ReadOf(packedSize, 0);
    JobHandle<DataStreamOp> stored = JobIO::AsyncRead(file, readBack, 0);
    JobIO::DecryptOp decrypt;
    JobHandle<DataStreamOp> deciphered = JobIO::AsyncDecrypt(stored, decrypt, 0);
    JobIO::DecompressOp decompress;
    decompress.mSize = kPage;
    JobHandle<DataStreamOp> unpacked = JobIO::AsyncDecompress(deciphered, decompress, 0);
    ASSERT_EQ(Wait(unpacked), eJobResult_Success);
    EXPECT_EQ(unpacked.GetOutput()->mSize, kPage);
    EXPECT_EQ(OutputBytes(unpacked), page);

    // Inflating to any other size fails.
    JobIO::DecompressOp wrongSize;
    wrongSize.mSize = kPage - 1;
    EXPECT_EQ(Wait(JobIO::AsyncDecompress(deciphered, wrongSize, 0)), eJobResult_Failed);
    // So does inflating bytes that are no deflate stream.
    Ptr<DataStream> noise = MakeVector(NoisePage(kPage));
    DataStreamOp readNoise = ReadOf(kPage, 0);
    JobIO::DecompressOp fromNoise;
    fromNoise.mSize = kPage;
    EXPECT_EQ(Wait(JobIO::AsyncDecompress(JobIO::AsyncRead(noise, readNoise, 0), fromNoise, 0)), eJobResult_Failed);
}

TEST_F(JobIOPageTest, APageThatDoesNotShrinkGoesOutAsItCame) {
    CountingAllocator allocator;
    Ptr<DataStream> source = MakeVector(NoisePage(kPage));
    DataStreamOp read = ReadOf(kPage, 0, nullptr, &allocator);
    JobHandle<DataStreamOp> readHandle = JobIO::AsyncRead(source, read, 0);
    JobIO::CompressOp compress;
    compress.mpAllocator = &allocator;
    compress.mSize = kPage;
    JobHandle<DataStreamOp> packed = JobIO::AsyncCompress(readHandle, compress, 0);
    ASSERT_EQ(Wait(packed), eJobResult_Success);
    ASSERT_EQ(Wait(readHandle), eJobResult_Success);
    EXPECT_EQ(packed.GetOutput()->mpBuffer, readHandle.GetOutput()->mpBuffer);
    EXPECT_EQ(packed.GetOutput()->mSize, kPage);
    EXPECT_EQ(packed.GetOutput()->mProcessedBytes, kPage);
    EXPECT_EQ(allocator.mAllocations, 2);
    EXPECT_EQ(allocator.mFrees, 1);  // the unused destination
    // The read's buffer lives as long as the step that hands it on.
    readHandle.Reset();
    EXPECT_EQ(allocator.mFrees, 1);
    EXPECT_EQ(OutputBytes(packed), NoisePage(kPage));
    packed.Reset();
    EXPECT_EQ(allocator.mFrees, 2);
}

TEST_F(JobIOPageTest, CipherStepsWorkOnWholeBlocksOnly) {
    const std::vector<uint8_t> bytes = Pattern(20);
    Ptr<DataStream> source = MakeVector(bytes);
    DataStreamOp read = ReadOf(20, 0);
    JobHandle<DataStreamOp> readHandle = JobIO::AsyncRead(source, read, 0);
    JobIO::EncryptOp encrypt;
    JobHandle<DataStreamOp> enciphered = JobIO::AsyncEncrypt(readHandle, encrypt, 0);
    ASSERT_EQ(Wait(enciphered), eJobResult_Success);
    const std::vector<uint8_t> cipherText = OutputBytes(enciphered);
    ASSERT_EQ(cipherText.size(), 20u);
    EXPECT_NE(std::vector<uint8_t>(cipherText.begin(), cipherText.begin() + 8), Pattern(8));
    EXPECT_NE(std::vector<uint8_t>(cipherText.begin() + 8, cipherText.begin() + 16), Pattern(8, 8));
    EXPECT_EQ(std::vector<uint8_t>(cipherText.begin() + 16, cipherText.end()), Pattern(4, 16));
    JobIO::DecryptOp decrypt;
    JobHandle<DataStreamOp> deciphered = JobIO::AsyncDecrypt(enciphered, decrypt, 0);
    ASSERT_EQ(Wait(deciphered), eJobResult_Success);
    EXPECT_EQ(OutputBytes(deciphered), bytes);
}

TEST_F(JobIOPageTest, StepsOnARangeWorkOnThatPartOfTheSourceAlone) {
    // Two pages deflated (and enciphered) one by one and stored after each other behind a 5-byte prefix,
    // then read back by one job: each page is deciphered and inflated from its own part.
    const std::vector<uint8_t> pages[] = {CompressiblePage(kPage), NoisePage(kPage)};
    for (bool encipher : {false, true}) {
        SCOPED_TRACE(encipher ? "enciphered" : "deflated");
        std::vector<uint8_t> stored(5, 0x77);
        uint32_t offsets[3];
        for (int i = 0; i < 2; ++i) {
            std::vector<uint8_t> packed(2 * kPage + 64);
            uint32_t size = static_cast<uint32_t>(packed.size());
            ASSERT_TRUE(Compression::ZlibCompress(packed.data(), &size, pages[i].data(), kPage));
            packed.resize(size);
            if (encipher) Blowfish::Get()->Encrypt(packed.data(), size & ~7u);
            offsets[i] = static_cast<uint32_t>(stored.size());
            stored.insert(stored.end(), packed.begin(), packed.end());
        }
        offsets[2] = static_cast<uint32_t>(stored.size());
        Ptr<DataStream> source = MakeVector(stored);
        DataStreamOp read = ReadOf(offsets[2], 0);
        JobHandle<DataStreamOp> all = JobIO::AsyncRead(source, read, 0);
        for (int i = 0; i < 2; ++i) {
            JobHandle<DataStreamOp> input = all;
            JobIO::DecompressOp decompress;
            decompress.mSize = kPage;
            if (encipher) {
                JobIO::DecryptOp decrypt;
                decrypt.mSourceOffset = offsets[i];
                decrypt.mSourceSize = offsets[i + 1] - offsets[i];
                input = JobIO::AsyncDecrypt(all, decrypt, 0);
            } else {
                decompress.mSourceOffset = offsets[i];
                decompress.mSourceSize = i == 1 ? JobIO::kWholeSource : offsets[i + 1] - offsets[i];
            }
            JobHandle<DataStreamOp> page = JobIO::AsyncDecompress(input, decompress, 0);
            ASSERT_EQ(Wait(page), eJobResult_Success);
            EXPECT_EQ(OutputBytes(page), pages[i]);
            if (encipher) {
                EXPECT_EQ(input.GetOutput()->mProcessedBytes, offsets[i + 1] - offsets[i]);
            }
        }
        // The bytes outside the ranges were left as they were.
        ASSERT_EQ(Wait(all), eJobResult_Success);
        const std::vector<uint8_t> readBack = OutputBytes(all);
        EXPECT_EQ(std::vector<uint8_t>(readBack.begin(), readBack.begin() + 5), std::vector<uint8_t>(5, 0x77));

        // A range that does not lie within what the source delivered fails the step.
        const struct {
            uint32_t offset;
            uint32_t size;
        } outside[] = {{offsets[2] + 1, JobIO::kWholeSource}, {offsets[1], offsets[2] - offsets[1] + 1}, {1, 0xFFFFFFF0u}};
        for (const auto& range : outside) {
            SCOPED_TRACE(testing::Message() << "range " << range.offset << " + " << range.size);
            JobIO::DecompressOp decompress;
            decompress.mSize = kPage;
            decompress.mSourceOffset = range.offset;
            decompress.mSourceSize = range.size;
            EXPECT_EQ(Wait(JobIO::AsyncDecompress(all, decompress, 0)), eJobResult_Failed);
            JobIO::DecryptOp decrypt;
            decrypt.mSourceOffset = range.offset;
            decrypt.mSourceSize = range.size;
            JobHandle<DataStreamOp> deciphered = JobIO::AsyncDecrypt(all, decrypt, 0);
            EXPECT_EQ(Wait(deciphered), eJobResult_Failed);
            EXPECT_EQ(deciphered.GetOutput()->mProcessedBytes, 0u);
        }
    }
}

TEST_F(JobIOPageTest, FailedReadsPassThroughEveryStep) {
    Ptr<DataStream> source = MakeVector(CompressiblePage(kPage));
    CountingAllocator refusing;
    refusing.mbRefuse = true;
    DataStreamOp read = ReadOf(kPage, 0, nullptr, &refusing);
    JobHandle<DataStreamOp> readHandle = JobIO::AsyncRead(source, read, 0);
    JobIO::DecompressOp decompress;
    decompress.mSize = kPage;
    JobIO::CompressOp compress;
    compress.mSize = kPage;
    JobIO::DecryptOp decrypt;
    const JobHandle<DataStreamOp> steps[] = {JobIO::AsyncDecompress(readHandle, decompress, 0),
                                             JobIO::AsyncCompress(readHandle, compress, 0),
                                             JobIO::AsyncDecrypt(readHandle, decrypt, 0)};
    for (const JobHandle<DataStreamOp>& step : steps) {
        EXPECT_EQ(Wait(step), eJobResult_OutOfMemory);
        EXPECT_EQ(step.GetOutput()->mProcessedBytes, 0u);
    }
    // A step that cannot get its own buffer fails the same way.
    AsVector(source).mBytes = CompressiblePage(kPage);
    DataStreamOp good = ReadOf(kPage, 0);
    JobIO::DecompressOp starved;
    starved.mpAllocator = &refusing;
    starved.mSize = kPage;
    EXPECT_EQ(Wait(JobIO::AsyncDecompress(JobIO::AsyncRead(source, good, 0), starved, 0)), eJobResult_OutOfMemory);
}

}  // namespace

namespace {

// A wrapper whose transfers read and write the stream under it synchronously, as a stream over a file
// that is itself a stream does.
class PassThroughStream final : public DataStream {
public:
    explicit PassThroughStream(const Ptr<DataStream>& inner) : DataStream(ResourceAddress()), mInner(inner) {}
    bool InternalRead(DataStreamOp& op) override { return mInner->Read(op); }
    bool InternalWrite(DataStreamOp& op) override { return mInner->Write(op); }
    void GetInfo(DataStreamInfo& info, uint32_t mask) override { mInner->GetInfo(info, mask); }

private:
    Ptr<DataStream> mInner;
};

}  // namespace

TEST_F(JobIOTest, ATransferThatReadsAnotherStreamSynchronouslyDoesNotWaitForItsOwnSlot) {
    Ptr<DataStream> inner = MakeVector(Pattern(100));
    Ptr<DataStream> outer(new PassThroughStream(inner));
    std::vector<uint8_t> buffer(20);
    DataStreamOp op = ReadOf(20, 5, buffer.data());
    EXPECT_TRUE(outer->Read(op));
    EXPECT_EQ(op.mProcessedBytes, 20u);
    EXPECT_EQ(buffer, Pattern(20, 5));

    DataStreamOp async = ReadOf(20, 50);
    JobHandle<DataStreamOp> handle = outer->AsyncRead(async);
    EXPECT_EQ(Wait(handle), eJobResult_Success);
    EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(handle.GetOutput()->mpBuffer),
                                   static_cast<uint8_t*>(handle.GetOutput()->mpBuffer) + 20),
              Pattern(20, 50));

    DataStreamOp write = ReadOf(20, 0, buffer.data());
    EXPECT_TRUE(outer->Write(write));
    EXPECT_EQ(write.mProcessedBytes, 20u);
}
