#pragma once

#include <cstddef>
#include <cstdint>

struct lua_State;

// The two bounds a game's scripts live within, so that no script can take the machine's memory or hold
// the game thread: a memory budget on the bytes Lua holds, and a time budget on how long scripts run
// without waiting. The player's limits (the defaults, or the shell's options) are their ceilings; the
// game's preferences, read when a state is built, may only lower them (a game writes its own preferences,
// so the player's limits, not the preference, are the real bound).
//
// Memory: the allocator counts every block Lua asks for, and the general heap every block the engine
// allocates while a run goes on (ChargedBlocks: a run charges the main thread, so whatever a script's call
// into the engine makes the engine keep is counted until it is freed, by whatever frees it); the engine's
// own work inside a call (reading a resource from the game's files) is not charged (ScriptStoredValues).
// While a script runs (inside a Run), growth past the budget is refused: at the next check of the count
// hook, which collects in full and raises "not enough memory" in the script when the state is still over;
// and by the allocator itself for growth that would take the state an eighth past the budget (one huge
// request, many blocks in one C call; Lua then collects, asks again and raises "not enough memory"). A
// shrink or a free is never refused, and nothing is refused outside a script run, where the engine's own
// calls on the state are not protected. The first refusal of a state prints one console line.
//
// Time: an instruction-count hook on every coroutine reads the clock every kInstructionsPerCheck
// instructions. A run is the time from the engine's outermost entry into Lua (a thread's resume, a load,
// a protected call, a value's conversion to text, a finalizer: every place the engine makes Lua run code
// is one) to its return, nested entries included: a thread that waits ends its run. Entering a
// run reads no clock; the hook's first check in the run starts its time. A run past
// the budget is stopped with a script error raised at the next check (and at every instruction after it,
// so the script's own pcall cannot keep it going); every entry of that run gets the error, each names
// itself on one console line. Raising is allowed in a hook, and nothing with a destructor lives in its frame.
//
// Frames: a frame (the runs from one Metrics::mFrameNum to the next, counted from a state's first update)
// waits for one budget of script code at most, whatever runs. Its outermost runs' times
// add up (the frame's tally); once they reach the budget, a run that is not a thread's is stopped at its
// next check, and a thread that has run for kRunawaySeconds without waiting (a runaway: it held the
// frame) is stopped where it cannot be paused. A thread that waits within kRunawaySeconds of running is
// never paused or stopped. A runaway is paused where its coroutine can yield once it has run
// kFrameShareSeconds since it was last resumed (at once when it has just become one): a count hook may
// yield (Lua 5.2, no values), the resume comes back as a plain yield, and the frame's pass over the
// threads goes on with it from the same instruction in a later frame, its run's time going on from what
// it had used (Run's `pausedCycles`), so it is still stopped once it has run for the whole budget. Once a
// runaway ran in a frame (or the tally reached the budget), the frame is held: a thread the engine would
// start or resume outside the pass (a callback's new thread, a wake) waits for the pass of a later frame
// (ScriptManager::VHResume), and the pass steps only the threads that waited in the last one (ScriptThread::
// Update). The hook pauses only where the coroutine can yield (its stack holds Lua functions, pcall and
// xpcall: not under table.sort, gsub or a binding that calls back, nor in a coroutine of the thread's own
// or an entry nested in the run): elsewhere it runs on to the next check.
//
// Unwinding: a run holds the main thread's charge (ChargedBlocks) and no engine-writer kinds
// (EngineFileWriter) from where it is entered to where it is left, whatever the engine code around it
// holds, and gives both back when it ends; an error that Lua's longjmp carries past an engine frame
// holding a scope of either, or past a nested run, is mended at the next script function's door
// (AdmitCall) and when the outer run ends, as the run's depth is the entry's own.
//
// Main thread only: a run entered on another thread ends the process with one line.
class ScriptLimits {
public:
    // The defaults are the player's limits unless the shell sets others (within min and max).
    static constexpr int kDefaultMemoryBudgetMB = 512;
    static constexpr int kMinMemoryBudgetMB = 16;
    static constexpr int kMaxMemoryBudgetMB = 2048;
    static constexpr int kDefaultTimeBudgetSeconds = 10;
    static constexpr int kMinTimeBudgetSeconds = 1;
    static constexpr int kMaxTimeBudgetSeconds = 60;
    static constexpr int kInstructionsPerCheck = 1000;
    // How long a thread runs without waiting before it counts as a runaway (at most the time budget), and
    // how long a runaway runs in a frame before the hook pauses it (above).
    static constexpr double kRunawaySeconds = 1.0;
    static constexpr double kFrameShareSeconds = 0.05;
    // The preference keys (megabytes, seconds; an int or a float).
    static constexpr const char* kMemoryBudgetKey = "Script Memory Budget MB";
    static constexpr const char* kTimeBudgetKey = "Script Time Budget Seconds";
    // The shell's options that set the player's limits (megabytes, seconds: whole numbers).
    static constexpr const char* kMemoryBudgetOption = "--script-memory-budget-mb";
    static constexpr const char* kTimeBudgetOption = "--script-time-budget-seconds";

    // The player's limits (callers keep them within min and max), kept for the process: the budgets when the
    // game's preferences ask for nothing less.
    static void SetPlayerLimits(int megabytes, int seconds);
    static int GetPlayerMemoryMB();
    static int GetPlayerSeconds();
    // Sets both budgets from the preferences, each kept from the minimum to the player's limit (a missing
    // or unreadable key gives the player's limit); a value kept is reported on the console. The disk budget
    // of the user's folders (UserFolderBudget: its bytes and its files) is read the same way.
    static void ReadPreferences();
    // Unclamped setters, for tests and tools. A memory budget of 0 or less refuses all growth in a run.
    static void SetMemoryBudget(int64_t bytes);
    static int64_t GetMemoryBudget();
    static void SetTimeBudget(double seconds);
    static double GetTimeBudget();

    // Bytes of all Lua blocks alive now (as Lua sized them).
    static int64_t GetLuaBytes();
    // Refusals so far (allocator and hook), and runs stopped for time (one per stopped entry).
    static int64_t GetMemoryRefusals();
    static int64_t GetTimeStops();
    // Clock reads of the hook inside runs so far: one per check, so an unchanged count means no run since
    // the last look went on for kInstructionsPerCheck instructions of any one coroutine.
    static uint64_t GetTimeChecks();

    // The allocator's side: whether a block growing from `held` bytes (0 for a new block) to `newSize`
    // must be refused; then the change of Lua's bytes once a request has been served.
    static bool RefuseGrowth(const void* block, size_t held, size_t newSize);
    static void Account(int64_t delta);

    // Installs the hook on a new state (its coroutines inherit it) and re-arms the state's report.
    static void Attach(lua_State* L);
    // Takes note of the state's base library once it is open: its pcall lets the function it calls yield.
    static void NoteLibraries(lua_State* L);

    // One entry of the engine into Lua on `state` (the coroutine of a resume, or the state of a protected
    // call) for as long as the object lives. Construct it around the resume or the call, in the C++ frame
    // that makes it (a protected call never unwinds past that frame).
    // A thread's resume hands `pausedCycles` when the thread was paused for the frame (the time its run
    // has used: the run goes on from there); TakePause, once the resume has returned, whether this run
    // was paused for the frame, with the time it has used then.
    class Run {
    public:
        Run(lua_State* state, bool thread, const uint64_t* pausedCycles = nullptr);
        ~Run();
        bool TakePause(uint64_t& usedCycles) const;
        Run(const Run&) = delete;
        Run& operator=(const Run&) = delete;

    private:
        int mDepth;  // runs in progress when this one was entered
        bool mbWasCharging;
        uint32_t mOuterKinds;
    };

    // The frame's script update (ScriptManager::Update): frames are counted from the first call until
    // EndFrames (ScriptManager::Shutdown, once the close's runs are over), each with a tally of its own from
    // the first run in it (Metrics::mFrameNum, which the game loop moves on first thing in a frame); before
    // that (the start-up) there is no tally, and only the pass's threads are paused.
    static void NewFrame();
    static void EndFrames();
    // Whether the frame is held (above): a runaway ran in it, or its runs have taken the time budget.
    static bool FrameHeld();
    // Whether a thread's run the engine would start now, outside the frame's pass and any run, waits for
    // the pass of a later frame instead (the frame is held).
    static bool DefersThreadRuns();

    // For as long as it lives the allocator refuses nothing: the engine's own pushes on its state outside a
    // protected call (a callback's arguments while a script runs on a coroutine), where a refusal would
    // have no handler. What they push is bounded by the engine; the next script function's door sees it.
    class Unrefused {
    public:
        Unrefused();
        ~Unrefused();
        Unrefused(const Unrefused&) = delete;
        Unrefused& operator=(const Unrefused&) = delete;
    };

    // The frame's pass over the threads (ScriptThread::Update) for as long as the object lives: the pass's
    // own steps are never deferred (above).
    class FramePass {
    public:
        FramePass();
        ~FramePass();
        FramePass(const FramePass&) = delete;
        FramePass& operator=(const FramePass&) = delete;
    };

    // Lua's collector is running the finalizers of a close: the hook raises for memory without collecting
    // first, as a collection must not start inside the collector.
    class InCollector {
    public:
        InCollector();
        ~InCollector();
        InCollector(const InCollector&) = delete;
        InCollector& operator=(const InCollector&) = delete;
    };

    // Whether a script run is in progress.
    static bool InRun();
    // Whether the run in progress has been stopped for time (false outside runs).
    static bool RunStopped();
    // Whether the time budget has passed between the clock reads `ticks` and `now` (both exact or both
    // coarse: TimeStamp::GetCycles, GetCoarseCycles).
    static bool PastTimeBudget(uint64_t ticks, uint64_t now);

    // What the memory budget leaves now (below 0 when the state is past it): a script function that is
    // about to make a large block (a file it reads whole) asks first, so nothing is read that cannot be
    // kept, and reports a request it refuses with RefuseMemory (counted and reported as the allocator's
    // refusals are).
    static int64_t GetMemoryLeft();
    static void RefuseMemory();
    // For a C function whose one call may work for long without running a Lua instruction (the pattern
    // matcher): inside a run, the hook's check (memory, then the run's time), raising the hook's errors
    // in L; outside a run nothing. Call it every so many steps of the work; nothing with a destructor may
    // live in the frames it unwinds.
    static void CheckLongCall(lua_State* L);

    // The longest text a script may hand the engine in one argument of a call.
    static constexpr size_t kMaxArgumentBytes = 16 * 1024 * 1024;
    // The entry of every script-callable C function of the engine (Entered, and the registered functions'
    // closure), before the function runs: inside a run, it first mends what an error's longjmp past engine
    // frames left (the charge, the engine-writer kinds: above, "Unwinding"); then a call made while the
    // state is an eighth past its memory budget (at least 1 MB; after a full collection, the ceiling the
    // allocator holds Lua's own growth to), or with a text argument longer than kMaxArgumentBytes, raises
    // "not enough memory" in L, so nothing of it is stored; what one admitted call can make the engine
    // keep is bounded by its arguments, and the next call sees it.
    static void AdmitCall(lua_State* L);

    // The door of every script-callable C function of the engine (registered functions, metamethods,
    // the engine's own library functions): AdmitCall, the function, then a refusal that one of the
    // engine's stores noted meanwhile raised as "not enough memory" (ScriptStoredValues::RaiseIfRefused).
    // A function that yields leaves through Lua's longjmp and never returns here.
    template <int (*Function)(lua_State*)>
    static int Entered(lua_State* L) {
        AdmitCall(L);
        return AfterCall(L, Function(L));
    }
    static int AfterCall(lua_State* L, int results) { return smRefusedInCall ? RaiseRefused(L, results) : results; }

    // A refusal was reported (RefuseMemory) since the last door was entered: AfterCall then asks the stores.
    static inline bool smRefusedInCall = false;
    static int RaiseRefused(lua_State* L, int results);

    // The scripts' xpcall: Lua's, except that the message handler is not called for an error the hook
    // raises. Lua calls the handler while raising, which for the hook's errors is inside the hook, where
    // no hook runs: a handler that never returned would hold the game for good.
    static int Xpcall(lua_State* L);
};
