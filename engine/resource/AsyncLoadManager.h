#pragma once

// The background loader: reads resources ahead of need in two phases. The reading phase runs as a job
// on a worker of the job scheduler (open the resource, attach a meta stream, create the object, run its
// SerializeAsync); the installing phase runs on the main thread in Update, once per frame (SerializeMain,
// then the object goes into its HandleObjectInfo). Resources that a resource refers to while it is read
// (HandleObjectInfo::LoadAsDependency on the worker) become dependencies: the referring object is
// installed only after them. A dependency that would make a load wait for itself, directly or through
// other loads, is refused, so every load ends.
//
// One instance, smSingleton, made by Create() after the job scheduler and the handle object cache and
// destroyed by Destroy() before them. Requests for records that are in memory, loaded, failed or
// kNotFound are refused (false) and change nothing. Lock order: mLock, then a handle-cache bucket lock,
// then the resource system's locks; the lock of the waiters' list is taken last (under mLock or none).
//
// A thread that waits (Wait, the destructor) blocks on an event of its own, registered before it first
// looks, and signalled whenever a reading phase hands a load in, a load finishes or is cancelled, or an
// action is queued on the main queue of main-thread actions; after a short spin it sleeps until then.

#include <atomic>
#include <cstdint>
#include <set>
#include <vector>

#include "foundation/memory/Ptr.h"
#include "foundation/memory/WeakPtr.h"
#include "foundation/threads/CriticalSection.h"
#include "jobs/JobHandleBase.h"
#include "resource/HandleBase.h"
#include "resource/HandleObjectInfo.h"
#include "resource/PreloadTimer.h"
#include "stream/DataStream.h"
#include "stream/MetaStream.h"

class JobThread;
class MetaClassDescription;

// One resource being loaded in the background. Lives from the request until its main phase (or its
// cancellation) is done; the record's mpAsyncLoadInfo points at it meanwhile, and it holds one handle
// count on the record. It is then retired: deleted later, on a worker, with the file it still holds.
// Guarded by the manager's lock, except the fields the worker owns during the reading phase (mpStream,
// mMetaStream, mpObject, mResult) and the atomic count.
struct AsyncLoadInfo {
    HandleObjectInfo* mpInfo = nullptr;
    JobHandleBase mJob;  // empty until the reading job is queued
    Ptr<DataStream> mpStream;
    MetaStream mMetaStream;
    DataStreamPriority mPriority = kDefaultDataStreamPriority;
    float mTime = 0.0f;
    void* mpObject = nullptr;
    // Requests that wait for this one's main phase: the first here (a batch's wait is the only dependent
    // of most), the others in a set made on first use.
    AsyncLoadInfo* mpFirstDependent = nullptr;
    std::set<AsyncLoadInfo*>* mpDependents = nullptr;
    // What this request still waits for: 1 for its own reading phase plus one per dependency.
    std::atomic<int32_t> mPendingCount{1};
    // Result of the reading phase: 0 failed, 1 read, 3 out of memory.
    int32_t mResult = 0;
    // Link of the list of requests that workers found ready for their main phase.
    AsyncLoadInfo* mpNextReady = nullptr;
};

class AsyncLoadManager {
public:
    static AsyncLoadManager* smSingleton;

    // Results of the reading phase (AsyncLoadInfo::mResult).
    enum : int32_t { eResultFailed = 0, eResultRead = 1, eResultOutOfMemory = 3 };

    // Resources a caller requests together and may wait for. Times given with the batch count from the
    // base time read off the object cache's preload clock when the batch was made (0 without one).
    struct Batch {
        Batch();
        std::vector<HandleBase> mHandles;
        WeakPtr<PreloadTimer> mpTimer;
        float mBaseTime = 0.0f;
    };

    // Makes and destroys smSingleton (Create does nothing when one exists).
    static void Create();
    static void Destroy();

    // Any thread. Asks for a background load of the record, due `delay` seconds from now
    // (Metrics::mTotalTime), given up `giveUp` seconds from now (-1: never). Nothing (false) for a record
    // with no type or whose type this loader leaves out (class flag 0x02000000); otherwise the answer of
    // the request: true when a load is pending now.
    bool LoadAsync(HandleObjectInfo* info, DataStreamPriority priority, float delay, float giveUp, int batchOffset);
    // The same for the record that the handle object cache gives for the address and type.
    bool LoadAsync(const ResourceAddress& address, const MetaClassDescription* type, DataStreamPriority priority,
                   float delay, float giveUp, int batchOffset);
    // Adds one resource to a batch (its handle is kept in the batch). Types left out of this loader go to
    // the sound system's preloads unless `noSoundPreload`; a resource already in memory is marked as
    // wanted by the batch instead.
    void LoadAsync(Batch& batch, const ResourceAddress& address, const MetaClassDescription* type,
                   DataStreamPriority priority, float delay, float giveUp, int batchOffset, bool noSoundPreload);
    // Batch requests start when they are added: nothing to do.
    void SubmitBatch(Batch&) {}

    // Worker thread, during a reading phase: makes the record's load a dependency of the load that
    // `stream` reads for (none without a stream). False when refused, also when it would close a cycle.
    bool LoadDependency(const MetaStream* stream, HandleObjectInfo* info);

    // Main thread. Finishes the record's pending load now (nothing when none is pending).
    void Wait(HandleObjectInfo* info);
    // Main thread. Returns once every load of the batch that was pending on entry has been installed
    // (or has failed), and the sound system's preloads are done.
    void Wait(const Batch& batch);
    // Main thread, once per frame: runs the main phases that are ready, earliest time first.
    void Update();

    // Loads whose reading phase or dependencies are not finished.
    int32_t GetActiveLoadCount();
    // Loads ready for their main phase.
    int32_t GetMainQueueCount();

    // Called between the passes of a Wait, after the main-thread action queue has been served: the
    // platform's message pump. The engine's start-up installs GameEngine::PumpMessageQueue and shutdown
    // empties it; null (nothing) outside a running engine.
    static void (*smpPumpMessageQueue)();

private:
    AsyncLoadManager();
    ~AsyncLoadManager();
    AsyncLoadManager(const AsyncLoadManager&) = delete;
    AsyncLoadManager& operator=(const AsyncLoadManager&) = delete;

    bool _Load(AsyncLoadInfo* parent, HandleObjectInfo* info, DataStreamPriority priority, float time, float giveUp,
               int batchOffset, PreloadTimer* timer);
    static void _WorkerFunc(void* data, JobThread* thread);
    void _ResolveDependency(AsyncLoadInfo* request, bool fromWorker);
    // Makes `request` wait for `dependency`; false when `request` was waiting already.
    static bool _AddDependency(AsyncLoadInfo* dependency, AsyncLoadInfo* request);
    // True when `request` waits, directly or through other loads, for `target` (or is it).
    static bool _WaitsFor(const AsyncLoadInfo* request, const AsyncLoadInfo* target);
    static bool _CheckHOI(const HandleObjectInfo* info);
    static void _UpdatePreloadFields(HandleObjectInfo* info, float time, float giveUp, int batchOffset,
                                     PreloadTimer* timer);
    void _MainRequestAdd(AsyncLoadInfo* request);
    // Moves the requests that workers handed in to the main-phase queue. Under mLock.
    void _DrainReadyIntake();
    AsyncLoadInfo* _MainRequestFront() const { return mpMainFront; }
    void _MainRequestPop();
    bool _MainRequestCancel();
    // Resolves the request's dependents, clears the record's pointer, reports the stream's errors and puts
    // the request on the retired list; answers the record whose handle count the caller drops once the
    // lock is released. Under mLock.
    HandleObjectInfo* _FinishRequest(AsyncLoadInfo* request);
    // Hands the finished requests (mpRetired) to one job that deletes them on a worker; without a
    // scheduler, deletes them here. Unless `all`, only once a batch of them has gathered. Under mLock.
    void _RetireFinished(bool all);
    // Deletes a list of requests linked by mpNextReady.
    static void _DeleteRequests(void* data, JobThread* thread);
    // Wakes the threads blocked in a wait of any loader (Wait, or the destructor), so they look again.
    // Any thread; cheap when none waits.
    static void _WakeWaiters();

    int32_t mActiveLoads = 0;
    AsyncLoadInfo* mpMainFront = nullptr;
    std::atomic<int32_t> mMainCount{0};
    std::vector<AsyncLoadInfo*> mMainHeap;
    CriticalSection mLock;
    // Requests whose main phase runs now (nested when a main phase loads another resource).
    std::vector<AsyncLoadInfo*> mInMainPhase;
    // Requests whose reading and dependencies are done, handed in by workers without the lock (newest
    // first); still counted in mActiveLoads until they are moved to the queue.
    std::atomic<AsyncLoadInfo*> mpReadyIntake{nullptr};
    // Requests whose main phase (or cancellation) is done, linked by mpNextReady, waiting to be deleted;
    // under mLock. They belong to nothing else: the record's pointer to them is cleared.
    AsyncLoadInfo* mpRetired = nullptr;
    int32_t mRetiredCount = 0;
    // The jobs deleting retired requests that may still run (under mLock); the destructor waits for them.
    std::vector<JobHandleBase> mRetireJobs;
};
