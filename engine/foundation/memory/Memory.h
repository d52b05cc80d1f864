#pragma once

#include <cstdint>

class VHAllocator;

// Start-up and shutdown of the engine's memory services, the default and asynchronous-heap allocator
// objects, the calling thread's temporary buffer and its counters of failed allocations.
namespace Memory {

// Gives the calling thread (the main thread at start-up) its 4 MiB temporary buffer when it has none,
// empties the fast buffer and publishes the default and asynchronous-heap allocators.
void Initialize();
// Clears the fast buffer and withdraws both allocators.
void Shutdown();

constexpr int kMainThreadTempBufferSize = 0x400000;

// Null outside Initialize .. Shutdown.
VHAllocator* GetDefaultAllocator();
VHAllocator* GetAsyncHeapAllocator();

void* CopyCached(void* destination, const void* source, uint32_t length);
void LogStatus();

// Per-thread counters of failed allocations (bytes). Get returns the sum added on the calling thread
// since its previous Get and resets it; without thread storage Add does nothing and Get returns 0.
void AddFailedHeapAllocationSize(int bytes);
void AddFailedVramAllocationSize(int bytes);
int GetFailedHeapAllocationSize();
int GetFailedVramAllocationSize();

// The calling thread's temporary buffer: a block handed out by a marker that only moves forward until
// the caller sets it back. Every function answers null, 0 or false when the thread has no storage.
// Under AddressSanitizer the space behind the marker is poisoned while the buffer is not locked: use
// only bytes taken (AllocTempBuffer, LockTempBuffer, or moving the marker forward).
void InitializeTempBuffer(int size);
void ShutdownTempBuffer();
bool ExistTempBuffer();
void* GetTempBufferPointer();  // buffer + marker
int GetTempBufferSize();       // bytes behind the marker; 0 while locked
int GetTempBufferMarker();
void SetTempBufferMarker(int marker);
// Rounds the marker up to `alignment` and takes `size` bytes behind it; null (marker unchanged) when
// they do not fit or the buffer is locked.
void* AllocTempBuffer(uint32_t size, int alignment);
// Hands all the remaining space to the caller until ReleaseTempBuffer; returns buffer + marker.
void* LockTempBuffer();
void ReleaseTempBuffer();
bool IsTempBufferLocked();

// A scope for scratch allocations: on the main thread from the static fast buffer first, otherwise
// (and then) from the temporary buffer. Its destruction releases everything allocated since it was made.
class FastBufferAllocator {
public:
    FastBufferAllocator();
    ~FastBufferAllocator();
    FastBufferAllocator(const FastBufferAllocator&) = delete;
    FastBufferAllocator& operator=(const FastBufferAllocator&) = delete;

    void* Alloc(uint32_t size, int alignment);

    static bool IsInFastBuffer(const void* block);
    static void Initialize();
    static void Shutdown();

private:
    int32_t mSavedFastBufferOffset;
    int32_t mSavedTempBufferMarker;
    bool mbMainThread;
};

}  // namespace Memory
