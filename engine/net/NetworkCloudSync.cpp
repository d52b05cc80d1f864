#include "net/NetworkCloudSync.h"

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/EngineServices.h"
#include "core/GameEngine.h"
#include "foundation/text/StringMask.h"
#include "net/NetworkJsonValue.h"
#include "platform/VHPlatform.h"
#include "resource/ResourceConcreteLocation.h"
#include "resource/ResourceDirectory.h"
#include "resource/ResourceFramer.h"
#include "resource/StartupFiles.h"
#include "stream/DataStream.h"
#include "stream/DataStreamBuffer.h"

namespace {

using FileManager = NetworkCloudSyncFileManager;
using Json = NetworkJsonValue;

// A string member, or null when missing or of another type.
const Json* StringMember(const Json& object, const char* name) {
    const Json* value = object.Find(name);
    return value != nullptr && value->IsString() ? value : nullptr;
}

const Json* IntegerMember(const Json& object, const char* name) {
    const Json* value = object.Find(name);
    return value != nullptr && value->IsInteger() ? value : nullptr;
}

String TextOf(const Json* value) {
    if (value == nullptr) return String();
    return String(value->GetText().data(), static_cast<String::size_type>(value->GetText().size()));
}

bool Equals(const Json* value, const String& text) {
    return value != nullptr && value->GetText().size() == text.size() &&
           std::memcmp(value->GetText().data(), text.data(), text.size()) == 0;
}

const char kCloudUserName[] = "<CloudUser>/";
const char kCloudUserSpaceName[] = "<CloudUserSpace>/";
const char kToolName[] = "<Tool>/";

// The folder behind a location registered under the name; else, given a path, a new location over that
// folder (made when missing). An empty path never stands for the working folder: no location then.
Ptr<ResourceDirectory> CloudFolder(const char* locationName, const String& path) {
    Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation::Find(Symbol(locationName));
    if (!location && !path.empty()) {
        Ptr<ResourceDirectory> directory = ResourceDirectory::Create(path, true, eResourceFolder_UserData);
        if (directory) location = ResourceLocationFactory::CreateDirectory(Symbol(locationName), directory);
    }
    ResourceDirectory* folder = location ? ResourceConcreteLocation_Directory::FolderOf(location.get()) : nullptr;
    return Ptr<ResourceDirectory>(folder);
}

void InitializeEngineStep() {
    NetworkCloudSync::Initialize();
}
void UpdateEngineStep() {
    if (NetworkCloudSync* sync = NetworkCloudSync::Get()) sync->Update();
}
void ShutdownEngineStep() {
    NetworkCloudSync::Shutdown();
}
void FileManagerInitializeEngineStep() {
    FileManager::Initialize();
}
void FileManagerUpdateEngineStep() {
    if (FileManager* files = FileManager::Get()) files->Update();
}
void FileManagerShutdownEngineStep() {
    FileManager::Shutdown();
}

// A server hash as the transfers compute digests: in lower case.
String LoweredHash(const Json* hash) {
    String text = TextOf(hash);
    for (String::size_type i = 0; i < text.size(); ++i)
        if (text[i] >= 'A' && text[i] <= 'F') text[i] = char(text[i] - 'A' + 'a');
    return text;
}

// Whether an entry may start a download: one asked for, or a conflict that can be resolved by one.
bool MayDownload(const Json& entry) {
    const Json* action = StringMember(entry, "action");
    if (action == nullptr) return false;
    if (action->GetText() == "download") return true;
    const Json* url = StringMember(entry, "downloadurl");
    return action->GetText() == "conflict" && url != nullptr && !url->GetText().empty();
}

// A "serversize" a transfer can be bounded by: above 0 and within the transfers' 32-bit sizes.
bool HasTransferSize(const Json& entry) {
    const Json* size = IntegerMember(entry, "serversize");
    return size != nullptr && size->GetInteger() > 0 && size->GetInteger() <= INT32_MAX;
}

// One "files" entry, checked before anything is applied.
struct AnswerEntry {
    const Json* mpEntry = nullptr;
    String mFileName;
};

}  // namespace

void NetworkCloudSync::Initialize() {
    if (sgInstance == nullptr) sgInstance = new NetworkCloudSync();
    sgInstance->ProcessLocalLocations();
}

void NetworkCloudSync::InstallEngineServices(bool install) {
    EngineServices::Install("NetworkCloudSync::Initialize", install ? &InitializeEngineStep : nullptr);
    EngineServices::Install("NetworkCloudSyncFileManager::Initialize",
                            install ? &FileManagerInitializeEngineStep : nullptr);
    EngineServices::Install("NetworkCloudSync::Update", install ? &UpdateEngineStep : nullptr);
    EngineServices::Install("NetworkCloudSyncFileManager::Update",
                            install ? &FileManagerUpdateEngineStep : nullptr);
    EngineServices::Install("NetworkCloudSyncFileManager::Shutdown",
                            install ? &FileManagerShutdownEngineStep : nullptr);
    EngineServices::Install("NetworkCloudSync::Shutdown", install ? &ShutdownEngineStep : nullptr);
}

bool NetworkCloudSync::IsBusy(const CloudLocation& location) {
    return location.mbRequestPending || location.mTransferCount != 0 ||
           (location.mFlags & CloudLocation::eFlag_Transferring) != 0;
}

void NetworkCloudSync::ProcessLocalLocations() {
    const String executable = GameEngine::GetExecutable().FileName();
    VHPlatform* platform = VHPlatform::Get();
    const String userPath = platform != nullptr ? platform->GetUserLocation(executable) : String();
    String volatilePath = platform != nullptr ? platform->GetVolatileLocation(executable) : String();
    if (!volatilePath.empty()) volatilePath += "Net/";
    const Ptr<ResourceDirectory> user = CloudFolder(kCloudUserName, userPath);
    const Ptr<ResourceDirectory> space = CloudFolder(kCloudUserSpaceName, volatilePath);
    // The file manager works in "<CloudUserSpace>/" once it is there.
    FileManager::Initialize();
    mpCloudUserDirectory = user;
    mpCloudUserSpaceDirectory = space;
    mVolatilePath = space ? space->GetPath() : String();

    const Ptr<ResourceConcreteLocation> userLocation = ResourceConcreteLocation::Find(Symbol(kCloudUserName));
    if (!userLocation) return;
    // The stored manifests are the cloud code's own files: listed and read by it alone.
    const EngineFileReader reader(EngineFileWriter::kCloud);
    const StringMask mask("*.mft");
    Set<String> names;
    // Manifests an older build kept beside the files move to their own folder first; the folder is made by
    // the first manifest written.
    userLocation->GetResourceNames(names, &mask);
    for (const String& file : names) MoveOldManifest(file);
    const Ptr<ResourceDirectory> manifests = GetManifestFolder(false);
    if (!manifests) return;
    names.clear();
    manifests->GetResourceNames(names, &mask);
    for (const String& file : names) {
        // The location name is the file name without ".mft"; a name that is no plain name has no location.
        String name = file;
        if (name.size() <= 4) continue;
        name.resize(name.size() - 4);
        if (!CloudLocation::IsPlainName(name.data(), name.size())) continue;
        // Started again while a transaction of the location runs: its record stays as it is.
        if (const CloudLocation* known = GetLocationData(name); known != nullptr && IsBusy(*known)) continue;
        CloudLocation location(name);
        if (UpdateLocalFromManifestOnDisk(location, user, space)) {
            auto it = mLocations.find(name);
            if (it != mLocations.end()) {
                if (it->second.mpDirectory) it->second.mpDirectory->Disable();
                it->second = std::move(location);
            } else {
                mLocations.emplace(name, std::move(location));
            }
        }
    }
}

bool NetworkCloudSync::UpdateLocalFromManifestOnDisk(CloudLocation& location,
                                                     const Ptr<ResourceDirectory>& userDirectory,
                                                     const Ptr<ResourceDirectory>& spaceDirectory) {
    location.mAction = CloudLocation::eCloudAction_Commit;
    String manifest;
    const bool replayed =
        GetManifestFromDisk(location, manifest) && UpdateLocalFromManifest(location, manifest, true, true);
    if (replayed) {
        location.UpdateLastSyncHashes();
        location.SetDirectories(userDirectory, spaceDirectory);
        location.FinishCommitOnClient();
    }
    location.mAction = CloudLocation::eCloudAction_None;
    return replayed;
}

bool NetworkCloudSync::RefreshLocation(const String& name, CloudLocation::CloudType kind,
                                       const Set<String>& masks) {
    auto it = mLocations.find(name);
    if (it != mLocations.end() && IsBusy(it->second)) return false;
    if (it == mLocations.end()) it = mLocations.emplace(name, CloudLocation()).first;
    CloudLocation& location = it->second;
    location.mbMounted = false;
    if (location.mType == CloudLocation::eCloudType_None) {
        location.mType = kind;
        location.mName = name;
        location.mbReservedName = CloudLocation::IsReservedName(name);
    }
    if (kind == CloudLocation::eCloudType_UserDataSync || kind == CloudLocation::eCloudType_UserDataStore ||
        kind == CloudLocation::eCloudType_ToolSync) {
        const Ptr<ResourceConcreteLocation> concrete = ResourceConcreteLocation::Find(
            Symbol(kind == CloudLocation::eCloudType_ToolSync ? kToolName : kCloudUserName));
        if (!concrete) return false;
        if (location.mpDirectory) location.mpDirectory->Disable();
        location.mConcreteLocationName = concrete->GetName();
        location.mpDirectory = ResourceDirectory_CloudSync::Create(mpCloudUserDirectory, location.mName);
        Set<String> names;
        if (masks.empty()) {
            concrete->GetResourceNames(names, nullptr);
        } else {
            for (const String& pattern : masks) {
                const StringMask mask(pattern);
                concrete->GetResourceNames(names, &mask);
            }
        }
        location.mMasks = masks;
        for (const String& file : names) {
            // The engine's own files of the folder are never synchronized, nor start-up files (which the
            // folder is no place for).
            if (CloudLocation::IsEngineFileName(file.data(), file.size()) || StartupFiles::IsStartupFileName(file))
                continue;
            CloudLocation::CloudFileInfo& info = location.mFiles[file];
            if (info.mFileName.empty()) info.mFileName = file;
            if (info.mPrevHash == FileManager::kHashUnknown) info.mPrevHash = String();
        }
    } else if (kind == CloudLocation::eCloudType_ContentPatch || kind == CloudLocation::eCloudType_ContentDLC) {
        FileManager* files = FileManager::Get();
        const Ptr<ResourceConcreteLocation> working = files != nullptr ? files->GetWorkingLocation() : nullptr;
        if (!working || !mpCloudUserSpaceDirectory) return false;
        if (location.mpDirectory) location.mpDirectory->Disable();
        location.mConcreteLocationName = working->GetName();
        location.mpDirectory = ResourceDirectory_CloudSync::Create(mpCloudUserSpaceDirectory, location.mName);
    }
    location.mServerErrorCount = 0;
    location.mServerConflictCount = 0;
    location.mTransferCount = 0;
    location.mTotalBytes = 0;
    location.mTransferredBytes = 0;
    return true;
}

bool NetworkCloudSync::DeleteLocation(const String& name) {
    auto it = mLocations.find(name);
    if (it == mLocations.end()) return true;
    CloudLocation& location = it->second;
    if (IsBusy(location)) return false;
    if (location.mType == CloudLocation::eCloudType_ContentDLC) {
        if (const Ptr<ResourceConcreteLocation> concrete =
                ResourceConcreteLocation::Find(location.mConcreteLocationName)) {
            for (const auto& entry : location.mFiles) {
                const String& file = entry.second.mFileName;
                if (!file.empty() && concrete->HasResource(Symbol(file)))
                    FileManager::DeleteResource(concrete, file);
            }
        }
    }
    const String manifest = CloudLocation::GetManifestName(location.mName);
    if (MoveOldManifest(manifest))
        if (const Ptr<ResourceDirectory> folder = GetManifestFolder(false)) {
            const EngineFileWriter writer(EngineFileWriter::kCloud);
            folder->DeleteResource(Symbol(manifest));
        }
    // A mounted directory stays with the framer, where it now serves nothing.
    if (location.mpDirectory) location.mpDirectory->Disable();
    mLocations.erase(it);
    return true;
}

void NetworkCloudSync::MountLocation(const String& name) {
    CloudLocation* location = GetLocationData(name);
    if (location != nullptr) location->MountResourceDirectory();
}

void NetworkCloudSync::MountAll() {
    for (auto& entry : mLocations) {
        CloudLocation& location = entry.second;
        if (!location.mbMounted && (location.mFlags & CloudLocation::eFlag_TransferFailed) == 0)
            MountLocation(entry.first);
    }
}

uint64_t NetworkCloudSync::GetSizeOfLocalData(const String& name) {
    CloudLocation* location = GetLocationData(name);
    if (location == nullptr) return 0;
    UpdateLocationData(*location, true);
    uint64_t size = 0;
    for (const auto& entry : location->mFiles)
        if (entry.second.mSize > 0) size += static_cast<uint64_t>(entry.second.mSize);
    return size;
}

String NetworkCloudSync::_GetContentPatchPath() const {
    FileManager* files = FileManager::Get();
    const Ptr<ResourceConcreteLocation> working = files != nullptr ? files->GetWorkingLocation() : nullptr;
    if (!working) return String();
    if (working->GetName() == Symbol(kCloudUserSpaceName)) return mVolatilePath;
    VHPlatform* platform = VHPlatform::Get();
    ResourceDirectory* save = platform != nullptr ? platform->GetSaveDirectory() : nullptr;
    return save != nullptr ? save->GetPath() : String();
}

void NetworkCloudSync::Shutdown() {
    delete sgInstance;
    sgInstance = nullptr;
}

NetworkCloudSync::~NetworkCloudSync() {
    for (auto& entry : mLocations)
        if (entry.second.mpDirectory) entry.second.mpDirectory->Disable();
}

CloudLocation* NetworkCloudSync::GetLocationData(const String& name) {
    auto it = mLocations.find(name);
    return it != mLocations.end() ? &it->second : nullptr;
}

const CloudLocation* NetworkCloudSync::GetLocationData(const String& name) const {
    auto it = mLocations.find(name);
    return it != mLocations.end() ? &it->second : nullptr;
}

CloudLocation& NetworkCloudSync::AddLocation(const String& name) {
    auto it = mLocations.find(name);
    if (it == mLocations.end()) it = mLocations.emplace(name, CloudLocation(name)).first;
    return it->second;
}

bool NetworkCloudSync::UpdateLocationData(CloudLocation& location, bool sizesOnly) {
    const Ptr<ResourceConcreteLocation> concrete =
        ResourceConcreteLocation::Find(location.mConcreteLocationName);
    if (!concrete) return false;
    for (auto& entry : location.mFiles)
        if (entry.second.mPendingAction != FileManager::eCloudFileAction_DeleteOnServer)
            FileManager::UpdateFileData(&entry.second, concrete, sizesOnly);
    location.mFlags &= ~CloudLocation::eFlag_Failed;
    return true;
}

bool NetworkCloudSync::UpdateLocalFromManifest(CloudLocation& location, const String& answer,
                                               bool keepPendingOnConflict, bool storedManifest) {
    const std::unique_ptr<Json> root = Json::Parse(answer.data(), answer.size());
    return UpdateLocalFromManifest(location, root.get(), keepPendingOnConflict, storedManifest);
}

bool NetworkCloudSync::UpdateLocalFromManifest(CloudLocation& location, const NetworkJsonValue* root,
                                               bool keepPendingOnConflict, bool storedManifest) {
    if (root == nullptr || !root->IsObject()) return false;
    const Json& top = *root;
    const Json* name = StringMember(top, "location");
    if (!Equals(name, location.mName) ||
        !CloudLocation::IsPlainName(location.mName.data(), location.mName.size()))
        return false;
    if (location.mRequestId != 0) {
        const Json* id = IntegerMember(top, "requestid");
        if (id == nullptr || id->GetInteger() != location.mRequestId) return false;
    }
    const Json* status = StringMember(top, "status");
    if (status == nullptr || status->GetText() != "success") return false;
    const Json* errors = IntegerMember(top, "errors");
    const Json* conflicts = IntegerMember(top, "conflicts");
    const Json* numFiles = IntegerMember(top, "numfiles");
    if (errors == nullptr || conflicts == nullptr || numFiles == nullptr) return false;
    const Json* typeName = StringMember(top, "type");
    if (typeName == nullptr) return false;
    const CloudLocation::CloudType type =
        CloudLocation::GetCloudTypeFromName(typeName->GetText().data(), typeName->GetText().size());
    if (type == CloudLocation::eCloudType_None) return false;
    if (location.mType != CloudLocation::eCloudType_None && type != location.mType) return false;

    const Json* files = top.Find("files");
    std::vector<AnswerEntry> entries;
    if (numFiles->GetInteger() != 0) {
        if (files == nullptr || !files->IsArray() ||
            static_cast<long long>(files->GetElements().size()) != numFiles->GetInteger())
            return false;
        // Files are found by symbol: names are told apart by theirs, not by their letters.
        std::set<Symbol> seen, recorded;
        for (const auto& [known, info] : location.mFiles) recorded.insert(Symbol(known));
        for (const auto& element : files->GetElements()) {
            if (!element->IsObject()) return false;
            const Json* fileName = StringMember(*element, "filename");
            if (fileName == nullptr ||
                !CloudLocation::IsPlainName(fileName->GetText().data(), fileName->GetText().size()))
                return false;
            const String name = TextOf(fileName);
            // A stored manifest of an older build may list the engine's own files, or a name made to share
            // one's symbol: they are dropped, the rest of the location kept.
            if (storedManifest && (CloudLocation::IsEngineFileName(name.data(), name.size()) ||
                                   ResourceConcreteLocation::IsEngineFileTwin(name) ||
                                   StartupFiles::IsStartupFileName(name)))
                continue;
            // Only the files the request listed or the location's masks take in, never the engine's own;
            // and each symbol once (the folders find a file by the symbol of its name, which ignores case
            // and can be made to collide).
            const Symbol symbol(name);
            if (!location.MayNameFile(name) || !seen.insert(symbol).second) return false;
            // A record's file under another spelling, or another name of its symbol, would be a second
            // record of one file.
            if (location.mFiles.find(name) == location.mFiles.end() && recorded.count(symbol) != 0) return false;
            // The server hash names a staged download: a plain name, and 32 hexadecimal digits when given.
            String serverHash;
            if (const Json* hash = StringMember(*element, "serverhash")) {
                const std::string& text = hash->GetText();
                if (!text.empty() && text != "unknown" &&
                    !CloudLocation::IsHashText(text.data(), text.size()))
                    return false;
                serverHash = LoweredHash(hash);
            }
            // Every file the entry may become must be the file its symbol finds.
            if (!location.MayTakeFileNames(name, serverHash, type)) return false;
            // A download is bounded by the size it is announced with: one that may become a transfer needs a
            // positive size. A stored manifest's replay (a record new to a commit) starts none.
            const auto known = location.mFiles.find(name);
            const bool replayed = location.mAction == CloudLocation::eCloudAction_Commit &&
                                  (known == location.mFiles.end() ||
                                   known->second.mAction == FileManager::eCloudFileAction_Invalid);
            if (!replayed && MayDownload(*element) && !HasTransferSize(*element)) return false;
            entries.push_back(AnswerEntry{element.get(), name});
        }
    } else if (files != nullptr && !files->IsNull() && !(files->IsArray() && files->GetElements().empty())) {
        return false;
    }

    location.mType = type;
    location.mServerErrorCount = static_cast<int32_t>(errors->GetInteger());
    location.mServerConflictCount = static_cast<int32_t>(conflicts->GetInteger());
    bool workToDo = false;
    for (const AnswerEntry& entry : entries) {
        const Json& element = *entry.mpEntry;
        CloudLocation::CloudFileInfo& info = location.mFiles[entry.mFileName];
        if (info.mFileName.empty()) info.mFileName = entry.mFileName;
        info.mUploadURL = TextOf(StringMember(element, "uploadurl"));
        info.mDownloadURL = TextOf(StringMember(element, "downloadurl"));
        info.mHandlerId = TextOf(StringMember(element, "handlerid"));
        // Hashes compare without case: a digest is kept in lower case, as the transfers compute it.
        info.mServerHash = LoweredHash(StringMember(element, "serverhash"));
        const Json* serverSize = IntegerMember(element, "serversize");
        info.mServerSize = serverSize != nullptr ? serverSize->GetInteger() : 0;
        const Json* serverTime = IntegerMember(element, "serverfiletime");
        info.mServerFileTime = serverTime != nullptr ? serverTime->GetInteger() : 0;
        FileManager::CloudFileActionEnum action = FileManager::eCloudFileAction_Invalid;
        if (const Json* actionName = StringMember(element, "action"))
            action = FileManager::GetFileActionFromName(actionName->GetText().data(),
                                                        actionName->GetText().size());
        if (location.mAction == CloudLocation::eCloudAction_Commit) {
            if (info.mAction == FileManager::eCloudFileAction_Invalid) {
                info.mAction = action;
                info.mPendingAction = FileManager::eCloudFileAction_NoAction;
            } else {
                info.mPendingAction = action;
            }
        } else {
            if (action == FileManager::eCloudFileAction_Conflict &&
                (info.mPendingAction == FileManager::eCloudFileAction_DeleteOnServer ||
                 keepPendingOnConflict))
                action = info.mPendingAction;
            info.mPendingAction = action;
            if (location.mAction == CloudLocation::eCloudAction_Sync) info.mAction = action;
        }
        if (action == FileManager::eCloudFileAction_Upload ||
            action == FileManager::eCloudFileAction_Download ||
            action == FileManager::eCloudFileAction_Delete)
            workToDo = true;
    }
    if (workToDo) location.mFlags |= CloudLocation::eFlag_WorkToDo;
    return true;
}

bool NetworkCloudSync::ReadManifest(const Ptr<DataStream>& stream, String& out, bool& corrupt) {
    const uint64_t size = stream ? stream->GetSize() : 0;
    if (size == 0 || size > NetworkJsonValue::kMaxBytes) {
        corrupt = true;
        return false;
    }
    std::vector<char> buffer(static_cast<size_t>(size) + 1, '\0');
    DataStreamOp op;
    op.mpBuffer = buffer.data();
    op.mSize = static_cast<uint32_t>(size);
    if (!stream->Read(op) || op.mProcessedBytes != size) {
        corrupt = true;
        return false;
    }
    out = String(buffer.data());
    return true;
}

Ptr<ResourceDirectory> NetworkCloudSync::GetManifestFolder(bool create) {
    const Ptr<ResourceConcreteLocation> user = ResourceConcreteLocation::Find(Symbol(kCloudUserName));
    ResourceDirectory* folder = user ? ResourceConcreteLocation_Directory::FolderOf(user.get()) : nullptr;
    if (folder == nullptr) return nullptr;
    String path = folder->GetPath();
    if (!path.empty() && path[path.size() - 1] != '/') path += "/";
    path += kManifestFolderName;
    path += "/";
    return ResourceDirectory::Create(path, create, eResourceFolder_UserData);
}

bool NetworkCloudSync::WriteManifest(const String& name, const String& text) {
    const Ptr<ResourceDirectory> folder = GetManifestFolder(true);
    if (!folder) return false;
    String copy = text;
    DataStreamBuffer source(ResourceAddress(), copy.data(), copy.size());
    const EngineFileWriter writer(EngineFileWriter::kCloud);
    return folder->ReplaceResource(name, source, copy.size());
}

bool NetworkCloudSync::MoveOldManifest(const String& name) {
    const EngineFileReader reader(EngineFileWriter::kCloud);
    const Symbol file(name);
    const Ptr<ResourceDirectory> folder = GetManifestFolder(false);
    const bool held = folder && folder->HasResource(file, nullptr);
    const Ptr<ResourceConcreteLocation> user = ResourceConcreteLocation::Find(Symbol(kCloudUserName));
    // Only the old manifest itself, never another file that shares its symbol.
    if (!user || !user->HasResource(file) || user->GetResourceName(file) != name) return held;
    bool moved = held;
    if (!moved) {
        String text;
        bool corrupt = false;
        moved = ReadManifest(user->Open(file, eResourceAccess_Read, eResourceOpen_Existing), text, corrupt) &&
                WriteManifest(name, text);
        // An empty or unreadable old manifest is deleted as a stored one is.
        if (!moved && !corrupt) return false;
    }
    const EngineFileWriter writer(EngineFileWriter::kCloud);
    user->Delete(file);
    return moved;
}

bool NetworkCloudSync::GetManifestFromDisk(CloudLocation& location, String& out) {
    const String name = CloudLocation::GetManifestName(location.mName);
    if (!MoveOldManifest(name)) return false;
    return GetManifestFromDisk(GetManifestFolder(false), name, out);
}

bool NetworkCloudSync::GetManifestFromDisk(const Ptr<ResourceDirectory>& directory, const String& fileName,
                                           String& out) {
    if (!directory) return false;
    const Symbol file(fileName);
    const EngineFileReader reader(EngineFileWriter::kCloud);
    if (!directory->HasResource(file, nullptr)) return false;
    bool corrupt = false;
    const bool read = ReadManifest(
        directory->OpenResource(file, eResourceAccess_Read, eResourceOpen_Existing), out, corrupt);
    if (corrupt) {
        const EngineFileWriter writer(EngineFileWriter::kCloud);
        directory->DeleteResource(file);
    }
    return read;
}
