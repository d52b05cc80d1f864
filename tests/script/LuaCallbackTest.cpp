#include <atomic>
#include <thread>

#include "ScriptTestSupport.h"
#include "core/GameEngineEntry.h"
#include "core/QueuedScriptCalls.h"
#include "script/LuaCallback.h"
#include "script/ScriptManagerRuntime.h"

namespace {

class LuaCallbackTest : public ScriptStateTest {
protected:
    void SetUp() override {
        ScriptStateTest::SetUp();
        ASSERT_EQ(Run("log = {} function Note(...) local t = {...} for i = 1, select('#', ...) do "
                      "t[i] = tostring(t[i]) end log[#log + 1] = table.concat(t, ',') end"),
                  "");
    }
    std::string Log() {
        EXPECT_EQ(Run("logText = table.concat(log, '|')"), "");
        return Global("logText");
    }
};

TEST_F(LuaCallbackTest, CallsFromTwoThreadsRunInQueueOrderWithTheirOwnCopies) {
    std::thread a([] { LuaCallback::QueueCallAndDelete(new LuaCallback(String("Note"), String("A"), true)); });
    a.join();
    std::thread b([] { LuaCallback::QueueCallAndDelete(new LuaCallback(String("Note"), 2.5f, 3, 4)); });
    b.join();
    EXPECT_EQ(Log(), "");
    ScriptManager::Update(0.0f);
    EXPECT_EQ(Log(), "A,true|2.5,3,4");
    EXPECT_EQ(LuaCallback::GetQueuedCount(), 0);
}

TEST_F(LuaCallbackTest, ManyAndLargeArgumentsArriveInOrder) {
    // More arguments, and more bytes of values, than a call holds in itself: the later ones are stored apart.
    const String longText(40, 'w');
    LuaCallback::QueueCallAndDelete(new LuaCallback(String("Note"), String("one"), 2, String("three"),
                                                    true, longText, String("six"), 7.5f));
    auto* unrun = new LuaCallback(String("Note"), longText, longText, longText, longText, longText, 1);
    EXPECT_EQ(unrun->GetArgumentCount(), 6);
    delete unrun;  // never pushed: every copy is destroyed where it was stored
    LuaCallback::CallQueued(L);
    EXPECT_EQ(Log(), "one,2,three,true," + std::string(40, 'w') + ",six,7.5");
}

TEST_F(LuaCallbackTest, NamesThatAreNotFunctionsCallNothing) {
    ASSERT_EQ(Run("aNumber = 5"), "");
    LuaCallback::QueueCallAndDelete(new LuaCallback(String(""), String("x")));
    LuaCallback::QueueCallAndDelete(new LuaCallback(String("aNumber"), String("x")));
    LuaCallback::QueueCallAndDelete(new LuaCallback(String("Missing")));
    const int top = lua_gettop(L);
    LuaCallback::CallQueued(L);
    EXPECT_EQ(lua_gettop(L), top);
    EXPECT_EQ(Log(), "");
    EXPECT_EQ(LuaCallback::GetQueuedCount(), 0);
}

// A script function that queues another call through the engine.
int QueueNote(lua_State* L) {
    const char* text = lua_tostring(L, 1);
    {
        LuaCallback::QueueCallAndDelete(new LuaCallback(String("Note"), String(text ? text : "")));
    }
    return 0;
}

TEST_F(LuaCallbackTest, ACallQueuedByARunningCallbackRunsInTheSamePass) {
    lua_register(L, "QueueNote", QueueNote);
    ASSERT_EQ(Run("function First(s) Note('first') QueueNote(s) end"), "");
    LuaCallback::QueueCallAndDelete(new LuaCallback(String("First"), String("second")));
    LuaCallback::CallQueued(L);
    EXPECT_EQ(Log(), "first|second");
}

TEST_F(LuaCallbackTest, ASelfRequeueingCallbackDoesNotHoldTheFrame) {
    lua_register(L, "QueueNote", QueueNote);
    ASSERT_EQ(Run("count = 0 function Again() count = count + 1 QueueNote('x') end function Note() Again() end"),
              "");
    LuaCallback::QueueCallAndDelete(new LuaCallback(String("Again")));
    LuaCallback::CallQueued(L);
    EXPECT_EQ(Global("count"), std::to_string(LuaCallback::kMaxBatchesPerPass));
    EXPECT_EQ(LuaCallback::GetQueuedCount(), 1);
    LuaCallback::Shutdown();
}

TEST_F(LuaCallbackTest, AStringChangedAfterQueueingArrivesUnchanged) {
    String text("before");
    LuaCallback::QueueCallAndDelete(new LuaCallback(String("Note"), text));
    text = String("after");
    LuaCallback::CallQueued(L);
    EXPECT_EQ(Log(), "before");
}

// The engine's entry queues on the script queue once the runtime is installed; a null argument is "".
TEST_F(LuaCallbackTest, EngineQueuedCallsRunInTheNextUpdateThroughTheScriptQueue) {
    ScriptManagerRuntime::Install();
    GameEngine_QueueLuaCall("Note", nullptr);
    GameEngine_QueueLuaCall("Note", "b");
    ScriptManagerRuntime::Uninstall();
    EXPECT_EQ(LuaCallback::GetQueuedCount(), 2);
    EXPECT_EQ(Log(), "");
    ScriptManager::Update(0.0f);
    EXPECT_EQ(Log(), "|b");
}

TEST_F(LuaCallbackTest, ShutdownFreesPendingCallsUnrun) {
    for (int i = 0; i < 3; ++i) LuaCallback::QueueCallAndDelete(new LuaCallback(String("Note"), String("pending")));
    EXPECT_EQ(LuaCallback::GetQueuedCount(), 3);
    LuaCallback::Shutdown();
    EXPECT_EQ(LuaCallback::GetQueuedCount(), 0);
    LuaCallback::CallQueued(L);
    EXPECT_EQ(Log(), "");
}

TEST_F(LuaCallbackTest, ScriptManagerShutdownDropsPendingCalls) {
    LuaCallback::QueueCallAndDelete(new LuaCallback(String("Note"), String("pending")));
    ScriptManager::Shutdown();
    EXPECT_EQ(LuaCallback::GetQueuedCount(), 0);
    ScriptManager::Initialize(false, false);
    L = ScriptManager::GetState();
}

// The worker queues while a callback runs on the main thread; the callback waits (bounded) for the
// worker to report that queueing returned, which could not happen if the pass held the queue's lock.
std::atomic<bool> gWorkerQueued{false};
int WaitForWorker(lua_State* L) {
    bool queued = false;
    {
        std::thread worker([] {
            LuaCallback::QueueCallAndDelete(new LuaCallback(String("Note"), String("worker")));
            gWorkerQueued = true;
        });
        for (int spin = 0; spin < 200000000 && !gWorkerQueued; ++spin) std::this_thread::yield();
        queued = gWorkerQueued;
        if (!queued) worker.detach();
        else worker.join();
    }
    lua_pushboolean(L, queued);
    lua_setglobal(L, "workerQueued");
    return 0;
}

TEST_F(LuaCallbackTest, AWorkerQueueingDuringAPassDoesNotWaitForIt) {
    gWorkerQueued = false;
    lua_register(L, "WaitForWorker", WaitForWorker);
    LuaCallback::QueueCallAndDelete(new LuaCallback(String("WaitForWorker")));
    LuaCallback::CallQueued(L);
    EXPECT_EQ(Global("workerQueued"), "true");
    EXPECT_EQ(Log(), "worker");
}

}  // namespace

namespace {

constexpr int kStressThreads = 4;
constexpr int kStressCalls = 500;
int gNextSeq[kStressThreads];
int gOutOfOrder = 0;
int gDelivered = 0;

int CountCall(lua_State* L) {
    const int thread = static_cast<int>(lua_tointeger(L, 1));
    const int seq = static_cast<int>(lua_tointeger(L, 2));
    if (thread < 0 || thread >= kStressThreads || gNextSeq[thread] != seq) ++gOutOfOrder;
    else ++gNextSeq[thread];
    ++gDelivered;
    return 0;
}

// Workers queue while the main thread runs passes; every call arrives once, in each worker's order.
TEST_F(LuaCallbackTest, StressManyThreadsQueueWhileTheMainThreadRunsPasses) {
    for (int& seq : gNextSeq) seq = 0;
    gOutOfOrder = 0;
    gDelivered = 0;
    lua_register(L, "CountCall", CountCall);
    std::vector<std::thread> workers;
    for (int t = 0; t < kStressThreads; ++t) {
        workers.emplace_back([t] {
            for (int i = 0; i < kStressCalls; ++i) LuaCallback::QueueCallAndDelete(new LuaCallback(String("CountCall"), t, i));
        });
    }
    while (gDelivered < kStressThreads * kStressCalls) {
        LuaCallback::CallQueued(L);
        std::this_thread::yield();
    }
    for (std::thread& worker : workers) worker.join();
    LuaCallback::CallQueued(L);
    EXPECT_EQ(gDelivered, kStressThreads * kStressCalls);
    EXPECT_EQ(gOutOfOrder, 0);
}

}  // namespace

namespace {

int gEngineCalls = 0;
int CountEngineCall(lua_State*) {
    ++gEngineCalls;
    return 0;
}

// Workers queue through the engine's entry while the main thread installs and removes the script
// runtime's call queue and drains both queues: every call arrives exactly once, through one or the other.
TEST_F(LuaCallbackTest, StressEngineCallsWhileTheRuntimeQueueComesAndGoes) {
    gEngineCalls = 0;
    lua_register(L, "CountEngineCall", CountEngineCall);
    std::vector<std::thread> workers;
    for (int t = 0; t < kStressThreads; ++t) {
        workers.emplace_back([] {
            for (int i = 0; i < kStressCalls; ++i) GameEngine_QueueLuaCall("CountEngineCall", "x");
        });
    }
    std::vector<QueuedScriptCalls::Call> kept;
    for (int pass = 0; gEngineCalls + static_cast<int>(kept.size()) < kStressThreads * kStressCalls; ++pass) {
        if (pass % 2) ScriptManagerRuntime::Install();
        else ScriptManagerRuntime::Uninstall();
        LuaCallback::CallQueued(L);
        QueuedScriptCalls::TakeAll(kept);
        std::this_thread::yield();
    }
    for (std::thread& worker : workers) worker.join();
    ScriptManagerRuntime::Uninstall();
    LuaCallback::CallQueued(L);
    QueuedScriptCalls::TakeAll(kept);
    EXPECT_EQ(gEngineCalls + static_cast<int>(kept.size()), kStressThreads * kStressCalls);
}

}  // namespace
