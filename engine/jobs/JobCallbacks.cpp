#include "jobs/JobCallbacks.h"

#include <atomic>
#include <thread>

#include "foundation/threads/Thread.h"
#include "jobs/EventPool.h"
#include "jobs/JobScheduler.h"
#include "platform/posix/Event.h"

JobCallbacks* JobCallbacks::spInstance = nullptr;

namespace {

// The queues a completion may still reach, and the completions reaching them now: a job that finishes on
// a worker after Shutdown (one the scheduler still ran) finds none and its callback is dropped; Shutdown
// waits for those already inside before the queues go.
std::atomic<JobCallbacks*> sQueueTarget{nullptr};
std::atomic<int32_t> sQueueing{0};

constexpr int kCallbackLockSpinCount = 4000;
constexpr uintptr_t kQueuedWord = 1;

// What a thread in Wait blocks on until the callback is queued: a pooled event, or its own.
struct WaiterRecord {
    EventPool* mpPool = nullptr;
    EventPoolRef mRef;
    Event* mpOwnEvent = nullptr;
    void Signal() {
        if (mpOwnEvent)
            mpOwnEvent->Signal();
        else
            mpPool->Signal(mRef);
    }
};
static_assert(alignof(WaiterRecord) > 1, "a waiter's address must differ from the queued word");

}  // namespace

JobCallbacks::JobCallbacks() {
    for (Queue& queue : mQueues) InitializeCriticalSectionAndSpinCount(&queue.mLock, kCallbackLockSpinCount);
}

JobCallbacks::~JobCallbacks() {
    // Queued callbacks are dropped without running; their records go.
    for (Queue& queue : mQueues) {
        while (Callback* callback = queue.mpHead) {
            Unlink(queue, callback);
            if (!callback->mpFunction.exchange(nullptr, std::memory_order_acq_rel)) continue;
            if (Waitable* waitable = callback->mpWaitable)
                ReleaseWaitable(waitable);
            else
                delete callback;
        }
        DeleteCriticalSection(&queue.mLock);
    }
}

void JobCallbacks::Initialize() {
    if (!spInstance) spInstance = new JobCallbacks;
    sQueueTarget.store(spInstance, std::memory_order_seq_cst);
}

void JobCallbacks::Shutdown() {
    sQueueTarget.store(nullptr, std::memory_order_seq_cst);
    while (sQueueing.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
    delete spInstance;
    spInstance = nullptr;
}

void JobCallbacks::ReleaseWaitable(Waitable* waitable) {
    if (waitable->mReferences.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete waitable;  // its job handle goes with it
}

void JobCallbacks::HandleBase::Clear() {
    if (mpWaitable) {
        ReleaseWaitable(mpWaitable);
        mpWaitable = nullptr;
    }
}

void JobCallbacks::Append(Queue& queue, Callback* callback) {
    callback->mpNext = nullptr;
    callback->mpPrev = queue.mpTail;
    if (queue.mpTail)
        queue.mpTail->mpNext = callback;
    else
        queue.mpHead = callback;
    queue.mpTail = callback;
    callback->mbLinked = true;
    ++queue.mCount;
}

void JobCallbacks::Unlink(Queue& queue, Callback* callback) {
    if (!callback->mbLinked) return;
    if (callback->mpPrev)
        callback->mpPrev->mpNext = callback->mpNext;
    else
        queue.mpHead = callback->mpNext;
    if (callback->mpNext)
        callback->mpNext->mpPrev = callback->mpPrev;
    else
        queue.mpTail = callback->mpPrev;
    callback->mpPrev = callback->mpNext = nullptr;
    callback->mbLinked = false;
    --queue.mCount;
}

Job* JobCallbacks::QueueCallback(void* data, JobResult) {
    Callback* callback = static_cast<Callback*>(data);
    sQueueing.fetch_add(1, std::memory_order_seq_cst);
    JobCallbacks* instance = sQueueTarget.load(std::memory_order_seq_cst);
    if (instance == nullptr) {
        // After shutdown: the callback never runs. A thread waiting on it is woken to find it gone.
        sQueueing.fetch_sub(1, std::memory_order_seq_cst);
        callback->mpFunction.store(nullptr, std::memory_order_release);
        if (Waitable* waitable = callback->mpWaitable) {
            const uintptr_t waiter = waitable->mWaitWord.exchange(kQueuedWord, std::memory_order_acq_rel);
            if (waiter > kQueuedWord) reinterpret_cast<WaiterRecord*>(waiter)->Signal();
            ReleaseWaitable(waitable);
        } else {
            delete callback;
        }
        return nullptr;
    }
    Queue& queue = instance->mQueues[callback->mThreadType];
    uintptr_t waiter = 0;
    // The record is queued and the wait word settled under the queue's lock, so that a waiter who sees
    // the word change finds the record in the queue (or already run), and nobody takes it out before
    // this thread is done with it.
    EnterCriticalSection(&queue.mLock);
    instance->Append(queue, callback);
    if (Waitable* waitable = callback->mpWaitable)
        waiter = waitable->mWaitWord.exchange(kQueuedWord, std::memory_order_acq_rel);
    LeaveCriticalSection(&queue.mLock);
    if (waiter > kQueuedWord) reinterpret_cast<WaiterRecord*>(waiter)->Signal();
    sQueueing.fetch_sub(1, std::memory_order_seq_cst);
    return nullptr;
}

void JobCallbacks::AddCallback(const JobHandleBase& job, Function function, void* data, ThreadType type) {
    if (!ValidType(type)) return;
    Callback* callback = new Callback;
    callback->mpFunction.store(function, std::memory_order_relaxed);
    callback->mpData = data;
    callback->mThreadType = type;
    JobScheduler::Get()->AddCallback(job, &QueueCallback, callback);
}

void JobCallbacks::_AddWaitableCallback(HandleBase& out, const JobHandleBase& job, Function function,
                                        void* data, ThreadType type) {
    out.Clear();
    Waitable* waitable = new Waitable;
    waitable->mpFunction.store(function, std::memory_order_relaxed);
    waitable->mpData = data;
    waitable->mpWaitable = waitable;
    waitable->mThreadType = type;
    waitable->mJob = job;
    if (!ValidType(type)) {
        // Never queued: the handle's is the only reference.
        out._Set(waitable);
        return;
    }
    waitable->mReferences.store(2, std::memory_order_relaxed);
    out._Set(waitable);
    JobScheduler::Get()->AddCallback(job, &QueueCallback, waitable);
}

void JobCallbacks::_CallCallback(Callback* callback) {
    Function function = callback->mpFunction.exchange(nullptr, std::memory_order_acq_rel);
    if (!function) return;  // claimed by someone else, who gives up the pending reference
    void* data = callback->mpData;
    if (Waitable* waitable = callback->mpWaitable)
        ReleaseWaitable(waitable);
    else
        delete callback;
    function(data);
}

void JobCallbacks::CallCallbacks(ThreadType type) {
    if (!ValidType(type)) return;
    Queue& queue = mQueues[type];
    for (;;) {
        EnterCriticalSection(&queue.mLock);
        Callback* callback = queue.mpHead;
        if (callback) Unlink(queue, callback);
        LeaveCriticalSection(&queue.mLock);
        if (!callback) return;
        _CallCallback(callback);
    }
}

void JobCallbacks::Wait(const HandleBase& handle, ThreadType type) {
    Waitable* waitable = handle._Get();
    if (!waitable || !ValidType(waitable->mThreadType)) return;
    if (waitable->mWaitWord.load(std::memory_order_acquire) == 0) {
        Event ownEvent(false);
        WaiterRecord record;
        record.mpPool = EventPool::spEvents;
        if (record.mpPool) record.mRef = record.mpPool->Allocate();
        if (!record.mpPool || !record.mRef.IsValid()) record.mpOwnEvent = &ownEvent;
        uintptr_t expected = 0;
        if (waitable->mWaitWord.compare_exchange_strong(expected, reinterpret_cast<uintptr_t>(&record),
                                                        std::memory_order_acq_rel)) {
            if (record.mpOwnEvent)
                ownEvent.Wait();
            else
                record.mpPool->Wait(record.mRef);
        }
        if (!record.mpOwnEvent) record.mpPool->Release(record.mRef);
    }
    // The callback is queued now (or has run). Only a thread of its own type runs it here.
    if (Thread::GetCurrentThreadType() != waitable->mThreadType || type != waitable->mThreadType) return;
    Queue& queue = mQueues[waitable->mThreadType];
    EnterCriticalSection(&queue.mLock);
    Unlink(queue, waitable);
    LeaveCriticalSection(&queue.mLock);
    _CallCallback(waitable);
}

void JobCallbacks::Cancel(const HandleBase& handle, ThreadType type) {
    if (handle.IsEmpty()) return;
    Wait(handle, type);
}
