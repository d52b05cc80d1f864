#pragma once

// The resource archive: one file holding many resources, each found by the CRC-64 of its name (its
// Symbol). The archive's bytes are the payload of a container file, so every resource opened here is a
// window of the container stream, and paging, inflating and deciphering apply to it unseen. Names are kept
// in a separate table of 64 KiB pages that is read only when a name or a listing is asked for.
//
// Archive layout (little-endian, offsets from the payload's first byte):
//   magic 'VHA2', 'VHA3' or 'VHA4' (version 0, 1, 2: the magic less 'VHA2')
//   u32 reserved value, at most 14 (versions 0 and 1 only)
//   u32 name-table size T (at most kMaxNameTableSize), u32 entry count E (at most kMaxEntryCount)
//   E entries of 28 bytes, then the name table (T bytes), then the data area (the rest)
// A version 1/2 entry is u64 name CRC, u64 offset in the data area, u32 size, u32 preload size, u16 name
// page, u16 offset of the name in that page; entries rise by name CRC. Names are zero-terminated and never
// cross a page end. A version 0 entry is u64 name CRC, u64 offset, u32 position of the name in the table,
// u32 size, u32 preload size, in any order; each name there is a u32 length followed by its bytes. Load
// repacks version-0 names into pages held in memory, so every version answers names the same way.
//
// Load checks the whole layout against the bytes the payload holds before it allocates anything for it:
// entries and the name table must lie inside the payload, and a version-0 name must lie inside the table
// and be shorter than a page. Memory for the entries and a version-0 table grows with the bytes the reads
// actually deliver, so a payload that claims more than it holds (a paged container describes its size
// without holding it) costs no more than what it delivered. Name CRCs must strictly rise (version 0 after
// sorting): two entries of one CRC are refused, since a lookup could answer only one of them. Data ranges
// must not overlap (ranges of 0 bytes never do), as the writer lays every resource after the previous
// one: reading every resource then reads each data byte at most once, so the work of a whole pass is
// bounded by the payload and not by entries times their sizes. Opening a resource never reads the name
// table. Lookups go through an index built once the entries are loaded (see mpIndex), which leaves the
// entries, their order and every listing as stored.

#include <cstdint>
#include <memory>

#include "containers/DCArray.h"
#include "containers/Set.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "reflection/MetaForward.h"
#include "resource/address/ResourceAddress.h"
#include "stream/DataStream.h"
#include "stream/DataStreamContainer.h"

class JobThread;
class StringMask;

// A four-letter file magic: the first letter is the most significant byte.
constexpr uint32_t MakeFileMagic(char a, char b, char c, char d) {
    return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) |
           uint32_t(uint8_t(d));
}

class VHArchive2 {
public:
    static constexpr uint32_t kMagicVersion0 = MakeFileMagic('V', 'H', 'A', '2');
    static constexpr uint32_t kMagicVersion1 = MakeFileMagic('V', 'H', 'A', '3');
    static constexpr uint32_t kMagicVersion2 = MakeFileMagic('V', 'H', 'A', '4');
    static constexpr uint32_t kMaxReservedValue = 14;
    static constexpr uint32_t kMaxNameTableSize = 0x10000000;
    static constexpr uint32_t kMaxEntryCount = 0xFFFFF;
    static constexpr uint32_t kStoredEntrySize = 28;
    static constexpr uint32_t kNamePageSize = 0x10000;
    // Longest name: with its terminating zero it fills one name page.
    static constexpr uint32_t kMaxNameLength = kNamePageSize - 1;

    // One resource as the archive stores it (the version 1/2 entry).
    struct ResourceEntry {
        static constexpr auto kMetaTypeName = MetaName{"VHArchive2::ResourceEntry"};

        uint64_t mNameCRC = 0;
        uint64_t mOffset = 0;  // from the start of the data area
        uint32_t mSize = 0;
        uint32_t mPreloadSize = 0;
        uint16_t mNamePageIndex = 0;
        uint16_t mNamePageOffset = 0;

        static void InternalGetMetaClassDescription(MetaClassDescription* d);
    };
    // Orders entries by name CRC as unsigned 64-bit numbers.
    struct ResourceEntryCompare {
        bool operator()(const ResourceEntry& a, const ResourceEntry& b) const {
            return a.mNameCRC < b.mNameCRC;
        }
    };

    VHArchive2() = default;
    ~VHArchive2();
    VHArchive2(const VHArchive2&) = delete;
    VHArchive2& operator=(const VHArchive2&) = delete;

    // Reads the archive in the container file that `stream` holds from its first byte. Null when the
    // container or the archive cannot be read, and then `error` (when given) says why in one line; the
    // caller owns the result.
    static VHArchive2* Load(const Ptr<DataStream>& stream, String* error = nullptr);
    // Reads an archive whose bytes are `payload` itself (the payload of a container already opened); the
    // archive takes `address` as its own. Null on failure, with the reason in `error` when given; the
    // caller owns the result.
    static VHArchive2* LoadPayload(const Ptr<DataStream>& payload, const ResourceAddress& address,
                                   String* error = nullptr);

    // The entry of a name, found by its CRC through the lookup index (or, without one, by binary search
    // over the entries); null when absent.
    const ResourceEntry* _FindResource(const Symbol& name) const;
    bool HasResource(const Symbol& name) const { return _FindResource(name) != nullptr; }
    // A window of the data area over the resource (carrying the child address of the archive for the
    // name); an empty stream for a resource of 0 bytes; null when absent or without memory.
    Ptr<DataStream> OpenResource(const Symbol& name) const;
    // The stored name, or the empty text when absent or unreadable. Uses the archive's one name-page
    // buffer: calls on one archive must not overlap. `thread` is the caller's job thread inside a job.
    String GetResourceName(const Symbol& name, JobThread* thread = nullptr);
    // The entry's size, offset and preload size; false (nothing written) when absent.
    bool GetResourceInfo(const Symbol& name, uint64_t& size, uint64_t& offset, uint64_t& preloadSize) const;

    // The container's estimate of the stored bytes behind a resource; 0 when absent.
    uint64_t GetCompressedSize(const Symbol& name) const;

    // The container operations of the same names on the data area (DataStreamContainer): whether its
    // pages are compressed or enciphered, and keeping its stored bytes closer at hand while resources are
    // read (mode 0 reads them from a memory copy until EndCache).
    bool IsCompressed() const;
    bool IsEncrypted() const;
    bool BeginCache(DataStreamCacheMode mode);
    bool EndCache();
    bool CachingInProgress() const;
    bool SyncCache();

    // The CRC of every resource, or with a mask of those whose names match it (reads the name table only
    // then, each page once, whatever order the entries name them in). Always true.
    bool GetResources(Set<Symbol>& out, const StringMask* mask);
    // The names of every resource, or of those that match the mask. Always true.
    bool GetResourceNames(Set<String>& out, const StringMask* mask);
    bool _GetResources(Set<Symbol>* symbols, Set<String>* names, const StringMask* mask);

    // Called once per entry by VisitNames with the entry's stored name, or null when the name table does
    // not hold it (no table, a page beyond it, or an offset past what the page read delivered).
    using NameVisitor = void (*)(const ResourceEntry& entry, const String* name, void* data);
    // Visits every entry with its name, reading each name page once whatever order the entries name them
    // in (entries without a readable page first, then page by page): a pass over all names costs the
    // table, not entries times pages. Uses its own buffers, not GetResourceName's page. False, visiting
    // nothing, when memory for the pass cannot be had.
    bool VisitNames(NameVisitor visit, void* data);

    const ResourceAddress& GetAddress() const { return mAddress; }
    int32_t GetVersion() const { return mVersion; }
    int32_t GetResourceCount() const { return mResources.GetSize(); }
    const DCArray<ResourceEntry>& GetEntries() const { return mResources; }
    uint32_t GetNamePageCount() const { return mNamePageCount; }
    const Ptr<DataStream>& GetDataStream() const { return mpDataStream; }
    const Ptr<DataStream>& GetNameStream() const { return mpNameStream; }

private:
    // Copies the name at (page, offset) of the page buffer, bounded by the bytes the page read delivered.
    static String NameInPage(const uint8_t* page, uint32_t pageBytes, uint32_t offset);
    // Builds the lookup index over the loaded entries; leaves none (lookups then search the sorted
    // entries) when memory runs short or the name CRCs crowd so that some entry would lie too far from
    // its home slot.
    void BuildIndex();

    ResourceAddress mAddress;
    Ptr<DataStream> mpDataStream;
    Ptr<DataStream> mpNameStream;
    DCArray<ResourceEntry> mResources;
    int32_t mVersion = -1;
    uint32_t mNamePageCount = 0;
    uint8_t* mpNamePage = nullptr;
    int32_t mNamePageCached = -1;
    uint32_t mNamePageBytes = 0;  // bytes the read of the cached page delivered
    // The lookup index: an open-addressing table (linear probing) of 4-byte slots, a power of two of them
    // with at most two thirds in use, so 6 to 12 bytes per entry beside the entry's 32. A slot holds the
    // entry's index in its low 20 bits (kMaxEntryCount fits) and 12 further bits of the name CRC above
    // them, so a probe reads an entry only when those bits match; kEmptyIndexSlot marks a free slot. An
    // entry lies at most mIndexMaxProbe slots past its home slot.
    std::unique_ptr<uint32_t[]> mpIndex;
    uint32_t mIndexMask = 0;  // slot count - 1
    uint32_t mIndexShift = 0;  // 64 - log2(slot count): the home slot is the top bits of the mixed CRC
    uint32_t mIndexMaxProbe = 0;
};
