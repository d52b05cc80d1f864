#include "resource/HandleObjectInfoCache.h"

#include "reflection/MetaOperations.h"
#include "resource/MetaLoadSave.h"

HandleObjectInfoCache* HandleObjectInfoCache::smSingleton = nullptr;

namespace {

HandleObjectInfo* NotFoundInfo() {
    return HandleBase::kNotFound.GetHandleObjectInfo();
}

class Guard {
public:
    explicit Guard(CriticalSection* cs) : mpLock(cs) { EnterCriticalSection(cs); }
    ~Guard() { Release(); }
    void Release() {
        if (mpLock) LeaveCriticalSection(mpLock);
        mpLock = nullptr;
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    CriticalSection* mpLock;
};

}  // namespace

void HandleObjectInfoCache::Create() {
    if (smSingleton == nullptr) smSingleton = new HandleObjectInfoCache();
}

void HandleObjectInfoCache::Destroy() {
    delete smSingleton;
    smSingleton = nullptr;
}

HandleObjectInfoCache::HandleObjectInfoCache() {
    for (Bucket& bucket : mBuckets) InitializeCriticalSection(&bucket.mLock);
}

HandleObjectInfoCache::~HandleObjectInfoCache() {
    // Records that handles still hold die with their last handle; the index forgets them all.
    for (Bucket& bucket : mBuckets) {
        for (auto& [name, info] : bucket.mSet) {
            info->mCacheHook.mBucket = -1;
            info->mCacheHook.mPosition = {};
        }
        bucket.mSet.clear();
        bucket.mFirstOfName.clear();
        DeleteCriticalSection(&bucket.mLock);
    }
}

void HandleObjectInfoCache::_Insert(HandleObjectInfo* info) {
    const int index = _GetIndex(info->mObjectName);
    Bucket& bucket = mBuckets[index];
    // A multimap inserts after the elements of an equal key: new records go after those of their name.
    info->mCacheHook.mPosition = bucket.mSet.emplace(info->mObjectName.mCrc64, info);
    info->mCacheHook.mBucket = index;
    bucket.mFirstOfName.try_emplace(info->mObjectName.mCrc64, info->mCacheHook.mPosition);
}

void HandleObjectInfoCache::_Unindex(HandleObjectInfo* info, bool dropCount) {
    if (!info->mCacheHook.IsLinked()) return;
    Bucket& bucket = mBuckets[info->mCacheHook.mBucket];
    const auto position = info->mCacheHook.mPosition;
    auto first = bucket.mFirstOfName.find(position->first);
    if (first != bucket.mFirstOfName.end() && first->second == position) {
        auto next = std::next(position);
        if (next != bucket.mSet.end() && next->first == position->first)
            first->second = next;
        else
            bucket.mFirstOfName.erase(first);
    }
    bucket.mSet.erase(position);
    info->mCacheHook.mBucket = -1;
    info->mCacheHook.mPosition = {};
    if (dropCount) {
        info->SetObjectInCache(false);
        info->ModifyHandleCount(-1);
    }
}

HandleObjectInfo* HandleObjectInfoCache::_FindInfo(const ResourceAddress& address) {
    const Symbol name = address.GetResource();
    Bucket& bucket = mBuckets[_GetIndex(name)];
    auto found = bucket.mFirstOfName.find(name.mCrc64);
    if (found == bucket.mFirstOfName.end()) return NotFoundInfo();
    const auto first = found->second;
    auto last = first;
    while (last != bucket.mSet.end() && last->first == name.mCrc64) ++last;
    if (address.mKind == ResourceAddress::kCache) {
        for (auto it = first; it != last; ++it)
            if (it->second->HasFlags(HandleObjectInfo::eInMemory)) return it->second;
        return NotFoundInfo();
    }
    if (address.mKind == ResourceAddress::kLocator) {
        for (auto it = first; it != last; ++it)
            if (it->second->HasFlags(HandleObjectInfo::eFoundByName)) return it->second;
        return NotFoundInfo();
    }
    const ResourceAddress* location = address.CreateResolvedAddress().GetLocationAddress();
    if (location == nullptr || location->IsEmpty()) return NotFoundInfo();
    for (auto it = first; it != last; ++it) {
        it->second->RefreshLocation();
        if (it->second->GetLocationAddress() == *location) return it->second;
    }
    return NotFoundInfo();
}

HandleObjectInfo* HandleObjectInfoCache::_RetrieveInfo(const ResourceAddress& address,
                                                       const MetaClassDescription* type) {
    HandleObjectInfo* info = _FindInfo(address);
    if (info == NotFoundInfo()) {
        // Without an object there is no cache operation to run.
        PendingCacheOps none;
        return _AddObject(address, nullptr, type, 0, &none);
    }
    if (type != nullptr && info->mpClassDescription != type) return NotFoundInfo();
    return info;
}

HandleObjectInfo* HandleObjectInfoCache::_AddObject(const ResourceAddress& address, void* object,
                                                    const MetaClassDescription* type, uint32_t extraFlags,
                                                    PendingCacheOps* pending) {
    const Symbol name = address.GetResource();
    if (name.mCrc64 == 0) return NotFoundInfo();
    HandleObjectInfo* info = _FindInfo(address);
    if (info != NotFoundInfo() && info != nullptr) {
        // Installs or removes the object as SetHandleObjectPointer does, with its cache operations left to
        // the caller.
        void* old = info->mpObject.load(std::memory_order_acquire);
        if (object != old) {
            if (object != nullptr) {
                info->mFlags.fetch_and(~HandleObjectInfo::kLoadStateBits);
                info->mFlags.fetch_or(HandleObjectInfo::eLoaded);
                pending->mpAdded = object;
            } else if (!info->HasFlags(HandleObjectInfo::eRemovedFromCache)) {
                pending->mpRemoved = old;
            }
            info->mpObject.store(object, std::memory_order_release);
        }
    } else {
        info = HandleObjectInfo::Alloc(address, type, object);
        if (info == nullptr) return NotFoundInfo();
        info->SetObjectInCache(true);
        _Insert(info);
        info->ModifyHandleCount(1);
        pending->mpAdded = object;
    }
    info->mFlags.fetch_or(extraFlags);
    if (info->mpObject.load(std::memory_order_acquire) != nullptr)
        info->mFlags.fetch_or(HandleObjectInfo::eLoaded);
    else
        info->mFlags.fetch_or(HandleObjectInfo::eNeedsLoad);
    pending->mpInfo = info;
    return info;
}

void HandleObjectInfoCache::_RunPending(const PendingCacheOps& pending) {
    HandleObjectInfo* info = pending.mpInfo;
    if (info == nullptr || info->mpClassDescription == nullptr) return;
    if (pending.mpRemoved != nullptr)
        PerformMetaOperation(pending.mpRemoved, info->mpClassDescription, nullptr, eMetaOpRemoveFromCache,
                             &Meta::MetaOperation_RemoveFromCache, info);
    if (pending.mpAdded != nullptr)
        PerformMetaOperation(pending.mpAdded, info->mpClassDescription, nullptr, eMetaOpAddToCache,
                             &Meta::MetaOperation_AddToCache, info);
}

HandleObjectInfo* HandleObjectInfoCache::AcquireInfo(const ResourceAddress& address,
                                                     const MetaClassDescription* type) {
    const Symbol name = address.GetResource();
    if (name.mCrc64 == 0) {
        HandleObjectInfo* info = NotFoundInfo();
        if (info != nullptr) info->ModifyHandleCount(1);
        return info;
    }
    Guard guard(&mBuckets[_GetIndex(name)].mLock);
    HandleObjectInfo* info = _RetrieveInfo(address, type);
    if (info != nullptr) info->ModifyHandleCount(1);
    return info;
}

HandleBase HandleObjectInfoCache::RetrieveObject(const ResourceAddress& address, const MetaClassDescription* type) {
    const Symbol name = address.GetResource();
    if (name.mCrc64 == 0) return HandleBase::kNotFound;
    Guard guard(&mBuckets[_GetIndex(name)].mLock);
    return HandleBase(_RetrieveInfo(address, type));
}

HandleBase HandleObjectInfoCache::AddCachedObject(const ResourceAddress& address, void* object,
                                                  const MetaClassDescription* type) {
    const Symbol name = address.GetResource();
    PendingCacheOps pending;
    Guard guard(&mBuckets[_GetIndex(name)].mLock);
    HandleBase handle(_AddObject(address, object, type, 0, &pending));
    guard.Release();
    _RunPending(pending);
    return handle;
}

HandleBase HandleObjectInfoCache::AddUnbackedObject(void* object, const MetaClassDescription* type, bool keep,
                                                    const Symbol& givenName) {
    Symbol name = givenName;
    uint32_t extra = keep ? 0u : static_cast<uint32_t>(HandleObjectInfo::eFlushWhenOnlyCached);
    if (name.mCrc64 == 0) {
        name = HandleObjectInfo::GetDefaultName(object, type);
        extra |= HandleObjectInfo::eAnonymous;
    }
    PendingCacheOps pending;
    Guard guard(&mBuckets[_GetIndex(name)].mLock);
    HandleBase handle(_AddObject(ResourceAddress(name, ResourceAddress::kCache), object, type, extra, &pending));
    guard.Release();
    _RunPending(pending);
    return handle;
}

HandleBase HandleObjectInfoCache::AddOrFindCachedObject(const ResourceAddress& address, void* object,
                                                        const MetaClassDescription* type) {
    const Symbol name = address.GetResource();
    if (address.mKind == ResourceAddress::kEmpty || name.mCrc64 == 0) return HandleBase::kNotFound;
    Guard guard(&mBuckets[_GetIndex(name)].mLock);
    HandleObjectInfo* found = _FindInfo(address);
    if (found != NotFoundInfo()) return HandleBase(found);
    PendingCacheOps pending;
    HandleBase handle(_AddObject(address, object, type, 0, &pending));
    guard.Release();
    _RunPending(pending);
    return handle;
}

HandleBase HandleObjectInfoCache::FindCachedObject(const ResourceAddress& address) {
    const Symbol name = address.GetResource();
    if (address.mKind == ResourceAddress::kEmpty || name.mCrc64 == 0) return HandleBase::kNotFound;
    Guard guard(&mBuckets[_GetIndex(name)].mLock);
    return HandleBase(_FindInfo(address));
}

bool HandleObjectInfoCache::ExistObject(const ResourceAddress& address) {
    const Symbol name = address.GetResource();
    if (address.mKind == ResourceAddress::kEmpty || name.mCrc64 == 0) return false;
    Guard guard(&mBuckets[_GetIndex(name)].mLock);
    HandleObjectInfo* info = _FindInfo(address);
    return info != nullptr && info != NotFoundInfo();
}

HandleBase HandleObjectInfoCache::FindLoadedCachedObject(const void* object) {
    for (Bucket& bucket : mBuckets) {
        Guard guard(&bucket.mLock);
        for (auto& [name, info] : bucket.mSet)
            if (info->mpObject.load(std::memory_order_acquire) == object) return HandleBase(info);
    }
    return HandleBase::kNotFound;
}

void HandleObjectInfoCache::RenameCachedObject(const ResourceAddress& address, const Symbol& newName) {
    const Symbol name = address.GetResource();
    if (address.mKind == ResourceAddress::kEmpty || name.mCrc64 == 0) return;
    CriticalSection* held = &mBuckets[_GetIndex(name)].mLock;
    EnterCriticalSection(held);
    _RenameInfo(_FindInfo(address), newName, held);
}

void HandleObjectInfoCache::RenameCachedObject(HandleObjectInfo* info, const Symbol& newName) {
    if (info == nullptr) return;
    CriticalSection* held = &mBuckets[_GetIndex(info->mObjectName)].mLock;
    EnterCriticalSection(held);
    _RenameInfo(info, newName, held);
}

void HandleObjectInfoCache::_RenameInfo(HandleObjectInfo* info, const Symbol& newName, CriticalSection* held) {
    if (info == nullptr || info == NotFoundInfo()) {
        LeaveCriticalSection(held);
        return;
    }
    const bool linked = info->mCacheHook.IsLinked();
    _Unindex(info, false);
    info->SetObjectName(newName);
    info->SetFlag(HandleObjectInfo::eAnonymous, false);
    CriticalSection* target = &mBuckets[_GetIndex(newName)].mLock;
    if (target != held) {
        LeaveCriticalSection(held);
        EnterCriticalSection(target);
    }
    if (linked) _Insert(info);
    LeaveCriticalSection(target);
}

bool HandleObjectInfoCache::_Flush(HandleObjectInfo* info, int expectedCount) {
    if (info == nullptr || info == NotFoundInfo()) return false;
    if (info->mHandleCount.load(std::memory_order_acquire) != expectedCount) return false;
    const bool unloaded = info->Unload();
    Guard guard(&mBuckets[_GetIndex(info->mObjectName)].mLock);
    // Someone took a handle while the record was unloaded: it stays, and loads again when used.
    if (info->mHandleCount.load(std::memory_order_acquire) != expectedCount) return false;
    // A refused unload keeps the record while it still holds its object: dropping it would lose the only
    // way to reach (and ever free) that object.
    if (!unloaded && info->mpObject.load(std::memory_order_acquire) != nullptr) return false;
    if (!info->mCacheHook.IsLinked()) return false;
    _Unindex(info, true);
    return true;
}

bool HandleObjectInfoCache::FlushObject(HandleObjectInfo* info) {
    return _Flush(info, 1);
}

bool HandleObjectInfoCache::FlushObject(HandleBase& handle) {
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    if (info == nullptr) return true;
    if (!info->mCacheHook.IsLinked() || info == NotFoundInfo()) {
        handle.Clear();
        return true;
    }
    // The handle's own count keeps the record alive through the flush; it is dropped last.
    const bool flushed = _Flush(info, 2);
    handle.Clear();
    return flushed;
}

void HandleObjectInfoCache::RemoveCacheIndexEntryFor(HandleObjectInfo* info) {
    if (info == nullptr || !info->mCacheHook.IsLinked()) return;
    Guard guard(&mBuckets[_GetIndex(info->mObjectName)].mLock);
    _Unindex(info, false);
}

int HandleObjectInfoCache::_VisitBucket(int bucket, HandleObjectInfoBucket::iterator from,
                                        int (*fn)(HandleObjectInfo*, void*), void* data, Symbol* resume) {
    HandleObjectInfoBucket& set = mBuckets[bucket].mSet;
    for (auto it = from; it != set.end();) {
        HandleObjectInfo* info = it->second;
        if (resume != nullptr) *resume = info->mObjectName;
        auto next = std::next(it);
        const int code = fn(info, data);
        // The visitor may have removed records (codes, flushes); restart from the record's name then.
        if (code == eVisitRemoveContinue || code == eVisitRemoveStop) {
            if (info->mCacheHook.IsLinked()) {
                next = std::next(info->mCacheHook.mPosition);
                _Unindex(info, true);
            }
        }
        if (code == eVisitStop || code == eVisitRemoveStop) return code;
        it = next;
    }
    return -1;
}

namespace {
int CallVisitor(HandleObjectInfo* info, void* data) {
    return static_cast<HandleObjectInfoCache::IVisitor*>(data)->Visit(info);
}
}  // namespace

void HandleObjectInfoCache::VisitCachedObjects(int (*fn)(HandleObjectInfo*, void*), void* data) {
    for (int bucket = 0; bucket < kNumBuckets; ++bucket) {
        Guard guard(&mBuckets[bucket].mLock);
        if (_VisitBucket(bucket, mBuckets[bucket].mSet.begin(), fn, data, nullptr) >= 0) return;
    }
}

void HandleObjectInfoCache::VisitCachedObjects(IVisitor& visitor) {
    VisitCachedObjects(&CallVisitor, &visitor);
}

bool HandleObjectInfoCache::VisitSomeCachedObjects(VisitSomeState* state, int (*fn)(HandleObjectInfo*, void*),
                                                   void* data) {
    int bucket = state->mBucket < 0 ? 0 : state->mBucket;
    Symbol resume = state->mResumeName;
    while (bucket < kNumBuckets) {
        Guard guard(&mBuckets[bucket].mLock);
        HandleObjectInfoBucket& set = mBuckets[bucket].mSet;
        auto from = set.upper_bound(resume.mCrc64);
        if (from == set.end()) from = set.begin();
        const bool stopped = _VisitBucket(bucket, from, fn, data, &resume) >= 0;
        // A stop at the bucket's last record moves on to the next bucket: starting the bucket over would
        // let a walk whose budget matches the bucket's size visit that bucket for ever.
        const bool finished = !stopped || set.upper_bound(resume.mCrc64) == set.end();
        if (finished) {
            resume = Symbol();
            ++bucket;
        }
        if (stopped) break;
    }
    state->mBucket = bucket;
    state->mResumeName = resume;
    return bucket >= kNumBuckets;
}

int HandleObjectInfoCache::GetNumObjects() {
    int count = 0;
    for (Bucket& bucket : mBuckets) {
        Guard guard(&bucket.mLock);
        count += static_cast<int>(bucket.mSet.size());
    }
    return count;
}
