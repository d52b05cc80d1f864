// Loads arbitrary bytes as a version-record file from a folder, the way the engine finds older layouts:
// the bytes become "<type>(<version>).vers" in a folder the resource finder searches, the record is
// opened through VersionRecordFiles (finder, folder location, file) and read, and an object's stored
// bytes are then read through the default serialization, which finds the same file by itself. Damaged
// input must be refused or read, never crash, hang or allocate without bound.
//
// Input: as OlderLayoutRead's. One byte choosing the stored version, a little-endian u16 length n, n bytes
// of ".vers" file, then the object's stored bytes. A version's record is kept by the engine once read, so
// only the first input naming a version walks by its own file; every input's file is read on its own too.
#include <ftw.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "containers/DCArray.h"
#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "foundation/threads/Thread.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "reflection/MetaOperations.h"
#include "resource/ResourceConcreteLocation.h"
#include "resource/ResourceDirectory.h"
#include "resource/ResourceFinder.h"
#include "resource/VersionRecordFiles.h"
#include "stream/DataStreamFactory.h"
#include "stream/MetaStream.h"
#include "stream/SerializedVersionInfo.h"

namespace {

struct FuzzInner {
    static constexpr auto kMetaTypeName = MetaName{"FuzzLayoutInner"};
    float mF = 0.0f;
    String mText;
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<FuzzInner>(d, {}, META_MEMBER(FuzzInner, mF, 0), META_MEMBER(FuzzInner, mText, 0));
    }
};

struct FuzzLayout {
    static constexpr auto kMetaTypeName = MetaName{"FuzzLayout"};
    int32_t mA = 0;
    bool mFlag = false;
    String mName;
    Symbol mSymbol;
    DCArray<int> mValues;
    FuzzInner mInner;
    uint64_t mWide = 0;
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<FuzzLayout>(d, {}, META_MEMBER(FuzzLayout, mA, 0), META_MEMBER(FuzzLayout, mFlag, 0),
                                 META_MEMBER(FuzzLayout, mName, 0), META_MEMBER(FuzzLayout, mSymbol, 0),
                                 META_MEMBER(FuzzLayout, mValues, 0), META_MEMBER(FuzzLayout, mInner, 0),
                                 META_MEMBER(FuzzLayout, mWide, 0));
    }
};

void Check(bool condition) {
    if (!condition) std::abort();
}

std::string gFolder;

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
    return std::remove(path);
}

void RemoveFolder() {
    if (!gFolder.empty()) nftw(gFolder.c_str(), RemoveEntry, 8, FTW_DEPTH | FTW_PHYS);
}

// A scratch folder searched by the resource finder, and the version records looked up through it.
Ptr<ResourceConcreteLocation> Setup() {
    Thread::Initialize();
    Memory::Initialize();
    AsyncHeap::Initialize();
    Meta::MetaSerialize_InitializeIntrinsicsAsync();
    Meta::MetaConvertFrom_InitializeIntrinsics();
    ResourceFinder::Initialize();
    char folder[] = "/tmp/vh-fuzz-vers-XXXXXX";
    Check(mkdtemp(folder) != nullptr);
    gFolder = folder;
    std::atexit(&RemoveFolder);
    Ptr<ResourceConcreteLocation> location =
        ResourceLocationFactory::CreateDirectory(Symbol("<FuzzVers>/"), String(folder), false);
    Check(static_cast<bool>(location));
    ResourceFinder::GetMasterLocator()->AddSet(Symbol("fuzz"), 0, location);
    VersionRecordFiles::Install();
    return location;
}

void Put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Ptr<ResourceConcreteLocation> folder = Setup();
    static const MetaClassDescription* type =
        MetaClassDescription_Typed<FuzzLayout>::GetMetaClassDescription();
    if (size < 3) return 0;
    const uint32_t version = 0x5EED0000u + data[0];
    const size_t versSize = static_cast<size_t>(data[1]) | static_cast<size_t>(data[2]) << 8;
    if (versSize > size - 3) return 0;
    const uint8_t* body = data + 3 + versSize;
    const size_t bodySize = size - 3 - versSize;

    // The record file, written through the folder location so that its listing knows it.
    const String fileName = SerializedVersionInfo::GetFileName(type->mHash, version, false);
    Check(!fileName.empty());
    {
        Ptr<DataStream> file = folder->Create(fileName, eResourceAccess_Write);
        Check(static_cast<bool>(file));
        DataStreamOp op;
        op.mpBuffer = const_cast<uint8_t*>(data + 3);
        op.mSize = static_cast<uint32_t>(versSize);
        Check(versSize == 0 || (file->Write(op) && op.mProcessedBytes == versSize));
    }
    // Found by name wherever the finder looks, and read on its own.
    if (Ptr<DataStream> found = VersionRecordFiles::Open(fileName)) {
        Check(found->GetSize() == versSize);
        SerializedVersionInfo record;
        record.mTypeSymbolCrc = type->mHash;
        record.mVersionCrc = version;
        if (record.ReadVers(found)) Check(uint64_t(record.mMembers.GetSize()) <= versSize);
    } else {
        Check(false);  // the file was just written there
    }

    // An object stored at that version, read by the record the engine finds for it.
    std::vector<uint8_t> stored;
    Put32(stored, MetaStream::kMagicMSV5);
    Put32(stored, static_cast<uint32_t>(bodySize));
    Put32(stored, 0);
    Put32(stored, 0);
    Put32(stored, 1);
    Put32(stored, static_cast<uint32_t>(type->mHash));
    Put32(stored, static_cast<uint32_t>(type->mHash >> 32));
    Put32(stored, version);
    stored.insert(stored.end(), body, body + bodySize);
    MetaStream stream;
    if (stream.Attach(DataStreamFactory::CreateMemoryStream(Symbol("fuzz"), stored.data(), stored.size()),
                      eMetaStream_Read, MetaStreamParams{})) {
        FuzzLayout object;
        PerformMetaOperation(&object, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &stream);
        stream.Close();
    }
    return 0;
}
