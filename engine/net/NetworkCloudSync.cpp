#include "net/NetworkCloudSync.h"

#include <cstring>
#include <vector>

#include "net/NetworkJsonValue.h"
#include "resource/ResourceConcreteLocation.h"
#include "resource/ResourceDirectory.h"
#include "stream/DataStream.h"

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

// One "files" entry, checked before anything is applied.
struct AnswerEntry {
    const Json* mpEntry = nullptr;
    String mFileName;
};

}  // namespace

void NetworkCloudSync::Initialize() {
    if (sgInstance == nullptr) sgInstance = new NetworkCloudSync();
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
                                               bool keepPendingOnConflict) {
    const std::unique_ptr<Json> root = Json::Parse(answer.data(), answer.size());
    if (!root || !root->IsObject()) return false;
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
        for (const auto& element : files->GetElements()) {
            if (!element->IsObject()) return false;
            const Json* fileName = StringMember(*element, "filename");
            if (fileName == nullptr ||
                !CloudLocation::IsPlainName(fileName->GetText().data(), fileName->GetText().size()))
                return false;
            // The server hash names a staged download: a plain name, and 32 hexadecimal digits when given.
            if (const Json* hash = StringMember(*element, "serverhash")) {
                const std::string& text = hash->GetText();
                if (!text.empty() && text != "unknown" &&
                    !CloudLocation::IsHashText(text.data(), text.size()))
                    return false;
            }
            entries.push_back(AnswerEntry{element.get(), TextOf(fileName)});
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
        info.mServerHash = TextOf(StringMember(element, "serverhash"));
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

bool NetworkCloudSync::GetManifestFromDisk(CloudLocation& location, String& out) {
    const Ptr<ResourceConcreteLocation> user = ResourceConcreteLocation::Find(Symbol("<CloudUser>/"));
    if (!user) return false;
    const Symbol file(CloudLocation::GetManifestName(location.mName));
    if (!user->HasResource(file)) return false;
    bool corrupt = false;
    const bool read =
        ReadManifest(user->Open(file, eResourceAccess_Read, eResourceOpen_Existing), out, corrupt);
    if (corrupt) user->Delete(file);
    return read;
}

bool NetworkCloudSync::GetManifestFromDisk(const Ptr<ResourceDirectory>& directory, const String& fileName,
                                           String& out) {
    if (!directory) return false;
    const Symbol file(fileName);
    if (!directory->HasResource(file, nullptr)) return false;
    bool corrupt = false;
    const bool read = ReadManifest(
        directory->OpenResource(file, eResourceAccess_Read, eResourceOpen_Existing), out, corrupt);
    if (corrupt) directory->DeleteResource(file);
    return read;
}
