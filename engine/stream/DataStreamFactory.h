#pragma once

#include <cstdint>

#include "foundation/memory/Ptr.h"
#include "foundation/memory/WeakPtr.h"
#include "stream/DataStream.h"

class CachePageAllocator;
class String;
class Symbol;
class VHAllocator;

// The one place where streams that are not files are made: null streams, paged memory streams, streams
// over memory somebody else owns, memory copies of whole streams and cached streams. It owns the
// process-wide allocator of 512 KiB pages that memory copies use and recycle, which ReclaimMemory shrinks
// when memory runs low.
//
// Every stream comes back in a Ptr holding the only reference; null means no memory was left (or, for a
// memory copy, that the source could not be copied in full). A Symbol names an address of the memory kind.
class DataStreamFactory {
public:
    // Page size of memory streams whose creator names none.
    static constexpr uint64_t kDefaultPageSize = 0x10000;
    // Page size of memory copies of whole streams: one cache page.
    static constexpr uint64_t kCopyPageSize = 0x80000;

    // Creates the page allocator unless it exists. Call from one thread, with no other factory call
    // running.
    static void Initialize();
    // Gives every free cache page back to the heap and stops memory copies from using the allocator. Pages
    // that memory copies still hold return to it when their streams die; the allocator object itself stays
    // (a stream may die after shutdown) and a later Initialize takes it up again.
    static void Shutdown();
    static bool IsInitialized();
    // Frees free cache pages until at least `bytes` are given back or none is left; nothing before
    // Initialize. Returns the bytes given back. Safe on any thread.
    static uint64_t ReclaimMemory(uint32_t bytes);
    // The page allocator while initialized, else null.
    static CachePageAllocator* GetCachePageAllocator();

    // A stream over the whole file at `path` for the access (read 1, write 2, both 3), created as `create`
    // asks (0 creates or empties it, 1 creates it when missing, 2 opens an existing file); null when it
    // cannot be opened (the reason goes to the console). A file stream of this platform.
    static Ptr<DataStream> CreateFileStream(const String& path, ResourceAccessType access, int32_t create);

    static Ptr<DataStream> CreateNullStream(const Symbol& name);
    static Ptr<DataStream> CreateNullStream(const ResourceAddress& address);

    // An empty memory stream with pages of `pageSize` bytes (a power of two; see DataStreamMemory) from
    // `allocator`; a null allocator means the asynchronous heap's.
    static Ptr<DataStream> CreateMemoryStream(const Symbol& name, uint64_t pageSize, VHAllocator* allocator);
    static Ptr<DataStream> CreateMemoryStream(const ResourceAddress& address, uint64_t pageSize,
                                              VHAllocator* allocator);
    static Ptr<DataStream> CreateMemoryStream(const Symbol& name, VHAllocator* allocator);
    static Ptr<DataStream> CreateMemoryStream(const ResourceAddress& address, VHAllocator* allocator);

    // A stream over `size` bytes at `buffer` that it does not own; a null buffer or a size of 0 gives a
    // null stream with the address instead.
    static Ptr<DataStream> CreateMemoryStream(const Symbol& name, void* buffer, uint64_t size);
    static Ptr<DataStream> CreateMemoryStream(const ResourceAddress& address, void* buffer, uint64_t size);

    // A memory copy of the whole source in cache pages (from the asynchronous heap before Initialize), with
    // the source's address. A source of size 0 gives a null stream with its address. Null when the source
    // is null, or when the copy failed or came up short of the source's size.
    static Ptr<DataStream> CreateMemoryStream(const Ptr<DataStream>& source);

    // While `cache` lives: a cached stream over `source` (its address, the whole stream) that reads from
    // the copy. Otherwise the source itself (null when the source is null).
    static Ptr<DataStream> CreateCachedStream(const WeakPtr<DataStream>& cache, const Ptr<DataStream>& source);
};
