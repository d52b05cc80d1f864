#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/memory/AsyncHeap.h"
#include "foundation/threads/CriticalSection.h"
#include "jobs/EventPoolRef.h"
#include "platform/posix/Event.h"

class EventPool;

// Counts a batch of jobs that the owner starts itself and lets the owner wait for all of them and learn
// whether any failed. Memory allocated for the batch through GetAllocationContext is freed when the
// context goes. The submitter calls Submit before it starts each job; each job calls Consume when done.
//
// The event is signalled exactly while no job is outstanding: Submit and Consume change the count and
// the event together under a small lock, so a Consume racing a Submit never leaves the event signalled
// with a job outstanding.
class JobContext {
public:
    JobContext();
    // Waits as Wait does, then frees the batch's memory. Jobs that will still call Consume must not be
    // queued any more.
    ~JobContext();
    JobContext(const JobContext&) = delete;
    JobContext& operator=(const JobContext&) = delete;

    void Submit();
    // One job done; `success` false also counts a failure. A Consume without an outstanding job counts as
    // a failure and changes nothing else.
    void Consume(bool success);
    // Counts a failure without consuming a job.
    void Error();
    // Blocks until no job is outstanding; true when no failure was counted.
    bool Wait();
    // 0 while jobs are outstanding; 1 when none are and no failure was counted; -1 when failures were.
    int TryWait() const;

    AsyncHeapContext& GetAllocationContext() { return mAllocations; }

    static EventPool* _GetEventPool();
    static bool _IsEventPoolAvailable();

private:
    void SignalEvent();
    void ResetEvent();

    AsyncHeapContext mAllocations;
    mutable CriticalSection mLock;
    EventPool* mpPool = nullptr;  // the pool the event came from; null when the own event is used
    EventPoolRef mEvent;
    Event mOwnEvent{true};
    std::atomic<int32_t> mOutstanding{0};
    std::atomic<int32_t> mFailures{0};
};
