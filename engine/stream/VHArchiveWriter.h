#pragma once

// Writes a version-2 ('VHA4') resource archive (layout in VHArchive2.h) of named byte blobs. Entries are
// sorted by the CRC-64 of their names; names are zero-terminated and packed into 64 KiB pages so that none
// crosses a page end; resource bytes follow the name table back to back in entry order.
//
// Add every resource, then write once. The writer holds a reference to each resource's stream until it
// is destroyed; a resource's length is its stream's size when it is written.

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "foundation/memory/Ptr.h"
#include "foundation/text/String.h"
#include "stream/DataStream.h"

class VHArchiveWriter {
public:
    // How the archive is wrapped in its container file.
    enum ContainerKind : int32_t {
        eContainer_Plain = 0,
        eContainer_Compressed = 1,
        eContainer_Enciphered = 2,  // compressed and enciphered
    };

    // Container page size of the archives written here.
    static constexpr uint32_t kContainerPageSize = 0x10000;

    VHArchiveWriter() = default;
    VHArchiveWriter(const VHArchiveWriter&) = delete;
    VHArchiveWriter& operator=(const VHArchiveWriter&) = delete;

    // Adds a resource. False (nothing added) for a null stream, an empty name, a name longer than
    // VHArchive2::kMaxNameLength or holding a zero byte, a name whose symbol (case folded) is already
    // present, or when the archive already holds VHArchive2::kMaxEntryCount resources.
    bool AddResource(const String& name, const Ptr<DataStream>& data, uint32_t preloadSize = 0);
    int32_t GetResourceCount() const { return static_cast<int32_t>(mResources.size()); }

    // Writes the archive as the payload of a container file of the kind asked for, at the start of `dest`
    // (container pages of kContainerPageSize bytes). Answers the container's length, 0 on failure. An
    // enciphered container needs the process-wide cipher (Blowfish::Initialize).
    uint64_t Write(const Ptr<DataStream>& dest, ContainerKind kind);

    // Writes the archive's bytes at `offset` of `dest`. False when a resource is 4 GiB or larger, the
    // name table would exceed VHArchive2::kMaxNameTableSize, or a read or write fails or comes short;
    // `outSize` (when given) then holds what was written so far.
    bool WritePayload(const Ptr<DataStream>& dest, uint64_t offset, uint64_t* outSize = nullptr);

private:
    struct Resource {
        String mName;
        Ptr<DataStream> mpData;
        uint64_t mCrc = 0;
        uint32_t mPreloadSize = 0;
    };
    std::vector<Resource> mResources;
    std::unordered_set<uint64_t> mCrcs;
};
