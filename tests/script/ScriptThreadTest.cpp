#include "script/ScriptThread.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Metrics.h"
#include "foundation/services/ThreadPool.h"
#include "reflection/Console.h"
#include "reflection/properties/PropertySet.h"
#include "script/LUAFunction.h"
#include "ScriptTestSupport.h"

namespace {

class ScriptThreadTest : public ScriptStateTest {
protected:
    void SetUp() override {
        ScriptStateTest::SetUp();
        mFrameTime = Metrics::mFrameTime;
        mFrameNum = Metrics::mFrameNum;
    }
    void TearDown() override {
        Metrics::mFrameTime = mFrameTime;
        Metrics::mFrameNum = mFrameNum;
        ScriptStateTest::TearDown();
    }
    // One frame of the script runtime.
    void Frame(float seconds) {
        Metrics::mFrameTime = seconds;
        ++Metrics::mFrameNum;
        ScriptManager::Update(seconds);
        L = ScriptManager::GetState();
    }
    ScriptThread* Thread(const char* global) {
        lua_getglobal(L, global);
        ScriptThread* thread = ScriptThread::GetThread(L, -1);
        lua_pop(L, 1);
        return thread;
    }
    float mFrameTime = 0.0f;
    int32_t mFrameNum = 0;
};

TEST_F(ScriptThreadTest, ATimedSleepEndsWhenTheFrameTimesAddUp) {
    ASSERT_EQ(Run("ThreadStart(function() Sleep(0.5); done = true end)"), "");
    Frame(0.25f);
    EXPECT_EQ(Global("done"), "nil");
    Frame(0.25f);
    EXPECT_EQ(Global("done"), "true");
    EXPECT_EQ(ScriptThread::Count(), 0);
}

TEST_F(ScriptThreadTest, WakeValuesReachAPausedThreadWhenItRunsAgain) {
    ASSERT_EQ(Run("t = ThreadStart(function() x, y = Yield(); finished = true end)"), "");
    ScriptThread* thread = Thread("t");
    ASSERT_NE(thread, nullptr);
    thread->Pause();
    thread->Sleep();
    lua_pushinteger(L, 1);
    lua_pushstring(L, "two");
    thread->Wake(L, 2);
    EXPECT_EQ(lua_gettop(L), 0);
    Frame(0.1f);
    EXPECT_EQ(Global("finished"), "nil");  // still paused
    thread->Unpause();
    EXPECT_EQ(Global("finished"), "nil");  // the values wait for the update
    Frame(0.1f);
    EXPECT_EQ(Global("finished"), "true");
    EXPECT_EQ(Global("x"), "1");
    EXPECT_EQ(Global("y"), "two");
}

TEST_F(ScriptThreadTest, AKilledThreadIsNeverResumed) {
    ASSERT_EQ(Run("t = ThreadStart(function() Yield(); resumed = true end)\n"
                  "ThreadSleep(t); ThreadKill(t)\n"
                  "running, sleeping = ThreadIsRunning(t), ThreadIsSleeping(t)\n"
                  "ThreadWake(t)"),
              "");
    EXPECT_EQ(Global("resumed"), "nil");
    EXPECT_EQ(Global("running"), "false");
    EXPECT_EQ(Global("sleeping"), "true");  // paused when killed, until the update destroys it
    ScriptThread* thread = Thread("t");
    ASSERT_NE(thread, nullptr);
    thread->Wake();
    lua_pushinteger(L, 1);
    thread->Wake(L, 1);
    EXPECT_EQ(lua_gettop(L), 0);
    Frame(0.1f);
    EXPECT_EQ(Global("resumed"), "nil");
    EXPECT_EQ(Thread("t"), nullptr);  // destroyed: the handle no longer resolves
    EXPECT_EQ(Run("assert(ThreadIsRunning(t) == false and ThreadIsSleeping(t) == false)"), "");
}

TEST_F(ScriptThreadTest, AForgedHandleDoesNotResolve) {
    ASSERT_EQ(Run("t = ThreadStart(function() Yield() end)\n"
                  "forged = setmetatable({t[1], t[2]}, getmetatable(t))\n"
                  "ok = ThreadIsRunning(t) and not ThreadIsRunning(forged)"),
              "");
    EXPECT_EQ(Global("ok"), "true");
}

TEST_F(ScriptThreadTest, StatusDescriptions) {
    ASSERT_EQ(Run("t = ThreadStart(function() Sleep(2) end); ThreadSleep(t)\n"
                  "f = ThreadStart(function() WaitForNextFrame() end)\n"
                  "d = ThreadStart(function() end)"),
              "");
    EXPECT_EQ(Thread("t")->GetStatusDescription(), String("sleeping for 2.000000 seconds, paused (1)"));
    EXPECT_EQ(Thread("f")->GetStatusDescription(), String("waiting for next frame"));
    EXPECT_EQ(Thread("d")->GetStatusDescription(), String("stopped"));
}

// A threaded handler whose work waits for the test to let it finish.
class GatedHandler : public ScriptSleepHandlerThreaded {
public:
    GatedHandler(std::atomic<int>& deleted, Event& gate)
        : ScriptSleepHandlerThreaded(eThreadPool_HTTP), mDeleted(deleted), mGate(gate) {}
    ~GatedHandler() override {
        EXPECT_TRUE(mWorkDone.load());
        ++mDeleted;
    }
    void Run() override {
        mGate.Wait();
        mWorkDone = true;
    }
    void PushResult(lua_State* L) override { lua_pushstring(L, "handled"); }

private:
    std::atomic<int>& mDeleted;
    Event& mGate;
    std::atomic<bool> mWorkDone{false};
};

TEST_F(ScriptThreadTest, AKilledThreadsRunningHandlerIsDeletedAfterItsWork) {
    ThreadPool::Initialize();
    constexpr int kThreads = 16;
    std::atomic<int> deleted{0};
    Event gate;
    ASSERT_EQ(Run("threads = {}\n"
                  "for i = 1, 16 do threads[i] = ThreadStart(function() results = (results or 0) + 1; r = Yield() end) end"),
              "");
    lua_getglobal(L, "threads");
    for (int i = 1; i <= kThreads; ++i) {
        lua_rawgeti(L, -1, i);
        ScriptThread* thread = ScriptThread::GetThread(L, -1);
        lua_pop(L, 1);
        ASSERT_NE(thread, nullptr);
        auto* handler = new GatedHandler(deleted, gate);
        thread->SleepOnHandler(handler);
        ASSERT_TRUE(handler->Start());
        if (i % 2 == 0) thread->Kill(L);
    }
    lua_settop(L, 0);
    Frame(0.1f);
    EXPECT_EQ(deleted.load(), 0);  // the work still runs
    EXPECT_EQ(ScriptThread::Count(), kThreads / 2);
    gate.Signal();
    for (ScriptSleepHandler* zombie : ScriptThread::ZombieHandlers()) ASSERT_TRUE(zombie->WaitForWork(10000));
    for (ScriptThread* thread : ScriptThread::GetThreads()) ASSERT_TRUE(thread->WaitForHandlerWork(10000));
    Frame(0.1f);
    EXPECT_EQ(ScriptThread::Count(), 0);
    EXPECT_TRUE(ScriptThread::ZombieHandlers().empty());
    EXPECT_EQ(deleted.load(), kThreads);
    EXPECT_EQ(Global("r"), "handled");
    ScriptManager::Shutdown();
    ThreadPool::Shutdown();
}

TEST_F(ScriptThreadTest, ThreadFunctionEdges) {
    struct Case {
        const char* setup;
        int frames;
        const char* check;
    };
    const Case cases[] = {
        {"t = ThreadStart(function() end)", 0, "ThreadIsRunning(t) == false"},
        {"n = select('#', ThreadStart(5))", 0, "n == 0"},
        {"Sleep(3); after = true", 0, "after"},
        {"ThreadStart(function() Sleep(0); r = true end); early = r", 1, "early == nil and r"},
        {"t = ThreadStart(function() Yield() end); ThreadWake(t); ThreadSleep(t); s = ThreadIsSleeping(t)", 0,
         "s == false"},
        {"t1 = ThreadStart(function() WaitForNextFrame() end)\n"
         "t2 = ThreadStart(function() Yield() end); ThreadSleep(t2)\n"
         "ThreadStart(function() s3 = ThreadIsSleeping(GetCurrentThread()) end)",
         0, "ThreadIsSleeping(t1) and ThreadIsSleeping(t2) and s3 == false"},
        {"t = ThreadStart(function() WaitForNextFrame(); n = 1 end); same = n", 1, "same == nil and n == 1"},
        {"t = ThreadStart(function() Yield() end); before = GetNumExecutingThreads(); ThreadKill(t)", 0,
         "GetNumExecutingThreads() == before - 1"},
        {"a, b = ThreadSleepAll(1, 2)", 0, "a == 1 and b == 2"},
        {"x, y = GetCurrentThread(7)", 0, "x == 7 and y == nil"},
        {"ThreadStart(function() ThreadKill(GetCurrentThread()); Yield(); after = true end)", 2, "after == nil"},
        {"ThreadStart(function() WaitForCallbacks(); cb = true end)", 2, "cb == nil"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setup);
        ScriptManager::Initialize(false, false);
        L = ScriptManager::GetState();
        ASSERT_EQ(Run(c.setup), "");
        for (int i = 0; i < c.frames; ++i) Frame(0.1f);
        EXPECT_EQ(Run((std::string("assert(") + c.check + ")").c_str()), "");
    }
}

// A C function between a wait and the thread's coroutine (a sort comparator, a metamethod called from C,
// a gsub callback) means the coroutine cannot yield there: the wait reports, leaves the thread as it
// was, and the script goes on.
TEST_F(ScriptThreadTest, AWaitWhereTheThreadCannotYieldLeavesItRunning) {
    ConsoleBase console;
    ConsoleBase* previous = ConsoleBase::pgCon;
    ConsoleBase::pgCon = &console;
    const char* const waits[] = {"Sleep(1000)", "WaitForNextFrame()", "WaitForCallbacks()", "Yield()"};
    const char* const contexts[] = {
        "table.sort({3, 1, 2}, function(a, b) %s return a < b end)",
        "pcall(table.sort, {3, 1, 2}, function(a, b) %s return a < b end)",
        "tostring(setmetatable({}, {__tostring = function() %s return 'x' end}))",
        "string.gsub('ab', '.', function() %s end)",
    };
    for (const char* wait : waits) {
        for (const char* context : contexts) {
            char call[256];
            std::snprintf(call, sizeof call, context, wait);
            SCOPED_TRACE(call);
            ScriptManager::Initialize(false, false);
            L = ScriptManager::GetState();
            console.mpCategory = nullptr;
            const std::string script = std::string("t = ThreadStart(function() ") + call +
                                       " reached = true Yield() resumed = true end)";
            ASSERT_EQ(Run(script.c_str()), "");
            EXPECT_EQ(Global("reached"), "true");
            EXPECT_STREQ(console.mpCategory, "ScriptError");
            ScriptThread* thread = Thread("t");
            ASSERT_NE(thread, nullptr);
            EXPECT_FALSE(thread->IsDead());
            EXPECT_EQ(thread->GetFlags() & ScriptThread::eWaitFlags, 0);
            EXPECT_EQ(thread->GetStatusDescription(), String("yielded"));
            Frame(0.1f);
            EXPECT_EQ(Global("resumed"), "true");
        }
    }
    ConsoleBase::pgCon = previous;
}

// A wait inside a protected call from a script, or passed through one, still waits.
TEST_F(ScriptThreadTest, WaitsThroughAProtectedCallStillWait) {
    ASSERT_EQ(Run("ThreadStart(function() pcall(WaitForNextFrame) a = true end)\n"
                  "ThreadStart(function() pcall(function() Sleep(0.15) end) b = true end)\n"
                  "t = ThreadStart(function() ok, x, y = pcall(Yield) end)"),
              "");
    EXPECT_EQ(Global("a"), "nil");
    EXPECT_EQ(Global("b"), "nil");
    lua_pushinteger(L, 1);
    lua_pushstring(L, "two");
    Thread("t")->Wake(L, 2);
    EXPECT_EQ(FirstResult("return ok and x == 1 and y == 'two'"), "true");
    Frame(0.1f);
    EXPECT_EQ(Global("a"), "true");
    EXPECT_EQ(Global("b"), "nil");
    Frame(0.1f);
    EXPECT_EQ(Global("b"), "true");
}

TEST_F(ScriptThreadTest, WaitForCallbacksEndsAfterAPass) {
    ASSERT_EQ(Run("ThreadStart(function() WaitForCallbacks(); cb = true end)"), "");
    Frame(0.1f);
    EXPECT_EQ(Global("cb"), "nil");
    PropertySet::UpdatePropertyChanges();
    Frame(0.1f);
    EXPECT_EQ(Global("cb"), "true");
}

// A thread that a waiting thread starts in its last step is stepped in the same pass, though every thread
// that waited in the last pass has had its step (and one of them is gone).
TEST_F(ScriptThreadTest, AThreadStartedInAPassStepsInIt) {
    ASSERT_EQ(Run("ThreadStart(function() while true do WaitForNextFrame() end end)\n"
                  "ThreadStart(function() WaitForNextFrame(); WaitForNextFrame()\n"
                  "  ThreadStart(function() while true do n = (n or 0) + 1; Yield() end end) end)"),
              "");
    Frame(0.1f);
    EXPECT_EQ(Global("n"), "nil");
    Frame(0.1f);
    EXPECT_EQ(Global("n"), "2");  // its first run, then its step in the pass
    Frame(0.1f);
    EXPECT_EQ(Global("n"), "3");
    EXPECT_EQ(ScriptThread::Count(), 2);
}

TEST_F(ScriptThreadTest, ExecuteRunsTextInAThread) {
    EXPECT_EQ(ScriptManager::Execute(String("this is not lua")), std::vector<String>{String("FAILED")});
    EXPECT_EQ(ScriptManager::Execute(String("return 1, 2")), (std::vector<String>{String("1"), String("2")}));
    EXPECT_EQ(ScriptManager::Execute(String("return setmetatable({}, {__tostring = function() return 'T' end})")),
              std::vector<String>{String("T")});
    EXPECT_TRUE(ScriptManager::Execute(String("error('dropped')")).empty());
    EXPECT_TRUE(ScriptManager::Execute(String("Sleep(1); later = true")).empty());
    EXPECT_EQ(ScriptThread::Count(), 1);
    Frame(1.0f);
    EXPECT_EQ(Global("later"), "true");
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(ScriptThreadTest, CallsByNameAndReference) {
    ASSERT_EQ(Run("function Greet(a, b) greeted = a .. (b or '') end; NotAFunction = 3"), "");
    EXPECT_TRUE(ScriptManager::ExistFunction(String("Greet")));
    EXPECT_FALSE(ScriptManager::ExistFunction(String("NotAFunction")));
    EXPECT_FALSE(ScriptManager::ExistFunction(String("")));
    ScriptManager::CallFunction(String("NotAFunction"));
    EXPECT_EQ(lua_gettop(L), 0);
    const int ref = ScriptManager::ReferenceFunction(String("Greet"));
    ASSERT_NE(ref, 0);
    EXPECT_EQ(ScriptManager::ReferenceFunction(String("Missing")), 0);
    ScriptManager::CallFunction(ref, String("a"), String("b"));
    EXPECT_EQ(Global("greeted"), "ab");
    ScriptManager::CallFunctionNoThread(ref, String("c"));
    EXPECT_EQ(Global("greeted"), "c");
    ScriptManager::UnReferenceFunction(ref);
    lua_newtable(L);
    lua_setglobal(L, "ATable");
    const int tableRef = ScriptManager::ReferenceFunction(String("ATable"));
    EXPECT_NE(tableRef, 0);
    ScriptManager::UnReferenceFunction(tableRef);
    EXPECT_EQ(lua_gettop(L), 0);
}

int luaCaptureStack(lua_State* L) {
    const String trace = ScriptManager::GetCurrentStack(L);
    lua_pushlstring(L, trace.c_str(), trace.size());
    return 1;
}

TEST_F(ScriptThreadTest, StackTracesNameEachLevel) {
    lua_register(L, "CaptureStack", luaCaptureStack);
    ASSERT_EQ(Run("function Outer() return CaptureStack() end\ntrace = Outer()"), "");
    const std::string trace = Global("trace");
    EXPECT_EQ(trace.rfind("stack trace:\n", 0), 0u) << trace;
    EXPECT_NE(trace.find("   0 [C]: in function \"CaptureStack\""), std::string::npos) << trace;
    EXPECT_NE(trace.find(":1: in function \"Outer\""), std::string::npos) << trace;
    EXPECT_NE(trace.find("in main chunk"), std::string::npos) << trace;
}

}  // namespace

#include "script/ScriptManagerRuntime.h"

namespace {

TEST_F(ScriptThreadTest, TheEngineRuntimeCallsGlobalsByBareName) {
    ScriptManagerRuntime::Install();
    ScriptRuntime* runtime = ScriptRuntime::Get();
    ASSERT_EQ(Run("function Take(v) taken = v end"), "");
    runtime->CallFunction(String("Take"), String("x'); injected = ('"));
    EXPECT_EQ(Global("taken"), "x'); injected = ('");
    EXPECT_EQ(Global("injected"), "nil");
    runtime->CallFunctionWithBool(String("Take"), true);
    EXPECT_EQ(Global("taken"), "true");
    runtime->CallFunction(String("Take(1) --"), String("y"));  // not a global name: nothing runs
    EXPECT_EQ(Global("taken"), "true");
    EXPECT_TRUE(runtime->ExistFunction(String("Take")));
    EXPECT_EQ(lua_gettop(L), 0);
    ScriptRuntime::Install(nullptr);
}

}  // namespace

namespace {

// A completion source standing in for a playback controller.
class TestWaitSource : public ScriptWaitSource {
public:
    bool AddCompletionWaiter(ScriptThread* thread) override {
        if (mbOver) return false;
        mWaiters.push_back(thread);
        return true;
    }
    void RemoveCompletionWaiter(ScriptThread* thread) override { std::erase(mWaiters, thread); }
    String GetWaitName() const override { return String("walk"); }
    void Complete() {
        mbOver = true;
        const std::vector<ScriptThread*> waiters = mWaiters;
        for (ScriptThread* thread : waiters) thread->WaitSourceCompleted(this);
    }
    std::vector<ScriptThread*> mWaiters;
    bool mbOver = false;
};

TestWaitSource* spSource = nullptr;

int luaWaitOnTestSource(lua_State* L) {
    lua_settop(L, 0);
    return ScriptThread::WaitOnController(L, spSource);
}

TEST_F(ScriptThreadTest, ACompletedSourceResumesItsThreadAtOnce) {
    TestWaitSource source;
    spSource = &source;
    lua_register(L, "WaitOnTestSource", luaWaitOnTestSource);
    ASSERT_EQ(Run("a = ThreadStart(function() WaitOnTestSource(); doneA = true end)\n"
                  "b = ThreadStart(function() WaitOnTestSource(); doneB = true end)\n"
                  "c = ThreadStart(function() WaitOnTestSource(); doneC = true end)\n"
                  "ThreadSleep(b); ThreadKill(c)"),
              "");
    EXPECT_EQ(Thread("a")->GetStatusDescription(), String("waiting on controller \"walk\""));
    EXPECT_EQ(source.mWaiters.size(), 2u);  // the killed thread left
    Frame(0.1f);
    EXPECT_EQ(Global("doneA"), "nil");
    source.Complete();
    EXPECT_EQ(Global("doneA"), "true");  // at once, before any update
    EXPECT_EQ(Global("doneB"), "nil");   // paused: its wait ended, it stays paused
    EXPECT_EQ(Run("ThreadWake(b)"), "");
    EXPECT_EQ(Global("doneB"), "true");
    EXPECT_EQ(Global("doneC"), "nil");
    EXPECT_TRUE(source.mWaiters.empty());
    spSource = nullptr;
}

// The coroutine each call to Seen runs in. Each is anchored in the registry, so no two distinct
// coroutines of a test share an address: the same pointer twice is the same coroutine reused.
std::vector<lua_State*> sSeen;
int luaSeen(lua_State* L) {
    sSeen.push_back(L);
    lua_pushthread(L);
    luaL_ref(L, LUA_REGISTRYINDEX);
    return 0;
}

int luaCallInner(lua_State*) {
    ScriptManager::CallFunction(String("Inner"));
    return 0;
}

// The coroutines seen, as letters in order of first appearance ("ABA": the first coroutine again).
std::string SeenPattern() {
    std::vector<lua_State*> distinct;
    std::string pattern;
    for (lua_State* state : sSeen) {
        size_t at = 0;
        while (at < distinct.size() && distinct[at] != state) ++at;
        if (at == distinct.size()) distinct.push_back(state);
        pattern += static_cast<char>('A' + at);
    }
    return pattern;
}

TEST_F(ScriptThreadTest, CallbacksReuseOnlyCoroutinesThatFinishedAndAreFree) {
    struct Case {
        const char* name;
        std::vector<const char*> steps;  // script functions called through a callback; "frame": a frame
        const char* pattern;
    };
    const Case cases[] = {
        {"a finished coroutine is reused", {"Finishes", "Finishes"}, "AA"},
        {"one that errored is not", {"Fails", "Fails"}, "AB"},
        {"one whose handle was made is not", {"KeepsHandle", "frame", "Finishes"}, "AB"},
        {"a waiting one only once it finished",
         {"Finishes", "Waits", "Finishes", "frame", "Finishes"},
         "AABAA"},
        {"nested calls run in different ones", {"Outer", "Outer"}, "ABAABA"},
    };
    lua_register(L, "Seen", luaSeen);
    lua_register(L, "CallInner", luaCallInner);
    ASSERT_EQ(Run("function Finishes() Seen() end\n"
                  "function Fails() Seen() local missing = nil; return missing.field end\n"
                  "function KeepsHandle() Seen() kept = GetCurrentThread() end\n"
                  "function Waits() Seen() WaitForNextFrame() Seen() end\n"
                  "function Inner() Seen() end\n"
                  "function Outer() Seen() CallInner() Seen() end"),
              "");
    for (const Case& c : cases) {
        sSeen.clear();
        for (const char* step : c.steps) {
            if (std::string(step) == "frame") {
                Frame(0.1f);
                continue;
            }
            LUAFunction callback{String(step)};
            callback.Call(nullptr, nullptr);
        }
        EXPECT_EQ(SeenPattern(), c.pattern) << c.name;
        EXPECT_EQ(lua_gettop(L), 0) << c.name;
    }
    sSeen.clear();
}

// Whether the thread GetThread finds for the running coroutine is the one the registry holds for it.
int luaThreadAsRegistered(lua_State* L) {
    ScriptThread* found = ScriptThread::GetThread(L);
    lua_pushthread(L);
    lua_rawget(L, LUA_REGISTRYINDEX);
    void* registered = lua_islightuserdata(L, -1) ? lua_touserdata(L, -1) : nullptr;
    lua_pop(L, 1);
    lua_pushboolean(L, found != nullptr && found == registered);
    return 1;
}

int luaCallByName(lua_State* L) {
    ScriptManager::CallFunction(String(luaL_checkstring(L, 1)));
    return 0;
}

// A running thread finds itself again after runs nested in it: a callback whose thread finished and was
// destroyed, one that took over that coroutine and waits, a thread started from it; a plain coroutine
// it resumes is no thread.
TEST_F(ScriptThreadTest, AThreadFindsItselfAfterNestedRuns) {
    lua_register(L, "Seen", luaSeen);
    lua_register(L, "ThreadAsRegistered", luaThreadAsRegistered);
    lua_register(L, "CallByName", luaCallByName);
    sSeen.clear();
    ASSERT_EQ(Run("checks = {}\n"
                  "local function Check(name) if not ThreadAsRegistered() then checks[#checks + 1] = name end end\n"
                  "function Finishes() Seen() Check('finishes') end\n"
                  "function Waits() Seen() Check('waits') WaitForNextFrame() Seen() Check('waits resumed') end\n"
                  "outer = ThreadStart(function()\n"
                  "  me = GetCurrentThread() Check('outer')\n"
                  "  plain = coroutine.wrap(function() return GetCurrentThread() end)()\n"
                  "  CallByName('Finishes') Check('after finishes')\n"
                  "  CallByName('Waits') Check('after waits')\n"
                  "  inner = ThreadStart(function() Check('inner') Yield() Check('inner resumed') end)\n"
                  "  Check('after inner') sameOuter = GetCurrentThread() == me and me ~= inner\n"
                  "  WaitForNextFrame() Check('outer resumed') outerDone = true\n"
                  "end)"),
              "");
    EXPECT_EQ(SeenPattern(), "AA");  // the waiting callback took over the finished one's coroutine
    ASSERT_NE(Thread("outer"), nullptr);
    ASSERT_NE(Thread("inner"), nullptr);
    EXPECT_EQ(Thread("outer")->GetStatusDescription(), String("waiting for next frame"));
    EXPECT_EQ(Thread("inner")->GetStatusDescription(), String("yielded"));
    EXPECT_EQ(ScriptThread::Count(), 3);
    Frame(0.1f);
    EXPECT_EQ(SeenPattern(), "AAA");
    EXPECT_EQ(Global("outerDone"), "true");
    EXPECT_EQ(FirstResult("return sameOuter and me == outer and plain == nil"), "true");
    EXPECT_EQ(FirstResult("return table.concat(checks, ', ')"), "");
    EXPECT_EQ(ScriptThread::Count(), 0);
    sSeen.clear();
}

}  // namespace
