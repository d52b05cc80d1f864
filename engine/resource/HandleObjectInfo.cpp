#include "resource/HandleObjectInfo.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <thread>

#include "foundation/EventLogger.h"
#include "foundation/memory/ChargedBlocks.h"
#include "foundation/memory/GPool.h"
#include "foundation/memory/MemoryPools.h"
#include "foundation/text/CRC64.h"
#include "foundation/threads/Thread.h"
#include "jobs/MTQueuedAction.h"
#include "reflection/Console.h"
#include "reflection/Flags.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "resource/AsyncLoadManager.h"
#include "resource/HandleBase.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/MetaLoadSave.h"
#include "resource/PreloadTimer.h"
#include "resource/ResourceConcreteLocation.h"
#include "resource/ResourceFinder.h"
#include "resource/ScriptAskedLoads.h"

std::atomic<int32_t> HandleObjectInfo::smCurrentFrame{0};
std::atomic<uint32_t> HandleObjectInfo::smCurrentLockFrame{0};
std::atomic<int32_t> HandleObjectInfo::smCurrentPreloadBatch{1};
std::atomic<uint32_t> HandleObjectInfo::smObjectInstallCount{0};
std::atomic<uint32_t> HandleObjectInfo::smObjectReinstallCount{0};
HandleObjectInfo* HandleObjectInfo::spMasterPreferences = nullptr;
bool (*HandleObjectInfo::spSaveMasterPreferences)() = nullptr;
GPool* const HandleObjectInfo::smMyGPool = &MemoryPools::GetClassPool(MemoryPools::eHandleObjectInfo);

namespace {

// The console report of a load or unload: the record's name (GetReportName, with the location the load
// found) under the category "Cache" at the given level, named only when there is a console to print it.
// Main thread.
void ReportToConsole(const char* what, const HandleObjectInfo& info, int32_t level,
                     ResourceConcreteLocation* found = nullptr) {
    ConsoleBase* console = ConsoleBase::pgCon;
    if (console == nullptr) return;
    const String name = info.GetReportName(found);
    console->mLevel = level;
    console->mpCategory = "Cache";
    console->Printf("%s %s\n", what, name.c_str());
}

// The keys of the load and unload events, hashed once: every flushed record logs its unload.
constexpr Symbol kLoadingHandleKey("Loading Handle");
constexpr Symbol kUnloadingHandleKey("Unloading Handle");

// An event of the event log carrying the record's name under `key` (severity 10).
void LogHandleEvent(const Symbol& key, const Symbol& name) {
    EventLogger::AddEventData(key, name, static_cast<eEventSeverity>(10), static_cast<EventDataUpdateType>(0));
}

std::atomic<const HandleObjectInfo::CacheManagerHooks*> gHooks{nullptr};

bool IsLocatedType(const MetaClassDescription* type) {
    if (type == nullptr) return true;
    if (type->mClassFlags.load(std::memory_order_relaxed) & eClassFlagNotLocated) return false;
    return type->mHash != Symbol("LanguageRes").mCrc64 && type->mHash != Symbol("LanguageResource").mCrc64;
}

// The main-thread action that a worker's load request queues; it holds a handle count on the record.
class EnsureIsLoadedAction : public MTQueuedAction {
public:
    explicit EnsureIsLoadedAction(HandleObjectInfo* info) : mHandle(info) {}

protected:
    void DoExecute() override {
        if (HandleObjectInfo* info = mHandle.GetHandleObjectInfo()) info->Load(Ptr<Blowfish>());
    }

private:
    HandleBase mHandle;
};

// Holds the bucket lock of an indexed record for the lifetime of the guard.
class LocationGuard {
public:
    explicit LocationGuard(const HandleObjectInfo* info) {
        HandleObjectInfoCache* cache = HandleObjectInfoCache::smSingleton;
        if (cache != nullptr && info->mCacheHook.IsLinked()) {
            mpLock = cache->GetBucketLock(info->mObjectName);
            EnterCriticalSection(mpLock);
        }
    }
    ~LocationGuard() {
        if (mpLock) LeaveCriticalSection(mpLock);
    }
    LocationGuard(const LocationGuard&) = delete;
    LocationGuard& operator=(const LocationGuard&) = delete;

private:
    CriticalSection* mpLock = nullptr;
};

}  // namespace

Ptr<ResourceConcreteLocation> HandleObjectInfo::GetLocation() const {
    LocationGuard guard(this);
    return mpLocation;
}

void HandleObjectInfo::SetLocation(const Ptr<ResourceConcreteLocation>& location) {
    LocationGuard guard(this);
    mpLocation = location;
}

HandleObjectInfo* HandleObjectInfo::Alloc(const ResourceAddress& address, const MetaClassDescription* type,
                                          void* object) {
    static_assert(alignof(HandleObjectInfo) <= 8);
    static_assert(sizeof(HandleObjectInfo) == MemoryPools::kHandleObjectInfoBlockSize);
    void* block = smMyGPool->Alloc(sizeof(HandleObjectInfo), "HandleObjectInfo");
    if (block == nullptr) return nullptr;
    return new (block) HandleObjectInfo(address, type, object);
}

HandleObjectInfo::HandleObjectInfo(const ResourceAddress& address, const MetaClassDescription* type, void* object)
    : mObjectName(address.GetResource()), mpObject(object), mpClassDescription(type) {
    if (object != nullptr) smObjectInstallCount.fetch_add(1, std::memory_order_relaxed);
    // The lock frame starts one behind the current one, so a new record is never taken for locked.
    mLockFrame = smCurrentLockFrame.load(std::memory_order_relaxed) - 1;
    switch (address.mKind) {
        case ResourceAddress::kEmpty:
            break;
        case ResourceAddress::kLocator:
            mFlags.store(eFoundByName, std::memory_order_relaxed);
            if (IsLocatedType(type)) mpLocation = ResourceFinder::LocateResource(mObjectName);
            break;
        case ResourceAddress::kCache:
            mFlags.store(eFoundByName | eInMemory, std::memory_order_relaxed);
            break;
        default: {
            const ResourceAddress* locationAddress = address.GetLocationAddress();
            if (locationAddress != nullptr && !locationAddress->IsEmpty())
                mpLocation = ResourceConcreteLocation::FindLocationByResourceAddress(*locationAddress);
            bool foundByName = false;
            HandleObjectInfoCache* cache = HandleObjectInfoCache::smSingleton;
            if (mpLocation &&
                !(cache != nullptr && cache->ExistObject(ResourceAddress(mObjectName, ResourceAddress::kCache)))) {
                Ptr<ResourceConcreteLocation> byName = ResourceFinder::LocateResource(mObjectName);
                foundByName = byName && byName->GetResourceAddress() == mpLocation->GetResourceAddress();
            }
            mFlags.store(foundByName ? eFoundByName : 0u, std::memory_order_relaxed);
            break;
        }
    }
}

HandleObjectInfo::~HandleObjectInfo() = default;

void HandleObjectInfo::Destroy() {
    if (HasFlags(eScriptAsked)) ScriptAskedLoads::Forget(this);
    // An indexed record holds the cache's count, so only an unindexed record reaches here; a record the
    // cache forgot without unlinking (its destruction) has no live bucket to touch.
    this->~HandleObjectInfo();
    smMyGPool->Free(this);
}

int HandleObjectInfo::ModifyHandleCount(int delta) {
    const int n = mHandleCount.fetch_add(delta, std::memory_order_acq_rel) + delta;
    if (delta < 0 && n == 1 && HasFlags(eFlushWhenOnlyCached) && HasFlags(eInCache)) {
        HandleObjectInfoCache* cache = HandleObjectInfoCache::smSingleton;
        if (cache != nullptr) return cache->FlushObject(this) ? 0 : 1;
        return n;
    }
    if (n == 0) Destroy();
    return n;
}

void HandleObjectInfo::SetHandleObjectPointer(void* object) {
    void* old = mpObject.load(std::memory_order_acquire);
    if (object == old) return;
    if (object != nullptr) {
        ChangeFlags(kLoadStateBits, eLoaded);
        mpObject.store(object, std::memory_order_release);
        smObjectInstallCount.fetch_add(1, std::memory_order_relaxed);
        smObjectReinstallCount.fetch_add(1, std::memory_order_relaxed);
        if (mpClassDescription != nullptr)
            PerformMetaOperation(object, mpClassDescription, nullptr, eMetaOpAddToCache, &Meta::MetaOperation_AddToCache,
                                 this);
        return;
    }
    if (old != nullptr && !HasFlags(eRemovedFromCache) && mpClassDescription != nullptr)
        PerformMetaOperation(old, mpClassDescription, nullptr, eMetaOpRemoveFromCache,
                             &Meta::MetaOperation_RemoveFromCache, this);
    mpObject.store(nullptr, std::memory_order_release);
}

void HandleObjectInfo::DiscardObject() {
    void* old = mpObject.load(std::memory_order_acquire);
    if (old == nullptr) return;
    if (mpClassDescription != nullptr) {
        PerformMetaOperation(old, mpClassDescription, nullptr, eMetaOpRemoveFromCache,
                             &Meta::MetaOperation_RemoveFromCache, this);
        mFlags.fetch_or(eRemovedFromCache);
        mpObject.store(nullptr, std::memory_order_release);
        PerformMetaOperation(old, mpClassDescription, nullptr, eMetaOpDestroy, &Meta::MetaOperation_Destroy, nullptr);
    } else {
        mFlags.fetch_or(eRemovedFromCache);
        mpObject.store(nullptr, std::memory_order_release);
    }
}

bool HandleObjectInfo::Load(const Ptr<Blowfish>& cipher) {
    if (HasFlags(eLoading)) return false;
    // A pending background load installs the object (or marks the failure) first.
    if (AsyncLoadManager* loader = AsyncLoadManager::smSingleton) loader->Wait(this);
    if (!HasFlags(eLoaded | eLoadFailed)) ManageMemory(0);
    if (HasFlags(eLoadFailed)) return false;

    mLastUsedFrame.store(smCurrentFrame.load(std::memory_order_relaxed), std::memory_order_relaxed);
    NoteUsedByLoad(smCurrentPreloadBatch.load(std::memory_order_relaxed) - 1);
    if (HasFlags(eLoaded)) return true;

    // A resource read into the cache is the cache's (its memory is managed with the cache's), not a charge
    // of the script whose call asked for it; what stays loaded for scripts is bounded (ScriptAskedLoads.h).
    const bool askedByScript = ChargedBlocks::IsCharging();
    ChargedBlocks::Scope uncharged(false);
    EventLogger::BeginEvent(__FILE__, __LINE__);
    LogHandleEvent(kLoadingHandleKey, mObjectName);
    // eLoading goes up before the other state bits come down: a worker's dereference always sees one of
    // them and queues behind this load, never a record with no object and nothing due.
    mFlags.fetch_or(eLoading);
    mFlags.fetch_and(~static_cast<uint32_t>(kLoadStateBits & ~eLoading));
    DiscardObject();
    const ScriptAskedLoads::Measure measure;

    bool failed = true;
    Ptr<ResourceConcreteLocation> location = GetLocation();
    Ptr<ResourceConcreteLocation> found;  // where the load looked, for the report
    if ((location || HasFlags(eFoundByName)) && mpClassDescription != nullptr) {
        Meta::LoadInfo request;
        request.mLoadMode = Meta::LoadInfo::eLoad;
        request.mResourceName = mObjectName;
        request.mpLocation = location;
        if (cipher) request.mpBlowfish = cipher;
        const MetaOpResult result = PerformMetaOperation(nullptr, mpClassDescription, nullptr, eMetaOpLoad,
                                                         &Meta::MetaOperation_Load, &request);
        found = request.mpLocation;
        if (result == eMetaOpResultSuccess && request.mpObject != nullptr) {
            SetLocation(request.mpLocation);
            SetHeapUsage(static_cast<unsigned long>(request.mSerializedSize));
            SetHandleObjectPointer(request.mpObject);
            failed = false;
        } else if (request.mpObject != nullptr) {
            // The half-read object belongs to the caller of Load: nobody else will free it.
            mpClassDescription->Delete(request.mpObject);
        }
    }
    if (failed) mFlags.fetch_or(eLoadFailed);
    if (askedByScript && !failed) ScriptAskedLoads::Note(this, measure.Bytes());
    ReportToConsole(failed ? "load failed:" : "loaded:", *this, failed ? 1 : 2, found.get());
    mFlags.fetch_and(~static_cast<uint32_t>(eLoading));
    EventLogger::EndEvent();
    return !failed;
}

namespace {

// The preload lock: one for every record's preload fields. Held for a few loads and stores only, never
// while anything else is taken or a slot is made or freed, so a short spin is all a waiter needs.
std::atomic<bool> gPreloadFieldsHeld{false};

class PreloadFieldsGuard {
public:
    PreloadFieldsGuard() {
        while (gPreloadFieldsHeld.exchange(true, std::memory_order_acquire)) {
            while (gPreloadFieldsHeld.load(std::memory_order_relaxed)) std::this_thread::yield();
        }
    }
    ~PreloadFieldsGuard() { gPreloadFieldsHeld.store(false, std::memory_order_release); }
    PreloadFieldsGuard(const PreloadFieldsGuard&) = delete;
    PreloadFieldsGuard& operator=(const PreloadFieldsGuard&) = delete;
};

}  // namespace

void HandleObjectInfo::NotePreloadRequest(float neededBy, float giveUp, int32_t batch, PreloadTimer* timer) {
    // The clock's slot is taken (and may be made) before the lock, the old one released after it.
    WeakPtr<PreloadTimer> clock(timer);
    {
        PreloadFieldsGuard guard;
        if (batch > GetPreloadBatch()) mPreloadBatch.store(batch, std::memory_order_relaxed);
        const float was = GetNeededByTime();
        if (neededBy != kTimeNotAvailable && (was == kTimeNotAvailable || neededBy < was))
            mNeededByTime.store(neededBy, std::memory_order_relaxed);
        mGiveUpTime.store(giveUp, std::memory_order_relaxed);
        mPreloadTimer.swap(clock);
    }
}

void HandleObjectInfo::NoteUsedByLoad(int32_t batch) {
    WeakPtr<PreloadTimer> clock;
    {
        PreloadFieldsGuard guard;
        if (batch > GetPreloadBatch()) mPreloadBatch.store(batch, std::memory_order_relaxed);
        mGiveUpTime.store(kTimeNotAvailable, std::memory_order_relaxed);
        mPreloadTimer.swap(clock);
    }
}

void HandleObjectInfo::ClearPreloadRequest() {
    WeakPtr<PreloadTimer> clock;
    {
        PreloadFieldsGuard guard;
        mNeededByTime.store(kTimeNotAvailable, std::memory_order_relaxed);
        mGiveUpTime.store(kTimeNotAvailable, std::memory_order_relaxed);
        mPreloadTimer.swap(clock);
    }
}

bool HandleObjectInfo::LockedPreloadTimeLeft(float& in) const {
    PreloadFieldsGuard guard;
    const float neededBy = GetNeededByTime();
    if (neededBy == kTimeNotAvailable) return false;
    const PreloadTimer* timer = mPreloadTimer.get();
    if (timer == nullptr) return false;
    in = neededBy - timer->mTime;
    return true;
}

HandleObjectInfo::PreloadCopy HandleObjectInfo::LockedCopyPreloadRequest(WeakPointerSlot* held) const {
    PreloadFieldsGuard guard;
    // The record's own count keeps the slot alive while the lock is held: an assignment releases the slot
    // it replaces only after letting go of the lock.
    WeakPointerSlot* slot = mPreloadTimer.GetSlot();
    if (slot != nullptr && slot != held) slot->mCount.fetch_add(1, std::memory_order_relaxed);
    return {GetNeededByTime(), GetGiveUpTime(), slot};
}

void RequestEnsureIsLoaded(HandleObjectInfo& info) {
    if (Thread::IsMainThread()) {
        info.Load(Ptr<Blowfish>());
        return;
    }
    Ptr<MTQueuedAction> action(new EnsureIsLoadedAction(&info));
    MTADealWithRequest(action.get());
}

void HandleObjectInfo::EnsureIsLoaded() {
    // A load running on the main thread has cleared eNeedsLoad: a worker that meets it mid-way queues its
    // request behind it too, and finds the object once the load has finished.
    const uint32_t due = Thread::IsMainThread() ? (eNeedsLoad | eUnloaded) : (eNeedsLoad | eUnloaded | eLoading);
    if (HasFlags(due)) RequestEnsureIsLoaded(*this);
}

bool HandleObjectInfo::Unload() {
    // Logged also when the unload is then refused; the event log's own storage is not logged.
    // The first letter is asked before the whole name: nearly every unload is of another type.
    const char* typeName = mpClassDescription != nullptr ? mpClassDescription->mpTypeName : nullptr;
    if (typeName == nullptr || typeName[0] != 'E' || std::strcmp(typeName, "EventStorage") != 0) {
        EventLogger::BeginEvent(__FILE__, __LINE__);
        LogHandleEvent(kUnloadingHandleKey, mObjectName);
        EventLogger::EndEvent();
    }
    if (mpObject.load(std::memory_order_acquire) == nullptr) return false;
    if (mLockCount.load(std::memory_order_acquire) > 0) return false;
    if (mLockFrame == smCurrentLockFrame.load(std::memory_order_relaxed)) return false;
    if (HasFlags(eNotUnloadable | eNeedsLoad | eLoadFailed)) return false;

    ReportToConsole("unloaded:", *this, 2);
    ChangeFlags(eLoaded | eUnloaded | eNeedsLoad, eNeedsLoad | eUnloaded);
    if (!HasFlags(eFlushWhenOnlyCached)) {
        DiscardObject();
    } else if (void* object = mpObject.load(std::memory_order_acquire)) {
        // An object of this kind belongs to whoever registered it: forget it without destroying it.
        if (!HasFlags(eRemovedFromCache) && mpClassDescription != nullptr)
            PerformMetaOperation(object, mpClassDescription, nullptr, eMetaOpRemoveFromCache,
                                 &Meta::MetaOperation_RemoveFromCache, this);
        mpObject.store(nullptr, std::memory_order_release);
    }
    ClearPreloadRequest();
    return true;
}

bool HandleObjectInfo::LoadFromPointer(void* object, unsigned long bytes) {
    mLastUsedFrame.store(smCurrentFrame.load(std::memory_order_relaxed), std::memory_order_relaxed);
    if (HasFlags(eLoaded)) return true;
    mFlags.fetch_and(~kLoadStateBits);
    if (void* old = mpObject.load(std::memory_order_acquire)) {
        if (mpClassDescription != nullptr)
            PerformMetaOperation(old, mpClassDescription, nullptr, eMetaOpRemoveFromCache,
                                 &Meta::MetaOperation_RemoveFromCache, this);
        mFlags.fetch_or(eRemovedFromCache);
        mpObject.store(nullptr, std::memory_order_release);
        if (mpClassDescription != nullptr) mpClassDescription->Delete(old);
    }
    mFlags.fetch_or(eLoaded);
    SetHeapUsage(bytes);
    SetHandleObjectPointer(object);
    return true;
}

bool HandleObjectInfo::LoadAsDependency(const MetaStream* stream) {
    if (Thread::IsMainThread()) return Load(Ptr<Blowfish>());
    // On a worker the load joins the background load that reads `stream`.
    if (AsyncLoadManager* loader = AsyncLoadManager::smSingleton) return loader->LoadDependency(stream, this);
    // Without the background loader the main thread loads it while this thread waits.
    EnsureIsLoaded();
    return HasFlags(eLoaded);
}

bool HandleObjectInfo::LoadAsync(float delay) {
    if (AsyncLoadManager* loader = AsyncLoadManager::smSingleton) loader->LoadAsync(this, -1, delay, -1.0f, -1);
    return true;
}

bool HandleObjectInfo::QuickSave() {
    mLastUsedFrame.store(smCurrentFrame.load(std::memory_order_relaxed), std::memory_order_relaxed);
    void* object = mpObject.load(std::memory_order_acquire);
    if (object == nullptr) {
        if (mObjectName.mCrc64 != 0 && HasFlags(eNeedsLoad | eUnloaded)) RequestEnsureIsLoaded(*this);
        object = mpObject.load(std::memory_order_acquire);
        if (object == nullptr) return false;
    }
    if (this == spMasterPreferences && spSaveMasterPreferences != nullptr) return spSaveMasterPreferences();
    if (mpClassDescription == nullptr) return false;
    Meta::SaveInfo request;
    request.mpHandleObjectInfo = this;
    request.mResourceName = mObjectName;
    request.mpLocation = GetLocation();
    return PerformMetaOperation(object, mpClassDescription, nullptr, eMetaOpSave, &Meta::MetaOperation_Save,
                                &request) == eMetaOpResultSuccess;
}

bool HandleObjectInfo::Revert(const String&) {
    ResetLoadStatus();
    Load(Ptr<Blowfish>());
    return true;
}

void HandleObjectInfo::ResetLoadStatus() { ChangeFlags(kLoadStateBits, eNeedsLoad); }

void HandleObjectInfo::SetHeapUsage(unsigned long bytes) {
    const unsigned long kb = bytes / 1024 + (bytes % 1024 != 0 ? 1 : 0);
    mHeapUsageKB = kb > 65535 ? 65535u : static_cast<uint32_t>(kb);
}

bool HandleObjectInfo::CheckResourceExists() {
    if (mObjectName.mCrc64 == 0 || mpClassDescription == nullptr) return false;
    Meta::LoadInfo request;
    request.mLoadMode = Meta::LoadInfo::eCheckExists;
    request.mResourceName = mObjectName;
    request.mpLocation = GetLocation();
    return PerformMetaOperation(nullptr, mpClassDescription, nullptr, eMetaOpLoad, &Meta::MetaOperation_Load,
                                &request) == eMetaOpResultSuccess &&
           request.mbResourceExists;
}

void HandleObjectInfo::ResetMasterLocation() {
    if (HasFlags(eFoundByName)) SetLocation(nullptr);
}

void HandleObjectInfo::RefreshLocation() {
    if (!HasFlags(eFoundByName) || HasFlags(eInMemory) || !IsLocatedType(mpClassDescription)) return;
    LocationGuard guard(this);
    if (!mpLocation) mpLocation = ResourceFinder::LocateResource(mObjectName);
}

ResourceAddress HandleObjectInfo::GetLocationAddress() const {
    Ptr<ResourceConcreteLocation> location = GetLocation();
    return location ? location->GetResourceAddress() : ResourceAddress();
}

String HandleObjectInfo::GetReportName(ResourceConcreteLocation* found) const {
    // Never a finder walk: the report may come while the locations are taken down (the cache's teardown).
    Ptr<ResourceConcreteLocation> location = GetLocation();
    ResourceConcreteLocation* holder = location ? location.get() : found;
    String text = holder != nullptr ? holder->GetResourceName(mObjectName) : String();
    // A game folder's file name may hold any byte but '/': a report line stays one line of plain text.
    bool plain = !text.empty() && text.size() <= 255;
    for (char c : text) plain = plain && static_cast<unsigned char>(c) >= 0x20 && c != 0x7f;
    if (plain) return text;
    char number[24];
    std::snprintf(number, sizeof number, "%llu", static_cast<unsigned long long>(mObjectName.mCrc64));
    // A load that found no location holding the name: an optional file the game does not ship.
    if (holder == nullptr && HasFlags(eLoadFailed)) return String(number) + " (not shipped by this game)";
    return String(number);
}

ResourceAddress HandleObjectInfo::InternalGetObjectAddress(bool) const {
    if (HasFlags(eInMemory)) return ResourceAddress(mObjectName, ResourceAddress::kCache);
    if (Ptr<ResourceConcreteLocation> location = GetLocation())
        return location->GetResourceAddress().CreateChildAddress(mObjectName);
    return ResourceAddress();
}

bool HandleObjectInfo::operator==(const HandleBase& handle) const {
    return handle.GetHandleObjectInfo() == this;
}

namespace {

// The default name is "res", the object's full address and ".", then the type's hash, each as bytes
// (least significant first) in lower-case hexadecimal: 36 characters, 32 of them digits. A CRC is affine
// in the bytes of a text of fixed length, so the name's hash is the hash of the text with every digit '0'
// XOR, for each digit, what putting that digit in its place changes. The changes are tabulated once
// (32 places of 16 digits, 4 KiB); a name then costs 32 independent lookups instead of a hash of the
// text, which every set without a name of its own that gets a handle makes.
struct DefaultNameHashTable {
    uint64_t mAllZeros = 0;
    uint64_t mDigit[32][16] = {};  // places 0-15: the address's digits; 16-31: the type hash's
};

constexpr char kDefaultNameDigits[] = "0123456789abcdef";
constexpr uint32_t kDefaultNameLength = 3 + 16 + 1 + 16;

// The text's character index of digit place `place`.
constexpr int DefaultNameCharIndex(int place) { return place < 16 ? 3 + place : 20 + (place - 16); }

const DefaultNameHashTable& DefaultNameHashes() {
    static const DefaultNameHashTable table = [] {
        DefaultNameHashTable t;
        char text[kDefaultNameLength];
        std::memset(text, '0', sizeof text);
        std::memcpy(text, "res", 3);
        text[19] = '.';
        t.mAllZeros = CRC64(0, text, kDefaultNameLength);
        for (int place = 0; place < 32; ++place) {
            char& at = text[DefaultNameCharIndex(place)];
            for (int digit = 0; digit < 16; ++digit) {
                at = kDefaultNameDigits[digit];
                t.mDigit[place][digit] = CRC64(0, text, kDefaultNameLength) ^ t.mAllZeros;
            }
            at = '0';
        }
        return t;
    }();
    return table;
}

// What `count` bytes of `value` (least significant first, each high digit first) change in the hash, from
// the places of `places`, two per byte.
uint64_t DefaultNameDigitsHash(const uint64_t (*places)[16], uint64_t value, int count) {
    uint64_t hash = 0;
    for (int i = 0; i < count; ++i) {
        const unsigned byte = unsigned(value >> (8 * i)) & 0xFFu;
        hash ^= places[2 * i][byte >> 4] ^ places[2 * i + 1][byte & 0xFu];
    }
    return hash;
}

// The parts of the hash that repeat from one name to the next on a thread: the type hash's digits (names
// are asked for a few types), and the upper half of the address (objects lie in a few regions).
struct DefaultNameRecentParts {
    uint64_t mTypeHash = 0;
    uint64_t mTypePart = 0;
    uint32_t mUpperAddress = 0;
    uint64_t mUpperPart = 0;
    bool mbKnown = false;
};
thread_local DefaultNameRecentParts tgDefaultNameParts;

}  // namespace

Symbol HandleObjectInfo::GetDefaultName(void* object, const MetaClassDescription* type) {
    // The text holds no capitals, so its case-sensitive hash is the symbol's.
    const DefaultNameHashTable& table = DefaultNameHashes();
    const uint64_t address = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(object));
    const uint32_t upper = static_cast<uint32_t>(address >> 32);
    const uint64_t typeHash = type != nullptr ? type->mHash : 0;
    DefaultNameRecentParts& recent = tgDefaultNameParts;
    if (!recent.mbKnown || recent.mTypeHash != typeHash) {
        recent.mTypeHash = typeHash;
        recent.mTypePart = DefaultNameDigitsHash(table.mDigit + 16, typeHash, 8);
    }
    if (!recent.mbKnown || recent.mUpperAddress != upper) {
        recent.mUpperAddress = upper;
        recent.mUpperPart = DefaultNameDigitsHash(table.mDigit + 8, upper, 4);
    }
    recent.mbKnown = true;
    return Symbol(table.mAllZeros ^ DefaultNameDigitsHash(table.mDigit, address, 4) ^ recent.mUpperPart ^
                  recent.mTypePart);
}

// Cache-manager hooks ---------------------------------------------------------------------------------------

void HandleObjectInfo::SetCacheManagerHooks(const CacheManagerHooks* hooks) {
    gHooks.store(hooks, std::memory_order_release);
}

void HandleObjectInfo::ManageMemory(unsigned extraPressure) {
    const CacheManagerHooks* hooks = gHooks.load(std::memory_order_acquire);
    if (hooks != nullptr && hooks->mpManageMemory != nullptr) hooks->mpManageMemory(extraPressure);
}

HandleObjectInfo* HandleObjectInfo::AddEmbeddedCachedObject(const Symbol& name, void* object,
                                                            const MetaClassDescription* type) {
    const CacheManagerHooks* hooks = gHooks.load(std::memory_order_acquire);
    if (hooks != nullptr && hooks->mpAddEmbeddedCachedObject != nullptr)
        return hooks->mpAddEmbeddedCachedObject(name, object, type);
    return DefaultAddEmbeddedCachedObject(name, object, type);
}

void HandleObjectInfo::UncacheEmbeddedObject(const Symbol& name) {
    const CacheManagerHooks* hooks = gHooks.load(std::memory_order_acquire);
    if (hooks != nullptr && hooks->mpUncacheEmbeddedObject != nullptr)
        hooks->mpUncacheEmbeddedObject(name);
    else
        DefaultUncacheEmbeddedObject(name);
}

HandleObjectInfo* HandleObjectInfo::DefaultAddEmbeddedCachedObject(const Symbol& name, void* object,
                                                                   const MetaClassDescription* type) {
    HandleObjectInfoCache* cache = HandleObjectInfoCache::smSingleton;
    if (cache == nullptr || name.mCrc64 == 0) return nullptr;
    HandleBase handle = cache->FindCachedObject(ResourceAddress(name));
    if (!handle.Loaded()) {
        if (handle.IsNotFound() || handle.IsEmpty()) {
            handle = cache->AddCachedObject(ResourceAddress(name, ResourceAddress::kCache), object, type);
            if (HandleObjectInfo* info = handle.GetHandleObjectInfo(); info != nullptr && !handle.IsNotFound())
                info->mFlags.fetch_or(eLoaded);
        } else {
            HandleObjectInfo* info = handle.GetHandleObjectInfo();
            info->ResetLoadStatus();
            info->mFlags.fetch_and(~static_cast<uint32_t>(eNeedsLoad));
            info->mFlags.fetch_or(eLoaded | eInMemory);
            info->SetHandleObjectPointer(object);
        }
    }
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    if (info == nullptr || handle.IsNotFound()) return nullptr;
    info->LockAsNotUnloadable(true);
    info->ModifyLockCount(1);
    info->ModifyHandleCount(1);
    return info;
}

void HandleObjectInfo::DefaultUncacheEmbeddedObject(const Symbol& name) {
    HandleObjectInfoCache* cache = HandleObjectInfoCache::smSingleton;
    if (cache == nullptr) return;
    HandleBase handle = cache->FindCachedObject(ResourceAddress(name, ResourceAddress::kCache));
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    if (info == nullptr || handle.IsNotFound()) return;
    info->LockAsNotUnloadable(false);
    info->ModifyLockCount(-1);
    info->mFlags.fetch_and(~static_cast<uint32_t>(eLoaded));
    info->mFlags.fetch_or(eNeedsLoad | eUnloaded);
    info->SetHandleObjectPointer(nullptr);
}

// Reflection ------------------------------------------------------------------------------------------------

namespace {

MetaOpResult InfoScriptLock(void* obj, const MetaClassDescription*, const MetaMemberDescription*, void*) {
    auto* info = static_cast<HandleObjectInfo*>(obj);
    ++info->mScriptLockCount;
    info->ModifyHandleCount(1);
    return eMetaOpResultSuccess;
}

MetaOpResult InfoScriptUnlock(void* obj, const MetaClassDescription*, const MetaMemberDescription*, void*) {
    auto* info = static_cast<HandleObjectInfo*>(obj);
    --info->mScriptLockCount;
    info->ModifyHandleCount(-1);
    return eMetaOpResultSuccess;
}

MetaOpResult InfoToString(void* obj, const MetaClassDescription*, const MetaMemberDescription*, void* userData) {
    auto* info = static_cast<HandleObjectInfo*>(obj);
    if (userData != nullptr)
        *static_cast<String*>(userData) = String(static_cast<unsigned long long>(info->mObjectName.mCrc64));
    return eMetaOpResultSuccess;
}

MetaOpResult InfoGetName(void* obj, const MetaClassDescription*, const MetaMemberDescription*, void* userData) {
    auto* info = static_cast<HandleObjectInfo*>(obj);
    if (userData != nullptr) {
        String text("Cached Object: ");
        text += String(static_cast<unsigned long long>(info->mObjectName.mCrc64));
        *static_cast<String*>(userData) = text;
    }
    return eMetaOpResultSuccess;
}

}  // namespace

void HandleObjectInfo::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // clang-format off
    MetaDescribe<HandleObjectInfo>(d, {},
        META_MEMBER(HandleObjectInfo, mObjectName, 0),
        MetaMemberSpec{"mFlags", META_MEMBER_OFFSET(HandleObjectInfo, mFlags), 0,
                       &MetaClassDescription_Typed<Flags>::GetMetaClassDescription},
        MetaOp{eMetaOpScriptLock, &InfoScriptLock},
        MetaOp{eMetaOpScriptUnlock, &InfoScriptUnlock},
        MetaOp{eMetaOpToString, &InfoToString},
        MetaOp{eMetaOpGetObjectName, &InfoGetName});
    // clang-format on
}
