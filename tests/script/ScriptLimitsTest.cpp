#include "script/ScriptLimits.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/GameEngine.h"
#include "foundation/Metrics.h"
#include "reflection/Console.h"
#include "reflection/properties/PropertySet.h"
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

// A thread that runs past the budget without waiting is paused for the frame once the frame's share is
// spent, goes on in the next frames while the other threads go on too, and is stopped once it has run for
// the budget across them, with one line naming it.
TEST_F(ScriptLimitsTest, ARunawayThreadIsStoppedAndTheGameGoesOn) {
    Ship("runaway.lua",
         "others = 0\n"
         "runaway = ThreadStart(function() WaitForNextFrame() while true do Advance(0.01) end end)\n"
         "ThreadStart(function() WaitForNextFrame() others = others + 1 WaitForNextFrame() others = others + 1 end)\n");
    ASSERT_TRUE(ScriptManager::DoLoad(String("runaway.lua")));
    // Each check of its hook finds 2.5 s more on the clock: paused in the first two frames, stopped in the third.
    Frame();
    EXPECT_EQ(FirstResult("return ThreadIsRunning(runaway)"), "true");
    EXPECT_EQ(Global("others"), "1");
    Frame();
    EXPECT_EQ(FirstResult("return ThreadIsRunning(runaway)"), "true");
    EXPECT_EQ(Global("others"), "2");
    EXPECT_EQ(mLines.mLines.size(), 0u) << AllLines();
    Frame();
    EXPECT_EQ(FirstResult("return ThreadIsRunning(runaway)"), "false");
    EXPECT_EQ(LinesWith(std::string("script thread runaway.lua:2 ") + kStopLine), 1) << AllLines();
    EXPECT_EQ(ScriptThread::Count(), 0);
    EXPECT_EQ(mLines.mLines.size(), 1u) << AllLines();
}

// A heartbeat that started behind forty runaways (all of them waited first) steps in every frame: each frame
// gives the threads its share, a runaway running when it is spent is paused where it is and each one after
// it at its hook's first check, so no frame waits for a whole budget. Every runaway is still stopped with the
// budget's error, once it has run for the budget over many frames.
TEST_F(ScriptLimitsTest, AHeartbeatBehindFortyRunawaysStepsEveryFrame) {
    ScriptLimits::SetTimeBudget(1.0);
    const int64_t stopsBefore = ScriptLimits::GetTimeStops();
    // Each check of a runaway's hook finds a hundredth of a second more on the clock.
    Run("beats = 0\n"
        "for i = 1, 40 do ThreadStart(function() WaitForNextFrame() while true do Advance(0.00004) end end) end\n"
        "ThreadStart(function() while true do WaitForNextFrame() beats = beats + 1 end end)");
    int frames = 0;
    int firstStop = 0;
    double longest = 0.0;
    for (; frames < 400 && ScriptThread::Count() > 1; ++frames) {
        const uint64_t before = mClock.mTicks;
        Frame();
        longest = std::max(longest, static_cast<double>(mClock.mTicks - before) * 1e-9);
        ASSERT_EQ(Global("beats"), std::to_string(frames + 1)) << "frame " << frames + 1;
        if (firstStop == 0 && ScriptLimits::GetTimeStops() > stopsBefore) firstStop = frames + 1;
    }
    EXPECT_EQ(ScriptThread::Count(), 1);
    EXPECT_EQ(ScriptLimits::GetTimeStops() - stopsBefore, 40);
    EXPECT_EQ(LinesWith("stopped: it ran past the time budget of 1 s without waiting"), 40) << AllLines();
    // No runaway was stopped before it had run for the budget over frames, and no frame took a budget.
    EXPECT_GE(firstStop, 10);
    EXPECT_LT(longest, 0.6);
    ScriptThread::KillAll(L);
}

// A thread paused for the frame goes on from where it was, in the next frames, whatever it was in: a pcall,
// the engine's xpcall, a metamethod. Where the coroutine cannot yield (under table.sort's comparator, in a
// coroutine of the script's own) it is not paused and runs on in the same frame, as before.
TEST_F(ScriptLimitsTest, APausedThreadGoesOnWhereItWas) {
    // 20 checks of a hundredth of a second each: four frames' shares.
    const std::string work = "local s = 0 for i = 1, 20000 do Advance(0.00001) s = s + i end return s";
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mName);
        Run("result = nil");
        Run(("ThreadStart(function() WaitForNextFrame() " + c.mCode + " end)").c_str());
        const int frames = FramesUntilNoThreads(20);
        EXPECT_EQ(Global("result"), "200010000");
        if (c.mbPaused) {
            EXPECT_GE(frames, 3);
        } else {
            EXPECT_EQ(frames, 1);
        }
        EXPECT_EQ(mLines.mLines.size(), 0u) << AllLines();
    }
}

// A thread that waits keeps its turn in every frame however many threads run away after it, and threads
// that are slow but wait (together past the budget in every frame) never hold the threads after them for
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
         "for i = 1, 3 do ThreadStart(function() while true do WaitForNextFrame() Advance(2) for _ = 1, 3000 do end end end) end",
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

}  // namespace
