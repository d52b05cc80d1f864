#include "script/ScriptLimits.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/GameEngine.h"
#include "foundation/Metrics.h"
#include "foundation/memory/ChargedBlocks.h"
#include "reflection/Console.h"
#include "reflection/properties/PropertySet.h"
#include "resource/ResourceConcreteLocation.h"
#include "script/LUAFunction.h"
#include "script/LuaHeap.h"
#include "script/ScriptFinalizers.h"
#include "script/ScriptManager.h"
#include "script/ScriptThread.h"
#include "../support/ManualClock.h"
#include "ScriptTestSupport.h"

namespace {

constexpr int64_t kMB = 1024 * 1024;

ManualClock* spLimitsClock = nullptr;

// Advance(seconds): the test's clock moves on, as if the script had run that long.
int AdvanceLimitsClock(lua_State* L) {
    spLimitsClock->Advance(luaL_checknumber(L, 1));
    return 0;
}

struct LimitsConsoleLines {
    std::vector<std::string> mLines;
    void OnLine(const TextBuffer::Line& line) { mLines.emplace_back(line.GetText()); }
};

class ScriptLimitsTest : public ScriptStateTest {
protected:
    void SetUp() override {
        ScriptStateTest::SetUp();
        mConsole.mLineCallbacks.AddCallbackBase(new MethodOptimizedImpl<LimitsConsoleLines, void(const TextBuffer::Line&)>(
            &mLines, &LimitsConsoleLines::OnLine));
        mPrevious = ConsoleBase::pgCon;
        ConsoleBase::pgCon = &mConsole;
        spLimitsClock = &mClock;
        TimeStamp::SetTimeSource(&mClock);
        mFrameNum = Metrics::mFrameNum;
        lua_register(L, "Advance", AdvanceLimitsClock);
        ScriptLimits::SetTimeBudget(5.0);
    }
    void TearDown() override {
        ScriptStateTest::TearDown();
        ConsoleBase::pgCon = mPrevious;
        TimeStamp::SetTimeSource(nullptr);
        spLimitsClock = nullptr;
        Metrics::mFrameNum = mFrameNum;
        ScriptLimits::SetMemoryBudget(ScriptLimits::kDefaultMemoryBudgetMB * kMB);
        ScriptLimits::SetTimeBudget(ScriptLimits::kDefaultTimeBudgetSeconds);
    }
    void Frame() {
        ++Metrics::mFrameNum;
        ScriptManager::Update(1.0f / 30.0f);
        L = ScriptManager::GetState();
    }
    // Frames until no thread is left, at most `most` of them; the frames it took.
    int FramesUntilNoThreads(int most) {
        int frames = 0;
        for (; frames < most && ScriptThread::Count() > 0; ++frames) Frame();
        return frames;
    }
    // Runs the text in a script thread, as the engine runs callbacks.
    void InThread(const std::string& text) { ScriptManager::Execute(String(text.c_str())); }
    int LinesWith(const std::string& text) const {
        int count = 0;
        for (const std::string& line : mLines.mLines) count += line.find(text) != std::string::npos ? 1 : 0;
        return count;
    }
    std::string AllLines() const {
        std::string all;
        for (const std::string& line : mLines.mLines) all += line + "\n";
        return all;
    }

    ConsoleBase mConsole;
    ConsoleBase* mPrevious = nullptr;
    LimitsConsoleLines mLines;
    ManualClock mClock;
    int32_t mFrameNum = 0;
};

const char kMemoryLine[] = "script memory budget: a script was refused memory past";
const char kStopLine[] = "stopped: it ran past the time budget of 5 s without waiting (preference \"Script Time Budget Seconds\")";

// ---- Memory -------------------------------------------------------------------------------------------

// Each way of holding memory ends in "not enough memory" inside the script once the state is past its
// budget; the refusal is reported once, and the memory is there again once what held it is collected.
TEST_F(ScriptLimitsTest, MemoryPastTheBudgetIsRefusedInsideTheScript) {
    const struct {
        const char* mName;
        const char* mCode;
    } cases[] = {
        {"kept strings", "local keep = {} for i = 1, 64 do keep[i] = string.rep('s', 1024 * 1024) .. i end"},
        {"one huge string", "local s = 'x' for i = 1, 40 do s = s .. s end"},
        {"tables", "local keep = {} for i = 1, 1e8 do keep[i] = {i, i} end"},
        {"waiting threads", "for i = 1, 1000000 do ThreadStart(function() WaitForNextFrame() end) end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mName);
        mLines.mLines.clear();
        lua_gc(L, LUA_GCCOLLECT, 0);
        const int64_t budget = ScriptLimits::GetLuaBytes() + 16 * kMB;
        ScriptLimits::SetMemoryBudget(budget);
        Run("result = nil");
        InThread(std::string("local ok, err = pcall(function() ") + c.mCode + " end) result = tostring(ok) .. ': ' .. tostring(err)");
        EXPECT_EQ(Global("result"), "false: not enough memory");
        EXPECT_LE(ScriptLimits::GetLuaBytes(), budget + budget / 8);
        // Threads that waited end in the next frame; then everything the case made is garbage.
        Frame();
        lua_gc(L, LUA_GCCOLLECT, 0);
        EXPECT_LT(ScriptLimits::GetLuaBytes(), budget - 8 * kMB);
        InThread("local ok, s = pcall(string.rep, 'r', 4 * 1024 * 1024) again = ok and #s");
        EXPECT_EQ(Global("again"), "4194304");
        EXPECT_EQ(LinesWith(kMemoryLine), 1) << AllLines();
        // The report comes once per state.
        ScriptManager::Initialize(false, false);
        L = ScriptManager::GetState();
        lua_register(L, "Advance", AdvanceLimitsClock);
    }
}

// Memory the engine allocates for itself is not Lua's: it does not count, however large.
TEST_F(ScriptLimitsTest, TheEnginesOwnMemoryIsNotCounted) {
    const int64_t before = ScriptLimits::GetLuaBytes();
    ScriptLimits::SetMemoryBudget(before + 8 * kMB);
    std::vector<char> engineBlock(64 * kMB, 1);
    String engineText(std::string(16 * kMB, 'e').c_str());
    InThread("local ok, s = pcall(string.rep, 'l', 4 * 1024 * 1024) kept = ok and s");
    EXPECT_EQ(FirstResult("return #kept"), "4194304");
    EXPECT_LT(ScriptLimits::GetLuaBytes() - before, 6 * kMB);
    EXPECT_EQ(LinesWith(kMemoryLine), 0);
    EXPECT_EQ(engineBlock[12345] + engineText.size(), 1 + 16 * kMB);
}

// The allocator refuses growth only while a script runs, and never a shrink or a free; growth past the
// budget is left to the hook up to the ceiling an eighth above it (at least 1 MB).
TEST_F(ScriptLimitsTest, TheAllocatorRefusesOnlyGrowthAndOnlyInARun) {
    const int64_t refusalsBefore = ScriptLimits::GetMemoryRefusals();
    ScriptLimits::SetMemoryBudget(ScriptLimits::GetLuaBytes());
    void* outside = LuaReallocFunc(nullptr, nullptr, 0, 4 * kMB);
    ASSERT_NE(outside, nullptr);
    {
        const ScriptLimits::Run run(L, false);
        EXPECT_EQ(LuaReallocFunc(nullptr, nullptr, 0, 4 * kMB), nullptr);
        EXPECT_EQ(LuaReallocFunc(nullptr, outside, 4 * kMB, 8 * kMB), nullptr);
        void* small = LuaReallocFunc(nullptr, nullptr, 0, 64);
        EXPECT_EQ(small, nullptr);
        void* shrunk = LuaReallocFunc(nullptr, outside, 4 * kMB, 50);
        ASSERT_NE(shrunk, nullptr);
        outside = shrunk;
        small = LuaReallocFunc(nullptr, nullptr, 0, 64);
        EXPECT_NE(small, nullptr);
        EXPECT_EQ(LuaReallocFunc(nullptr, small, 64, 0), nullptr);
    }
    EXPECT_EQ(LuaReallocFunc(nullptr, outside, 50, 0), nullptr);
    EXPECT_EQ(ScriptLimits::GetMemoryRefusals() - refusalsBefore, 3);
    EXPECT_EQ(LinesWith(kMemoryLine), 1) << AllLines();
}

// The budgets come from the preferences, kept from their minimum to the player's limits (the defaults, or
// the shell's options): a game writes its own preferences, so it may lower them, never raise them.
TEST_F(ScriptLimitsTest, TheBudgetsComeFromThePreferencesWithinTheirLimits) {
    PropertySet prefs;
    HandleObjectInfo* prefsInfo = HandleObjectInfo::Alloc(
        ResourceAddress(Symbol("prefs.prop")), MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription(), &prefs);
    GameEngine::GetPreferencesHandle() = Handle<PropertySet>(prefsInfo);
    const struct {
        int mPlayerMB;
        int mPlayerSeconds;
        float mMemoryMB;
        float mSeconds;
        int64_t mWantedBytes;
        double mWantedSeconds;
        int mKept;  // values kept within the limits, each with a line
    } cases[] = {
        {512, 10, -1.0f, -1.0f, 512 * kMB, 10.0, 0},  // no keys: the player's limits
        {512, 10, 64.0f, 5.0f, 64 * kMB, 5.0, 0},
        {512, 10, 2048.0f, 60.0f, 512 * kMB, 10.0, 2},  // a game raising its budgets
        {512, 10, 1.0f, 0.01f, 16 * kMB, 1.0, 2},
        {2048, 60, 1e6f, 1e6f, 2048 * kMB, 60.0, 2},  // a player who gives more
        {2048, 60, 1024.0f, 30.0f, 1024 * kMB, 30.0, 0},
        {16, 1, 64.0f, 5.0f, 16 * kMB, 1.0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mPlayerMB << " " << c.mMemoryMB);
        ScriptLimits::SetPlayerLimits(c.mPlayerMB, c.mPlayerSeconds);
        if (c.mMemoryMB >= 0.0f) {
            prefs.SetKeyValue(Symbol(ScriptLimits::kMemoryBudgetKey), static_cast<int32_t>(c.mMemoryMB));
            prefs.SetKeyValue(Symbol(ScriptLimits::kTimeBudgetKey), c.mSeconds);
        }
        const size_t lines = mLines.mLines.size();
        ScriptLimits::ReadPreferences();
        EXPECT_EQ(ScriptLimits::GetMemoryBudget(), c.mWantedBytes);
        EXPECT_DOUBLE_EQ(ScriptLimits::GetTimeBudget(), c.mWantedSeconds);
        EXPECT_EQ(mLines.mLines.size() - lines, static_cast<size_t>(c.mKept)) << AllLines();
    }
    EXPECT_EQ(LinesWith("preference \"Script Memory Budget MB\" kept within 16 to 512 MB: 512"), 1) << AllLines();
    EXPECT_EQ(LinesWith("preference \"Script Time Budget Seconds\" kept within 1 to 10 seconds: 10"), 1) << AllLines();
    ScriptLimits::SetPlayerLimits(ScriptLimits::kDefaultMemoryBudgetMB, ScriptLimits::kDefaultTimeBudgetSeconds);
    prefsInfo->mpObject.store(nullptr);
    GameEngine::GetPreferencesHandle().Clear();
}

// ---- Time ---------------------------------------------------------------------------------------------

// A thread that runs for a second without waiting is a runaway: paused where it is, it gets a frame's share
// in later frames while the other threads go on in every frame, and is stopped once it has run for the
// budget across them, with one line naming it.
TEST_F(ScriptLimitsTest, ARunawayThreadIsStoppedAndTheGameGoesOn) {
    Ship("runaway.lua",
         "others = 0\n"
         "ThreadStart(function() while true do WaitForNextFrame() others = others + 1 end end)\n"
         "runaway = ThreadStart(function() WaitForNextFrame() while true do Advance(0.0005) end end)\n");
    ASSERT_TRUE(ScriptManager::DoLoad(String("runaway.lua")));
    int frames = 0;
    for (; frames < 200 && FirstResult("return ThreadIsRunning(runaway)") == "true"; ++frames) {
        Frame();
        ASSERT_EQ(Global("others"), std::to_string(frames + 1)) << "frame " << frames + 1;
    }
    // A check of its hook finds about an eighth of a second more: a second before its first pause, then a
    // check a frame until it has run for the budget (5 s).
    EXPECT_GE(frames, 25);
    EXPECT_LT(frames, 200);
    EXPECT_EQ(LinesWith(std::string("script thread runaway.lua:3 ") + kStopLine), 1) << AllLines();
    EXPECT_EQ(mLines.mLines.size(), 1u) << AllLines();
}

// A heartbeat steps in every frame while forty threads started after it run away (all of them waited
// first, the heartbeat last in their list): a frame holds one runaway's second at most (the one that turns
// runaway in it) or a share, and each runaway is still stopped with the budget's error once it has run for
// the budget over many frames. (A thread that has never waited yet steps in the frames' rotation, where a
// held frame leaves it for a later one.)
TEST_F(ScriptLimitsTest, AHeartbeatBehindFortyRunawaysStepsEveryFrame) {
    ScriptLimits::SetTimeBudget(1.5);
    const int64_t stopsBefore = ScriptLimits::GetTimeStops();
    ASSERT_EQ(Run("beats = -1 ThreadStart(function() while true do WaitForNextFrame() beats = beats + 1 end end)"), "");
    Frame();
    // Each check of a runaway's hook finds about a hundredth of a second more on the clock.
    Run("beats = 0\n"
        "for i = 1, 40 do ThreadStart(function() WaitForNextFrame() while true do Advance(0.00004) end end) end");
    int frames = 0;
    double longest = 0.0;
    for (; frames < 2000 && ScriptThread::Count() > 1; ++frames) {
        const uint64_t before = mClock.mTicks;
        Frame();
        longest = std::max(longest, static_cast<double>(mClock.mTicks - before) * 1e-9);
        ASSERT_EQ(Global("beats"), std::to_string(frames + 1)) << "frame " << frames + 1;
    }
    EXPECT_EQ(ScriptThread::Count(), 1);
    EXPECT_EQ(ScriptLimits::GetTimeStops() - stopsBefore, 40);
    EXPECT_EQ(LinesWith("stopped: it ran past the time budget of 1.5 s without waiting"), 40) << AllLines();
    // Each runaway ran a second in the frame it turned runaway, and a share in each of its later turns.
    EXPECT_GE(frames, 40 * 10);
    EXPECT_LT(longest, 1.1);
    ScriptThread::KillAll(L);
}

// A runaway paused for the frame goes on from where it was, in the next frames, whatever it was in: a pcall,
// the engine's xpcall, a metamethod. Where the coroutine cannot yield (under table.sort's comparator, in a
// coroutine of the script's own) it is not paused and runs on in the same frame, within the budget. A thread
// that waits (or ends) within a second of running is never paused, however long past a frame's share.
TEST_F(ScriptLimitsTest, APausedThreadGoesOnWhereItWas) {
    // 2 s of work: a second before the first pause, then a share a frame.
    const std::string work = "local s = 0 for i = 1, 20000 do Advance(0.0001) s = s + i end return s";
    const std::string shortWork = "local s = 0 for i = 1, 20000 do Advance(0.00004) s = s + i end return s";
    const struct {
        const char* mName;
        std::string mCode;
        bool mbPaused;
    } cases[] = {
        {"plain", "result = (function() " + work + " end)()", true},
        {"pcall", "local ok, v = pcall(function() " + work + " end) result = ok and v", true},
        {"xpcall", "local ok, v = xpcall(function() " + work + " end, tostring) result = ok and v", true},
        {"metamethod", "local t = setmetatable({}, {__index = function() " + work + " end}) result = t.x", true},
        {"sort comparator", "local n = 0 table.sort({2, 1}, function(a, b) if n == 0 then n = (function() " + work +
                                " end)() end return a < b end) result = n",
         false},
        {"own coroutine", "result = coroutine.wrap(function() " + work + " end)()", false},
        {"0.8 s, never a runaway", "result = (function() " + shortWork + " end)()", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mName);
        Frame();
        Run("result = nil");
        Run(("ThreadStart(function() WaitForNextFrame() " + c.mCode + " end)").c_str());
        const int frames = FramesUntilNoThreads(60);
        EXPECT_EQ(Global("result"), "200010000");
        if (c.mbPaused) {
            EXPECT_GE(frames, 10);
        } else {
            EXPECT_EQ(frames, 1);
        }
        EXPECT_EQ(mLines.mLines.size(), 0u) << AllLines();
    }
}

// A thread that waits keeps its turn in every frame however many threads run away after it, and threads
// that are slow but wait within a second (together past the budget in every frame) never hold the threads after them for
// good: the next frame goes on from where the last one stopped.
TEST_F(ScriptLimitsTest, RunawaysAndSlowThreadsNeverTakeAWaitingThreadsTurn) {
    const char* heartbeat = "ThreadStart(function() while true do WaitForNextFrame() beats = beats + 1 end end)\n";
    const struct {
        const char* mName;
        const char* mBefore;  // threads started before the heartbeat
        const char* mAfter;   // and after it
        int mFrames;
        int mMinBeats;
    } cases[] = {
        {"runaways after it", "",
         "for i = 1, 12 do ThreadStart(function() WaitForNextFrame() while true do Advance(1) end end) end", 30, 28},
        {"slow threads before it",
         "for i = 1, 7 do ThreadStart(function() while true do WaitForNextFrame() Advance(0.9) for _ = 1, 3000 do end end end) end",
         "", 12, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mName);
        const int64_t stopsBefore = ScriptLimits::GetTimeStops();
        ASSERT_EQ(Run((std::string("beats = 0\n") + c.mBefore + "\n" + heartbeat + c.mAfter).c_str()), "");
        // Once it has had its first turn (within three frames), a frame without a beat is followed by one
        // with a beat.
        int last = 0;
        int quiet = 0;
        for (int frame = 1; frame <= c.mFrames; ++frame) {
            Frame();
            const int beats = std::stoi(Global("beats"));
            quiet = beats == last ? quiet + 1 : 0;
            EXPECT_LE(quiet, beats == 0 ? 2 : 1) << "frame " << frame << " beats " << beats;
            last = beats;
        }
        EXPECT_GE(last, c.mMinBeats);
        // Each runaway is stopped: paused in the frame of its first check, stopped at its next.
        if (*c.mAfter) {
            EXPECT_EQ(ScriptLimits::GetTimeStops() - stopsBefore, 12);
        }
        ScriptThread::KillAll(L);
        Frame();
    }
}

// Threads that each take a while without being checked (time spent in C functions) still hand the rest
// of a frame's threads to the next frame once together they have taken the budget.
TEST_F(ScriptLimitsTest, AFrameOfSlowStepsStopsNearTheBudget) {
    const int64_t stopsBefore = ScriptLimits::GetTimeStops();
    Run("stepped = 0\n"
        "for i = 1, 40 do ThreadStart(function() WaitForNextFrame() Advance(1) stepped = stepped + 1 end) end");
    Frame();
    const int firstFrame = std::stoi(Global("stepped"));
    EXPECT_GE(firstFrame, 5);
    EXPECT_LT(firstFrame, 40);
    for (int frame = 0; frame < 8 && ScriptThread::Count() > 0; ++frame) Frame();
    EXPECT_EQ(Global("stepped"), "40");
    EXPECT_EQ(ScriptLimits::GetTimeStops(), stopsBefore) << AllLines();
}

// Runs after many short ones, which together last far longer than the budget, start their own clock: the
// short runs are never stopped, and the first run that does not end is stopped once it alone has run for
// the budget (within a couple of the hook's checks: its loop moves the clock 0.25 s per check).
TEST_F(ScriptLimitsTest, ARunLateInALongSeriesIsStoppedAtItsOwnBudget) {
    ASSERT_EQ(Run("function Short() for i = 1, 300 do end Advance(0.01) end\n"
                  "function Spin() while true do Advance(0.001) end end"),
              "");
    const struct {
        const char* mName;
        bool mbThread;
    } cases[] = {{"protected calls", false}, {"thread resumes", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mName);
        const int64_t stopsBefore = ScriptLimits::GetTimeStops();
        constexpr int kShortRuns = 1500;
        uint64_t spinStart = 0;
        if (c.mbThread) {
            ASSERT_EQ(Run("ThreadStart(function() for i = 1, 1500 do Short() WaitForNextFrame() end Spin() end)"),
                      "");
            for (int i = 0; i < kShortRuns - 1; ++i) Frame();
            spinStart = mClock.mTicks;
            // Paused at each frame's share, it spins over frames until it has used the budget.
            EXPECT_GT(FramesUntilNoThreads(40), 10);
        } else {
            for (int i = 0; i < kShortRuns; ++i) {
                lua_getglobal(L, "Short");
                ASSERT_TRUE(ScriptManager::VHPCall(L, 0, 0));
            }
            spinStart = mClock.mTicks;
            lua_getglobal(L, "Spin");
            EXPECT_FALSE(ScriptManager::VHPCall(L, 0, 0));
        }
        const double spun = static_cast<double>(mClock.mTicks - spinStart) * 1e-9;
        EXPECT_EQ(ScriptLimits::GetTimeStops() - stopsBefore, 1) << AllLines();
        EXPECT_GE(spun, 5.0);
        EXPECT_LE(spun, 5.6);
        EXPECT_EQ(ScriptThread::Count(), 0);
    }
}

// Whatever the script does to keep going (its own protected calls, a handler, a coroutine, Lua code
// called from C), the run ends, with one line.
TEST_F(ScriptLimitsTest, EveryWayOfRunningOnIsStopped) {
    const struct {
        const char* mName;
        const char* mCode;
    } cases[] = {
        {"plain loop", "while true do Advance(1) end"},
        {"own pcall", "while true do pcall(function() while true do Advance(1) end end) end"},
        {"xpcall handler", "while true do xpcall(function() while true do Advance(1) end end, "
                           "function() while true do Advance(1) end end) end"},
        {"coroutine", "local co = coroutine.wrap(function() while true do Advance(1) end end) "
                      "while true do pcall(co) end"},
        {"metamethod", "local t = setmetatable({}, {__index = function() while true do Advance(1) end end}) "
                       "while true do pcall(function() return t.x end) end"},
        {"sort comparator", "while true do pcall(table.sort, {3, 2, 1}, function() while true do Advance(1) end end) end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mName);
        mLines.mLines.clear();
        Run((std::string("done = false ThreadStart(function() WaitForNextFrame() ") + c.mCode + " done = true end)").c_str());
        FramesUntilNoThreads(10);
        EXPECT_EQ(Global("done"), "false");
        EXPECT_EQ(LinesWith(kStopLine), 1) << AllLines();
        EXPECT_EQ(ScriptThread::Count(), 0);
    }
}

// A thread that waits starts a new run each time it is resumed, however long it lives; the hook never
// disturbs coroutines that yield.
TEST_F(ScriptLimitsTest, ThreadsThatWaitAreNeverStopped) {
    const int64_t stopsBefore = ScriptLimits::GetTimeStops();
    Run("ThreadStart(function() for i = 1, 20 do Advance(1) WaitForNextFrame() end waited = true end)\n"
        "ThreadStart(function()\n"
        "  local gen = coroutine.wrap(function() for i = 1, 100000 do coroutine.yield(i) end end)\n"
        "  local sum = 0 for i = 1, 100000 do sum = sum + gen() end generated = sum\n"
        "end)");
    EXPECT_EQ(Global("generated"), "5000050000");
    for (int i = 0; i < 21; ++i) Frame();
    EXPECT_EQ(Global("waited"), "true");
    EXPECT_EQ(ScriptLimits::GetTimeStops(), stopsBefore) << AllLines();
}

// Scripts' xpcall keeps its meaning: the handler sees ordinary errors, arguments and results pass, and a
// wait inside it waits.
TEST_F(ScriptLimitsTest, XpcallStillHandlesErrorsAndWaits) {
    EXPECT_EQ(FirstResult("local ok, m = xpcall(function() local x; return x.y end, function(m) return 'handled' end) "
                          "return tostring(ok) .. ' ' .. m"),
              "false handled");
    EXPECT_EQ(FirstResult("local ok, v, w = xpcall(function(a, b) return a + b, a * b end, tostring, 2, 3) "
                          "return tostring(ok) .. ' ' .. v .. ' ' .. w"),
              "true 5 6");
    Run("ThreadStart(function() local ok, v = xpcall(function() WaitForNextFrame() return 7 end, tostring) "
        "waitedIn = tostring(ok) .. ' ' .. v end)");
    EXPECT_EQ(Global("waitedIn"), "nil");
    Frame();
    EXPECT_EQ(Global("waitedIn"), "true 7");
}

// A load that never ends is stopped the same way; the state goes on.
TEST_F(ScriptLimitsTest, ARunawayLoadIsStopped) {
    Ship("spin.lua", "loaded = true\nwhile true do Advance(1) end\n");
    EXPECT_FALSE(ScriptManager::DoLoad(String("spin.lua")));
    EXPECT_EQ(Global("loaded"), "true");
    EXPECT_EQ(LinesWith(std::string("script spin.lua:0 ") + kStopLine), 1) << AllLines();
    Run("ThreadStart(function() WaitForNextFrame() later = true end)");
    Frame();
    EXPECT_EQ(Global("later"), "true");
    EXPECT_EQ(LinesWith(kStopLine), 1) << AllLines();
}

// ---- Engine entries -----------------------------------------------------------------------------------

// Every entry of the engine into Lua outside a script's own run is a run of its own, under both budgets: the
// global the engine calls after each load, the text of a result (a scene's entry code runs through Execute,
// which converts its results), a finalizer after a collection and one at the close. A looping one is stopped
// at the time budget with one line, an allocating one is refused memory with one line, and the game goes on:
// a thread waiting for the next frame is stepped, or the state closes.
TEST_F(ScriptLimitsTest, EveryEntryOfTheEngineIsBoundedByBothBudgets) {
    enum class Entry { eAfterLoad, eResultText, eCollection, eClose };
    const std::string loop = "while true do Advance(0.0001) end";
    const std::string allocate = "local keep = {} for i = 1, 1e8 do keep[i] = string.rep('a', 65536) .. i end";
    const struct {
        const char* mName;
        Entry mEntry;
        bool mbLoops;
    } cases[] = {
        {"global after a load, looping", Entry::eAfterLoad, true},
        {"global after a load, allocating", Entry::eAfterLoad, false},
        {"result's __tostring, looping", Entry::eResultText, true},
        {"result's __tostring, allocating", Entry::eResultText, false},
        {"finalizer at a collection, looping", Entry::eCollection, true},
        {"finalizer at a collection, allocating", Entry::eCollection, false},
        {"finalizer at the close, looping", Entry::eClose, true},
        {"finalizer at the close, allocating", Entry::eClose, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mName);
        ScriptManager::Initialize(false, false);
        L = ScriptManager::GetState();
        lua_register(L, "Advance", AdvanceLimitsClock);
        ScriptLimits::SetTimeBudget(5.0);
        mLines.mLines.clear();
        lua_gc(L, LUA_GCCOLLECT, 0);
        const int64_t budget = ScriptLimits::GetLuaBytes() + 16 * kMB;
        ScriptLimits::SetMemoryBudget(budget);
        const int64_t stops = ScriptLimits::GetTimeStops();
        const int64_t refusals = ScriptLimits::GetMemoryRefusals();
        ASSERT_EQ(Run("stepped = false ThreadStart(function() WaitForNextFrame() stepped = true end)"), "");
        const std::string body = c.mbLoops ? loop : allocate;
        const uint64_t start = mClock.mTicks;
        int64_t held = 0;
        switch (c.mEntry) {
            case Entry::eAfterLoad:
                Ship("entry.lua", "function vhSetErrorOnGlobalCreation() " + body + " end\n");
                EXPECT_TRUE(ScriptManager::DoLoad(String("entry.lua")));
                held = ScriptLimits::GetLuaBytes();
                Frame();
                break;
            case Entry::eResultText: {
                const std::string text = "return setmetatable({}, {__tostring = function() " + body + " return 'x' end})";
                const std::vector<String> texts = ScriptManager::Execute(String(text.c_str()));
                held = ScriptLimits::GetLuaBytes();
                ASSERT_EQ(texts.size(), 1u);
                EXPECT_STREQ(texts[0].c_str(), "");
                Frame();
                break;
            }
            case Entry::eCollection:
                ASSERT_EQ(Run(("setmetatable({}, {__gc = function() " + body + " end})").c_str()), "");
                ScriptManager::GarbageCollect(1);
                EXPECT_EQ(ScriptFinalizers::Queued(), 1);
                Frame();
                held = ScriptLimits::GetLuaBytes();
                EXPECT_EQ(ScriptFinalizers::Queued(), 0);
                // A finalizer that ran for the budget held its frame: the thread steps in the next.
                Frame();
                break;
            case Entry::eClose:
                ASSERT_EQ(Run(("kept = setmetatable({}, {__gc = function() " + body + " end})").c_str()), "");
                ScriptManager::Shutdown();
                EXPECT_EQ(ScriptManager::GetState(), nullptr);
                break;
        }
        if (c.mbLoops) {
            const double spun = static_cast<double>(mClock.mTicks - start) * 1e-9;
            EXPECT_EQ(ScriptLimits::GetTimeStops() - stops, 1) << AllLines();
            EXPECT_GE(spun, 5.0);
            EXPECT_LE(spun, 5.6);
            EXPECT_EQ(LinesWith(kStopLine), 1) << AllLines();
        } else {
            EXPECT_GT(ScriptLimits::GetMemoryRefusals(), refusals);
            EXPECT_LE(held, budget + budget / 8);
            EXPECT_EQ(LinesWith(kMemoryLine), 1) << AllLines();
        }
        if (c.mEntry != Entry::eClose) {
            EXPECT_EQ(Global("stepped"), "true");
        }
    }
    ScriptManager::Initialize(false, false);
    L = ScriptManager::GetState();
}

std::string sClosedNotes;

int NoteAtClose(lua_State* L) {
    sClosedNotes += luaL_checkstring(L, 1);
    return 0;
}

// Finalizers keep Lua's meaning, outside the collector: each runs once, in the update after the collection
// that found its table garbage (never inside an engine's collection, where an error would have nowhere to
// go), a `__gc` added to a metatable after setmetatable marks nothing, and the close runs the rest. A `__gc`
// a script puts in an engine value's metatable is bounded the same way.
TEST_F(ScriptLimitsTest, FinalizersRunOnceEachAfterTheCollectionAndAtTheClose) {
    lua_register(L, "Note", NoteAtClose);
    sClosedNotes.clear();
    ASSERT_EQ(Run("ran = ''\n"
                  "local mt = {__gc = function(t) ran = ran .. t.name Note(t.name) end}\n"
                  "setmetatable({name = 'a'}, mt)\n"
                  "setmetatable({name = 'b'}, mt)\n"
                  "kept = setmetatable({name = 'k'}, mt)\n"
                  "setmetatable({}, {__gc = function() local x = nil + 1 end})\n"
                  "local late = setmetatable({name = 'l'}, {}) getmetatable(late).__gc = mt.__gc\n"
                  "local again = setmetatable({name = 'r'}, mt) setmetatable(again, mt)\n"
                  "local protected = setmetatable({}, {__metatable = 'no'})\n"
                  "refused = not pcall(setmetatable, protected, {})"),
              "");
    EXPECT_EQ(Global("refused"), "true");
    ScriptManager::GarbageCollect(1);
    EXPECT_EQ(Global("ran"), "");
    EXPECT_EQ(ScriptFinalizers::Queued(), 4);
    Frame();
    EXPECT_EQ(ScriptFinalizers::Queued(), 0);
    const std::string ran = Global("ran");
    EXPECT_EQ(ran.size(), 3u) << ran;
    for (const char* name : {"a", "b", "r"}) EXPECT_NE(ran.find(name), std::string::npos) << ran;
    ScriptManager::GarbageCollect(1);
    Frame();
    EXPECT_EQ(Global("ran"), ran);

    ScriptManager::PushVector3(L, Vector3(1.0f, 2.0f, 3.0f));
    lua_setglobal(L, "v");
    ASSERT_EQ(Run("getmetatable(v).__gc = function() while true do Advance(0.0001) end end v = nil"), "");
    ScriptManager::PushVector3(L, Vector3(4.0f, 5.0f, 6.0f));
    lua_pop(L, 1);
    const int64_t stops = ScriptLimits::GetTimeStops();
    ScriptManager::GarbageCollect(1);
    Frame();
    EXPECT_EQ(ScriptLimits::GetTimeStops() - stops, 1) << AllLines();

    sClosedNotes.clear();
    ScriptManager::Shutdown();
    EXPECT_EQ(sClosedNotes, "k");
    ScriptManager::Initialize(false, false);
    L = ScriptManager::GetState();
}

// At the close, the finalizers share one run: once one is stopped the rest are skipped, with one line.
TEST_F(ScriptLimitsTest, TheCloseStopsItsFinalizersAtOneBudget) {
    ASSERT_EQ(Run("for i = 1, 5 do kept = kept or {} kept[i] = setmetatable({}, {__gc = function() "
                  "while true do Advance(0.0001) end end}) end"),
              "");
    const uint64_t start = mClock.mTicks;
    ScriptManager::Shutdown();
    const double spun = static_cast<double>(mClock.mTicks - start) * 1e-9;
    EXPECT_GE(spun, 5.0);
    EXPECT_LE(spun, 5.6);
    EXPECT_EQ(LinesWith(kStopLine), 1) << AllLines();
    ScriptManager::Initialize(false, false);
    L = ScriptManager::GetState();
}

// ---- A frame's budget --------------------------------------------------------------------------------

CallbacksBase sNamedCallbacks;

// AddByName(name): a callback by name, as the engine's callback lists keep them (a done-moving callback).
int AddByName(lua_State* L) {
    sNamedCallbacks.AddLuaCallback(String(luaL_checkstring(L, 1)));
    return 0;
}

// Whatever runs, a frame waits for one budget of script code at most (and the rest of a thread's run that
// started below it and waits within its second): callbacks the engine delivers all in one go (each a new
// thread), comparators that never return and the close's finalizers after them. The heartbeat steps in
// every frame, and the last frame and the close together take one budget at most. Beside
// them, the honest loop: forty callbacks of half a second each all run, none paused or stopped.
TEST_F(ScriptLimitsTest, AFrameWaitsForOneBudgetWhateverRuns) {
    const struct {
        const char* mName;
        const char* mSetUp;
        int mCallbacks;     // delivered in the first frame, each calling Work
        bool mbStops;       // some stopped within the frames (a looping callback is paused, and waits its turns)
        const char* mDone;  // the honest callbacks that ended
    } cases[] = {
        {"forty looping callbacks", "done = 0 function Work() while true do Advance(0.0001) end end", 40, false, "0"},
        {"forty comparator runaways",
         "done = 0 for i = 1, 40 do ThreadStart(function() WaitForNextFrame() "
         "table.sort({3, 2, 1}, function() while true do Advance(0.0001) end end) end) end",
         0, true, "0"},
        {"forty honest callbacks", "done = 0 function Work() for i = 1, 5000 do Advance(0.0001) end done = done + 1 end", 40,
         false, "40"},
    };
    constexpr double kBudget = 2.0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mName);
        ScriptManager::Initialize(false, false);
        L = ScriptManager::GetState();
        lua_register(L, "Advance", AdvanceLimitsClock);
        ScriptLimits::SetTimeBudget(kBudget);
        mLines.mLines.clear();
        ASSERT_EQ(Run("beats = -1 ThreadStart(function() while true do WaitForNextFrame() beats = beats + 1 end end)"), "");
        Frame();
        ASSERT_EQ(Run(c.mSetUp), "");
        std::vector<std::unique_ptr<LUAFunction>> callbacks;
        lua_getglobal(L, "Work");
        for (int i = 0; i < c.mCallbacks; ++i) callbacks.push_back(std::make_unique<LUAFunction>(L, lua_gettop(L)));
        lua_settop(L, 0);
        double longest = 0.0;
        uint64_t last = 0;
        for (int frame = 0; frame < 60; ++frame) {
            const uint64_t before = mClock.mTicks;
            ++Metrics::mFrameNum;
            if (frame == 0)
                for (const auto& callback : callbacks) callback->Call(nullptr, nullptr);
            ScriptManager::Update(1.0f / 30.0f);
            last = mClock.mTicks - before;
            longest = std::max(longest, static_cast<double>(last) * 1e-9);
            ASSERT_EQ(Global("beats"), std::to_string(frame + 1)) << "frame " << frame + 1;
        }
        // A thread's run that started below the budget and waits within its second is never cut short.
        EXPECT_LE(longest, kBudget + ScriptLimits::kRunawaySeconds);
        EXPECT_EQ(Global("done"), c.mDone);
        // The close: a finalizer that never returns gets what the last frame left of its budget.
        ASSERT_EQ(Run("kept = setmetatable({}, {__gc = function() while true do Advance(0.0001) end end})"), "");
        const uint64_t closing = mClock.mTicks;
        ScriptManager::Shutdown();
        EXPECT_LE(static_cast<double>(last + mClock.mTicks - closing) * 1e-9, kBudget + 0.05);
        if (c.mbStops) {
            EXPECT_GE(LinesWith("stopped:"), 2) << AllLines();
        } else {
            EXPECT_EQ(LinesWith("stopped:"), 1) << AllLines();  // the close's finalizer
        }
        callbacks.clear();
    }
    ScriptManager::Initialize(false, false);
    L = ScriptManager::GetState();
}

// A thread that waits within a second of running is never paused: a second thread never sees the first
// halfway through its work, however long past a frame's share the work takes. A runaway's work (past a
// second) is paused, and still ends.
TEST_F(ScriptLimitsTest, AThreadNeverSeesAnotherHalfwayThroughItsWork) {
    const struct {
        const char* mName;
        double mStep;  // seconds a list entry takes
        bool mbSeenHalfway;
    } cases[] = {
        {"0.6 s of work", 0.0001, false},
        {"2.4 s of work, a runaway", 0.0004, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mName);
        Frame();
        ASSERT_EQ(Run(("step = " + std::to_string(c.mStep) + " list = {} built = 0 halfway = false\n"
                       "ThreadStart(function() WaitForNextFrame()\n"
                       "  local fresh = {} for i = 1, 3000 do fresh[i] = i Advance(step) end list = fresh\n"
                       "  for i = 1, 3000 do list[i] = -i Advance(step) end built = built + 1 end)\n"
                       "ThreadStart(function() for _ = 1, 100 do WaitForNextFrame()\n"
                       "  if #list == 3000 and list[1] < 0 ~= (list[3000] < 0) then halfway = true end end end)")
                          .c_str()),
                  "");
        for (int frame = 0; frame < 100 && Global("built") == "0"; ++frame) Frame();
        EXPECT_EQ(Global("built"), "1");
        EXPECT_EQ(Global("halfway"), c.mbSeenHalfway ? "true" : "false");
        ScriptThread::KillAll(L);
        EXPECT_EQ(mLines.mLines.size(), 0u) << AllLines();
    }
}

// A callback's reference the memory budget refuses (the engine's state is not the running coroutine and has
// no protected call of its own) is "not enough memory" in the script, never an abort; a flood of callbacks by
// name ends the same way, and the frames go on. The honest loop keeps a few callbacks and lets them go.
TEST_F(ScriptLimitsTest, ARefusedCallbackReferenceIsNotEnoughMemoryInTheScript) {
    lua_register(L, "AddByName", &ScriptLimits::Entered<&AddByName>);
    const struct {
        const char* mName;
        const char* mCode;
        bool mbRefused;
    } cases[] = {
        // The name, longer than Lua keeps as one, is copied to look the global up: past the ceiling.
        {"a long name at the ceiling", "AddByName(longName)", true},
        {"a flood by name", "for i = 1, 10000000 do AddByName('OnDone') end", true},
        {"a few by name", "for i = 1, 100 do AddByName('OnDone') end", false},
    };
    ASSERT_EQ(Run("function OnDone() end longName = string.rep('n', 8 * 1024 * 1024)"), "");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mName);
        lua_gc(L, LUA_GCCOLLECT, 0);
        const int64_t held = ScriptLimits::GetLuaBytes() + ChargedBlocks::GetBytes();
        ScriptLimits::SetMemoryBudget(held + 256 * 1024);
        InThread(std::string("result = 'ran' local ok, err = pcall(function() ") + c.mCode +
                 " end) result = tostring(ok) .. ' ' .. tostring(err)");
        ScriptLimits::SetMemoryBudget(ScriptLimits::kDefaultMemoryBudgetMB * kMB);
        EXPECT_EQ(Global("result"), c.mbRefused ? "false not enough memory" : "true nil");
        sNamedCallbacks.Clear();
        Run("stepped = false ThreadStart(function() WaitForNextFrame() stepped = true end)");
        Frame();
        EXPECT_EQ(Global("stepped"), "true");
    }
}

// Unwind(nested): an engine frame holding an uncharged scope and an engine writer's kind, or (nested) a
// nested run, which an error leaves by Lua's longjmp: no destructor runs.
int RaiseThroughEngineFrames(lua_State* L) {
    if (lua_toboolean(L, 1)) {
        alignas(ScriptLimits::Run) static unsigned char storage[sizeof(ScriptLimits::Run)];
        new (storage) ScriptLimits::Run(L, false);
        lua_pushliteral(L, "raised");
        return lua_error(L);
    }
    ChargedBlocks::Scope uncharged(false);
    EngineFileWriter writer(EngineFileWriter::kPreferences);
    lua_pushliteral(L, "raised");
    return lua_error(L);
}

// Probe(): whether the run charges, and the engine-writer kinds it holds.
int ProbeRun(lua_State* L) {
    lua_pushboolean(L, ChargedBlocks::IsCharging());
    lua_pushinteger(L, static_cast<lua_Integer>(EngineFileWriter::Held()));
    return 2;
}

// An error raised through engine frames leaves the run charged and holding no writer kind at the next script
// function, and the run's depth is the entry's own when it ends: the next run is charged, nothing outside a
// run is, and a run holds none of the kinds the engine code around it holds, which it gets back afterwards.
TEST_F(ScriptLimitsTest, AnErrorThroughEngineFramesLeavesTheRunAsItWas) {
    lua_register(L, "Unwind", &RaiseThroughEngineFrames);
    lua_register(L, "Probe", &ScriptLimits::Entered<&ProbeRun>);
    InThread("local ok = pcall(Unwind, false) charged, kinds = Probe()");
    EXPECT_EQ(Global("charged"), "true");
    EXPECT_EQ(Global("kinds"), "0");
    EXPECT_FALSE(ChargedBlocks::IsCharging());
    EXPECT_EQ(EngineFileWriter::Held(), 0u);
    InThread("local ok = pcall(Unwind, true) charged, kinds = Probe()");
    EXPECT_FALSE(ScriptLimits::InRun());
    EXPECT_FALSE(ChargedBlocks::IsCharging());
    EXPECT_EQ(EngineFileWriter::Held(), 0u);
    {
        const EngineFileWriter outer(EngineFileWriter::kCredentials);
        InThread("charged, kinds = Probe()");
        EXPECT_EQ(EngineFileWriter::Held(), static_cast<uint32_t>(EngineFileWriter::kCredentials));
    }
    EXPECT_EQ(Global("charged"), "true");
    EXPECT_EQ(Global("kinds"), "0");
}

// The run state belongs to the thread that runs scripts: a run entered on another thread ends the process.
TEST_F(ScriptLimitsTest, ARunOffTheScriptThreadEndsTheProcess) {
    InThread("x = 1");
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            std::thread other([this] { const ScriptLimits::Run run(L, false); });
            other.join();
        },
        "a script run was entered off the thread that runs scripts");
    GTEST_FLAG_SET(death_test_style, style);
}

// Every C function of the engine a script can reach (globals, library tables, the engine's metatables) is
// entered through the script limits' door: in a run, a text argument past the bound is refused before the
// function runs. Lua's own library functions are not the engine's, and finalizers run in the collector.
struct ReachableFunction {
    std::string mName;
    lua_CFunction mFunction;
    int mRef;  // the value, kept in the registry of the state walked
};

void CollectFunctions(lua_State* S, int table, const std::string& prefix, int depth, std::vector<ReachableFunction>& into) {
    table = lua_absindex(S, table);
    lua_pushnil(S);
    while (lua_next(S, table)) {
        const std::string key = lua_type(S, -2) == LUA_TSTRING ? lua_tostring(S, -2) : "?";
        if (lua_iscfunction(S, -1) && key != "__gc") {
            const lua_CFunction function = lua_tocfunction(S, -1);
            lua_pushvalue(S, -1);
            into.push_back({prefix + key, function, luaL_ref(S, LUA_REGISTRYINDEX)});
        } else if (lua_istable(S, -1) && depth < 2 && key != "_G" && key != "loaded") {
            CollectFunctions(S, -1, prefix + key + ".", depth + 1, into);
        }
        lua_pop(S, 1);
    }
}

TEST_F(ScriptLimitsTest, EveryEngineFunctionAScriptCanReachIsAdmittedAtTheDoor) {
    std::set<lua_CFunction> luas;
    {
        lua_State* plain = luaL_newstate();
        luaL_openlibs(plain);
        std::vector<ReachableFunction> library;
        lua_pushglobaltable(plain);
        CollectFunctions(plain, -1, "", 0, library);
        for (const ReachableFunction& entry : library) luas.insert(entry.mFunction);
        lua_close(plain);
    }
    std::vector<ReachableFunction> found;
    lua_pushglobaltable(L);
    CollectFunctions(L, -1, "", 0, found);
    lua_pop(L, 1);
    for (const char* metatable : {"Vector3", "ScriptObjectMetaTable", "PropertySetMetaTable", "AgentMetaTable",
                                  "ContainerMetaTable", "SymbolMetaTable", "__vhg_RichError"}) {
        luaL_getmetatable(L, metatable);
        if (lua_istable(L, -1)) CollectFunctions(L, -1, std::string(metatable) + ".", 1, found);
        lua_pop(L, 1);
    }
    const std::string text(ScriptLimits::kMaxArgumentBytes + 1, 'x');
    lua_pushlstring(L, text.data(), text.size());
    const int big = luaL_ref(L, LUA_REGISTRYINDEX);
    int checked = 0;
    for (const ReachableFunction& entry : found) {
        if (luas.count(entry.mFunction) != 0 || entry.mName == "Advance") continue;
        ++checked;
        const ScriptLimits::Run run(L, false);
        lua_rawgeti(L, LUA_REGISTRYINDEX, entry.mRef);
        lua_rawgeti(L, LUA_REGISTRYINDEX, big);
        const bool ok = lua_pcall(L, 1, 0, 0) == LUA_OK;
        const std::string message = ok ? "(ran)" : (lua_tostring(L, -1) ? lua_tostring(L, -1) : "");
        lua_settop(L, 0);
        EXPECT_EQ(message, "not enough memory") << entry.mName;
    }
    EXPECT_GT(checked, 300);
}

}  // namespace
