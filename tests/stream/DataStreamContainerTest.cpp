#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "jobs/JobScheduler.h"
#include "stream/Blowfish.h"
#include "stream/DataStream_Container.h"
#include "stream/DataStreamContainer.h"
#include "stream/DataStreamContainerCache.h"
#include "stream/DataStreamFactory.h"
#include "VectorStream.h"

namespace {

using namespace StreamTestSupport;

constexpr uint32_t kContainerPage = 0x10000;

enum class Kind { Plain, Compressed, Encrypted };

class DataStreamContainerTest : public ::testing::Test {
protected:
    void SetUp() override {
        DataStreamFactory::Initialize();
        Blowfish::Initialize();
        DataStreamContainer::InitializeCache();
    }
    void TearDown() override {
        DataStreamContainer::ShutdownCache();
        Blowfish::Shutdown();
        DataStreamFactory::Shutdown();
    }
    StreamServices mServices{2};
};

std::vector<uint8_t> RandomBytes(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(size);
    for (auto& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

// Writes a container of `payload` at `offset` of a stream that already holds `offset` bytes of 0x5A.
Ptr<DataStream> WriteContainer(const std::vector<uint8_t>& payload, Kind kind, uint64_t offset, uint64_t* length,
                               uint32_t pageSize = kContainerPage) {
    Ptr<DataStream> dest = MakeVector(std::vector<uint8_t>(offset, 0x5A));
    DataStreamContainerParams params;
    params.mpDestStream = dest;
    params.mpSrcStream = MakeVector(payload);
    params.mDestOffset = offset;
    params.mPageSize = pageSize;
    params.mbCompress = kind != Kind::Plain;
    params.mbEncrypt = kind == Kind::Encrypted;
    *length = DataStreamContainer::Create(params);
    return dest;
}

std::vector<uint8_t> ReadRangeGuarded(const Ptr<DataStream>& stream, uint64_t position, uint32_t size, bool* ok = nullptr) {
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

std::vector<uint8_t> Slice(const std::vector<uint8_t>& bytes, size_t first, size_t count) {
    return std::vector<uint8_t>(bytes.begin() + first, bytes.begin() + first + count);
}

TEST_F(DataStreamContainerTest, RoundTrips) {
    const Kind kinds[] = {Kind::Plain, Kind::Compressed, Kind::Encrypted};
    const uint64_t sizes[] = {1, kContainerPage - 1, kContainerPage, kContainerPage + 1, 3 * kContainerPage + 100};
    const uint64_t offsets[] = {0, 1000};
    for (Kind kind : kinds) {
        for (uint64_t size : sizes) {
            for (uint64_t offset : offsets) {
                SCOPED_TRACE(testing::Message() << "kind " << int(kind) << " size " << size << " offset " << offset);
                const std::vector<uint8_t> payload = Pattern(size);
                uint64_t length = 0;
                Ptr<DataStream> file = WriteContainer(payload, kind, offset, &length);
                ASSERT_NE(length, 0u);
                EXPECT_EQ(file->GetSize(), offset + length);
                if (offset) {
                    EXPECT_EQ(AsVector(file).mBytes[offset - 1], 0x5A);
                }

                uint64_t reported = 0;
                Ptr<DataStream> container = DataStreamContainer::Read(file, offset, &reported);
                ASSERT_TRUE(container);
                const uint64_t pages = (size + kContainerPage - 1) / kContainerPage;
                const uint64_t payloadSize = kind == Kind::Plain ? size : pages * kContainerPage;
                EXPECT_EQ(reported, kind == Kind::Plain ? size : length);
                EXPECT_EQ(container->GetSize(), payloadSize);

                // The whole payload in one read; a paged payload ends in the zeros of the last page.
                std::vector<uint8_t> expected = payload;
                expected.resize(payloadSize, 0);
                bool ok = false;
                EXPECT_EQ(ReadRangeGuarded(container, 0, static_cast<uint32_t>(payloadSize + 10), &ok), expected);
                EXPECT_TRUE(ok);
                // A range that starts inside a page and ends inside another (cached parts, whole pages).
                if (payloadSize > 300) {
                    const uint64_t count = payloadSize - 250;
                    EXPECT_EQ(ReadRangeGuarded(container, 200, static_cast<uint32_t>(count), &ok), Slice(expected, 200, count));
                    EXPECT_TRUE(ok);
                }
                // Past the end: nothing, successfully.
                EXPECT_TRUE(ReadRangeGuarded(container, payloadSize, 10, &ok).empty());
                EXPECT_TRUE(ok);
            }
        }
    }
}

TEST_F(DataStreamContainerTest, HandBuiltCompressedContainerReadsBack) {
    const std::vector<uint8_t> bytes = {0x5a, 0x43, 0x48, 0x56, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x1c,
                                        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x25, 0x00, 0x00, 0x00, 0x00, 0x00,
                                        0x00, 0x00, 0x01, 0x04, 0x00, 0xfb, 0xff, 0x41, 0x42, 0x43, 0x00};
    ASSERT_EQ(bytes.size(), 37u);
    uint64_t size = 0;
    Ptr<DataStream> container = DataStreamContainer::Read(MakeVector(bytes), 0, &size);
    ASSERT_TRUE(container);
    EXPECT_EQ(size, 37u);
    EXPECT_EQ(container->GetSize(), 4u);
    bool ok = false;
    EXPECT_EQ(ReadRangeGuarded(container, 0, 4, &ok), (std::vector<uint8_t>{'A', 'B', 'C', 0}));
    EXPECT_TRUE(ok);
    EXPECT_EQ(ReadRangeGuarded(container, 1, 2, &ok), (std::vector<uint8_t>{'B', 'C'}));
    EXPECT_TRUE(ok);
    EXPECT_FALSE(DataStreamContainer::IsCompressed(container));  // 37 stored bytes for 4
    EXPECT_FALSE(DataStreamContainer::IsEncrypted(container));
    EXPECT_EQ(DataStreamContainer::GetCompressedSize(container, 0, 4), 9u);
    EXPECT_EQ(DataStreamContainer::GetCompressedSize(container, 2, 2), 4u);  // 2 x 9 / 4
    EXPECT_EQ(DataStreamContainer::GetCompressedSize(container, 0, 0), 0u);
    EXPECT_EQ(DataStreamContainer::GetCompressedSize(container, 4, 10), 0u);
}

// A paged header: magic, P, N and the given offsets, then `pageBytes` bytes of 0x11.
std::vector<uint8_t> PagedHeader(uint32_t magic, uint32_t pageSize, uint32_t pageCount,
                                 const std::vector<uint64_t>& offsets, size_t pageBytes) {
    std::vector<uint8_t> bytes;
    auto put = [&bytes](uint64_t value, int width) {
        for (int i = 0; i < width; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    };
    put(magic, 4);
    put(pageSize, 4);
    put(pageCount, 4);
    for (uint64_t offset : offsets) put(offset, 8);
    bytes.resize(bytes.size() + pageBytes, 0x11);
    return bytes;
}

TEST_F(DataStreamContainerTest, HeaderValidation) {
    const uint32_t z = DataStreamContainer::kMagicCompressed;
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        bool accepted;
    } cases[] = {
        {"largest page size", PagedHeader(z, 0xFFFFF, 1, {28, 33}, 5), true},
        {"page of 1 MiB", PagedHeader(z, 0x100000, 1, {28, 33}, 5), false},
        {"page size 0", PagedHeader(z, 0, 1, {28, 33}, 5), false},
        {"no pages", PagedHeader(z, 4, 0, {20}, 0), false},
        {"too many pages", PagedHeader(z, 4, 0x100000, {28, 33}, 5), false},
        {"unknown magic", PagedHeader(MakeContainerMagic('V', 'H', 'C', 'X'), 4, 1, {28, 33}, 5), false},
        {"enciphered", PagedHeader(DataStreamContainer::kMagicEncrypted, 4, 1, {28, 33}, 5), true},
        {"offsets reversed", PagedHeader(z, 4, 2, {36, 50, 40}, 14), false},
        {"empty page", PagedHeader(z, 4, 2, {36, 36, 41}, 5), false},
        {"page inside the header", PagedHeader(z, 4, 1, {20, 33}, 5), false},
        {"end past the stream", PagedHeader(z, 4, 1, {28, 34}, 5), false},
        {"table past the stream", PagedHeader(z, 4, 3, {44, 45}, 0), false},
        {"page too long", PagedHeader(z, 4, 1, {28, 28 + 1033}, 1033), false},
        {"longest page", PagedHeader(z, 4, 1, {28, 28 + 1032}, 1032), true},
        {"shorter than a header", std::vector<uint8_t>{0x5a, 0x43, 0x48, 0x56, 4, 0, 0}, false},
        {"plain", {0x4e, 0x43, 0x48, 0x56, 3, 0, 0, 0, 0, 0, 0, 0, 'a', 'b', 'c'}, true},
        {"plain longer than the stream", {0x4e, 0x43, 0x48, 0x56, 4, 0, 0, 0, 0, 0, 0, 0, 'a', 'b', 'c'}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint64_t size = 12345;
        Ptr<DataStream> container = DataStreamContainer::Read(MakeVector(c.bytes), 0, &size);
        EXPECT_EQ(bool(container), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(size, 12345u);
        }
    }
    EXPECT_FALSE(DataStreamContainer::Read(nullptr, 0, nullptr));
    EXPECT_FALSE(DataStreamContainer::Read(MakeVector(PagedHeader(z, 4, 1, {28, 33}, 5)), 40, nullptr));
}

TEST_F(DataStreamContainerTest, SmallRepeatedReadIsServedFromTheCache) {
    const std::vector<uint8_t> payload = Pattern(5 * kContainerPage);
    uint64_t length = 0;
    Ptr<DataStream> container = DataStreamContainer::Read(WriteContainer(payload, Kind::Compressed, 0, &length), 0, nullptr);
    ASSERT_TRUE(container);
    auto& state = *static_cast<DataStream_Container*>(container.get())->GetState();
    const uint64_t position = 3 * kContainerPage + 3000;
    const uint64_t before = state.mJobsIssued.load();
    EXPECT_EQ(ReadRangeGuarded(container, position, 10), Slice(payload, position, 10));
    EXPECT_GT(state.mJobsIssued.load(), before);
    const uint64_t afterFirst = state.mJobsIssued.load();
    EXPECT_EQ(ReadRangeGuarded(container, position + 5, 10), Slice(payload, position + 5, 10));
    EXPECT_EQ(state.mJobsIssued.load(), afterFirst) << "the decoded page was not reused";

    // Without a page cache every partial read decodes again.
    DataStreamContainer::ShutdownCache();
    EXPECT_EQ(ReadRangeGuarded(container, position, 10), Slice(payload, position, 10));
    const uint64_t uncached = state.mJobsIssued.load();
    EXPECT_EQ(ReadRangeGuarded(container, position, 10), Slice(payload, position, 10));
    EXPECT_GT(state.mJobsIssued.load(), uncached);
}

TEST_F(DataStreamContainerTest, ClosedContainersPagesAreReusedFirst) {
    DataStreamContainerCache* cache = DataStreamContainerCache::GetInstance();
    ASSERT_TRUE(cache);
    ASSERT_EQ(cache->GetEntryCount(), 50u);
    const std::vector<uint8_t> payload = Pattern(50 * kContainerPage, 9);
    uint64_t length = 0;
    Ptr<DataStream> kept =
        DataStreamContainer::Read(WriteContainer(payload, Kind::Compressed, 0, &length), 0, nullptr);
    ASSERT_TRUE(kept);
    auto& state = *static_cast<DataStream_Container*>(kept.get())->GetState();
    for (uint32_t page = 0; page < 3; ++page) ReadRangeGuarded(kept, page * kContainerPage + 7, 3);
    {
        Ptr<DataStream> closed =
            DataStreamContainer::Read(WriteContainer(Pattern(4 * kContainerPage), Kind::Compressed, 0, &length), 0, nullptr);
        ASSERT_TRUE(closed);
        for (uint32_t page = 0; page < 4; ++page) ReadRangeGuarded(closed, page * kContainerPage + 7, 3);
    }
    // 46 more pages: the closed container's 4 entries and 42 unused ones; pages 0..2 stay cached.
    for (uint32_t page = 3; page < 49; ++page)
        EXPECT_EQ(ReadRangeGuarded(kept, page * kContainerPage + 1, 2), Slice(payload, page * kContainerPage + 1, 2));
    const uint64_t issued = state.mJobsIssued.load();
    for (uint32_t page = 0; page < 3; ++page)
        EXPECT_EQ(ReadRangeGuarded(kept, page * kContainerPage + 20, 5), Slice(payload, page * kContainerPage + 20, 5));
    EXPECT_EQ(state.mJobsIssued.load(), issued);
    EXPECT_EQ(cache->GetOverflowCount(), 0);
}

TEST_F(DataStreamContainerTest, Queries) {
    uint64_t length = 0;
    Ptr<DataStream> plain = DataStreamContainer::Read(WriteContainer(Pattern(1000), Kind::Plain, 0, &length), 0, nullptr);
    Ptr<DataStream> packed =
        DataStreamContainer::Read(WriteContainer(Pattern(3 * kContainerPage), Kind::Compressed, 0, &length), 0, nullptr);
    Ptr<DataStream> secret =
        DataStreamContainer::Read(WriteContainer(Pattern(3 * kContainerPage), Kind::Encrypted, 0, &length), 0, nullptr);
    Ptr<DataStream> noise =
        DataStreamContainer::Read(WriteContainer(RandomBytes(3 * kContainerPage, 1), Kind::Compressed, 0, &length), 0, nullptr);
    ASSERT_TRUE(plain && packed && secret && noise);
    const Ptr<DataStream> other = MakeVector(Pattern(10));

    EXPECT_FALSE(DataStreamContainer::IsCompressed(plain));
    EXPECT_TRUE(DataStreamContainer::IsCompressed(packed));
    EXPECT_TRUE(DataStreamContainer::IsCompressed(secret));
    EXPECT_FALSE(DataStreamContainer::IsCompressed(noise));  // stored blocks are a little longer
    EXPECT_FALSE(DataStreamContainer::IsCompressed(other));
    EXPECT_FALSE(DataStreamContainer::IsCompressed(nullptr));
    EXPECT_FALSE(DataStreamContainer::IsEncrypted(packed));
    EXPECT_TRUE(DataStreamContainer::IsEncrypted(secret));
    EXPECT_FALSE(DataStreamContainer::IsEncrypted(other));

    EXPECT_EQ(DataStreamContainer::GetCompressedSize(plain, 10, 500), 500u);
    EXPECT_EQ(DataStreamContainer::GetCompressedSize(other, 10, 500), 500u);
    // Whole pages of noise cost their stored length; half a page half of it.
    const uint64_t noiseStored = length - DataStreamContainer::PagedHeaderSize(3);
    EXPECT_EQ(DataStreamContainer::GetCompressedSize(noise, 0, 3 * kContainerPage), noiseStored);
    EXPECT_NEAR(double(DataStreamContainer::GetCompressedSize(noise, kContainerPage / 2, kContainerPage)), noiseStored / 3.0, 2.0);
    EXPECT_LT(DataStreamContainer::GetCompressedSize(packed, 0, 3 * kContainerPage), 3u * kContainerPage);
    // A view moves the range.
    Ptr<DataStream> view = noise->GetSubStream(2 * kContainerPage, 0);
    EXPECT_EQ(DataStreamContainer::GetCompressedSize(view, 0, 5 * kContainerPage), noiseStored / 3);
}

TEST_F(DataStreamContainerTest, WriterFailuresAreReported) {
    const std::vector<uint8_t> payload = Pattern(3 * kContainerPage);
    const struct {
        const char* name;
        bool failReads, failWrites;
        uint64_t writeLimit;
        Kind kind;
    } cases[] = {
        {"page read fails", true, false, UINT64_MAX, Kind::Compressed},
        {"page write fails", false, true, UINT64_MAX, Kind::Compressed},
        {"page write falls short", false, false, 2000, Kind::Encrypted},
        {"plain copy falls short", false, false, 5000, Kind::Plain},
        {"plain source fails", true, false, UINT64_MAX, Kind::Plain},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Ptr<DataStream> source = MakeVector(payload);
        Ptr<DataStream> dest = MakeVector({});
        AsVector(source).mbFailReads = c.failReads;
        AsVector(dest).mbFailWrites = c.failWrites;
        AsVector(dest).mWriteLimit = c.writeLimit;
        DataStreamContainerParams params;
        params.mpDestStream = dest;
        params.mpSrcStream = source;
        params.mbCompress = c.kind != Kind::Plain;
        params.mbEncrypt = c.kind == Kind::Encrypted;
        EXPECT_EQ(DataStreamContainer::Create(params), 0u);
    }
    DataStreamContainerParams empty;
    empty.mpDestStream = MakeVector({});
    empty.mpSrcStream = MakeVector({});
    empty.mbCompress = true;
    EXPECT_EQ(DataStreamContainer::Create(empty), 0u) << "a container without pages cannot be read";
    empty.mbCompress = false;
    EXPECT_EQ(DataStreamContainer::Create(empty), 12u);
    empty.mbCompress = true;
    empty.mpSrcStream = MakeVector(Pattern(10));
    empty.mPageSize = 0x100000;
    EXPECT_EQ(DataStreamContainer::Create(empty), 0u);
}

TEST_F(DataStreamContainerTest, PagesThatDoNotShrinkReadBack) {
    // Noise does not deflate: the pages become stored deflate blocks, a little longer than a page.
    const std::vector<uint8_t> noise = RandomBytes(2 * kContainerPage + 5, 7);
    for (Kind kind : {Kind::Compressed, Kind::Encrypted}) {
        uint64_t length = 0;
        Ptr<DataStream> container = DataStreamContainer::Read(WriteContainer(noise, kind, 0, &length), 0, nullptr);
        ASSERT_TRUE(container);
        std::vector<uint8_t> expected = noise;
        expected.resize(3 * kContainerPage, 0);
        bool ok = false;
        EXPECT_EQ(ReadRangeGuarded(container, 0, 3 * kContainerPage, &ok), expected);
        EXPECT_TRUE(ok);
    }
    // Enciphering alone deflates too, so the pages read back.
    Ptr<DataStream> dest = MakeVector({});
    DataStreamContainerParams params;
    params.mpDestStream = dest;
    params.mpSrcStream = MakeVector(Pattern(100));
    params.mPageSize = 64;
    params.mbEncrypt = true;
    ASSERT_NE(DataStreamContainer::Create(params), 0u);
    Ptr<DataStream> container = DataStreamContainer::Read(dest, 0, nullptr);
    ASSERT_TRUE(container);
    std::vector<uint8_t> expected = Pattern(100);
    expected.resize(128, 0);
    EXPECT_EQ(ReadRangeGuarded(container, 0, 128), expected);
}

TEST_F(DataStreamContainerTest, LongReadsOfPagesOfUnevenStoredSizes) {
    // Forty pages, noise (stored a little longer than a page) and pattern (stored much shorter) mixed:
    // more pages, and more stored bytes, than one read job takes.
    constexpr uint32_t kPages = 40;
    std::vector<uint8_t> payload;
    for (uint32_t i = 0; i < kPages; ++i) {
        const std::vector<uint8_t> page = (i < 20 || i % 3 == 0) ? RandomBytes(kContainerPage, i) : Pattern(kContainerPage, i);
        payload.insert(payload.end(), page.begin(), page.end());
    }
    const auto size = static_cast<uint32_t>(payload.size());
    for (Kind kind : {Kind::Compressed, Kind::Encrypted}) {
        SCOPED_TRACE(testing::Message() << "kind " << int(kind));
        uint64_t length = 0;
        Ptr<DataStream> file = WriteContainer(payload, kind, 300, &length);
        Ptr<DataStream> container = DataStreamContainer::Read(file, 300, nullptr);
        ASSERT_TRUE(container);
        bool ok = false;
        EXPECT_TRUE(ReadRangeGuarded(container, 0, size, &ok) == payload);
        EXPECT_TRUE(ok);
        // From inside the first page to inside the last: cached parts around the whole pages.
        EXPECT_TRUE(ReadRangeGuarded(container, 200, size - 400, &ok) == Slice(payload, 200, size - 400));
        EXPECT_TRUE(ok);
        DataStreamOp op;
        op.mPosition = kContainerPage;
        op.mSize = size - kContainerPage;
        JobHandle<DataStreamOp> job = container->AsyncRead(op);
        EXPECT_EQ(JobScheduler::Get()->Wait(job, nullptr), eJobResult_Success);
        ASSERT_TRUE(job.GetOutput());
        ASSERT_EQ(job.GetOutput()->mProcessedBytes, size - kContainerPage);
        EXPECT_EQ(std::memcmp(job.GetOutput()->mpBuffer, payload.data() + kContainerPage, size - kContainerPage), 0);

        // A page that does not inflate fails the read; the pages read with it still arrive.
        auto& bytes = AsVector(file).mBytes;
        uint64_t page30 = 0;
        std::memcpy(&page30, &bytes[300 + 12 + 8 * 30], 8);
        for (int i = 0; i < 16; ++i) bytes[300 + page30 + i] ^= 0xA5;
        ok = true;
        EXPECT_EQ(ReadRangeGuarded(container, 0, size, &ok).size(), uint64_t{kPages - 1} * kContainerPage);
        EXPECT_FALSE(ok);
    }
}

TEST_F(DataStreamContainerTest, CorruptPagesFailTheRead) {
    const std::vector<uint8_t> payload = Pattern(3 * kContainerPage);
    uint64_t length = 0;
    Ptr<DataStream> file = WriteContainer(payload, Kind::Compressed, 0, &length);
    Ptr<DataStream> container = DataStreamContainer::Read(file, 0, nullptr);
    ASSERT_TRUE(container);
    // Page 1's stored bytes become garbage after the header was read.
    auto& bytes = AsVector(file).mBytes;
    const uint64_t page1 = bytes[20 + 0] | (uint64_t(bytes[21]) << 8) | (uint64_t(bytes[22]) << 16);
    for (int i = 0; i < 8; ++i) bytes[page1 + i] = 0xFF;
    bool ok = true;
    const std::vector<uint8_t> got = ReadRangeGuarded(container, 0, 3 * kContainerPage, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(got.size(), 2u * kContainerPage) << "the other pages still arrive";
    ok = true;
    ReadRangeGuarded(container, kContainerPage + 10, 10, &ok);
    EXPECT_FALSE(ok);
    // A read with bytes to move and no buffer fails; one of no bytes succeeds.
    DataStreamOp op;
    op.mSize = 10;
    EXPECT_FALSE(container->Read(op));
    op.mSize = 0;
    EXPECT_TRUE(container->Read(op));
}

TEST_F(DataStreamContainerTest, ViewsAndAsyncReads) {
    const std::vector<uint8_t> payload = Pattern(4 * kContainerPage);
    uint64_t length = 0;
    Ptr<DataStream> container =
        DataStreamContainer::Read(WriteContainer(payload, Kind::Encrypted, 1000, &length), 1000, nullptr);
    ASSERT_TRUE(container);
    Ptr<DataStream> view = container->GetSubStream(500, 0);
    Ptr<DataStream> inner = view->GetSubStream(1000, 3 * kContainerPage);
    EXPECT_EQ(inner->GetSize(), 3u * kContainerPage);
    EXPECT_EQ(ReadRangeGuarded(inner, 0, 100), Slice(payload, 1500, 100));
    DataStreamInfo info;
    inner->GetInfo(info, eDataStreamInfo_SourceOffset | eDataStreamInfo_SourceType);
    EXPECT_EQ(info.mSourceOffset, 1500u);
    EXPECT_EQ(info.mSourceType, eDataStreamSource_Memory);

    // A read without a buffer gets one that lives as long as the job.
    DataStreamOp op;
    op.mPosition = kContainerPage - 50;
    op.mSize = 2 * kContainerPage + 40;
    JobHandle<DataStreamOp> job = inner->AsyncRead(op);
    ASSERT_TRUE(JobScheduler::Get());
    EXPECT_EQ(JobScheduler::Get()->Wait(job, nullptr), eJobResult_Success);
    const DataStreamOp* out = job.GetOutput();
    ASSERT_TRUE(out);
    ASSERT_EQ(out->mProcessedBytes, 2u * kContainerPage + 40);
    EXPECT_EQ(std::memcmp(out->mpBuffer, payload.data() + 1500 + kContainerPage - 50, out->mProcessedBytes), 0);
    // ... and the refused allocation gives a finished out-of-memory job.
    CountingAllocator refusing;
    refusing.mbRefuse = true;
    op.mpAllocator = &refusing;
    JobHandle<DataStreamOp> refused = inner->AsyncRead(op);
    EXPECT_TRUE(JobHandleBase::IsFinished(refused));
    EXPECT_EQ(JobHandleBase::GetResult(refused), eJobResult_OutOfMemory);
    // Writing through a container always fails.
    std::vector<uint8_t> bytes(10);
    DataStreamOp write;
    write.mpBuffer = bytes.data();
    write.mSize = 10;
    EXPECT_FALSE(container->Write(write));
}

TEST_F(DataStreamContainerTest, ReadFromInsideAnotherStreamsJob) {
    // An append stream reads its parts through InternalRead inside its read job.
    const std::vector<uint8_t> payload = Pattern(3 * kContainerPage + 10);
    for (Kind kind : {Kind::Plain, Kind::Compressed, Kind::Encrypted}) {
        SCOPED_TRACE(int(kind));
        uint64_t length = 0;
        Ptr<DataStream> container = DataStreamContainer::Read(WriteContainer(payload, kind, 0, &length), 0, nullptr);
        ASSERT_TRUE(container);
        ReadRangeGuarded(container, kContainerPage + 5, 3);  // leaves page 1 in the cache
        Ptr<DataStream> both = container->Append(MakeVector(Pattern(10, 99)));
        const uint64_t first = kContainerPage - 100;
        const uint32_t count = static_cast<uint32_t>(container->GetSize() - first);
        bool ok = false;
        const std::vector<uint8_t> got = ReadRangeGuarded(both, first, count + 10, &ok);
        EXPECT_TRUE(ok);
        std::vector<uint8_t> expected = payload;
        expected.resize(container->GetSize(), 0);
        expected.erase(expected.begin(), expected.begin() + first);
        const std::vector<uint8_t> tail = Pattern(10, 99);
        expected.insert(expected.end(), tail.begin(), tail.end());
        EXPECT_EQ(got, expected);
    }
}

TEST_F(DataStreamContainerTest, MemoryCopyCaching) {
    const std::vector<uint8_t> payload = Pattern(5000);
    uint64_t length = 0;
    Ptr<DataStream> file = WriteContainer(payload, Kind::Plain, 0, &length);
    Ptr<DataStream> container = DataStreamContainer::Read(file, 0, nullptr);
    ASSERT_TRUE(container);
    EXPECT_FALSE(DataStreamContainer::BeginCache(container, eDataStreamCache_DiskSync));
    EXPECT_FALSE(DataStreamContainer::BeginCache(container, eDataStreamCache_DiskAsync));
    EXPECT_FALSE(DataStreamContainer::BeginCache(file, eDataStreamCache_Memory));
    ASSERT_TRUE(DataStreamContainer::BeginCache(container, eDataStreamCache_Memory));
    EXPECT_FALSE(DataStreamContainer::CachingInProgress(container));
    EXPECT_FALSE(DataStreamContainer::SyncCache(container));
    AsVector(file).mbFailReads = true;
    bool ok = false;
    EXPECT_EQ(ReadRangeGuarded(container, 100, 50, &ok), Slice(payload, 100, 50));
    EXPECT_TRUE(ok);
    EXPECT_TRUE(DataStreamContainer::EndCache(container));
    ReadRangeGuarded(container, 100, 50, &ok);
    EXPECT_FALSE(ok);
}

// Several threads read one container (whole pages, parts of pages, cached and evicted) while views
// come and go and the container switches between its stream and a memory copy.
TEST_F(DataStreamContainerTest, ConcurrentReaders) {
    const uint32_t pages = 70;  // more than the cache holds
    const std::vector<uint8_t> payload = Pattern(pages * kContainerPage, 3);
    uint64_t length = 0;
    Ptr<DataStream> container =
        DataStreamContainer::Read(WriteContainer(payload, Kind::Encrypted, 0, &length), 0, nullptr);
    ASSERT_TRUE(container);
    std::atomic<int> mismatches{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (uint32_t t = 0; t < 4; ++t) {
        readers.emplace_back([&, t] {
            std::mt19937 random(t + 1);
            for (int i = 0; i < 150; ++i) {
                Ptr<DataStream> view = (i % 3 == 0) ? container->GetSubStream(kContainerPage, 0) : container;
                const uint64_t base = (i % 3 == 0) ? kContainerPage : 0;
                const uint64_t position = random() % ((pages - 5) * kContainerPage);
                const uint32_t size = (i % 4 == 0) ? 2 * kContainerPage + random() % kContainerPage : 1 + random() % 5000;
                bool ok = false;
                const std::vector<uint8_t> got = ReadRangeGuarded(view, position, size, &ok);
                if (!ok || got != Slice(payload, base + position, size)) ++mismatches;
            }
        });
    }
    std::thread switcher([&] {
        while (!stop.load()) {
            DataStreamContainer::BeginCache(container, eDataStreamCache_Memory);
            DataStreamContainer::EndCache(container);
        }
    });
    for (auto& reader : readers) reader.join();
    stop = true;
    switcher.join();
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
