#include "jobs/JobContext.h"

#include "jobs/EventPool.h"

namespace {
constexpr int kContextLockSpinCount = 4000;
}

JobContext::JobContext() {
    InitializeCriticalSectionAndSpinCount(&mLock, kContextLockSpinCount);
    if (EventPool* pool = _GetEventPool()) {
        mEvent = pool->Allocate();
        if (mEvent.IsValid()) {
            mpPool = pool;
            mpPool->Signal(mEvent);
        }
    }
}

JobContext::~JobContext() {
    Wait();
    if (mpPool) mpPool->Release(mEvent);
    // mAllocations frees the batch's memory as it goes.
    DeleteCriticalSection(&mLock);
}

EventPool* JobContext::_GetEventPool() {
    return EventPool::spEvents;
}
bool JobContext::_IsEventPoolAvailable() {
    return EventPool::spEvents != nullptr;
}

void JobContext::SignalEvent() {
    if (mpPool)
        mpPool->Signal(mEvent);
    else
        mOwnEvent.Signal();
}

void JobContext::ResetEvent() {
    if (mpPool)
        mpPool->Reset(mEvent);
    else
        mOwnEvent.Reset();
}

void JobContext::Submit() {
    CriticalSectionGuard guard(&mLock);
    if (mOutstanding.fetch_add(1, std::memory_order_acq_rel) == 0) ResetEvent();
}

void JobContext::Consume(bool success) {
    if (!success) mFailures.fetch_add(1, std::memory_order_acq_rel);
    CriticalSectionGuard guard(&mLock);
    int32_t outstanding = mOutstanding.load(std::memory_order_acquire);
    if (outstanding <= 0) {
        if (success) mFailures.fetch_add(1, std::memory_order_acq_rel);
        return;
    }
    mOutstanding.store(outstanding - 1, std::memory_order_release);
    if (outstanding == 1) SignalEvent();
}

void JobContext::Error() {
    mFailures.fetch_add(1, std::memory_order_acq_rel);
}

bool JobContext::Wait() {
    if (mpPool)
        mpPool->Wait(mEvent);
    else
        mOwnEvent.Wait();
    // The last Consume signals under the lock; passing through it here means that Consume has let go
    // of the context, so the owner may destroy it once this returns.
    EnterCriticalSection(&mLock);
    LeaveCriticalSection(&mLock);
    return mFailures.load(std::memory_order_acquire) == 0;
}

int JobContext::TryWait() const {
    bool signalled = mpPool ? mpPool->TryWait(mEvent) : mOwnEvent.TryWait();
    if (!signalled) return 0;
    EnterCriticalSection(&mLock);  // as in Wait
    LeaveCriticalSection(&mLock);
    return mFailures.load(std::memory_order_acquire) == 0 ? 1 : -1;
}
