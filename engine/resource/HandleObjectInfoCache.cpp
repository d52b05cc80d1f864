#include "resource/HandleObjectInfoCache.h"

#include <algorithm>
#include <atomic>
#include <iterator>

#include "foundation/EventLogger.h"
#include "reflection/MetaOperations.h"
#include "resource/MetaLoadSave.h"
#include "resource/ResourceConcreteLocation.h"
#include "resource/ResourceFinder.h"

HandleObjectInfoCache* HandleObjectInfoCache::smSingleton = nullptr;

namespace {
// The user's folder, whose files scripts name by their plain names.
constinit const Symbol kPlainNameUserFolder("<User>/");
}  // namespace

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

// The order of the bucket locks: a thread holds one bucket lock at a time, or all of them, taken in index
// order. A walk runs its visitor with the lock held, and what the visitor does (an unload, the destructors
// it runs) flushes or finds records of any bucket: so a walk takes every bucket's lock before its first
// visit, and every bucket lock taken below it is one it already holds.
template <class Buckets>
// The event logger's lock comes before the bucket locks: a sink that stores an event may hand a full page
// to the cache, and code that holds the logger's lock finds and adds records. A walk's visitors log (an
// unload records "Unloading Handle"), and a delivery would take the logger's lock under every bucket lock: so
// the walking thread's logging is quiet while it holds them.
class AllBucketsGuard {
public:
    explicit AllBucketsGuard(Buckets& buckets) : mBuckets(buckets) {
        EventLogger::DisableEvents();
        for (auto& bucket : mBuckets) EnterCriticalSection(&bucket.mLock);
    }
    ~AllBucketsGuard() {
        for (size_t i = std::size(mBuckets); i-- > 0;) LeaveCriticalSection(&mBuckets[i].mLock);
        EventLogger::EnableEvents();
    }
    AllBucketsGuard(const AllBucketsGuard&) = delete;
    AllBucketsGuard& operator=(const AllBucketsGuard&) = delete;

private:
    Buckets& mBuckets;
};

}  // namespace

void HandleObjectInfoCache::Create() {
    if (smSingleton == nullptr) smSingleton = new HandleObjectInfoCache();
}

void HandleObjectInfoCache::Destroy() {
    delete smSingleton;
    smSingleton = nullptr;
}

void HandleObjectInfoCache::WalkOrder::Insert(uint64_t key, HandleObjectInfo* info) {
    info->mCacheHook.mWaitingIndex = static_cast<int32_t>(mWaiting.size());
    mWaiting.push_back(Entry{key, info});
}

void HandleObjectInfoCache::WalkOrder::Clear() {
    for (const Entry& entry : mWaiting)
        if (entry.mpInfo != nullptr) entry.mpInfo->mCacheHook.mWaitingIndex = -1;
    mChunks.clear();
    mWaiting.clear();
    mWaitingRemoved = 0;
    mPlaced = 0;
}

void HandleObjectInfoCache::WalkOrder::CompactWaiting() {
    size_t kept = 0;
    for (const Entry& entry : mWaiting) {
        if (entry.mpInfo == nullptr) continue;
        entry.mpInfo->mCacheHook.mWaitingIndex = static_cast<int32_t>(kept);
        mWaiting[kept++] = entry;
    }
    mWaiting.resize(kept);
    mWaitingRemoved = 0;
}

void HandleObjectInfoCache::WalkOrder::PlaceWaiting() {
    if (mWaitingRemoved != 0) CompactWaiting();
    for (const Entry& entry : mWaiting) entry.mpInfo->mCacheHook.mWaitingIndex = -1;
    // A few records go in one by one; from an eighth of the placed count on, one sort of the waiting
    // records and one merge with the chunks cost less than the searches and moves of placing each.
    if (mWaiting.size() * 8 < mPlaced) {
        for (const Entry& entry : mWaiting) Place(entry.mKey, entry.mpInfo);
        mWaiting.clear();
        return;
    }
    if (mWaiting.empty()) return;
    auto byKey = [](const Entry& a, const Entry& b) { return a.mKey < b.mKey; };
    // Stable: a name's waiting records keep the order they were added in.
    std::stable_sort(mWaiting.begin(), mWaiting.end(), byKey);
    std::vector<Entry> merged;
    merged.reserve(mPlaced + mWaiting.size());
    auto waiting = mWaiting.begin();
    for (const Chunk& chunk : mChunks) {
        for (const Entry& entry : chunk.mEntries) {
            // A placed record comes before the waiting records of its name: they were added after it.
            for (; waiting != mWaiting.end() && waiting->mKey < entry.mKey; ++waiting) merged.push_back(*waiting);
            merged.push_back(entry);
        }
    }
    merged.insert(merged.end(), waiting, mWaiting.end());
    mWaiting.clear();
    // Chunks three quarters full, so that the next few placements move entries without splitting.
    constexpr size_t kFill = size_t(kMaxChunk) * 3 / 4;
    const size_t count = (merged.size() + kFill - 1) / kFill;
    mChunks.resize(count);
    for (size_t i = 0; i < count; ++i) {
        Chunk& chunk = mChunks[i];
        const auto first = merged.begin() + std::ptrdiff_t(i * kFill);
        const auto last = i + 1 == count ? merged.end() : first + std::ptrdiff_t(kFill);
        chunk.mEntries.assign(first, last);
        chunk.mFirstKey = chunk.mEntries.front().mKey;
        chunk.mLastKey = chunk.mEntries.back().mKey;
    }
    mPlaced = merged.size();
}

void HandleObjectInfoCache::WalkOrder::Place(uint64_t key, HandleObjectInfo* info) {
    ++mPlaced;
    if (mChunks.empty()) {
        mChunks.push_back(Chunk{key, key, {Entry{key, info}}});
        return;
    }
    // The last chunk starting at or before the key: a record goes after those of its name.
    auto found = std::upper_bound(mChunks.begin(), mChunks.end(), key,
                                  [](uint64_t k, const Chunk& chunk) { return k < chunk.mFirstKey; });
    const size_t index = found == mChunks.begin() ? 0 : size_t(found - mChunks.begin()) - 1;
    Chunk& chunk = mChunks[index];
    auto at = std::upper_bound(chunk.mEntries.begin(), chunk.mEntries.end(), key,
                               [](uint64_t k, const Entry& entry) { return k < entry.mKey; });
    chunk.mEntries.insert(at, Entry{key, info});
    chunk.mFirstKey = chunk.mEntries.front().mKey;
    chunk.mLastKey = chunk.mEntries.back().mKey;
    if (int32_t(chunk.mEntries.size()) > kMaxChunk) {
        const auto half = chunk.mEntries.begin() + kMaxChunk / 2;
        Chunk upper{half->mKey, chunk.mLastKey, std::vector<Entry>(half, chunk.mEntries.end())};
        chunk.mEntries.erase(half, chunk.mEntries.end());
        chunk.mLastKey = chunk.mEntries.back().mKey;
        mChunks.insert(mChunks.begin() + std::ptrdiff_t(index) + 1, std::move(upper));
    }
}

void HandleObjectInfoCache::WalkOrder::Erase(uint64_t key, HandleObjectInfo* info) {
    const int32_t waiting = info->mCacheHook.mWaitingIndex;
    if (waiting >= 0 && size_t(waiting) < mWaiting.size() && mWaiting[size_t(waiting)].mpInfo == info) {
        info->mCacheHook.mWaitingIndex = -1;
        mWaiting[size_t(waiting)].mpInfo = nullptr;
        ++mWaitingRemoved;
        while (!mWaiting.empty() && mWaiting.back().mpInfo == nullptr) {
            mWaiting.pop_back();
            --mWaitingRemoved;
        }
        // Blanked entries never outnumber the waiting records by much: a cache nobody walks stays small.
        if (mWaitingRemoved > 64 && 2 * mWaitingRemoved > mWaiting.size()) CompactWaiting();
        return;
    }
    const Position at = Find(key, info);
    if (IsEnd(at)) return;
    Chunk& chunk = mChunks[size_t(at.mChunk)];
    chunk.mEntries.erase(chunk.mEntries.begin() + at.mOffset);
    --mPlaced;
    if (chunk.mEntries.empty()) {
        mChunks.erase(mChunks.begin() + at.mChunk);
    } else {
        chunk.mFirstKey = chunk.mEntries.front().mKey;
        chunk.mLastKey = chunk.mEntries.back().mKey;
    }
}

HandleObjectInfoCache::WalkOrder::Position HandleObjectInfoCache::WalkOrder::UpperBound(uint64_t key) {
    Settle();
    auto found = std::upper_bound(mChunks.begin(), mChunks.end(), key,
                                  [](uint64_t k, const Chunk& chunk) { return k < chunk.mLastKey; });
    if (found == mChunks.end()) return Position{int32_t(mChunks.size()), 0};
    auto at = std::upper_bound(found->mEntries.begin(), found->mEntries.end(), key,
                               [](uint64_t k, const Entry& entry) { return k < entry.mKey; });
    return Position{int32_t(found - mChunks.begin()), int32_t(at - found->mEntries.begin())};
}

HandleObjectInfoCache::WalkOrder::Position HandleObjectInfoCache::WalkOrder::LowerBound(uint64_t key) {
    Settle();
    auto found = std::lower_bound(mChunks.begin(), mChunks.end(), key,
                                  [](const Chunk& chunk, uint64_t k) { return chunk.mLastKey < k; });
    if (found == mChunks.end()) return Position{int32_t(mChunks.size()), 0};
    auto at = std::lower_bound(found->mEntries.begin(), found->mEntries.end(), key,
                               [](const Entry& entry, uint64_t k) { return entry.mKey < k; });
    return Position{int32_t(found - mChunks.begin()), int32_t(at - found->mEntries.begin())};
}

HandleObjectInfoCache::WalkOrder::Position HandleObjectInfoCache::WalkOrder::Find(
    uint64_t key, const HandleObjectInfo* info) {
    Settle();
    auto found = std::lower_bound(mChunks.begin(), mChunks.end(), key,
                                  [](const Chunk& chunk, uint64_t k) { return chunk.mLastKey < k; });
    for (; found != mChunks.end() && found->mFirstKey <= key; ++found) {
        auto at = std::lower_bound(found->mEntries.begin(), found->mEntries.end(), key,
                                   [](const Entry& entry, uint64_t k) { return entry.mKey < k; });
        for (; at != found->mEntries.end() && at->mKey == key; ++at)
            if (at->mpInfo == info)
                return Position{int32_t(found - mChunks.begin()), int32_t(at - found->mEntries.begin())};
    }
    return Position{int32_t(mChunks.size()), 0};
}

HandleObjectInfoCache::WalkOrder::Position HandleObjectInfoCache::WalkOrder::Normalize(Position at) {
    Settle();
    while (at.mChunk < int32_t(mChunks.size()) &&
           at.mOffset >= int32_t(mChunks[size_t(at.mChunk)].mEntries.size())) {
        ++at.mChunk;
        at.mOffset = 0;
    }
    if (at.mChunk >= int32_t(mChunks.size())) at = Position{int32_t(mChunks.size()), 0};
    return at;
}

const HandleObjectInfo* HandleObjectInfoCache::WalkOrder::Peek(Position at, int32_t ahead) const {
    const std::vector<Entry>& entries = mChunks[size_t(at.mChunk)].mEntries;
    const size_t index = size_t(at.mOffset + ahead);
    return index < entries.size() ? entries[index].mpInfo : nullptr;
}

HandleObjectInfoCache::NameIndex::Slot* HandleObjectInfoCache::NameIndex::Find(uint64_t key) {
    if (mSlots.empty()) return nullptr;
    for (size_t i = Home(key);; i = (i + 1) & Mask()) {
        Slot& slot = mSlots[i];
        if (slot.mpFirst == nullptr) return nullptr;
        if (slot.mKey == key) return &slot;
    }
}

HandleObjectInfoCache::NameIndex::Slot* HandleObjectInfoCache::NameIndex::FindOrAdd(uint64_t key) {
    // At most half full, so that probes stay short.
    if (2 * (mUsed + 1) > mSlots.size()) Grow();
    size_t i = Home(key);
    for (; mSlots[i].mpFirst != nullptr; i = (i + 1) & Mask())
        if (mSlots[i].mKey == key) return &mSlots[i];
    mSlots[i] = Slot{key, nullptr, 0};
    ++mUsed;
    return &mSlots[i];
}

void HandleObjectInfoCache::NameIndex::Grow() {
    std::vector<Slot> old(mSlots.empty() ? 16 : 2 * mSlots.size(), Slot{0, nullptr, 0});
    old.swap(mSlots);
    mShift = 64;
    for (size_t n = mSlots.size(); n > 1; n >>= 1) --mShift;
    for (const Slot& slot : old) {
        if (slot.mpFirst == nullptr) continue;
        size_t i = Home(slot.mKey);
        while (mSlots[i].mpFirst != nullptr) i = (i + 1) & Mask();
        mSlots[i] = slot;
    }
}

void HandleObjectInfoCache::NameIndex::Erase(Slot* slot) {
    // Entries after the hole move back into it unless their home lies between the hole and them.
    size_t hole = size_t(slot - mSlots.data());
    for (size_t j = (hole + 1) & Mask(); mSlots[j].mpFirst != nullptr; j = (j + 1) & Mask()) {
        const size_t home = Home(mSlots[j].mKey);
        const bool stays = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
        if (stays) continue;
        mSlots[hole] = mSlots[j];
        hole = j;
    }
    mSlots[hole] = Slot{0, nullptr, 0};
    --mUsed;
}

void HandleObjectInfoCache::NameIndex::Clear() {
    mSlots.clear();
    mUsed = 0;
    mShift = 64;
}

uint64_t HandleObjectInfoCache::_TakeVersions() {
    static std::atomic<uint64_t> sTaken{0};
    return sTaken.fetch_add(kVersionRun, std::memory_order_relaxed) + 1;
}

HandleObjectInfoCache::HandleObjectInfoCache() {
    for (Bucket& bucket : mBuckets) {
        InitializeCriticalSection(&bucket.mLock);
        bucket.NewVersion();
    }
}

HandleObjectInfoCache::~HandleObjectInfoCache() {
    // Records that handles still hold die with their last handle; the index forgets them all.
    for (Bucket& bucket : mBuckets) {
        for (WalkOrder::Position at = bucket.mWalk.Begin(); !bucket.mWalk.IsEnd(at); at = bucket.mWalk.Next(at)) {
            HandleObjectInfo* info = bucket.mWalk.At(at).mpInfo;
            info->mCacheHook.mBucket = -1;
            info->mCacheHook.mIndexedKey = 0;
        }
        bucket.mNames.Clear();
        bucket.mWalk.Clear();
        bucket.mCount = 0;
        DeleteCriticalSection(&bucket.mLock);
    }
}

void HandleObjectInfoCache::_Insert(HandleObjectInfo* info) {
    const int index = _GetIndex(info->mObjectName);
    Bucket& bucket = mBuckets[index];
    const uint64_t key = info->mObjectName.mCrc64;
    // New records go after those of their name.
    NameIndex::Slot* slot = bucket.mNames.FindOrAdd(key);
    if (slot->mpFirst == nullptr) slot->mpFirst = info;
    ++slot->mCount;
    info->mCacheHook.mIndexedKey = key;
    info->mCacheHook.mBucket = index;
    bucket.mWalk.Insert(key, info);
    ++bucket.mCount;
    bucket.NewVersion();
}

void HandleObjectInfoCache::_Unindex(HandleObjectInfo* info, bool dropCount) {
    if (!info->mCacheHook.IsLinked()) return;
    Bucket& bucket = mBuckets[info->mCacheHook.mBucket];
    const uint64_t key = info->mCacheHook.mIndexedKey;
    if (NameIndex::Slot* slot = bucket.mNames.Find(key)) {
        if (--slot->mCount == 0) {
            bucket.mNames.Erase(slot);
        } else if (slot->mpFirst == info) {
            // The next record of the name, in the order they were added, becomes the first.
            WalkOrder::Position at = bucket.mWalk.Find(key, info);
            if (!bucket.mWalk.IsEnd(at)) at = bucket.mWalk.Normalize(bucket.mWalk.Next(at));
            slot->mpFirst = !bucket.mWalk.IsEnd(at) && bucket.mWalk.At(at).mKey == key ? bucket.mWalk.At(at).mpInfo
                                                                                       : nullptr;
            if (slot->mpFirst == nullptr) bucket.mNames.Erase(slot);
        }
    }
    bucket.mWalk.Erase(key, info);
    --bucket.mCount;
    bucket.NewVersion();
    info->mCacheHook.mBucket = -1;
    info->mCacheHook.mIndexedKey = 0;
    if (dropCount) {
        info->SetObjectInCache(false);
        info->ModifyHandleCount(-1);
    }
}

HandleObjectInfo* HandleObjectInfoCache::_FindInfo(const ResourceAddress& address) {
    const Symbol name = address.GetResource();
    Bucket& bucket = mBuckets[_GetIndex(name)];
    NameIndex::Slot* slot = bucket.mNames.Find(name.mCrc64);
    if (slot == nullptr) return NotFoundInfo();
    // Tells whether a record of the name is the one the address means.
    auto matches = [&address](HandleObjectInfo* info, const ResourceAddress* location) {
        switch (address.mKind) {
            case ResourceAddress::kCache:
                return info->HasFlags(HandleObjectInfo::eInMemory);
            case ResourceAddress::kLocator:
                return info->HasFlags(HandleObjectInfo::eFoundByName);
            default:
                info->RefreshLocation();
                return info->GetLocationAddress() == *location;
        }
    };
    ResourceAddress resolved;
    const ResourceAddress* location = nullptr;
    if (address.mKind != ResourceAddress::kCache && address.mKind != ResourceAddress::kLocator) {
        resolved = address.CreateResolvedAddress();
        location = resolved.GetLocationAddress();
        if (location == nullptr || location->IsEmpty()) return NotFoundInfo();
    }
    // Several records share the name: they lie together in the walk order, in the order they were added.
    const auto find = [&](auto&& wanted) -> HandleObjectInfo* {
        if (slot->mCount == 1) return wanted(slot->mpFirst) ? slot->mpFirst : nullptr;
        for (WalkOrder::Position at = bucket.mWalk.Normalize(bucket.mWalk.LowerBound(name.mCrc64));
             !bucket.mWalk.IsEnd(at) && bucket.mWalk.At(at).mKey == name.mCrc64; at = bucket.mWalk.Next(at)) {
            HandleObjectInfo* info = bucket.mWalk.At(at).mpInfo;
            if (wanted(info)) return info;
        }
        return nullptr;
    };
    if (HandleObjectInfo* info = find([&](HandleObjectInfo* candidate) { return matches(candidate, location); }))
        return info;
    if (address.mKind != ResourceAddress::kLocator) return NotFoundInfo();
    // A plain name no record found by name holds: a record the engine cached in the user's folder (a session
    // storage, a save), which the finder need not search, is what a script means by the name, unless the
    // finder places the name in another location. Records in other folders keep their location addresses.
    Ptr<ResourceConcreteLocation> holder;
    bool asked = false;
    HandleObjectInfo* placed = find([&](HandleObjectInfo* candidate) {
        if (candidate->HasFlags(HandleObjectInfo::eInMemory)) return false;
        const Ptr<ResourceConcreteLocation> at = candidate->GetLocation();
        if (!at || at->GetName() != kPlainNameUserFolder) return false;
        if (!asked) {
            holder = ResourceFinder::LocateResource(name);
            asked = true;
        }
        return !holder || holder->GetResourceAddress() == at->GetResourceAddress();
    });
    return placed != nullptr ? placed : NotFoundInfo();
}

HandleObjectInfo* HandleObjectInfoCache::_RetrieveInfo(const ResourceAddress& address,
                                                       const MetaClassDescription* type) {
    HandleObjectInfo* info = _FindInfo(address);
    if (info == NotFoundInfo()) {
        // Without an object there is no cache operation to run.
        PendingCacheOps none;
        return _AddObject(address, nullptr, type, 0, &none, 0);
    }
    if (type != nullptr && info->mpClassDescription != type) return NotFoundInfo();
    return info;
}

namespace {
HandleObjectInfo* CountedNotFound(int counts) {
    HandleObjectInfo* info = NotFoundInfo();
    if (info != nullptr && counts != 0) info->ModifyHandleCount(counts);
    return info;
}
}  // namespace

HandleObjectInfo* HandleObjectInfoCache::_AddObject(const ResourceAddress& address, void* object,
                                                    const MetaClassDescription* type, uint32_t extraFlags,
                                                    PendingCacheOps* pending, int callerCounts) {
    const Symbol name = address.GetResource();
    if (name.mCrc64 == 0) return CountedNotFound(callerCounts);
    HandleObjectInfo* info = _FindInfo(address);
    uint32_t inCache = 0;
    if (info != NotFoundInfo() && info != nullptr) {
        // Installs or removes the object as SetHandleObjectPointer does, with its cache operations left to
        // the caller.
        void* old = info->mpObject.load(std::memory_order_acquire);
        if (object != old) {
            if (object != nullptr) {
                info->ChangeFlags(HandleObjectInfo::kLoadStateBits, HandleObjectInfo::eLoaded);
                pending->mpAdded = object;
            } else if (!info->HasFlags(HandleObjectInfo::eRemovedFromCache)) {
                pending->mpRemoved = old;
            }
            info->mpObject.store(object, std::memory_order_release);
            if (object != nullptr) {
                HandleObjectInfo::smObjectInstallCount.fetch_add(1, std::memory_order_relaxed);
                HandleObjectInfo::smObjectReinstallCount.fetch_add(1, std::memory_order_relaxed);
            }
        }
        if (callerCounts != 0) info->ModifyHandleCount(callerCounts);
    } else {
        info = HandleObjectInfo::Alloc(address, type, object);
        if (info == nullptr) return CountedNotFound(callerCounts);
        // Marked as cached with the flags below: no other thread finds the record before the lock goes.
        inCache = HandleObjectInfo::eInCache;
        _Insert(info);
        pending->mpAdded = object;
    }
    // The caller's flags, the load state and, for a new record, its cache flag, in one update.
    const uint32_t state = info->mpObject.load(std::memory_order_acquire) != nullptr
                               ? static_cast<uint32_t>(HandleObjectInfo::eLoaded)
                               : static_cast<uint32_t>(HandleObjectInfo::eNeedsLoad);
    if (inCache != 0) {
        // A new record is reached only through this bucket, whose lock is held: its counts (the cache's
        // and the caller's) and its flags need no atomic update; releasing the lock publishes them.
        info->mHandleCount.store(1 + callerCounts, std::memory_order_relaxed);
        info->mFlags.store(info->mFlags.load(std::memory_order_relaxed) | extraFlags | state | inCache,
                           std::memory_order_relaxed);
    } else {
        info->mFlags.fetch_or(extraFlags | state);
    }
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

HandleBase HandleObjectInfoCache::InstallMadeObject(const ResourceAddress& address, HandleObjectInfo* info,
                                                   void* object, const MetaClassDescription* type) {
    if (info == nullptr) {
        HandleBase added = AddCachedObject(address, object, type);
        info = added.GetHandleObjectInfo();
        if (info == nullptr) {
            type->Delete(object);
            return HandleBase();
        }
        info->ChangeFlags(HandleObjectInfo::eNeedsLoad | HandleObjectInfo::eUnloaded, HandleObjectInfo::eLoaded);
        return added;
    }
    InstallMadeObjectInto(info, object);
    return HandleBase(info);
}

bool HandleObjectInfoCache::InstallMadeObjectHeld(HandleBase& held, const ResourceAddress& address, void* object,
                                                  const MetaClassDescription* type) {
    if (HandleObjectInfo* info = held.GetHandleObjectInfo()) {
        InstallMadeObjectInto(info, object);
        return true;
    }
    held = InstallMadeObject(address, nullptr, object, type);
    return held.GetHandleObjectInfo() != nullptr;
}

void HandleObjectInfoCache::InstallMadeObjectInto(HandleObjectInfo* info, void* object) {
    // The load state reset, without a load due, then loaded: installing another object sets that state
    // itself before its cache operation runs; the same object only needs the state.
    if (object != nullptr && object != info->mpObject.load(std::memory_order_acquire)) {
        info->SetHandleObjectPointer(object);
        return;
    }
    info->ChangeFlags(HandleObjectInfo::kLoadStateBits, 0);
    info->SetHandleObjectPointer(object);
    info->SetFlag(HandleObjectInfo::eLoaded, true);
}

HandleBase HandleObjectInfoCache::AddCachedObject(const ResourceAddress& address, void* object,
                                                  const MetaClassDescription* type) {
    const Symbol name = address.GetResource();
    PendingCacheOps pending;
    Guard guard(&mBuckets[_GetIndex(name)].mLock);
    HandleBase handle(_AddObject(address, object, type, 0, &pending, 1), HandleBase::AdoptCount{});
    guard.Release();
    _RunPending(pending);
    return handle;
}

namespace {
// The name an unbacked object is cached under (`givenName`, else its default name) and the flags its record takes.
Symbol UnbackedName(void* object, const MetaClassDescription* type, bool keep, const Symbol& givenName,
                    uint32_t& extra) {
    extra = keep ? 0u : static_cast<uint32_t>(HandleObjectInfo::eFlushWhenOnlyCached);
    if (givenName.mCrc64 != 0) return givenName;
    extra |= HandleObjectInfo::eAnonymous;
    return HandleObjectInfo::GetDefaultName(object, type);
}
}  // namespace

HandleBase HandleObjectInfoCache::AddUnbackedObject(void* object, const MetaClassDescription* type, bool keep,
                                                    const Symbol& givenName) {
    uint32_t extra = 0;
    const Symbol name = UnbackedName(object, type, keep, givenName, extra);
    PendingCacheOps pending;
    Guard guard(&mBuckets[_GetIndex(name)].mLock);
    HandleBase handle(_AddObject(ResourceAddress(name, ResourceAddress::kCache), object, type, extra, &pending, 1),
                      HandleBase::AdoptCount{});
    guard.Release();
    _RunPending(pending);
    return handle;
}

HandleObjectInfo* HandleObjectInfoCache::AcquireUnbackedObject(void* object, const MetaClassDescription* type,
                                                               bool keep, const Symbol& givenName, int counts) {
    uint32_t extra = 0;
    const Symbol name = UnbackedName(object, type, keep, givenName, extra);
    PendingCacheOps pending;
    Guard guard(&mBuckets[_GetIndex(name)].mLock);
    HandleObjectInfo* info =
        _AddObject(ResourceAddress(name, ResourceAddress::kCache), object, type, extra, &pending, counts);
    guard.Release();
    _RunPending(pending);
    if (info == nullptr || info == NotFoundInfo()) {
        if (info != nullptr) info->ModifyHandleCount(-counts);
        return nullptr;
    }
    return info;
}

HandleBase HandleObjectInfoCache::AddOrFindCachedObject(const ResourceAddress& address, void* object,
                                                        const MetaClassDescription* type) {
    const Symbol name = address.GetResource();
    if (address.mKind == ResourceAddress::kEmpty || name.mCrc64 == 0) return HandleBase::kNotFound;
    Guard guard(&mBuckets[_GetIndex(name)].mLock);
    HandleObjectInfo* found = _FindInfo(address);
    if (found != NotFoundInfo()) return HandleBase(found);
    PendingCacheOps pending;
    HandleBase handle(_AddObject(address, object, type, 0, &pending, 1), HandleBase::AdoptCount{});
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

HandleBase HandleObjectInfoCache::FindOrInstallMadeObject(const ResourceAddress& address,
                                                          const MetaClassDescription* type,
                                                          void* (*make)(void* context), void* context, bool& made) {
    made = false;
    const Symbol name = address.GetResource();
    if (address.mKind == ResourceAddress::kEmpty || name.mCrc64 == 0) return HandleBase();
    Guard guard(&mBuckets[_GetIndex(name)].mLock);
    HandleObjectInfo* info = _FindInfo(address);
    if (info != NotFoundInfo()) return HandleBase(info);
    void* object = make(context);
    if (object == nullptr) return HandleBase();
    made = true;
    PendingCacheOps pending;
    info = _AddObject(address, object, type, 0, &pending, 1);
    guard.Release();
    _RunPending(pending);
    // From here as InstallMadeObject goes on after its add.
    if (info == nullptr) {
        type->Delete(object);
        return HandleBase();
    }
    info->ChangeFlags(HandleObjectInfo::eNeedsLoad | HandleObjectInfo::eUnloaded, HandleObjectInfo::eLoaded);
    return HandleBase(info, HandleBase::AdoptCount{});
}

HandleBase HandleObjectInfoCache::FindCachedObjectOrEmpty(const ResourceAddress& address) {
    const Symbol name = address.GetResource();
    if (address.mKind == ResourceAddress::kEmpty || name.mCrc64 == 0) return HandleBase();
    Guard guard(&mBuckets[_GetIndex(name)].mLock);
    HandleObjectInfo* info = _FindInfo(address);
    return info == NotFoundInfo() ? HandleBase() : HandleBase(info);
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
        for (WalkOrder::Position at = bucket.mWalk.Begin(); !bucket.mWalk.IsEnd(at); at = bucket.mWalk.Next(at)) {
            HandleObjectInfo* info = bucket.mWalk.At(at).mpInfo;
            if (info->mpObject.load(std::memory_order_acquire) == object) return HandleBase(info);
        }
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

int HandleObjectInfoCache::_VisitBucket(int bucket, WalkOrder::Position from,
                                        int (*fn)(HandleObjectInfo*, void*), void* data, Symbol* resume,
                                        WalkOrder::Position* after) {
    // Records lie scattered in their pool; asking for the one a few entries ahead overlaps its misses with
    // the visits before it. A record spans more than one cache line and visitors read fields across it
    // (name and object at its start, flags and counts further on), so every line it covers is asked for.
    constexpr int32_t kPrefetchAhead = 16;
    auto prefetch = [](const HandleObjectInfo* record) {
        const char* first = reinterpret_cast<const char*>(record);
        const char* last = first + sizeof(HandleObjectInfo) - 1;
        for (const char* line = first; line <= last; line += 64) __builtin_prefetch(line);
        __builtin_prefetch(last);
    };
    Bucket& owner = mBuckets[bucket];
    WalkOrder& order = owner.mWalk;
    from = order.Normalize(from);
    // The first records of the walk have nobody before them to hide their misses: ask for them together.
    if (!order.IsEnd(from)) {
        for (int32_t ahead = 0; ahead < kPrefetchAhead; ++ahead) {
            if (const HandleObjectInfo* record = order.Peek(from, ahead)) prefetch(record);
        }
    }
    for (WalkOrder::Position at = from; !order.IsEnd(at);) {
        const WalkOrder::Entry entry = order.At(at);
        HandleObjectInfo* info = entry.mpInfo;
        if (const HandleObjectInfo* ahead = order.Peek(at, kPrefetchAhead)) prefetch(ahead);
        if (resume != nullptr) *resume = info->mObjectName;
        const uint64_t version = owner.mVersion;
        const int code = fn(info, data);
        // The visitor may have added or removed records (flushes, loads): then find the record again, or,
        // when it is gone, go on after its name.
        const bool changed = owner.mVersion != version;
        const bool linked = !changed || info->mCacheHook.IsLinked();
        WalkOrder::Position next{};
        if (!changed) {
            next = order.Next(at);
        } else if (linked) {
            at = order.Find(entry.mKey, info);
            next = order.IsEnd(at) ? at : order.Next(at);
        } else {
            at = next = order.UpperBound(entry.mKey);
        }
        if ((code == eVisitRemoveContinue || code == eVisitRemoveStop) && linked) {
            _Unindex(info, true);
            // The record's successor moved into its place.
            next = order.IsEnd(at) ? order.UpperBound(entry.mKey) : order.Normalize(at);
        }
        if (code == eVisitStop || code == eVisitRemoveStop) {
            if (after != nullptr) {
                while (!order.IsEnd(next) && order.At(next).mKey == entry.mKey) next = order.Next(next);
                *after = next;
            }
            return code;
        }
        at = next;
    }
    return -1;
}

namespace {
int CallVisitor(HandleObjectInfo* info, void* data) {
    return static_cast<HandleObjectInfoCache::IVisitor*>(data)->Visit(info);
}
}  // namespace

void HandleObjectInfoCache::VisitCachedObjects(int (*fn)(HandleObjectInfo*, void*), void* data) {
    AllBucketsGuard guard(mBuckets);
    for (int bucket = 0; bucket < kNumBuckets; ++bucket) {
        if (_VisitBucket(bucket, WalkOrder::Position{}, fn, data, nullptr) >= 0) return;
    }
}

void HandleObjectInfoCache::VisitCachedObjects(IVisitor& visitor) {
    VisitCachedObjects(&CallVisitor, &visitor);
}

bool HandleObjectInfoCache::VisitSomeCachedObjects(VisitSomeState* state, int (*fn)(HandleObjectInfo*, void*),
                                                   void* data) {
    int bucket = state->mBucket < 0 ? 0 : state->mBucket;
    Symbol resume = state->mResumeName;
    // The position the last call stopped at serves while its bucket is unchanged; otherwise search.
    bool useSaved = state->mResumeVersion != 0;
    WalkOrder::Position saved{};
    uint64_t savedVersion = 0;
    AllBucketsGuard guard(mBuckets);
    while (bucket < kNumBuckets) {
        Bucket& current = mBuckets[bucket];
        WalkOrder::Position from = useSaved && state->mResumeVersion == current.mVersion
                                       ? WalkOrder::Position{state->mResumeChunk, state->mResumeOffset}
                                       : current.mWalk.UpperBound(resume.mCrc64);
        useSaved = false;
        if (current.mWalk.IsEnd(from)) from = current.mWalk.Begin();
        WalkOrder::Position after{};
        const bool stopped = _VisitBucket(bucket, from, fn, data, &resume, &after) >= 0;
        // A stop at the bucket's last record moves on to the next bucket: starting the bucket over would
        // let a walk whose budget matches the bucket's size visit that bucket for ever.
        const bool finished = !stopped || current.mWalk.IsEnd(after);
        if (finished) {
            resume = Symbol();
            ++bucket;
        } else {
            saved = after;
            savedVersion = current.mVersion;
        }
        if (stopped) break;
    }
    state->mBucket = bucket;
    state->mResumeName = resume;
    state->mResumeVersion = savedVersion;
    state->mResumeChunk = saved.mChunk;
    state->mResumeOffset = saved.mOffset;
    return bucket >= kNumBuckets;
}

int HandleObjectInfoCache::GetNumObjects() {
    int count = 0;
    for (Bucket& bucket : mBuckets) {
        Guard guard(&bucket.mLock);
        count += bucket.mCount;
    }
    return count;
}
