#pragma once

#include <atomic>
#include <cstdint>
#include <map>

#include "foundation/memory/Ptr.h"
#include "foundation/memory/WeakPtr.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "reflection/MetaForward.h"
#include "resource/address/ResourceAddress.h"

class Blowfish;
class GPool;
class HandleBase;
class HandleObjectInfo;
class MetaClassDescription;
class MetaStream;
class PreloadTimer;
class ResourceConcreteLocation;
struct AsyncLoadInfo;

// Where a record is indexed in the handle object cache: the bucket (-1 when not indexed) and the name
// hash it was indexed under, so that it is removed under that key even if its name changed since. Only
// the cache touches it, under the bucket's lock.
struct HandleObjectInfoCacheHook {
    uint64_t mIndexedKey = 0;
    int32_t mBucket = -1;  // -1: not indexed
    // The record's place among the bucket's records that wait to take their place in its walk order (-1:
    // placed, or not indexed), so that a record removed before it is placed leaves without a search.
    int32_t mWaitingIndex = -1;
    bool IsLinked() const { return mBucket >= 0; }
};

// The one shared record behind every handle to one named resource: its name, where it was found, its
// type, the loaded object, the load state, the use stamps and the counts. Records come from the
// "HandleObjectInfo" class pool; the handle object cache creates and indexes them
// (resource/HandleObjectInfoCache.h) and holds one handle count on every record it indexes; every
// non-empty handle holds one more. A record dies when its handle count reaches 0.
//
// Threads: handle and lock counts change atomically on any thread. Loads, unloads, saves and reverts run on
// the main thread; a worker that needs an object hands the load to the main thread and blocks until it
// has run (EnsureIsLoaded). The object pointer, the flags and the last-used frame are atomics so that
// workers may read them while the main thread loads; the preload fields (batch, times, clock) are private
// and every read and write of them goes through the accessors below, writes and clock reads under one
// leaf lock shared by all records (batch preload requests write them on any thread while the main thread
// loads, unloads and ranks the records); the other fields belong to the main thread (the cache sets the
// flags of a record it creates under its bucket lock).
class HandleObjectInfo {
public:
    static constexpr char kMetaTypeName[] = "HandleObjectInfo";

    enum : uint32_t {
        eNotUnloadable = 0x1,
        eInCache = 0x2,
        eFlushWhenOnlyCached = 0x4,
        eNeedsLoad = 0x1000,
        eLoadFailed = 0x2000,
        eLoaded = 0x4000,
        eUnloaded = 0x8000,
        eLoading = 0x10000,
        eFoundByName = 0x200000,
        eInMemory = 0x400000,
        eKeepLoaded = 0x800000,
        eRemovedFromCache = 0x1000000,
        eAnonymous = 0x2000000,
        eInReclaimList = 0x4000000,
        eScriptAsked = 0x8000000,  // in the list of what stays loaded for scripts (ScriptAskedLoads.h)
    };
    // The load-state bits: eNeedsLoad, eLoadFailed, eLoaded, eUnloaded, eRemovedFromCache.
    static constexpr uint32_t kLoadStateBits = ~0xFEFF0FFFu;

    // Advanced once per engine frame (and when a scene opens).
    static std::atomic<int32_t> smCurrentFrame;
    // Advanced after every rendered frame; an object whose mLockFrame equals it is not unloaded.
    static std::atomic<uint32_t> smCurrentLockFrame;
    // Starts at 1.
    static std::atomic<int32_t> smCurrentPreloadBatch;
    // Counts every installation of an object into a record (a load, SetHandleObjectPointer, a record made
    // with its object): whoever caches what handles resolve to compares it to see that nothing changed.
    static std::atomic<uint32_t> smObjectInstallCount;
    // Counts only the installations into a record that already existed (SetHandleObjectPointer, a load or a
    // cache install over an existing record). A record made with its object cannot be what an existing
    // handle resolves to, so whoever caches what existing handles resolve to may compare this one instead.
    static std::atomic<uint32_t> smObjectReinstallCount;
    // The record of the engine's master preferences and how they are saved (GameEngine::SavePrefs): set by
    // the engine while its master set lives, so that QuickSave of that record saves the preferences.
    static HandleObjectInfo* spMasterPreferences;
    static bool (*spSaveMasterPreferences)();
    // No time set.
    static constexpr float kTimeNotAvailable = 0.0f;

    // The record pool (blocks named "HandleObjectInfo").
    static GPool* const smMyGPool;

    // Fields, in the record's order.
    HandleObjectInfoCacheHook mCacheHook;
    Symbol mObjectName;
    Ptr<ResourceConcreteLocation> mpLocation;
    std::atomic<void*> mpObject{nullptr};
    const MetaClassDescription* mpClassDescription = nullptr;
    std::atomic<uint32_t> mFlags{0};
    std::atomic<int32_t> mLastUsedFrame{-1};
    uint32_t mLockFrame = 0;

private:
    // Written only under the preload lock (HandleObjectInfo.cpp), by the accessors below. The scalars are
    // atomics so that the hot readers need no lock; the clock is read only under it.
    std::atomic<int32_t> mPreloadBatch{0};
    std::atomic<float> mNeededByTime{kTimeNotAvailable};
    std::atomic<float> mGiveUpTime{kTimeNotAvailable};
    WeakPtr<PreloadTimer> mPreloadTimer;

public:
    std::atomic<int32_t> mHandleCount{0};
    std::atomic<int32_t> mLockCount{0};
    uint32_t mHeapUsageKB = 0;
    int32_t mScriptLockCount = 0;
    AsyncLoadInfo* mpAsyncLoadInfo = nullptr;

    HandleObjectInfo(const HandleObjectInfo&) = delete;
    HandleObjectInfo& operator=(const HandleObjectInfo&) = delete;

    // A new record from the pool for the address, type and object (any may be empty), handle count 0; null
    // only when the pool is exhausted.
    static HandleObjectInfo* Alloc(const ResourceAddress& address, const MetaClassDescription* type, void* object);

    // Atomic add; returns the new count. A drop that leaves only the cache's reference on an
    // eFlushWhenOnlyCached record flushes it (0 when flushed, else 1); a count of 0 destroys the record.
    int ModifyHandleCount(int delta);
    int ModifyLockCount(int delta) { return mLockCount.fetch_add(delta, std::memory_order_acq_rel) + delta; }

    // Installs (non-null: load state becomes eLoaded, AddToCache runs) or removes (RemoveFromCache runs
    // unless it already did) the object.
    void SetHandleObjectPointer(void* object);
    void SetObjectName(const Symbol& name) { mObjectName = name; }

    // Main thread. Loads now, after any pending background load of the record has finished; true when
    // loaded afterwards. A null cipher means the engine's default one.
    bool Load(const Ptr<Blowfish>& cipher);
    // Loads when eNeedsLoad or eUnloaded is set: directly on the main thread, from any other thread
    // through a main-thread action on which it blocks.
    void EnsureIsLoaded();
    // Main thread. Unloads the object; true when it did. Refused for a missing object, a lock count
    // above 0, the current lock frame, eNotUnloadable, eNeedsLoad or eLoadFailed.
    bool Unload();
    // Installs an object built elsewhere (the asynchronous loader); an already loaded record keeps its
    // object. True.
    bool LoadFromPointer(void* object, unsigned long bytes);
    // On the main thread Load; on a worker, a background load that the load reading `stream` waits for
    // (AsyncLoadManager::LoadDependency). False when refused or failed.
    bool LoadAsDependency(const MetaStream* stream);
    // Asks the background loader (when there is one) for a load due `delay` seconds from now. True.
    bool LoadAsync(float delay);
    bool Preload(float) { return true; }
    bool Prefetch() const { return (mFlags.load(std::memory_order_acquire) & eLoaded) != 0; }
    bool Validate() const { return true; }
    bool IsAsyncLoading() const { return mpAsyncLoadInfo != nullptr; }
    // Saves the object into its resource (loading it first when needed); true on success.
    bool QuickSave();
    // Reads the object again from its resource; true whatever the read did.
    bool Revert(const String& text);
    void ResetLoadStatus();
    void NoteLoadFailed() { mFlags.fetch_or(eLoadFailed); }
    void LockAsNotUnloadable(bool on) { SetFlag(eNotUnloadable, on); }
    void AttemptKeepLoaded(bool on) { SetFlag(eKeepLoaded, on); }
    void SetObjectInCache(bool on) { SetFlag(eInCache, on); }
    // Bytes to KiB rounded up, at most 65535.
    void SetHeapUsage(unsigned long bytes);
    bool CheckResourceExists();
    void ResetMasterLocation();
    void RefreshLocation();
    bool IsAnonymous() const { return (mFlags.load(std::memory_order_relaxed) & eAnonymous) != 0; }
    ResourceAddress GetLocationAddress() const;
    // The resource's name for a console report: as the location holding it spells it (the record's own,
    // else `found`, where a load looked; never a finder walk), or, when neither holds it or its text is not
    // one plain line of at most 255 bytes, the decimal value of its symbol, followed by " (not shipped by
    // this game)" when the record's load failed with no location holding the name.
    String GetReportName(ResourceConcreteLocation* found = nullptr) const;
    // mpLocation, read and written under the record's bucket lock while the record is indexed: lookups on
    // any thread refresh it while the main thread loads.
    Ptr<ResourceConcreteLocation> GetLocation() const;
    void SetLocation(const Ptr<ResourceConcreteLocation>& location);
    ResourceAddress InternalGetObjectAddress(bool unused) const;
    bool operator==(const HandleBase& handle) const;

    // The name given to anonymous in-memory objects. It is made from the object's whole address and the
    // type's hash, so two live objects never share one.
    static Symbol GetDefaultName(void* object, const MetaClassDescription* type);

    // Flag helpers (atomic read-modify-write).
    bool HasFlags(uint32_t flags) const { return (mFlags.load(std::memory_order_acquire) & flags) != 0; }
    void SetFlag(uint32_t flags, bool on) {
        if (on)
            mFlags.fetch_or(flags);
        else
            mFlags.fetch_and(~flags);
    }
    // Clears `clear`, then sets `set`, in one atomic update.
    void ChangeFlags(uint32_t clear, uint32_t set) {
        uint32_t old = mFlags.load(std::memory_order_relaxed);
        while (!mFlags.compare_exchange_weak(old, (old & ~clear) | set)) {
        }
    }

    // What the object cache manager lends the records: room-making before a load, and the embedded-object
    // registry used by the default AddToCache and RemoveFromCache. The manager installs its own functions
    // when it is constructed; until then the defaults below are used (no room-making; embedded objects
    // registered directly in the handle object cache by the same rules).
    struct CacheManagerHooks {
        void (*mpManageMemory)(unsigned extraPressure) = nullptr;
        // Returns a handle count held for the caller on the registered record (the caller drops it).
        HandleObjectInfo* (*mpAddEmbeddedCachedObject)(const Symbol& name, void* object,
                                                       const MetaClassDescription* type) = nullptr;
        void (*mpUncacheEmbeddedObject)(const Symbol& name) = nullptr;
    };
    // Null members (or a null argument) select the defaults.
    static void SetCacheManagerHooks(const CacheManagerHooks* hooks);
    static void ManageMemory(unsigned extraPressure);
    // The default embedded-object rules: register under the kind-5 address of the name (or take over a
    // not-loaded record of the name), pin it and add a lock; the record comes back with a handle count
    // for the caller. Undo: unpin, drop the lock, detach the object, mark the record as needing a load.
    static HandleObjectInfo* DefaultAddEmbeddedCachedObject(const Symbol& name, void* object,
                                                            const MetaClassDescription* type);
    static void DefaultUncacheEmbeddedObject(const Symbol& name);
    static HandleObjectInfo* AddEmbeddedCachedObject(const Symbol& name, void* object, const MetaClassDescription* type);
    static void UncacheEmbeddedObject(const Symbol& name);

    // The preload fields, any thread. Writers take the preload lock once per call; nothing else is taken
    // while it is held (a weak pointer slot is made and released outside it), so it nests under any other
    // lock. Readers of the scalars take no lock; a reader of the clock takes it only for a record with a
    // needed-by time (the clock counts for nothing without one).
    //
    // A preload request: the batch rises to `batch`, the needed-by time falls to `neededBy` (unchanged
    // when kTimeNotAvailable), the give-up time becomes `giveUp` and the clock `timer` (none when null).
    void NotePreloadRequest(float neededBy, float giveUp, int32_t batch, PreloadTimer* timer);
    // A load used the record: the batch rises to `batch`, the give-up time and the clock are cleared.
    void NoteUsedByLoad(int32_t batch);
    // The object went: the times and the clock are cleared (the batch stays).
    void ClearPreloadRequest();
    int32_t GetPreloadBatch() const { return mPreloadBatch.load(std::memory_order_relaxed); }
    float GetNeededByTime() const { return mNeededByTime.load(std::memory_order_relaxed); }
    float GetGiveUpTime() const { return mGiveUpTime.load(std::memory_order_relaxed); }
    // Seconds from the clock's time to the needed-by time, when the record has both and the clock still
    // exists. Only on the thread that advances the clock (it reads the clock's own time).
    bool GetPreloadTimeLeft(float& in) const {
        return GetNeededByTime() != kTimeNotAvailable && LockedPreloadTimeLeft(in);
    }
    // The candidate list's copy: the times, and the clock's slot when the record has a needed-by time and
    // a clock (else null). When that slot is not `held`, one count of it is taken for the caller, who then
    // releases `held`. Returned whole, so that a caller's copy stays in registers.
    struct PreloadCopy {
        float mNeededByTime;
        float mGiveUpTime;
        WeakPointerSlot* mpTimerSlot;
    };
    PreloadCopy CopyPreloadRequest(WeakPointerSlot* held) const {
        const float neededBy = GetNeededByTime();
        if (neededBy == kTimeNotAvailable) return {neededBy, GetGiveUpTime(), nullptr};
        return LockedCopyPreloadRequest(held);
    }

    // Reflection (the record's type: members mObjectName and mFlags).
    static void InternalGetMetaClassDescription(MetaClassDescription* description);

private:
    friend class HandleObjectInfoCache;

    HandleObjectInfo(const ResourceAddress& address, const MetaClassDescription* type, void* object);
    ~HandleObjectInfo();
    // Destroys the record and returns its block to the pool.
    void Destroy();
    // RemoveFromCache (73) then Destroy (76) on the present object; clears it.
    void DiscardObject();
    // The locked halves of GetPreloadTimeLeft and CopyPreloadRequest: every field read again under the lock.
    bool LockedPreloadTimeLeft(float& in) const;
    PreloadCopy LockedCopyPreloadRequest(WeakPointerSlot* held) const;
};

// Records are kept alive by handle counts only: a Ptr<HandleObjectInfo> never counts.
inline void PtrModifyRefCount(HandleObjectInfo*, int) {}

// The load request that EnsureIsLoaded and QuickSave make: on the main thread the load runs at once,
// elsewhere a main-thread action runs it while the caller blocks.
void RequestEnsureIsLoaded(HandleObjectInfo& info);
