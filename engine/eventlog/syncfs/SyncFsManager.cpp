#include "eventlog/syncfs/SyncFsManager.h"

#include <chrono>

#include "containers/Set.h"
#include "core/EngineServices.h"
#include "core/GameEngine.h"
#include "foundation/services/ThreadPool.h"
#include "foundation/text/MD5.h"
#include "foundation/text/StringMask.h"
#include "net/Http.h"
#include "net/PlatformHttp.h"
#include "platform/VHPlatform.h"
#include "resource/ResourceConcreteLocation.h"
#include "resource/ResourceDirectory.h"
#include "script/LuaCallback.h"
#include "stream/DataStream.h"

namespace SyncFs {

namespace {

// The back end's manifest host. The ".invalid" domain never resolves, so no build reaches a real host
// until one is chosen; tests point the base at their loopback server.
const char kCompiledManifestBase[] = "https://syncfs.vornholmgames.invalid/";

String& ManifestBase() {
    static String base;
    return base;
}

void InitializeEngineStep() {
    GetManager().Initialize();
}
void UpdateEngineStep() {
    GetManager().Update();
}
void DeinitializeEngineStep() {
    GetManager().Deinitialize();
}

}  // namespace

Manager& GetManager() {
    // Made once and never destroyed: a worker still running at exit never meets a destroyed manager.
    static Manager* manager = new Manager();
    return *manager;
}

Manager::~Manager() {
    Deinitialize();
    DeleteCriticalSection(&mLock);
}

void Manager::SetManifestBaseForTests(const String& base) {
    ManifestBase() = base;
}

void Manager::InstallEngineServices(bool install) {
    EngineServices::Install("SyncFs::Manager::Initialize", install ? &InitializeEngineStep : nullptr);
    EngineServices::Install("SyncFs::Manager::Update", install ? &UpdateEngineStep : nullptr);
    EngineServices::Install("SyncFs::Manager::Deinitialize", install ? &DeinitializeEngineStep : nullptr);
}

void Manager::Initialize() {
    String executable = GameEngine::GetExecutable();
    VHPlatform* platform = VHPlatform::Get();
    const String user = platform != nullptr ? platform->GetUserLocation(executable.FileName()) : String();
    // Without a user folder there is nowhere to mirror to (never the working folder).
    if (user.empty()) {
        Deinitialize();
        return;
    }
    InitializeAt(user + "SyncFs/");
}

void Manager::InitializeAt(const String& root) {
    // A worker that has not come back still reads the old folders: nothing is replaced under it.
    if (!Deinitialize()) return;
    mDataPath = root + "Data/";
    mpDataLocation = ResourceLocationFactory::CreateDirectory(Symbol("<SyncFs>/Data/"), mDataPath, true);
    mpTempLocation = ResourceLocationFactory::CreateDirectory(Symbol("<SyncFs>/Temp/"), root + "Temp/", true);
    mpMetaLocation = ResourceLocationFactory::CreateDirectory(Symbol("<SyncFs>/Meta/"), root + "Meta/", true);
    FindAllFilesystems();
    for (auto& [name, fileSystem] : mFileSystems) fileSystem->RegisterMountPoint();
}

bool Manager::Deinitialize() {
    FileSystem::SetCancel(true);
    {
        // The active request's file system belongs to the worker until its step is done.
        std::unique_lock<std::mutex> wait(mDoneLock);
        CriticalSectionGuard guard(&mLock);
        if (mbWorking && mActiveWorkItem.mpFileSystem != nullptr) {
            LeaveCriticalSection(&mLock);
            const bool done = mDoneSignal.wait_for(wait, std::chrono::milliseconds(sDeinitializeWaitMs.load(std::memory_order_acquire)), [this] {
                return mActiveWorkItem.mbDone.load(std::memory_order_acquire);
            });
            EnterCriticalSection(&mLock);
            // A worker that has not come back still reads the manager's folders, its file system and the
            // active item: all of it stays as it is, and Update finishes the request once the worker is done.
            if (!done) return false;
            mActiveWorkItem.mpFileSystem = nullptr;
            mActiveWorkItem.mCallbackName = String();
            mbWorking = false;
        }
    }
    mETags.clear();
    mpDataLocation = nullptr;
    mpTempLocation = nullptr;
    mpMetaLocation = nullptr;
    for (auto& [name, fileSystem] : mFileSystems) delete fileSystem;
    mFileSystems.clear();
    return true;
}

void Manager::FindAllFilesystems() {
    if (!mpMetaLocation) return;
    Set<String> names;
    const StringMask mask(String("*.json"));
    if (!mpMetaLocation->GetResourceNames(names, &mask)) return;
    for (const String& file : names) {
        String name = file;
        name.RemoveExtension();
        if (name.EndsWith(".updated")) continue;
        GetOrCreateFileSystem(name);
    }
}

FileSystem* Manager::FindFileSystem(const String& name) const {
    auto found = mFileSystems.find(name);
    return found != mFileSystems.end() ? found->second : nullptr;
}

FileSystem* Manager::GetOrCreateFileSystem(const String& name) {
    if (FileSystem* existing = FindFileSystem(name)) return existing;
    // A name becomes a folder of the data folder: one plain component only.
    if (!mpMetaLocation || !ResourceDirectory::IsSafeResourceName(name) || name.find('\\') != String::npos)
        return nullptr;
    Ptr<ResourceDirectory> directory = ResourceDirectory::Create(mDataPath + name + "/", true);
    if (!directory) return nullptr;
    Ptr<ResourceConcreteLocation> location =
        ResourceLocationFactory::CreateDirectory(Symbol(String("<SyncFs>/") + name + "/"), directory);
    if (!location) return nullptr;
    auto* fileSystem = new FileSystem(directory, location, name, *this);
    mFileSystems[name] = fileSystem;
    return fileSystem;
}

String Manager::GetManifestUrl(const String& name) const {
    String url = ManifestBase().empty() ? String(kCompiledManifestBase) : ManifestBase();
    if (!url.EndsWith("/")) url += "/";
    return url + "1/syncfs/" + name + ".json";
}

String Manager::GetManifestETag(const String& name) const {
    auto found = mETags.find(name);
    return found != mETags.end() ? found->second : String();
}

void Manager::SetManifestETag(const String& name, const String& etag) {
    mETags[name] = etag;
}

Map<String, String> Manager::GetManifestHeaders(const String& name) const {
    // Each request gets a map of its own, so no condition of another file system is sent again.
    Map<String, String> headers;
    const String etag = GetManifestETag(name);
    // A server's tag that the transport would refuse is not sent back (the manifest is then fetched whole).
    if (!etag.empty() && PlatformHttp::IsSafeHeaderValue(etag)) headers[String("If-None-Match")] = String("\"") + etag + "\"";
    return headers;
}

bool Manager::IsValidFileSystem(const String& name, bool quick) {
    FileSystem* fileSystem = GetOrCreateFileSystem(name);
    if (fileSystem == nullptr) return false;
    if (!quick) fileSystem->Validate();
    return fileSystem->IsValid();
}

bool Manager::IsValidFileSystemAll(bool quick) {
    String active;
    {
        CriticalSectionGuard guard(&mLock);
        if (mbWorking && mActiveWorkItem.mpFileSystem != nullptr) active = mActiveWorkItem.mpFileSystem->GetName();
    }
    std::vector<String> names;
    for (const auto& [name, fileSystem] : mFileSystems)
        if (!name.IsEquivalentTo(std::string_view(active.data(), active.size())) && fileSystem->IsValid())
            names.push_back(name);
    for (const String& name : names)
        if (!IsValidFileSystem(name, quick)) return false;
    return true;
}

void Manager::RefreshFileSystem(const String& name, const String& callback, const String& progressCallback) {
    FileSystem::SetCancel(false);
    CriticalSectionGuard guard(&mLock);
    mWorkItems.push_back(WorkItem{name, callback, progressCallback});
}

int Manager::GetQueuedCount() {
    CriticalSectionGuard guard(&mLock);
    return static_cast<int>(mWorkItems.size());
}

bool Manager::IsWorking() {
    CriticalSectionGuard guard(&mLock);
    return mbWorking;
}

bool Manager::WaitForWorker(int timeoutMs) {
    std::unique_lock<std::mutex> wait(mDoneLock);
    return mDoneSignal.wait_for(wait, std::chrono::milliseconds(timeoutMs), [this] {
        CriticalSectionGuard guard(&mLock);
        return !mbWorking || mActiveWorkItem.mbDone.load(std::memory_order_acquire);
    });
}

void Manager::Update() {
    CriticalSectionGuard guard(&mLock);
    if (mbWorking && mActiveWorkItem.mbDone.load(std::memory_order_acquire)) {
        mActiveWorkItem.FinishWork();
        mbWorking = false;
    }
    while (!mbWorking && !mWorkItems.empty()) {
        const WorkItem item = mWorkItems.back();
        mWorkItems.pop_back();
        mbWorking = mActiveWorkItem.BeginWork(item);
        if (!mbWorking && !item.mCallbackName.empty()) {
            // A request that cannot start still gets its answer.
            LuaCallback::QueueCallAndDelete(new LuaCallback(item.mCallbackName, false, String("SyncFS: BeginWork")));
        }
    }
}

bool Manager::EraseFileSystem(const String& name) {
    {
        CriticalSectionGuard guard(&mLock);
        if (mbWorking && mActiveWorkItem.mpFileSystem != nullptr && mActiveWorkItem.mpFileSystem->GetName() == name)
            return false;
    }
    auto found = mFileSystems.find(name);
    if (found != mFileSystems.end()) {
        FileSystem* fileSystem = found->second;
        Set<String> pieces;
        if (mpTempLocation) mpTempLocation->GetResourceNames(pieces, nullptr);
        for (const String& piece : pieces) {
            const bool current = fileSystem->GetManifest().mbValid && fileSystem->GetManifest().HasObject(piece);
            const bool updated =
                fileSystem->GetUpdatedManifest().mbValid && fileSystem->GetUpdatedManifest().HasObject(piece);
            if (current || updated) mpTempLocation->Delete(Symbol(piece));
        }
        fileSystem->Clear();
        delete fileSystem;
        mFileSystems.erase(found);
    }
    if (mpMetaLocation) {
        mpMetaLocation->Delete(Symbol(name + ".json"));
        mpMetaLocation->Delete(Symbol(name + ".updated.json"));
    }
    return true;
}

uint64_t Manager::GetLocalSize(const String& name) {
    FileSystem* fileSystem = GetOrCreateFileSystem(name);
    return fileSystem != nullptr ? fileSystem->GetLocalSize() : 0;
}

String Manager::CalculateHash(const Ptr<ResourceConcreteLocation>& location, const Symbol& name) {
    if (!location) return String();
    Ptr<DataStream> stream = location->Open(name, eResourceAccess_Read, eResourceOpen_Existing);
    if (!stream) return String();
    DataStreamInfo info;
    stream->GetInfo(info, eDataStreamInfo_Size);
    VHMD5_CTX context;
    VHMD5_Init(&context);
    char block[1024];
    for (uint64_t offset = 0; offset < info.mSize;) {
        DataStreamOp op;
        op.mpBuffer = block;
        op.mSize = sizeof(block);
        op.mPosition = offset;
        // A read that fails or delivers nothing ends the data.
        if (!stream->Read(op) || op.mProcessedBytes == 0) break;
        VHMD5_Update(&context, block, op.mProcessedBytes);
        offset += op.mProcessedBytes;
    }
    uint8_t digest[VHMD5_DIGEST_SIZE];
    VHMD5_Final(digest, &context);
    return String::BinToString(digest, VHMD5_DIGEST_SIZE);
}

// The active request ------------------------------------------------------------------------------------------

bool Manager::ActiveWorkItem::BeginWork(const WorkItem& item) {
    mbDone.store(false, std::memory_order_relaxed);
    mbPrepared = false;
    mContext.Reset();
    mpFileSystem = mpManager->GetOrCreateFileSystem(item.mName);
    mCallbackName = item.mCallbackName;
    mProgressCallbackName = item.mProgressCallbackName;
    ThreadPool* pool = ThreadPool::Get(eThreadPool_HTTP);
    if (mpFileSystem != nullptr && pool != nullptr) {
        // Counted as an asynchronous request: the HTTP shutdown waits for it.
        Http::SubmitAsyncRequest();
        if (pool->QueueUserWorkItem(&ActiveWorkItem::FetchData, this)) return true;
        Http::CompleteAsyncRequest();
    }
    mpFileSystem = nullptr;
    mCallbackName = String();
    return false;
}

void Manager::ActiveWorkItem::FetchData(void* object) {
    auto* item = static_cast<ActiveWorkItem*>(object);
    const FetchStep step = sFetchStep.load(std::memory_order_acquire);
    item->mbPrepared = step != nullptr ? step(*item->mpFileSystem, item->mContext, item->mProgressCallbackName)
                                       : item->mpFileSystem->PrepareRefresh(item->mContext, item->mProgressCallbackName);
    Manager& manager = *item->mpManager;
    {
        std::lock_guard<std::mutex> lock(manager.mDoneLock);
        item->mbDone.store(true, std::memory_order_release);
    }
    manager.mDoneSignal.notify_all();
    Http::CompleteAsyncRequest();
}

bool Manager::ActiveWorkItem::FinishWork() {
    bool result = false;
    if (mbPrepared) {
        const bool ok = mpFileSystem->ExecuteRefresh(mContext);
        mbPrepared = ok;
        if (ok) result = mpFileSystem->Validate();
    }
    if (!mCallbackName.empty()) {
        LuaCallback::QueueCallAndDelete(new LuaCallback(mCallbackName, result, mpFileSystem->GetLastError()));
        mCallbackName = String();
    }
    mpFileSystem = nullptr;
    return result;
}

}  // namespace SyncFs
