#include "foundation/memory/AsyncHeap.h"

#include <new>

#include "foundation/memory/Heap.h"
#include "foundation/memory/MacHeap.h"
#include "foundation/memory/Poison.h"
#include "foundation/threads/CriticalSection.h"

// The header in front of every asynchronous block.
struct AsyncHeapHeader {
    AsyncHeapHeader* mpOlder;
    AsyncHeapHeader* mpNewer;
    AsyncHeapContext* mpContext;
    void* mpRaw;
    uint32_t mRawSize;
};

const uint32_t AsyncHeap::kHeaderSize = sizeof(AsyncHeapHeader);

namespace {

struct AsyncHeapState {
    CriticalSection mLock;
    Heap mHeap;
    char* mpRegion = nullptr;
    uint32_t mPeakFootprint = 0;
    uint32_t mGeneralHeapBytes = 0;
    uint32_t mPeakGeneralHeapBytes = 0;
};

AsyncHeapState* gState = nullptr;

AsyncHeapHeader* HeaderOf(void* block) {
    return reinterpret_cast<AsyncHeapHeader*>(static_cast<char*>(block) - sizeof(AsyncHeapHeader));
}

void Unlink(AsyncHeapHeader* header) {
    AsyncHeapContext* context = header->mpContext;
    if (!context) return;
    if (header->mpOlder)
        header->mpOlder->mpNewer = header->mpNewer;
    else
        context->mpOldest = header->mpNewer;
    if (header->mpNewer)
        header->mpNewer->mpOlder = header->mpOlder;
    else
        context->mpNewest = header->mpOlder;
    header->mpOlder = header->mpNewer = nullptr;
    header->mpContext = nullptr;
    --context->mCount;
}

// Releases one block; the caller holds the lock.
void FreeLocked(void* block) {
    AsyncHeapHeader* header = HeaderOf(block);
    Unlink(header);
    void* raw = header->mpRaw;
    if (gState->mHeap.InHeap(raw)) {
        gState->mHeap.Free(raw);
    } else {
        gState->mGeneralHeapBytes -= header->mRawSize;
        MacHeap::Free(raw);
    }
}

void* AllocateIn(AsyncHeapContext* context, uint32_t size, uint32_t alignment) {
    if (!gState) return nullptr;
    // The header holds pointers, so blocks are at least pointer aligned.
    if (alignment < alignof(AsyncHeapHeader)) alignment = alignof(AsyncHeapHeader);
    const uint64_t rawSize64 = uint64_t(size) + alignment + sizeof(AsyncHeapHeader) - 1;
    if (rawSize64 > 0x7FFFFFFFu) return nullptr;
    const uint32_t rawSize = static_cast<uint32_t>(rawSize64);

    EnterCriticalSection(&gState->mLock);
    void* raw = gState->mHeap.Alloc(rawSize);
    if (raw) {
        if (gState->mHeap.GetInUseFootprint() > gState->mPeakFootprint)
            gState->mPeakFootprint = gState->mHeap.GetInUseFootprint();
    } else {
        // The region is full: take the block from the general heap without holding this lock.
        LeaveCriticalSection(&gState->mLock);
        raw = MacHeap::Alloc(eHeapType_Async, rawSize);
        EnterCriticalSection(&gState->mLock);
        if (!raw) {
            LeaveCriticalSection(&gState->mLock);
            return nullptr;
        }
        gState->mGeneralHeapBytes += rawSize;
        if (gState->mGeneralHeapBytes > gState->mPeakGeneralHeapBytes)
            gState->mPeakGeneralHeapBytes = gState->mGeneralHeapBytes;
    }
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw) + alignment + sizeof(AsyncHeapHeader) - 1;
    void* block = reinterpret_cast<void*>(start - start % alignment);
    AsyncHeapHeader* header = HeaderOf(block);
    header->mpRaw = raw;
    header->mRawSize = rawSize;
    header->mpContext = context;
    header->mpOlder = nullptr;
    header->mpNewer = nullptr;
    // Only the header and the bytes asked for are addressable; the raw block's slack in front of the
    // header and behind the block is not.
    PoisonMemory(raw, static_cast<size_t>(reinterpret_cast<char*>(header) - static_cast<char*>(raw)));
    PoisonMemory(static_cast<char*>(block) + size,
                 static_cast<size_t>(static_cast<char*>(raw) + rawSize - (static_cast<char*>(block) + size)));
    if (context) {
        header->mpOlder = context->mpNewest;
        if (context->mpNewest)
            context->mpNewest->mpNewer = header;
        else
            context->mpOldest = header;
        context->mpNewest = header;
        ++context->mCount;
    }
    LeaveCriticalSection(&gState->mLock);
    return block;
}

}  // namespace

void AsyncHeap::Initialize() {
    if (gState) return;
    auto* state = new (std::nothrow) AsyncHeapState();
    if (!state) return;
    InitializeCriticalSectionAndSpinCount(&state->mLock, 4000);
    state->mpRegion = static_cast<char*>(operator new[](kRegionSize, AlignedHeap{eHeapType_Default, 32}));
    if (!state->mpRegion ||
        !state->mHeap.Initialize(eHeapType_Async, state->mpRegion, state->mpRegion + kRegionSize)) {
        char* region = state->mpRegion;
        DeleteCriticalSection(&state->mLock);
        delete state;
        operator delete[](region);
        return;
    }
    gState = state;
}

void AsyncHeap::Shutdown() {
    if (!gState) return;
    AsyncHeapState* state = gState;
    gState = nullptr;
    // The Heap goes first: it hands the region back (to the sanitizer) before the region is released.
    char* region = state->mpRegion;
    DeleteCriticalSection(&state->mLock);
    delete state;
    operator delete[](region);
}

bool AsyncHeap::IsInitialized() {
    return gState != nullptr;
}

void* AsyncHeap::Allocate(uint32_t size, uint32_t alignment) {
    return AllocateIn(nullptr, size, alignment);
}

void* AsyncHeap::Allocate(AsyncHeapContext& context, uint32_t size, uint32_t alignment) {
    return AllocateIn(&context, size, alignment);
}

void AsyncHeap::Free(void* block) {
    if (!block || !gState) return;
    EnterCriticalSection(&gState->mLock);
    FreeLocked(block);
    LeaveCriticalSection(&gState->mLock);
}

void AsyncHeap::FreeAll(AsyncHeapContext& context) {
    if (!gState) return;
    EnterCriticalSection(&gState->mLock);
    while (AsyncHeapHeader* newest = context.mpNewest)
        FreeLocked(reinterpret_cast<char*>(newest) + sizeof(AsyncHeapHeader));
    LeaveCriticalSection(&gState->mLock);
}

AsyncHeapContext::~AsyncHeapContext() {
    AsyncHeap::FreeAll(*this);
}

void* AsyncHeap::AllocateBuffer(AsyncBuffer& buffer, uint32_t size, uint32_t alignment) {
    if (buffer.mpBuffer) {
        Free(buffer.mpBuffer);
        buffer.mpBuffer = nullptr;
    }
    buffer.mpBuffer = Allocate(size, alignment);
    buffer.mRefCount.store(1);
    return buffer.mpBuffer;
}

void* AsyncHeap::IncrementRef(AsyncBuffer& buffer) {
    buffer.mRefCount.fetch_add(1);
    return buffer.mpBuffer;
}

void AsyncHeap::DecrementRef(AsyncBuffer& buffer) {
    if (buffer.mRefCount.fetch_sub(1) == 1) {
        Free(buffer.mpBuffer);
        buffer.mpBuffer = nullptr;
    }
}

AsyncBuffer::~AsyncBuffer() {
    if (mpBuffer) AsyncHeap::Free(mpBuffer);
}

bool AsyncHeap::IsFull() {
    if (!gState) return true;
    EnterCriticalSection(&gState->mLock);
    const bool full = gState->mGeneralHeapBytes != 0 || gState->mHeap.GetPercentUsed() > 0.9f;
    LeaveCriticalSection(&gState->mLock);
    return full;
}

void AsyncHeap::GetStats(uint32_t& used, uint32_t& capacity) {
    if (!gState) return;
    capacity = gState->mHeap.GetHeapSize();
    used = static_cast<uint32_t>(static_cast<double>(capacity) * gState->mHeap.GetPercentUsed());
}

uint32_t AsyncHeap::GetGeneralHeapBytes() {
    if (!gState) return 0;
    EnterCriticalSection(&gState->mLock);
    const uint32_t bytes = gState->mGeneralHeapBytes;
    LeaveCriticalSection(&gState->mLock);
    return bytes;
}

bool AsyncHeap::InRegion(const void* block) {
    return gState && block >= gState->mpRegion && block < gState->mpRegion + kRegionSize;
}
