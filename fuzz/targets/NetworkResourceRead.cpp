// Reads arbitrary bytes as a downloaded resource: the bytes are the "IN_" file of a download record, read back
// through the resource manager's readers (the text, a stream copy, a property set's JSON import). Each reader
// ends with a result: the text reader answers the bytes up to their first zero without trailing line ends,
// the copy is the whole file, and the import removes the record and its file only when it succeeds.
#include <ftw.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net/NetworkResourceMgr.h"
#include "resource/ResourceConcreteLocation.h"
#include "resource/ResourceDirectory.h"
#include "stream/DataStream.h"
#include "FuzzSupport.h"

namespace {

std::string gResourceFolder;

int RemoveResourceEntry(const char* path, const struct stat*, int, struct FTW*) { return std::remove(path); }

void RemoveResourceFolder() {
    if (!gResourceFolder.empty()) nftw(gResourceFolder.c_str(), RemoveResourceEntry, 8, FTW_DEPTH | FTW_PHYS);
}

Ptr<ResourceConcreteLocation> SetupNetworkResourceRead() {
    StartPropertySetReading();
    char folder[] = "/tmp/vh-fuzz-resources-XXXXXX";
    Check(mkdtemp(folder) != nullptr);
    gResourceFolder = folder;
    std::atexit(&RemoveResourceFolder);
    Ptr<ResourceConcreteLocation> temp =
        ResourceLocationFactory::CreateDirectory(Symbol("<Temp>/"), String(gResourceFolder.c_str()), false);
    Check(static_cast<bool>(temp));
    NetworkResourceMgr::Initialize();
    return temp;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Ptr<ResourceConcreteLocation> temp = SetupNetworkResourceRead();
    if (size > 1u << 20) return 0;
    NetworkResourceMgr& manager = *NetworkResourceMgr::Get();
    {
        Ptr<DataStream> file = temp->Create(String("IN_doc"), eResourceAccess_Write);
        Check(static_cast<bool>(file));
        std::string bytes(reinterpret_cast<const char*>(data), size);
        DataStreamOp op;
        op.mpBuffer = bytes.data();
        op.mSize = static_cast<uint32_t>(bytes.size());
        Check(size == 0 || file->Write(op));
    }
    Ptr<NetworkResourceInfo> record = manager.CreateResourceInfo(String("doc"), false, false, nullptr, nullptr);
    Check(static_cast<bool>(record));
    record->mAddress = temp->GetResourceAddress().CreateChildAddressString(String("IN_doc"));
    record->mFlags |= NetworkResourceInfo::eOwnFile;
    manager.AddResource(record);

    String text;
    const bool read = manager.WriteDownloadedRawJSON(text, String("doc"), false);
    Check(read == (size > 0));
    if (read) {
        std::string expected(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
        while (!expected.empty() && (expected.back() == '\n' || expected.back() == '\r')) expected.pop_back();
        Check(std::string(text.c_str(), text.length()) == expected);
    }
    Ptr<DataStream> copy = DataStreamFactory::CreateMemoryStream(Symbol("copy"), nullptr);
    Check(manager.WriteDownloadedRawJSON(copy, String("doc"), false) == (size > 0));
    if (size > 0) Check(copy->GetSize() == size);

    PropertySet set;
    const bool imported = manager.SerializeDownloadedJSONAsPropSet(Ptr<PropertySet>(&set), String("doc"), true);
    Check(imported != manager.ExistsResource(String("doc"), false));
    Check(imported != temp->HasResource(Symbol("IN_doc")));
    if (!imported) {
        if (Ptr<NetworkResourceInfo> left = manager.GetSingleResourceInfo(String("doc"), 0, false))
            manager.RemoveResource(left.get(), true);
    }
    Check(!manager.ExistsResource(String("doc"), false));
    return 0;
}
