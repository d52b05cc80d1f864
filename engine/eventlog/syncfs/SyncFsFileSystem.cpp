#include "eventlog/syncfs/SyncFsFileSystem.h"

#include <algorithm>
#include <set>

#include "containers/Set.h"
#include "eventlog/syncfs/SyncFsManager.h"
#include "net/Http.h"
#include "resource/ObjCacheMgr.h"
#include "resource/ResourceConcreteLocation.h"
#include "resource/ResourceDirectory.h"
#include "resource/ResourceFramer.h"
#include "script/LuaCallback.h"
#include "stream/DataStream.h"

namespace SyncFs {

namespace {

// The manifest download is a text reply: it is bounded like every other one.
constexpr int kManifestTimeoutSeconds = Http::kDefaultTimeoutSeconds;

uint64_t StreamSize(const Ptr<DataStream>& stream) {
    DataStreamInfo info;
    stream->GetInfo(info, eDataStreamInfo_Size);
    return info.mSize;
}

bool WriteText(const Ptr<ResourceConcreteLocation>& location, const String& name, const String& text) {
    Ptr<DataStream> out = location->Create(name, eResourceAccess_Write);
    if (!out) return false;
    DataStreamOp op;
    op.mpBuffer = const_cast<char*>(text.data());
    op.mSize = static_cast<uint32_t>(text.size());
    return text.empty() || (out->Write(op) && op.mProcessedBytes == text.size());
}

}  // namespace

bool MoveResource(const Ptr<ResourceConcreteLocation>& from, const Symbol& name,
                  const Ptr<ResourceConcreteLocation>& to, const String& newName, bool deleteSource) {
    if (!from || !to) return false;
    Ptr<DataStream> in = from->Open(name, eResourceAccess_Read, eResourceOpen_Existing);
    if (!in) return false;
    Ptr<DataStream> out = to->Create(newName, eResourceAccess_Write);
    if (!out) return false;
    DataStreamCopyOp copy;
    copy.mpDestStream = out;
    copy.mSize = StreamSize(in);
    const bool copied = in->Copy(copy) && copy.mCopiedBytes == copy.mSize;
    copy.mpDestStream = nullptr;
    out = nullptr;
    // A short copy leaves the source where it was and removes the broken copy.
    if (!copied) {
        to->Delete(Symbol(newName));
        return false;
    }
    if (deleteSource) {
        in = nullptr;
        from->Delete(name);
    }
    return true;
}

void UnloadObject(const String& name) {
    ObjCacheMgr* cache = ObjCacheMgr::spGlobalObjCache;
    if (cache == nullptr) return;
    HandleBase handle = cache->FindCachedObject(ResourceAddress(Symbol(name)));
    if (!handle.IsEmpty() && !handle.IsNotFound() && handle.Loaded() && handle.Unloadable())
        cache->UnloadCachedObject(handle);
}

void InvalidateObject(const Ptr<ResourceConcreteLocation>& location, const String& name) {
    const Symbol symbol(name);
    if (location && location->HasResource(symbol)) location->Delete(symbol);
    UnloadObject(name);
}

FileSystem::FileSystem(const Ptr<ResourceDirectory>& directory, const Ptr<ResourceConcreteLocation>& location,
                       String name, Manager& manager)
    : mName(std::move(name)), mpManager(manager), mpDirectory(directory), mpLocation(location) {
    const Ptr<ResourceConcreteLocation>& meta = mpManager.GetMetaLocation();
    if (meta) {
        const Symbol current(CurrentManifestName());
        if (meta->HasResource(current)) {
            if (mManifest.Read(meta, current))
                mManifest.mETag = mpManager.GetManifestETag(mName);
            else
                meta->Delete(current);
        }
        const Symbol updated(UpdatedManifestName());
        if (meta->HasResource(updated) && !mUpdatedManifest.Read(meta, updated)) meta->Delete(updated);
    }
    ValidateQuick();
}

FileSystem::~FileSystem() {
    mpLocation = nullptr;
    mpDirectory = nullptr;
}

void FileSystem::CalculateHashes() {
    if (mbHashesCalculated) return;
    Set<Symbol> names;
    if (mpLocation && mpLocation->GetResources(names, nullptr)) {
        for (const Symbol& symbol : names) {
            const String hash = Manager::CalculateHash(mpLocation, symbol);
            if (!hash.empty())
                mHashes[symbol] = hash;
            else
                mpLocation->Delete(symbol);
        }
    }
    mbHashesCalculated = true;
}

bool FileSystem::ValidateQuick() {
    Set<Symbol> names;
    if (mpLocation) mpLocation->GetResources(names, nullptr);
    mLocalSize = 0;
    Map<Symbol, unsigned long long> sizes;
    for (const Symbol& symbol : names) {
        Ptr<DataStream> stream = mpLocation->Open(symbol, eResourceAccess_Read, eResourceOpen_Existing);
        if (!stream) return false;
        const uint64_t size = StreamSize(stream);
        mLocalSize += size;
        sizes[symbol] = size;
    }
    bool ok = mManifest.mbValid && mManifest.mTotalBytes == static_cast<uint32_t>(mLocalSize) &&
              mManifest.mObjects.size() == names.size();
    if (ok) {
        for (const FileInfo* entry : mManifest.mObjects) {
            auto found = sizes.find(Symbol(entry->mName));
            const uint64_t size = found != sizes.end() ? found->second : 0;
            if (size != static_cast<uint64_t>(static_cast<int64_t>(entry->mContentLength))) {
                ok = false;
                break;
            }
        }
    }
    mValidity = ok ? 1 : 2;
    return ok;
}

bool FileSystem::Validate() {
    if (!mManifest.mbValid) {
        mValidity = 2;
        return false;
    }
    CalculateHashes();
    size_t counter = 0;
    std::vector<const FileInfo*> restore;
    const Ptr<ResourceConcreteLocation>& temp = mpManager.GetTempLocation();
    for (auto it = mHashes.begin(); it != mHashes.end();) {
        const String name = mpLocation->GetResourceName(it->first);
        const FileInfo* chain = mManifest.FindObjects(it->second);
        if (chain == nullptr) {
            // Content no entry has: the file goes, and so does its record.
            mpLocation->Delete(it->first);
            it = mHashes.erase(it);
            continue;
        }
        if (FileInfo::FindFile(name, chain) != nullptr) {
            ++counter;
        } else if (MoveResource(mpLocation, it->first, temp, it->second, true)) {
            restore.push_back(chain);
            it = mHashes.erase(it);
            continue;
        }
        ++it;
    }
    for (const FileInfo* entry : restore) {
        if (MoveResource(temp, Symbol(entry->mMd5), mpLocation, entry->mName, true)) {
            mHashes[Symbol(entry->mName)] = entry->mMd5;
            ++counter;
        }
    }
    mValidity = counter == mManifest.mObjects.size() ? 1 : 2;
    return mValidity == 1;
}

uint64_t FileSystem::GetLocalSize() {
    uint64_t size = mLocalSize;
    const Ptr<ResourceConcreteLocation>& temp = mpManager.GetTempLocation();
    Set<String> names;
    if (temp) temp->GetResourceNames(names, nullptr);
    for (const String& name : names) {
        ResourceInfo info;
        if (mManifest.mbValid && mManifest.HasObject(name) && temp->GetResourceInfo(Symbol(name), info))
            size += info.mSize;
        else if (mUpdatedManifest.mbValid && mUpdatedManifest.HasObject(name) &&
                 temp->GetResourceInfo(Symbol(name), info))
            size += info.mSize;
    }
    return size;
}

bool FileSystem::PrepareRefresh(RefreshContext& context, const String& progressCallbackName) {
    context.mpManifest = &mManifest;
    // A failure of the manifest's step (a 304 answer among them) leaves the last error text as it is.
    const Ptr<ResourceConcreteLocation>& meta = mpManager.GetMetaLocation();
    if (!meta) return false;
    // The manifest is a text reply, bounded as every one is, and written to the meta folder only whole.
    Map<String, String> headers = mpManager.GetManifestHeaders(mName);
    Http::Response response;
    if (!Http::FetchString(mpManager.GetManifestUrl(mName), Http::eMethod_Get, String(), kManifestTimeoutSeconds,
                           headers, response))
        return false;
    const String updatedName = UpdatedManifestName();
    if (!WriteText(meta, updatedName, response.mContent)) return false;
    if (!mUpdatedManifest.Read(meta, Symbol(updatedName))) {
        // A refused manifest changes nothing: its copy goes at once.
        mUpdatedManifest.Reset();
        meta->Delete(Symbol(updatedName));
        return false;
    }
    bool fetch = false;
    if (mUpdatedManifest != mManifest || mValidity != 1) {
        context.mpManifest = &mUpdatedManifest;
        fetch = true;
    } else {
        mUpdatedManifest.Reset();
        meta->Delete(Symbol(updatedName));
    }
    context.mpManifest->mETag = Http::GetETag(response);
    return fetch && FetchNewData(*context.mpManifest, progressCallbackName);
}

bool FileSystem::CallbackInfo::Callback(void* record, uint64_t received, uint64_t expected) {
    if (sProgressObserver != nullptr) sProgressObserver(received, expected);
    auto* info = static_cast<CallbackInfo*>(record);
    if (expected != 0 && !info->mCallbackName.empty()) {
        const uint64_t now = info->mBytesBefore + info->mFileBytes - expected + received;
        const double share = info->mAllBytes > 0 ? double(now) / double(info->mAllBytes) : 0.0;
        const float progress = std::clamp(static_cast<float>(share), 0.0f, 1.0f);
        LuaCallback::QueueCallAndDelete(new LuaCallback(info->mCallbackName, progress, static_cast<int32_t>(now),
                                                        static_cast<int32_t>(info->mAllBytes)));
    }
    return IsCancelled();
}

bool FileSystem::FetchNewData(Manifest& manifest, const String& progressCallbackName) {
    CalculateHashes();
    std::set<std::string> present;
    for (const auto& [symbol, md5] : mHashes) present.insert(std::string(md5.c_str(), md5.size()));
    uint64_t done = 0;
    const Ptr<ResourceConcreteLocation>& temp = mpManager.GetTempLocation();
    // The pieces download one behind the other within one budget, however many the manifest names.
    const int64_t deadline = Http::SynchronizationDeadline();
    for (const FileInfo* entry : manifest.mObjects) {
        const std::string md5(entry->mMd5.c_str(), entry->mMd5.size());
        const uint64_t length = static_cast<uint32_t>(entry->mContentLength);
        if (present.count(md5) != 0) {
            done += length;
            continue;
        }
        CallbackInfo info;
        info.mCallbackName = progressCallbackName;
        info.mBytesBefore = done;
        info.mFileBytes = length;
        info.mAllBytes = manifest.mTotalBytes;
        Map<String, String> headers;
        Http::Response response;
        response.mDeadlineMs = deadline;
        bool ok = Http::FetchResource(entry->mUrl, temp, entry->mMd5, entry->mContentLength, headers, response,
                                      &CallbackInfo::Callback, &info);
        bool bad = false;
        if (ok && response.mContent != entry->mMd5) {
            // A piece of the right size with the wrong content: once more from byte 0, with the same bound.
            bad = true;
            temp->Delete(Symbol(entry->mMd5));
            Map<String, String> again;
            response = Http::Response();
            response.mDeadlineMs = deadline;
            ok = Http::FetchResource(entry->mUrl, temp, entry->mMd5, entry->mContentLength, again, response,
                                     &CallbackInfo::Callback, &info) &&
                 response.mContent == entry->mMd5;
            if (!ok && response.mError.empty()) response.mError = "SyncFS: MD5";
            if (!ok) temp->Delete(Symbol(entry->mMd5));
        }
        if (!ok) {
            // A piece that failed its check or outgrew its length is removed; one cut short (a cancel, a lost
            // connection) stays, within its length, for the next refresh to resume.
            if ((bad || response.mError == "Curl Error Code: 23") && temp->HasResource(Symbol(entry->mMd5)))
                temp->Delete(Symbol(entry->mMd5));
            mLastError = response.mError;
            return false;
        }
        present.insert(md5);
        done += length;
    }
    return true;
}

bool FileSystem::ExecuteRefresh(RefreshContext& context) {
    Manifest* target = context.mpManifest;
    if (target == nullptr) return false;
    const bool hadContent = mManifest.mbValid || target->mTotalBytes != 0 || !target->mObjects.empty();
    const bool ok = SwitchTo(*target);
    const Ptr<ResourceConcreteLocation>& meta = mpManager.GetMetaLocation();
    if (target == &mUpdatedManifest && meta) {
        const Symbol updated(UpdatedManifestName());
        if (ok) {
            meta->Delete(Symbol(CurrentManifestName()));
            if (MoveResource(meta, updated, meta, CurrentManifestName(), true))
                mpManager.SetManifestETag(mName, mManifest.mETag);
        } else {
            mUpdatedManifest.Reset();
            meta->Delete(updated);
        }
    }
    return ok && hadContent;
}

bool FileSystem::SwitchTo(Manifest& target) {
    CalculateHashes();
    mLocalSize = 0;
    bool ok = true;
    const Ptr<ResourceConcreteLocation>& temp = mpManager.GetTempLocation();
    for (const auto& [symbol, md5] : mHashes) {
        if (!ok) break;
        const String name = mpLocation->GetResourceName(symbol);
        mpLocation->SetAccess(symbol, eResourceAccess_ReadWrite);
        if (target.HasObject(md5) && temp && !temp->HasResource(Symbol(md5))) {
            if (mpLocation->HasResource(symbol)) ok = MoveResource(mpLocation, symbol, temp, md5, true);
        } else {
            InvalidateObject(mpLocation, name);
        }
    }
    if (ok) mHashes.clear();
    for (const auto& [md5, head] : target.mObjectsByMd5) {
        if (!ok) break;
        for (const FileInfo* entry = head; entry != nullptr && ok; entry = entry->mpNext) {
            const Symbol symbol(entry->mName);
            if (mpLocation->HasResource(symbol)) InvalidateObject(mpLocation, entry->mName);
            ok = MoveResource(temp, Symbol(md5), mpLocation, entry->mName, entry->mpNext == nullptr);
            if (ok) {
                mLocalSize += static_cast<uint32_t>(entry->mContentLength);
                mHashes[symbol] = md5;
            }
        }
    }
    if (&target != &mManifest) mManifest = target;
    mValidity = ok ? 1 : 2;
    if (!ok) mLastError = "SyncFS: SwitchTo";
    return ok;
}

bool FileSystem::Refresh() {
    RefreshContext context;
    if (!PrepareRefresh(context, String())) return false;
    return ExecuteRefresh(context);
}

bool FileSystem::Clear() {
    CalculateHashes();
    const Ptr<ResourceConcreteLocation>& temp = mpManager.GetTempLocation();
    for (const auto& [symbol, md5] : mHashes) {
        const String name = mpLocation->GetResourceName(symbol);
        mpLocation->SetAccess(symbol, eResourceAccess_ReadWrite);
        if (temp && temp->HasResource(Symbol(md5)))
            InvalidateObject(mpLocation, name);
        else if (mpLocation->HasResource(symbol))
            mpLocation->Delete(symbol);
    }
    mHashes.clear();
    mValidity = 2;
    return true;
}

void FileSystem::Unload() {
    Set<String> names;
    if (mpLocation) mpLocation->GetResourceNames(names, nullptr);
    for (const String& name : names) UnloadObject(name);
    for (const FileInfo* entry : mManifest.mObjects) UnloadObject(entry->mName);
}

void FileSystem::RegisterMountPoint() {
    if (mValidity != 1 || !mpDirectory) return;
    // Downloaded and unverified: the framer takes it as data only.
    if (ResourceFramer* framer = ResourceFramer::Get())
        framer->QueueGameDataDirectory(mpDirectory, ResourceFramer::FolderOrigin::kDownloaded, false);
}

}  // namespace SyncFs
