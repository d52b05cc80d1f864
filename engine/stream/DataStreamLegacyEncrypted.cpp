#include "stream/DataStreamLegacyEncrypted.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// The engine's constants for its three types of legacy file; stored files depend on them.
constexpr DataStreamLegacyEncrypted::Layout kLayoutType1 = {64, 64, 100};
constexpr DataStreamLegacyEncrypted::Layout kLayoutType2 = {128, 32, 80};
constexpr DataStreamLegacyEncrypted::Layout kLayoutType3 = {256, 8, 12};

constexpr bool LayoutIsUsable(const DataStreamLegacyEncrypted::Layout& layout) {
    return layout.mBlockSize != 0 && layout.mBlockSize % Blowfish::kBlockSize == 0 &&
           layout.mBlockSize <= DataStreamLegacyEncrypted::kMaxBlockSize && layout.mCipherPeriod != 0 &&
           layout.mPlainPeriod != 0 && layout.mPlainPeriod % layout.mCipherPeriod != 0;
}
static_assert(LayoutIsUsable(kLayoutType1) && LayoutIsUsable(kLayoutType2) && LayoutIsUsable(kLayoutType3),
              "blocks of whole cipher blocks that fit the buffer, and some plain blocks in each type");

}  // namespace

DataStreamLegacyEncrypted::Layout DataStreamLegacyEncrypted::GetLayout(int type) {
    if (type == 1) return kLayoutType1;
    if (type == 2) return kLayoutType2;
    return kLayoutType3;
}

DataStreamLegacyEncrypted::DataStreamLegacyEncrypted(DataStream* source, const ResourceAddress& address,
                                                     const Ptr<Blowfish>& cipher, int type,
                                                     uint32_t dataStart)
    : DataStream(address), mpBaseStream(source), mpBlowfish(cipher), mDataStart(dataStart) {
    const Layout layout = GetLayout(type);
    mBlockSize = layout.mBlockSize;
    mCipherPeriod = layout.mCipherPeriod;
    mPlainPeriod = layout.mPlainPeriod;
}

DataStreamLegacyEncrypted::~DataStreamLegacyEncrypted() = default;

// Both kept out of line: where either is inlined, GCC pairs the global function it calls with the other class
// operator and reports a mismatch that is not there (which source shares a unity batch decides whether it
// can).
[[gnu::noinline]] void* DataStreamLegacyEncrypted::operator new(std::size_t size) noexcept {
    return ::operator new(size, std::nothrow);
}

[[gnu::noinline]] void DataStreamLegacyEncrypted::operator delete(void* block, std::size_t) {
    ::operator delete(block);
}

bool DataStreamLegacyEncrypted::LoadBlock(uint64_t index, DataStreamOp& request) {
    // The buffer is about to be overwritten: until the new block is whole, nothing is cached, so a failed
    // read cannot leave stale bytes that a later read would take for the old block.
    mCachedBlock = -1;
    mCachedBytes = 0;

    // The caller's request with this block's buffer, size and position. The source is read inside the
    // job that already runs this read (as a window stream does): a synchronous Read from within a job
    // would queue a second job and wait for a slot that the running job holds.
    DataStreamOp blockRead = request;
    blockRead.mpAllocator = nullptr;
    blockRead.mpBuffer = mBlock;
    blockRead.mSize = mBlockSize;
    blockRead.mPosition = mDataStart + index * mBlockSize;
    blockRead.mProcessedBytes = 0;
    if (!mpBaseStream->InternalRead(blockRead)) return false;

    mCachedBytes = std::min(blockRead.mProcessedBytes, mBlockSize);
    if (mCachedBytes == mBlockSize) {
        if (index % mCipherPeriod == 0) {
            mpBlowfish->Decrypt(mBlock, mBlockSize);
        } else if (index % mPlainPeriod != 0) {
            for (uint32_t i = 0; i < mBlockSize; ++i) mBlock[i] = static_cast<unsigned char>(~mBlock[i]);
        }
    }
    mCachedBlock = static_cast<int64_t>(index);
    return true;
}

bool DataStreamLegacyEncrypted::InternalRead(DataStreamOp& op) {
    op.mProcessedBytes = 0;
    if (op.mSize == 0) return true;
    if (!mpBaseStream || !mpBlowfish || !op.mpBuffer) return false;
    // Before the data start lie header bytes that the block scheme does not cover.
    if (op.mPosition < mDataStart) return false;

    unsigned char* out = static_cast<unsigned char*>(op.mpBuffer);
    uint64_t offsetInData = op.mPosition - mDataStart;
    uint32_t copied = 0;
    for (;;) {
        const uint64_t index = offsetInData / mBlockSize;
        const uint32_t offset = static_cast<uint32_t>(offsetInData % mBlockSize);
        if (static_cast<int64_t>(index) != mCachedBlock && !LoadBlock(index, op)) {
            op.mProcessedBytes = copied;
            return false;
        }
        if (offset >= mCachedBytes) break;
        const uint32_t count = std::min(op.mSize - copied, mCachedBytes - offset);
        std::memcpy(out + copied, mBlock + offset, count);
        copied += count;
        offsetInData += count;
        if (copied == op.mSize || mCachedBytes < mBlockSize) break;
    }
    op.mProcessedBytes = copied;
    return true;
}

bool DataStreamLegacyEncrypted::InternalWrite(DataStreamOp& op) {
    op.mProcessedBytes = 0;
    return false;
}

void DataStreamLegacyEncrypted::GetInfo(DataStreamInfo& info, uint32_t mask) {
    if (mpBaseStream) mpBaseStream->GetInfo(info, mask);
}
