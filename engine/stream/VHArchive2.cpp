#include "stream/VHArchive2.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "foundation/memory/Memory.h"
#include "foundation/memory/TempBuffer.h"
#include "foundation/text/StringMask.h"
#include "jobs/JobScheduler.h"
#include "stream/DataStreamContainer.h"
#include "stream/DataStreamFactory.h"
#include "stream/LittleEndian.h"

namespace {

using LittleEndian::LoadU16;
using LittleEndian::LoadU32;
using LittleEndian::LoadU64;

// One synchronous read that must deliver every byte asked for.
bool ReadExact(DataStream& stream, uint64_t position, void* buffer, uint32_t size) {
    DataStreamOp op;
    op.mpBuffer = buffer;
    op.mSize = size;
    op.mPosition = position;
    return stream.Read(op) && op.mProcessedBytes == size;
}

// Entries read per chunk: about 64 KiB of stored entries.
constexpr uint32_t kEntriesPerChunk = 0x10000 / VHArchive2::kStoredEntrySize;

// Blocks until the handle's job has finished; without a scheduler the job ran when it was made.
void WaitForJob(const JobHandle<DataStreamOp>& handle) {
    if (JobScheduler* scheduler = JobScheduler::Get()) scheduler->Wait(handle, nullptr);
}

// Reads `size` bytes from the start of `stream` in pieces of at most 1 MiB into a buffer that grows with
// what the reads delivered, never more than one piece ahead of them: a stream that claims bytes it does
// not hold fails after costing about what it held. Null on a failed or short read or without memory.
std::unique_ptr<uint8_t[]> ReadGrowing(DataStream& stream, uint32_t size) {
    constexpr uint32_t kPiece = 0x100000;
    std::unique_ptr<uint8_t[]> buffer;
    uint64_t capacity = 0;
    for (uint32_t done = 0; done < size;) {
        const uint32_t piece = std::min(kPiece, size - done);
        if (done + uint64_t(piece) > capacity) {
            const uint64_t grown =
                std::min<uint64_t>(size, std::max<uint64_t>(done + uint64_t(piece), 2 * capacity));
            std::unique_ptr<uint8_t[]> larger(new (std::nothrow) uint8_t[grown]);
            if (!larger) return nullptr;
            if (done != 0) std::memcpy(larger.get(), buffer.get(), done);
            buffer = std::move(larger);
            capacity = grown;
        }
        if (!ReadExact(stream, done, buffer.get() + done, piece)) return nullptr;
        done += piece;
    }
    return buffer;
}

// Version 0 names sit anywhere in the table; repacks them into zero-terminated names in 64 KiB pages, in
// entry order (sorted by CRC by then), and records each name's page and offset in its entry. On entry
// every entry's page fields hold the name's table position (page index the high half, offset the low
// half).
// False when a name lies outside the table or is longer than kMaxNameLength, when the pages would grow
// past what distinct names of the table can fill (entries sharing one name could otherwise blow a small
// table up to gigabytes), or on a failed read or write.
bool RepackVersion0Names(DCArray<VHArchive2::ResourceEntry>& entries, const Ptr<DataStream>& table,
                         uint32_t tableSize, Ptr<DataStream>& outPages) {
    if (!table || tableSize == 0) return false;  // no name can lie in an empty table
    Ptr<DataStream> pages =
        DataStreamFactory::CreateMemoryStream(table->GetResourceAddress(), Memory::GetDefaultAllocator());
    if (!pages) return false;

    const std::unique_ptr<uint8_t[]> tableCopy = ReadGrowing(*table, tableSize);
    if (!tableCopy) return false;
    const uint8_t* tableBytes = tableCopy.get();
    TempBuffer pageBuffer;
    uint8_t* page = static_cast<uint8_t*>(pageBuffer.Allocate(VHArchive2::kNamePageSize, 16));
    if (!page) return false;
    std::memset(page, 0, VHArchive2::kNamePageSize);

    const uint32_t maxPageIndex = 2 * (tableSize / VHArchive2::kNamePageSize) + 1;
    uint32_t pageIndex = 0;
    uint32_t pageOffset = 0;
    auto flush = [&]() {
        DataStreamOp op;
        op.mpBuffer = page;
        op.mSize = VHArchive2::kNamePageSize;
        op.mPosition = uint64_t(pageIndex) * VHArchive2::kNamePageSize;
        const bool written = pages->Write(op) && op.mProcessedBytes == op.mSize;
        std::memset(page, 0, VHArchive2::kNamePageSize);
        return written;
    };

    for (int i = 0; i < entries.GetSize(); ++i) {
        VHArchive2::ResourceEntry& entry = entries[i];
        const uint64_t position = (uint64_t(entry.mNamePageIndex) << 16) | entry.mNamePageOffset;
        if (position + 4 > tableSize) return false;
        const uint32_t length = LoadU32(tableBytes + position);
        if (length > VHArchive2::kMaxNameLength || position + 4 + length > tableSize) return false;
        if (pageOffset + length + 1 > VHArchive2::kNamePageSize) {
            // Two neighbouring pages of distinct names hold more than a page of the table between them.
            if (pageIndex + 1 > maxPageIndex || !flush()) return false;
            ++pageIndex;
            pageOffset = 0;
        }
        // At most kMaxEntryCount names of at least one byte each: the page index stays far below 2^16.
        entry.mNamePageIndex = static_cast<uint16_t>(pageIndex);
        entry.mNamePageOffset = static_cast<uint16_t>(pageOffset);
        std::memcpy(page + pageOffset, tableBytes + position + 4, length);
        page[pageOffset + length] = 0;
        pageOffset += length + 1;
    }
    if (pageOffset != 0 && !flush()) return false;
    outPages = pages;
    return true;
}

// Whether two ranges, the first starting at or before the second, share a byte; empty ranges share none.
bool Overlap(uint64_t firstOffset, uint32_t firstSize, uint64_t secondOffset, uint32_t secondSize) {
    return firstSize != 0 && secondSize != 0 && secondOffset - firstOffset < firstSize;
}

// Finds two entries whose data ranges share a byte; answers false and stores the later range's offset in
// `where` when there are some. Ranges sorted by offset overlap only if two neighbours do, so entries that
// already hold their ranges in rising order (every writer's archive) take one pass; others are sorted by
// offset first. False, with `where` left alone, also when memory for the sort runs out.
bool RangesAreDisjoint(const DCArray<VHArchive2::ResourceEntry>& entries, uint64_t& where,
                       bool& outOfMemory) {
    outOfMemory = false;
    const int count = entries.GetSize();
    const VHArchive2::ResourceEntry* previous = nullptr;
    bool rising = true;
    for (int i = 0; i < count && rising; ++i) {
        const VHArchive2::ResourceEntry& entry = entries[i];
        if (entry.mSize == 0) continue;
        if (previous && entry.mOffset < previous->mOffset) {
            rising = false;
        } else if (previous && Overlap(previous->mOffset, previous->mSize, entry.mOffset, entry.mSize)) {
            where = entry.mOffset;
            return false;
        } else {
            previous = &entry;
        }
    }
    if (rising) return true;

    struct Range {
        uint64_t mOffset;
        uint32_t mSize;
    };
    std::unique_ptr<Range[]> ranges(new (std::nothrow) Range[count]);
    if (!ranges) {
        outOfMemory = true;
        return false;
    }
    int used = 0;
    for (int i = 0; i < count; ++i)
        if (entries[i].mSize != 0) ranges[used++] = Range{entries[i].mOffset, entries[i].mSize};
    std::sort(ranges.get(), ranges.get() + used,
              [](const Range& a, const Range& b) { return a.mOffset < b.mOffset; });
    for (int i = 1; i < used; ++i) {
        if (Overlap(ranges[i - 1].mOffset, ranges[i - 1].mSize, ranges[i].mOffset, ranges[i].mSize)) {
            where = ranges[i].mOffset;
            return false;
        }
    }
    return true;
}

// The lookup index (see VHArchive2.h). Name CRCs come from the archive's bytes, so they may be chosen to
// collide: the home slot mixes all 64 bits, and an index whose entries would lie further than this from
// their home slots is dropped (lookups then binary-search), which bounds both the build and every probe.
constexpr uint32_t kIndexEntryBits = 20;
constexpr uint32_t kIndexEntryMask = (1u << kIndexEntryBits) - 1;
constexpr uint32_t kEmptyIndexSlot = 0xFFFFFFFFu;  // entry bits 0xFFFFF: never an entry (kMaxEntryCount)
constexpr uint32_t kMaxIndexProbe = 256;
constexpr uint64_t kIndexMixer = 0x9E3779B97F4A7C15ull;
static_assert(VHArchive2::kMaxEntryCount <= kIndexEntryMask, "entry indices must fit the slot's entry bits");

uint32_t IndexHome(uint64_t crc, uint32_t shift) {
    return static_cast<uint32_t>((crc * kIndexMixer) >> shift);
}

// CRC bits 20 to 31 in the slot's top bits.
uint32_t IndexTag(uint64_t crc) {
    return static_cast<uint32_t>(crc) & ~kIndexEntryMask;
}

}  // namespace

VHArchive2::~VHArchive2() {
    ::operator delete(mpNamePage, std::align_val_t(32));
}

VHArchive2* VHArchive2::Load(const Ptr<DataStream>& stream, String* error) {
    if (!stream) {
        if (error) *error = "no file";
        return nullptr;
    }
    Ptr<DataStream> payload = DataStreamContainer::Read(stream, 0, nullptr);
    if (!payload) {
        if (error) *error = "not a container file, or its header is damaged";
        return nullptr;
    }
    return LoadPayload(payload,
                       stream->GetResourceAddress().CreateContainerAddress(ResourceAddress::kArchive), error);
}

VHArchive2* VHArchive2::LoadPayload(const Ptr<DataStream>& payload, const ResourceAddress& address,
                                    String* error) {
    auto refuse = [error](const String& why) -> VHArchive2* {
        if (error) *error = why;
        return nullptr;
    };
    if (!payload) return refuse("no archive bytes");
    const uint64_t payloadSize = payload->GetSize();

    uint8_t header[12];
    if (!ReadExact(*payload, 0, header, 4)) return refuse("the archive header cannot be read");
    const uint32_t version = LoadU32(header) - kMagicVersion0;
    if (version >= 3) return refuse("not a resource archive (unknown magic)");
    uint64_t position = 4;
    if (version < 2) {
        if (!ReadExact(*payload, position, header, 4)) return refuse("the archive header cannot be read");
        if (LoadU32(header) > kMaxReservedValue) return refuse("the archive header holds an unknown value");
        position += 4;
    }
    if (!ReadExact(*payload, position, header, 8)) return refuse("the archive header cannot be read");
    position += 8;
    const uint32_t nameTableSize = LoadU32(header);
    const uint32_t entryCount = LoadU32(header + 4);
    if (nameTableSize > kMaxNameTableSize) return refuse("the archive's name table is larger than allowed");
    if (entryCount > kMaxEntryCount) return refuse("the archive holds more entries than allowed");
    // The entries and the whole name table must be there: a shorter payload is a damaged archive.
    const uint64_t entriesEnd = position + uint64_t(entryCount) * kStoredEntrySize;
    const uint64_t namesEnd = entriesEnd + nameTableSize;
    if (namesEnd > payloadSize) return refuse("the archive ends inside its entries or name table");

    VHArchive2* archive = new (std::nothrow) VHArchive2;
    if (!archive) return refuse("out of memory");
    auto fail = [archive, &refuse](const String& why) -> VHArchive2* {
        delete archive;
        return refuse(why);
    };
    archive->mVersion = static_cast<int32_t>(version);
    archive->mAddress = address;

    TempBuffer chunkBuffer;
    uint8_t* chunk = nullptr;
    if (entryCount) {
        chunk = static_cast<uint8_t*>(chunkBuffer.Allocate(kEntriesPerChunk * kStoredEntrySize, 16));
        if (!chunk) return fail("out of memory");
    }
    DCArray<ResourceEntry>& entries = archive->mResources;
    for (uint32_t first = 0; first < entryCount; first += kEntriesPerChunk) {
        const uint32_t count = std::min(kEntriesPerChunk, entryCount - first);
        // Room for this chunk, doubling up to the stored count: the array grows with the entries read,
        // so a count the payload does not back costs no more than the entries it did deliver.
        if (uint32_t(entries.mCapacity) < first + count) {
            const uint32_t wanted =
                std::min(entryCount, std::max(first + count, 2 * uint32_t(entries.mCapacity)));
            if (!entries.Resize(static_cast<int>(wanted) - entries.mCapacity)) return fail("out of memory");
        }
        if (!ReadExact(*payload, position + uint64_t(first) * kStoredEntrySize, chunk,
                       count * kStoredEntrySize))
            return fail("the archive's entries cannot be read");
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* stored = chunk + i * kStoredEntrySize;
            const uint64_t crc = LoadU64(stored);
            // Later versions store entries sorted by name CRC, each CRC once; a lookup by binary search
            // could answer only one entry of a repeated CRC.
            if (version != 0 && first + i > 0 && crc <= entries[int(first + i) - 1].mNameCRC)
                return fail(
                    String::Format("entry %u of the archive does not follow the order of name hashes "
                                   "(a repeated or unsorted hash %016llx)",
                                   first + i, static_cast<unsigned long long>(crc)));
            ResourceEntry* entry = entries.Push_Back();
            entry->mNameCRC = crc;
            entry->mOffset = LoadU64(stored + 8);
            if (version == 0) {
                // The name's table position waits in the page fields until the names are repacked.
                const uint32_t namePosition = LoadU32(stored + 16);
                entry->mSize = LoadU32(stored + 20);
                entry->mPreloadSize = LoadU32(stored + 24);
                entry->mNamePageIndex = static_cast<uint16_t>(namePosition >> 16);
                entry->mNamePageOffset = static_cast<uint16_t>(namePosition & 0xFFFF);
            } else {
                entry->mSize = LoadU32(stored + 16);
                entry->mPreloadSize = LoadU32(stored + 20);
                entry->mNamePageIndex = LoadU16(stored + 24);
                entry->mNamePageOffset = LoadU16(stored + 26);
            }
        }
    }
    chunkBuffer.Free();

    // Version 0 stores entries in any order: lookups are binary searches, so they are sorted here, and a
    // repeated CRC is refused as in the later versions.
    ResourceEntry* begin = entries.GetData();
    ResourceEntry* end = begin + entries.GetSize();
    if (version == 0) {
        if (!std::is_sorted(begin, end, ResourceEntryCompare()))
            std::sort(begin, end, ResourceEntryCompare());
        const ResourceEntry* repeated = std::adjacent_find(
            begin, end,
            [](const ResourceEntry& a, const ResourceEntry& b) { return a.mNameCRC == b.mNameCRC; });
        if (repeated != end)
            return fail(String::Format("two entries of the archive share the name hash %016llx",
                                       static_cast<unsigned long long>(repeated->mNameCRC)));
    }
    uint64_t overlapAt = 0;
    bool outOfMemory = false;
    if (!RangesAreDisjoint(entries, overlapAt, outOfMemory)) {
        if (outOfMemory) return fail("out of memory");
        return fail(
            String::Format("two resources of the archive share data bytes (at offset %llu of the data area)",
                           static_cast<unsigned long long>(overlapAt)));
    }

    // An empty table gets no stream: its page count is 0, so no name is ever read from it (a window of
    // size 0 would reach to the end of the payload instead).
    if (nameTableSize) {
        archive->mpNameStream = payload->GetSubStream(entriesEnd, nameTableSize);
        if (!archive->mpNameStream) return fail("out of memory");
    }
    if (version == 0) {
        Ptr<DataStream> pages;
        if (entryCount) {
            if (!RepackVersion0Names(archive->mResources, archive->mpNameStream, nameTableSize, pages))
                return fail("the archive's name table is damaged or cannot be read");
        }
        archive->mpNameStream = pages;
        archive->mNamePageCount =
            pages ? static_cast<uint32_t>((pages->GetSize() + kNamePageSize - 1) / kNamePageSize) : 0;
    } else {
        archive->mNamePageCount = (nameTableSize + kNamePageSize - 1) / kNamePageSize;
    }

    archive->mpDataStream = payload->GetSubStream(namesEnd, 0);
    if (!archive->mpDataStream) return fail("out of memory");
    archive->BuildIndex();
    return archive;
}

void VHArchive2::BuildIndex() {
    mpIndex.reset();
    mIndexMask = mIndexShift = mIndexMaxProbe = 0;
    const uint32_t count = static_cast<uint32_t>(mResources.GetSize());
    if (count == 0) return;
    uint32_t slots = 16;
    while (uint64_t(slots) * 2 < uint64_t(count) * 3) slots *= 2;
    std::unique_ptr<uint32_t[]> index(new (std::nothrow) uint32_t[slots]);
    if (!index) return;
    std::fill(index.get(), index.get() + slots, kEmptyIndexSlot);
    const uint32_t mask = slots - 1;
    const uint32_t shift = 64 - static_cast<uint32_t>(__builtin_ctz(slots));
    uint32_t longest = 0;
    const ResourceEntry* entries = mResources.GetData();
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t slot = IndexHome(entries[i].mNameCRC, shift);
        uint32_t distance = 0;
        while (index[slot] != kEmptyIndexSlot) {
            if (++distance > kMaxIndexProbe) return;
            slot = (slot + 1) & mask;
        }
        index[slot] = IndexTag(entries[i].mNameCRC) | i;
        longest = std::max(longest, distance);
    }
    mpIndex = std::move(index);
    mIndexMask = mask;
    mIndexShift = shift;
    mIndexMaxProbe = longest;
}

const VHArchive2::ResourceEntry* VHArchive2::_FindResource(const Symbol& name) const {
    const uint64_t key = name.GetCRC();
    const ResourceEntry* entries = mResources.GetData();
    if (mpIndex) {
        // Name CRCs are unique (Load refuses repeats), so the one entry found is the search's answer.
        const uint32_t tag = IndexTag(key);
        uint32_t slot = IndexHome(key, mIndexShift);
        for (uint32_t distance = 0; distance <= mIndexMaxProbe; ++distance) {
            const uint32_t value = mpIndex[slot];
            if (value == kEmptyIndexSlot) return nullptr;
            if ((value & ~kIndexEntryMask) == tag && entries[value & kIndexEntryMask].mNameCRC == key)
                return &entries[value & kIndexEntryMask];
            slot = (slot + 1) & mIndexMask;
        }
        return nullptr;
    }
    uint32_t lo = 0;
    uint32_t hi = static_cast<uint32_t>(mResources.GetSize());
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        const uint64_t crc = entries[mid].mNameCRC;
        if (crc < key)
            lo = mid + 1;
        else if (crc > key)
            hi = mid;
        else
            return &entries[mid];
    }
    return nullptr;
}

Ptr<DataStream> VHArchive2::OpenResource(const Symbol& name) const {
    const ResourceEntry* entry = _FindResource(name);
    if (!entry) return Ptr<DataStream>();
    const ResourceAddress address = mAddress.CreateChildAddress(name);
    // A window of size 0 would reach to the end of the data area.
    if (entry->mSize == 0) return DataStreamFactory::CreateNullStream(address);
    DataStreamCloneOp op;
    op.mAddress = address;
    op.mOffset = entry->mOffset;
    op.mSize = entry->mSize;
    return mpDataStream->Clone(op);
}

String VHArchive2::NameInPage(const uint8_t* page, uint32_t pageBytes, uint32_t offset) {
    if (offset >= pageBytes) return String();
    const uint8_t* text = page + offset;
    const void* zero = std::memchr(text, 0, pageBytes - offset);
    const uint32_t length =
        zero ? static_cast<uint32_t>(static_cast<const uint8_t*>(zero) - text) : pageBytes - offset;
    return String(reinterpret_cast<const char*>(text), length);
}

String VHArchive2::GetResourceName(const Symbol& name, JobThread* thread) {
    const ResourceEntry* entry = _FindResource(name);
    if (!entry || entry->mNamePageIndex >= mNamePageCount || !mpNameStream) return String();
    if (mNamePageCached != entry->mNamePageIndex) {
        if (!mpNamePage) {
            mpNamePage =
                static_cast<uint8_t*>(::operator new(kNamePageSize, std::align_val_t(32), std::nothrow));
            if (!mpNamePage) return String();
        }
        // The buffer no longer holds the old page, whatever the read gives.
        mNamePageCached = -1;
        mNamePageBytes = 0;
        DataStreamOp op;
        op.mpBuffer = mpNamePage;
        op.mSize = kNamePageSize;
        op.mPosition = uint64_t(entry->mNamePageIndex) * kNamePageSize;
        op.mpJobThread = thread;
        if (!mpNameStream->Read(op)) return String();
        mNamePageCached = entry->mNamePageIndex;
        mNamePageBytes = op.mProcessedBytes;
    }
    return NameInPage(mpNamePage, mNamePageBytes, entry->mNamePageOffset);
}

bool VHArchive2::GetResourceInfo(const Symbol& name, uint64_t& size, uint64_t& offset,
                                 uint64_t& preloadSize) const {
    const ResourceEntry* entry = _FindResource(name);
    if (!entry) return false;
    size = entry->mSize;
    offset = entry->mOffset;
    preloadSize = entry->mPreloadSize;
    return true;
}

uint64_t VHArchive2::GetCompressedSize(const Symbol& name) const {
    const ResourceEntry* entry = _FindResource(name);
    return entry ? DataStreamContainer::GetCompressedSize(mpDataStream, entry->mOffset, entry->mSize) : 0;
}

bool VHArchive2::IsCompressed() const {
    return DataStreamContainer::IsCompressed(mpDataStream);
}

bool VHArchive2::IsEncrypted() const {
    return DataStreamContainer::IsEncrypted(mpDataStream);
}

bool VHArchive2::BeginCache(DataStreamCacheMode mode) {
    return DataStreamContainer::BeginCache(mpDataStream, mode);
}

bool VHArchive2::EndCache() {
    return DataStreamContainer::EndCache(mpDataStream);
}

bool VHArchive2::CachingInProgress() const {
    return DataStreamContainer::CachingInProgress(mpDataStream);
}

bool VHArchive2::SyncCache() {
    return DataStreamContainer::SyncCache(mpDataStream);
}

bool VHArchive2::GetResources(Set<Symbol>& out, const StringMask* mask) {
    if (mask) return _GetResources(&out, nullptr, mask);
    for (int i = 0; i < mResources.GetSize(); ++i) out.insert(Symbol(mResources[i].mNameCRC));
    return true;
}

bool VHArchive2::GetResourceNames(Set<String>& out, const StringMask* mask) {
    return _GetResources(nullptr, &out, mask);
}

bool VHArchive2::_GetResources(Set<Symbol>* symbols, Set<String>* names, const StringMask* mask) {
    struct Collect {
        Set<Symbol>* mpSymbols;
        Set<String>* mpNames;
        const StringMask* mpMask;
        static void Visit(const ResourceEntry& entry, const String* text, void* data) {
            const Collect& c = *static_cast<const Collect*>(data);
            if (!text) return;  // a name the table does not hold
            if (c.mpMask && !StringMask::MaskCompare(c.mpMask->c_str(), text->c_str(), nullptr,
                                                     StringMask::eMaskMode_Whole))
                return;
            if (c.mpSymbols) c.mpSymbols->insert(Symbol(entry.mNameCRC));
            if (c.mpNames) c.mpNames->insert(*text);
        }
    } collect{symbols, names, mask};
    VisitNames(&Collect::Visit, &collect);
    return true;
}

bool VHArchive2::VisitNames(NameVisitor visit, void* data) {
    const uint32_t count = static_cast<uint32_t>(mResources.GetSize());
    if (count == 0) return true;
    const ResourceEntry* entries = mResources.GetData();
    // Entries grouped by name page (in entry order within a page), so that every page is read once
    // whatever order the entries name them in.
    std::unique_ptr<uint32_t[]> order(new (std::nothrow) uint32_t[count]);
    TempBuffer scratch;
    uint8_t* halves = static_cast<uint8_t*>(scratch.Allocate(2 * kNamePageSize, 16));
    if (!order || !halves) return false;
    std::memset(halves, 0, 2 * kNamePageSize);

    uint32_t listed = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (!mpNameStream || entries[i].mNamePageIndex >= mNamePageCount)
            visit(entries[i], nullptr, data);
        else
            order[listed++] = i;
    }
    if (listed == 0) return true;
    std::stable_sort(order.get(), order.get() + listed, [entries](uint32_t a, uint32_t b) {
        return entries[a].mNamePageIndex < entries[b].mNamePageIndex;
    });

    // Double buffering: the next page named is read into the other half while this one is scanned.
    auto startRead = [&](uint32_t page, uint32_t half) {
        DataStreamOp op;
        op.mpBuffer = halves + half * kNamePageSize;
        op.mSize = kNamePageSize;
        op.mPosition = uint64_t(page) * kNamePageSize;
        return mpNameStream->AsyncRead(op);
    };
    uint32_t half = 0;
    JobHandle<DataStreamOp> pending = startRead(entries[order[0]].mNamePageIndex, half);
    for (uint32_t k = 0; k < listed;) {
        const uint32_t page = entries[order[k]].mNamePageIndex;
        uint32_t next = k;
        while (next < listed && entries[order[next]].mNamePageIndex == page) ++next;

        WaitForJob(pending);
        uint32_t pageBytes = 0;
        if (JobHandleBase::GetResult(pending) == eJobResult_Success) {
            if (const DataStreamOp* done = pending.GetOutput()) pageBytes = done->mProcessedBytes;
        }
        pending.Reset();
        if (next < listed) pending = startRead(entries[order[next]].mNamePageIndex, half ^ 1);

        const uint8_t* bytes = halves + half * kNamePageSize;
        for (; k < next; ++k) {
            const ResourceEntry& entry = entries[order[k]];
            if (entry.mNamePageOffset >= pageBytes) {
                visit(entry, nullptr, data);  // the page read did not reach this name
            } else {
                const String text = NameInPage(bytes, pageBytes, entry.mNamePageOffset);
                visit(entry, &text, data);
            }
        }
        half ^= 1;
    }
    if (!pending.HasNoJob()) WaitForJob(pending);
    return true;
}
