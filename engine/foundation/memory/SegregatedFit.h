#pragma once

#include <cstddef>
#include <cstdint>

// Segregated-fit allocation inside one fixed region. Free blocks are kept in lists indexed by two
// levels (the size's highest bit, then its next five bits; sizes below 128 bytes map linearly), so a
// fitting block is found in constant time, and a freed block merges with free neighbours at once.
// Nothing is ever requested beyond the region: when it is full, allocation fails.
//
// Blocks carry 32-bit words (sizes and offsets inside the region, never addresses), so the layout
// and its costs are the same on every host: regions are limited to 2 GiB.
//
// Under AddressSanitizer a pool is poisoned while the allocator holds it: only the bytes asked for of
// each block handed out are addressable, so reads of freed blocks and overflows past a request are
// reported. The allocator reads and writes its own block words unchecked. Memory given as a pool
// becomes plain memory again when the pool is removed or the allocator destroyed.
//
// Two block layouts serve the engine:
// - the string layout (tlsf_* below): 4-byte granule, 4 bytes of overhead per block, blocks of at
//   least 12 usable bytes aligned to 4 bytes (the blocks hold text);
// - the chunk layout (ZqAlloc mspaces, used by Heap): 16-byte granule and alignment, 8 bytes of
//   overhead per chunk (a size word and a footer word that names the owning region), chunks of at
//   least 16 bytes.
class SegregatedFitRegion {
public:
    enum Layout : uint32_t { eLayout_String = 0, eLayout_Chunk = 1 };

    // Builds the control structure at the start of `memory` and makes the rest one free block.
    // Returns null (after printing why to stderr) when the memory is misaligned or too small or large.
    static SegregatedFitRegion* Create(void* memory, size_t bytes, Layout layout);
    // Builds only the control structure (sizeof(SegregatedFitRegion) bytes) at `memory`; blocks come
    // from pools added later. Null (after printing why) when the memory is not 4-byte aligned.
    static SegregatedFitRegion* CreateControl(void* memory, Layout layout);
    // String layout: makes `bytes` of `memory` one more free block. The pool must be 4-byte aligned,
    // hold 20 to 0x40000008 bytes and lie within 2 GiB of the control structure; false (after
    // printing why) otherwise.
    bool AddPool(void* memory, size_t bytes);
    // Takes a pool back out; false (pool kept) while any of its blocks is in use.
    bool RemovePool(void* memory);
    // Makes the control structure unrecognisable: Valid() and OwnerOf() fail from now on.
    void Invalidate();
    // Hands the memory of the first pool back to the caller: under AddressSanitizer it becomes plain
    // addressable memory again (blocks in use and free). Called when the allocator is destroyed.
    void ReleaseFirstPool();
    // The region that owns `block`, found from the block's footer (chunk layout only); null when the
    // footer names no valid region.
    static SegregatedFitRegion* OwnerOf(void* block);

    void* Allocate(size_t bytes);
    void* AllocateAligned(size_t bytes, size_t alignment);
    // Resizes in place when the block or its free neighbour allows, otherwise moves the block.
    // Null `block` allocates; 0 bytes frees and returns null; null on failure (block unchanged).
    void* Reallocate(void* block, size_t bytes);
    void Free(void* block);

    // Whole size of the block (from its header to the next block's header), 0 for null or a free block.
    static size_t BlockFootprint(const void* block);
    // Bytes the caller may use in the block, 0 for null or a free block.
    size_t UsableSize(const void* block) const;

    bool Contains(const void* block) const;
    bool Valid() const;
    Layout GetLayout() const { return static_cast<Layout>(mLayout); }
    // Bytes from the start of the control structure to the end of the first pool's end marker.
    size_t GetFootprint() const { return mPoolCount ? static_cast<size_t>(mEnd) + 8u : 0u; }
    // Bytes from the first block to the end marker of the first pool (the space blocks can take).
    size_t GetCapacity() const { return mEnd - mFirst; }

    // Checks the block chain and free lists; true when consistent. For tests and debugging.
    bool CheckConsistency() const;

    // Called for each block of a pool in address order with the block's payload, its whole size and
    // whether it is in use.
    using BlockVisitor = void (*)(void* payload, size_t blockSize, bool used, void* user);
    // Visits the blocks of the first pool (the only one in the chunk layout).
    void Walk(BlockVisitor visit, void* user) const;
    // Visits a chain of blocks from `firstBlock` (its start, 4 bytes before its pool) to the end marker.
    static void WalkChain(void* firstBlock, BlockVisitor visit, void* user);
    // Checks a chain of blocks (sizes, flags, footers, no free neighbours); reports the end marker's
    // address and the number of free blocks.
    static bool CheckChain(const void* firstBlock, uint32_t granule, const void** endMarker,
                           uint32_t* freeBlocks);

    static constexpr uint32_t kFirstLevelCount = 26;
    static constexpr uint32_t kSecondLevelCount = 32;

private:
    SegregatedFitRegion() = default;

    struct Mapping {
        uint32_t fl;
        uint32_t sl;
    };
    static Mapping MapInsert(uint32_t size);
    uint32_t BlockSizeFor(size_t request) const;
    uint32_t FindFree(uint32_t size);
    void InsertFree(uint32_t block);
    void RemoveFree(uint32_t block);
    void MarkUsed(uint32_t block);
    uint32_t MarkFreeAndMerge(uint32_t block);
    void SplitTail(uint32_t block, uint32_t size);
    void* TakeBlock(uint32_t block, uint32_t size);

    uint32_t Load(uint32_t offset) const;
    void Store(uint32_t offset, uint32_t value) const;
    // The memory of a pool from its first block's head to the end of its end marker, which the
    // sanitizer sees poisoned while the pool belongs to the allocator (blocks handed out excepted).
    void PoisonPool(uint32_t firstBlock, uint32_t endMarker) const;
    void UnpoisonPool(uint32_t firstBlock, uint32_t endMarker) const;
    uint32_t Size(uint32_t block) const;
    char* Address(uint32_t offset) const;
    uint32_t OffsetOf(const void* pointer) const;

    uint32_t mMagic;
    uint32_t mLayout;
    uint32_t mGranule;
    uint32_t mOverhead;
    uint32_t mFirst;  // offset of the first block
    uint32_t mEnd;    // offset of the end marker
    uint32_t mFirstLevelMap;
    uint32_t mSecondLevelMap[kFirstLevelCount];
    uint32_t mFree[kFirstLevelCount][kSecondLevelCount];
    uint32_t mPoolCount;
    uint32_t mFirstBlockFooter;  // the first block's previous-footer word (never read)
};

// The string layout, under the names its clients use. The string heap runs its 1 MiB region
// through these functions; they do no locking.
using tlsf_t = void*;
using pool_t = void*;

size_t tlsf_size();            // size of the control structure placed at the start of the region
size_t tlsf_align_size();      // 4: alignment of the memory and of every block
size_t tlsf_block_size_min();  // 12
size_t tlsf_block_size_max();  // 0x40000000
size_t tlsf_pool_overhead();   // 8
size_t tlsf_alloc_overhead();  // 4

// Called by tlsf_walk_pool for each block: its payload, usable size and whether it is in use.
using tlsf_walker = void (*)(void* ptr, size_t size, int used, void* user);

// Builds the control structure (tlsf_size() bytes) at `memory`, with no pool yet; null when the
// memory is not 4-byte aligned (a message goes to stderr).
tlsf_t tlsf_create(void* memory);
// Adds `bytes` of `memory` as a pool (20 to 0x40000008 bytes, 4-byte aligned, within 2 GiB of the
// control structure); returns the pool, or null with a message on stderr.
pool_t tlsf_add_pool(tlsf_t tlsf, void* memory, size_t bytes);
// Takes back a pool whose blocks are all free; a pool with blocks in use is left in place.
void tlsf_remove_pool(tlsf_t tlsf, pool_t pool);
// Calls `walker` (null: print one line per block to stdout) for every block of the pool in order.
void tlsf_walk_pool(pool_t pool, tlsf_walker walker, void* user);
int tlsf_check_pool(pool_t pool);  // 0 when the pool's block chain is consistent

// Builds an allocator over `bytes` of `memory` (control structure and one free block); null when the
// memory is not 4-byte aligned or its size is out of range (a message goes to stderr). The same as
// tlsf_create followed by tlsf_add_pool of the memory behind the control structure.
tlsf_t tlsf_create_with_pool(void* memory, size_t bytes);
// Leaves the allocator as it is (the region belongs to the caller); under AddressSanitizer the first
// pool becomes plain addressable memory again, so that the caller can reuse it.
void tlsf_destroy(tlsf_t tlsf);
pool_t tlsf_get_pool(tlsf_t tlsf);
// A block of at least `size` bytes (rounded up to a multiple of 4, at least 12), or null when `size`
// is 0 or at least 0x40000000, or when the region has no room.
void* tlsf_malloc(tlsf_t tlsf, size_t size);
void* tlsf_memalign(tlsf_t tlsf, size_t align, size_t size);
void* tlsf_realloc(tlsf_t tlsf, void* block, size_t size);
void tlsf_free(tlsf_t tlsf, void* block);  // null is ignored
size_t tlsf_block_size(void* block);       // usable size of a block, 0 for null
int tlsf_check(tlsf_t tlsf);               // 0 when the allocator's structures are consistent
