#pragma once

#include <cstddef>

// Region allocators ("mspaces") laid over a fixed block of memory, in the chunk layout of
// SegregatedFitRegion: chunks are multiples of 16 bytes (at least 16), carry 8 bytes of overhead
// (a size word and a footer word naming the owning mspace), and their payloads are 16-byte aligned.
// An mspace never grows beyond its region and does no locking: its owner locks.
namespace ZqAlloc {

using mspace = void*;

// An mspace over `capacity` bytes at `base` (control structure included); null when the region is
// too small. `locked` is accepted and has no effect.
mspace create_mspace_with_base(void* base, size_t capacity, int locked);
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

// The mspace that owns `block`, from its footer; null when the footer names none.
mspace mspace_owner(void* block);
// Chunk size of a block in use (0 for null or a free chunk) and its usable bytes (chunk size - 8).
size_t mspace_chunk_size(const void* block);
size_t mspace_usable_size(const void* block);

}  // namespace ZqAlloc
