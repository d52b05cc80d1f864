#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/memory/Ptr.h"
#include "stream/Blowfish.h"
#include "stream/DataStream.h"

// A read-only stream over an older enciphered file that presents its plain bytes. From the data start
// on, the source is cut into blocks of a size fixed by the file's type; each block is either deciphered
// with the engine cipher, stored plain, or stored with every byte inverted, by its index (GetLayout,
// docs/cipher.md). A short last block is taken as stored. Positions are those of the source.
//
// One block is kept decoded, so reads that stay inside it cost no source read and sequential reads of
// any size cost one source read per block. That cache makes the stream single-threaded: one read at a
// time.
class DataStreamLegacyEncrypted : public DataStream {
public:
    // The block scheme of one type of legacy file.
    struct Layout {
        uint32_t mBlockSize;     // bytes per block: a multiple of 8, at most kMaxBlockSize
        uint32_t mCipherPeriod;  // blocks whose index is a multiple of this are enciphered
        uint32_t mPlainPeriod;   // of the others, those whose index is a multiple of this are plain
    };
    static constexpr uint32_t kMaxBlockSize = 256;

    // The layout of type 1, type 2, or (any other value) type 3.
    static Layout GetLayout(int type);

    // Reads `source` (holding a reference) from `dataStart` on with the layout of `type`, deciphering
    // through `cipher` (holding a reference). `address` is the stream's own. A null source or cipher
    // makes every read fail.
    DataStreamLegacyEncrypted(DataStream* source, const ResourceAddress& address, const Ptr<Blowfish>& cipher,
                              int type, uint32_t dataStart);
    ~DataStreamLegacyEncrypted() override;

    // Decoded bytes from op.mPosition (a source position) on. A read of 0 bytes, or at or past the end of
    // the source, moves 0 bytes and succeeds. Fails, moving 0 bytes, when the read starts before the data
    // start; fails when a source read fails, reporting the bytes copied before it.
    bool InternalRead(DataStreamOp& op) override;
    // Read-only: always false.
    bool InternalWrite(DataStreamOp& op) override;
    // The source's information, asked with the same mask.
    void GetInfo(DataStreamInfo& info, uint32_t mask) override;

    // The general heap, not the stream pools: the block buffer makes this kind large.
    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* block, std::size_t size);

private:
    // Loads block `index` into mBlock and decodes it when whole. False when the source read failed.
    bool LoadBlock(uint64_t index, DataStreamOp& request);

    Ptr<DataStream> mpBaseStream;
    Ptr<Blowfish> mpBlowfish;
    uint32_t mDataStart;
    uint32_t mBlockSize;
    uint32_t mCipherPeriod;
    uint32_t mPlainPeriod;
    int64_t mCachedBlock = -1;  // index of the block in mBlock; -1 when none
    uint32_t mCachedBytes = 0;  // bytes of that block the source delivered
    unsigned char mBlock[kMaxBlockSize];
};
