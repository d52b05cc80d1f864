#include "resource/AsyncLoadManager.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "foundation/Metrics.h"
#include "foundation/threads/Thread.h"
#include "jobs/JobScheduler.h"
#include "jobs/MainThreadActions.h"
#include "platform/posix/Event.h"
#include "reflection/Console.h"
#include "reflection/MetaClassDescription.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/ObjCacheMgr.h"
#include "resource/ResourceConcreteLocation.h"
#include "resource/SoundSystemInterface.h"

AsyncLoadManager* AsyncLoadManager::smSingleton = nullptr;
void (*AsyncLoadManager::smpPumpMessageQueue)() = nullptr;

namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();
// A dependency is due this long before the load that needs it, so its main phase comes first.
constexpr float kDependencyLead = 0.001f;
// Main-thread actions served per pass of a Wait.
constexpr int kActionsPerWaitPass = 16;
// A waiting thread looks at its event this often, a processor pause apart, before it blocks: a short
// read is handed in within that time and the wait pays no wake-up.
constexpr int kLoadWaitSpinRounds = 2000;
// Finished requests handed to one job for deletion while loads are still active (their files stay open
// until then); when none is active, all are handed over at the end of the pass.
constexpr int32_t kRetireBatch = 64;
// With a message pump installed, a blocked wait wakes at least this often to serve it.
constexpr unsigned kLoadWaitPumpMilliseconds = 1;

void Report(const char* what, const HandleObjectInfo* info) {
    ConsoleBase* console = ConsoleBase::pgCon;
    if (console == nullptr) return;
    console->mLevel = 1;
    console->mpCategory = "Cache";
    console->Printf("%s %s\n", what, info->GetReportName().c_str());
}

void DestroyObject(void* object, const MetaClassDescription* type) {
    if (object == nullptr || type == nullptr) return;
    PerformMetaOperation(object, type, nullptr, eMetaOpDestroy, &Meta::MetaOperation_Destroy, nullptr);
}

void CpuPause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

bool IsLeftOut(const MetaClassDescription* type) {
    return (type->mClassFlags.load(std::memory_order_relaxed) & eClassFlagNoAsyncLoad) != 0;
}

bool IsTypeNamed(const MetaClassDescription* type, const char* name) {
    return type->mpTypeName != nullptr && std::strcmp(type->mpTypeName, name) == 0;
}

PreloadTimer* CachePreloadTimer() {
    ObjCacheMgr* manager = ObjCacheMgr::spGlobalObjCache;
    return manager != nullptr ? &manager->GetPreloadTimer() : nullptr;
}

// The events of the threads blocked in a wait of a loader. Process-wide rather than per loader: a worker
// that has handed its load in may still be signalling when the loader it served is destroyed.
struct LoadWaiterList {
    LoadWaiterList() { InitializeCriticalSection(&mLock); }
    CriticalSection mLock;
    std::vector<Event*> mEvents;       // under mLock
    std::atomic<int32_t> mCount{0};    // read without the lock by those that signal
};

LoadWaiterList& LoadWaiters() {
    static LoadWaiterList* list = new LoadWaiterList();  // never destroyed: signals may come until the very end
    return *list;
}

// A thread inside a wait. Registered with the loaders' list and as a watcher of the main queue of
// main-thread actions before its first look, so whatever happens after a look signals its event.
class LoadWaiter {
public:
    LoadWaiter() : mpActions(MainThreadActions::Instance()) {
        LoadWaiterList& list = LoadWaiters();
        {
            CriticalSectionGuard guard(&list.mLock);
            list.mEvents.push_back(&mEvent);
            // Sequentially consistent, as are the signallers' hand-in and reading of the count: either a
            // signaller sees this waiter, or this waiter's looks see what the signaller handed in.
            list.mCount.fetch_add(1, std::memory_order_seq_cst);
        }
        mpActions->AddQueueWatcher(&mEvent);
    }
    ~LoadWaiter() {
        mpActions->RemoveQueueWatcher(&mEvent);
        LoadWaiterList& list = LoadWaiters();
        CriticalSectionGuard guard(&list.mLock);
        list.mEvents.erase(std::find(list.mEvents.begin(), list.mEvents.end(), &mEvent));
        list.mCount.fetch_sub(1, std::memory_order_relaxed);
    }
    LoadWaiter(const LoadWaiter&) = delete;
    LoadWaiter& operator=(const LoadWaiter&) = delete;

    // Starts a look: anything that happens from here on leaves the event signalled.
    void BeginLook() { mEvent.Reset(); }

    // Between looks: serves up to `actions` main-thread actions (a reading job may be blocked on one)
    // and the message pump when `pump`, then waits for the event. Actions that stay queued (more than
    // one pass serves, or one whose condition does not hold) are served again at once while their
    // number falls, else after a millisecond.
    void Park(int actions, bool pump) {
        MainThreadActions::UpdateMainQueue(actions);
        if (pump && AsyncLoadManager::smpPumpMessageQueue != nullptr) AsyncLoadManager::smpPumpMessageQueue();
        const int pending = mpActions->GetNumPendingActions();
        const int previous = mPendingActions;
        mPendingActions = pending;
        if (pending > 0) {
            if (pending < previous) return;
            mEvent.TimedWait(1);
            return;
        }
        for (int round = 0; round < kLoadWaitSpinRounds; ++round) {
            if (mEvent.TryWait()) return;
            CpuPause();
        }
        if (pump && AsyncLoadManager::smpPumpMessageQueue != nullptr)
            mEvent.TimedWait(kLoadWaitPumpMilliseconds);
        else
            mEvent.Wait();
    }

private:
    Event mEvent;
    MainThreadActions* mpActions;
    int mPendingActions = std::numeric_limits<int>::max();
};

}  // namespace

AsyncLoadManager::Batch::Batch() {
    if (PreloadTimer* timer = CachePreloadTimer()) {
        mpTimer = timer;
        mBaseTime = timer->Now();  // any thread: the clock's own time belongs to the thread that advances it
    }
}

void AsyncLoadManager::Create() {
    if (smSingleton == nullptr) smSingleton = new AsyncLoadManager();
}

void AsyncLoadManager::Destroy() {
    delete smSingleton;
    smSingleton = nullptr;
}

AsyncLoadManager::AsyncLoadManager() { InitializeCriticalSection(&mLock); }

AsyncLoadManager::~AsyncLoadManager() {
    LoadWaiter waiter;
    for (;;) {
        waiter.BeginLook();
        {
            CriticalSectionGuard guard(&mLock);
            _DrainReadyIntake();
            while (_MainRequestCancel()) {
            }
            if (mActiveLoads == 0) break;
        }
        // A reading job may be blocked on a main-thread request; answer it, or it never finishes.
        waiter.Park(MainThreadActions::kMaxActionsWhenDraining, false);
    }
    {
        CriticalSectionGuard guard(&mLock);
        _RetireFinished(true);
    }
    if (JobScheduler* scheduler = JobScheduler::Get())
        for (const JobHandleBase& job : mRetireJobs) scheduler->Wait(job, nullptr);
    DeleteCriticalSection(&mLock);
}

int32_t AsyncLoadManager::GetActiveLoadCount() {
    CriticalSectionGuard guard(&mLock);
    _DrainReadyIntake();
    return mActiveLoads;
}

int32_t AsyncLoadManager::GetMainQueueCount() {
    CriticalSectionGuard guard(&mLock);
    _DrainReadyIntake();
    return mMainCount.load(std::memory_order_acquire);
}

bool AsyncLoadManager::_CheckHOI(const HandleObjectInfo* info) {
    if (info == nullptr || info->mpClassDescription == nullptr) return false;
    if (info->HasFlags(HandleObjectInfo::eInMemory | HandleObjectInfo::eLoaded | HandleObjectInfo::eLoadFailed))
        return false;
    return info != HandleBase::kNotFound.GetHandleObjectInfo();
}

void AsyncLoadManager::_UpdatePreloadFields(HandleObjectInfo* info, float time, float giveUp, int batchOffset,
                                            PreloadTimer* timer) {
    const int32_t batch = HandleObjectInfo::smCurrentPreloadBatch.load(std::memory_order_relaxed) + batchOffset;
    info->NotePreloadRequest(time, giveUp == -1.0f ? HandleObjectInfo::kTimeNotAvailable : giveUp, batch, timer);
}

bool AsyncLoadManager::_WaitsFor(const AsyncLoadInfo* request, const AsyncLoadInfo* target) {
    // Walk from `target` to the loads that wait for it, and theirs, looking for `request`.
    std::vector<const AsyncLoadInfo*> open{target};
    std::set<const AsyncLoadInfo*> seen{target};
    while (!open.empty()) {
        const AsyncLoadInfo* at = open.back();
        open.pop_back();
        if (at == request) return true;
        if (at->mpFirstDependent != nullptr && seen.insert(at->mpFirstDependent).second)
            open.push_back(at->mpFirstDependent);
        if (at->mpDependents == nullptr) continue;
        for (const AsyncLoadInfo* dependent : *at->mpDependents)
            if (seen.insert(dependent).second) open.push_back(dependent);
    }
    return false;
}

bool AsyncLoadManager::_AddDependency(AsyncLoadInfo* dependency, AsyncLoadInfo* request) {
    if (dependency->mpFirstDependent == request) return false;
    if (dependency->mpFirstDependent == nullptr) {
        dependency->mpFirstDependent = request;
    } else {
        if (dependency->mpDependents == nullptr) dependency->mpDependents = new std::set<AsyncLoadInfo*>();
        if (!dependency->mpDependents->insert(request).second) return false;
    }
    request->mPendingCount.fetch_add(1, std::memory_order_acq_rel);
    return true;
}

bool AsyncLoadManager::_Load(AsyncLoadInfo* parent, HandleObjectInfo* info, DataStreamPriority priority, float time,
                             float giveUp, int batchOffset, PreloadTimer* timer) {
    if (!_CheckHOI(info)) return false;
    AsyncLoadInfo* request;
    {
        CriticalSectionGuard guard(&mLock);
        // A load installed between the check and the lock has already left its record.
        if (info->mpAsyncLoadInfo == nullptr && !_CheckHOI(info)) return false;
        if (parent != nullptr) time = std::min(time, parent->mTime - kDependencyLead);

        request = info->mpAsyncLoadInfo;
        // Waiting for a load that waits for the parent (or is the parent) would never end.
        if (parent != nullptr && request != nullptr && _WaitsFor(request, parent)) return false;

        _UpdatePreloadFields(info, time, giveUp, batchOffset, timer);
        if (request != nullptr) {
            if (time < request->mTime || priority > request->mPriority) {
                request->mTime = std::min(request->mTime, time);
                request->mPriority = std::max(request->mPriority, priority);
                JobScheduler* scheduler = JobScheduler::Get();
                if (scheduler != nullptr && !request->mJob.HasNoJob())
                    scheduler->Promote(request->mJob, request->mPriority, request->mTime);
            }
            // A wait from inside this load's main phase for the parent ends now (see Wait): wake it.
            if (parent != nullptr && _AddDependency(request, parent)) _WakeWaiters();
            return true;
        }

        request = new AsyncLoadInfo();
        request->mpInfo = info;
        request->mPriority = priority;
        request->mTime = time;
        info->mpAsyncLoadInfo = request;
        info->ModifyHandleCount(1);
        if (parent != nullptr && _AddDependency(request, parent)) _WakeWaiters();
        ++mActiveLoads;
    }

    // The resource is opened outside the lock, so that workers handing in finished reads do not wait
    // for file system calls. Until its job exists the request cannot finish (its own count is held),
    // and other requesters only change its priority and time, read again below.
    uint64_t position = 0;
    if (Ptr<ResourceConcreteLocation> location = info->GetLocation()) {
        request->mpStream = location->Open(info->mObjectName, eResourceAccess_Read, eResourceOpen_Existing);
        if (request->mpStream) {
            DataStreamInfo streamInfo;
            request->mpStream->GetInfo(streamInfo, eDataStreamInfo_SourceOffset);
            position = streamInfo.mSourceOffset;
        }
    }
    JobScheduler* scheduler = JobScheduler::Get();
    {
        CriticalSectionGuard guard(&mLock);
        request->mMetaStream.mReadPriority = request->mPriority;
        request->mMetaStream.mReadPriorityTime = request->mTime;
        if (scheduler != nullptr)
            request->mJob =
                scheduler->AsyncExecute(&_WorkerFunc, request, JobScheduler::eJobType_Processing,
                                        JobPriorityKey{request->mPriority, request->mTime, position}, 1);
    }
    // Without a scheduler the reading phase runs here and now.
    if (scheduler == nullptr) _WorkerFunc(request, nullptr);
    return true;
}

void AsyncLoadManager::_WorkerFunc(void* data, JobThread* thread) {
    auto* request = static_cast<AsyncLoadInfo*>(data);
    AsyncLoadManager* manager = smSingleton;
    const MetaClassDescription* type = request->mpInfo->mpClassDescription;
    int32_t result = eResultFailed;
    if (request->mpStream) {
        MetaStream& stream = request->mMetaStream;
        stream.mpAsyncLoadContext = request;
        stream.mpReadJobThread = thread;
        if (stream.Attach(request->mpStream, eMetaStream_Read, MetaStreamParams())) {
            request->mpStream = nullptr;
            request->mpObject = type->New();
            if (request->mpObject == nullptr) {
                result = eResultOutOfMemory;
            } else {
                const MetaOpResult read = PerformMetaOperation(request->mpObject, type, nullptr, eMetaOpSerializeAsync,
                                                               &Meta::MetaOperation_SerializeAsync, &stream);
                result = read == eMetaOpResultSuccess       ? eResultRead
                         : read == eMetaOpResultOutOfMemory ? eResultOutOfMemory
                                                            : eResultFailed;
            }
        }
    }
    request->mResult = result;
    manager->_ResolveDependency(request, true);
}

void AsyncLoadManager::_ResolveDependency(AsyncLoadInfo* request, bool fromWorker) {
    if (request->mPendingCount.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    if (fromWorker) {
        // Workers hand ready requests in without the lock; the main thread moves them to the queue.
        AsyncLoadInfo* head = mpReadyIntake.load(std::memory_order_relaxed);
        do {
            request->mpNextReady = head;
        } while (!mpReadyIntake.compare_exchange_weak(head, request, std::memory_order_seq_cst,
                                                      std::memory_order_relaxed));
        // The request may be gone already (and the loader too): only the old head is used from here.
        // A waiter drains the whole intake after each look, so only the load that finds it empty wakes.
        if (head == nullptr) _WakeWaiters();
        return;
    }
    --mActiveLoads;
    mMainCount.fetch_add(1, std::memory_order_acq_rel);
    _MainRequestAdd(request);
}

void AsyncLoadManager::_DrainReadyIntake() {
    AsyncLoadInfo* list = mpReadyIntake.exchange(nullptr, std::memory_order_seq_cst);
    // The intake is newest first; queue the oldest first.
    AsyncLoadInfo* oldestFirst = nullptr;
    while (list != nullptr) {
        AsyncLoadInfo* next = list->mpNextReady;
        list->mpNextReady = oldestFirst;
        oldestFirst = list;
        list = next;
    }
    while (oldestFirst != nullptr) {
        AsyncLoadInfo* next = oldestFirst->mpNextReady;
        oldestFirst->mpNextReady = nullptr;
        --mActiveLoads;
        mMainCount.fetch_add(1, std::memory_order_acq_rel);
        _MainRequestAdd(oldestFirst);
        oldestFirst = next;
    }
}

void AsyncLoadManager::_MainRequestAdd(AsyncLoadInfo* request) {
    if (mpMainFront == nullptr) {
        mpMainFront = request;
        return;
    }
    mMainHeap.push_back(request);
    size_t at = mMainHeap.size() - 1;
    while (at > 0) {
        const size_t parent = (at - 1) / 2;
        if (!(mMainHeap[parent]->mTime > mMainHeap[at]->mTime)) break;
        std::swap(mMainHeap[parent], mMainHeap[at]);
        at = parent;
    }
}

void AsyncLoadManager::_MainRequestPop() {
    mMainCount.fetch_sub(1, std::memory_order_acq_rel);
    if (mMainHeap.empty()) {
        mpMainFront = nullptr;
        return;
    }
    mpMainFront = mMainHeap.front();
    mMainHeap.front() = mMainHeap.back();
    mMainHeap.pop_back();
    size_t at = 0;
    const size_t count = mMainHeap.size();
    for (;;) {
        const size_t left = 2 * at + 1;
        if (left >= count) break;
        size_t child = left;
        if (left + 1 < count && mMainHeap[left + 1]->mTime < mMainHeap[left]->mTime) child = left + 1;
        if (!(mMainHeap[child]->mTime < mMainHeap[at]->mTime)) break;
        std::swap(mMainHeap[child], mMainHeap[at]);
        at = child;
    }
}

void AsyncLoadManager::_WakeWaiters() {
    LoadWaiterList& list = LoadWaiters();
    if (list.mCount.load(std::memory_order_seq_cst) == 0) return;  // see LoadWaiter's constructor
    CriticalSectionGuard guard(&list.mLock);
    for (Event* event : list.mEvents) event->Signal();
}

HandleObjectInfo* AsyncLoadManager::_FinishRequest(AsyncLoadInfo* request) {
    if (AsyncLoadInfo* first = request->mpFirstDependent) {
        request->mpFirstDependent = nullptr;
        _ResolveDependency(first, false);
    }
    if (request->mpDependents != nullptr) {
        for (AsyncLoadInfo* dependent : *request->mpDependents) _ResolveDependency(dependent, false);
        delete request->mpDependents;
        request->mpDependents = nullptr;
    }
    HandleObjectInfo* info = request->mpInfo;
    info->mpAsyncLoadInfo = nullptr;
    mInMainPhase.erase(std::remove(mInMainPhase.begin(), mInMainPhase.end(), request), mInMainPhase.end());
    // The stream's reports are issued here, in order with the load's own; what remains of the request (the
    // meta stream's close, the file's release) is done by _RetireFinished.
    request->mMetaStream.CheckForErrors();
    request->mpNextReady = mpRetired;
    mpRetired = request;
    ++mRetiredCount;
    // A thread waiting for this load, or for a batch it belongs to, looks again.
    _WakeWaiters();
    return info;
}

void AsyncLoadManager::_DeleteRequests(void* data, JobThread*) {
    auto* request = static_cast<AsyncLoadInfo*>(data);
    while (request != nullptr) {
        AsyncLoadInfo* next = request->mpNextReady;
        delete request;
        request = next;
    }
}

void AsyncLoadManager::_RetireFinished(bool all) {
    AsyncLoadInfo* retired = mpRetired;
    if (retired == nullptr || (!all && mRetiredCount < kRetireBatch)) return;
    mpRetired = nullptr;
    mRetiredCount = 0;
    JobScheduler* scheduler = JobScheduler::Get();
    if (scheduler == nullptr) {
        _DeleteRequests(retired, nullptr);
        return;
    }
    mRetireJobs.erase(std::remove_if(mRetireJobs.begin(), mRetireJobs.end(), &JobScheduler::IsFinished),
                      mRetireJobs.end());
    // After the reads due now, before those due later: a finished request still holds its file open.
    mRetireJobs.push_back(scheduler->AsyncExecute(&_DeleteRequests, retired, JobScheduler::eJobType_Processing,
                                                  JobPriorityKey{0, Metrics::mTotalTime, 0}, eJobFlag_Suspendable));
}

bool AsyncLoadManager::_MainRequestCancel() {
    AsyncLoadInfo* request = _MainRequestFront();
    if (request == nullptr) return false;
    _MainRequestPop();
    DestroyObject(request->mpObject, request->mpInfo->mpClassDescription);
    request->mpObject = nullptr;
    // The loads waiting for this one are released too: they go to the queue and are cancelled in turn.
    _FinishRequest(request)->ModifyHandleCount(-1);
    return true;
}

void AsyncLoadManager::Update() {
    for (;;) {
        AsyncLoadInfo* request;
        {
            CriticalSectionGuard guard(&mLock);
            _DrainReadyIntake();
            request = _MainRequestFront();
            if (request == nullptr) {
                // One job frees what the passes finished, off this thread: once enough have gathered, or
                // when no load is left to finish soon (the end of a wait).
                _RetireFinished(mActiveLoads == 0);
                return;
            }
            _MainRequestPop();
            mInMainPhase.push_back(request);
        }
        HandleObjectInfo* info = request->mpInfo;
        const MetaClassDescription* type = info->mpClassDescription;
        if (info->HasFlags(HandleObjectInfo::eLoaded | HandleObjectInfo::eLoading)) {
            // Another load got there first and keeps its object.
            Report("background load superseded:", info);
            DestroyObject(request->mpObject, type);
        } else {
            bool installed = false;
            if (request->mResult == eResultRead) {
                info->SetFlag(HandleObjectInfo::eLoading, true);
                if (PerformMetaOperation(request->mpObject, type, nullptr, eMetaOpSerializeMain,
                                         &Meta::MetaOperation_SerializeMain,
                                         &request->mMetaStream) == eMetaOpResultSuccess) {
                    info->LoadFromPointer(request->mpObject, 0);
                    installed = true;
                }
            }
            if (!installed) {
                Report("background load failed:", info);
                DestroyObject(request->mpObject, type);
                if (request->mResult == eResultOutOfMemory)
                    HandleObjectInfo::ManageMemory(0);  // the record stays loadable
                else
                    info->NoteLoadFailed();
            }
            info->SetFlag(HandleObjectInfo::eLoading, false);
        }
        request->mpObject = nullptr;
        HandleObjectInfo* release;
        {
            CriticalSectionGuard guard(&mLock);
            release = _FinishRequest(request);
        }
        release->ModifyHandleCount(-1);
    }
}

void AsyncLoadManager::Wait(HandleObjectInfo* info) {
    if (info == nullptr) return;
    {
        CriticalSectionGuard guard(&mLock);
        AsyncLoadInfo* request = info->mpAsyncLoadInfo;
        if (request == nullptr) return;
        const float now = Metrics::mTotalTime;
        if (request->mTime > now) request->mTime = now;
        if (request->mPriority < 1) request->mPriority = 1;
        JobScheduler* scheduler = JobScheduler::Get();
        if (scheduler != nullptr && !request->mJob.HasNoJob())
            scheduler->Promote(request->mJob, request->mPriority, request->mTime);
    }
    LoadWaiter waiter;
    for (;;) {
        waiter.BeginLook();
        Update();
        {
            CriticalSectionGuard guard(&mLock);
            AsyncLoadInfo* request = info->mpAsyncLoadInfo;
            if (request == nullptr) return;
            // Called from inside a main phase that this load waits for, the wait would never end: the
            // caller loads synchronously instead and the background result is dropped when it comes.
            for (const AsyncLoadInfo* running : mInMainPhase)
                if (_WaitsFor(request, running)) return;
        }
        waiter.Park(kActionsPerWaitPass, true);
    }
}

void AsyncLoadManager::Wait(const Batch& batch) {
    AsyncLoadInfo waiter;  // never queued: its count returns to 1, never reaches 0
    {
        CriticalSectionGuard guard(&mLock);
        for (const HandleBase& handle : batch.mHandles) {
            HandleObjectInfo* info = handle.GetHandleObjectInfo();
            if (info != nullptr && info->mpAsyncLoadInfo != nullptr) _AddDependency(info->mpAsyncLoadInfo, &waiter);
        }
    }
    LoadWaiter wakeUps;
    for (;;) {
        wakeUps.BeginLook();
        Update();
        if (waiter.mPendingCount.load(std::memory_order_acquire) == 1) break;
        wakeUps.Park(kActionsPerWaitPass, true);
    }
    if (auto* sound = SoundSystemInternal::SoundSystemInternalInterface::Get()) sound->WaitForPreloads();
    Update();
}

bool AsyncLoadManager::LoadAsync(HandleObjectInfo* info, DataStreamPriority priority, float delay, float giveUp,
                                 int batchOffset) {
    if (info == nullptr || info->mpClassDescription == nullptr || IsLeftOut(info->mpClassDescription)) return false;
    const float now = Metrics::mTotalTime;
    return _Load(nullptr, info, priority, now + delay, giveUp == -1.0f ? -1.0f : now + giveUp, batchOffset, nullptr);
}

bool AsyncLoadManager::LoadAsync(const ResourceAddress& address, const MetaClassDescription* type,
                                 DataStreamPriority priority, float delay, float giveUp, int batchOffset) {
    HandleObjectInfoCache* cache = HandleObjectInfoCache::smSingleton;
    if (cache == nullptr || type == nullptr || IsLeftOut(type)) return false;
    HandleBase handle = cache->RetrieveObject(address, type);
    return LoadAsync(handle.GetHandleObjectInfo(), priority, delay, giveUp, batchOffset);
}

void AsyncLoadManager::LoadAsync(Batch& batch, const ResourceAddress& address, const MetaClassDescription* type,
                                 DataStreamPriority priority, float delay, float giveUp, int batchOffset,
                                 bool noSoundPreload) {
    if (type == nullptr) return;
    if (IsLeftOut(type)) {
        // Such resources are preloaded by the sound system or not at all.
        auto* sound = SoundSystemInternal::SoundSystemInternalInterface::Get();
        if (noSoundPreload || sound == nullptr) return;
        const int32_t batchNumber = HandleObjectInfo::smCurrentPreloadBatch.load(std::memory_order_relaxed) + batchOffset;
        PreloadTimer* timer = CachePreloadTimer();
        const float clock = timer != nullptr ? timer->Now() : 0.0f;  // any thread: the shared copy
        const float start = clock + delay;
        const float end = giveUp == -1.0f ? -1.0f : clock + giveUp;
        const Symbol name = address.GetResource();
        if (IsTypeNamed(type, "SoundData")) {
            const ResourceAddress* locationAddress = address.GetLocationAddress();
            Ptr<ResourceConcreteLocation> location =
                locationAddress != nullptr ? ResourceConcreteLocation::FindLocationByResourceAddress(*locationAddress)
                                           : Ptr<ResourceConcreteLocation>();
            if (location) sound->QueueSoundDataForPreload(batchNumber, name, location->GetName(), start, end);
        } else if (IsTypeNamed(type, "SoundEventData")) {
            sound->QueueSoundEventDataForPreload(batchNumber, name, start, end);
        }
        return;
    }
    HandleObjectInfoCache* cache = HandleObjectInfoCache::smSingleton;
    if (cache == nullptr) return;
    HandleBase handle = cache->RetrieveObject(address, type);
    batch.mHandles.push_back(handle);
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    const float time = batch.mBaseTime + delay;
    const float giveUpTime = giveUp == -1.0f ? -1.0f : batch.mBaseTime + giveUp;
    PreloadTimer* timer = batch.mpTimer.get();
    if (_Load(nullptr, info, priority, time, giveUpTime, batchOffset, timer)) return;
    if (info != nullptr && info->HasFlags(HandleObjectInfo::eLoaded)) {
        // Already in memory: keep it for this batch.
        CriticalSectionGuard guard(&mLock);
        info->mLastUsedFrame.store(HandleObjectInfo::smCurrentFrame.load(std::memory_order_relaxed),
                                   std::memory_order_relaxed);
        _UpdatePreloadFields(info, time, giveUpTime, batchOffset, timer);
    }
}

bool AsyncLoadManager::LoadDependency(const MetaStream* stream, HandleObjectInfo* info) {
    AsyncLoadInfo* parent = stream != nullptr ? stream->mpAsyncLoadContext : nullptr;
    return _Load(parent, info, -1, kInfinity, kInfinity, -1, nullptr);
}
