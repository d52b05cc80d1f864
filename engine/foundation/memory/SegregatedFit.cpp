#include "foundation/memory/SegregatedFit.h"

#include <sys/time.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include "foundation/memory/Poison.h"

// Block layout. A block starts at a 4-byte "previous footer" word followed by its head word; the
// payload follows the head. The block's size runs from its own start to the start of the next block.
// - head: size | kFreeBit (this block is free) | kPrevFreeBit (the block before it is free).
// - previous footer: the size of the previous block while that block is free; in the chunk layout
//   it holds the owner tag of the previous chunk while that chunk is in use; in the string layout it
//   belongs to the previous block's payload while that block is in use.
// - a free block keeps the offsets of the next and previous free blocks of its list in its payload.
// The region ends with a zero-sized marker block that is always "in use", so merging stops there.

namespace {

constexpr uint32_t kFreeBit = 1u;
constexpr uint32_t kPrevFreeBit = 2u;
constexpr uint32_t kFlagMask = 3u;
constexpr uint32_t kHeaderBytes = 8u;  // previous footer + head
constexpr uint32_t kMinBlock = 16u;    // footer, head and two free-list links
constexpr uint32_t kEndMarkerBytes = 8u;
constexpr uint32_t kSmallBlockSize = 128u;
constexpr uint32_t kSecondLevelLog2 = 5u;
constexpr uint32_t kFirstLevelShift = 7u;  // log2(kSmallBlockSize)
constexpr uint32_t kStringMaxRequest = 0x40000000u;
constexpr size_t kMaxRegion = 0x7FFFFFF0u;

uint32_t HighestBit(uint32_t value) {
    return 31u - static_cast<uint32_t>(__builtin_clz(value));
}
uint32_t LowestBit(uint32_t value) {
    return static_cast<uint32_t>(__builtin_ctz(value));
}

// The value mixed into every owner tag, chosen once per process from the time of day.
uint32_t ProcessMagic() {
    static const uint32_t magic = [] {
        timeval now{};
        gettimeofday(&now, nullptr);
        uint32_t value = static_cast<uint32_t>(now.tv_sec) * 2654435761u ^ static_cast<uint32_t>(now.tv_usec);
        value = (value ^ 0x55555555u) | 8u;
        return value & ~7u;
    }();
    return magic;
}

}  // namespace

uint32_t SegregatedFitRegion::Load(uint32_t offset) const {
    // The words of the block layout stay poisoned while the allocator holds them: read unchecked.
    return LoadUncheckedWord(Address(offset));
}

void SegregatedFitRegion::Store(uint32_t offset, uint32_t value) const {
    StoreUncheckedWord(Address(offset), value);
}

// Offsets are signed 32-bit distances kept in unsigned words: pools added after creation may lie
// before the control structure.
char* SegregatedFitRegion::Address(uint32_t offset) const {
    return reinterpret_cast<char*>(const_cast<SegregatedFitRegion*>(this)) + static_cast<int32_t>(offset);
}

uint32_t SegregatedFitRegion::OffsetOf(const void* pointer) const {
    return static_cast<uint32_t>(
        static_cast<uint64_t>(static_cast<const char*>(pointer) - reinterpret_cast<const char*>(this)));
}

uint32_t SegregatedFitRegion::Size(uint32_t block) const {
    return Load(block + 4) & ~kFlagMask;
}

SegregatedFitRegion::Mapping SegregatedFitRegion::MapInsert(uint32_t size) {
    if (size < kSmallBlockSize) return {0, size / (kSmallBlockSize / kSecondLevelCount)};
    const uint32_t fl = HighestBit(size);
    const uint32_t sl = (size >> (fl - kSecondLevelLog2)) ^ (1u << kSecondLevelLog2);
    return {fl - (kFirstLevelShift - 1), sl};
}

SegregatedFitRegion* SegregatedFitRegion::CreateControl(void* memory, Layout layout) {
    const char* const creator = layout == eLayout_String ? "tlsf_create" : "create_mspace_with_base";
    if (!memory || (reinterpret_cast<uintptr_t>(memory) & 3u) != 0) {
        fprintf(stderr, "%s: Memory must be aligned to %u bytes.\n", creator, 4u);
        return nullptr;
    }
    // The memory may have held an allocator before: the control structure must be addressable.
    UnpoisonMemory(memory, sizeof(SegregatedFitRegion));
    auto* region = new (memory) SegregatedFitRegion();
    region->mMagic = ProcessMagic();
    region->mLayout = layout;
    region->mGranule = layout == eLayout_String ? 4u : 16u;
    region->mOverhead = layout == eLayout_String ? 4u : 8u;
    region->mFirst = 0;
    region->mEnd = 0;
    region->mFirstLevelMap = 0;
    memset(region->mSecondLevelMap, 0, sizeof(region->mSecondLevelMap));
    memset(region->mFree, 0, sizeof(region->mFree));
    region->mPoolCount = 0;
    region->mFirstBlockFooter = 0;
    return region;
}

SegregatedFitRegion* SegregatedFitRegion::Create(void* memory, size_t bytes, Layout layout) {
    const size_t control = sizeof(SegregatedFitRegion);
    if (layout == eLayout_String) {
        // The control structure, then one pool over the rest of the memory.
        if (memory && (reinterpret_cast<uintptr_t>(memory) & 3u) == 0 && bytes < control) {
            // Too small even for the control structure: report it as the pool's size.
            fprintf(stderr, "tlsf_add_pool: Memory size must be between %u and %u bytes.\n", 20u,
                    static_cast<unsigned>(kStringMaxRequest + kEndMarkerBytes));
            return nullptr;
        }
        SegregatedFitRegion* region = CreateControl(memory, layout);
        if (!region) return nullptr;
        if (!region->AddPool(static_cast<char*>(memory) + control, bytes >= control ? bytes - control : 0)) {
            region->Invalidate();
            return nullptr;
        }
        return region;
    }

    const char* const creator = "create_mspace_with_base";
    const size_t minBytes = control + 20;
    if (memory && (reinterpret_cast<uintptr_t>(memory) & 3u) == 0 &&
        (bytes < minBytes || bytes > kMaxRegion)) {
        fprintf(stderr, "%s: region of %zu bytes is outside %zu..%zu bytes.\n", creator, bytes, minBytes,
                kMaxRegion);
        return nullptr;
    }
    SegregatedFitRegion* region = CreateControl(memory, layout);
    if (!region) return nullptr;

    // The first block's footer word is the control structure's last word; the payload (8 bytes
    // behind the block start) must be 16-byte aligned.
    uint32_t first = static_cast<uint32_t>(offsetof(SegregatedFitRegion, mFirstBlockFooter));
    const uintptr_t payload = reinterpret_cast<uintptr_t>(memory) + first + kHeaderBytes;
    first += static_cast<uint32_t>((16u - (payload & 15u)) & 15u);
    const size_t available = bytes - first;
    const uint32_t blockBytes = available >= kEndMarkerBytes + kMinBlock
                                    ? static_cast<uint32_t>((available - kEndMarkerBytes) / 16u * 16u)
                                    : 0u;
    if (blockBytes < kMinBlock) {
        fprintf(stderr, "%s: region of %zu bytes is too small.\n", creator, bytes);
        region->Invalidate();
        return nullptr;
    }
    region->mFirst = first;
    region->mEnd = first + blockBytes;
    region->mPoolCount = 1;
    region->Store(first + 4, blockBytes | kFreeBit);
    region->Store(region->mEnd, blockBytes);
    region->Store(region->mEnd + 4, kPrevFreeBit);  // size 0, in use
    region->InsertFree(first);
    region->PoisonPool(first, region->mEnd);
    return region;
}

// A pool's first block starts 4 bytes before the pool (its previous-footer word is never read, as
// nothing lies before it), so the pool holds the block's head, its payload and the end marker:
// `bytes` rounded down to 4, less 8, is the first block's usable size.
bool SegregatedFitRegion::AddPool(void* memory, size_t bytes) {
    if (!memory || (reinterpret_cast<uintptr_t>(memory) & 3u) != 0) {
        fprintf(stderr, "tlsf_add_pool: Memory must be aligned by %u bytes.\n", 4u);
        return false;
    }
    const size_t usable = bytes >= kEndMarkerBytes ? (bytes - kEndMarkerBytes) & ~size_t(3) : 0;
    if (usable < 12u || usable > kStringMaxRequest) {
        fprintf(stderr, "tlsf_add_pool: Memory size must be between %u and %u bytes.\n", 20u,
                static_cast<unsigned>(kStringMaxRequest + kEndMarkerBytes));
        return false;
    }
    // Blocks are named by 32-bit distances from the control structure: the pool must lie within
    // reach of it and must not overlap it.
    const intptr_t self = reinterpret_cast<intptr_t>(this);
    const intptr_t from = reinterpret_cast<intptr_t>(memory) - 4 - self;
    const intptr_t to = reinterpret_cast<intptr_t>(memory) + static_cast<intptr_t>(bytes) - self;
    const intptr_t control = static_cast<intptr_t>(offsetof(SegregatedFitRegion, mFirstBlockFooter));
    if (from < -intptr_t(kMaxRegion) || to > intptr_t(kMaxRegion) || (from < control && to > 0)) {
        fprintf(stderr, "tlsf_add_pool: Memory must lie within 2 GiB of the allocator and outside it.\n");
        return false;
    }
    const uint32_t block = static_cast<uint32_t>(from);
    const uint32_t size = static_cast<uint32_t>(usable) + 4u;
    Store(block + 4, size | kFreeBit);
    Store(block + size, size);
    Store(block + size + 4, kPrevFreeBit);  // end marker: size 0, in use
    InsertFree(block);
    PoisonPool(block, block + size);
    if (mPoolCount++ == 0) {
        mFirst = block;
        mEnd = block + size;
    }
    return true;
}

bool SegregatedFitRegion::RemovePool(void* memory) {
    if (!memory || mPoolCount == 0) return false;
    const uint32_t block = OffsetOf(memory) - 4u;
    const uint32_t head = Load(block + 4);
    // Only a pool whose blocks are all free (one free block followed by the end marker) can go.
    if (!(head & kFreeBit) || (head & kPrevFreeBit) || (Load(block + Size(block) + 4) & ~kFlagMask) != 0)
        return false;
    RemoveFree(block);
    UnpoisonPool(block, block + Size(block));
    if (--mPoolCount == 0 || block == mFirst) {
        mFirst = 0;
        mEnd = 0;
    }
    return true;
}

void SegregatedFitRegion::Invalidate() {
    mMagic = 0;
}

void SegregatedFitRegion::ReleaseFirstPool() {
    if (mPoolCount != 0 && mEnd != mFirst) UnpoisonPool(mFirst, mEnd);
}

// The first block's previous-footer word stays outside: it belongs to the control structure or lies
// in front of the pool.
void SegregatedFitRegion::PoisonPool(uint32_t firstBlock, uint32_t endMarker) const {
    PoisonMemory(Address(firstBlock + 4), endMarker + kEndMarkerBytes - (firstBlock + 4));
}

void SegregatedFitRegion::UnpoisonPool(uint32_t firstBlock, uint32_t endMarker) const {
    UnpoisonMemory(Address(firstBlock + 4), endMarker + kEndMarkerBytes - (firstBlock + 4));
}

bool SegregatedFitRegion::Valid() const {
    return mMagic == ProcessMagic();
}

bool SegregatedFitRegion::Contains(const void* block) const {
    const char* p = static_cast<const char*>(block);
    return p >= Address(mFirst) && p < Address(mEnd);
}

SegregatedFitRegion* SegregatedFitRegion::OwnerOf(void* block) {
    if (!block) return nullptr;
    char* header = static_cast<char*>(block) - kHeaderBytes;
    const uint32_t head = LoadUncheckedWord(header + 4);
    const uint32_t size = head & ~kFlagMask;
    if ((head & kFreeBit) != 0 || size < kMinBlock || (size & 15u) != 0) return nullptr;
    const uint32_t distance = LoadUncheckedWord(header + size) ^ ProcessMagic();
    if (distance > kMaxRegion) return nullptr;
    auto* region = reinterpret_cast<SegregatedFitRegion*>(header - distance);
    if (!region->Valid() || region->mLayout != eLayout_Chunk || distance < region->mFirst ||
        distance >= region->mEnd)
        return nullptr;
    return region;
}

uint32_t SegregatedFitRegion::BlockSizeFor(size_t request) const {
    if (mLayout == eLayout_String) {
        uint32_t usable = static_cast<uint32_t>((request + 3u) & ~size_t(3));
        if (usable < 12u) usable = 12u;
        return usable + 4u;  // the next block's footer word is part of the payload
    }
    const uint32_t chunk = static_cast<uint32_t>((request + mOverhead + 15u) & ~size_t(15));
    return chunk < kMinBlock ? kMinBlock : chunk;
}

void SegregatedFitRegion::InsertFree(uint32_t block) {
    const Mapping m = MapInsert(Size(block));
    const uint32_t head = mFree[m.fl][m.sl];
    Store(block + 8, head);  // next
    Store(block + 12, 0);    // previous
    if (head) Store(head + 12, block);
    mFree[m.fl][m.sl] = block;
    mFirstLevelMap |= 1u << m.fl;
    mSecondLevelMap[m.fl] |= 1u << m.sl;
}

void SegregatedFitRegion::RemoveFree(uint32_t block) {
    const Mapping m = MapInsert(Size(block));
    const uint32_t next = Load(block + 8);
    const uint32_t prev = Load(block + 12);
    if (next) Store(next + 12, prev);
    if (prev) {
        Store(prev + 8, next);
    } else {
        mFree[m.fl][m.sl] = next;
        if (!next) {
            mSecondLevelMap[m.fl] &= ~(1u << m.sl);
            if (!mSecondLevelMap[m.fl]) mFirstLevelMap &= ~(1u << m.fl);
        }
    }
}

uint32_t SegregatedFitRegion::FindFree(uint32_t size) {
    // Round the size up to the next list boundary, so that any block of the list found fits.
    uint32_t rounded = size;
    if (size >= kSmallBlockSize) {
        const uint32_t round = (1u << (HighestBit(size) - kSecondLevelLog2)) - 1u;
        rounded = size + round;
    }
    if (rounded >= size) {
        Mapping m = MapInsert(rounded);
        if (m.fl < kFirstLevelCount) {
            uint32_t slMap = mSecondLevelMap[m.fl] & (~0u << m.sl);
            if (!slMap) {
                const uint32_t flMap = m.fl + 1 < 32 ? mFirstLevelMap & (~0u << (m.fl + 1)) : 0u;
                if (flMap) {
                    m.fl = LowestBit(flMap);
                    slMap = mSecondLevelMap[m.fl];
                }
            }
            if (slMap) return mFree[m.fl][LowestBit(slMap)];
        }
    }
    // No list above guarantees a fit: the list of the exact size may still hold a large enough block.
    const Mapping exact = MapInsert(size);
    if (exact.fl < kFirstLevelCount)
        for (uint32_t block = mFree[exact.fl][exact.sl]; block; block = Load(block + 8))
            if (Size(block) >= size) return block;
    return 0;
}

void SegregatedFitRegion::MarkUsed(uint32_t block) {
    const uint32_t size = Size(block);
    Store(block + 4, Load(block + 4) & ~kFreeBit);
    Store(block + size + 4, Load(block + size + 4) & ~kPrevFreeBit);
    if (mLayout == eLayout_Chunk)
        Store(block + size, block ^ mMagic);  // owner tag: distance back to the region
}

// Marks `block` free, merges it with free neighbours and files the result; returns its offset.
uint32_t SegregatedFitRegion::MarkFreeAndMerge(uint32_t block) {
    uint32_t size = Size(block);
    uint32_t flags = Load(block + 4) & kPrevFreeBit;
    if (flags & kPrevFreeBit) {
        const uint32_t prevSize = Load(block);
        const uint32_t prev = block - prevSize;
        RemoveFree(prev);
        flags = Load(prev + 4) & kPrevFreeBit;
        block = prev;
        size += prevSize;
    }
    const uint32_t next = block + size;
    if (Load(next + 4) & kFreeBit) {
        RemoveFree(next);
        size += Size(next);
    }
    Store(block + 4, size | kFreeBit | flags);
    Store(block + size, size);
    Store(block + size + 4, Load(block + size + 4) | kPrevFreeBit);
    InsertFree(block);
    return block;
}

// Cuts a used block down to `size`, returning the tail to the free lists when it is large enough.
void SegregatedFitRegion::SplitTail(uint32_t block, uint32_t size) {
    const uint32_t whole = Size(block);
    if (whole - size < kMinBlock) return;
    Store(block + 4, size | (Load(block + 4) & kFlagMask));
    const uint32_t tail = block + size;
    Store(tail + 4, (whole - size));  // in use for the moment, previous (this block) in use
    if (mLayout == eLayout_Chunk) Store(tail, block ^ mMagic);
    Store(tail + (whole - size) + 4, Load(tail + (whole - size) + 4) & ~kPrevFreeBit);
    MarkFreeAndMerge(tail);
}

void* SegregatedFitRegion::TakeBlock(uint32_t block, uint32_t size) {
    RemoveFree(block);
    MarkUsed(block);
    SplitTail(block, size);
    return Address(block + kHeaderBytes);
}

void* SegregatedFitRegion::Allocate(size_t bytes) {
    if (mLayout == eLayout_String && (bytes == 0 || bytes >= kStringMaxRequest)) return nullptr;
    if (bytes > kMaxRegion) return nullptr;
    const uint32_t size = BlockSizeFor(bytes);
    const uint32_t block = FindFree(size);
    if (!block) return nullptr;
    void* pointer = TakeBlock(block, size);
    UnpoisonMemory(pointer, bytes);  // only the bytes asked for: the rest of the block stays poisoned
    return pointer;
}

void* SegregatedFitRegion::AllocateAligned(size_t bytes, size_t alignment) {
    if (alignment <= mGranule) return Allocate(bytes);
    if ((alignment & (alignment - 1)) != 0 || alignment > (1u << 24) || bytes > kMaxRegion) return nullptr;
    if (mLayout == eLayout_String && bytes == 0) return nullptr;
    const uint32_t size = BlockSizeFor(bytes);
    const uint32_t align = static_cast<uint32_t>(alignment);
    const uint64_t search = uint64_t(size) + align + kMinBlock;
    if (search > kMaxRegion) return nullptr;
    uint32_t block = FindFree(static_cast<uint32_t>(search));
    if (!block) return nullptr;
    RemoveFree(block);
    const uintptr_t payload = reinterpret_cast<uintptr_t>(Address(block + kHeaderBytes));
    uint32_t gap = static_cast<uint32_t>(((payload + align - 1) & ~uintptr_t(align - 1)) - payload);
    while (gap != 0 && gap < kMinBlock) gap += align;
    if (gap != 0) {
        // Give the front gap back as a free block of its own.
        const uint32_t whole = Size(block);
        const uint32_t prevFlag = Load(block + 4) & kPrevFreeBit;
        Store(block + 4, gap | kFreeBit | prevFlag);
        Store(block + gap, gap);
        InsertFree(block);
        block += gap;
        Store(block + 4, (whole - gap) | kFreeBit | kPrevFreeBit);
    }
    MarkUsed(block);
    SplitTail(block, size);
    void* pointer = Address(block + kHeaderBytes);
    UnpoisonMemory(pointer, bytes);
    return pointer;
}

void SegregatedFitRegion::Free(void* pointer) {
    if (!pointer) return;
    const uint32_t block = OffsetOf(pointer) - kHeaderBytes;
    if (Load(block + 4) & kFreeBit) return;  // already free
    PoisonMemory(pointer, Size(block) - mOverhead);
    MarkFreeAndMerge(block);
}

void* SegregatedFitRegion::Reallocate(void* pointer, size_t bytes) {
    if (!pointer) return Allocate(bytes);
    if (bytes == 0) {
        Free(pointer);
        return nullptr;
    }
    if (bytes > kMaxRegion || (mLayout == eLayout_String && bytes >= kStringMaxRequest)) return nullptr;
    const uint32_t block = OffsetOf(pointer) - kHeaderBytes;
    const uint32_t size = BlockSizeFor(bytes);
    const uint32_t current = Size(block);
    if (size <= current) {
        SplitTail(block, size);
        // What lies behind the new size is slack or a free block now.
        PoisonMemory(static_cast<char*>(pointer) + bytes, current - mOverhead - bytes);
        UnpoisonMemory(pointer, bytes);
        return pointer;
    }
    const uint32_t next = block + current;
    if ((Load(next + 4) & kFreeBit) && current + Size(next) >= size) {
        const uint32_t nextSize = Size(next);
        RemoveFree(next);
        Store(block + 4, (current + nextSize) | (Load(block + 4) & kFlagMask));
        MarkUsed(block);
        SplitTail(block, size);
        UnpoisonMemory(pointer, bytes);
        return pointer;
    }
    void* moved = Allocate(bytes);
    if (!moved) return nullptr;
    const size_t keep = UsableSize(pointer);
    UnpoisonMemory(pointer, keep);  // the old size is not known: copy the whole block, then free it
    memcpy(moved, pointer, keep < bytes ? keep : bytes);
    Free(pointer);
    return moved;
}

size_t SegregatedFitRegion::BlockFootprint(const void* pointer) {
    if (!pointer) return 0;
    const uint32_t head = LoadUncheckedWord(static_cast<const char*>(pointer) - 4);
    return (head & kFreeBit) ? 0 : (head & ~kFlagMask);
}

size_t SegregatedFitRegion::UsableSize(const void* pointer) const {
    const size_t footprint = BlockFootprint(pointer);
    return footprint ? footprint - mOverhead : 0;
}

bool SegregatedFitRegion::CheckChain(const void* firstBlock, uint32_t granule, const void** endMarker,
                                     uint32_t* freeBlocks) {
    const char* block = static_cast<const char*>(firstBlock);
    bool prevFree = false;
    uint32_t count = 0;
    for (;;) {
        const uint32_t head = LoadUncheckedWord(block + 4);
        const uint32_t size = head & ~kFlagMask;
        if (((head & kPrevFreeBit) != 0) != prevFree) return false;
        if (size == 0) {
            if (head & kFreeBit) return false;  // the end marker is always in use
            break;
        }
        if (size < kMinBlock || size % granule != 0) return false;
        const bool isFree = (head & kFreeBit) != 0;
        if (isFree && prevFree) return false;  // two free neighbours should have merged
        if (isFree) {
            if (LoadUncheckedWord(block + size) != size) return false;
            ++count;
        }
        prevFree = isFree;
        block += size;
    }
    if (endMarker) *endMarker = block;
    if (freeBlocks) *freeBlocks = count;
    return true;
}

void SegregatedFitRegion::WalkChain(void* firstBlock, BlockVisitor visit, void* user) {
    char* block = static_cast<char*>(firstBlock);
    for (;;) {
        const uint32_t head = LoadUncheckedWord(block + 4);
        const uint32_t size = head & ~kFlagMask;
        if (size == 0) return;
        visit(block + kHeaderBytes, size, (head & kFreeBit) == 0, user);
        block += size;
    }
}

void SegregatedFitRegion::Walk(BlockVisitor visit, void* user) const {
    if (mPoolCount != 0 && mEnd != mFirst) WalkChain(Address(mFirst), visit, user);
}

bool SegregatedFitRegion::CheckConsistency() const {
    // The free lists: every listed block is free, filed under its size, and has in-use neighbours
    // that know it is free.
    uint32_t listed = 0;
    for (uint32_t fl = 0; fl < kFirstLevelCount; ++fl) {
        for (uint32_t sl = 0; sl < kSecondLevelCount; ++sl) {
            const bool bit = (mSecondLevelMap[fl] >> sl) & 1u;
            if (bit != (mFree[fl][sl] != 0)) return false;
            uint32_t previous = 0;
            for (uint32_t b = mFree[fl][sl]; b; b = Load(b + 8)) {
                const uint32_t head = Load(b + 4);
                if (!(head & kFreeBit) || (head & kPrevFreeBit) || Load(b + 12) != previous) return false;
                const uint32_t size = Size(b);
                if (size < kMinBlock || size % mGranule != 0 || Load(b + size) != size) return false;
                const uint32_t nextHead = Load(b + size + 4);
                if ((nextHead & kFreeBit) || !(nextHead & kPrevFreeBit)) return false;
                const Mapping m = MapInsert(size);
                if (m.fl != fl || m.sl != sl) return false;
                previous = b;
                ++listed;
            }
        }
        if (((mFirstLevelMap >> fl) & 1u) != (mSecondLevelMap[fl] != 0)) return false;
    }
    // The first pool's block chain; with a single pool, its free blocks are exactly those listed.
    if (mPoolCount == 0 || mEnd == mFirst) return mPoolCount != 0 || listed == 0;
    const void* endMarker = nullptr;
    uint32_t freeBlocks = 0;
    if (!CheckChain(Address(mFirst), mGranule, &endMarker, &freeBlocks) || endMarker != Address(mEnd))
        return false;
    return mPoolCount != 1 || listed == freeBlocks;
}

// ---- The string layout under its client names.

size_t tlsf_size() {
    return sizeof(SegregatedFitRegion);
}
size_t tlsf_align_size() {
    return 4;
}
size_t tlsf_block_size_min() {
    return 12;
}
size_t tlsf_block_size_max() {
    return kStringMaxRequest;
}
size_t tlsf_pool_overhead() {
    return 8;
}
size_t tlsf_alloc_overhead() {
    return 4;
}

tlsf_t tlsf_create(void* memory) {
    return SegregatedFitRegion::CreateControl(memory, SegregatedFitRegion::eLayout_String);
}

tlsf_t tlsf_create_with_pool(void* memory, size_t bytes) {
    return SegregatedFitRegion::Create(memory, bytes, SegregatedFitRegion::eLayout_String);
}

// The region belongs to the caller, who may reuse it: the first pool is handed back to it.
void tlsf_destroy(tlsf_t tlsf) {
    if (tlsf) static_cast<SegregatedFitRegion*>(tlsf)->ReleaseFirstPool();
}

pool_t tlsf_add_pool(tlsf_t tlsf, void* memory, size_t bytes) {
    if (!tlsf) return nullptr;
    return static_cast<SegregatedFitRegion*>(tlsf)->AddPool(memory, bytes) ? memory : nullptr;
}

void tlsf_remove_pool(tlsf_t tlsf, pool_t pool) {
    if (tlsf) static_cast<SegregatedFitRegion*>(tlsf)->RemovePool(pool);
}

namespace {

struct WalkerCall {
    tlsf_walker walker;
    void* user;
};

void DefaultWalker(void* ptr, size_t size, int used, void*) {
    printf("\t%p %s size: %x (%p)\n", ptr, used ? "used" : "free", static_cast<unsigned>(size),
           static_cast<void*>(static_cast<char*>(ptr) - 8));
}

}  // namespace

void tlsf_walk_pool(pool_t pool, tlsf_walker walker, void* user) {
    if (!pool) return;
    WalkerCall call{walker ? walker : DefaultWalker, user};
    SegregatedFitRegion::WalkChain(
        static_cast<char*>(pool) - 4,
        [](void* payload, size_t blockSize, bool used, void* context) {
            const auto* c = static_cast<const WalkerCall*>(context);
            c->walker(payload, blockSize - 4, used ? 1 : 0, c->user);
        },
        &call);
}

int tlsf_check_pool(pool_t pool) {
    if (!pool) return 1;
    return SegregatedFitRegion::CheckChain(static_cast<char*>(pool) - 4, 4u, nullptr, nullptr) ? 0 : 1;
}

pool_t tlsf_get_pool(tlsf_t tlsf) {
    return static_cast<char*>(tlsf) + tlsf_size();
}

void* tlsf_malloc(tlsf_t tlsf, size_t size) {
    return static_cast<SegregatedFitRegion*>(tlsf)->Allocate(size);
}

void* tlsf_memalign(tlsf_t tlsf, size_t align, size_t size) {
    return static_cast<SegregatedFitRegion*>(tlsf)->AllocateAligned(size, align);
}

void* tlsf_realloc(tlsf_t tlsf, void* block, size_t size) {
    return static_cast<SegregatedFitRegion*>(tlsf)->Reallocate(block, size);
}

void tlsf_free(tlsf_t tlsf, void* block) {
    static_cast<SegregatedFitRegion*>(tlsf)->Free(block);
}

size_t tlsf_block_size(void* block) {
    if (!block) return 0;
    const uint32_t head = LoadUncheckedWord(static_cast<const char*>(block) - 4);
    return (head & ~kFlagMask) - 4u;
}

int tlsf_check(tlsf_t tlsf) {
    return static_cast<SegregatedFitRegion*>(tlsf)->CheckConsistency() ? 0 : 1;
}
