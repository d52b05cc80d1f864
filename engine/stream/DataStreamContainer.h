#pragma once

// Container files: one byte payload stored either plainly or cut into pages of a fixed size, each page
// a raw deflate stream (and, on request, enciphered), behind a table of page offsets, so that any byte
// range is read by decoding only the pages it touches.
//
//   plain 'VHCN':  u32 magic, u64 payload length L, then the L payload bytes.
//   paged 'VHCZ' (deflated pages) or 'VHCE' (deflated, then enciphered pages):
//                  u32 magic, u32 page size P (1..0xFFFFF), u32 page count N (1..0xFFFFF),
//                  N + 1 u64 page offsets O[0..N] counted from the magic, then the stored pages:
//                  page i is the bytes [O[i], O[i+1]) and inflates to exactly P payload bytes.
// Integers are little-endian; a magic is its four letters with the first one most significant, so the
// file holds them in reverse order. The payload of a paged container is N x P bytes: the writer pads
// the last page with zeros and the true length is not stored.
//
// DataStreamContainer is the writer (Create), the header reader (Read, which answers a container stream
// over the payload, see DataStream_Container.h) and queries on container streams. Failures are values:
// Create answers 0 and Read null; nothing throws.

#include <cstdint>

#include "foundation/memory/Ptr.h"
#include "stream/DataStream.h"

class DataStreamContainerImpl;

// How a container's stored bytes may be kept closer at hand: -1 not at all, 0 a memory copy of the
// stream holding the container, 1 and 2 a disk-cache copy (filled synchronously or in the background,
// DataStreamCacheManager.h). Without the disk-cache manager modes 1 and 2 are refused.
enum DataStreamCacheMode : int32_t {
    eDataStreamCache_None = -1,
    eDataStreamCache_Memory = 0,
    eDataStreamCache_DiskSync = 1,
    eDataStreamCache_DiskAsync = 2,
};

// What Create writes.
struct DataStreamContainerParams {
    Ptr<DataStream> mpDestStream;  // receives the container
    Ptr<DataStream> mpSrcStream;   // the payload: as many bytes as its GetInfo reports
    uint64_t mDestOffset = 0;      // where the container starts in the destination
    uint32_t mPageSize = 0x10000;  // P of a paged container, 1..kMaxPageSize
    bool mbCompress = false;       // deflate the pages (a paged container)
    bool mbEncrypt = false;        // encipher the pages too; implies mbCompress
};

// A magic from its four letters, the first one most significant.
constexpr uint32_t MakeContainerMagic(char a, char b, char c, char d) {
    return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) |
           uint32_t(uint8_t(d));
}

class DataStreamContainer {
public:
    static constexpr uint32_t kMagicPlain = MakeContainerMagic('V', 'H', 'C', 'N');
    static constexpr uint32_t kMagicCompressed = MakeContainerMagic('V', 'H', 'C', 'Z');
    static constexpr uint32_t kMagicEncrypted = MakeContainerMagic('V', 'H', 'C', 'E');
    static constexpr uint32_t kMaxPageSize = 0xFFFFF;   // a page of exactly 1 MiB is not allowed
    static constexpr uint32_t kMaxPageCount = 0xFFFFF;
    static constexpr uint32_t kPlainHeaderSize = 12;     // magic and u64 length
    static constexpr uint32_t kPagedHeaderFixedSize = 12;  // magic, P and N; the offset table follows
    // Pages the writer keeps in flight (read, deflated, enciphered on the job workers).
    static constexpr uint32_t kWriteWindow = 128;

    // Offset-table bytes of a paged container of `pageCount` pages, header included.
    static constexpr uint64_t PagedHeaderSize(uint64_t pageCount) {
        return kPagedHeaderFixedSize + 8 * (pageCount + 1);
    }
    // The longest stored page the reader accepts for page size P. The writer's pages stay below it
    // even when they do not compress (stored deflate blocks add a few bytes per 64 KiB).
    static constexpr uint64_t MaxStoredPageSize(uint32_t pageSize) { return 2 * uint64_t{pageSize} + 1024; }

    // Writes a container at mDestOffset of the destination and answers its total length. Plain when
    // neither mbCompress nor mbEncrypt is set; otherwise paged ('VHCE' with mbEncrypt, 'VHCZ' without).
    // Runs on the calling thread; pages are read, deflated and enciphered by jobs, at most kWriteWindow
    // at a time, and written in page order. Answers 0, with whatever was written left in the
    // destination, when an argument is unusable (null streams, a page size outside 1..kMaxPageSize, an
    // empty payload or more than kMaxPageCount pages for a paged container), when a page cannot be read
    // in full, deflated or enciphered, or when a destination write fails or falls short.
    static uint64_t Create(const DataStreamContainerParams& params);

    // Parses the container starting at `offset` of `stream` and answers a container stream over its
    // payload (address: the stream's), or null. With `size` set, success stores there the payload
    // length L of a plain container or the total length O[N] of a paged one. Null for an unknown magic,
    // a page size or count outside 1..0xFFFFF, a header or payload reaching past the stream's end, page
    // offsets that do not rise (an empty page), start inside the header or end past the stream, a
    // stored page longer than MaxStoredPageSize, and when memory runs out.
    static Ptr<DataStream> Read(const Ptr<DataStream>& stream, uint64_t offset, uint64_t* size);

    // True for a container stream of a paged container whose stored pages are smaller than its payload.
    static bool IsCompressed(const Ptr<DataStream>& stream);
    // True for a container stream of a 'VHCE' container.
    static bool IsEncrypted(const Ptr<DataStream>& stream);
    // An estimate of the stored bytes behind `size` payload bytes at `offset` of a container stream:
    // each touched page contributes its stored length in proportion to the part of it wanted. `size`
    // itself for a plain container or a stream that is no container stream.
    static uint64_t GetCompressedSize(const Ptr<DataStream>& stream, uint64_t offset, uint64_t size);

    // The process-wide cache of decoded pages (50 pages of 64 KiB). InitializeCache creates it unless
    // it exists (any thread may call it; later calls do nothing); ShutdownCache destroys it once no
    // container stream is read any more and no job or AsyncRead handle of one is held. Without the
    // cache, reads of parts of pages decode the page each time.
    static void InitializeCache();
    static void ShutdownCache();

    // Caching of a container stream's stored bytes (see DataStreamCacheMode); main thread. BeginCache
    // with mode 0 switches the container's reads to a memory copy of the stream that holds it; modes 1
    // and 2 queue a disk-cache copy, to which the container switches once it is complete. It answers
    // false for a stream that is not a container stream, while caching already runs, for the disk
    // modes without the disk-cache manager and when the memory copy cannot be made. EndCache ends the
    // disk-cache request and returns to the original stream; false only for a stream that is not a
    // container stream.
    static bool BeginCache(const Ptr<DataStream>& stream, DataStreamCacheMode mode);
    static bool EndCache(const Ptr<DataStream>& stream);
    // Whether the container's disk-cache copy is queued or being filled.
    static bool CachingInProgress(const Ptr<DataStream>& stream);
    // Completes the container's disk-cache copy at once (on the calling thread); false without the
    // manager or its cache folder.
    static bool SyncCache(const Ptr<DataStream>& stream);

    struct Internal {
        // Make the original stream, or `stream`, the one the container's transfers go to (safe while
        // other threads read through the container). False only for a null state or stream.
        static bool ResetBaseStream(DataStreamContainerImpl* state);
        static bool SwitchStream(DataStreamContainerImpl* state, const Ptr<DataStream>& stream);
    };
};
