#include "net/NetworkCloudSyncFileManager.h"

#include <cstring>

#include "foundation/services/ThreadPool.h"
#include "foundation/text/MD5.h"
#include "foundation/threads/Thread.h"
#include "net/CloudLocation.h"
#include "net/NetworkVornholmAPI.h"
#include "resource/HandleBase.h"
#include "resource/HandleObjectInfo.h"
#include "resource/ObjCacheMgr.h"
#include "resource/ResourceConcreteLocation.h"

namespace {

using FileManager = NetworkCloudSyncFileManager;

// The facade's own text for a URL that is not https; an upload to an origin that is not the back end's; a
// download without a size to bound it.
const char kSchemeRefused[] = "Http Scheme Refused";
const char kOriginRefused[] = "Http Origin Refused";
const char kDownloadError[] = "DownloadError";

const char* const kFileStateNames[5] = {nullptr, "new", "changed", "deleted", "unchanged"};

// What the facade's progress function carries to the caller's.
struct CallbackInfo {
    FileManager::CloudFileInfo* mpFileInfo = nullptr;
    FileManager::ProgressFunction mpProgressCallback = nullptr;
    void* mpUserData = nullptr;

    static bool Callback(void* object, uint64_t done, uint64_t total) {
        if (Http::IsStopping()) return true;
        if (total == 0) return false;
        const auto* self = static_cast<const CallbackInfo*>(object);
        if (self->mpProgressCallback == nullptr) return false;
        return self->mpProgressCallback(self->mpFileInfo, done, total, self->mpUserData);
    }
};

// A file address URL: transfers go to verified https only.
bool IsHttpsUrl(const String& url) {
    return url.StartsWithCaseInsensitive("https://");
}

int64_t StreamSize(const Ptr<DataStream>& stream) {
    return stream ? static_cast<int64_t>(stream->GetSize()) : 0;
}

HandleBase FindCached(const Ptr<ResourceConcreteLocation>& location, const String& name) {
    if (ObjCacheMgr::spGlobalObjCache == nullptr || !location) return HandleBase();
    return ObjCacheMgr::spGlobalObjCache->FindCachedObject(
        location->GetResourceAddress().CreateChildAddress(Symbol(name)));
}

bool IsCached(const HandleBase& handle) {
    return !handle.IsEmpty() && !handle.IsNotFound();
}

}  // namespace

const String NetworkCloudSyncFileManager::kHashUnknown("unknown");

const char* const NetworkCloudSyncFileManager::fileActionNames[kFileActionCount] = {
    "invalid",  "noaction",         "upload",  "download", "delete",
    "conflict", "delete_on_server", "deleted", "error"};

const char* NetworkCloudSyncFileManager::GetFileActionName(int32_t action) {
    return action >= 0 && action < kFileActionCount ? fileActionNames[action] : "???";
}

NetworkCloudSyncFileManager::CloudFileActionEnum NetworkCloudSyncFileManager::GetFileActionFromName(
    const char* text, size_t length) {
    for (int32_t action = 0; action < kFileActionCount; ++action)
        if (std::strlen(fileActionNames[action]) == length &&
            std::memcmp(fileActionNames[action], text, length) == 0)
            return static_cast<CloudFileActionEnum>(action);
    return eCloudFileAction_Invalid;
}

const char* NetworkCloudSyncFileManager::GetFileStateName(int32_t state) {
    return state >= 1 && state <= 4 ? kFileStateNames[state] : nullptr;
}

NetworkCloudSyncFileManager::CloudFileInfo::CloudFileInfo()
    : mHash(kHashUnknown), mPrevHash(kHashUnknown), mSavedPrevHash(kHashUnknown), mServerHash(kHashUnknown) {}

bool NetworkCloudSyncFileManager::CloudFileInfo::ResolveConflictAction(bool keepLocal) {
    if (mPendingAction != eCloudFileAction_Conflict) return false;
    const bool hasDownload = !mDownloadURL.empty();
    const bool hasUpload = !mUploadURL.empty();
    const bool hasLocal = !mHash.empty();
    const bool hasServer = !mServerHash.empty();
    if (hasDownload && hasUpload) {
        mPendingAction = keepLocal ? eCloudFileAction_Upload : eCloudFileAction_Download;
    } else if (hasUpload && !hasServer) {
        mPendingAction = keepLocal ? eCloudFileAction_Upload : eCloudFileAction_Delete;
    } else if (hasDownload && !hasLocal) {
        if (keepLocal) {
            mPendingAction = eCloudFileAction_DeleteOnServer;
            mPrevHash = mServerHash;
        } else {
            mPendingAction = eCloudFileAction_Download;
        }
    } else {
        return false;
    }
    mAction = mPendingAction;
    if (mPendingAction == eCloudFileAction_Download) mSize = 0;
    return true;
}

// ---- The manager.

NetworkCloudSyncFileManager::NetworkCloudSyncFileManager() {
    InitializeCriticalSectionAndSpinCount(&mLock, 4000);
}

NetworkCloudSyncFileManager::~NetworkCloudSyncFileManager() {
    DeleteCriticalSection(&mLock);
}

void NetworkCloudSyncFileManager::Initialize() {
    if (spInstance == nullptr) spInstance = new NetworkCloudSyncFileManager();
    spInstance->mpWorkingLocation = ResourceConcreteLocation::Find(Symbol("<CloudUserSpace>/"));
    if (!spInstance->mpWorkingLocation)
        spInstance->mpWorkingLocation = ResourceConcreteLocation::Find(Symbol("<User>/"));
    // An action in progress keeps its item: the worker writes into it until it is done, and Update still owes
    // its completion.
    if (spInstance->mbBusy) return;
    spInstance->mActiveItem.Clear();
    spInstance->mbBusy = false;
}

void NetworkCloudSyncFileManager::Shutdown() {
    NetworkCloudSyncFileManager* manager = spInstance;
    if (manager == nullptr) return;
    spInstance = nullptr;
    // The worker writes into the active item until it says it is done; the facade's stop flag (set earlier in
    // engine shutdown) makes a transfer end at its next progress report.
    bool running = manager->mbBusy && !manager->mActiveItem.mbDone.load(std::memory_order_acquire);
    for (int waited = 0; running && waited < kShutdownWaitMilliseconds; ++waited) {
        Thread::PlatformSleep(1);
        running = !manager->mActiveItem.mbDone.load(std::memory_order_acquire);
    }
    if (running) return;  // still on the worker: the manager is left to it rather than freed under it
    manager->mActiveItem.Clear();
    delete manager;
}

void NetworkCloudSyncFileManager::SubmitFileActionForServer(CloudFileInfo* info, CloudLocation* location,
                                                            const Symbol& locationName,
                                                            CompleteFunction complete,
                                                            ProgressFunction progress, void* userData) {
    CriticalSectionGuard guard(&mLock);
    mQueue.push_back(WorkItem{info, location, locationName, complete, progress, userData});
}

size_t NetworkCloudSyncFileManager::GetQueuedCount() {
    CriticalSectionGuard guard(&mLock);
    return mQueue.size();
}

void NetworkCloudSyncFileManager::Update() {
    CriticalSectionGuard guard(&mLock);
    if (mbBusy && mActiveItem.mbDone.load(std::memory_order_acquire)) {
        mActiveItem.FinishWork();
        mActiveItem.Clear();
        mbBusy = false;
    }
    while (!mbBusy && !mQueue.empty()) {
        const WorkItem item = mQueue.back();
        mQueue.pop_back();
        mActiveItem.mpWorkingLocation = mpWorkingLocation;
        mbBusy = mActiveItem.BeginWork(item);
        if (!mbBusy) {
            mActiveItem.FinishWork();
            mActiveItem.Clear();
        }
    }
}

// ---- One action.

NetworkCloudSyncFileManager::ActiveWorkItem::ActiveWorkItem() {
    mContent.reserve(32768);
}

void NetworkCloudSyncFileManager::ActiveWorkItem::Clear() {
    mContent.clear();
    mError = String();
    mHeaders.clear();
    mResponseCode = 0;
    mDeadlineMs = 0;
    mpCompleteCallback = nullptr;
    mpProgressCallback = nullptr;
    mpUserData = nullptr;
    mpFileInfo = nullptr;
    mpCloudLocation = nullptr;
    mpResourceLocation = nullptr;
    mpWorkingLocation = nullptr;
    mTransferName = String();
    mURL = String();
    mExpectedHash = String();
    mTransferSize = 0;
    mAction = eCloudFileAction_Invalid;
    mbDone.store(false, std::memory_order_relaxed);
    mbSucceeded = false;
}

bool NetworkCloudSyncFileManager::ActiveWorkItem::BeginWork(const WorkItem& item) {
    mbDone.store(false, std::memory_order_relaxed);
    mbSucceeded = false;
    mpResourceLocation = ResourceConcreteLocation::Find(item.mLocationName);
    mpCloudLocation = item.mpCloudLocation;
    mpCompleteCallback = item.mpCompleteCallback;
    mpProgressCallback = item.mpProgressCallback;
    mpUserData = item.mpUserData;
    mpFileInfo = item.mpFileInfo;
    // The synchronization's transfers share one budget, whatever each one's own bound.
    mDeadlineMs = mpCloudLocation != nullptr ? mpCloudLocation->mTransfersDeadlineMs : 0;
    if (!mpResourceLocation || mpFileInfo == nullptr) return false;
    if (mpCloudLocation != nullptr && (mpCloudLocation->mFlags & CloudLocation::eFlag_TransferFailed) != 0)
        return false;
    // Everything the worker needs is taken here, on the main thread; the worker reads no location record.
    mAction = mpFileInfo->mPendingAction;
    if (mAction == eCloudFileAction_Download) {
        mURL = mpFileInfo->mDownloadURL;
        mExpectedHash = mpFileInfo->mServerHash;
        mTransferSize = static_cast<int>(mpFileInfo->mServerSize);
        mTransferName = GetDownloadName(*mpFileInfo, mpCloudLocation != nullptr ? mpCloudLocation->mType : 0);
        if (!mTransferName.empty() && !IsHttpsUrl(mpFileInfo->mDownloadURL)) {
            mError = kSchemeRefused;
            return false;
        }
        // Every download is bounded by the size it was announced with.
        if (!mTransferName.empty() && (mpFileInfo->mServerSize <= 0 || mpFileInfo->mServerSize > INT32_MAX)) {
            mError = kDownloadError;
            return false;
        }
    } else if (mAction == eCloudFileAction_Upload) {
        mURL = mpFileInfo->mUploadURL;
        mTransferSize = static_cast<int>(mpFileInfo->mSize);
        mTransferName = mpFileInfo->mFileName;
        if (!IsHttpsUrl(mpFileInfo->mUploadURL)) {
            mError = kSchemeRefused;
            return false;
        }
        // A file's bytes go only to the back end (or an origin its configuration names), whatever an
        // answer asks for.
        if (!NetworkVornholmAPI::IsBackendOrigin(mpFileInfo->mUploadURL)) {
            mError = kOriginRefused;
            return false;
        }
    }
    // Counted as an asynchronous request from queueing to its end: the HTTP shutdown waits for it, so the
    // transport is never destroyed under the worker.
    ThreadPool* pool = ThreadPool::Get(eThreadPool_HTTP);
    if (pool == nullptr) return false;
    Http::SubmitAsyncRequest();
    if (pool->QueueUserWorkItem(&ActiveWorkItem::ProcessActionWorkCallback, this)) return true;
    Http::CompleteAsyncRequest();
    return false;
}

void NetworkCloudSyncFileManager::ActiveWorkItem::ProcessActionWorkCallback(void* object) {
    auto* item = static_cast<ActiveWorkItem*>(object);
    // The worker reads only the item's own copies, taken on the main thread: the record may be refreshed
    // meanwhile (its size, for one, by the cloud directory).
    CallbackInfo progress{item->mpFileInfo, item->mpProgressCallback, item->mpUserData};
    // The back end's identifying headers never go to a file URL: the facade adds only its own.
    Map<String, String> headers;
    bool result = false;
    if (item->mAction == eCloudFileAction_Download) {
        if (!item->mTransferName.empty() && item->mpWorkingLocation) {
            result =
                Http::FetchResource(item->mURL, item->mpWorkingLocation, item->mTransferName,
                                    item->mTransferSize, headers, *item, &CallbackInfo::Callback, &progress);
            if (result && item->mContent != item->mExpectedHash) {
                // A stale partial copy resumed into a wrong whole: fetch it once more from byte 0.
                item->mpWorkingLocation->DeleteNamed(item->mTransferName);
                Map<String, String> again;
                result = Http::FetchResource(item->mURL, item->mpWorkingLocation, item->mTransferName,
                                             item->mTransferSize, again, *item, &CallbackInfo::Callback,
                                             &progress);
            }
            // The transport stops an answer longer than the record's size (or one it could not store), and
            // refuses a download without one: the download fails its size check, and says so as the check does.
            if (!result && (item->mError == "Curl Error Code: 23" || item->mError == "Http No Size" ||
                            item->mError == "Http Short Reply"))
                item->mError = "DownloadError";
            // A successful answer with no bytes stores no file: the download finds its file missing.
            else if (!result && item->mResponseCode >= 200 && item->mResponseCode <= 299)
                item->mError = "FileMissing";
        }
    } else if (item->mAction == eCloudFileAction_Upload) {
        result = Http::PushResource(item->mURL, item->mpResourceLocation, item->mTransferName,
                                    item->mTransferSize, headers, *item, &CallbackInfo::Callback, &progress);
    }
    item->mbSucceeded = result;
    // The item may be gone once it says it is done: only the facade's count is touched after that.
    item->mbDone.store(true, std::memory_order_release);
    Http::CompleteAsyncRequest();
}

bool NetworkCloudSyncFileManager::ActiveWorkItem::FinishWork() {
    CloudFileInfo* info = mpFileInfo;
    if (info != nullptr && mbSucceeded && info->mPendingAction == eCloudFileAction_Download) {
        info->mHash = mContent;
        Ptr<DataStream> stream;
        if (mpWorkingLocation)
            stream =
                mpWorkingLocation->OpenNamed(mTransferName, eResourceAccess_Read, eResourceOpen_Existing);
        const int64_t size = StreamSize(stream);
        if (!stream || size == 0) {
            mbSucceeded = false;
            mError = "FileMissing";
        } else if (static_cast<int32_t>(size) != info->mServerSize || info->mHash != info->mServerHash) {
            mbSucceeded = false;
            mError = "DownloadError";
            // A copy that fails its check is not kept.
            stream = nullptr;
            mpWorkingLocation->DeleteNamed(mTransferName);
        } else {
            info->mPrevHash = info->mHash;
            info->mSize = size;
        }
    } else if (info != nullptr && mbSucceeded) {
        info->mServerHash = info->mHash;
        info->mPrevHash = info->mHash;
    }
    // A failed download leaves no staged bytes behind (a staged copy is named by its server hash; a
    // "contentdlc" download is the file itself and stays).
    const int32_t kind = mpCloudLocation != nullptr ? mpCloudLocation->mType : 0;
    if (info != nullptr && !mbSucceeded && mAction == eCloudFileAction_Download && mpWorkingLocation &&
        !mTransferName.empty() && kind != CloudLocation::eCloudType_ContentDLC &&
        mpWorkingLocation->HasResource(Symbol(mTransferName)))
        mpWorkingLocation->DeleteNamed(mTransferName);
    if (mpCompleteCallback != nullptr)
        mpCompleteCallback(info, mbSucceeded ? String() : mError, mContent, mpUserData);
    return mbSucceeded;
}

// ---- File operations.

String NetworkCloudSyncFileManager::GetDownloadName(const CloudFileInfo& info, int32_t locationType) {
    switch (locationType) {
        case CloudLocation::eCloudType_UserDataSync:
        case CloudLocation::eCloudType_ContentPatch:
        case CloudLocation::eCloudType_ToolSync: {
            String name = info.mServerHash;
            name += "_";
            name += info.mFileName;
            return name;
        }
        case CloudLocation::eCloudType_ContentDLC:
            return info.mFileName;
        default:
            return String();
    }
}

String NetworkCloudSyncFileManager::CalculateHash(const String& name,
                                                  Ptr<ResourceConcreteLocation> location) {
    if (!location) return String();
    Ptr<DataStream> stream = location->OpenNamed(name, eResourceAccess_Read, eResourceOpen_Existing);
    if (!stream) return String();
    const uint64_t size = stream->GetSize();
    VHMD5_CTX context;
    VHMD5_Init(&context);
    uint8_t block[kHashReadBlock];
    uint64_t offset = 0;
    while (offset < size) {
        DataStreamOp op;
        op.mpBuffer = block;
        op.mSize = kHashReadBlock;
        op.mPosition = offset;
        if (!stream->Read(op) || op.mProcessedBytes == 0) break;  // an empty read ends the data
        VHMD5_Update(&context, block, op.mProcessedBytes);
        offset += op.mProcessedBytes;
    }
    uint8_t digest[VHMD5_DIGEST_SIZE];
    VHMD5_Final(digest, &context);
    return String::BinToString(digest, VHMD5_DIGEST_SIZE);
}

void NetworkCloudSyncFileManager::UpdateFileData(CloudFileInfo* info, Ptr<ResourceConcreteLocation> location,
                                                 bool skipHash) {
    if (info == nullptr) return;
    if (!skipHash) {
        info->mHash = CalculateHash(info->mFileName, location);
        if (info->mPrevHash.empty() && !info->mHash.empty())
            info->mState = eCloudFileState_New;
        else if (info->mHash.empty() && !info->mPrevHash.empty())
            info->mState = eCloudFileState_Deleted;
        else if (info->mHash == info->mPrevHash)
            info->mState = eCloudFileState_Unchanged;
        else
            info->mState = eCloudFileState_Changed;
    }
    Ptr<DataStream> stream;
    if (location)
        stream = location->OpenNamed(info->mFileName, eResourceAccess_Read, eResourceOpen_Existing);
    info->mSize = StreamSize(stream);
    info->mPrevFileTime = 0;
    info->mFileTime = 0;
}

bool NetworkCloudSyncFileManager::MoveResource(Ptr<ResourceConcreteLocation> from, const Symbol& name,
                                               Ptr<ResourceConcreteLocation> to, const String& newName,
                                               bool deleteSource) {
    if (!from || !to) return false;
    Ptr<DataStream> source = from->Open(name, eResourceAccess_Read, eResourceOpen_Existing);
    if (!source) return false;
    const uint64_t size = source->GetSize();
    HandleBase cached = FindCached(to, newName);
    bool ok = true;
    if (IsCached(cached)) {
        // The object of the old file goes before its file is replaced; one that cannot go keeps both files.
        ok = ObjCacheMgr::spGlobalObjCache->UnloadCachedObject(cached);
        if (!ok) return false;
    }
    // Only a complete copy replaces the destination (a temporary file in a folder), and only then may the
    // source go.
    if (!ResourceLocationUtil::WriteResource(to, newName, *source, size)) return false;
    if (IsCached(cached) && !ObjCacheMgr::spGlobalObjCache->FlushCachedObject(cached)) {
        if (HandleObjectInfo* info = cached.GetHandleObjectInfo()) info->RefreshLocation();
    }
    if (deleteSource) {
        source = nullptr;
        from->Delete(name);
    }
    return true;
}

bool NetworkCloudSyncFileManager::DeleteResource(Ptr<ResourceConcreteLocation> location, const String& name) {
    if (!location) return false;
    // The folder reaches only the file of the name, never one of another text sharing its symbol; the record
    // a cache holds under that symbol is judged the same way before it goes.
    HandleBase cached = FindCached(location, name);
    if (!IsCached(cached)) return location->DeleteNamed(name);
    if (!location->MayTakeName(name)) return false;
    if (!ObjCacheMgr::spGlobalObjCache->UnloadCachedObject(cached)) return false;
    return ObjCacheMgr::spGlobalObjCache->DeleteCachedObject(cached);
}

void NetworkCloudSyncFileManager::DeleteAllResources(Ptr<ResourceConcreteLocation> location) {
    if (!location) return;
    Set<String> names;
    if (!location->GetResourceNames(names, nullptr)) return;
    for (const String& name : names) DeleteResource(location, name);
}
