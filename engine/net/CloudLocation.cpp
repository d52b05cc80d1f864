#include "net/CloudLocation.h"

#include <cstring>
#include <utility>

#include "foundation/Metrics.h"
#include "foundation/text/StringMask.h"
#include "net/CloudEvent.h"
#include "net/NetworkCloudSync.h"
#include "resource/ResourceConcreteLocation.h"
#include "resource/ResourceFramer.h"
#include "resource/StartupFiles.h"
#include "stream/DataStreamBuffer.h"
#include "stream/JsonText.h"

namespace {

using FileManager = NetworkCloudSyncFileManager;

const char kCloudUser[] = "<CloudUser>/";

const char* const kCloudTypeNames[6] = {nullptr,        "userdatasync", "userdatastore",
                                        "contentpatch", "contentdlc",   "toolsync"};

// A string member value: the text up to its first NUL.
void WriteText(JsonTextWriter& writer, const String& text) {
    writer.String(text.c_str(), std::strlen(text.c_str()));
}

void WriteKey(JsonTextWriter& writer, const char* key) {
    writer.String(key, std::strlen(key));
}

void AppendWritten(const JsonTextWriter& writer, String& out) {
    size_t length = 0;
    const char* text = writer.GetText(&length);
    if (text != nullptr) out.append(text, static_cast<String::size_type>(length));
}

}  // namespace

const char* const CloudLocation::cloudActionNames[4] = {"none", "Sync", "Resync", "Commit"};

const char* CloudLocation::GetCloudTypeName(int32_t type) {
    return type >= 1 && type <= 5 ? kCloudTypeNames[type] : nullptr;
}

CloudLocation::CloudType CloudLocation::GetCloudTypeFromName(const char* text, size_t length) {
    for (int32_t type = 1; type <= 5; ++type)
        if (std::strlen(kCloudTypeNames[type]) == length &&
            std::memcmp(kCloudTypeNames[type], text, length) == 0)
            return static_cast<CloudType>(type);
    return eCloudType_None;
}

const char* CloudLocation::GetCloudActionName(int32_t action) {
    return action >= 0 && action <= 3 ? cloudActionNames[action] : "???";
}

bool CloudLocation::IsReservedName(const String& name) {
    return name == String("cloud_save_slot_location") || name == String("cloud_sync_test");
}

bool CloudLocation::IsPlainName(const char* text, size_t length) {
    if (length == 0 || length > 255) return false;
    if ((length == 1 && text[0] == '.') || (length == 2 && text[0] == '.' && text[1] == '.')) return false;
    for (size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') return false;
    }
    return true;
}

bool CloudLocation::IsHashText(const char* text, size_t length) {
    if (length != 32) return false;
    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

bool CloudLocation::IsEngineFileName(const char* text, size_t length) {
    // The one table of the engine's files, whole names and families, is the folders' own.
    return ResourceConcreteLocation::IsEngineFileName(text, length);
}

bool CloudLocation::MayNameFile(const String& name) const {
    if (IsEngineFileName(name.data(), name.size())) return false;
    // Code and configuration come from the game's own sets alone: the user's folder holds none.
    if (StartupFiles::IsStartupFileName(name)) return false;
    if (mMasks.empty() || mFiles.find(name) != mFiles.end()) return true;
    for (const String& pattern : mMasks)
        if (StringMask(pattern) == name) return true;
    return false;
}

bool CloudLocation::MayTakeFileNames(const String& name, const String& serverHash, CloudType type) const {
    const auto mayTake = [](const Ptr<ResourceConcreteLocation>& folder, const String& file) {
        return folder ? folder->MayTakeName(file) : !ResourceConcreteLocation::IsEngineFileTwin(file);
    };
    if (!mayTake(ResourceConcreteLocation::Find(mConcreteLocationName), name)) return false;
    NetworkCloudSyncFileManager* files = NetworkCloudSyncFileManager::Get();
    const Ptr<ResourceConcreteLocation> working = files != nullptr ? files->GetWorkingLocation() : nullptr;
    String marker(kDeletingMarkerPrefix);
    marker += name;
    if (!mayTake(working, marker)) return false;
    if (serverHash.empty()) return true;
    CloudFileInfo staged;
    staged.mFileName = name;
    staged.mServerHash = serverHash;
    const String download = FileManager::GetDownloadName(staged, type);
    return download.empty() || mayTake(working, download);
}

String CloudLocation::GetManifestName(const String& location) {
    String name = location;
    name += ".mft";
    return name;
}

CloudLocation::CloudLocation(const String& name) : mName(name), mbReservedName(IsReservedName(name)) {}

CloudLocation::CloudLocation(const CloudLocation& other) : mFiles(other.mFiles) {
    CopyFieldsFrom(other);
}

CloudLocation& CloudLocation::operator=(const CloudLocation& other) {
    if (this != &other) {
        mFiles = other.mFiles;
        CopyFieldsFrom(other);
    }
    return *this;
}

CloudLocation& CloudLocation::operator=(CloudLocation&& other) {
    if (this != &other) {
        mFiles.clear();
        mFiles.swap(other.mFiles);
        CopyFieldsFrom(other);
    }
    return *this;
}

CloudLocation::~CloudLocation() = default;

void CloudLocation::CopyFieldsFrom(const CloudLocation& other) {
    mName = other.mName;
    mbReservedName = other.mbReservedName;
    mConcreteLocationName = other.mConcreteLocationName;
    mMasks = other.mMasks;
    mRequestId = other.mRequestId;
    mServerErrorCount = other.mServerErrorCount;
    mServerConflictCount = other.mServerConflictCount;
    mCommitAttempts = other.mCommitAttempts;
    mFlags = other.mFlags;
    mLastError = other.mLastError;
    mTransactionStart = other.mTransactionStart;
    mSuspendedAt = other.mSuspendedAt;
    mAction = other.mAction;
    mType = other.mType;
    mpDirectory = other.mpDirectory;
    mbMounted = other.mbMounted;
    mbCancelled.store(other.mbCancelled.load());
    mbLockedOut = other.mbLockedOut;
    mbLocalDataChanged = other.mbLocalDataChanged;
    mbStartSyncSession = other.mbStartSyncSession;
    mbNewSyncSession = other.mbNewSyncSession;
    mbProcessAnswer = other.mbProcessAnswer;
    mCallbacks = other.mCallbacks;
    mTransferCount = other.mTransferCount;
    mTotalBytes = other.mTotalBytes;
    mTransferredBytes.store(other.mTransferredBytes.load());
    mRequestBody = other.mRequestBody;
    mbRequestPending = other.mbRequestPending;
}

bool CloudLocation::GenerateManifestFromLocal(String& out) const {
    const Ptr<ResourceConcreteLocation> concrete = ResourceConcreteLocation::Find(mConcreteLocationName);
    JsonTextWriter writer;
    writer.BeginMap();
    if (const char* type = GetCloudTypeName(mType)) {
        WriteKey(writer, "type");
        WriteKey(writer, type);
    }
    WriteKey(writer, "location");
    WriteText(writer, mName);
    WriteKey(writer, "status");
    WriteKey(writer, "success");
    WriteKey(writer, "numfiles");
    writer.Integer(static_cast<long long>(mFiles.size()));
    WriteKey(writer, "conflicts");
    writer.Integer(0);
    WriteKey(writer, "errors");
    writer.Integer(0);
    WriteKey(writer, "files");
    writer.BeginArray();
    for (const auto& [name, info] : mFiles) {
        // A file that exists but is empty is not described; it still counts in "numfiles".
        if (info.mSize == 0 && concrete && concrete->HasResource(Symbol(info.mFileName))) continue;
        writer.BeginMap();
        WriteKey(writer, "action");
        WriteKey(writer, FileManager::GetFileActionName(info.mAction));
        WriteKey(writer, "filename");
        WriteText(writer, info.mFileName);
        WriteKey(writer, "hash");
        WriteText(writer, info.mHash);
        WriteKey(writer, "size");
        writer.Integer(info.mSize);
        WriteKey(writer, "filetime");
        writer.Integer(info.mFileTime);
        WriteKey(writer, "prevfiletime");
        writer.Integer(info.mPrevFileTime);
        WriteKey(writer, "prevhash");
        WriteText(writer, info.mPrevHash);
        WriteKey(writer, "serverhash");
        WriteText(writer, info.mServerHash);
        if (const char* state = FileManager::GetFileStateName(info.mState)) {
            WriteKey(writer, "state");
            WriteKey(writer, state);
        }
        writer.EndMap();
    }
    writer.EndArray();
    writer.EndMap();
    AppendWritten(writer, out);
    return true;
}

bool CloudLocation::GenerateCloudRequest(String& out) {
    if (mAction == eCloudAction_None || mType == eCloudType_None) return false;
    if (mbStartSyncSession && mAction != eCloudAction_Sync) return false;
    for (const auto& entry : mFiles)
        if (entry.second.mState == FileManager::eCloudFileState_Unknown) return false;
    String manifest;
    GenerateManifestFromLocal(manifest);
    ++mRequestId;
    JsonTextWriter writer;
    writer.BeginMap();
    WriteKey(writer, "action");
    WriteKey(writer, GetCloudActionName(mAction));
    WriteKey(writer, "start_sync_session");
    writer.Bool(mbStartSyncSession);
    WriteKey(writer, "disable_sync_lock");
    writer.Bool(false);
    WriteKey(writer, "disable_transactions");
    writer.Bool(false);
    WriteKey(writer, "requestid");
    writer.Integer(mRequestId);
    WriteKey(writer, "request");
    writer.BeginMap();
    writer.EndMap();
    writer.EndMap();
    String request;
    AppendWritten(writer, request);
    // The empty "request" object is the only "{}" in the text: the manifest takes its place.
    const String::size_type at = request.find(std::string_view("{}"));
    if (at != String::npos) {
        String joined(request.data(), at);
        joined += manifest;
        joined.append(request.data() + at + 2, request.size() - at - 2);
        request = joined;
    }
    out += request;
    return true;
}

void CloudLocation::SetDirectories(const Ptr<ResourceDirectory>& userDirectory,
                                   const Ptr<ResourceDirectory>& contentDirectory) {
    Ptr<ResourceConcreteLocation> concrete;
    Ptr<ResourceDirectory> wrapped;
    if (mType == eCloudType_UserDataSync || mType == eCloudType_UserDataStore) {
        concrete = ResourceConcreteLocation::Find(Symbol(kCloudUser));
        wrapped = userDirectory;
    } else if (mType == eCloudType_ContentPatch || mType == eCloudType_ContentDLC) {
        if (NetworkCloudSyncFileManager* files = NetworkCloudSyncFileManager::Get())
            concrete = files->GetWorkingLocation();
        wrapped = contentDirectory;
    }
    if (!concrete || !wrapped) {
        mpDirectory = nullptr;
        return;
    }
    mConcreteLocationName = concrete->GetName();
    mpDirectory = ResourceDirectory_CloudSync::Create(wrapped, mName);
    MountResourceDirectory();
}

void CloudLocation::MountResourceDirectory() {
    if (!mpDirectory) return;
    ResourceFramer* framer = ResourceFramer::Get();
    if (framer == nullptr) return;
    // Cloud content is data only: the framer runs no descriptor of an unverified cloud folder.
    framer->QueueGameDataDirectory(Ptr<ResourceDirectory>(mpDirectory.get()),
                                   ResourceFramer::FolderOrigin::kCloud, false);
    mbMounted = true;
}

void CloudLocation::SaveHashesForCommit() {
    for (auto& entry : mFiles) entry.second.mSavedPrevHash = entry.second.mPrevHash;
}

void CloudLocation::PrepareHashesForCommit() {
    for (auto& entry : mFiles) {
        CloudFileInfo& info = entry.second;
        info.mPrevHash = info.mSavedPrevHash;
        if (info.mPendingAction == FileManager::eCloudFileAction_NoAction ||
            info.mPendingAction == FileManager::eCloudFileAction_Download)
            info.mHash = info.mServerHash;
        else if (info.mPendingAction == FileManager::eCloudFileAction_Delete)
            info.mHash = String();
    }
}

void CloudLocation::UpdateLastSyncHashes() {
    for (auto& entry : mFiles) {
        CloudFileInfo& info = entry.second;
        if (info.mPendingAction == FileManager::eCloudFileAction_NoAction)
            info.mPrevHash = info.mServerHash;
        else if (info.mPendingAction == FileManager::eCloudFileAction_Delete ||
                 info.mPendingAction == FileManager::eCloudFileAction_Deleted)
            info.mPrevHash = String();
    }
}

void CloudLocation::ClearDeletedServerHashes() {
    for (auto& entry : mFiles)
        if (entry.second.mPendingAction == FileManager::eCloudFileAction_Deleted)
            entry.second.mServerHash = String();
}

void CloudLocation::ResetTransaction(bool startSyncSession) {
    mTransactionStart = TimeStamp::GetCycles();
    mSuspendedAt = 0;
    mbCancelled = false;
    mbLockedOut = false;
    mbLocalDataChanged = false;
    mbStartSyncSession = startSyncSession;
    mbNewSyncSession = startSyncSession;
    mCommitAttempts = 0;
    mFlags &= ~(eFlag_Failed | eFlag_TransferFailed);
    mLastError = String();
    for (auto& entry : mFiles) {
        entry.second.mPendingAction = FileManager::eCloudFileAction_NoAction;
        entry.second.mAction = FileManager::eCloudFileAction_NoAction;
        entry.second.mWorkState = FileManager::eCloudFileAction_NoAction;
    }
}

bool CloudLocation::HasFileAction(FileAction action) const {
    for (const auto& entry : mFiles)
        if (entry.second.mPendingAction == action) return true;
    return false;
}

bool CloudLocation::CommitOnClient(const String& manifest) {
    // The new manifest goes to a temporary file that replaces the old one only once it is complete, so a
    // failed write keeps the old manifest and the local files as they are. One an older build kept beside
    // the files goes: the manifest folder holds the new one.
    const String name = GetManifestName(mName);
    const bool written = NetworkCloudSync::WriteManifest(name, manifest);
    if (written) NetworkCloudSync::MoveOldManifest(name);
    if (written) FinishCommitOnClient();
    mAction = eCloudAction_None;
    return written;
}

void CloudLocation::FinishCommitOnClient() {
    NetworkCloudSyncFileManager* files = NetworkCloudSyncFileManager::Get();
    const Ptr<ResourceConcreteLocation> working = files != nullptr ? files->GetWorkingLocation() : nullptr;
    const Ptr<ResourceConcreteLocation> destination = ResourceConcreteLocation::Find(mConcreteLocationName);
    if (working) {
        // The deletion markers are the cloud code's own files.
        const EngineFileReader reader(EngineFileWriter::kCloud);
        const bool stagesDownloads = mType == eCloudType_UserDataSync || mType == eCloudType_ContentPatch ||
                                     mType == eCloudType_ToolSync;
        for (auto& entry : mFiles) {
            CloudFileInfo& info = entry.second;
            // The engine's own files and start-up files are never a commit's to replace or delete.
            if (IsEngineFileName(info.mFileName.data(), info.mFileName.size()) ||
                StartupFiles::IsStartupFileName(info.mFileName))
                continue;
            String marker(kDeletingMarkerPrefix);
            marker += info.mFileName;
            if (destination && info.mAction == FileManager::eCloudFileAction_Download && stagesDownloads) {
                const String staged = FileManager::GetDownloadName(info, mType);
                if (!staged.empty())
                    FileManager::MoveResource(working, Symbol(staged), destination, info.mFileName, true);
            } else if (destination && info.mAction == FileManager::eCloudFileAction_Delete &&
                       working->HasResource(Symbol(marker))) {
                FileManager::DeleteResource(destination, info.mFileName);
            }
            if (working->HasResource(Symbol(marker))) {
                const EngineFileWriter writer(EngineFileWriter::kCloud);
                working->Delete(Symbol(marker));
            }
        }
    }
    CloudEvent event(__FILE__, __LINE__, *this, EventKeys::kStatusSuccess);
}

bool CloudLocation::ResolveFileConflict(bool keepLocal) {
    bool resolved = false;
    for (auto& entry : mFiles)
        if (entry.second.ResolveConflictAction(keepLocal)) resolved = true;
    if (!resolved) return false;
    mFlags &= ~eFlag_Failed;
    mFlags |= eFlag_WorkToDo;
    return true;
}
