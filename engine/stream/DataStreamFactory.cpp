#include "stream/DataStreamFactory.h"

#include <atomic>
#include <new>

#include "foundation/memory/Memory.h"
#include "foundation/memory/VHAllocator.h"
#include "foundation/text/Symbol.h"
#include "stream/CachePageAllocator.h"
#include "stream/DataStreamBuffer.h"
#include "stream/DataStreamCached.h"
#include "stream/DataStreamFile_Posix.h"
#include "stream/DataStreamMemory.h"
#include "stream/DataStreamNull.h"

namespace {

// The page allocator lives in static storage from the first Initialize to the end of the process and is
// never destroyed: memory copies that still hold its pages at shutdown return them to it when they die,
// whenever that is. gActive publishes it between Initialize and Shutdown.
alignas(CachePageAllocator) unsigned char gPageAllocatorMemory[sizeof(CachePageAllocator)];
CachePageAllocator* gPageAllocator = nullptr;
std::atomic<CachePageAllocator*> gActive{nullptr};

// The asynchronous heap's allocator, for callers that run before the memory services publish theirs (its
// allocations fail until the asynchronous heap is initialised). Never destroyed: streams may die late.
VHAllocator* AsyncHeapAllocator() {
    if (VHAllocator* allocator = Memory::GetAsyncHeapAllocator()) return allocator;
    alignas(VHAllocator_AsyncHeap) static unsigned char memory[sizeof(VHAllocator_AsyncHeap)];
    static VHAllocator* const fallback = new (memory) VHAllocator_AsyncHeap();
    return fallback;
}

ResourceAddress MemoryAddress(const Symbol& name) {
    return ResourceAddress(name, ResourceAddress::kMemory);
}

}  // namespace

void DataStreamFactory::Initialize() {
    if (!gPageAllocator) gPageAllocator = new (gPageAllocatorMemory) CachePageAllocator();
    gActive.store(gPageAllocator, std::memory_order_release);
}

void DataStreamFactory::Shutdown() {
    CachePageAllocator* allocator = gActive.exchange(nullptr, std::memory_order_acq_rel);
    if (allocator) allocator->ReclaimMemory(UINT64_MAX);
}

bool DataStreamFactory::IsInitialized() {
    return gActive.load(std::memory_order_acquire) != nullptr;
}

CachePageAllocator* DataStreamFactory::GetCachePageAllocator() {
    return gActive.load(std::memory_order_acquire);
}

uint64_t DataStreamFactory::ReclaimMemory(uint32_t bytes) {
    CachePageAllocator* allocator = gActive.load(std::memory_order_acquire);
    return allocator && bytes ? allocator->ReclaimMemory(bytes) : 0;
}

Ptr<DataStream> DataStreamFactory::CreateFileStream(const String& path, ResourceAccessType access, int32_t create) {
    return DataStreamFile_Posix::Open(path, access, create);
}

Ptr<DataStream> DataStreamFactory::CreateNullStream(const Symbol& name) {
    return CreateNullStream(MemoryAddress(name));
}

Ptr<DataStream> DataStreamFactory::CreateNullStream(const ResourceAddress& address) {
    return Ptr<DataStream>(new DataStreamNull(address));
}

Ptr<DataStream> DataStreamFactory::CreateMemoryStream(const Symbol& name, uint64_t pageSize, VHAllocator* allocator) {
    return CreateMemoryStream(MemoryAddress(name), pageSize, allocator);
}

Ptr<DataStream> DataStreamFactory::CreateMemoryStream(const ResourceAddress& address, uint64_t pageSize,
                                                      VHAllocator* allocator) {
    return Ptr<DataStream>(new DataStreamMemory(address, pageSize, allocator ? allocator : AsyncHeapAllocator()));
}

Ptr<DataStream> DataStreamFactory::CreateMemoryStream(const Symbol& name, VHAllocator* allocator) {
    return CreateMemoryStream(MemoryAddress(name), kDefaultPageSize, allocator);
}

Ptr<DataStream> DataStreamFactory::CreateMemoryStream(const ResourceAddress& address, VHAllocator* allocator) {
    return CreateMemoryStream(address, kDefaultPageSize, allocator);
}

Ptr<DataStream> DataStreamFactory::CreateMemoryStream(const Symbol& name, void* buffer, uint64_t size) {
    return CreateMemoryStream(MemoryAddress(name), buffer, size);
}

Ptr<DataStream> DataStreamFactory::CreateMemoryStream(const ResourceAddress& address, void* buffer, uint64_t size) {
    if (!buffer || size == 0) return CreateNullStream(address);
    return Ptr<DataStream>(new DataStreamBuffer(address, buffer, size));
}

Ptr<DataStream> DataStreamFactory::CreateMemoryStream(const Ptr<DataStream>& source) {
    if (!source) return nullptr;
    const uint64_t size = source->GetSize();
    if (size == 0) return CreateNullStream(source->GetResourceAddress());
    VHAllocator* pages = gActive.load(std::memory_order_acquire);
    Ptr<DataStream> copy = CreateMemoryStream(source->GetResourceAddress(), kCopyPageSize,
                                              pages ? pages : AsyncHeapAllocator());
    if (!copy) return nullptr;
    DataStreamCopyOp op;
    op.mpDestStream = copy;
    op.mSize = size;
    // A copy that is not the whole source would pass for it: callers take a memory copy for the source.
    if (!source->Copy(op) || op.mCopiedBytes != size || copy->GetSize() != size) return nullptr;
    return copy;
}

Ptr<DataStream> DataStreamFactory::CreateCachedStream(const WeakPtr<DataStream>& cache,
                                                      const Ptr<DataStream>& source) {
    if (!source) return nullptr;
    DataStream* copy = cache.get();
    if (!copy) return source;
    return Ptr<DataStream>(new DataStreamCached(source, copy, source->GetResourceAddress(), 0, 0));
}
