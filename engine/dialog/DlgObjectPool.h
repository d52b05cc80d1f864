#pragma once

#include <cstddef>
#include <new>

// The blocks of dialog nodes and children. A loaded graph holds thousands of them, made one after the
// other while it is read: they come from pools of equal blocks, one pool per size class of kSizeStep
// bytes up to kMaxPooledBytes, instead of one general-heap block each. Larger objects use the general
// heap. The size alone picks the pool, so a block goes back where it came from whichever thread frees it
// (the pools are thread-safe). A pool is made when its size class is first asked for and lives until the
// process ends: objects may be freed after every static destructor has run.
namespace DlgObjectPool {

inline constexpr size_t kSizeStep = 64;
inline constexpr size_t kMaxPooledBytes = 1024;

// A block of at least `size` bytes, 16-byte aligned; null when no memory is left.
void* Allocate(size_t size) noexcept;
// The same; throws std::bad_alloc instead of answering null.
void* AllocateOrThrow(size_t size);
// Gives back a block Allocate made for the same `size`. Null does nothing.
void Release(void* block, size_t size) noexcept;
// Gives back a block Allocate made, whose size is not known: the pool that holds it takes it, else the
// general heap. Slow: only for a constructor that failed under a nothrow allocation.
void ReleaseUnsized(void* block) noexcept;

}  // namespace DlgObjectPool

// The class allocation functions of a pooled dialog object base (nodes, children). A delete through any
// base reaches the most derived class's destructor, which passes that class's size, so the block returns
// to the pool of its size class.
#define DLG_POOLED_ALLOCATION()                                                \
    static void* operator new(size_t size) {                                   \
        return DlgObjectPool::AllocateOrThrow(size);                           \
    }                                                                          \
    static void* operator new(size_t size, const std::nothrow_t&) noexcept {   \
        return DlgObjectPool::Allocate(size);                                  \
    }                                                                          \
    static void* operator new(size_t, void* place) noexcept {                  \
        return place;                                                          \
    }                                                                          \
    static void operator delete(void* block, size_t size) noexcept {           \
        DlgObjectPool::Release(block, size);                                   \
    }                                                                          \
    static void operator delete(void* block, const std::nothrow_t&) noexcept { \
        DlgObjectPool::ReleaseUnsized(block);                                  \
    }                                                                          \
    static void operator delete(void*, void*) noexcept {}
