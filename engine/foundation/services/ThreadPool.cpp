#include "foundation/services/ThreadPool.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "foundation/memory/GPool.h"
#include "foundation/threads/Thread.h"
#include "foundation/threads/Thread_Posix.h"

namespace {

// The pool whose worker the calling thread is (null on any other thread).
constinit thread_local const ThreadPool_Default* tpWorkerOfPool = nullptr;

// A worker whose thread could not be created never runs its loop: it can neither park nor wake.
bool IsRunning(Thread* worker) {
    auto* posix = dynamic_cast<Thread_Posix*>(worker);
    return !posix || posix->mbStarted;
}

// Work items come from the shared pool for their size.
ThreadPoolWorkItem* NewWorkItem(void (*fn)(void*), void* arg) {
    void* block =
        GPoolHolder<sizeof(ThreadPoolWorkItem)>::Get()->Alloc(sizeof(ThreadPoolWorkItem), "WorkItem");
    if (!block) return nullptr;
    return new (block) ThreadPoolWorkItem{nullptr, nullptr, fn, arg};
}

void DeleteWorkItem(ThreadPoolWorkItem* item) {
    GPoolHolder<sizeof(ThreadPoolWorkItem)>::Get()->Free(item);
}

}  // namespace

ThreadPoolBatch::~ThreadPoolBatch() {
    // Items never submitted are dropped.
    while (mpOldest) {
        ThreadPoolWorkItem* next = mpOldest->mpNewer;
        DeleteWorkItem(mpOldest);
        mpOldest = next;
    }
}

ThreadPool* ThreadPool::gpThreadPool = nullptr;

void ThreadPool::Initialize() {
    if (!gpThreadPool) gpThreadPool = new ThreadPool_Default(eThreadPool_HTTP, "HTTP");
    gpThreadPool->SetTempBufferSize(0x4000);
    gpThreadPool->SetMaxThreads(kHttpWorkers, 0);
}

void ThreadPool::Shutdown() {
    delete gpThreadPool;
    gpThreadPool = nullptr;
}

ThreadPool* ThreadPool::Get(ThreadPoolType type) {
    return type == eThreadPool_HTTP ? gpThreadPool : nullptr;
}

ThreadPool_Default::ThreadPool_Default(ThreadPoolType type, const String& name) : mName(name), mType(type) {
    InitializeCriticalSectionAndSpinCount(&mQueueLock, 4000);
}

ThreadPool_Default::~ThreadPool_Default() {
    mbShuttingDown = true;
    // A paused pool resumes first: parked workers could never run the queue or end.
    if (mPauseDepth > 0) {
        mPauseDepth = 1;
        Unpause();
    }
    // Every queued item has its own wake-up; one more per worker lets each worker find the queue
    // empty once all items have run, and end.
    mWakeups.Post(mWorkers.GetSize());
    for (int i = 0; i < mWorkers.GetSize(); ++i) {
        Thread* worker = mWorkers[i].get();
        mWorkers[i] = nullptr;
        worker->Wait();
        delete worker;
    }
    mWorkers.Clear(0);
    // Items left when no worker could run them (a pool without workers, or workers that could not
    // be started) run here, so that no queued work is lost silently.
    while (ThreadPoolWorkItem* item = TakeOldest()) {
        if (item->mpFunction) item->mpFunction(item->mpArgument);
        DeleteWorkItem(item);
    }
    DeleteCriticalSection(&mQueueLock);
}

int ThreadPool_Default::GetAvailableThreads() const {
    return std::max(0, mMaxThreads - mBusyCount.load());
}

bool ThreadPool_Default::SetMinThreads(int count) {
    mMinThreads = count;
    return true;
}

bool ThreadPool_Default::SetMaxThreads(int count, int privileges) {
    mMaxThreads = count;
    while (mWorkers.GetSize() < count && !mbShuttingDown) {
        const int before = mWorkers.GetSize();
        AddWorker(privileges);
        if (mWorkers.GetSize() == before) break;  // the worker list could not grow
    }
    return true;
}

void ThreadPool_Default::AddWorker(int privileges) {
    if (mbShuttingDown) return;
    // Room first: a thread that has been started must always have its place in the list.
    if (mWorkers.GetSize() == mWorkers.mCapacity && !mWorkers.Resize(std::max(10, mWorkers.GetSize())))
        return;
    const int number = mWorkers.GetSize();
    char name[64];
    std::snprintf(name, sizeof(name), "ThreadPool_%s_%d", mName.c_str(), number);
    ThreadParams params;
    params.mName = name;
    params.mpEntryFunction = &ThreadPool_Default::WorkerEntry;
    params.mpUserData = this;
    params.mThreadType = -1;
    params.mPrivileges = static_cast<ThreadPrivileges>(privileges);
    params.mPriorityClass = 2;
    params.mStackSize = 0x20000;
    params.mTempBufferSize = mTempBufferSize;
    params.mProcessorIndex = number;
    mWorkers.Push_Back(Ptr<Thread>(Thread::Create(params)));
}

int ThreadPool_Default::WorkerEntry(void* pool) {
    static_cast<ThreadPool_Default*>(pool)->WorkerLoop();
    return 0;
}

ThreadPoolWorkItem* ThreadPool_Default::TakeOldest() {
    CriticalSectionGuard guard(&mQueueLock);
    ThreadPoolWorkItem* item = mpOldest;
    if (item) {
        mpOldest = item->mpNewer;
        if (mpOldest)
            mpOldest->mpOlder = nullptr;
        else
            mpNewest = nullptr;
        --mNumQueued;
        item->mpNewer = nullptr;
    }
    return item;
}

void ThreadPool_Default::WorkerLoop() {
    tpWorkerOfPool = this;
    for (;;) {
        mWakeups.Wait();
        int32_t parking = mParkingCountdown.load();
        bool parked = false;
        while (parking != 0) {
            if (mParkingCountdown.compare_exchange_weak(parking, parking - 1)) {
                parked = true;
                break;
            }
        }
        if (parked) {
            // How many workers this pause parks, read while its Pause still waits for this worker: once
            // the pause is over, the next Pause rewrites the field.
            const int32_t parkedWorkers = mParkedWorkers;
            if (parking - 1 == 0) mSettleEvent.Signal();
            mResumeEvent.Wait();
            if (mResumedCount.fetch_add(1) + 1 == parkedWorkers) {
                mResumeEvent.Reset();
                mSettleEvent.Signal();
            }
            continue;
        }
        ThreadPoolWorkItem* item = TakeOldest();
        if (!item) {
            if (mbShuttingDown) return;
            continue;
        }
        if (item->mpFunction) {
            ++mBusyCount;
            item->mpFunction(item->mpArgument);
            --mBusyCount;
        }
        DeleteWorkItem(item);
    }
}

bool ThreadPool_Default::QueueUserWorkItem(void (*fn)(void*), void* arg) {
    ThreadPoolWorkItem* item = NewWorkItem(fn, arg);
    if (!item) return false;
    {
        CriticalSectionGuard guard(&mQueueLock);
        item->mpOlder = mpNewest;
        if (mpNewest)
            mpNewest->mpNewer = item;
        else
            mpOldest = item;
        mpNewest = item;
        ++mNumQueued;
    }
    mWakeups.Post();
    return true;
}

bool ThreadPool_Default::QueueUserWorkItem(ThreadPoolBatch& batch, void (*fn)(void*), void* arg) {
    ThreadPoolWorkItem* item = NewWorkItem(fn, arg);
    if (!item) return false;
    item->mpOlder = batch.mpNewest;
    if (batch.mpNewest)
        batch.mpNewest->mpNewer = item;
    else
        batch.mpOldest = item;
    batch.mpNewest = item;
    ++batch.mNumItems;
    return true;
}

void ThreadPool_Default::SubmitBatch(ThreadPoolBatch& batch) {
    if (batch.mNumItems <= 0 || !batch.mpOldest) return;
    const int count = batch.mNumItems;
    {
        CriticalSectionGuard guard(&mQueueLock);
        batch.mpOldest->mpOlder = mpNewest;
        if (mpNewest)
            mpNewest->mpNewer = batch.mpOldest;
        else
            mpOldest = batch.mpOldest;
        mpNewest = batch.mpNewest;
        mNumQueued += count;
    }
    batch.mNumItems = 0;
    batch.mpOldest = nullptr;
    batch.mpNewest = nullptr;
    mWakeups.Post(count);
}

bool ThreadPool_Default::RefuseOnOwnWorker(const char* operation) const {
    if (tpWorkerOfPool != this) return false;
    std::fprintf(stderr,
                 "ThreadPool \"%s\": %s called from one of its own work items is refused (a worker cannot "
                 "park while it runs an item; pause and resume a pool from outside its workers)\n",
                 mName.c_str(), operation);
    return true;
}

void ThreadPool_Default::Pause() {
    // The calling worker would wait for itself to park: the pause could never settle.
    if (RefuseOnOwnWorker("Pause")) return;
    if (mPauseDepth++ != 0) return;
    // Parking counts the workers that really run, whatever the maximum says: exactly those wake
    // and park.
    int32_t running = 0;
    for (int i = 0; i < mWorkers.GetSize(); ++i) {
        if (IsRunning(mWorkers[i].get())) ++running;
    }
    mParkedWorkers = running;
    if (mParkedWorkers == 0) return;
    mResumedCount = 0;
    mParkingCountdown = mParkedWorkers;
    mWakeups.Post(mParkedWorkers);
    mSettleEvent.Wait();
    mSettleEvent.Reset();
}

void ThreadPool_Default::Unpause() {
    // Refused like the Pause it would match, so that the item's pair leaves the depth alone.
    if (RefuseOnOwnWorker("Unpause")) return;
    if (mPauseDepth <= 0) return;
    if (mPauseDepth-- != 1) return;
    if (mParkedWorkers == 0) return;
    mResumeEvent.Signal();
    mSettleEvent.Wait();
    mSettleEvent.Reset();
}
