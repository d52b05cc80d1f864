#include "stream/DataStreamMemory.h"

#include <algorithm>
#include <cstring>

#include "foundation/memory/MacHeap.h"
#include "foundation/memory/VHAllocator.h"

namespace {

uint64_t NormalizePageSize(uint64_t pageSize) {
    if (pageSize == 0) return DataStreamMemory::kDefaultPageSize;
    uint64_t size = DataStreamMemory::kMinPageSize;
    while (size < pageSize && size < DataStreamMemory::kMaxPageSize) size <<= 1;
    return size;
}

// Zeroes written where a copy meets a range no write reached.
alignas(64) const uint8_t kZeros[0x10000] = {};

}  // namespace

DataStreamMemory::DataStreamMemory(const ResourceAddress& address, uint64_t pageSize, VHAllocator* allocator)
    : DataStream(address), mpAllocator(allocator), mPageSize(NormalizePageSize(pageSize)) {}

DataStreamMemory::~DataStreamMemory() {
    for (int32_t i = 0; i < mPageCount; ++i)
        if (mpPages[i]) mpAllocator->InternalFree(mpPages[i]);
    MacHeap::Free(mpPages);
}

bool DataStreamMemory::IsPageAllocated(int32_t index) const {
    return index >= 0 && index < mPageCount && mpPages[index] != nullptr;
}

const uint8_t* DataStreamMemory::PageAt(uint64_t index) const {
    return index < static_cast<uint64_t>(mPageCount) ? static_cast<const uint8_t*>(mpPages[index]) : nullptr;
}

bool DataStreamMemory::EnsurePageEntries(uint64_t count) {
    if (count <= static_cast<uint64_t>(mPageCount)) return true;
    if (count > INT32_MAX) return false;
    if (count > static_cast<uint64_t>(mPageCapacity)) {
        uint64_t capacity = mPageCapacity ? mPageCapacity : 8;
        while (capacity < count) capacity += capacity;
        capacity = std::min<uint64_t>(capacity, INT32_MAX);
        void** pages = static_cast<void**>(MacHeap::Alloc(static_cast<int64_t>(capacity * sizeof(void*))));
        if (!pages) return false;
        if (mPageCount) std::memcpy(pages, mpPages, static_cast<size_t>(mPageCount) * sizeof(void*));
        MacHeap::Free(mpPages);
        mpPages = pages;
        mPageCapacity = static_cast<int32_t>(capacity);
    }
    std::fill(mpPages + mPageCount, mpPages + count, nullptr);
    mPageCount = static_cast<int32_t>(count);
    return true;
}

void DataStreamMemory::ZeroAllocatedRange(uint64_t from, uint64_t to) {
    const uint64_t mask = mPageSize - 1;
    while (from < to) {
        const uint64_t index = from / mPageSize;
        if (index >= static_cast<uint64_t>(mPageCount)) return;
        const uint64_t offset = from & mask;
        const uint64_t n = std::min(to - from, mPageSize - offset);
        if (mpPages[index]) std::memset(static_cast<uint8_t*>(mpPages[index]) + offset, 0, n);
        from += n;
    }
}

bool DataStreamMemory::Read(DataStreamOp& op) {
    return InternalRead(op);
}

bool DataStreamMemory::InternalRead(DataStreamOp& op) {
    op.mProcessedBytes = 0;
    if (op.mSize == 0 || op.mPosition >= mSize) return true;
    if (!op.mpBuffer) return false;
    const uint64_t total = std::min<uint64_t>(op.mSize, mSize - op.mPosition);
    uint8_t* destination = static_cast<uint8_t*>(op.mpBuffer);
    uint64_t position = op.mPosition;
    uint64_t remaining = total;
    const uint64_t mask = mPageSize - 1;
    while (remaining) {
        const uint64_t offset = position & mask;
        const uint64_t n = std::min(remaining, mPageSize - offset);
        if (const uint8_t* page = PageAt(position / mPageSize))
            std::memcpy(destination, page + offset, n);
        else
            std::memset(destination, 0, n);
        destination += n;
        position += n;
        remaining -= n;
    }
    op.mProcessedBytes = static_cast<uint32_t>(total);
    return true;
}

bool DataStreamMemory::Write(DataStreamOp& op) {
    return InternalWrite(op);
}

bool DataStreamMemory::InternalWrite(DataStreamOp& op) {
    op.mProcessedBytes = 0;
    const uint64_t start = op.mPosition;
    if (op.mSize != 0 && !op.mpBuffer) return false;
    if (op.mSize > UINT64_MAX - start) return false;
    const uint64_t end = start + op.mSize;
    const uint64_t oldSize = mSize;
    const uint64_t newSize = std::max(oldSize, end);
    // Every byte below the end must read as written or zero. Allocated pages hold stale bytes only at or
    // past the old end, so a write that starts beyond the old end clears the gap in between; pages it
    // allocates are cleared where they lie below the new end and the write does not cover them.
    const uint64_t lastIndex = (op.mSize ? end - 1 : start) / mPageSize;
    if (!EnsurePageEntries(lastIndex + 1)) return false;
    if (start > oldSize) ZeroAllocatedRange(oldSize, start);

    const uint8_t* source = static_cast<const uint8_t*>(op.mpBuffer);
    const uint64_t mask = mPageSize - 1;
    uint64_t position = start;
    bool ok = true;
    while (position < end) {
        const uint64_t index = position / mPageSize;
        const uint64_t offset = position & mask;
        const uint64_t n = std::min(end - position, mPageSize - offset);
        uint8_t* page = static_cast<uint8_t*>(mpPages[index]);
        if (!page) {
            page = static_cast<uint8_t*>(mpAllocator->InternalAllocate(static_cast<uint32_t>(mPageSize), 32));
            if (!page) {
                ok = false;
                break;
            }
            mpPages[index] = page;
            const uint64_t pageStart = position - offset;
            const uint64_t live = std::min(mPageSize, newSize - pageStart);  // bytes below the new end
            std::memset(page, 0, offset);
            if (offset + n < live) std::memset(page + offset + n, 0, live - offset - n);
        }
        std::memmove(page + offset, source, n);  // the source may be this stream's own page
        source += n;
        position += n;
    }
    const uint64_t written = position - start;
    if (ok || written) mSize = std::max(oldSize, position);
    op.mProcessedBytes = static_cast<uint32_t>(written);
    return ok;
}

void DataStreamMemory::GetInfo(DataStreamInfo& info, uint32_t) {
    info.mSize = mSize;
    info.mSourceType = eDataStreamSource_Memory;
}

void DataStreamMemory::VisitBytes(uint64_t position, uint64_t size, SpanVisitor visit, void* context) const {
    if (position >= mSize) return;
    const uint64_t end = position + std::min(size, mSize - position);
    const uint64_t mask = mPageSize - 1;
    while (position < end) {
        const uint64_t offset = position & mask;
        const uint64_t pageBytes = std::min(end - position, mPageSize - offset);
        const uint8_t* page = PageAt(position / mPageSize);
        const uint64_t n = page ? pageBytes : std::min<uint64_t>(pageBytes, sizeof(kZeros));
        visit(context, page ? page + offset : kZeros, n);
        position += n;
    }
}

bool DataStreamMemory::Copy(DataStreamCopyOp& op) {
    op.mCopiedBytes = 0;
    if (op.mSize == 0 || op.mSourceOffset >= mSize || !op.mpDestStream) return true;
    const uint64_t total = std::min(op.mSize, mSize - op.mSourceOffset);
    const uint64_t mask = mPageSize - 1;
    uint64_t position = op.mSourceOffset;
    uint64_t copied = 0;
    while (copied < total) {
        const uint64_t offset = position & mask;
        const uint64_t pageBytes = std::min(total - copied, mPageSize - offset);
        const uint8_t* page = PageAt(position / mPageSize);
        // A gap goes out in pieces of the zero block; a page in one piece.
        const uint64_t n = page ? pageBytes : std::min<uint64_t>(pageBytes, sizeof(kZeros));
        DataStreamOp piece;
        piece.mpBuffer = const_cast<uint8_t*>(page ? page + offset : kZeros);
        piece.mSize = static_cast<uint32_t>(n);
        piece.mPosition = op.mDestOffset + copied;
        piece.mbFinal = op.mbFinal && copied + n == total;
        piece.mPriority = op.mPriority;
        piece.mPriorityTime = op.mPriorityTime;
        const bool ok = op.mpDestStream->Write(piece);
        copied += piece.mProcessedBytes;
        position += piece.mProcessedBytes;
        if (!ok) {
            op.mCopiedBytes = copied;
            return false;
        }
        if (piece.mProcessedBytes != n) break;
    }
    op.mCopiedBytes = copied;
    return true;
}
