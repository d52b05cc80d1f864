#include "render/GLThread.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "foundation/threads/Thread.h"
#include "jobs/JobScheduler.h"

namespace {

// A queued call lives on its caller's stack until the caller wakes.
struct GLQueuedCall {
    void (*mpFunction)(void*);
    void* mpData;
    GLQueuedCall* mpNext = nullptr;
    enum State { ePending, eDone, eDropped } mState = ePending;
};

struct GLQueue {
    std::mutex mLock;
    std::condition_variable mWoken;
    GLQueuedCall* mpHead = nullptr;
    GLQueuedCall* mpTail = nullptr;
    int mPending = 0;
    bool mbOpen = false;
    std::atomic<uint64_t> mOwner{0};
};

GLQueue& Queue() {
    static GLQueue sQueue;
    return sQueue;
}

bool ServeIfOwner() {
    if (!GLThread::IsOwner()) return false;
    GLThread::Serve();
    return true;
}

// Drops every queued call; the caller holds the lock.
void DropAllLocked(GLQueue& q) {
    for (GLQueuedCall* call = q.mpHead; call != nullptr;) {
        GLQueuedCall* next = call->mpNext;
        call->mState = GLQueuedCall::eDropped;
        call = next;
    }
    q.mpHead = q.mpTail = nullptr;
    q.mPending = 0;
}

}  // namespace

void GLThread::Open() {
    GLQueue& q = Queue();
    {
        std::lock_guard<std::mutex> guard(q.mLock);
        q.mbOpen = true;
    }
    SetOwnerToCurrentThread();
    JobScheduler::spServeWhileWaiting = &ServeIfOwner;
}

void GLThread::Close() {
    GLQueue& q = Queue();
    {
        std::lock_guard<std::mutex> guard(q.mLock);
        q.mbOpen = false;
        q.mOwner.store(0, std::memory_order_release);
        DropAllLocked(q);
    }
    q.mWoken.notify_all();
    if (JobScheduler::spServeWhileWaiting == &ServeIfOwner) JobScheduler::spServeWhileWaiting = nullptr;
}

bool GLThread::IsOpen() {
    GLQueue& q = Queue();
    std::lock_guard<std::mutex> guard(q.mLock);
    return q.mbOpen;
}

void GLThread::SetOwnerToCurrentThread() { Queue().mOwner.store(Thread::GetCurrentThreadID(), std::memory_order_release); }

void GLThread::ClearOwner() {
    // What is queued now goes with the context: the next owner serves it.
    Queue().mOwner.store(0, std::memory_order_release);
}

uint64_t GLThread::GetOwner() { return Queue().mOwner.load(std::memory_order_acquire); }

bool GLThread::IsOwner() {
    const uint64_t owner = GetOwner();
    return owner != 0 && owner == Thread::GetCurrentThreadID();
}

bool GLThread::Run(void (*fn)(void*), void* data) {
    GLQueue& q = Queue();
    if (IsOwner()) {
        {
            std::lock_guard<std::mutex> guard(q.mLock);
            if (!q.mbOpen) return false;
        }
        fn(data);
        return true;
    }
    GLQueuedCall call;
    call.mpFunction = fn;
    call.mpData = data;
    std::unique_lock<std::mutex> lock(q.mLock);
    if (!q.mbOpen) return false;
    if (q.mpTail)
        q.mpTail->mpNext = &call;
    else
        q.mpHead = &call;
    q.mpTail = &call;
    ++q.mPending;
    q.mWoken.wait(lock, [&] { return call.mState != GLQueuedCall::ePending; });
    return call.mState == GLQueuedCall::eDone;
}

int GLThread::Serve() {
    if (!IsOwner()) return 0;
    GLQueue& q = Queue();
    int ran = 0;
    for (;;) {
        GLQueuedCall* call;
        {
            std::lock_guard<std::mutex> guard(q.mLock);
            call = q.mpHead;
            if (call == nullptr) break;
            q.mpHead = call->mpNext;
            if (q.mpHead == nullptr) q.mpTail = nullptr;
            --q.mPending;
        }
        call->mpFunction(call->mpData);
        ++ran;
        {
            std::lock_guard<std::mutex> guard(q.mLock);
            call->mState = GLQueuedCall::eDone;
        }
        q.mWoken.notify_all();
    }
    return ran;
}

int GLThread::GetPendingCount() {
    GLQueue& q = Queue();
    std::lock_guard<std::mutex> guard(q.mLock);
    return q.mPending;
}
