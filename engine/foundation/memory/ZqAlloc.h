#pragma once

#include <cstddef>

// Region allocators ("mspaces") laid over a fixed block of memory, in the chunk layout of
// SegregatedFitRegion: chunks are multiples of 16 bytes (at least 16), carry 8 bytes of overhead
// (a size word and a footer word naming the owning mspace), and their payloads are 16-byte aligned.
// An mspace never grows beyond its region and does no locking: its owner locks.
namespace ZqAlloc {

using mspace = void*;

// Parameters of mspace_mallopt and dlmallopt.
constexpr int kParamTrimThreshold = -1;  // any value
constexpr int kParamGranularity = -2;    // a power of two not below the page size
constexpr int kParamMmapThreshold = -3;  // accepted and ignored: no memory is ever mapped
constexpr size_t kDefaultTrimThreshold = 0x200000;
constexpr size_t kDefaultGranularity = 0x10000;

// Bytes of the general heap given to the space behind the dl* functions, made on their first use.
// That space never grows either: when it is full they return null.
constexpr size_t kDefaultSpaceBytes = 0x800000;

// Totals of one space. All chunk bytes count: the space's footprint is the whole region it was
// given, `uordblks` the bytes not in free chunks (control structure included).
struct mallinfo {
    size_t arena;     // footprint of the space
    size_t ordblks;   // number of free chunks
    size_t smblks;    // always 0
    size_t hblks;     // always 0: nothing is mapped
    size_t hblkhd;    // always 0
    size_t usmblks;   // largest footprint so far (the footprint: a space never grows)
    size_t fsmblks;   // always 0
    size_t uordblks;  // bytes in use
    size_t fordblks;  // bytes in free chunks
    size_t keepcost;  // always 0: nothing can be given back
};

// An mspace over `capacity` bytes at `base` (control structure included); null when the region is
// too small. `locked` is accepted and has no effect.
mspace create_mspace_with_base(void* base, size_t capacity, int locked);
// Ends an mspace: it no longer accepts calls, and its blocks are no longer recognised. Returns the
// bytes given back to the system: always 0, as the region belongs to the caller.
size_t destroy_mspace(mspace msp);
// Accepted for the owners' sake; an mspace never grows.
void set_mspace_growable(mspace msp, bool growable);
// True when `msp` is an mspace built by create_mspace_with_base (carries the allocator's magic).
bool ok_magic(mspace msp);

void* mspace_malloc(mspace msp, size_t bytes);
void* mspace_memalign(mspace msp, size_t alignment, size_t bytes);
// Resizes a chunk inside the mspace that owns it, moving it when it cannot grow in place.
void* mspace_realloc(mspace msp, void* block, size_t bytes);
// Returns a chunk to the mspace that owns it (found from the chunk's footer); `msp` is not used.
void mspace_free(mspace msp, void* block);

// A zeroed block of `count` * `size` bytes; null on overflow or when the space is full.
void* mspace_calloc(mspace msp, size_t count, size_t size);
// `count` blocks, each freed on its own: of `size` zeroed bytes each, or of `sizes[i]` bytes. Their
// addresses go to `chunks`, or, when it is null, to an array allocated from the space (freed with
// mspace_free). Returns the array, or null (nothing kept) when any block cannot be allocated.
void** mspace_independent_calloc(mspace msp, size_t count, size_t size, void* chunks[]);
void** mspace_independent_comalloc(mspace msp, size_t count, const size_t sizes[], void* chunks[]);
// Would give unused memory back to the system: the region belongs to the caller, so it gives nothing
// back and returns 0.
int mspace_trim(mspace msp, size_t pad);
// Bytes of the region the space manages (0 for a bad space); the largest footprint is the same.
size_t mspace_footprint(mspace msp);
size_t mspace_max_footprint(mspace msp);
struct mallinfo mspace_mallinfo(mspace msp);
// Sets a parameter shared by every space (see kParam* above); 1 when accepted, 0 otherwise.
int mspace_mallopt(int param, int value);

// The global family over one space made on first use (kDefaultSpaceBytes of the general heap, kept
// for the life of the process). No locking: callers on several threads must lock. dlfree and
// dlrealloc act on blocks of any space, found from their footers.
void* dlmalloc(size_t bytes);
void dlfree(void* block);
void* dlcalloc(size_t count, size_t size);
void* dlrealloc(void* block, size_t bytes);
void* dlmemalign(size_t alignment, size_t bytes);
// 0 and the block in *result; EINVAL when `alignment` is not a power of two multiple of the size
// of a pointer, ENOMEM when the space has no room.
int dlposix_memalign(void** result, size_t alignment, size_t bytes);
void* dlvalloc(size_t bytes);   // page-aligned
void* dlpvalloc(size_t bytes);  // page-aligned, size rounded up to whole pages
void** dlindependent_calloc(size_t count, size_t size, void* chunks[]);
void** dlindependent_comalloc(size_t count, const size_t sizes[], void* chunks[]);
int dlmalloc_trim(size_t pad);
size_t dlmalloc_usable_size(void* block);
size_t dlmalloc_footprint();
size_t dlmalloc_max_footprint();
struct mallinfo dlmallinfo();
int dlmallopt(int param, int value);

// The mspace that owns `block`, from its footer; null when the footer names none.
mspace mspace_owner(void* block);
// Chunk size of a block in use (0 for null or a free chunk) and its usable bytes (chunk size - 8).
size_t mspace_chunk_size(const void* block);
size_t mspace_usable_size(const void* block);

}  // namespace ZqAlloc
