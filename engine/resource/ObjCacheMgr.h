#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/memory/MacHeap.h"
#include "foundation/text/Symbol.h"
#include "resource/HandleBase.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/ObjCacheCandidates.h"
#include "resource/ObjCacheMemory.h"
#include "resource/PreloadTimer.h"

class MetaClassDescription;
class ResourceAddress;
class ResourceAddressString;

// The object cache manager: the memory policy over the handle object cache and the engine's front door
// to it. There is one instance (spGlobalObjCache), made at start-up after the handle object cache and
// destroyed at shutdown; everything here runs on the main thread.
//
// The policy works in three ways. Every frame an incremental step per memory kind looks at up to 32
// records, keeps a partly sorted ring of unload candidates and unloads at most 8 of them. A per-frame
// threshold check (ManageMemory) runs an emergency incremental pass and then full reclaims when free
// memory falls below its targets or the system warns of low memory. Other subsystems call the full
// reclaims directly. Memory figures come from an ObjCacheMemoryFigures object (this machine's by
// default; tests inject their own). While no video-memory size is known the manager runs one candidate
// list for all objects; once one is known, one for heap and one for video-memory objects.
//
// The script collector the policy would run is not reached (this floor has no hook to it); render
// geometry and the render thread's pending destructions are reached through hooks the render code fills. The heap reclaims still pause the
// scheduler's processing jobs, let the movie players trim their memory and shrink the pools and the stream
// page cache.
class ObjCacheMgr {
public:
    // The state of one incremental manager (one memory kind).
    struct IncrementalManageMemoryState {
        enum Mode : int32_t { eHeapOnly = 0, eVramOnly = 1, eAll = 2 };

        HandleObjectInfoCache::VisitSomeState mWalk;
        int32_t mStripePhase = 0;
        int32_t mWindowStart = 0;
        int32_t mVisitBudget = 0;
        float mFraction = 0.15f;
        int32_t mMode = eAll;
        bool mbEmergency = false;
        // Each entry holds one handle count and carries HandleObjectInfo::eInReclaimList; an entry with a
        // preload clock also holds a count of the clock's weak slot.
        ObjCacheCandidateRing mCandidates;
    };

    // One entry of a full reclaim's list.
    struct UnloadableHandleInfo {
        HandleObjectInfo* mpInfo;
        int32_t mLastUsedFrame;
        uint32_t mBytes;
        uint32_t mVramBytes;
    };

    static ObjCacheMgr* spGlobalObjCache;

    // Sets spGlobalObjCache, creates HandleBase::kNotFound and lends the handle records the manager's
    // room-making and embedded-object functions. `figures` (not owned) null means this machine's figures.
    explicit ObjCacheMgr(ObjCacheMemoryFigures* figures = nullptr);
    // The shutdown walk: ends every lock and pin, empties the candidate lists, unloads everything that can
    // be unloaded, removes the records only the cache holds, and releases kNotFound.
    ~ObjCacheMgr();
    ObjCacheMgr(const ObjCacheMgr&) = delete;
    ObjCacheMgr& operator=(const ObjCacheMgr&) = delete;

    // The figures in use (never null); SetMemoryFigures(null) returns to this machine's.
    ObjCacheMemoryFigures& GetMemoryFigures() { return *mpFigures; }
    void SetMemoryFigures(ObjCacheMemoryFigures* figures);

    // ---- Memory measures (bytes). The heap type is ignored: every figure is for all heaps.
    uint64_t GetHeapSize(HeapType heap = HeapType(-1));
    // Includes the video memory in use while no video size is known.
    uint64_t GetHeapAllocated(HeapType heap = HeapType(-1));
    uint64_t GetHeapFree(HeapType heap = HeapType(-1));
    uint64_t GetVramSize();
    uint64_t GetVramAllocated();
    uint64_t GetVramFree();

    // ---- The per-frame work.
    // Polls the system's low-memory warnings into the frame metrics, then ManageMemory(0).
    void UpdateCache();
    // The threshold check and the reclaims it decides on. Returns at once when called from within itself.
    void ManageMemory(unsigned extraPressure);
    // Advances the preload clock by the frame's scaled time, switches to two lists once a video size is
    // known, and runs one step per list.
    void IncrementalManageMemory();
    void FlushIncrementalManager();
    // One step of one list; returns the number of objects it unloaded.
    int _IncrementalManageMemory(IncrementalManageMemoryState& state);
    void _FlushIncrementalManager(IncrementalManageMemoryState& state);

    // ---- Reclaims. The emergency passes run on the main thread only (false elsewhere).
    bool EmergencyIncrementalReclaim(float fraction, uint64_t wantedFree);
    bool EmergencyIncrementalVramReclaim(float fraction, uint64_t wantedFree);
    bool EmergencyReclaimMemory(uint64_t bytes);
    // Unloads least-needed objects until the heap allocation has fallen by `bytes`; true when it has.
    bool ReclaimMemory(uint64_t bytes, HeapType heap, const MetaClassDescription* type, bool aggressive);
    bool ReclaimVram(uint64_t bytes, bool aggressive);
    bool FlushToTarget(uint64_t allocatedTarget, HeapType heap, const MetaClassDescription* type, bool aggressive);
    bool FlushVramToTarget(uint64_t allocatedTarget, bool aggressive);
    // Unloads the objects not used for `minAgeFrames` frames (only those of older preload batches when
    // asked) and removes the records only the cache holds.
    void ReclaimOld(int minAgeFrames, bool olderBatchesOnly);

    // ---- Cached object operations. Lookups answer kNotFound when nothing is cached (or no cache exists).
    HandleBase RetrieveObject(const ResourceAddress& address, const MetaClassDescription* type);
    // The type comes from the name's extension; kNotFound when no type claims it.
    HandleBase RetrieveObject(const ResourceAddressString& address);
    HandleBase AddCachedObject(const ResourceAddress& address, void* object, const MetaClassDescription* type);
    // Registers nothing: always the empty handle.
    HandleBase AddCachedObject(Ptr<HandleObjectInfo> info);
    HandleBase FindCachedObject(const ResourceAddress& address);
    HandleBase FindLoadedCachedObject(const void* object);
    void RenameCachedObject(const ResourceAddress& address, const Symbol& newName);
    bool ExistObject(const ResourceAddress& address);

    // Registers an object held inside another resource under its name, pinned and locked.
    HandleBase AddEmbeddedCachedObject(const Symbol& name, void* object, const MetaClassDescription* type);
    // Undoes AddEmbeddedCachedObject; the record stays cached, needing a load. Nothing when not cached.
    void UncacheEmbeddedObject(const Symbol& name);
    void UncacheEmbeddedObject(HandleObjectInfo* info);

    // Ends every lock of the current lock frame and unpins every record.
    void UnlockAll();
    // Empties the candidate lists, unloads everything unloadable, then removes the records only the cache
    // holds; returns their number.
    int FlushAll();
    int UnloadAllUnloadable();
    // Unloads every unloadable object of exactly that type; returns the number unloaded.
    int UnloadAllOfType(const MetaClassDescription* type);
    bool UnloadCachedObject(HandleBase& handle);
    bool UnloadCachedObject(HandleObjectInfo* info);
    bool IsFlushable(HandleBase& handle);
    bool IsFlushable(HandleObjectInfo* info);
    void RefreshLocations();
    void ResetLoadStatus();
    // Unloads (counting attempts) and removes the records found at that location address.
    int FlushAllFromLocation(const ResourceAddress& location);
    bool FlushCachedObject(HandleBase& handle);
    bool FlushCachedObject(HandleObjectInfo* info);
    void CorruptCache() {}
    // Deletes the resource at its location and its cached object; false when the type's Delete fails.
    bool DeleteCachedObject(const ResourceAddress& address);
    bool DeleteCachedObject(HandleBase& handle);
    bool DeleteCachedObject(HandleObjectInfo* info);
    // The movie players' memory hook (gamelogic/MoviePlayer.cpp, installed while it is statically
    // initialised), run by every heap reclaim on the main thread; null: none.
    using MemoryStep = void (*)();
    static constinit inline MemoryStep spMoviePlayersManageMemory = nullptr;
    // Render geometry's reclaim step (render/RenderGeometry.cpp, installed while it is statically
    // initialised): frees pooled dynamic-draw buffers unused for a few frames. Run by the heap reclaim when
    // the device reports no video-memory size and by every full video reclaim; null: none.
    using ReclaimStep = int (*)(int bytes);
    static constinit inline ReclaimStep spRenderGeometryReclaimMemory = nullptr;
    // Lets the render resources queued for destruction go before a full reclaim (render/RenderThread.cpp,
    // installed while it is statically initialised; it acts on the main thread only). Null: none.
    using PendingStep = void (*)();
    static constinit inline PendingStep spDestroyPendingRenderResources = nullptr;
    // A full collection of the script state (script/ScriptManager.cpp installs it while a state exists and
    // removes it when the state closes). Run on the main thread by the emergency heap pass, by the threshold
    // check when that pass left heap free below its low target, and by ReclaimOld; null: none.
    using ScriptCollectStep = void (*)(int mode);
    static constinit inline ScriptCollectStep spScriptGarbageCollect = nullptr;
    // Called by a deletion with the record whose object is about to go, once the location agreed and
    // before anything is unloaded, so that whoever binds records to outside objects can let go of it.
    // The script runtime sets it while it has a state; null (the default) calls nothing.
    using DeleteHook = void (*)(HandleObjectInfo* info);
    static inline std::atomic<DeleteHook> spDeleteHook{nullptr};
    // Copies the object to a new address (a cache-only address keeps the copy in memory only).
    bool CopyCachedObject(const HandleBase& handle, const ResourceAddressString& destination);
    bool CopyCachedObject(HandleObjectInfo* info, const ResourceAddressString& destination);

    // An object is unloadable now: not pinned, not flushed-when-only-cached, not loading, unlocked, loaded,
    // and not in use by the current render frame.
    static bool IsUnloadableNow(const HandleObjectInfo* info);
    // The type carries the video-memory class flag.
    static bool IsVramObject(const HandleObjectInfo* info);

    // ---- State, for the engine frame, the asynchronous loader and tests.
    PreloadTimer& GetPreloadTimer() { return mPreloadTimer; }
    IncrementalManageMemoryState& GetHeapState() { return mHeapState; }
    IncrementalManageMemoryState* GetVramState() { return mpVramState; }
    int32_t GetLastWarningFrame() const { return mLastWarningFrame; }

private:
    // One unload-all pass (a null type: all types); returns the number unloaded and adds the number of
    // records it removed from the cache to `removed` when given.
    int UnloadAllPass(const MetaClassDescription* type, int* removed = nullptr);
    // Removes every record without an object that only the cache holds; returns their number.
    int FlushUnused();
    // The emergency loop shared by the heap and video passes.
    void RunEmergencySteps(IncrementalManageMemoryState& state, float fraction, uint64_t wantedFree, bool vram);
    // Unloads the list's entries in order (the first always) until the allocation is at or below `goal`.
    void UnloadList(UnloadableHandleInfo* list, int count, bool vram, uint64_t goal);
    // Registers a copy made for `destination`: at the address, or on the record already there.
    HandleObjectInfo* RegisterCopy(const ResourceAddress& destination, HandleBase& existing, void* object,
                                   const MetaClassDescription* type);

    int32_t mLastWarningFrame = -1;
    PreloadTimer mPreloadTimer;
    IncrementalManageMemoryState mHeapState;
    IncrementalManageMemoryState* mpVramState = nullptr;

    ObjCacheMemoryFigures* mpFigures = nullptr;
    ObjCacheMemoryFigures* mpSystemFigures = nullptr;  // owned; made on first need

    // ManageMemory's nesting count and the monotonic ticks of the last heap and video reclaims (0: not
    // yet started; the first call starts them).
    int32_t mManageDepth = 0;
    uint64_t mManageHeapTimer = 0;
    uint64_t mManageVramTimer = 0;
};
