#include "script/ScriptLimits.h"

#include <lua.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "core/GameEngine.h"
#include "foundation/memory/ChargedBlocks.h"
#include "foundation/Metrics.h"
#include "foundation/text/Symbol.h"
#include "reflection/Console.h"
#include "reflection/properties/PropertySet.h"
#include "resource/ResourceConcreteLocation.h"
#include "resource/ScriptAskedLoads.h"
#include "resource/UserFolderBudget.h"
#include "script/ScriptStoredValues.h"

namespace {

constexpr int64_t kMegabyte = 1024 * 1024;
// Deepest nesting of runs that keeps a record of its own; deeper runs share the last one.
constexpr int kMaxRecordedRuns = 64;

struct RunRecord {
    lua_State* mpState = nullptr;
    bool mbThread = false;
    bool mbReported = false;
};

// Frames deeper than this in a coroutine are not looked through for a call that cannot yield: the thread
// is not paused (Lua's stack levels are found from the top each time, so a deep look costs its square).
constexpr int kMaxPausedDepth = 200;

int sPlayerMemoryMB = ScriptLimits::kDefaultMemoryBudgetMB;
int sPlayerSeconds = ScriptLimits::kDefaultTimeBudgetSeconds;
int64_t sMemoryBudget = ScriptLimits::kDefaultMemoryBudgetMB * kMegabyte;
double sTimeBudget = ScriptLimits::kDefaultTimeBudgetSeconds;
int64_t sLuaBytes = 0;
int64_t sMemoryRefusals = 0;
int64_t sTimeStops = 0;
bool sMemoryReported = false;

// A request the allocator refused: Lua collects and asks again at once, so only a second refusal of the
// same request (or any other request coming first) means the script really got "not enough memory".
struct PendingRefusal {
    bool mbActive = false;
    const void* mpBlock = nullptr;
    size_t mSize = 0;
};
PendingRefusal sPending;

// The hook's view of memory: once it has raised for being over the budget, it raises again only after the
// state has grown further, so code that is cleaning up after the error can run.
bool sHookRaised = false;
int64_t sBytesWhenRaised = 0;

int sDepth = 0;
RunRecord sRuns[kMaxRecordedRuns];
// The clock as of the hook's first check in the outermost run, read then rather than when the run begins:
// most runs end before any check, and a clock read cost them more than the rest of their bookkeeping.
uint64_t sRunStart = 0;
bool sRunStamped = false;
bool sRunStopped = false;
// The run was stopped for the frame's budget, not its own.
bool sStoppedForFrame = false;
// Clock reads the hook made inside runs: a step that moved it ran Lua code for a check's worth at least.
uint64_t sTimeChecks = 0;
// Set while the hook raises: the message handler of an xpcall lets the error through untouched.
bool sRaisingInHook = false;
// Scopes of Lua's collector running finalizers (InCollector).
int sInCollector = 0;

// The frame's pass over the threads (ScriptLimits::FramePass) is open.
int sPasses = 0;
// The outermost run: a thread's resume (it may be paused), and what a pause left.
bool sRunPausable = false;
bool sRunPaused = false;
uint64_t sPausedCycles = 0;
// The run's stretch: from its first check, or from its resume after a pause (its time in this frame).
uint64_t sStretchStart = 0;
// The frame's tally, kept while the game loop counts frames (ScriptLimits::NewFrame): the time of the
// outermost runs that ended in the frame, and whether it is held (a runaway ran in it, or the tally reached
// the budget).
bool sFramesCounted = false;
int32_t sTallyFrame = 0;
uint64_t sFrameCycles = 0;
bool sFrameHeld = false;
// Scopes in which the allocator refuses nothing (ScriptLimits::Unrefused).
int sUnrefused = 0;
// The thread that runs scripts: the first to enter a run.
std::thread::id sScriptThread;
bool sScriptThreadKnown = false;
// Whether this thread was found to be that thread (found once per thread: a run's entry reads the flag).
constinit thread_local bool tOnScriptThread = false;
// The base library's pcall, which lets the function it calls yield (ScriptLimits::NoteLibraries).
lua_CFunction sYieldingPcall = nullptr;

// What the budget counts: Lua's blocks and what scripts stored in engine objects (ScriptStoredValues).
int64_t HeldBytes() {
    return sLuaBytes + ScriptStoredValues::GetStoredBytes();
}

int64_t MemorySlack() {
    return std::max<int64_t>(sMemoryBudget / 8, kMegabyte);
}

// A limit's report: a script error on the console, and on the standard error, where the player and the
// game's maker see it whatever the console shows.
void ReportLine(const char* text) {
    if (ConsoleBase::pgCon) {
        ConsoleBase::SetTags(0, "ScriptError");
        Console_Printf("%s\n", text);
    }
    std::fprintf(stderr, "%s\n", text);
}

void ReportMemory() {
    if (sMemoryReported) return;
    sMemoryReported = true;
    char text[200];
    std::snprintf(text, sizeof(text), "script memory budget: a script was refused memory past %lld MB (preference \"%s\")",
                  static_cast<long long>(sMemoryBudget / kMegabyte), ScriptLimits::kMemoryBudgetKey);
    ReportLine(text);
}

RunRecord& CurrentRun() {
    return sRuns[std::min(sDepth, kMaxRecordedRuns) - 1];
}

// Pushes "<what> <source>:<line>" for the outermost Lua function of the run's state: the function a thread
// was started with, or the chunk or function a protected call ran (a C function the engine called it
// through, such as the one converting a value to text, is passed over).
void PushRunName(lua_State* L, const RunRecord& run) {
    lua_State* state = run.mpState ? run.mpState : L;
    lua_Debug ar;
    const char* what = run.mbThread ? "script thread" : "script";
    const char* source = nullptr;
    int line = 0;
    char named[LUA_IDSIZE];
    for (int level = 0; lua_getstack(state, level, &ar); ++level) {
        if (!lua_getinfo(state, "S", &ar) || (source != nullptr && ar.what[0] == 'C')) continue;
        std::snprintf(named, sizeof(named), "%s", ar.short_src);
        source = named;
        line = ar.linedefined;
    }
    if (source == nullptr) {
        lua_pushstring(L, what);
        return;
    }
    lua_pushfstring(L, "%s %s:%d", what, source, line);
}

void LimitsHook(lua_State* L, lua_Debug*);

// Raises "not enough memory" in the script when the state is past its budget after a full collection.
void CheckMemory(lua_State* L) {
    if (HeldBytes() <= sMemoryBudget) {
        sHookRaised = false;
        return;
    }
    if (sHookRaised && HeldBytes() <= sBytesWhenRaised + sMemoryBudget / 32) return;
    if (sInCollector == 0) lua_gc(L, LUA_GCCOLLECT, 0);
    if (HeldBytes() <= sMemoryBudget) {
        sHookRaised = false;
        return;
    }
    sHookRaised = true;
    sBytesWhenRaised = HeldBytes();
    ++sMemoryRefusals;
    ReportMemory();
    lua_pushliteral(L, "not enough memory");
    sRaisingInHook = true;
    lua_error(L);
}

// A state the stop below sped up checks at the normal pace again once its run is over.
void CheckAtNormalPace(lua_State* L) {
    if (lua_gethookcount(L) != ScriptLimits::kInstructionsPerCheck)
        lua_sethook(L, LimitsHook, LUA_MASKCOUNT, ScriptLimits::kInstructionsPerCheck);
}

// The scripts' xpcall as the globals hold it, behind the door.
constexpr lua_CFunction kScriptsXpcall = &ScriptLimits::Entered<&ScriptLimits::Xpcall>;

// Whether every call on the coroutine's stack lets it yield: Lua functions (and the metamethods and
// iterators the VM calls from them), and the two C functions that call with a continuation (pcall and
// the engine's xpcall). Any other C function below (a comparator of table.sort, gsub's replacement, a
// __tostring reached from tostring, a binding calling back) holds the coroutine's yields off, and lua_yield
// would raise there instead.
bool CanYieldHere(lua_State* L) {
    lua_Debug ar;
    for (int level = 0; level < kMaxPausedDepth; ++level) {
        if (lua_getstack(L, level, &ar) == 0) return true;
        if (!lua_getinfo(L, "Sf", &ar)) return false;
        const lua_CFunction function = ar.what[0] == 'C' ? lua_tocfunction(L, -1) : nullptr;
        lua_pop(L, 1);
        if (ar.what[0] == 'C' && (function == nullptr || (function != sYieldingPcall && function != kScriptsXpcall)))
            return false;
    }
    return false;
}

double Seconds(uint64_t cycles) {
    return static_cast<double>(cycles) * TimeStamp::SecondsPerCycle();
}

// The tally of the frame now (Metrics::mFrameNum, which the game loop moves on first thing in a frame),
// opened afresh in a new frame.
void OpenTally() {
    if (sTallyFrame == Metrics::mFrameNum) return;
    sTallyFrame = Metrics::mFrameNum;
    sFrameCycles = 0;
    sFrameHeld = false;
}

constexpr double kFrameShareSeconds = ScriptLimits::kFrameShareSeconds;

double RunawaySeconds() {
    return std::min(ScriptLimits::kRunawaySeconds, sTimeBudget);
}

// Whether the hook, at a check, pauses the thread it runs in: the run is a thread's resume, the check is in
// the thread's own coroutine and not nested in another entry, the thread is a runaway that has run for a
// frame's share since it was resumed, and the coroutine can yield where it is.
bool PausesHere(lua_State* L, bool runaway, double stretch) {
    return runaway && sRunPausable && sDepth == 1 && sRuns[0].mpState == L && stretch >= kFrameShareSeconds &&
           CanYieldHere(L);
}

[[noreturn]] void OffTheScriptThread() {
    std::fprintf(stderr, "script limits: a script run was entered off the thread that runs scripts\n");
    std::abort();
}

// The run's invariants where a script function is entered: charged, no engine-writer kinds. A Lua error
// that unwound an engine frame holding a scope of either left them otherwise.
void MendUnwound() {
    if (!ChargedBlocks::IsCharging()) ChargedBlocks::SetCharging(true);
    if (EngineFileWriter::Held() != 0) EngineFileWriter::Exchange(0);
}

void LimitsHook(lua_State* L, lua_Debug* ar) {
    sRaisingInHook = false;
    if (sDepth == 0) {
        CheckAtNormalPace(L);
        return;
    }
    CheckMemory(L);
    if (!sRunStopped) {
        // The run's first check starts its clock: every coroutine the run enters counts its own
        // instructions and gets to a check within kInstructionsPerCheck of them.
        const uint64_t now = TimeStamp::GetCycles();
        ++sTimeChecks;
        if (!sRunStamped) {
            sRunStart = now;
            sStretchStart = now;
            sRunStamped = true;
        }
        const double used = now > sRunStart ? Seconds(now - sRunStart) : 0.0;
        const double stretch = now > sStretchStart ? Seconds(now - sStretchStart) : 0.0;
        const bool runaway = used >= RunawaySeconds();
        const bool frameSpent = sFramesCounted && Seconds(sFrameCycles) + stretch >= sTimeBudget;
        if (sFramesCounted && (runaway || frameSpent)) sFrameHeld = true;
        // Past its own budget a run is stopped. A runaway that has run for its share (at once, in a frame
        // past its budget) is paused where it is: a count hook may yield (with no values), and the resume
        // goes on from the same instruction in a later frame, where the run's time goes on from what it has
        // used. Only a real hook call yields: CheckLongCall's is inside a C function, where a yield would
        // unwind it. Past the frame's budget, a run that is not a thread's, and a runaway that cannot be
        // paused here, are stopped. A thread that has not run for a runaway's time goes on.
        if (used < sTimeBudget) {
            if (ar != nullptr && PausesHere(L, runaway, frameSpent ? kFrameShareSeconds : stretch)) {
                CheckAtNormalPace(L);
                sRunPaused = true;
                sPausedCycles = now - sRunStart;
                lua_yield(L, 0);
                return;
            }
            if (!frameSpent || (!runaway && sRunPausable)) {
                CheckAtNormalPace(L);
                return;
            }
        }
        sStoppedForFrame = used < sTimeBudget;
    }
    sRunStopped = true;
    // Every instruction raises from now on, here and in the run's own state (which resumed this one when
    // it is a coroutine of the script's): a script that catches the error cannot go on running.
    RunRecord& run = CurrentRun();
    lua_sethook(L, LimitsHook, LUA_MASKCOUNT, 1);
    if (run.mpState && run.mpState != L) lua_sethook(run.mpState, LimitsHook, LUA_MASKCOUNT, 1);
    PushRunName(L, run);
    if (!sStoppedForFrame) {
        lua_pushfstring(L, " stopped: it ran past the time budget of %f s without waiting (preference \"%s\")",
                        static_cast<lua_Number>(sTimeBudget), ScriptLimits::kTimeBudgetKey);
    } else {
        lua_pushfstring(L, " stopped: the frame's scripts ran past the time budget of %f s (preference \"%s\")",
                        static_cast<lua_Number>(sTimeBudget), ScriptLimits::kTimeBudgetKey);
    }
    lua_concat(L, 2);
    if (!run.mbReported) {
        run.mbReported = true;
        ++sTimeStops;
        ReportLine(lua_tostring(L, -1));
    }
    sRaisingInHook = true;
    lua_error(L);
}

// The message handler of a script's xpcall, the script's own handler as its upvalue.
int GuardedMessageHandler(lua_State* L) {
    if (sRaisingInHook) {
        sRaisingInHook = false;
        return 1;
    }
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, 1);
    return 1;
}

int FinishXpcall(lua_State* L, bool ok) {
    if (!lua_checkstack(L, 1)) {
        lua_settop(L, 0);
        lua_pushboolean(L, 0);
        lua_pushliteral(L, "stack overflow");
        return 2;
    }
    lua_pushboolean(L, ok);
    lua_replace(L, 1);
    return lua_gettop(L);
}

// Where a protected call that yielded goes on once its coroutine is resumed.
int XpcallContinue(lua_State* L) {
    return FinishXpcall(L, lua_getctx(L, nullptr) == LUA_YIELD);
}

// A preference in its limits; `unit` names them in the report of a value outside.
double ReadBudget(const char* key, double fallback, double low, double high, const char* unit) {
    PropertySet* prefs = GameEngine::GetPreferences();
    if (!prefs) return fallback;
    double value = fallback;
    float asFloat = 0.0f;
    int32_t asInt = 0;
    if (prefs->GetKeyValue(Symbol(key), asFloat)) {
        value = asFloat;
    } else if (prefs->GetKeyValue(Symbol(key), asInt)) {
        value = asInt;
    } else {
        return fallback;
    }
    if (value >= low && value <= high) return value;
    const double kept = value < low ? low : (value > high ? high : fallback);  // NaN keeps the default
    char text[200];
    std::snprintf(text, sizeof(text), "preference \"%s\" kept within %g to %g %s: %g", key, low, high, unit, kept);
    ReportLine(text);
    return kept;
}

}  // namespace

void ScriptLimits::SetPlayerLimits(int megabytes, int seconds) {
    sPlayerMemoryMB = megabytes;
    sPlayerSeconds = seconds;
}

int ScriptLimits::GetPlayerMemoryMB() {
    return sPlayerMemoryMB;
}

int ScriptLimits::GetPlayerSeconds() {
    return sPlayerSeconds;
}

void ScriptLimits::ReadPreferences() {
    // The game's preferences may lower the player's limits, never raise them: a game that asked for 2 GB
    // and a minute made a close wait most of that minute.
    const double playerMB = static_cast<double>(sPlayerMemoryMB);
    const double playerSeconds = static_cast<double>(sPlayerSeconds);
    const double megabytes = ReadBudget(kMemoryBudgetKey, playerMB, kMinMemoryBudgetMB, playerMB, "MB");
    sMemoryBudget = static_cast<int64_t>(megabytes * static_cast<double>(kMegabyte));
    ScriptAskedLoads::SetBound(sMemoryBudget);
    sTimeBudget = ReadBudget(kTimeBudgetKey, playerSeconds, kMinTimeBudgetSeconds, playerSeconds, "seconds");
    // What the game's user folders may hold (resource/UserFolderBudget.h): the game's preferences may lower
    // the player's limits, never raise them.
    const double playerMegabytes = static_cast<double>(UserFolderBudget::GetPlayerMegabytes());
    const double playerFiles = static_cast<double>(UserFolderBudget::GetPlayerFiles());
    const double diskMegabytes = ReadBudget(UserFolderBudget::kBytesKey, playerMegabytes,
                                            UserFolderBudget::kMinMegabytes, playerMegabytes, "MB");
    const double diskFiles = ReadBudget(UserFolderBudget::kFilesKey, playerFiles, UserFolderBudget::kMinFiles,
                                        playerFiles, "files");
    UserFolderBudget::SetLimits(static_cast<int64_t>(diskMegabytes * static_cast<double>(kMegabyte)),
                                static_cast<int64_t>(diskFiles));
}

void ScriptLimits::SetMemoryBudget(int64_t bytes) {
    sMemoryBudget = bytes;
    ScriptAskedLoads::SetBound(bytes);
}

int64_t ScriptLimits::GetMemoryBudget() {
    return sMemoryBudget;
}

void ScriptLimits::SetTimeBudget(double seconds) {
    sTimeBudget = seconds;
}

double ScriptLimits::GetTimeBudget() {
    return sTimeBudget;
}

int64_t ScriptLimits::GetLuaBytes() {
    return sLuaBytes;
}

int64_t ScriptLimits::GetMemoryRefusals() {
    return sMemoryRefusals;
}

int64_t ScriptLimits::GetTimeStops() {
    return sTimeStops;
}

uint64_t ScriptLimits::GetTimeChecks() {
    return sTimeChecks;
}

bool ScriptLimits::RefuseGrowth(const void* block, size_t held, size_t newSize) {
    if (sDepth == 0 || sUnrefused > 0) return false;
    // Growth past the budget is the hook's to refuse, at its next check, in the script's own code. The
    // allocator refuses only what would take the state far past it (one huge request, or many blocks
    // within one C call): the state the engine works on outside a protected call never gets that far.
    const int64_t after = HeldBytes() + static_cast<int64_t>(newSize - held);
    const bool refuse = after > sMemoryBudget + MemorySlack();
    const bool retry = sPending.mbActive && sPending.mpBlock == block && sPending.mSize == newSize;
    if (sPending.mbActive && !retry) ReportMemory();
    sPending.mbActive = false;
    if (!refuse) return false;
    ++sMemoryRefusals;
    if (retry) {
        ReportMemory();
    } else {
        sPending = {true, block, newSize};
    }
    return true;
}

void ScriptLimits::Account(int64_t delta) {
    sLuaBytes += delta;
}

void ScriptLimits::NoteLibraries(lua_State* L) {
    lua_getglobal(L, "pcall");
    sYieldingPcall = lua_tocfunction(L, -1);
    lua_pop(L, 1);
}

void ScriptLimits::Attach(lua_State* L) {
    ScriptAskedLoads::SetBound(sMemoryBudget);
    lua_sethook(L, LimitsHook, LUA_MASKCOUNT, kInstructionsPerCheck);
    sMemoryReported = false;
    sHookRaised = false;
    sPending.mbActive = false;
}

bool ScriptLimits::InRun() {
    return sDepth > 0;
}

bool ScriptLimits::RunStopped() {
    return sDepth > 0 && sRunStopped;
}

ScriptLimits::InCollector::InCollector() {
    ++sInCollector;
}

ScriptLimits::InCollector::~InCollector() {
    --sInCollector;
}

ScriptLimits::FramePass::FramePass() {
    ++sPasses;
}

ScriptLimits::FramePass::~FramePass() {
    --sPasses;
}

bool ScriptLimits::PastTimeBudget(uint64_t ticks, uint64_t now) {
    const double seconds = now > ticks ? static_cast<double>(now - ticks) * TimeStamp::SecondsPerCycle() : 0.0;
    return seconds >= sTimeBudget;
}

int64_t ScriptLimits::GetMemoryLeft() {
    return sMemoryBudget - HeldBytes();
}

void ScriptLimits::RefuseMemory() {
    smRefusedInCall = true;
    ++sMemoryRefusals;
    ReportMemory();
}

ScriptLimits::Unrefused::Unrefused() {
    ++sUnrefused;
}

ScriptLimits::Unrefused::~Unrefused() {
    --sUnrefused;
}

void ScriptLimits::NewFrame() {
    sFramesCounted = true;
    OpenTally();
}

void ScriptLimits::EndFrames() {
    sFramesCounted = false;
    sFrameCycles = 0;
    sFrameHeld = false;
}

bool ScriptLimits::FrameHeld() {
    return sFramesCounted && sTallyFrame == Metrics::mFrameNum && sFrameHeld;
}

bool ScriptLimits::DefersThreadRuns() {
    return sDepth == 0 && sPasses == 0 && FrameHeld();
}

int ScriptLimits::RaiseRefused(lua_State* L, int results) {
    smRefusedInCall = false;
    return ScriptStoredValues::RaiseIfRefused(L, results);
}

void ScriptLimits::AdmitCall(lua_State* L) {
    if (sDepth == 0) return;
    smRefusedInCall = false;
    MendUnwound();
    // What stays loaded because scripts asked for it is bounded by the budget too (ScriptAskedLoads.h).
    ScriptAskedLoads::KeepWithinBound();
    const int count = lua_gettop(L);
    bool refuse = false;
    for (int index = 1; index <= count && !refuse; ++index)
        refuse = lua_type(L, index) == LUA_TSTRING && lua_rawlen(L, index) > kMaxArgumentBytes;
    // The door's ceiling is the allocator's: the stores that measure what they keep refuse at the budget
    // itself, and a state a little past it must still be able to wait, step and clean up.
    const int64_t ceiling = sMemoryBudget + MemorySlack();
    if (!refuse && HeldBytes() > ceiling) {
        if (sInCollector == 0) lua_gc(L, LUA_GCCOLLECT, 0);
        refuse = HeldBytes() > ceiling;
    }
    if (!refuse) return;
    ++sMemoryRefusals;
    ReportMemory();
    lua_settop(L, 0);
    lua_pushliteral(L, "not enough memory");
    lua_error(L);
}

void ScriptLimits::CheckLongCall(lua_State* L) {
    if (sDepth > 0) LimitsHook(L, nullptr);
}

int ScriptLimits::Xpcall(lua_State* L) {
    const int count = lua_gettop(L);
    luaL_argcheck(L, count >= 2, 2, "value expected");
    lua_pushvalue(L, 2);
    lua_pushcclosure(L, GuardedMessageHandler, 1);
    lua_replace(L, 2);
    // The function goes above the handler, as the protected call wants them.
    lua_pushvalue(L, 1);
    lua_copy(L, 2, 1);
    lua_replace(L, 2);
    const int status = lua_pcallk(L, count - 2, LUA_MULTRET, 1, 0, XpcallContinue);
    return FinishXpcall(L, status == LUA_OK);
}

ScriptLimits::Run::Run(lua_State* state, bool thread, const uint64_t* pausedCycles)
    : mDepth(sDepth), mbWasCharging(ChargedBlocks::SetCharging(true)), mOuterKinds(EngineFileWriter::Exchange(0)) {
    if (sDepth == 0) {
        if (!tOnScriptThread) {
            if (!sScriptThreadKnown) {
                sScriptThread = std::this_thread::get_id();
                sScriptThreadKnown = true;
            } else if (std::this_thread::get_id() != sScriptThread) {
                OffTheScriptThread();
            }
            tOnScriptThread = true;
        }
        if (sFramesCounted) OpenTally();
        sRunStamped = false;
        sRunStopped = false;
        sStoppedForFrame = false;
        sRaisingInHook = false;
        sRunPausable = thread && (sFramesCounted || sPasses > 0);
        sRunPaused = false;
        // A thread paused in an earlier frame goes on with the time it has used: its clock is read now (the
        // first check would lose its own stretch, which for a thread paused at every first check is all).
        if (pausedCycles != nullptr) {
            sStretchStart = TimeStamp::GetCycles();
            sRunStart = sStretchStart - *pausedCycles;
            sRunStamped = true;
        }
    }
    sDepth = mDepth + 1;
    if (sDepth <= kMaxRecordedRuns) sRuns[sDepth - 1] = RunRecord{state, thread, false};
}

bool ScriptLimits::Run::TakePause(uint64_t& usedCycles) const {
    if (sDepth != 1 || !sRunPaused) return false;
    sRunPaused = false;
    usedCycles = sPausedCycles;
    return true;
}

ScriptLimits::Run::~Run() {
    ChargedBlocks::SetCharging(mbWasCharging);
    EngineFileWriter::Exchange(mOuterKinds);
    // The depth is this entry's own: a nested run that an error carried Lua past never ended.
    sDepth = mDepth;
    if (sDepth > 0) return;
    // The frame's tally takes the run's stretch (a run that never reached a check took no time to count).
    if (sRunStamped && sFramesCounted) {
        const uint64_t now = TimeStamp::GetCycles();
        if (now > sStretchStart) sFrameCycles += now - sStretchStart;
        if (Seconds(sFrameCycles) >= sTimeBudget) sFrameHeld = true;
    }
    // A stopped run's state checks at the normal pace again: the next run's first instruction is not a
    // check (its coroutines of its own do so at their next check outside a run).
    if (sRunStopped && sRuns[0].mpState != nullptr) CheckAtNormalPace(sRuns[0].mpState);
    sRunStopped = false;
    sRaisingInHook = false;
    sRunPausable = false;
    sRunPaused = false;
    if (sPending.mbActive) {
        sPending.mbActive = false;
        ReportMemory();
    }
}
