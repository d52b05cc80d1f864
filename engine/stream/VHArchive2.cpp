#include "stream/VHArchive2.h"

#include <algorithm>
#include <cstring>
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

// Version 0 names sit anywhere in the table; repacks them into zero-terminated names in 64 KiB pages,
// in the entries' stored order, and records each name's page and offset in its entry. On entry every
// entry's page fields hold the name's table position (page index the high half, offset the low half).
// False when a name lies outside the table or is longer than kMaxNameLength, when the pages would grow
// past what distinct names of the table can fill (entries sharing one name could otherwise blow a small
// table up to gigabytes), or on a failed read or write.
bool RepackVersion0Names(DCArray<VHArchive2::ResourceEntry>& entries, const Ptr<DataStream>& table,
                         uint32_t tableSize, Ptr<DataStream>& outPages) {
    if (!table || tableSize == 0) return false;  // no name can lie in an empty table
    Ptr<DataStream> pages =
        DataStreamFactory::CreateMemoryStream(table->GetResourceAddress(), Memory::GetDefaultAllocator());
    if (!pages) return false;

    TempBuffer tableBuffer;
    uint8_t* tableBytes = static_cast<uint8_t*>(tableBuffer.Allocate(static_cast<int>(tableSize), 16));
    if (!tableBytes || !ReadExact(*table, 0, tableBytes, tableSize)) return false;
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

}  // namespace

VHArchive2::~VHArchive2() {
    ::operator delete(mpNamePage, std::align_val_t(32));
}

VHArchive2* VHArchive2::Load(const Ptr<DataStream>& stream) {
    if (!stream) return nullptr;
    Ptr<DataStream> payload = DataStreamContainer::Read(stream, 0, nullptr);
    if (!payload) return nullptr;
    return LoadPayload(payload,
                       stream->GetResourceAddress().CreateContainerAddress(ResourceAddress::kArchive));
}

VHArchive2* VHArchive2::LoadPayload(const Ptr<DataStream>& payload, const ResourceAddress& address) {
    if (!payload) return nullptr;
    const uint64_t payloadSize = payload->GetSize();

    uint8_t header[12];
    if (!ReadExact(*payload, 0, header, 4)) return nullptr;
    const uint32_t version = LoadU32(header) - kMagicVersion0;
    if (version >= 3) return nullptr;
    uint64_t position = 4;
    if (version < 2) {
        if (!ReadExact(*payload, position, header, 4) || LoadU32(header) > kMaxReservedValue) return nullptr;
        position += 4;
    }
    if (!ReadExact(*payload, position, header, 8)) return nullptr;
    position += 8;
    const uint32_t nameTableSize = LoadU32(header);
    const uint32_t entryCount = LoadU32(header + 4);
    if (nameTableSize > kMaxNameTableSize || entryCount > kMaxEntryCount) return nullptr;
    // The entries and the whole name table must be there: a shorter payload is a damaged archive.
    const uint64_t entriesEnd = position + uint64_t(entryCount) * kStoredEntrySize;
    const uint64_t namesEnd = entriesEnd + nameTableSize;
    if (namesEnd > payloadSize) return nullptr;

    VHArchive2* archive = new (std::nothrow) VHArchive2;
    if (!archive) return nullptr;
    auto fail = [archive]() -> VHArchive2* {
        delete archive;
        return nullptr;
    };
    archive->mVersion = static_cast<int32_t>(version);
    archive->mAddress = address;
    if (entryCount && !archive->mResources.Resize(static_cast<int>(entryCount))) return fail();

    TempBuffer chunkBuffer;
    uint8_t* chunk = nullptr;
    if (entryCount) {
        chunk = static_cast<uint8_t*>(chunkBuffer.Allocate(kEntriesPerChunk * kStoredEntrySize, 16));
        if (!chunk) return fail();
    }
    for (uint32_t first = 0; first < entryCount; first += kEntriesPerChunk) {
        const uint32_t count = std::min(kEntriesPerChunk, entryCount - first);
        if (!ReadExact(*payload, position + uint64_t(first) * kStoredEntrySize, chunk,
                       count * kStoredEntrySize))
            return fail();
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* stored = chunk + i * kStoredEntrySize;
            ResourceEntry* entry = archive->mResources.Push_Back();
            entry->mNameCRC = LoadU64(stored);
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

    // An empty table gets no stream: its page count is 0, so no name is ever read from it (a window of
    // size 0 would reach to the end of the payload instead).
    if (nameTableSize) {
        archive->mpNameStream = payload->GetSubStream(entriesEnd, nameTableSize);
        if (!archive->mpNameStream) return fail();
    }
    if (version == 0) {
        Ptr<DataStream> pages;
        if (entryCount) {
            if (!RepackVersion0Names(archive->mResources, archive->mpNameStream, nameTableSize, pages))
                return fail();
        }
        archive->mpNameStream = pages;
        archive->mNamePageCount =
            pages ? static_cast<uint32_t>((pages->GetSize() + kNamePageSize - 1) / kNamePageSize) : 0;
    } else {
        archive->mNamePageCount = (nameTableSize + kNamePageSize - 1) / kNamePageSize;
    }

    archive->mpDataStream = payload->GetSubStream(namesEnd, 0);
    if (!archive->mpDataStream) return fail();

    // Lookups are binary searches: version 0 stores entries in any order, and a later version's order is
    // restored should a damaged file break it.
    ResourceEntry* begin = archive->mResources.GetData();
    ResourceEntry* end = begin + archive->mResources.GetSize();
    if (!std::is_sorted(begin, end, ResourceEntryCompare())) std::sort(begin, end, ResourceEntryCompare());
    return archive;
}

const VHArchive2::ResourceEntry* VHArchive2::_FindResource(const Symbol& name) const {
    const uint64_t key = name.GetCRC();
    const ResourceEntry* entries = mResources.GetData();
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
    if (mNamePageCount == 0 || !mpNameStream || mResources.GetSize() == 0) return true;
    TempBuffer scratch;
    uint8_t* halves = static_cast<uint8_t*>(scratch.Allocate(2 * kNamePageSize, 16));
    if (!halves) return true;
    std::memset(halves, 0, 2 * kNamePageSize);

    // Double buffering: page p + 1 is read into the other half while page p is scanned.
    auto startRead = [&](uint32_t page) {
        DataStreamOp op;
        op.mpBuffer = halves + (page & 1) * kNamePageSize;
        op.mSize = kNamePageSize;
        op.mPosition = uint64_t(page) * kNamePageSize;
        return mpNameStream->AsyncRead(op);
    };
    JobHandle<DataStreamOp> pending = startRead(0);
    for (uint32_t page = 0; page < mNamePageCount; ++page) {
        WaitForJob(pending);
        uint32_t pageBytes = 0;
        if (JobHandleBase::GetResult(pending) == eJobResult_Success) {
            if (const DataStreamOp* done = pending.GetOutput()) pageBytes = done->mProcessedBytes;
        }
        pending.Reset();
        if (page + 1 < mNamePageCount) pending = startRead(page + 1);

        const uint8_t* bytes = halves + (page & 1) * kNamePageSize;
        for (int i = 0; i < mResources.GetSize(); ++i) {
            const ResourceEntry& entry = mResources[i];
            if (entry.mNamePageIndex != page) continue;
            if (entry.mNamePageOffset >= pageBytes) continue;  // the page read did not reach this name
            const String text = NameInPage(bytes, pageBytes, entry.mNamePageOffset);
            if (mask &&
                !StringMask::MaskCompare(mask->c_str(), text.c_str(), nullptr, StringMask::eMaskMode_Whole))
                continue;
            if (symbols) symbols->insert(Symbol(entry.mNameCRC));
            if (names) names->insert(text);
        }
    }
    if (!pending.HasNoJob()) WaitForJob(pending);
    return true;
}
