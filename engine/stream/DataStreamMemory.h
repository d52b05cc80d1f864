#pragma once

#include <cstdint>

#include "stream/DataStream.h"

class VHAllocator;

// A growable stream kept in equal pages of a power-of-two size. Pages are allocated on first write and
// never move, so growing never copies data; the table of page pointers doubles as it grows. A page never
// written is not allocated and reads as zeros, as does every byte below the stream's size that no write
// reached: the stream's content is always what was written, with zeros in the gaps.
//
// Reads and writes run directly on the calling thread (no job). The stream takes no lock: it must not be
// written by two threads at once, nor read while it is written.
class DataStreamMemory : public DataStream {
public:
    static constexpr uint64_t kDefaultPageSize = 0x10000;
    static constexpr uint64_t kMinPageSize = 16;
    static constexpr uint64_t kMaxPageSize = 0x80000000ull;

    // Pages of `pageSize` bytes (rounded up to a power of two between kMinPageSize and kMaxPageSize; 0
    // gives kDefaultPageSize) from `allocator`, which must outlive the stream and must not be null.
    DataStreamMemory(const ResourceAddress& address, uint64_t pageSize, VHAllocator* allocator);
    // Returns every page to the allocator.
    ~DataStreamMemory() override;

    // Copies min(requested, size - position) bytes; 0 bytes at or past the end; true unless a non-empty
    // request names no buffer.
    bool Read(DataStreamOp& op) override;
    bool InternalRead(DataStreamOp& op) override;
    // Writes the whole request, allocating the pages it reaches, and moves the end of the stream to the
    // end of the write (a write of 0 bytes too). When a page or the page table cannot be allocated the
    // write stops there: false, with mProcessedBytes the bytes that were written (the stream's end covers
    // them). False with 0 bytes when the write would reach past 64 bits or names no buffer.
    bool Write(DataStreamOp& op) override;
    bool InternalWrite(DataStreamOp& op) override;
    // Size and type (memory); the mask is ignored and mSourceOffset left as the caller set it.
    void GetInfo(DataStreamInfo& info, uint32_t mask) override;
    // Writes the stream's bytes page by page straight into the destination (no scratch copy); the copy
    // ends at the end of this stream, and gaps never written arrive as zeros. A failed write gives
    // false, a short one ends the copy with true; mCopiedBytes is what the destination took.
    bool Copy(DataStreamCopyOp& op) override;
    // Hands the bytes of [position, position + size), cut at the end of the stream, to `visit` in order
    // where they lie: a page's share in one piece, a gap never written in pieces of a block of zeros. The
    // same bytes a Read of the range delivers, without copying them; nothing for a range at or past the end.
    using SpanVisitor = void (*)(void* context, const uint8_t* bytes, uint64_t count);
    void VisitBytes(uint64_t position, uint64_t size, SpanVisitor visit, void* context) const;

    uint64_t GetPageSize() const { return mPageSize; }
    // Entries in the page table; an entry may be a page never written.
    int32_t GetPageCount() const { return mPageCount; }
    bool IsPageAllocated(int32_t index) const;
    VHAllocator* GetAllocator() const { return mpAllocator; }

private:
    const uint8_t* PageAt(uint64_t index) const;
    // Makes the table hold at least `count` entries (new ones null); false when it cannot grow.
    bool EnsurePageEntries(uint64_t count);
    // Zeroes the bytes of allocated pages in [from, to): bytes that a write moving the end past them
    // leaves below the end without writing.
    void ZeroAllocatedRange(uint64_t from, uint64_t to);

    void** mpPages = nullptr;
    int32_t mPageCount = 0;
    int32_t mPageCapacity = 0;
    VHAllocator* mpAllocator;
    uint64_t mPageSize;
    uint64_t mSize = 0;
};
