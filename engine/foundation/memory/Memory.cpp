#include "foundation/memory/Memory.h"

#include <cstring>
#include <new>

#include "foundation/memory/Poison.h"
#include "foundation/memory/VHAllocator.h"
#include "foundation/threads/Thread.h"

namespace Memory {

namespace {

alignas(VHAllocator_Default) unsigned char gDefaultAllocatorMemory[sizeof(VHAllocator_Default)];
alignas(VHAllocator_AsyncHeap) unsigned char gAsyncAllocatorMemory[sizeof(VHAllocator_AsyncHeap)];
VHAllocator* gDefaultAllocator = nullptr;
VHAllocator* gAsyncHeapAllocator = nullptr;

// The static fast buffer. No operation gives it memory, so in practice every fast-buffer allocation is
// served by the temporary buffer; the main thread still tries it first.
char* sFastBuffer = nullptr;
int32_t sFastBufferSize = 0;
int32_t sFastBufferOffset = 0;

ThreadLocalStorage_Memory* CurrentMemoryBlock() {
    ThreadLocalStorage* storage = Thread::GetLocalStorage();
    return storage ? &storage->mMemory : nullptr;
}

int32_t AlignUp(int32_t value, int alignment) {
    if (alignment <= 1) return value;
    const int64_t a = alignment;
    return static_cast<int32_t>((value + a - 1) / a * a);
}

// Takes `size` bytes behind `offset` rounded up to `alignment` in a buffer of `capacity` bytes.
char* TakeFrom(char* buffer, int32_t capacity, int32_t& offset, uint32_t size, int alignment) {
    if (!buffer) return nullptr;
    const int32_t start = AlignUp(offset, alignment);
    if (start < 0 || start > capacity || static_cast<int64_t>(capacity) - start < static_cast<int64_t>(size))
        return nullptr;
    offset = start + static_cast<int32_t>(size);
    return buffer + start;
}

// Under AddressSanitizer the space behind the marker is poisoned while the buffer is not locked; the
// blocks taken below the marker are addressable. These mark [from, to) of the buffer (clamped to it).
void MarkTempBuffer(const ThreadLocalStorage_Memory& memory, int32_t from, int32_t to, bool usable) {
#if VH_ADDRESS_SANITIZER
    if (!memory.mpTempBuffer) return;
    from = from < 0 ? 0 : (from > memory.mTempBufferSize ? memory.mTempBufferSize : from);
    to = to < from ? from : (to > memory.mTempBufferSize ? memory.mTempBufferSize : to);
    char* buffer = static_cast<char*>(memory.mpTempBuffer);
    if (usable)
        UnpoisonMemory(buffer + from, static_cast<size_t>(to - from));
    else
        PoisonMemory(buffer + from, static_cast<size_t>(to - from));
#else
    (void)memory;
    (void)from;
    (void)to;
    (void)usable;
#endif
}

int32_t AddClamped(int32_t counter, int bytes) {
    const int64_t sum = static_cast<int64_t>(counter) + bytes;
    if (sum > INT32_MAX) return INT32_MAX;
    if (sum < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(sum);
}

}  // namespace

void Initialize() {
    if (ThreadLocalStorage_Memory* memory = CurrentMemoryBlock())
        if (!memory->mpTempBuffer) InitializeTempBuffer(kMainThreadTempBufferSize);
    FastBufferAllocator::Initialize();
    if (!gDefaultAllocator) gDefaultAllocator = new (gDefaultAllocatorMemory) VHAllocator_Default();
    if (!gAsyncHeapAllocator) gAsyncHeapAllocator = new (gAsyncAllocatorMemory) VHAllocator_AsyncHeap();
}

void Shutdown() {
    FastBufferAllocator::Shutdown();
    if (gDefaultAllocator) {
        gDefaultAllocator->~VHAllocator();
        gDefaultAllocator = nullptr;
    }
    if (gAsyncHeapAllocator) {
        gAsyncHeapAllocator->~VHAllocator();
        gAsyncHeapAllocator = nullptr;
    }
}

VHAllocator* GetDefaultAllocator() {
    return gDefaultAllocator;
}
VHAllocator* GetAsyncHeapAllocator() {
    return gAsyncHeapAllocator;
}

void* CopyCached(void* destination, const void* source, uint32_t length) {
    if (length) memcpy(destination, source, length);
    return destination;
}

void LogStatus() {}

void AddFailedHeapAllocationSize(int bytes) {
    if (ThreadLocalStorage_Memory* memory = CurrentMemoryBlock())
        memory->mFailedHeapAllocationSize = AddClamped(memory->mFailedHeapAllocationSize, bytes);
}

void AddFailedVramAllocationSize(int bytes) {
    if (ThreadLocalStorage_Memory* memory = CurrentMemoryBlock())
        memory->mFailedVramAllocationSize = AddClamped(memory->mFailedVramAllocationSize, bytes);
}

int GetFailedHeapAllocationSize() {
    ThreadLocalStorage_Memory* memory = CurrentMemoryBlock();
    if (!memory) return 0;
    const int value = memory->mFailedHeapAllocationSize;
    memory->mFailedHeapAllocationSize = 0;
    return value;
}

int GetFailedVramAllocationSize() {
    ThreadLocalStorage_Memory* memory = CurrentMemoryBlock();
    if (!memory) return 0;
    const int value = memory->mFailedVramAllocationSize;
    memory->mFailedVramAllocationSize = 0;
    return value;
}

void InitializeTempBuffer(int size) {
    ThreadLocalStorage_Memory* memory = CurrentMemoryBlock();
    if (!memory || memory->mpTempBuffer) return;
    memory->AllocateTempBuffer(size);
    MarkTempBuffer(*memory, 0, memory->mTempBufferSize, false);
}

void ShutdownTempBuffer() {
    if (ThreadLocalStorage_Memory* memory = CurrentMemoryBlock()) memory->FreeTempBuffer();
}

bool ExistTempBuffer() {
    ThreadLocalStorage_Memory* memory = CurrentMemoryBlock();
    return memory && memory->mpTempBuffer;
}

void* GetTempBufferPointer() {
    ThreadLocalStorage_Memory* memory = CurrentMemoryBlock();
    if (!memory || !memory->mpTempBuffer) return nullptr;
    return static_cast<char*>(memory->mpTempBuffer) + memory->mTempBufferMarker;
}

int GetTempBufferSize() {
    ThreadLocalStorage_Memory* memory = CurrentMemoryBlock();
    if (!memory || memory->mbTempBufferLocked) return 0;
    return memory->mTempBufferSize - memory->mTempBufferMarker;
}

int GetTempBufferMarker() {
    ThreadLocalStorage_Memory* memory = CurrentMemoryBlock();
    return memory ? memory->mTempBufferMarker : 0;
}

void SetTempBufferMarker(int marker) {
    ThreadLocalStorage_Memory* memory = CurrentMemoryBlock();
    if (!memory) return;
    const int32_t old = memory->mTempBufferMarker;
    memory->mTempBufferMarker = marker;
    if (memory->mbTempBufferLocked) return;  // all the space behind the marker is handed out
    if (marker < old)
        MarkTempBuffer(*memory, marker, memory->mTempBufferSize, false);  // released
    else if (marker > old)
        MarkTempBuffer(*memory, old, marker, true);  // taken by the caller
}

void* AllocTempBuffer(uint32_t size, int alignment) {
    ThreadLocalStorage_Memory* memory = CurrentMemoryBlock();
    if (!memory || memory->mbTempBufferLocked) return nullptr;
    const int32_t old = memory->mTempBufferMarker;
    char* block = TakeFrom(static_cast<char*>(memory->mpTempBuffer), memory->mTempBufferSize,
                           memory->mTempBufferMarker, size, alignment);
    if (!block) return nullptr;
    // A buffer taken from its start may never have been poisoned (the thread system makes them).
    if (old == 0) MarkTempBuffer(*memory, memory->mTempBufferMarker, memory->mTempBufferSize, false);
    MarkTempBuffer(*memory, memory->mTempBufferMarker - static_cast<int32_t>(size), memory->mTempBufferMarker,
                   true);
    return block;
}

void* LockTempBuffer() {
    ThreadLocalStorage_Memory* memory = CurrentMemoryBlock();
    if (!memory || !memory->mpTempBuffer) return nullptr;
    memory->mbTempBufferLocked = true;
    MarkTempBuffer(*memory, memory->mTempBufferMarker, memory->mTempBufferSize, true);
    return static_cast<char*>(memory->mpTempBuffer) + memory->mTempBufferMarker;
}

void ReleaseTempBuffer() {
    ThreadLocalStorage_Memory* memory = CurrentMemoryBlock();
    if (!memory || !memory->mbTempBufferLocked) return;
    memory->mbTempBufferLocked = false;
    MarkTempBuffer(*memory, memory->mTempBufferMarker, memory->mTempBufferSize, false);
}

bool IsTempBufferLocked() {
    ThreadLocalStorage_Memory* memory = CurrentMemoryBlock();
    return memory && memory->mbTempBufferLocked;
}

FastBufferAllocator::FastBufferAllocator()
    : mSavedFastBufferOffset(0),
      mSavedTempBufferMarker(GetTempBufferMarker()),
      mbMainThread(Thread::IsMainThread()) {
    if (mbMainThread) mSavedFastBufferOffset = sFastBufferOffset;
}

FastBufferAllocator::~FastBufferAllocator() {
    if (mbMainThread) sFastBufferOffset = mSavedFastBufferOffset;
    SetTempBufferMarker(mSavedTempBufferMarker);
}

void* FastBufferAllocator::Alloc(uint32_t size, int alignment) {
    if (mbMainThread)
        if (void* block = TakeFrom(sFastBuffer, sFastBufferSize, sFastBufferOffset, size, alignment))
            return block;
    return AllocTempBuffer(size, alignment);
}

bool FastBufferAllocator::IsInFastBuffer(const void* block) {
    const char* p = static_cast<const char*>(block);
    return sFastBuffer && p >= sFastBuffer && p < sFastBuffer + sFastBufferSize;
}

void FastBufferAllocator::Initialize() {
    sFastBufferOffset = 0;
}

void FastBufferAllocator::Shutdown() {
    sFastBuffer = nullptr;
    sFastBufferSize = 0;
    sFastBufferOffset = 0;
}

}  // namespace Memory
