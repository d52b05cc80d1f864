// Loads arbitrary bytes as a resource archive inside a container file, then looks up and lists its
// names and opens and reads each resource. Damaged input must give a failure, never a crash, a hang or
// an allocation beyond what the input's size accounts for. A loaded archive has distinct name hashes and
// disjoint data ranges, so reading every resource reads the data area at most once.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/text/StringMask.h"
#include "foundation/threads/Thread.h"
#include "stream/Blowfish.h"
#include "stream/DataStreamContainer.h"
#include "stream/DataStreamFactory.h"
#include "stream/VHArchive2.h"

namespace {

// Reads the resource, at most its first MiB: a small input can describe pages of zeros that inflate to
// gigabytes, and reading them all tells nothing more.
void ReadAll(const Ptr<DataStream>& stream, uint32_t size, std::vector<uint8_t>& buffer) {
    size = std::min<uint32_t>(size, 0x100000);
    uint64_t position = 0;
    while (position < size) {
        DataStreamOp op;
        op.mpBuffer = buffer.data();
        op.mSize = static_cast<uint32_t>(std::min<uint64_t>(buffer.size(), size - position));
        op.mPosition = position;
        if (!stream->Read(op) || op.mProcessedBytes == 0) return;
        position += op.mProcessedBytes;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool initialized = [] {
        Thread::Initialize();
        Memory::Initialize();
        AsyncHeap::Initialize();
        DataStreamFactory::Initialize();
        DataStreamContainer::InitializeCache();
        Blowfish::Initialize();
        return true;
    }();
    (void)initialized;

    std::vector<uint8_t> bytes(data, data + size);
    const ResourceAddress address(Symbol("fuzz.vha"), ResourceAddress::kMemory);
    Ptr<DataStream> file = DataStreamFactory::CreateMemoryStream(address, bytes.data(), bytes.size());
    String error;
    std::unique_ptr<VHArchive2> archive(VHArchive2::Load(file, &error));
    if (!archive) {
        if (error.empty()) std::abort();  // every refusal says why
        return 0;
    }

    std::vector<uint8_t> buffer(0x10000);
    const DCArray<VHArchive2::ResourceEntry>& entries = archive->GetEntries();
    for (int i = 0; i < entries.GetSize(); ++i) {
        const Symbol name(entries[i].mNameCRC);
        if (!archive->HasResource(name) || (i > 0 && entries[i - 1].mNameCRC >= entries[i].mNameCRC))
            std::abort();
        // One name by itself may read a whole name page: a few suffice, the pass below reads them all.
        if (i < 64) archive->GetResourceName(name);
        archive->GetCompressedSize(name);
        if (Ptr<DataStream> stream = archive->OpenResource(name)) ReadAll(stream, entries[i].mSize, buffer);
    }
    archive->VisitNames([](const VHArchive2::ResourceEntry&, const String*, void*) {}, nullptr);
    archive->HasResource(Symbol("a.prop"));
    Set<String> names;
    archive->GetResourceNames(names, nullptr);
    Set<Symbol> symbols;
    const StringMask mask("*.prop");
    archive->GetResources(symbols, &mask);
    return 0;
}
