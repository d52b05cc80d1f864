#include "script/ScriptThread.h"

#include <lua.hpp>

#include <cstdio>

#include "foundation/Metrics.h"
#include "reflection/Console.h"
#include "reflection/properties/PropertySet.h"
#include "script/LuaReference.h"
#include "script/ScriptFinalizers.h"
#include "script/ScriptLimits.h"
#include "script/ScriptManager.h"

namespace {

// Steps of a frame's threads between reads of the clock while none of them ran long enough to be checked.
constexpr int kStepsPerClockRead = 16;

ScriptThread* spHead = nullptr;
ScriptThread* spTail = nullptr;
// Records in the list.
int sListed = 0;
// The frame passes so far, the thread the next pass's rotation starts at (null: the head), and whether the
// next pass steps first the threads the last one got back (Update).
uint64_t sPass = 0;
ScriptThread* spRotation = nullptr;
bool sWaitingFirst = true;
int sMetatableRef = LUA_NOREF;
const void* sMetatableP = nullptr;

// Finished coroutines kept for new threads. Each stays anchored by its registry entry (coroutine -> true)
// while listed, and is taken off the list while a thread uses it, so two running calls never share one.
constexpr size_t kMaxFreeCoroutines = 16;
std::vector<lua_State*> sFreeCoroutines;

// A coroutine that returned normally: in Lua 5.2 it can run a new function.
bool IsFinished(lua_State* coroutine) {
    lua_Debug ar;
    return lua_status(coroutine) == LUA_OK && lua_gettop(coroutine) == 0 && lua_getstack(coroutine, 0, &ar) == 0;
}

void MarkScriptError() {
    if (ConsoleBase::pgCon) ConsoleBase::pgCon->mpCategory = "ScriptError";
}

// The one value a wait's yield hands the resumer. Scripts never see it, so none can yield it.
const char sWaitMarker = 0;

// Run by YieldFor under lua_pcallk. Where the coroutine can yield, this yields it with the marker; where
// it cannot, lua_yield raises instead and the protected call hands the error back to YieldFor.
int YieldWithMarker(lua_State* L) {
    lua_pushlightuserdata(L, const_cast<char*>(&sWaitMarker));
    return lua_yield(L, 1);
}

// Where the script function goes on when the thread is resumed: the values it was resumed with, above
// the stack height YieldFor saved as the context, are its results.
int WaitFinished(lua_State* L) {
    int base = 0;
    lua_getctx(L, &base);
    return lua_gettop(L) - base;
}

// Values handed to Wake while the thread was paused, delivered when it runs again.
class ArgHolder : public ScriptSleepHandler {
public:
    ArgHolder() { SetDone(); }
    void PushResult(lua_State* L) override {
        for (const LuaReference& value : mValues) value.Push(L);
    }
    std::vector<LuaReference> mValues;
};

}  // namespace

// ---- Handlers ---------------------------------------------------------------------------------------

void ScriptSleepHandlerThreaded::Update() {
    if (mbStarted && mFinished.TryWait()) SetDone();
}

bool ScriptSleepHandlerThreaded::WaitForWork(unsigned milliseconds) {
    return !mbStarted || mFinished.TimedWait(milliseconds);
}

bool ScriptSleepHandlerThreaded::Start() {
    ThreadPool* pool = ThreadPool::Get(mType);
    if (!pool || mbStarted) return false;
    mbStarted = true;
    if (!pool->QueueUserWorkItem(&ScriptSleepHandlerThreaded::HandlerThreadProc, this)) {
        mbStarted = false;
        return false;
    }
    return true;
}

void ScriptSleepHandlerThreaded::HandlerThreadProc(void* handler) {
    auto* self = static_cast<ScriptSleepHandlerThreaded*>(handler);
    self->Run();
    self->mFinished.Signal();
}

std::vector<ScriptSleepHandler*>& ScriptThread::ZombieHandlers() {
    static std::vector<ScriptSleepHandler*>* handlers = new std::vector<ScriptSleepHandler*>();
    return *handlers;
}

// ---- Records and handles ----------------------------------------------------------------------------

ScriptThread::RunningThread ScriptThread::smRunning;
uint64_t ScriptThread::smDestroyed = 0;

ScriptThread::~ScriptThread() {
    if (mpWaitSource) mpWaitSource->RemoveCompletionWaiter(this);
    DropHandler();
    DropRequestedWait();
}

void ScriptThread::Attach(lua_State* L) {
    lua_newtable(L);
    sMetatableP = lua_topointer(L, -1);
    sMetatableRef = luaL_ref(L, LUA_REGISTRYINDEX);
}

void ScriptThread::Detach(lua_State* L) {
    luaL_unref(L, LUA_REGISTRYINDEX, sMetatableRef);
    sMetatableRef = LUA_NOREF;
    sMetatableP = nullptr;
}

// Runs inside a protected call: argument 1 is the record (light userdata). Leaves nothing.
int ScriptThread::CreateInLua(lua_State* L) {
    auto* thread = static_cast<ScriptThread*>(lua_touserdata(L, 1));
    lua_State* coroutine = lua_newthread(L);  // registry[coroutine] = thread
    lua_pushvalue(L, 1);
    lua_rawset(L, LUA_REGISTRYINDEX);
    thread->mpCoroutine = coroutine;
    return 0;
}

ScriptThread* ScriptThread::Create(lua_State* L) {
    if (!L || sMetatableRef == LUA_NOREF || !lua_checkstack(L, 2)) return nullptr;
    auto* thread = new ScriptThread();
    if (!sFreeCoroutines.empty()) {
        lua_State* coroutine = sFreeCoroutines.back();
        sFreeCoroutines.pop_back();
        // Its registry entry exists already: pointing it at the record allocates nothing and cannot fail.
        lua_pushthread(coroutine);
        lua_xmove(coroutine, L, 1);
        lua_pushlightuserdata(L, thread);
        lua_rawset(L, LUA_REGISTRYINDEX);
        thread->mpCoroutine = coroutine;
    } else {
        lua_pushcfunction(L, &ScriptThread::CreateInLua);
        lua_pushlightuserdata(L, thread);
        if (!ScriptManager::VHPCall(L, 1, 0)) {
            delete thread;
            return nullptr;
        }
    }
    thread->mpPrev = spTail;
    if (spTail) {
        spTail->mpNext = thread;
    } else {
        spHead = thread;
    }
    spTail = thread;
    ++sListed;
    return thread;
}

void ScriptThread::Destroy(lua_State* L, ScriptThread* thread) {
    ++smDestroyed;
    --sListed;
    if (spRotation == thread) spRotation = thread->mpNext;
    if (thread->mpPrev) {
        thread->mpPrev->mpNext = thread->mpNext;
    } else {
        spHead = thread->mpNext;
    }
    if (thread->mpNext) {
        thread->mpNext->mpPrev = thread->mpPrev;
    } else {
        spTail = thread->mpPrev;
    }
    if (L && lua_checkstack(L, 3)) {
        if (thread->mbHasHandle) {
            lua_pushlightuserdata(L, thread);
            lua_rawget(L, LUA_REGISTRYINDEX);
            if (lua_istable(L, -1)) {
                lua_pushnil(L);
                lua_rawseti(L, -2, 2);
            }
            lua_pop(L, 1);
            lua_pushlightuserdata(L, thread);
            lua_pushnil(L);
            lua_rawset(L, LUA_REGISTRYINDEX);
        }
        if (lua_State* coroutine = thread->mpCoroutine) {
            const bool reuse =
                !thread->mbHasHandle && sFreeCoroutines.size() < kMaxFreeCoroutines && IsFinished(coroutine);
            lua_pushthread(coroutine);
            lua_xmove(coroutine, L, 1);
            if (reuse) {
                lua_pushboolean(L, 1);
                sFreeCoroutines.push_back(coroutine);
            } else {
                lua_pushnil(L);
            }
            lua_rawset(L, LUA_REGISTRYINDEX);
        }
    }
    delete thread;
}

bool ScriptThread::IsThread(lua_State* L, int index) {
    if (!sMetatableP || !lua_getmetatable(L, index)) return false;
    const bool same = lua_topointer(L, -1) == sMetatableP;
    lua_pop(L, 1);
    return same;
}

ScriptThread* ScriptThread::GetThread(lua_State* L, int index) {
    if (!lua_istable(L, index) || !IsThread(L, index)) return nullptr;
    const int handle = lua_absindex(L, index);
    lua_rawgeti(L, handle, 2);
    void* pointer = lua_islightuserdata(L, -1) ? lua_touserdata(L, -1) : nullptr;
    lua_pop(L, 1);
    if (!pointer) return nullptr;
    // Only the handle the registry holds for that record resolves: a copied or stale pointer does not.
    lua_pushlightuserdata(L, pointer);
    lua_rawget(L, LUA_REGISTRYINDEX);
    const bool same = lua_rawequal(L, -1, handle) != 0;
    lua_pop(L, 1);
    return same ? static_cast<ScriptThread*>(pointer) : nullptr;
}

ScriptThread* ScriptThread::GetThread(lua_State* L) {
    if (!L) return nullptr;
    // The registry maps the running coroutine to the same record for as long as no record is destroyed.
    if (L == smRunning.mpCoroutine && smRunning.mDestroyed == smDestroyed) return smRunning.mpThread;
    lua_pushthread(L);
    lua_rawget(L, LUA_REGISTRYINDEX);
    void* pointer = lua_islightuserdata(L, -1) ? lua_touserdata(L, -1) : nullptr;
    lua_pop(L, 1);
    return static_cast<ScriptThread*>(pointer);
}

void ScriptThread::Push(lua_State* L) {
    if (mbHasHandle) {
        lua_pushlightuserdata(L, this);
        lua_rawget(L, LUA_REGISTRYINDEX);
        return;
    }
    luaL_checkstack(L, 4, nullptr);
    lua_createtable(L, 2, 0);  // the handle: {coroutine, record}
    const int handle = lua_gettop(L);
    lua_pushthread(mpCoroutine);
    lua_xmove(mpCoroutine, L, 1);
    lua_rawseti(L, handle, 1);
    lua_rawgeti(L, LUA_REGISTRYINDEX, sMetatableRef);
    ScriptFinalizers::SetMetatable(L, handle);
    lua_pushlightuserdata(L, this);
    lua_rawseti(L, handle, 2);
    lua_pushlightuserdata(L, this);  // registry[record] = handle
    lua_pushvalue(L, handle);
    lua_rawset(L, LUA_REGISTRYINDEX);
    mbHasHandle = true;
}

int ScriptThread::Count() {
    int count = 0;
    for (ScriptThread* thread = spHead; thread; thread = thread->mpNext)
        if (!thread->IsDead()) ++count;
    return count;
}

std::vector<ScriptThread*> ScriptThread::GetThreads() {
    std::vector<ScriptThread*> threads;
    for (ScriptThread* thread = spHead; thread; thread = thread->mpNext)
        if (!thread->IsDead()) threads.push_back(thread);
    return threads;
}

void ScriptThread::PauseAll() {
    for (ScriptThread* thread : GetThreads()) thread->Pause();
}

void ScriptThread::UnpauseAll() {
    for (ScriptThread* thread : GetThreads()) thread->Unpause();
}

// ---- Waits ------------------------------------------------------------------------------------------

// A handler no thread waits on any more: deleted when done, else aborted and kept until it is.
void ScriptThread::DisposeHandler(ScriptSleepHandler* handler) {
    if (!handler) return;
    if (handler->IsDone()) {
        delete handler;
    } else {
        handler->Abort();
        ZombieHandlers().push_back(handler);
    }
}

void ScriptThread::DropHandler() {
    ScriptSleepHandler* handler = mpSleepHandler;
    mpSleepHandler = nullptr;
    DisposeHandler(handler);
}

void ScriptThread::DropRequestedWait() {
    ScriptSleepHandler* handler = mRequested.mpHandler;
    mRequested = RequestedWait();
    DisposeHandler(handler);
}

void ScriptThread::Kill(lua_State*) {
    mFlags |= eFlagDead;
    if (mpWaitSource) {
        mpWaitSource->RemoveCompletionWaiter(this);
        mpWaitSource = nullptr;
    }
    DropHandler();
    DropRequestedWait();
    mSleepTime = 0.0f;
    mFrameNum = 0;
    mCallbacksCount = 0;
    mFlags &= ~eWaitFlags;
}

void ScriptThread::ResumeNow() {
    if (IsDead()) return;
    Run();
}

void ScriptThread::Pause() {
    if (mPauseCount == 0) mFlags |= eFlagPaused;
    ++mPauseCount;
}

void ScriptThread::Unpause() {
    const int before = mPauseCount--;
    if (before != 1) return;
    mFlags &= ~eFlagPaused;
    if ((mFlags & eWaitFlags) == 0) ResumeNow();
}

void ScriptThread::Sleep() {
    mFlags |= eFlagSleeping;
}

void ScriptThread::Wake() {
    mFlags &= ~eFlagSleeping;
    if (!IsPaused()) ResumeNow();
}

void ScriptThread::Wake(lua_State* L, int n) {
    mFlags &= ~eFlagSleeping;
    if (n < 0) n = 0;
    if (n > lua_gettop(L)) n = lua_gettop(L);
    if (!IsPaused()) {
        if (IsDead()) {
            lua_pop(L, n);
            return;
        }
        ScriptManager::GarbageCollect(0);
        ScriptManager::VHResume(L, this, n, 0, false);
        return;
    }
    if (n == 0) return;
    auto* holder = new ArgHolder();
    const int first = lua_gettop(L) - n + 1;
    for (int i = first; i <= lua_gettop(L); ++i) holder->mValues.emplace_back(L, i);
    lua_pop(L, n);
    SleepOnHandler(holder);
}

void ScriptThread::SleepUntilTimePasses(float seconds) {
    mSleepTime = seconds;
    mFlags |= eFlagTimedSleep;
}

void ScriptThread::SleepOnFrame() {
    mFrameNum = Metrics::mFrameNum;
    mFlags |= eFlagNextFrame;
}

void ScriptThread::SleepOnCallbacks() {
    mCallbacksCount = PropertySet::smAllCallbacksCount;
    mFlags |= eFlagCallbacks;
}

void ScriptThread::SleepOnHandler(ScriptSleepHandler* handler) {
    if (!handler) return;
    if (mpSleepHandler && mpSleepHandler != handler) DropHandler();
    mpSleepHandler = handler;
    mFlags |= eFlagHandler;
}

void ScriptThread::SleepOnWaitSource(ScriptWaitSource* source, int flag) {
    if (!source || IsDead()) return;
    if (mpWaitSource) mpWaitSource->RemoveCompletionWaiter(this);
    mpWaitSource = nullptr;
    if (!source->AddCompletionWaiter(this)) return;
    mpWaitSource = source;
    mFlags |= flag;
}

void ScriptThread::WaitSourceCompleted(ScriptWaitSource* source) {
    if (source != mpWaitSource) return;
    source->RemoveCompletionWaiter(this);
    mpWaitSource = nullptr;
    mFlags &= ~(eFlagController | eFlagDialog);
    if (!IsPaused()) ResumeNow();
}

// ---- Waits a script function asks for ------------------------------------------------------------------

int ScriptThread::YieldFor(lua_State* L, const RequestedWait& wait, int kept) {
    DropRequestedWait();
    mRequested = wait;
    mRequested.mbAsked = true;
    const int base = lua_gettop(L) - (kept > 0 && kept <= lua_gettop(L) ? kept : 0);
    if (lua_checkstack(L, 2)) {
        lua_pushcfunction(L, &YieldWithMarker);
        // Where the coroutine can yield, the call yields it and never returns here: the resumer applies
        // the wait (Yielded), and when the thread is resumed the script function ends in WaitFinished.
        // Where it cannot (a C function called the script function), the yield fails inside the protected
        // call and returns here with nothing changed.
        lua_pcallk(L, 0, LUA_MULTRET, 0, base, &WaitFinished);
        lua_settop(L, base);
    }
    DropRequestedWait();
    ScriptManager::ReportScriptError();
    return 0;
}

int ScriptThread::YieldNow(lua_State* L) {
    return YieldFor(L, RequestedWait());
}

int ScriptThread::WaitForTime(lua_State* L, float seconds) {
    RequestedWait wait;
    wait.mFlag = eFlagTimedSleep;
    wait.mSeconds = seconds;
    return YieldFor(L, wait);
}

int ScriptThread::WaitForFrame(lua_State* L) {
    RequestedWait wait;
    wait.mFlag = eFlagNextFrame;
    return YieldFor(L, wait);
}

int ScriptThread::WaitForCallbacks(lua_State* L) {
    RequestedWait wait;
    wait.mFlag = eFlagCallbacks;
    return YieldFor(L, wait);
}

int ScriptThread::WaitForHandler(lua_State* L, ScriptSleepHandler* handler) {
    RequestedWait wait;
    wait.mFlag = handler ? eFlagHandler : 0;
    wait.mpHandler = handler;
    return YieldFor(L, wait);
}

int ScriptThread::WaitForSource(lua_State* L, ScriptWaitSource* source, int flag, int kept) {
    RequestedWait wait;
    wait.mFlag = source ? flag : 0;
    wait.mpSource = source;
    return YieldFor(L, wait, kept);
}

bool ScriptThread::TakeWaitMarker(lua_State* coroutine) {
    // A full userdata's address is a block of Lua's heap, never the marker's: the address alone tells.
    if (lua_gettop(coroutine) != 1 || lua_touserdata(coroutine, 1) != &sWaitMarker) return false;
    lua_pop(coroutine, 1);
    return true;
}

void ScriptThread::Yielded(bool forWait) {
    if (!forWait || !mRequested.mbAsked || IsDead()) {
        DropRequestedWait();
        return;
    }
    const RequestedWait wait = mRequested;
    mRequested = RequestedWait();
    switch (wait.mFlag) {
        case eFlagTimedSleep:
            SleepUntilTimePasses(wait.mSeconds);
            break;
        case eFlagNextFrame:
            SleepOnFrame();
            break;
        case eFlagCallbacks:
            SleepOnCallbacks();
            break;
        case eFlagHandler:
            SleepOnHandler(wait.mpHandler);
            break;
        case eFlagController:
        case eFlagDialog:
            SleepOnWaitSource(wait.mpSource, wait.mFlag);
            break;
        default:
            break;
    }
}

int ScriptThread::WaitOnHandler(lua_State* L, ScriptSleepHandler* handler) {
    if (ScriptThread* thread = GetThread(L)) return thread->WaitForHandler(L, handler);
    DisposeHandler(handler);
    ScriptManager::ReportScriptError();
    return 0;
}

int ScriptThread::WaitOnController(lua_State* L, ScriptWaitSource* controller, int kept) {
    if (ScriptThread* thread = GetThread(L)) return thread->WaitForSource(L, controller, eFlagController, kept);
    ScriptManager::ReportScriptError();
    return 0;
}

int ScriptThread::WaitOnDialog(lua_State* L, ScriptWaitSource* dialog) {
    if (ScriptThread* thread = GetThread(L)) return thread->WaitForSource(L, dialog, eFlagDialog);
    ScriptManager::ReportScriptError();
    return 0;
}

void ScriptThread::SetDisallowSleep(bool disallow) {
    if (disallow) {
        mFlags |= eFlagDisallowSleep;
    } else {
        mFlags &= ~eFlagDisallowSleep;
    }
}

void ScriptThread::CheckAllowSleep(lua_State*) {
    if (mFlags & eFlagDisallowSleep) MarkScriptError();
}

// ---- Running ----------------------------------------------------------------------------------------

void ScriptThread::Run() {
    ScriptManager::GarbageCollect(0);
    if (lua_State* L = ScriptManager::GetState()) ScriptManager::VHResume(L, this, 0, 0, false);
}

void ScriptThread::Run(lua_State* L, int args, int results) {
    ScriptManager::GarbageCollect(0);
    ScriptManager::VHResume(L, this, args, results, false);
}

bool ScriptThread::IsRunning() const {
    return mpCoroutine && lua_status(mpCoroutine) == LUA_OK;
}

bool ScriptThread::IsErrored() const {
    if (!mpCoroutine) return false;
    const int status = lua_status(mpCoroutine);
    return status != LUA_OK && status != LUA_YIELD;
}

void ScriptThread::Step(lua_State* L) {
    int handed = 0;
    if (mFlags & eFlagHandler) {
        if (mpSleepHandler && !mpSleepHandler->IsDone()) mpSleepHandler->Update();
        if (!IsPaused() && (!mpSleepHandler || mpSleepHandler->IsDone())) {
            const int top = lua_gettop(L);
            if (mpSleepHandler) mpSleepHandler->PushResult(L);
            handed = lua_gettop(L) - top;
            delete mpSleepHandler;
            mpSleepHandler = nullptr;
            mFlags &= ~eFlagHandler;
        }
    } else if (mFlags & eFlagTimedSleep) {
        mSleepTime -= Metrics::mFrameTime;
        if (!(mSleepTime > 0.0f)) {
            mSleepTime = 0.0f;
            mFlags &= ~eFlagTimedSleep;
        }
    } else if (mFlags & eFlagNextFrame) {
        if (Metrics::mFrameNum != mFrameNum) {
            mFrameNum = 0;
            mFlags &= ~eFlagNextFrame;
        }
    } else if (mFlags & eFlagCallbacks) {
        if (PropertySet::smAllCallbacksCount != mCallbacksCount) {
            mCallbacksCount = 0;
            mFlags &= ~eFlagCallbacks;
        }
    }
    if (mFlags & eNotRunnableFlags) {
        lua_pop(L, handed);
        return;
    }
    ScriptManager::GarbageCollect(0);
    ScriptManager::VHResume(L, this, handed, 0, false);
}

void ScriptThread::Update(lua_State* L) {
    if (L) {
        // Once the threads stepped in this frame have run for the time budget, the rest wait for the next
        // frame. The clock is read after every step in which the limits' hook checked
        // (Lua code that ran a while, a runaway above all) and every kStepsPerClockRead steps otherwise:
        // most steps are a few instructions, and an exact clock read per step cost a sixth of their time.
        //
        // Who goes first: the threads the last pass stepped and got back waiting (the game's waiting
        // threads keep their turn every frame, whatever runs away after them), then the others from where
        // the last pass stopped, around the list: new threads, those not reached, and those the limits
        // paused for the frame. A pass whose first group took all its time starts the next one with
        // the rotation alone, so threads that are slow but wait never hold the rest back for good.
        //
        // Once the frame is held (ScriptLimits::FrameHeld: a runaway ran in it, or its scripts took the
        // budget), the rotation waits for a later frame: a runaway is paused once it has run for a second
        // and gets a turn of a frame's share in later frames until it has run for the budget, and a thread
        // that waits is never paused; only the threads that waited in the last pass step in a held frame.
        const uint64_t start = TimeStamp::GetCoarseCycles();
        const ScriptLimits::FramePass framePass;
        uint64_t checks = ScriptLimits::GetTimeChecks();
        int unmeasured = 0;
        auto pastBudget = [&]() {
            const uint64_t checksNow = ScriptLimits::GetTimeChecks();
            if (checksNow == checks && ++unmeasured != kStepsPerClockRead) return false;
            checks = checksNow;
            unmeasured = 0;
            return ScriptLimits::PastTimeBudget(start, TimeStamp::GetCoarseCycles());
        };
        const uint64_t pass = ++sPass;
        // Records stepped in this pass and still listed. A record leaves the list only in its own step
        // (or with all of them, never inside a pass), so when these are all of them the rotation has no
        // thread to step and its walk is skipped.
        int steppedListed = 0;
        auto step = [&](ScriptThread* thread) {
            thread->mSteppedPass = pass;
            thread->Step(L);
            if (thread->IsDead()) {
                Destroy(L, thread);
            } else {
                thread->mReturnedPass = pass;
                ++steppedListed;
            }
        };
        bool stopped = false;
        if (sWaitingFirst) {
            for (ScriptThread* thread = spHead; thread && !stopped;) {
                ScriptThread* next = thread->mpNext;
                if (thread->mReturnedPass == pass - 1 && thread->mReturnedPass != 0 && !thread->mbPausedForFrame) {
                    stopped = pastBudget();
                    if (!stopped) step(thread);
                    else if (!spRotation) spRotation = thread;
                }
                thread = next;
            }
        }
        // The rotation: from where the last pass stopped to the tail, then from the head, each thread not
        // stepped yet in this pass once (a thread created during the pass is stepped in it too). A held frame
        // leaves it for a later one.
        bool held = false;
        int rotated = 0;
        ScriptThread* from = spRotation ? spRotation : spHead;
        if (!stopped) spRotation = nullptr;
        const bool allStepped = !stopped && steppedListed == sListed;
        for (int leg = 0; leg < 2 && !stopped && !allStepped; ++leg) {
            for (ScriptThread* thread = leg == 0 ? from : spHead; thread;) {
                ScriptThread* next = thread->mpNext;
                if (thread->mSteppedPass != pass) {
                    held = ScriptLimits::FrameHeld();
                    if (held || pastBudget()) {
                        stopped = true;
                        spRotation = thread;
                        break;
                    }
                    step(thread);
                    ++rotated;
                }
                thread = next;
            }
        }
        sWaitingFirst = !stopped || held || rotated > 0;
    }
    auto& zombies = ZombieHandlers();
    for (size_t i = 0; i < zombies.size();) {
        zombies[i]->Update();
        if (zombies[i]->IsDone()) {
            delete zombies[i];
            zombies.erase(zombies.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
}

void ScriptThread::KillAll(lua_State* L) {
    if (L) {
        for (ScriptThread* thread = spHead; thread; thread = thread->mpNext) thread->Kill(L);
    }
    while (spHead) Destroy(L, spHead);
    if (L && lua_checkstack(L, 2)) {
        for (lua_State* coroutine : sFreeCoroutines) {
            lua_pushthread(coroutine);
            lua_xmove(coroutine, L, 1);
            lua_pushnil(L);
            lua_rawset(L, LUA_REGISTRYINDEX);
        }
    }
    sFreeCoroutines.clear();
    if (L) return;
    // The state is gone: aborted handlers go once their work has finished, never while a worker may
    // still use them. A handler that does not finish in time is left alive rather than freed under it.
    auto& zombies = ZombieHandlers();
    for (ScriptSleepHandler* handler : zombies) {
        if (handler->WaitForWork(10000)) {
            delete handler;
        } else if (ConsoleBase::pgCon) {
            Console_Printf("A script sleep handler did not finish; it is left running\n");
        }
    }
    zombies.clear();
}

String ScriptThread::GetStatusDescription() const {
    std::string text;
    if (IsDead()) {
        text = "stopped";
    } else if (mFlags & eWaitFlags) {
        if (mFlags & eFlagController) {
            text = "waiting on controller \"";
            if (mpWaitSource) text += mpWaitSource->GetWaitName().c_str();
            text += "\"";
        } else if (mFlags & eFlagDialog) {
            text = "waiting on dialog";
        } else if (mFlags & eFlagTimedSleep) {
            char seconds[64];
            std::snprintf(seconds, sizeof(seconds), "%f", static_cast<double>(mSleepTime));
            text = std::string("sleeping for ") + seconds + " seconds";
        } else if (mFlags & eFlagHandler) {
            text = "waiting on handler";
        } else if (mFlags & eFlagSleeping) {
            text = "waiting";
        } else if (mFlags & eFlagNextFrame) {
            text = "waiting for next frame";
        } else if (mFlags & eFlagCallbacks) {
            text = "waiting for callbacks";
        } else {
            text = "waiting on unknown condition";
        }
    }
    if (IsPaused()) {
        if (!text.empty()) text += ", ";
        text += "paused (" + std::to_string(mPauseCount) + ")";
    }
    if (text.empty()) {
        const int status = mpCoroutine ? lua_status(mpCoroutine) : -1;
        text = status == LUA_YIELD ? "yielded" : status == LUA_OK ? "running" : "error";
    }
    return String(text.c_str());
}
