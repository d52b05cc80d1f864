#include "script/ScriptLimits.h"

#include <lua.hpp>

#include <algorithm>
#include <cstdio>

#include "core/GameEngine.h"
#include "foundation/memory/ChargedBlocks.h"
#include "foundation/Metrics.h"
#include "foundation/text/Symbol.h"
#include "reflection/Console.h"
#include "reflection/properties/PropertySet.h"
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
// Clock reads the hook made inside runs: a step that moved it ran Lua code for a check's worth at least.
uint64_t sTimeChecks = 0;
// Set while the hook raises: the message handler of an xpcall lets the error through untouched.
bool sRaisingInHook = false;
// Scopes of Lua's collector running finalizers (InCollector).
int sInCollector = 0;

// The frame's pass over the threads (ScriptLimits::FramePass): while one is open, the outermost run of a
// thread it resumes may be paused once the pass has run for the frame's share. The pass's start is a coarse
// clock read (the pass reads one anyway) and the hook's an exact one: the coarse clock lags by less than a
// tick of it, a few milliseconds of a 50 ms share.
int sPasses = 0;
uint64_t sPassStart = 0;
// The outermost run: a thread's resume by the pass (it may be paused), and what a pause left.
bool sRunPausable = false;
bool sRunPaused = false;
uint64_t sPausedCycles = 0;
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
        if (ar.what[0] == 'C' && (function == nullptr || (function != sYieldingPcall && function != ScriptLimits::Xpcall)))
            return false;
    }
    return false;
}

// Whether the hook, at a check, pauses the thread it runs in: the run is a thread's resume by the frame's
// pass, the check is in the thread's own coroutine and not nested in another entry, the pass has run for the
// frame's share, and the coroutine can yield where it is.
bool PausesHere(lua_State* L, uint64_t now) {
    return sRunPausable && sDepth == 1 && sPasses > 0 && sRuns[0].mpState == L &&
           now > sPassStart &&
           static_cast<double>(now - sPassStart) * TimeStamp::SecondsPerCycle() >= ScriptLimits::kFrameShareSeconds && CanYieldHere(L);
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
            sRunStamped = true;
        }
        if (!ScriptLimits::PastTimeBudget(sRunStart, now)) {
            CheckAtNormalPace(L);
            // Past the frame's share the thread is paused where it is: a count hook may yield (with no
            // values), and the resume goes on from the same instruction in the next frame, where the run's
            // time goes on from what it has used. Only a real hook call yields: CheckLongCall's is inside a
            // C function, where a yield would unwind it.
            if (ar != nullptr && PausesHere(L, now)) {
                sRunPaused = true;
                sPausedCycles = now - sRunStart;
                lua_yield(L, 0);
            }
            return;
        }
    }
    sRunStopped = true;
    // Every instruction raises from now on, here and in the run's own state (which resumed this one when
    // it is a coroutine of the script's): a script that catches the error cannot go on running.
    RunRecord& run = CurrentRun();
    lua_sethook(L, LimitsHook, LUA_MASKCOUNT, 1);
    if (run.mpState && run.mpState != L) lua_sethook(run.mpState, LimitsHook, LUA_MASKCOUNT, 1);
    PushRunName(L, run);
    lua_pushfstring(L, " stopped: it ran past the time budget of %f s without waiting (preference \"%s\")",
                    static_cast<lua_Number>(sTimeBudget), ScriptLimits::kTimeBudgetKey);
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
    if (sDepth == 0) return false;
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

ScriptLimits::FramePass::FramePass(uint64_t coarseStart) {
    if (sPasses++ == 0) sPassStart = coarseStart;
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
    ++sMemoryRefusals;
    ReportMemory();
}

void ScriptLimits::AdmitCall(lua_State* L) {
    if (sDepth == 0) return;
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
    : mbWasCharging(ChargedBlocks::IsCharging()) {
    ChargedBlocks::SetCharging(true);
    if (sDepth == 0) {
        sRunStamped = false;
        sRunStopped = false;
        sRaisingInHook = false;
        sRunPausable = thread && sPasses > 0;
        sRunPaused = false;
        // A thread paused in an earlier frame goes on with the time it has used: its clock is read now (the
        // first check would lose its own stretch, which for a thread paused at every first check is all).
        if (pausedCycles != nullptr) {
            sRunStart = TimeStamp::GetCycles() - *pausedCycles;
            sRunStamped = true;
        }
    }
    ++sDepth;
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
    --sDepth;
    if (sDepth > 0) return;
    sRunStopped = false;
    sRaisingInHook = false;
    sRunPausable = false;
    sRunPaused = false;
    if (sPending.mbActive) {
        sPending.mbActive = false;
        ReportMemory();
    }
}
