#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "foundation/memory/WeakPtr.h"
#include "foundation/services/ThreadPool.h"
#include "foundation/text/String.h"
#include "platform/posix/Event.h"

struct lua_State;
class ScriptThread;

// Something a script thread can wait on that the main thread polls: the update calls Update until the
// handler is done, then hands its results (PushResult) to the thread and deletes it. A handler whose
// thread is killed first is aborted and kept until it is done.
class ScriptSleepHandler {
public:
    virtual ~ScriptSleepHandler() = default;
    virtual void Update() {}
    virtual void Abort() {}
    // Pushes the values the waiting thread receives as the results of its wait.
    virtual void PushResult(lua_State*) {}
    // Blocks until work running elsewhere for this handler has finished, at most `milliseconds`; true
    // when nothing runs any more (the handler may then be deleted).
    virtual bool WaitForWork(unsigned /*milliseconds*/) { return true; }
    bool IsDone() const { return mbDone.load(std::memory_order_acquire); }

protected:
    void SetDone() { mbDone.store(true, std::memory_order_release); }

private:
    std::atomic<bool> mbDone{false};
};

// A handler whose work (Run) runs on a thread-pool worker; the main thread sees it end through an
// event, so the handler is never deleted while the worker still uses it.
class ScriptSleepHandlerThreaded : public ScriptSleepHandler {
public:
    explicit ScriptSleepHandlerThreaded(ThreadPoolType type) : mType(type) {}
    void Update() override;
    bool WaitForWork(unsigned milliseconds) override;
    // Queues Run on the pool of the handler's type; false (nothing queued) without such a pool.
    virtual bool Start();
    // The work, on the pool thread.
    virtual void Run() = 0;

private:
    static void HandlerThreadProc(void* handler);

    ThreadPoolType mType;
    Event mFinished;
    bool mbStarted = false;
};

// Something outside the script runtime whose completion ends a thread's wait: playback controllers and
// the instances of both dialog systems implement it. The source keeps the waiting threads and, when it
// completes, calls ScriptThread::WaitSourceCompleted on each; a thread that stops waiting first removes
// itself. Main thread only.
class ScriptWaitSource {
public:
    virtual ~ScriptWaitSource() = default;
    // False when the source cannot be waited on (already over, or no such instance).
    virtual bool AddCompletionWaiter(ScriptThread* thread) = 0;
    virtual void RemoveCompletionWaiter(ScriptThread* thread) = 0;
    // The name shown in a waiting thread's status.
    virtual String GetWaitName() const = 0;
};

// A Lua coroutine that the engine resumes on its own schedule: the script marks why it waits and
// yields, and the frame update or a completion callback resumes it when the reason is gone. Scripts see
// a thread as a handle table {coroutine, thread}. Records live in one list in creation order; a dead
// thread stays listed (its handle answers "not running") until the next Update destroys it, except one
// that ScriptManager::Execute started, that ended in its first run and never made a handle (destroyed
// at once). Main thread
// only.
class ScriptThread : public WeakPointerID {
public:
    enum Flags : int {
        eFlagPaused = 0x2,
        eFlagDead = 0x4,
        eFlagSleeping = 0x10,
        eFlagTimedSleep = 0x20,
        eFlagController = 0x40,
        eFlagDialog = 0x80,
        eFlagHandler = 0x100,
        eFlagNextFrame = 0x200,
        eFlagCallbacks = 0x400,
        eFlagDisallowSleep = 0x1000,
        eWaitFlags = 0x7F0,
        eNotRunnableFlags = 0x7F6,
    };

    // The thread metatable of a new state, and its release.
    static void Attach(lua_State* L);
    static void Detach(lua_State* L);
    // A new thread (coroutine, registry entry, record at the list's tail), or null when Lua runs out of
    // memory. The coroutine is a finished one from the free list when there is one, else a new one; the
    // handle is made on the first Push. The stack of L is unchanged.
    static ScriptThread* Create(lua_State* L);
    // The per-frame step of every thread, then of the aborted handlers.
    static void Update(lua_State* L);
    // Kills every thread, destroys every record and releases the free coroutines; with null L (state
    // closed) only deletes records and forgets the free list. Aborted handlers are deleted once their work
    // has finished.
    static void KillAll(lua_State* L);
    // Threads not dead.
    static int Count();
    static void PauseAll();
    static void UnpauseAll();
    // The thread whose coroutine runs in L, or null.
    static ScriptThread* GetThread(lua_State* L);
    // The thread of the handle at index, or null (not a handle, or its thread is gone).
    static ScriptThread* GetThread(lua_State* L, int index);
    static bool IsThread(lua_State* L, int index);
    static std::vector<ScriptThread*> GetThreads();
    // The waits a script function starts for the thread whose coroutine runs in L. Each yields the
    // coroutine; the wait is recorded first and takes effect only once the coroutine has really yielded.
    // Where L cannot yield (a C function stands between the script function and the coroutine: a sort
    // comparator, a metamethod or finalizer called from C, a string.gsub callback) the thread is left
    // exactly as it was, the call is reported as a script error and the script function returns at once
    // with no results. Without a thread of the engine's own in L: reported, no results. A handler that
    // no thread takes is disposed of as a killed thread's is (deleted once done). Call as the script function's return value (`return ScriptThread::WaitOnHandler(L, h);`)
    // with no engine object alive in the function: a yield leaves it by longjmp. The values the thread is
    // later resumed with (Wake, a handler's results) are the script function's results.
    static int WaitOnHandler(lua_State* L, ScriptSleepHandler* handler);  // takes the handler
    // `kept` values on top of L's stack stay and come first among the results once the wait is over.
    static int WaitOnController(lua_State* L, ScriptWaitSource* controller, int kept = 0);
    static int WaitOnDialog(lua_State* L, ScriptWaitSource* dialog);

    // Marks the thread dead and releases what it waits on. The coroutine is not stopped: a thread that
    // kills itself runs on to its next wait or end and is never resumed.
    void Kill(lua_State* L);
    void Pause();
    // At a pause count of 0 a thread with no wait is resumed at once (a dead one never).
    void Unpause();
    void Sleep();
    void Wake();
    // Wakes with the top n values of L as the results of the thread's wait (kept until unpause when
    // the thread is paused).
    void Wake(lua_State* L, int n);
    void SleepUntilTimePasses(float seconds);
    void SleepOnFrame();
    void SleepOnCallbacks();
    // Takes ownership of the handler.
    void SleepOnHandler(ScriptSleepHandler* handler);
    void SleepOnWaitSource(ScriptWaitSource* source, int flag);
    // Called by a wait source when it completes.
    void WaitSourceCompleted(ScriptWaitSource* source);
    void SetDisallowSleep(bool disallow);
    void CheckAllowSleep(lua_State* L);

    // The same waits for this thread, whose coroutine runs in L (see WaitOnHandler): each returns what
    // the script function returns. YieldNow waits for nothing: the update or a wake resumes the thread.
    int YieldNow(lua_State* L);
    int WaitForTime(lua_State* L, float seconds);
    int WaitForFrame(lua_State* L);
    int WaitForCallbacks(lua_State* L);
    int WaitForHandler(lua_State* L, ScriptSleepHandler* handler);  // takes the handler
    int WaitForSource(lua_State* L, ScriptWaitSource* source, int flag, int kept = 0);
    // For the resumer, each time a coroutine has yielded: true when it yielded for a wait asked through
    // the functions above, whose marker (the one value such a yield hands over) it then takes off the
    // coroutine's stack. Then, once the resumer is done with the coroutine's values, Yielded applies the
    // asked wait (forWait) or drops a request whose yield never happened.
    static bool TakeWaitMarker(lua_State* coroutine);
    void Yielded(bool forWait);

    // Pushes the thread's handle, made on first use: a thread that ever had one never gives its coroutine
    // back for reuse, since a script may hold the handle.
    void Push(lua_State* L);
    void Run();
    void Run(lua_State* L, int args, int results);
    bool IsRunning() const;
    bool IsErrored() const;
    bool IsDead() const { return (mFlags & eFlagDead) != 0; }
    bool IsPaused() const { return (mFlags & eFlagPaused) != 0; }
    int GetFlags() const { return mFlags; }
    int GetPauseCount() const { return mPauseCount; }
    lua_State* GetCoroutine() const { return mpCoroutine; }
    String GetLabel() const { return String("thread"); }
    String GetStatusDescription() const;
    // Waits at most `milliseconds` for the work of the handler the thread waits on; true when none runs.
    bool WaitForHandlerWork(unsigned milliseconds) { return !mpSleepHandler || mpSleepHandler->WaitForWork(milliseconds); }

    // Handlers of killed threads still working (aborted, deleted once done).
    static std::vector<ScriptSleepHandler*>& ZombieHandlers();

private:
    friend class ScriptManager;
    ScriptThread() = default;
    ~ScriptThread();

    void Step(lua_State* L);
    void ResumeNow();
    void DropHandler();
    // A wait asked for by a script function, applied once the coroutine has yielded.
    struct RequestedWait {
        bool mbAsked = false;
        int mFlag = 0;  // 0: none (a plain yield)
        float mSeconds = 0.0f;
        ScriptSleepHandler* mpHandler = nullptr;
        ScriptWaitSource* mpSource = nullptr;
    };
    // The `kept` values on top of the stack lie above the results' base: they are results too.
    int YieldFor(lua_State* L, const RequestedWait& wait, int kept = 0);
    void DropRequestedWait();
    static void DisposeHandler(ScriptSleepHandler* handler);
    // Unlists and deletes the record. Its coroutine goes back to the free list when it finished normally
    // (nothing on its stack, no call active) and no handle was made, else it is let go for the collector.
    static void Destroy(lua_State* L, ScriptThread* thread);
    static int CreateInLua(lua_State* L);
    // The thread whose coroutine a resume runs now, so that the script functions it calls find their
    // thread without a registry lookup. A resume enters it and, once lua_resume has returned, puts back
    // the one it replaced. A destroyed record's coroutine may go to a new thread (the free list), so the
    // entry is trusted only while no record has been destroyed since it was entered; otherwise GetThread
    // asks the registry.
    struct RunningThread {
        lua_State* mpCoroutine = nullptr;
        ScriptThread* mpThread = nullptr;
        uint64_t mDestroyed = 0;  // smDestroyed when entered
    };
    // Enters `thread` for the scope's life, however the scope is left.
    class RunningScope {
    public:
        explicit RunningScope(ScriptThread* thread) : mPrevious(smRunning) {
            smRunning = RunningThread{thread->mpCoroutine, thread, smDestroyed};
        }
        ~RunningScope() { smRunning = mPrevious; }
        RunningScope(const RunningScope&) = delete;
        RunningScope& operator=(const RunningScope&) = delete;

    private:
        RunningThread mPrevious;
    };
    static RunningThread smRunning;
    // Records destroyed so far.
    static uint64_t smDestroyed;

    ScriptThread* mpPrev = nullptr;
    ScriptThread* mpNext = nullptr;
    // The frame passes (Update) that last stepped the thread, and that it last came back alive from.
    uint64_t mSteppedPass = 0;
    uint64_t mReturnedPass = 0;
    lua_State* mpCoroutine = nullptr;
    int mFlags = 0;
    int mPauseCount = 0;
    ScriptWaitSource* mpWaitSource = nullptr;
    float mSleepTime = 0.0f;
    ScriptSleepHandler* mpSleepHandler = nullptr;
    int32_t mFrameNum = 0;
    int32_t mCallbacksCount = 0;
    RequestedWait mRequested;
    bool mbHasHandle = false;
    // Paused by the time limits for the frame (ScriptLimits): the next resume goes on where it stopped,
    // with the time its run had used.
    bool mbPausedForFrame = false;
    uint64_t mPausedCycles = 0;
    // A run the engine asked for in a held frame (ScriptLimits::DefersThreadRuns): its values (after the
    // function, on a first run) wait on the coroutine for the pass's resume; -1 for none.
    int mDeferredArgs = -1;
};
