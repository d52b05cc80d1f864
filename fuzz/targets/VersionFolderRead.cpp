// Loads arbitrary bytes as a version-record file from a folder, the way the engine finds older layouts:
// the bytes become "<type>(<version>).vers" in a folder the resource finder searches, the record is
// opened through VersionRecordFiles (finder, folder location, file) and read, and an object's stored
// bytes are then read through the default serialization, which finds the same file by itself. Damaged
// input must be refused or read, never crash, hang or allocate without bound.
//
// Input: as OlderLayout.h says. A version's record is kept by the engine once read, so only the first input
// naming a version walks by its own file; every input's file is read on its own too.
#include <ftw.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "reflection/MetaIntrinsicOperations.h"
#include "resource/ResourceConcreteLocation.h"
#include "resource/ResourceDirectory.h"
#include "resource/ResourceFinder.h"
#include "resource/VersionRecordFiles.h"
#include "stream/SerializedVersionInfo.h"
#include "OlderLayout.h"

namespace {

std::string gFolder;

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
    return std::remove(path);
}

void RemoveFolder() {
    if (!gFolder.empty()) nftw(gFolder.c_str(), RemoveEntry, 8, FTW_DEPTH | FTW_PHYS);
}

// A scratch folder searched by the resource finder, and the version records looked up through it.
Ptr<ResourceConcreteLocation> SetupVersionFolderRead() {
    StartStoredForms();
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Ptr<ResourceConcreteLocation> folder = SetupVersionFolderRead();
    static const MetaClassDescription* type =
        MetaClassDescription_Typed<FuzzLayout>::GetMetaClassDescription();
    OlderLayoutInput input;
    if (!SplitOlderLayoutInput(data, size, input)) return 0;

    // The record file, written through the folder location so that its listing knows it.
    const String fileName = SerializedVersionInfo::GetFileName(type->mHash, input.mVersion, false);
    Check(!fileName.empty());
    {
        Ptr<DataStream> file = folder->Create(fileName, eResourceAccess_Write);
        Check(static_cast<bool>(file));
        DataStreamOp op;
        op.mpBuffer = const_cast<uint8_t*>(input.mpVers);
        op.mSize = static_cast<uint32_t>(input.mVersSize);
        Check(input.mVersSize == 0 || (file->Write(op) && op.mProcessedBytes == input.mVersSize));
    }
    // Found by name wherever the finder looks, and read on its own.
    if (Ptr<DataStream> found = VersionRecordFiles::Open(fileName)) {
        Check(found->GetSize() == input.mVersSize);
        SerializedVersionInfo record;
        record.mTypeSymbolCrc = type->mHash;
        record.mVersionCrc = input.mVersion;
        if (record.ReadVers(found)) Check(uint64_t(record.mMembers.GetSize()) <= input.mVersSize);
    } else {
        Check(false);  // the file was just written there
    }

    // An object stored at that version, read by the record the engine finds for it.
    ReadStoredLayout(input);
    return 0;
}
