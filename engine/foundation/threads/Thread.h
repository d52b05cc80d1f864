#pragma once

#include <cstdint>

#include "foundation/threads/ThreadLocalStorage.h"
#include "foundation/threads/ThreadParams.h"

// An engine thread. Thread::Create starts one; its creator waits for it with Wait() and then deletes it.
// The static members are the thread system: main-thread identity, each thread's storage, the spare storage
// blocks for outside threads, and the destructors of the thread-local pointer slots.
class Thread {
public:
    static constexpr int kNumExternalStorages = 32;

    explicit Thread(const ThreadParams& params);
    virtual ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Returns once the thread has ended (at once when it could not be started).
    virtual void Wait() = 0;

    // Runs on the new thread after its storage is bound, before the entry function: copies type, privileges
    // and name into the storage and creates the temporary buffer.
    void _InitializeThread();
    // Runs on the thread after the entry function: runs the slot destructors and releases the temporary
    // buffer.
    void _ShutdownThread();

    ThreadLocalStorage mLocalStorage;
    ThreadParams mParams;

    // Makes the calling thread the main thread ("MainThread", type 0, privilege 0x1). Does nothing when
    // the system is already initialised; every query below runs it first.
    static void Initialize();
    static void Shutdown();
    static bool IsInitialized();

    // Starts a thread; the caller owns the returned object. Never null.
    static Thread* Create(const ThreadParams& params);

    static bool IsMainThread();
    static uint64_t GetCurrentThreadID();
    // The calling thread's storage. An outside thread takes a spare block on its first call; null only when
    // all of them are in use (the thread then runs without storage, and a message says so).
    static ThreadLocalStorage* GetLocalStorage();
    static ThreadType GetCurrentThreadType();
    static bool CurrentThreadHasPrivileges(ThreadPrivileges bits);
    static bool CurrentThreadHasNoPrivileges();
    // The storage's name, or "ExternalThread" without storage. Valid while the thread's storage is.
    static const char* GetCurrentThreadName();
    // Gives the calling thread a spare storage block when it has none; true when it did so.
    static bool AttachExternalThread();
    // Returns a spare storage block to the free list, running its slot destructors on the calling thread;
    // a block not in use is left alone. Outside threads return their block as they end; this is for a
    // thread done with its block earlier, and is called on that thread (a block returned by another
    // thread could be handed out while its own thread still uses it).
    static void FreeExternalLocalStorage(ThreadLocalStorage* storage);
    static void RegisterTlsPtrDestructor(int index, void (*destructor)(void*));

    // Takes a spare storage block for an outside thread (null when all are in use).
    static ThreadLocalStorage* _AllocateExternalLocalStorage();
    // Runs on a thread as it ends, with the storage that was bound to it: a spare block that the thread
    // took is returned (its slot destructors run on the thread). Anything else is left alone: the main
    // storage, an engine thread's own, or a block the thread no longer holds (returned already, or taken
    // before a Shutdown).
    static void _ReleaseStorageAtThreadEnd(ThreadLocalStorage* storage);

    // Platform side, in platform/.
    static Thread* PlatformCreate(const ThreadParams& params);
    static void PlatformInitialize(ThreadLocalStorage* storage);
    static void PlatformShutdown();
    // Binds `storage` (or nothing, for null) to the calling thread.
    static void PlatformSetLocalStorage(ThreadLocalStorage* storage);
    // The storage bound to the calling thread, without taking a spare block; null when none is bound.
    static ThreadLocalStorage* PlatformGetBoundLocalStorage();
    static ThreadLocalStorage* PlatformGetLocalStorage();
    static bool PlatformAttachExternalThread();
    static uint64_t PlatformGetCurrentThreadID();
    static void PlatformSleep(int milliseconds);
};

// Threads are not counted: a Ptr<Thread> does not own its thread (its creator deletes it).
inline void PtrModifyRefCount(Thread*, int) {}

bool Thread_IsMainThread();
void Thread_Sleep(int milliseconds);
