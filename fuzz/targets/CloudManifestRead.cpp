// Reads arbitrary bytes as a cloud-sync answer or a stored ".mft" manifest. The first byte chooses: bit 0 a
// stored manifest (read from a stream, then replayed into a new location as at start-up) or an answer to a
// location awaiting its "Sync" answer; bit 1 keeps pending actions on conflicts. A rejected text changes
// nothing; an accepted one leaves only plain file names that are none of the engine's own nor made to share
// one's symbol, one record per symbol (the key a folder finds a file by), well-formed server hashes in lower
// case, a positive size for every download it asks for, and the location's own manifest of the result parses
// back.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "FuzzSupport.h"
#include "net/CloudLocation.h"
#include "net/NetworkCloudSync.h"
#include "net/NetworkJsonValue.h"
#include "resource/ResourceConcreteLocation.h"
#include "stream/DataStreamFactory.h"

namespace {

using FM = NetworkCloudSyncFileManager;

CloudLocation AwaitingSync() {
    CloudLocation location(String("slot"));
    location.mType = CloudLocation::eCloudType_UserDataSync;
    location.mRequestId = 1;
    location.mAction = CloudLocation::eCloudAction_Sync;
    for (const char* name : {"a.sav", "b.sav"}) {
        CloudLocation::CloudFileInfo info;
        info.mFileName = name;
        info.mPendingAction = FM::eCloudFileAction_DeleteOnServer;
        location.mFiles[String(name)] = info;
    }
    return location;
}

bool WellFormedHash(const String& hash) {
    return hash.empty() || hash == String("unknown") || CloudLocation::IsHashText(hash.data(), hash.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = StartStoredForms();
    static_cast<void>(started);
    if (size == 0 || size > 1u << 20) return 0;
    const bool stored = (data[0] & 1) != 0;
    const bool keepPending = (data[0] & 2) != 0;
    String text;
    CloudLocation location = AwaitingSync();
    if (stored) {
        location = CloudLocation(String("slot"));
        location.mAction = CloudLocation::eCloudAction_Commit;
        Ptr<DataStream> stream = DataStreamFactory::CreateMemoryStream(
            Symbol("slot.mft"), const_cast<uint8_t*>(data + 1), size - 1);
        bool corrupt = false;
        const bool read = NetworkCloudSync::ReadManifest(stream, text, corrupt);
        Check(read != corrupt);
        if (!read) return 0;
    } else {
        text = String(reinterpret_cast<const char*>(data + 1), static_cast<String::size_type>(size - 1));
    }
    const size_t before = location.mFiles.size();
    const uint32_t flags = location.mFlags;
    const CloudLocation::CloudType type = location.mType;
    if (!NetworkCloudSync::UpdateLocalFromManifest(location, text, keepPending, stored)) {
        Check(location.mFiles.size() == before && location.mFlags == flags && location.mType == type);
        for (const auto& entry : location.mFiles)
            Check(entry.second.mPendingAction ==
                  (stored ? FM::eCloudFileAction_Invalid : FM::eCloudFileAction_DeleteOnServer));
        return 0;
    }
    Check(location.mType != CloudLocation::eCloudType_None);
    std::set<uint64_t> symbols;
    for (const auto& [name, info] : location.mFiles) {
        Check(CloudLocation::IsPlainName(name.data(), name.size()));
        Check(!CloudLocation::IsEngineFileName(name.data(), name.size()));
        Check(!ResourceConcreteLocation::IsEngineFileTwin(name));
        Check(symbols.insert(Symbol(name).GetCRC()).second);
        Check(WellFormedHash(info.mServerHash));
        for (char c : std::string(info.mServerHash.c_str())) Check(c < 'A' || c > 'F');
        if (info.mPendingAction == FM::eCloudFileAction_Download) Check(info.mServerSize > 0);
        Check(info.mPendingAction >= 0 && info.mPendingAction < FM::kFileActionCount);
        if (stored) Check(info.mPendingAction == FM::eCloudFileAction_NoAction);
    }
    location.UpdateLastSyncHashes();
    String manifest;
    Check(location.GenerateManifestFromLocal(manifest));
    Check(NetworkJsonValue::Parse(manifest.data(), manifest.size()) != nullptr);
    return 0;
}
