#pragma once

#include <cstdint>
#include <utility>

// The one thread that may call GL: the thread holding the context (the owner). Work that must touch GL from
// another thread (creating, updating or destroying GPU objects on a job) is queued to the owner and the
// caller waits until the owner has run it. The owner serves the queue when it begins and ends a frame,
// before it hands the context to another thread, and while it blocks on jobs (through the job scheduler's
// serving hook, installed here), so a job that queues GL work and the owner that waits for that job cannot
// deadlock.
//
// The queue is open while a device exists. Closing it wakes every waiter: their calls never run and they
// answer failure, as every call does while the queue is closed (no context, no GL).
class GLThread {
public:
    // Opens the queue (calls may be made from now on) and makes the calling thread the owner.
    static void Open();
    // Closes the queue: no owner, queued calls dropped, their waiters woken with failure.
    static void Close();
    static bool IsOpen();

    // Makes the calling thread the owner (it must hold the context now); 0 as id means none.
    static void SetOwnerToCurrentThread();
    // No thread owns the context: queued calls wait until a thread takes it.
    static void ClearOwner();
    // The owner's id (Thread::GetCurrentThreadID), 0 when none.
    static uint64_t GetOwner();
    static bool IsOwner();

    // Runs fn(data) on the owner: at once on the owner, else queued and waited for. False when the queue is
    // closed or closes before the call ran (fn did not run).
    static bool Run(void (*fn)(void*), void* data);
    // The same for any callable; its result lands in `result` only when it ran.
    template <typename Result, typename Fn>
    static bool Call(Result& result, Fn&& fn) {
        struct Frame {
            Fn* mpFn;
            Result* mpResult;
        } frame{&fn, &result};
        return Run([](void* data) {
            Frame* f = static_cast<Frame*>(data);
            *f->mpResult = (*f->mpFn)();
        }, &frame);
    }

    // On the owner: runs every queued call, in the order queued; the number run (0 elsewhere).
    static int Serve();
    // Calls waiting now (for tests and diagnostics).
    static int GetPendingCount();
};
