#pragma once

#include <cstdint>

// A thread's type: 0 for the main thread, -3 reported for a thread without storage; other values are chosen
// by the creators of the engine's threads.
using ThreadType = int32_t;
// Privilege bit flags of a thread; the main thread has 0x1.
using ThreadPrivileges = int32_t;

constexpr ThreadType kThreadType_Main = 0;
constexpr ThreadType kThreadType_NoStorage = -3;
constexpr ThreadPrivileges kThreadPrivilege_MainThread = 0x1;

// The per-thread memory block: the thread's temporary buffer and its counters of failed allocations.
// All fields are zero in a new block. Only the owning thread touches it, so nothing here is locked.
struct ThreadLocalStorage_Memory {
    void* mpTempBuffer;
    int32_t mTempBufferSize;
    int32_t mTempBufferMarker;  // bytes in use from the start of the buffer
    bool mbTempBufferLocked;
    int32_t mFailedHeapAllocationSize;
    int32_t mFailedVramAllocationSize;

    // Allocates the temporary buffer from the general heap when `size` > 0 and there is none yet, and records
    // its size. False when the allocation failed (the block then has no buffer).
    bool AllocateTempBuffer(int32_t size);
    // Releases the temporary buffer and clears pointer, size, marker and the locked flag; the failure
    // counters stay.
    void FreeTempBuffer();
};

// The storage block every engine thread owns. Threads the engine did not create take one of the spare blocks
// for outside threads on first use (see Thread::GetLocalStorage).
struct ThreadLocalStorage {
    static constexpr int kNumTlsSlots = 512;
    static constexpr int kNameSize = 32;
    static constexpr int kScratchTextSize = 64;

    ThreadType mThreadType;
    ThreadPrivileges mPrivileges;
    void* mTlsSlots[kNumTlsSlots];  // thread-local pointer values, one per TlsPtrBase slot index
    char mName[kNameSize];          // zero-terminated
    ThreadLocalStorage_Memory mMemory;
    int32_t mScratchTextPosition;
    char mScratchText[kScratchTextSize];

    // Takes a slice of `size` bytes from the scratch-text ring: it starts at the ring position, or at 0 when
    // fewer than `size` bytes remain behind the position, and the position moves behind it. Null when `size`
    // is not between 1 and the ring size.
    char* TakeScratchText(int size);
};
