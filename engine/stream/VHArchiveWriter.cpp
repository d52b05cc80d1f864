#include "stream/VHArchiveWriter.h"

#include <algorithm>
#include <cstring>

#include "foundation/memory/Memory.h"
#include "foundation/text/Symbol.h"
#include "stream/DataStreamContainer.h"
#include "stream/DataStreamFactory.h"
#include "stream/LittleEndian.h"
#include "stream/VHArchive2.h"

namespace {

using LittleEndian::StoreU16;
using LittleEndian::StoreU32;
using LittleEndian::StoreU64;

// One synchronous write that must take every byte; `written` grows by what was taken.
bool WriteExact(DataStream& dest, uint64_t position, const void* buffer, uint32_t size, uint64_t& written) {
    DataStreamOp op;
    op.mpBuffer = const_cast<void*>(buffer);
    op.mSize = size;
    op.mPosition = position;
    const bool ok = dest.Write(op);
    written += op.mProcessedBytes;
    return ok && op.mProcessedBytes == size;
}

}  // namespace

bool VHArchiveWriter::AddResource(const String& name, const Ptr<DataStream>& data, uint32_t preloadSize) {
    if (!data || name.empty() || name.size() > VHArchive2::kMaxNameLength) return false;
    if (std::memchr(name.c_str(), 0, name.size())) return false;
    if (mResources.size() >= VHArchive2::kMaxEntryCount) return false;
    const uint64_t crc = Symbol(name).GetCRC();
    if (!mCrcs.insert(crc).second) return false;
    mResources.push_back(Resource{name, data, crc, preloadSize});
    return true;
}

bool VHArchiveWriter::WritePayload(const Ptr<DataStream>& dest, uint64_t offset, uint64_t* outSize) {
    uint64_t written = 0;
    auto finish = [&](bool ok) {
        if (outSize) *outSize = written;
        return ok;
    };
    if (!dest) return finish(false);

    std::vector<uint32_t> order(mResources.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [this](uint32_t a, uint32_t b) { return mResources[a].mCrc < mResources[b].mCrc; });

    // Lay out names and data in entry order.
    const uint32_t count = static_cast<uint32_t>(order.size());
    std::vector<VHArchive2::ResourceEntry> entries(count);
    uint64_t pageIndex = 0;
    uint32_t pageOffset = 0;
    uint64_t dataOffset = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const Resource& resource = mResources[order[i]];
        const uint32_t length = resource.mName.size();
        if (pageOffset + length + 1 > VHArchive2::kNamePageSize) {
            ++pageIndex;
            pageOffset = 0;
        }
        const uint64_t size = resource.mpData->GetSize();
        if (size > UINT32_MAX || pageIndex > UINT16_MAX) return finish(false);
        VHArchive2::ResourceEntry& entry = entries[i];
        entry.mNameCRC = resource.mCrc;
        entry.mOffset = dataOffset;
        entry.mSize = static_cast<uint32_t>(size);
        entry.mPreloadSize = resource.mPreloadSize;
        entry.mNamePageIndex = static_cast<uint16_t>(pageIndex);
        entry.mNamePageOffset = static_cast<uint16_t>(pageOffset);
        pageOffset += length + 1;
        dataOffset += size;
    }
    const uint64_t nameTableSize = count ? pageIndex * VHArchive2::kNamePageSize + pageOffset : 0;
    if (nameTableSize > VHArchive2::kMaxNameTableSize) return finish(false);

    DataStream& out = *dest;
    uint64_t position = offset;
    uint8_t header[12];
    StoreU32(header, VHArchive2::kMagicVersion2);
    StoreU32(header + 4, static_cast<uint32_t>(nameTableSize));
    StoreU32(header + 8, count);
    if (!WriteExact(out, position, header, sizeof(header), written)) return finish(false);
    position += sizeof(header);

    // Entries, about 64 KiB at a time.
    constexpr uint32_t kEntriesPerChunk = 0x10000 / VHArchive2::kStoredEntrySize;
    std::vector<uint8_t> buffer(
        std::max<uint32_t>(kEntriesPerChunk * VHArchive2::kStoredEntrySize, VHArchive2::kNamePageSize));
    for (uint32_t first = 0; first < count; first += kEntriesPerChunk) {
        const uint32_t chunk = std::min(kEntriesPerChunk, count - first);
        for (uint32_t i = 0; i < chunk; ++i) {
            const VHArchive2::ResourceEntry& entry = entries[first + i];
            uint8_t* stored = buffer.data() + i * VHArchive2::kStoredEntrySize;
            StoreU64(stored, entry.mNameCRC);
            StoreU64(stored + 8, entry.mOffset);
            StoreU32(stored + 16, entry.mSize);
            StoreU32(stored + 20, entry.mPreloadSize);
            StoreU16(stored + 24, entry.mNamePageIndex);
            StoreU16(stored + 26, entry.mNamePageOffset);
        }
        if (!WriteExact(out, position, buffer.data(), chunk * VHArchive2::kStoredEntrySize, written))
            return finish(false);
        position += chunk * VHArchive2::kStoredEntrySize;
    }

    // Name pages: every page but the last is written whole (zeros after its last name).
    const uint64_t namesStart = position;
    uint32_t first = 0;
    for (uint64_t page = 0; count && page <= pageIndex; ++page) {
        std::memset(buffer.data(), 0, VHArchive2::kNamePageSize);
        uint32_t end = 0;
        for (; first < count && entries[first].mNamePageIndex == page; ++first) {
            const String& name = mResources[order[first]].mName;
            std::memcpy(buffer.data() + entries[first].mNamePageOffset, name.c_str(), name.size());
            end = entries[first].mNamePageOffset + name.size() + 1;
        }
        const uint32_t bytes = page == pageIndex ? end : VHArchive2::kNamePageSize;
        if (!WriteExact(out, position, buffer.data(), bytes, written)) return finish(false);
        position += bytes;
    }
    position = namesStart + nameTableSize;

    // Resource bytes in entry order.
    for (uint32_t i = 0; i < count; ++i) {
        const VHArchive2::ResourceEntry& entry = entries[i];
        if (entry.mSize == 0) continue;
        const uint64_t copied =
            mResources[order[i]].mpData->Copy(dest.get(), position + entry.mOffset, 0, entry.mSize);
        written += copied;
        if (copied != entry.mSize) return finish(false);
    }
    return finish(true);
}

uint64_t VHArchiveWriter::Write(const Ptr<DataStream>& dest, ContainerKind kind) {
    if (!dest) return 0;
    Ptr<DataStream> payload = DataStreamFactory::CreateMemoryStream(
        dest->GetResourceAddress(), kContainerPageSize, Memory::GetDefaultAllocator());
    if (!payload || !WritePayload(payload, 0)) return 0;
    DataStreamContainerParams params;
    params.mpDestStream = dest;
    params.mpSrcStream = payload;
    params.mDestOffset = 0;
    params.mPageSize = kContainerPageSize;
    params.mbCompress = kind != eContainer_Plain;
    params.mbEncrypt = kind == eContainer_Enciphered;
    return DataStreamContainer::Create(params);
}
