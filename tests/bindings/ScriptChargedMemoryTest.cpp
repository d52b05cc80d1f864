// What scripts make the engine hold is counted where memory is held: every block the engine allocates for a
// script's call is charged to the script memory budget until it is freed. A flood through any script
// function is refused with "not enough memory" once the budget is spent, and the heap then holds no more
// than the budget and a fixed slack; what a script drops or deletes comes back, so a game that makes and
// drops scratch objects every frame is never refused.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "BindingWorld.h"
#include "eventlog/EventLogDiskMgr.h"
#include "eventlog/EventLoggerImpl.h"
#include "eventlog/session/EventLogMgr.h"
#include "eventlog/session/SessionEventLog.h"
#include "eventlog/session/EventLogUploader.h"
#include "foundation/memory/ChargedBlocks.h"
#include "foundation/memory/MacHeap.h"
#include "jobs/EventPool.h"
#include "jobs/JobCallbacks.h"
#include "jobs/JobScheduler.h"
#include "core/SaveLoadManager.h"
#include "resource/ResourceFinder.h"
#include "resource/ResourceFolderRoots.h"
#include "resource/ScriptAskedLoads.h"
#include "script/ScriptLimits.h"

namespace {

constexpr int64_t kMB = 1024 * 1024;

class ScriptChargedMemoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mWorld.Start());
        L = mWorld.L;
        EventPool::Initialize();
        JobScheduler::Initialize(1);
        JobCallbacks::Initialize();
        ASSERT_FALSE(mWorld.StartUserLocation().empty());
        EventLoggerImpl::Install(1700000000);
        EventLogDiskMgr::Initialize();
        EventLogUploader::Initialize();
        EventLogMgr::Initialize();
        mRoom = mWorld.MakeScene("Room");
        mGuard = mWorld.MakeAgent(mRoom, "Guard");
        mSign = mWorld.MakeTextAgent(mRoom, "Sign", BindingWorld::MakeFont("cells.font"));
        mWorld.SetAgentGlobal("guard", mGuard.get());
        mWorld.SetAgentGlobal("sign", mSign.get());
        mProps = BindingWorld::MakePropertySet("p.prop");
        ASSERT_EQ(mWorld.Eval("function OnKey() end function OnDone() end return 1"), "1");
    }
    void TearDown() override {
        ScriptLimits::SetMemoryBudget(ScriptLimits::kDefaultMemoryBudgetMB * kMB);
        mGuard = nullptr;
        mSign = nullptr;
        EventLogMgr::Shutdown();
        EventLogUploader::Shutdown();
        EventLogDiskMgr::Shutdown();
        for (int i = 0; i < 25 && JobCallbacks::Get(); ++i) JobCallbacks::Get()->CallCallbacks(0);
        EventLoggerImpl::Remove();
        // The bundles the sweep's saves locked go before the world's locations do.
        SaveLoadManager::shLastBundle = HandleBase();
        SaveLoadManager::shSavingBundle = HandleBase();
        mWorld.Stop();
        JobCallbacks::Shutdown();
        JobScheduler::Shutdown();
        EventPool::Shutdown();
    }

    // Runs the chunk as the engine runs scripts, inside a run: the engine's work for its calls is charged.
    std::string Charged(const std::string& chunk) {
        ScriptLimits::Run run(L, false);
        return mWorld.Eval(chunk);
    }
    // What the budget counts after a full collection: Lua's blocks and the charged ones.
    int64_t Held() {
        lua_gc(L, LUA_GCCOLLECT, 0);
        return ScriptLimits::GetLuaBytes() + ChargedBlocks::GetBytes();
    }
    // Every live block of the general heap, whoever holds it.
    int64_t Heap() {
        lua_gc(L, LUA_GCCOLLECT, 0);
        return MacHeap::GetNumAllocatedBytes();
    }
    void Room(int64_t room) { ScriptLimits::SetMemoryBudget(Held() + room); }

    BindingWorld mWorld;
    lua_State* L = nullptr;
    Scene* mRoom = nullptr;
    Ptr<Agent> mGuard, mSign;
    Handle<PropertySet> mProps;
};

// Each flood ends in "not enough memory" at a small budget; the heap grew by no more than the room given
// and a fixed slack (one call's worth), whatever the call keeps: callbacks, texts, agents, copies, resources.
// Logged events go to their storage's pages, which leave memory for the disk as they fill: that flood runs
// to its end within the same bound.
TEST_F(ScriptChargedMemoryTest, FloodsAreRefusedAndTheHeapStaysWithinTheBudget) {
    constexpr int64_t kSlack = 6 * kMB;
    const struct {
        const char* mName;
        const char* mCode;
        int64_t mRoom;
        bool mbRefused;
    } cases[] = {
        {"key callbacks by name", "for i = 1, 10000000 do PropertyAddKeyCallback('p.prop', 'k' .. i, 'OnKey') end", 8 * kMB, true},
        {"done-moving callbacks", "for i = 1, 50000000 do PhysicsSetDoneMovingCallback('OnDone') end", 8 * kMB, true},
        {"destroy callbacks", "local f = function() end for i = 1, 50000000 do AgentAddOnDestroyCallback(guard, f) end",
         8 * kMB, true},
        {"texts into agents' sets",
         "local t = string.rep('t', 1024 * 1024) for i = 1, 100000 do "
         "local a = AgentCreate('Shown' .. i, 'Room_Sign_text.prop') TextSet(a, t .. i) end",
         8 * kMB, true},
        // The text needs its room in Lua first; the call is refused at the door.
        {"one text past the argument bound", "TextSet(sign, string.rep('t', 17 * 1024 * 1024))", 40 * kMB, true},
        {"agents with long names", "local n = string.rep('n', 64 * 1024) for i = 1, 100000 do AgentCreate(n .. i, 'p.prop') end",
         8 * kMB, true},
        {"events a script logs",
         "EventLogCreate('facts', {}) for i = 1, 100000 do CreateEventLogEvent('key' .. i, 'value' .. i) end", 8 * kMB, false},
        {"copies kept in the cache",
         "for i = 1, 1000000 do ResourceCopy('logical:<User>/source.prop', 'vhcache:copy' .. i .. '.prop') end", kMB, true},
        {"resources made in memory", "for i = 1, 10000000 do Create('thing' .. i .. '.prop') end", 2 * kMB, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mName);
        Room(c.mRoom);
        const int64_t heap = Heap();
        const int64_t refusals = ScriptLimits::GetMemoryRefusals();
        const std::string result = Charged(c.mCode);
        if (c.mbRefused) {
            EXPECT_NE(result.find("not enough memory"), std::string::npos) << result;
            EXPECT_GT(ScriptLimits::GetMemoryRefusals(), refusals);
        } else {
            EXPECT_EQ(result, "");
        }
        EXPECT_LE(Held(), ScriptLimits::GetMemoryBudget() + kSlack);
        EXPECT_LE(Heap() - heap, std::min<int64_t>(c.mRoom, 8 * kMB) + kSlack);
        // The frames go on.
        mWorld.StepFrame(1.0f / 30.0f);
    }
}

// Made and dropped every frame at the smallest budget a game may set, a thousand sets a frame: sets made in
// memory and deleted (more of them than once ran that budget out), tables, agents made and destroyed.
// Nothing is refused, and after the first frames (names, pools and records the engine keeps for good)
// nothing grows.
TEST_F(ScriptChargedMemoryTest, AnHonestLoopIsNeverRefused) {
    Room(ScriptLimits::kMinMemoryBudgetMB * kMB);
    const int64_t refusals = ScriptLimits::GetMemoryRefusals();
    int64_t charged = 0;
    for (int frame = 0; frame < 25; ++frame) {
        SCOPED_TRACE(frame);
        ASSERT_EQ(Charged("for i = 1, 1000 do local name = 'scratch' .. i .. '.prop' Create(name) "
                          "PropertySet(name, 'value', 'text ' .. i) ResourceDelete(name) end "
                          "local t = {} for i = 1, 1000 do t[i] = {i, tostring(i)} end "
                          "for i = 1, 5 do AgentDestroy(AgentCreate('Scratch' .. i, 'p.prop')) end return 'done'"),
                  "done");
        mWorld.StepFrame(1.0f / 30.0f);
        // The test's own record of console lines ("unloaded: ...") is not the engine's.
        mWorld.ForgetConsoleLines();
        if (frame == 4) charged = ChargedBlocks::GetBytes();
    }
    EXPECT_EQ(ScriptLimits::GetMemoryRefusals(), refusals);
    EXPECT_LT(ChargedBlocks::GetBytes() - charged, 64 * 1024);
}

// What a game makes under new names and drops comes back whole: agents named with a counter, made and
// destroyed (their runtime sets, their property sets' records and script tables), 20,000 of them at the
// smallest budget: never refused, and nothing grows after the first frames.
TEST_F(ScriptChargedMemoryTest, AgentsUnderNewNamesComeBackWhole) {
    Room(ScriptLimits::kMinMemoryBudgetMB * kMB);
    const int64_t refusals = ScriptLimits::GetMemoryRefusals();
    ASSERT_EQ(Charged("made = 0 return 1"), "1");
    int64_t charged = 0, heap = 0;
    for (int frame = 0; frame < 100; ++frame) {
        SCOPED_TRACE(frame);
        ASSERT_EQ(Charged("for i = 1, 200 do made = made + 1 AgentDestroy(AgentCreate('Spawned' .. made, 'p.prop')) end "
                          "return 'done'"),
                  "done");
        mWorld.StepFrame(1.0f / 30.0f);
        mWorld.ForgetConsoleLines();
        if (frame == 9) {
            charged = ChargedBlocks::GetBytes();
            heap = Heap();
        }
    }
    EXPECT_EQ(ScriptLimits::GetMemoryRefusals(), refusals);
    EXPECT_LT(ChargedBlocks::GetBytes() - charged, 64 * 1024);
    EXPECT_LT(Heap() - heap, 256 * 1024);
}

// A game logging for hours into a session log, whose storage and pages the user's folder keeps (the log
// files set up as the shell sets them up): each written page leaves memory once it is on disk, also when a
// frame fills many pages whose writes finish frames later. Fifty thousand events, a thousand a frame (an
// hour at fourteen a second; the budget ran out at fifteen thousand while written pages stayed), are never
// refused at the smallest budget, and the budget's count stays flat.
TEST_F(ScriptChargedMemoryTest, EventsLoggedToTheUserFolderAreNeverRefused) {
    SessionEventLog::CreateDefaultEngineSessionLog();
    ASSERT_TRUE(EventLogDiskMgr::Get()->IsSetUp());
    ASSERT_EQ(Charged("logged = 0 return CreateSessionEventLog('game', {'key'}, {'key'})"), "true");
    Ptr<EventLog_Store> log = EventLogMgr::Get()->GetEventLog(SessionEventLog::GetSessionEventLogNameFromLogName(String("game")));
    ASSERT_TRUE(log);
    ASSERT_NE(log->mhStorage.GetHandleObjectInfo(), nullptr);
    ASSERT_TRUE(log->mhStorage.GetHandleObjectInfo()->GetLocation());  // its pages are written
    Room(ScriptLimits::kMinMemoryBudgetMB * kMB);
    const int64_t refusals = ScriptLimits::GetMemoryRefusals();
    int64_t held = 0;
    for (int frame = 0; frame < 50; ++frame) {
        SCOPED_TRACE(frame);
        ASSERT_EQ(Charged("for i = 1, 1000 do logged = logged + 1 CreateEventLogEvent('key', logged) end return 'done'"),
                  "done");
        mWorld.StepFrame(1.0f / 30.0f);
        JobCallbacks::Get()->CallCallbacks(0);  // the writes finished by the frame's end, as the shell's frame delivers them
        mWorld.ForgetConsoleLines();
        if (frame == 9) held = Held();
    }
    EXPECT_EQ(ScriptLimits::GetMemoryRefusals(), refusals);
    EXPECT_LT(Held() - held, kMB);  // the pages' records; a page left loaded holds five kilobytes
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(mWorld.StartUserLocation()))
        files += entry.path().extension() == ".epage";
    EXPECT_GT(files, 400);
    EXPECT_EQ(files, log->mhStorage.GetObject()->GetPageCount());
    log = nullptr;
}

// What stays loaded because a script asked for it is bounded by the budget: copies of a set of half a
// megabyte, each read once, are unloaded least recently used first past it (copies the game folder keeps
// on disk), and the heap holds the budget's room for them and a slack, however many are read.
TEST_F(ScriptChargedMemoryTest, CopiesOfALargeSetAScriptReadsAreBounded) {
    // The user folder is a writable root, as the shell makes it.
    ResourceFolderRoots::Clear();
    ASSERT_TRUE(ResourceFolderRoots::Add(String((mWorld.StartUserLocation() + "/").c_str()), ResourceFolderRoots::Use::kWrite));
    struct Roots {
        ~Roots() { ResourceFolderRoots::Clear(); }
    } roots;
    ASSERT_EQ(Charged("Create('logical:<User>/big.prop') local t = string.rep('v', 4096) "
                      "local a = 'logical:<User>/big.prop' for i = 1, 128 do PropertyCreate(a, 'k' .. i, 'String', t .. i) end "
                      "return tostring(Save(a))"),
              "true");
    mWorld.StepFrame(1.0f / 30.0f);
    // Copies of its file, as a script's FileCopy makes them.
    Ptr<ResourceConcreteLocation> user = ResourceConcreteLocation::Find(Symbol("<User>/"));
    ASSERT_TRUE(user);
    for (int i = 1; i <= 80; ++i) {
        Ptr<DataStream> source = user->Open(Symbol("big.prop"), eResourceAccess_Read, eResourceOpen_Existing);
        ASSERT_TRUE(source);
        ASSERT_TRUE(ResourceLocationUtil::WriteResource(user, String(("c" + std::to_string(i) + ".prop").c_str()),
                                                        *source, source->GetSize()));
    }
    constexpr int64_t kRoom = 8 * kMB;
    Room(kRoom);
    const int64_t heap = Heap();
    const int64_t refusals = ScriptLimits::GetMemoryRefusals();
    const std::string result = Charged(
        "for i = 1, 80 do "
        "if PropertyGet('logical:<User>/c' .. i .. '.prop', 'k7') == nil then return 'missing ' .. i end end return 'done'");
    EXPECT_EQ(result, "done");
    EXPECT_EQ(ScriptLimits::GetMemoryRefusals(), refusals);
    EXPECT_LE(ScriptAskedLoads::GetBytes(), ScriptLimits::GetMemoryBudget() + kMB);
    EXPECT_LE(Heap() - heap, kRoom + ScriptLimits::GetMemoryBudget() + 4 * kMB);
}

// A set saved and read again keeps its measure: new keys of a megabyte each, every one saved and reverted,
// are refused at the set's bound (16 MB), as they are without the round trip; rewriting one key and
// reverting again and again is never refused and stays flat.
TEST_F(ScriptChargedMemoryTest, ASetSavedAndRevertedKeepsItsMeasure) {
    ResourceFolderRoots::Clear();
    ASSERT_TRUE(ResourceFolderRoots::Add(String((mWorld.StartUserLocation() + "/").c_str()), ResourceFolderRoots::Use::kWrite));
    struct Roots {
        ~Roots() { ResourceFolderRoots::Clear(); }
    } roots;
    ASSERT_EQ(Charged("Create('logical:<User>/grown.prop') Create('logical:<User>/kept.prop') "
                      "text = string.rep('r', 1024 * 1024) return 1"),
              "1");
    Room(ScriptLimits::kMinMemoryBudgetMB * kMB);
    const int64_t heap = Heap();
    const std::string grown = Charged(
        "local a = 'logical:<User>/grown.prop' for i = 1, 40 do "
        "PropertyCreate(a, 'k' .. i, 'String', text .. i) Save(a) Revert(a) end return 'done'");
    EXPECT_NE(grown.find("not enough memory"), std::string::npos) << grown;
    EXPECT_LE(Heap() - heap, 24 * kMB);
    mWorld.StepFrame(1.0f / 30.0f);

    Room(ScriptLimits::kMinMemoryBudgetMB * kMB);
    const int64_t refusals = ScriptLimits::GetMemoryRefusals();
    int64_t held = 0;
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(Charged("local a = 'logical:<User>/kept.prop' for i = 1, 5 do "
                          "PropertyCreate(a, 'k', 'String', text .. i) Save(a) Revert(a) end return 'done'"),
                  "done");
        mWorld.StepFrame(1.0f / 30.0f);
        if (round == 1) held = Held();
    }
    EXPECT_EQ(ScriptLimits::GetMemoryRefusals(), refusals);
    EXPECT_LT(Held() - held, 256 * 1024);
}

// At the highest budget a player may set (2048 MB), texts of 16 MiB kept in agents are refused within the
// budget and its slack: the charged span never runs out first. Untouched charged blocks (addresses, no
// memory) hold all but the last 64 MiB of the budget first, so the texts themselves need only a few
// hundred megabytes.
TEST_F(ScriptChargedMemoryTest, TheHighestBudgetHoldsPastTheOldSpan) {
    constexpr int64_t kBudget = int64_t(ScriptLimits::kMaxMemoryBudgetMB) * kMB;
    ScriptLimits::SetMemoryBudget(kBudget);
    std::vector<void*> filler;
    filler.reserve(200);
    for (int i = 0; i < 160 && Held() < kBudget - 64 * kMB; ++i) {
        ChargedBlocks::Scope charge(true);
        filler.push_back(::operator new(16 * kMB));
    }
    EXPECT_GE(Held(), kBudget - 64 * kMB);
    const int64_t refusals = ScriptLimits::GetMemoryRefusals();
    const std::string result = Charged(
        "local t = string.rep('t', 16 * 1024 * 1024 - 16) for i = 1, 60 do "
        "local a = AgentCreate('Shown' .. i, 'Room_Sign_text.prop') TextSet(a, t .. i) end return 'kept'");
    EXPECT_NE(result.find("not enough memory"), std::string::npos) << result;
    EXPECT_GT(ScriptLimits::GetMemoryRefusals(), refusals);
    EXPECT_LE(Held(), kBudget + kBudget / 8 + 64 * kMB);
    for (void* block : filler) ::operator delete(block);
    mWorld.StepFrame(1.0f / 30.0f);
}

// Functions that end or reset the process, wait on the desktop or the network, or run text as code.
const std::set<std::string> kNotSwept = {
    "EngineQuit", "ResetEngine", "ResetSystemHardware", "BreakIntoDebugger", "DoString", "Execute", "DoLoad",
    "LoadScript", "ToolComm_Connect", "GameComm_Send", "PlatformOpenURL", "PlatformOpenStore",
    "PlatformIsConnectedToInternet", "PlatformMountExternalUserSpace", "PlatformRequestSignIn", "ShowPasswordBox",
    "ShowGenericTextBox", "ShowSignInUI", "ResourceCreateConcreteDirectoryLocation",
    "ResourceCreateConcreteArchiveLocation", "ResourceLocationInjectIntoResourceSystem",
};

// Every registered script function, called again and again with large arguments of every kind it may take
// (texts first, an agent, a set, a table of texts), each at a small budget: whatever it makes the engine
// keep is charged (the main thread keeps no more than the charged blocks, Lua's, what it loaded for the
// bounded list and a few kilobytes), and the heap grows by no more than the budget's room and a fixed slack.
TEST_F(ScriptChargedMemoryTest, EveryScriptFunctionStaysWithinTheBudget) {
    constexpr int64_t kRoom = 2 * kMB;
    constexpr int64_t kSlack = 4 * kMB;
    // What a call may make the main thread keep uncharged, besides what it loads (bounded apart): a few
    // kilobytes. Texts kept in the string heap's own region never grow the general heap. With charging
    // switched off, functions that keep their text arguments (ScriptEnumSetValues, RegisterEventLogForUpload,
    // SyncFsRefreshAsync, SceneAdd) keep 60-530 KB each: the sweep fails then.
    constexpr int64_t kUncountedSlack = 64 * 1024;
    std::vector<std::string> names;
    std::ifstream in(std::string(VH_TEST_DATA_DIR) + "/../../script/data/ScriptFunctionNames.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const std::string name = line.substr(line.find(": ") + 2);
        const std::string plain = name.substr(name.find('.') == std::string::npos ? 0 : name.find('.') + 1);
        if (!kNotSwept.count(plain)) names.push_back(name);
    }
    ASSERT_GT(names.size(), 1000u);
    ASSERT_EQ(mWorld.Eval("big = string.rep('b', 32 * 1024) bigTable = {big, big, x = big} return 1"), "1");
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        Room(kRoom);
        const int64_t heap = Heap();
        const int64_t held = Held();
        const int64_t loaded = ScriptAskedLoads::GetBytes();
        const int64_t thread = MacHeap::GetThreadCount();
        Charged("local f = " + name +
                " if type(f) ~= 'function' then return end "
                "for i = 1, 3 do local text = i .. big "
                "pcall(f, text, text, text) pcall(f, guard, text, text) pcall(f, 'p.prop', text, text) "
                "pcall(f, text, bigTable, i) end");
        // Uncounted is what the main thread, which runs the calls, left allocated beyond what the budget
        // counts; what the calls loaded (or loaded again after the bound unloaded it) is the bound's. Work
        // handed to other threads (loads and saves in flight, of these calls or earlier ones) is theirs.
        const auto uncounted = [&] {
            lua_gc(L, LUA_GCCOLLECT, 0);
            return MacHeap::GetThreadCount() - thread - (Held() - held) - (ScriptAskedLoads::GetBytes() - loaded);
        };
        EXPECT_LE(Heap() - heap, kRoom + kSlack);
        EXPECT_LE(uncounted(), kUncountedSlack);
        mWorld.StepFrame(1.0f / 30.0f);
        mWorld.ForgetConsoleLines();
    }
}

}  // namespace
