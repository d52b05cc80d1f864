#include "core/QueuedScriptCalls.h"

#include <utility>

#include "foundation/threads/CriticalSection.h"

namespace {

struct CallQueue {
    CriticalSection mLock;
    std::vector<QueuedScriptCalls::Call> mCalls;
    CallQueue() { InitializeCriticalSection(&mLock); }
    ~CallQueue() { DeleteCriticalSection(&mLock); }
};

// Made on first use and kept to the end of the process, so a late caller never meets a destroyed lock.
CallQueue& Queue() {
    static CallQueue* queue = new CallQueue();
    return *queue;
}

}  // namespace

void QueuedScriptCalls::Queue(const char* function, const char* argument) {
    Call call{String(function), String(argument)};
    CallQueue& queue = ::Queue();
    CriticalSectionGuard guard(&queue.mLock);
    queue.mCalls.push_back(std::move(call));
}

void QueuedScriptCalls::TakeAll(std::vector<Call>& out) {
    std::vector<Call> taken;
    {
        CallQueue& queue = ::Queue();
        CriticalSectionGuard guard(&queue.mLock);
        taken.swap(queue.mCalls);
    }
    for (Call& call : taken) out.push_back(std::move(call));
}
