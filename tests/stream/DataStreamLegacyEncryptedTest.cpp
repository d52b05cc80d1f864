#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "VectorStream.h"
#include "stream/DataStreamLegacyEncrypted.h"

namespace {

using Layout = DataStreamLegacyEncrypted::Layout;
using StreamTestSupport::Pattern;

constexpr uint32_t kDataStart = 12;  // header bytes the reader has already consumed
const char* const kKey = "legacy test key";

// A source over stored bytes that counts its reads. Reads at or after mFailFrom scribble over the
// buffer and fail, as a device error part-way through a transfer can.
class LegacySource final : public DataStream {
public:
    explicit LegacySource(std::vector<uint8_t> bytes)
        : DataStream(ResourceAddress(Symbol("legacy"))), mBytes(std::move(bytes)) {}

    bool InternalRead(DataStreamOp& op) override {
        ++mReads;
        if (op.mPosition >= mFailFrom) {
            std::memset(op.mpBuffer, 0xEE, op.mSize);
            return false;
        }
        uint64_t count = 0;
        if (op.mPosition < mBytes.size()) count = std::min<uint64_t>(op.mSize, mBytes.size() - op.mPosition);
        if (count) std::memcpy(op.mpBuffer, mBytes.data() + op.mPosition, count);
        op.mProcessedBytes = static_cast<uint32_t>(count);
        return true;
    }
    bool InternalWrite(DataStreamOp&) override { return false; }
    void GetInfo(DataStreamInfo& info, uint32_t) override { info.mSize = mBytes.size(); }

    std::vector<uint8_t> mBytes;
    uint64_t mFailFrom = UINT64_MAX;
    int mReads = 0;
};

// Writes a legacy file the way the engine's old writer did: header bytes, then each whole block
// enciphered, inverted or plain by its index; a short last block stays as it is.
std::vector<uint8_t> EncodeLegacy(const std::vector<uint8_t>& plain, const Layout& layout,
                                  const Blowfish& cipher) {
    std::vector<uint8_t> stored = Pattern(kDataStart, 5000);
    for (size_t start = 0; start < plain.size(); start += layout.mBlockSize) {
        const size_t index = start / layout.mBlockSize;
        std::vector<uint8_t> block(plain.begin() + start,
                                   plain.begin() + std::min(plain.size(), start + layout.mBlockSize));
        if (block.size() == layout.mBlockSize) {
            if (index % layout.mCipherPeriod == 0)
                cipher.Encrypt(block.data(), layout.mBlockSize);
            else if (index % layout.mPlainPeriod != 0)
                for (auto& byte : block) byte = static_cast<uint8_t>(~byte);
        }
        stored.insert(stored.end(), block.begin(), block.end());
    }
    return stored;
}

struct LegacyFixture {
    LegacyFixture(int type, size_t plainSize) : layout(DataStreamLegacyEncrypted::GetLayout(type)) {
        cipher = new Blowfish(kKey);
        plain = Pattern(plainSize, 77);
        source = new LegacySource(EncodeLegacy(plain, layout, *cipher));
        stream = new DataStreamLegacyEncrypted(source, ResourceAddress(Symbol("legacy")), cipher, type,
                                               kDataStart);
    }

    // Reads `size` bytes at source position `position` into `out`, cut to the bytes reported; the result.
    bool Read(uint64_t position, uint32_t size, std::vector<uint8_t>& out) {
        out.assign(size, 0);
        DataStreamOp op;
        op.mpBuffer = out.data();
        op.mSize = size;
        op.mPosition = position;
        const bool ok = stream->Read(op);
        out.resize(op.mProcessedBytes);
        return ok;
    }
    std::vector<uint8_t> Plain(size_t offset, size_t size) const {
        return std::vector<uint8_t>(plain.begin() + offset, plain.begin() + offset + size);
    }

    Layout layout;
    Ptr<Blowfish> cipher;
    std::vector<uint8_t> plain;
    LegacySource* source;  // held by the stream
    Ptr<DataStream> stream;
};

class DataStreamLegacyEncryptedTest : public ::testing::Test {
protected:
    StreamTestSupport::StreamServices mServices{0};
};

}  // namespace

// Stored files depend on these: changing one makes every file of that type unreadable.
TEST_F(DataStreamLegacyEncryptedTest, LayoutsOfTheThreeTypes) {
    const struct {
        int type;
        Layout layout;
    } cases[] = {
        {1, {64, 64, 100}}, {2, {128, 32, 80}}, {3, {256, 8, 12}}, {0, {256, 8, 12}}, {7, {256, 8, 12}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const Layout layout = DataStreamLegacyEncrypted::GetLayout(c.type);
        EXPECT_EQ(layout.mBlockSize, c.layout.mBlockSize);
        EXPECT_EQ(layout.mCipherPeriod, c.layout.mCipherPeriod);
        EXPECT_EQ(layout.mPlainPeriod, c.layout.mPlainPeriod);
    }
}

// A file of every treatment: enciphered, inverted and plain blocks and a short tail, read whole in one
// request and block by block.
TEST_F(DataStreamLegacyEncryptedTest, EveryTypeDecodesAllThreeTreatments) {
    for (int type : {1, 2, 3}) {
        SCOPED_TRACE(type);
        const Layout layout = DataStreamLegacyEncrypted::GetLayout(type);
        LegacyFixture f(type, size_t(layout.mPlainPeriod + 2) * layout.mBlockSize + 5);
        std::vector<uint8_t> out;
        ASSERT_TRUE(f.Read(kDataStart, uint32_t(f.plain.size() + 100), out));
        EXPECT_EQ(out, f.plain);

        // Block 0 is enciphered; block 1 is inverted; the plain-period block is stored as it is.
        const std::vector<uint8_t>& stored = f.source->mBytes;
        const std::vector<uint8_t> block0(stored.begin() + kDataStart,
                                          stored.begin() + kDataStart + layout.mBlockSize);
        EXPECT_NE(block0, f.Plain(0, layout.mBlockSize));
        for (uint32_t i = 0; i < layout.mBlockSize; ++i)
            ASSERT_EQ(uint8_t(~stored[kDataStart + layout.mBlockSize + i]), f.plain[layout.mBlockSize + i]);
        const size_t plainBlock = size_t(layout.mPlainPeriod) * layout.mBlockSize;
        EXPECT_EQ(0, std::memcmp(stored.data() + kDataStart + plainBlock, f.plain.data() + plainBlock,
                                 layout.mBlockSize));
    }
}

TEST_F(DataStreamLegacyEncryptedTest, ShortLastBlockIsTakenAsStored) {
    // Block 1 would be inverted, block 0 deciphered, were they whole.
    for (size_t plainSize : {size_t(64 + 20), size_t(20)}) {
        SCOPED_TRACE(plainSize);
        LegacyFixture f(1, plainSize);
        std::vector<uint8_t> out;
        const uint64_t tail = plainSize - 20;
        ASSERT_TRUE(f.Read(kDataStart + tail, 64, out));
        EXPECT_EQ(out, f.Plain(tail, 20));
    }
}

TEST_F(DataStreamLegacyEncryptedTest, ReadsInsideOneBlockCostOneSourceRead) {
    LegacyFixture f(2, 4 * 128);
    std::vector<uint8_t> out;
    ASSERT_TRUE(f.Read(kDataStart + 128 + 3, 40, out));
    EXPECT_EQ(out, f.Plain(128 + 3, 40));
    ASSERT_TRUE(f.Read(kDataStart + 128 + 43, 85, out));
    EXPECT_EQ(out, f.Plain(128 + 43, 85));
    EXPECT_EQ(f.source->mReads, 1);
}

TEST_F(DataStreamLegacyEncryptedTest, ReadSpanningTwoBlocksDecodesEachByItsRule) {
    LegacyFixture f(1, 4 * 64);
    std::vector<uint8_t> out;
    ASSERT_TRUE(f.Read(kDataStart + 64 - 10, 30, out));  // end of block 0 (enciphered), start of 1 (inverted)
    EXPECT_EQ(out, f.Plain(64 - 10, 30));
    EXPECT_EQ(f.source->mReads, 2);
}

TEST_F(DataStreamLegacyEncryptedTest, ReadsAtAndPastTheEnd) {
    LegacyFixture f(1, 2 * 64);
    std::vector<uint8_t> out;
    ASSERT_TRUE(f.Read(kDataStart + 2 * 64 - 8, 100, out));
    EXPECT_EQ(out, f.Plain(2 * 64 - 8, 8));
    ASSERT_TRUE(f.Read(kDataStart + 2 * 64, 10, out));
    EXPECT_TRUE(out.empty());
    ASSERT_TRUE(f.Read(kDataStart + 1000, 10, out));
    EXPECT_TRUE(out.empty());
    ASSERT_TRUE(f.Read(kDataStart, 0, out));
    EXPECT_TRUE(out.empty());
}

TEST_F(DataStreamLegacyEncryptedTest, ReadBeforeTheDataStartIsRefused) {
    LegacyFixture f(1, 2 * 64);
    std::vector<uint8_t> out;
    for (uint64_t position : {uint64_t(0), uint64_t(kDataStart - 1)}) {
        SCOPED_TRACE(position);
        EXPECT_FALSE(f.Read(position, 16, out));
        EXPECT_TRUE(out.empty());
    }
    EXPECT_EQ(f.source->mReads, 0);
}

TEST_F(DataStreamLegacyEncryptedTest, FailedSourceReadReportsBytesSoFarAndKeepsNoStaleBlock) {
    LegacyFixture f(1, 4 * 64);
    f.source->mFailFrom = kDataStart + 64;  // block 1 onwards
    std::vector<uint8_t> out;
    EXPECT_FALSE(f.Read(kDataStart + 60, 10, out));
    EXPECT_EQ(out, f.Plain(60, 4));

    // The failed read wrote over the block buffer; block 0 must be read again, not served from it.
    f.source->mFailFrom = UINT64_MAX;
    ASSERT_TRUE(f.Read(kDataStart, 64, out));
    EXPECT_EQ(out, f.Plain(0, 64));
}

TEST_F(DataStreamLegacyEncryptedTest, IsReadOnlyAndReportsTheSourceInfo) {
    LegacyFixture f(3, 300);
    DataStreamInfo info;
    f.stream->GetInfo(info, eDataStreamInfo_Size);
    EXPECT_EQ(info.mSize, kDataStart + 300u);

    uint8_t bytes[8] = {};
    DataStreamOp op;
    op.mpBuffer = bytes;
    op.mSize = sizeof bytes;
    op.mPosition = kDataStart;
    EXPECT_FALSE(f.stream->Write(op));
    EXPECT_EQ(op.mProcessedBytes, 0u);
}

// Through the job scheduler, each read runs as a job and the block reads it makes are jobs of their own.
TEST(DataStreamLegacyEncrypted, ReadsThroughTheJobScheduler) {
    StreamTestSupport::StreamServices services(2);
    LegacyFixture f(2, 40 * 128 + 17);
    std::vector<uint8_t> out;
    ASSERT_TRUE(f.Read(kDataStart + 100, uint32_t(f.plain.size()), out));
    EXPECT_EQ(out, f.Plain(100, f.plain.size() - 100));
}
