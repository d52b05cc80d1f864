#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/threads/CriticalSection.h"
#include "foundation/threads/ThreadLocalStorage.h"
#include "jobs/JobHandleBase.h"

// Moves job completion callbacks to a chosen thread: when the job finishes, the callback is queued for
// its thread type (0 the main thread, 1 the render thread), and that thread runs its queue with
// CallCallbacks. A waitable callback also returns a handle through which its owner can wait for it.
//
// Every callback runs at most once: running one claims its function with an atomic exchange. A thread
// that waits for a callback of its own thread type takes it out of the queue and runs it; a waiter on
// another thread only waits for the job (and the queueing) and leaves the callback to its own thread.
class JobCallbacks {
public:
    using Function = void (*)(void* data);
    static constexpr int kQueueCount = 2;

    struct Waitable;
    struct Callback {
        Callback* mpPrev = nullptr;
        Callback* mpNext = nullptr;
        bool mbLinked = false;                      // in its queue; changed under the queue's lock
        std::atomic<Function> mpFunction{nullptr};  // null once the callback has been claimed
        void* mpData = nullptr;
        Waitable* mpWaitable = nullptr;  // the waitable this record is, or null
        ThreadType mThreadType = 0;
    };

    struct Waitable : Callback {
        JobHandleBase mJob;
        std::atomic<int32_t> mReferences{1};  // the pending callback's, and one per handle
        std::atomic<uintptr_t> mWaitWord{0};  // 0 pending, 1 queued, else a waiter record's address
    };

    // One reference to a waitable; Clear (also run by the destructor) lets go of it.
    class HandleBase {
    public:
        HandleBase() = default;
        ~HandleBase() { Clear(); }
        HandleBase(const HandleBase&) = delete;
        HandleBase& operator=(const HandleBase&) = delete;
        void Clear();
        bool IsEmpty() const { return mpWaitable == nullptr; }
        Waitable* _Get() const { return mpWaitable; }
        void _Set(Waitable* waitable) { mpWaitable = waitable; }

    private:
        Waitable* mpWaitable = nullptr;
    };
    template <typename T>
    class Handle : public HandleBase {};

    static void Initialize();
    // Destroys the instance; queued callbacks are not run, nor those of jobs that finish later (dropped as
    // they come). Drain the scheduler first (JobScheduler::Drain) so that none is still running.
    static void Shutdown();
    static JobCallbacks* Get() { return spInstance; }

    // When every job of `job` has finished, `function(data)` is queued for `type` (0 or 1; other types
    // never run it). Even for finished jobs it runs at the next CallCallbacks, never inside this call.
    void AddCallback(const JobHandleBase& job, Function function, void* data, ThreadType type);
    // The same, and `out` (cleared first) holds the callback for Wait and Cancel.
    void _AddWaitableCallback(HandleBase& out, const JobHandleBase& job, Function function, void* data,
                              ThreadType type);
    // Runs every callback queued for `type`, in queue order, including those queued meanwhile.
    void CallCallbacks(ThreadType type);
    // Waits until the handle's job has finished; on a thread of the callback's own type the callback is
    // then taken out of its queue and run here unless it has already run.
    void Wait(const HandleBase& handle, ThreadType type);
    // Nothing for an empty handle; otherwise Wait (the callback is run, not dropped).
    void Cancel(const HandleBase& handle, ThreadType type);

    // Runs a record unless it has already run; gives up the pending callback's reference.
    static void _CallCallback(Callback* callback);

private:
    struct Queue {
        CriticalSection mLock;
        Callback* mpHead = nullptr;
        Callback* mpTail = nullptr;
        uint32_t mCount = 0;
    };

    JobCallbacks();
    ~JobCallbacks();
    static bool ValidType(ThreadType type) { return type >= 0 && type < kQueueCount; }
    void Append(Queue& queue, Callback* callback);
    void Unlink(Queue& queue, Callback* callback);
    static Job* QueueCallback(void* data, JobResult result);
    static void ReleaseWaitable(Waitable* waitable);

    static JobCallbacks* spInstance;
    Queue mQueues[kQueueCount];
};
