#pragma once

#include <cstddef>
#include <new>

#include "foundation/memory/StdAllocator.h"

// The entries of one dialog's lookup maps: thousands of small blocks, made one after the other while the
// dialog is read and given back together when it goes. They are cut in turn from chunks the arena owns; a
// block given back is kept on a list of its size class for the next entry of that class. The chunks are
// freed with the arena, which therefore outlives every container that takes blocks from it. Used by one
// thread at a time (the thread that owns the dialog).
class DlgEntryArena {
public:
    // The largest block the arena serves; blocks are kStep-byte aligned.
    static constexpr size_t kMaxBlockBytes = 64;
    static constexpr size_t kStep = 16;

    DlgEntryArena() = default;
    DlgEntryArena(const DlgEntryArena&) = delete;
    DlgEntryArena& operator=(const DlgEntryArena&) = delete;
    ~DlgEntryArena();

    // A block of at least `bytes` (1 .. kMaxBlockBytes); null when no chunk can be had.
    void* Allocate(size_t bytes) noexcept {
        const size_t sizeClass = ClassOf(bytes);
        if (FreeBlock* block = mpFree[sizeClass]) {
            mpFree[sizeClass] = block->mpNext;
            return block;
        }
        const size_t rounded = (sizeClass + 1) * kStep;
        if (static_cast<size_t>(mpEnd - mpCursor) < rounded) return AllocateFromNewChunk(rounded);
        void* block = mpCursor;
        mpCursor += rounded;
        return block;
    }
    // Gives back a block Allocate made for a size of the same class.
    void Release(void* block, size_t bytes) noexcept {
        FreeBlock*& head = mpFree[ClassOf(bytes)];
        head = new (block) FreeBlock{head};
    }
    // The bytes of the chunks held.
    size_t GetChunkBytes() const;

private:
    static constexpr size_t kClasses = kMaxBlockBytes / kStep;
    static constexpr size_t kFirstChunkBytes = 4096;
    static constexpr size_t kMaxChunkBytes = 64 * 1024;

    struct FreeBlock {
        FreeBlock* mpNext;
    };
    struct alignas(kStep) Chunk {
        Chunk* mpNext;
        size_t mBytes;
    };

    static size_t ClassOf(size_t bytes) { return bytes == 0 ? 0 : (bytes - 1) / kStep; }
    void* AllocateFromNewChunk(size_t rounded) noexcept;

    FreeBlock* mpFree[kClasses] = {};
    char* mpCursor = nullptr;
    char* mpEnd = nullptr;
    Chunk* mpChunks = nullptr;
    size_t mNextChunkBytes = kFirstChunkBytes;
};

// A standard-library allocator over an arena: single elements of up to the arena's largest block come from
// the arena, anything else (bucket arrays) as StdAllocator serves it; so does everything without an arena.
// A copy of a container made with it takes no arena (the copy may outlive the arena's owner). Like every
// standard-library allocator it never returns null.
template <class T>
class DlgArenaAllocator {
public:
    using value_type = T;

    DlgArenaAllocator() noexcept = default;
    explicit DlgArenaAllocator(DlgEntryArena* arena) noexcept : mpArena(arena) {}
    template <class U>
    DlgArenaAllocator(const DlgArenaAllocator<U>& other) noexcept : mpArena(other.mpArena) {}

    T* allocate(size_t count) {
        if (FromArena(count)) {
            if (void* block = mpArena->Allocate(sizeof(T))) [[likely]]
                return static_cast<T*>(block);
            throw std::bad_alloc();
        }
        return StdAllocator<T>().allocate(count);
    }
    void deallocate(T* block, size_t count) noexcept {
        if (FromArena(count)) {
            mpArena->Release(block, sizeof(T));
            return;
        }
        StdAllocator<T>().deallocate(block, count);
    }

    DlgArenaAllocator select_on_container_copy_construction() const noexcept { return DlgArenaAllocator(); }

    template <class U>
    bool operator==(const DlgArenaAllocator<U>& other) const noexcept {
        return mpArena == other.mpArena;
    }
    template <class U>
    bool operator!=(const DlgArenaAllocator<U>& other) const noexcept {
        return mpArena != other.mpArena;
    }

    DlgEntryArena* mpArena = nullptr;

private:
    static constexpr bool kFits =
        sizeof(T) <= DlgEntryArena::kMaxBlockBytes && alignof(T) <= DlgEntryArena::kStep;
    bool FromArena(size_t count) const { return kFits && count == 1 && mpArena != nullptr; }
};
