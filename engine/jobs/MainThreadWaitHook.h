#pragma once

// The narrow interface through which the job scheduler learns that one of its worker threads is
// about to block on work that only the main thread can do (a main-thread request). A worker must
// not hold its job slot while it sleeps, or the jobs the main thread is waiting for might never get
// one: the scheduler's hook hands the slot to a spare thread of the worker's group on Begin and takes
// a slot back on End. Both calls are made on the blocking thread, in pairs, also on threads that are
// not workers (the hook tells them apart itself).
//
// Until a scheduler installs a hook there is none, and a blocking request simply blocks.
class MainThreadWaitHook {
public:
    virtual ~MainThreadWaitHook() = default;
    // Called on the calling thread right before it blocks.
    virtual void OnBlockingWaitBegin() = 0;
    // Called on the same thread once it has woken.
    virtual void OnBlockingWaitEnd() = 0;

    // Installs the hook (null removes it). The hook must outlive every wait that may be running:
    // install it before workers start and remove it after they have ended.
    static void Install(MainThreadWaitHook* hook);
    // The installed hook, or null.
    static MainThreadWaitHook* Installed();
};

// Calls the installed hook's Begin on construction and the same hook's End on destruction.
class MainThreadWaitScope {
public:
    MainThreadWaitScope();
    ~MainThreadWaitScope();
    MainThreadWaitScope(const MainThreadWaitScope&) = delete;
    MainThreadWaitScope& operator=(const MainThreadWaitScope&) = delete;

private:
    MainThreadWaitHook* mpHook;
};
