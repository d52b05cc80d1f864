#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "animation/PlaybackController.h"
#include "core/GameEngineCommand.h"
#include "core/GameEngineEntry.h"
#include "core/SaveLoadManager.h"
#include "dialog/DlgUtils.h"
#include "eventlog/EventLog_Store.h"
#include "eventlog/EventStorage.h"
#include "GameEngineTestSupport.h"
#include "../support/FreshProcess.h"
#include "foundation/memory/MacHeap.h"
#include "jobs/MainThreadActions.h"
#include "net/Http.h"
#include "jobs/MTQueuedAction.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "reflection/properties/PropertySet.h"
#include "render/RenderFrameUpdateList.h"
#include "render/RenderGeometry.h"
#include "resource/AsyncLoadManager.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/ResourceDirectory.h"
#include "resource/ResourceFinder.h"
#include "resource/ResourcePatchSet.h"
#include "stream/Blowfish.h"
#include "stream/DataStreamCacheManager.h"

using namespace enginetest;

namespace {

class EngineLifecycleTest : public ::testing::Test {
protected:
    void SetUp() override {
        GameEngineTestAccess::ResetProcessState();
        GameEngine::smJobGroupCount = 1;
        GameEngine::mbSuspendGameLoop = false;
        GameEngine::mbRequestedQuit = false;
        GameEngine::mbDoPostUpdateScriptCall = false;
        // A fresh process has no thread system yet.
        if (Thread::IsInitialized()) Thread::Shutdown();
        RenderDevice::mbReInitializeDevice = false;
        RenderDevice::mbEnableRendering = true;
        RenderDevice::mbWindowed = false;
        RenderDevice::mRenderDelayFrames = 0;
        TimeStamp::SetTimeSource(&mClock);
        Metrics::mFrameNum = 0;
        Metrics::mScale = 1.0f;
        Metrics::mMinFrameTime = 0.0f;
        Metrics::mFrameStamp = mClock.mNanoseconds.load();
        Metrics::smpIsApplicationPaused = nullptr;
        // The HTTP facade's steps, installed as the shell installs them.
        Http::InstallEngineServices();
    }
    void TearDown() override {
        GameEngine::SetReset(false);
        GameEngine::Shutdown();
        Http::InstallEngineServices(false);
        delete GameEngine::spGW;
        GameEngine::spGW = nullptr;
        GameWindow::spCreatePlatformWindow = nullptr;
        GameRender::spRenderFrame = &GameRender::RenderFrame;
        ScriptRuntime::Install(nullptr);
        VHPlatform::SetInstance(nullptr);
        Metrics::smpIsApplicationPaused = nullptr;
        Metrics::mScale = 1.0f;
        TimeStamp::SetTimeSource(nullptr);
        std::vector<QueuedScriptCalls::Call> drop;
        QueuedScriptCalls::TakeAll(drop);
    }

    void Start() { GameEngine_Start("", nullptr, nullptr, nullptr); }
    // The engine's master preference set (while the engine runs).
    static PropertySet& Prefs() { return *GameEngine::GetPreferences(); }
    // One frame after `seconds` of clock time.
    void Frame(double seconds = 1.0 / 30.0) {
        mClock.Advance(seconds);
        GameEngine_Loop();
    }

    ManualClock mClock;
    // Outlives TearDown, whose shutdown still calls the installed runtime.
    RecordingScriptRuntime runtime;
    CountingPlatform platform;
};

// The committed tables hold the calls of each sequence in order, hooks marked "(not built)".
TEST_F(EngineLifecycleTest, StartUpAndShutdownFollowTheGoldenTables) {
    GameWindow::spCreatePlatformWindow = &TestWindow::Create;  // stands in for the platform's window
    StepRecorder steps;
    Start();
    EXPECT_EQ(steps.Section("Initialize2"), LoadTable("Initialize2.txt"));
    EXPECT_EQ(steps.Section("InitializeD3D"), LoadTable("InitializeD3D.txt"));
    EXPECT_TRUE(Http::IsInitialized());  // an installed step runs in its hook's place
    steps.Clear();
    GameEngine_Stop();
    EXPECT_FALSE(Http::IsInitialized());
    EXPECT_EQ(steps.Section("Shutdown"), LoadTable("Shutdown.txt"));
    EXPECT_EQ(steps.Section("ShutdownD3D"), LoadTable("ShutdownD3D.txt"));
    // Step 16 waits for preference saves and bundle writes alike, before sound and workers go down.
    EXPECT_EQ(steps.Callees("WaitForCriticalOperations"),
              (std::vector<std::string>{"JobCallbacks::Wait(pending preference saves)",
                                        "ResourceBundle::WaitForAyncOperations"}));
    EXPECT_FALSE(GameEngine::IsInitialized());
}

// With the node-graph dialog system on, step 25 also starts the language resource proxies, after the dialog
// manager.
// The render start-up sets the mesh utilities up (RenderUtility::Initialize, first in its step 7): mesh
// buffers reach the frame update list's and the dynamic geometry's services from the start; the render
// shutdown puts the defaults back.
TEST_F(EngineLifecycleTest, TheRenderStartUpInstallsTheMeshServices) {
    const RenderFrameUpdateServices& defaults = RenderFrameUpdateServices::kDefaults;
    Start();
    EXPECT_NE(RenderFrameUpdateServices::sServices.mpMeshBufferGetCount, defaults.mpMeshBufferGetCount);
    EXPECT_NE(RenderGeometryServices::sServices.mpCreateVertexState, nullptr);
    GameEngine_Stop();
    EXPECT_EQ(RenderFrameUpdateServices::sServices.mpMeshBufferGetCount, defaults.mpMeshBufferGetCount);
}

TEST_F(EngineLifecycleTest, TheDialogSystemStepStartsTheLanguageResourceProxies) {
    GameWindow::spCreatePlatformWindow = &TestWindow::Create;
    DlgUtils::ResetDialog20Enabled();
    DlgUtils::Dialog20SetEnabled(true);
    StepRecorder steps;
    Start();
    DlgUtils::ResetDialog20Enabled();
    const std::vector<std::string> rows = steps.Section("Initialize2");
    const auto enabled = std::find(rows.begin(), rows.end(), "25 DlgUtils::Dialog20Enabled");
    ASSERT_NE(enabled, rows.end());
    ASSERT_GE(rows.end() - enabled, 3);
    EXPECT_EQ(enabled[1].rfind("25 DlgManager::Initialize", 0), 0u) << enabled[1];
    EXPECT_EQ(enabled[2], "25 LanguageResProxy::Initialize");
}

// The legacy dialog rows: the element defaults are made whichever system runs; with the node-graph dialog
// system on, the legacy shutdown rows do not run.
TEST_F(EngineLifecycleTest, TheLegacyDialogShutdownRowsRunOnlyWithoutTheNewerSystem) {
    GameWindow::spCreatePlatformWindow = &TestWindow::Create;
    DlgUtils::ResetDialog20Enabled();
    DlgUtils::Dialog20SetEnabled(true);
    StepRecorder steps;
    Start();
    const std::vector<std::string> start = steps.Section("Initialize2");
    EXPECT_NE(std::find(start.begin(), start.end(), "25 DialogResource::Initialize"), start.end());
    steps.Clear();
    GameEngine_Stop();
    DlgUtils::ResetDialog20Enabled();
    const std::vector<std::string> shutdown = steps.Section("Shutdown");
    for (const char* row : {"11 DialogManager::DeleteAll", "13 DialogUI::ShutDown", "13 DialogManager::Shutdown"})
        EXPECT_EQ(std::find(shutdown.begin(), shutdown.end(), row), shutdown.end()) << row;
    EXPECT_FALSE(shutdown.empty());
}

TEST_F(EngineLifecycleTest, ResetShutdownFollowsItsTablesAndRestartShutsThreadsDownFirst) {
    GameWindow::spCreatePlatformWindow = &TestWindow::Create;
    Start();
    StepRecorder steps;
    GameEngine::Reset();
    GameEngine_Stop();
    EXPECT_EQ(steps.Section("Shutdown"), LoadTable("ShutdownReset.txt"));
    EXPECT_EQ(steps.Section("ShutdownD3D"), LoadTable("ShutdownD3DReset.txt"));

    // Between the runs the shell's own work asks the thread system (any query brings it up again), so the
    // new start finds it running.
    EXPECT_TRUE(Thread::IsMainThread());
    steps.Clear();
    GameEngine_Start("", nullptr, nullptr, nullptr);
    std::vector<std::string> expected = LoadTable("Initialize2.txt");
    // The boot time stamp survives the reset, so step 2 does not run again.
    ASSERT_EQ(expected.front(), "2 Metrics::GetCurrentTimestamp");
    expected.front() = "3 Thread::Shutdown";
    EXPECT_EQ(steps.Section("Initialize2"), expected);
    EXPECT_FALSE(GameEngine::GetReset());
}

TEST_F(EngineLifecycleTest, FramesFollowTheGoldenTables) {
    Start();
    StepRecorder steps;
    Frame();
    EXPECT_EQ(steps.Section("Loop"), LoadTable("Frame.txt"));
    steps.Clear();
    Metrics::mScale = 0.0f;  // a paused clock: dt = 0
    Frame();
    EXPECT_EQ(steps.Section("Loop"), LoadTable("FrameNoTime.txt"));
}

TEST_F(EngineLifecycleTest, FrameTimeIsRecordedOnlyAboveHalfASecond) {
    Start();
    StepRecorder steps;
    const struct {
        double mSeconds;
        int mFrameTimeRows;
    } cases[] = {{0.5, 0}, {0.75, 1}, {0.1, 0}};
    for (const auto& c : cases) {
        steps.Clear();
        Frame(c.mSeconds);
        EXPECT_EQ(steps.Count("Loop", "EventLogger::AddEventData(Frame Time)"), c.mFrameTimeRows) << c.mSeconds;
        EXPECT_EQ(steps.Count("Loop", "EventLogger::AddEventData(Frame)"), 1) << c.mSeconds;
    }
}

class CountingAction : public MTQueuedAction {
public:
    explicit CountingAction(std::atomic<int>* runs) : mpRuns(runs) {}

protected:
    void DoExecute() override { ++*mpRuns; }

private:
    std::atomic<int>* mpRuns;
};

TEST_F(EngineLifecycleTest, AFrameWithTimeRunsThirtyMainThreadActionsAndOneWithoutRunsNone) {
    Start();
    std::atomic<int> runs{0};
    for (int i = 0; i < 40; ++i) {
        Ptr<MTQueuedAction> action(new CountingAction(&runs));
        ASSERT_TRUE(MainThreadActions::Instance()->FireAndForgetRequest(action.get()));
    }
    Metrics::mScale = 0.0f;
    Frame();
    EXPECT_EQ(runs.load(), 0);
    Metrics::mScale = 1.0f;
    Frame();
    EXPECT_EQ(runs.load(), 30);
    Frame();
    EXPECT_EQ(runs.load(), 40);
}

TEST_F(EngineLifecycleTest, AFrameWithoutTimeRunsNoScriptOrRenderAndDropsTheMinimumFrameTime) {
    ScriptRuntime::Install(&runtime);
    GameWindow::spCreatePlatformWindow = &TestWindow::Create;
    GameRender::spRenderFrame = [] { return true; };
    Start();
    Metrics::mMinFrameTime = 0.03f;
    StepRecorder steps;

    Frame(0.05);  // renders an image, so the next frame waits for the minimum frame time
    EXPECT_EQ(runtime.mUpdates, 1);
    const int sleepsBefore = mClock.Sleeps();
    Metrics::mScale = 0.0f;
    Frame(0.0);
    EXPECT_GT(mClock.Sleeps(), sleepsBefore);
    EXPECT_EQ(runtime.mUpdates, 1);
    EXPECT_EQ(steps.Count("Loop", "Render"), 1);

    Metrics::mScale = 1.0f;
    const int sleepsAfterPause = mClock.Sleeps();
    Frame(0.01);
    EXPECT_EQ(mClock.Sleeps(), sleepsAfterPause);  // no image last frame: no minimum
}

TEST_F(EngineLifecycleTest, WindowedPreferenceIsAppliedOnFrameThreeOnly) {
    Start();
    StepRecorder steps;
    for (int i = 0; i < 5; ++i) {
        Frame();
        EXPECT_EQ(steps.Count("Loop", "RenderDevice::SetWindowed"), Metrics::mFrameNum >= 3 ? 1 : 0);
    }
    // No "Windowed" key: the engine goes windowed, and the toggle stores it.
    EXPECT_TRUE(RenderDevice::mbWindowed);
    bool stored = false;
    EXPECT_TRUE(Prefs().GetKeyValue(Symbol("Windowed"), stored));
    EXPECT_TRUE(stored);
}

TEST_F(EngineLifecycleTest, WindowedFalseOnFrameThreeLeavesFullScreen) {
    Start();
    Prefs().SetKeyValue(Symbol("Windowed"), false);
    for (int i = 0; i < 3; ++i) Frame();
    EXPECT_FALSE(RenderDevice::mbWindowed);
    EXPECT_FALSE(RenderDevice::mbReInitializeDevice);
}

TEST_F(EngineLifecycleTest, SuspendTellsTheScriptOnceAndResumeDelaysRenderingFourCalls) {
    ScriptRuntime::Install(&runtime);
    GameWindow::spCreatePlatformWindow = &TestWindow::Create;
    GameRender::spRenderFrame = [] { return true; };
    Start();
    GameEngine::SetSuspendLuaCallback(String("OnSuspend"));
    GameEngine_SuspendGameLoop(true);
    GameEngine_SuspendGameLoop(true);
    EXPECT_EQ(runtime.mBoolCalls, (std::vector<std::string>{"OnSuspend|true"}));
    GameEngine_SuspendGameLoop(false);
    GameEngine_SuspendGameLoop(false);
    EXPECT_EQ(runtime.mBoolCalls, (std::vector<std::string>{"OnSuspend|true", "OnSuspend|false"}));

    for (int i = 0; i < 4; ++i) EXPECT_FALSE(GameEngine::RenderFX()) << "render call " << i;
    EXPECT_TRUE(GameEngine::RenderFX());
}

TEST_F(EngineLifecycleTest, ResumingTakesTheBootTimeAgainFromTheClock) {
    Start();
    GameEngine_SuspendGameLoop(true);
    mClock.Advance(5.0);
    const uint64_t now = TimeStamp::GetCycles();
    GameEngine_SuspendGameLoop(false);
    EXPECT_GE(sBootTime, now);
    EXPECT_LE(sBootTime, TimeStamp::GetCycles());
}

TEST_F(EngineLifecycleTest, AgentMetatablePreferenceReachesTheScriptRuntime) {
    ScriptRuntime::Install(&runtime);
    Start();
    runtime.mAgentMetatables.clear();
    Prefs().SetKeyValue(Symbol("Use Agent Metatables"), true);
    PropertySet::UpdatePropertyChanges();
    Prefs().SetKeyValue(Symbol("Use Agent Metatables"), false);
    PropertySet::UpdatePropertyChanges();
    EXPECT_EQ(runtime.mAgentMetatables, (std::vector<bool>{true, false}));
}

// Start-up installs what saving and loading need of the platform and the script runtime: a running
// engine's saves tell the platform and call the finished callback; a request tears the game down through the
// runtime and hands it the script; shutdown drops the script references after the runtime.
TEST_F(EngineLifecycleTest, StartUpWiresSavesAndLoadsToThePlatformAndTheScriptRuntime) {
    ScriptRuntime::Install(&runtime);
    VHPlatform::SetInstance(&platform);
    Start();
    SaveLoadManager::SetSaveFinishedCallback(String("OnSaved"));
    SaveLoadManager::OnPreSave();
    SaveLoadManager::OnPreSave();
    SaveLoadManager::OnPostSave();
    EXPECT_EQ(platform.mSaveNotices, std::vector<std::string>{"pre"});
    EXPECT_TRUE(runtime.mExecuted.empty());
    SaveLoadManager::OnPostSave();
    EXPECT_EQ(platform.mSaveNotices, (std::vector<std::string>{"pre", "post"}));
    EXPECT_EQ(runtime.mExecuted, std::vector<std::string>{"OnSaved"});
    SaveLoadManager::SetSaveFinishedCallback(String());

    StepRecorder steps;
    runtime.mLoads.clear();
    runtime.mOrder.clear();
    // A controller still playing when the game changes is ended by the teardown.
    Ptr<PlaybackController> playing(new PlaybackController());
    playing->Play();
    ASSERT_TRUE(playing->IsActive());
    SaveLoadManager::NewGame(String("chapter2.lua"), List<Symbol>());
    Frame();
    EXPECT_FALSE(playing->IsActive());
    EXPECT_EQ(steps.Section("LoadTeardown").back(), "8 PlaybackController::GarbageCollect");
    EXPECT_EQ(runtime.mOrder, (std::vector<std::string>{"GarbageCollect 1", "Shutdown"}));
    EXPECT_EQ(runtime.mLoads, std::vector<std::string>{"chapter2.lua"});
    EXPECT_EQ(steps.Count("LoadTeardown", "ScriptManager::GarbageCollect"), 1);
    EXPECT_EQ(steps.Count("LoadTeardown", "SaveLoadManager::ClearRuntimeProperties"), 1);

    runtime.mOrder.clear();
    GameEngine_Stop();
    EXPECT_EQ(runtime.mOrder, (std::vector<std::string>{"Shutdown", "ShutdownReferences"}));
    // Shutdown takes the hooks away with the manager.
    EXPECT_EQ(SaveLoadManager::GetHooks().mpCallFunction, nullptr);
}

TEST_F(EngineLifecycleTest, RenderFXCases) {
    GameWindow::spCreatePlatformWindow = &TestWindow::Create;
    static bool nestedResult = true;
    GameRender::spRenderFrame = [] {
        nestedResult = GameEngine::RenderFX();  // a render call inside a render call draws nothing
        return true;
    };
    Start();
    RenderDevice::mbReInitializeDevice = true;
    EXPECT_TRUE(GameEngine::RenderFX());
    EXPECT_FALSE(RenderDevice::mbReInitializeDevice);
    RenderDevice::mbEnableRendering = false;
    EXPECT_FALSE(GameEngine::RenderFX());
    RenderDevice::mbEnableRendering = true;
    RenderDevice::mRenderDelayFrames = 6;
    GameEngine::SetSuspendGameLoop(true);
    GameEngine::SetSuspendGameLoop(false);
    EXPECT_EQ(RenderDevice::mRenderDelayFrames, 6);  // a larger delay stays
    RenderDevice::mRenderDelayFrames = 0;
    EXPECT_TRUE(GameEngine::RenderFX());
    EXPECT_FALSE(nestedResult);
}

TEST_F(EngineLifecycleTest, LoopWhileSuspendedStillUpdatesThePlatform) {
    VHPlatform::SetInstance(&platform);
    Start();
    StepRecorder steps;
    GameEngine_SuspendGameLoop(true);
    GameEngine_Loop();
    EXPECT_EQ(platform.mUpdates, 1);
    EXPECT_EQ(steps.Count("Loop", "Metrics::NewFrame"), 0);
}

TEST_F(EngineLifecycleTest, FailedRenderDeviceReportsErrorOneAndStartUpGoesOn) {
    VHPlatform::SetInstance(&platform);
    Start();
    EXPECT_EQ(platform.mErrors, std::vector<int>{1});
    EXPECT_TRUE(GameEngine::IsInitialized());
}

TEST_F(EngineLifecycleTest, EventWithoutGameWindowReturnsZero) {
    Start();
    EXPECT_EQ(GameEngine_Event(1, 2, 3, 4), 0);
    GameEngine::SetReset(false);
    GameEngine_Stop();
    GameWindow::spCreatePlatformWindow = &TestWindow::Create;
    Start();
    EXPECT_EQ(GameEngine_Event(1, 2, 3, 4), 10);
}

TEST_F(EngineLifecycleTest, SecondInitializeAddsNoVersionAndSkipsInitialize2) {
    Start();
    int before = 0;
    GameEngine_GetBuildVersionInfo(&before);
    StepRecorder steps;
    GameEngine::SetReset(true);
    EXPECT_TRUE(GameEngine::Initialize(""));
    int after = 0;
    const char** versions = GameEngine_GetBuildVersionInfo(&after);
    EXPECT_EQ(after, before);
    EXPECT_TRUE(steps.Section("Initialize2").empty());
    EXPECT_FALSE(GameEngine::GetReset());
    int occurrences = 0;
    for (int i = 0; i < after; ++i)
        occurrences += std::strcmp(versions[i], GameEngine::GetBuildVersionText().c_str()) == 0 ? 1 : 0;
    // Once, unless other texts of this process filled the list before the engine started.
    EXPECT_EQ(occurrences, after < 64 ? 1 : occurrences);
    EXPECT_LE(occurrences, 1);
}

TEST_F(EngineLifecycleTest, ShutdownBeforeInitializeDoesNothing) {
    StepRecorder steps;
    GameEngine::Shutdown();
    EXPECT_TRUE(steps.Section("Shutdown").empty());
}

TEST_F(EngineLifecycleTest, ResetShutdownWritesNoUsageAndKeepsTheGameWindow) {
    GameWindow::spCreatePlatformWindow = &TestWindow::Create;
    Start();
    GameWindow* window = GameEngine::spGW;
    ASSERT_NE(window, nullptr);
    GameEngine::SetResetCode(GameEngine::kResetKindEngine, true);
    GameEngine::Reset();
    GameEngine_Stop();
    EXPECT_EQ(GameEngine::spGW, window);
    EXPECT_EQ(GameWindow::smpGameWin, window);
    EXPECT_EQ(GameEngine_GetResetCode(), 0x20u);

    Start();
    EXPECT_EQ(GameEngine::spGW, window);  // the same window serves the new run
    GameEngine_Stop();
    EXPECT_EQ(GameEngine::spGW, nullptr);
    EXPECT_EQ(GameWindow::smpGameWin, nullptr);
}

// The general heap's object holds its marker and its first flag while it lives, and its start-up flag from its
// construction (before any other static object) until the engine starts: seen in a process that has started
// no engine yet.
TEST(EngineHeapObject, ItsStartUpFlagIsClearedByTheStart) {
    std::string output;
    EXPECT_TRUE(RunTestInFreshProcess("EngineLifecycleTest.DISABLED_HeapObjectStartUpFlag", nullptr, "", output))
        << output;
}

TEST_F(EngineLifecycleTest, DISABLED_HeapObjectStartUpFlag) {
    EXPECT_EQ(memobj.mValid, 0x12345678u);
    EXPECT_FALSE(memobj.mFlag0);
    EXPECT_TRUE(memobj.mBeforeStartup);
    Start();
    EXPECT_FALSE(memobj.mBeforeStartup);
    GameEngine_Stop();
    // A restart (an engine reset) finds it cleared; the marker stays while the object lives.
    Start();
    EXPECT_FALSE(memobj.mBeforeStartup);
    EXPECT_FALSE(memobj.mFlag0);
    EXPECT_EQ(memobj.mValid, 0x12345678u);
}

TEST_F(EngineLifecycleTest, StartSchedulesTheBootScript) {
    ScriptRuntime::Install(&runtime);
    Start();
    EXPECT_EQ(runtime.mLoads, std::vector<std::string>{"_boot.lua"});
}

TEST_F(EngineLifecycleTest, QueuedScriptCallsRunInOrderInTheScriptUpdate) {
    ScriptRuntime::Install(&runtime);
    Start();
    GameEngine_QueueLuaCall("First", "a");
    GameEngine_QueueLuaCall(nullptr, nullptr);
    EXPECT_TRUE(runtime.mCalls.empty());
    Frame();
    EXPECT_EQ(runtime.mCalls, (std::vector<std::string>{"First|a", "|"}));
}

TEST_F(EngineLifecycleTest, KeyOverrideRekeysTheEngineCipherAndEmptyRestoresTheBuiltInKey) {
    Start();
    auto encipher = [] {
        uint8_t block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        Blowfish::Get()->Encrypt(block, sizeof(block));
        return std::vector<uint8_t>(block, block + 8);
    };
    const std::vector<uint8_t> builtIn = encipher();
    GameEngine::SetEncryptionKeyOverride(String("another key"));
    EXPECT_NE(encipher(), builtIn);
    GameEngine::SetEncryptionKeyOverride(String());
    EXPECT_EQ(encipher(), builtIn);
}

TEST_F(EngineLifecycleTest, WindowEntriesReachTheRenderDeviceState) {
    Start();
    RenderDevice::mbReInitializeDevice = false;
    RenderDevice::SetFullScreenSize(Vector2(RenderDevice::mFullScreenSize.x + 0.0001f, RenderDevice::mFullScreenSize.y));
    EXPECT_FALSE(RenderDevice::mbReInitializeDevice);  // within 1e-6 squared: no change
    RenderDevice::SetFullScreenSize(Vector2(1280.0f, 720.0f));
    EXPECT_TRUE(RenderDevice::mbReInitializeDevice);
    RenderDevice::SetWindowSize(Vector2(640.0f, 360.0f));
    float w = 0.0f, h = 0.0f;
    GameEngine_GetFullScreenSize(&w, &h);
    EXPECT_EQ(w, 1280.0f);
    EXPECT_EQ(h, 720.0f);
    GameEngine_GetWindowSize(&w, &h);
    EXPECT_EQ(w, 640.0f);
    EXPECT_EQ(h, 360.0f);
    Vector2 stored;
    EXPECT_TRUE(Prefs().GetKeyValue(Symbol("Window Size"), stored));
    EXPECT_EQ(stored.x, 640.0f);

    EXPECT_EQ(GameEngine_GetWindowed(), 0);  // no "Windowed" key yet
    GameEngine_ToggleWindowed(true);
    EXPECT_EQ(GameEngine_GetWindowed(), 1);
    RenderDevice::mbReInitializeDevice = false;
    GameEngine_ReInitializeDevice();
    EXPECT_TRUE(RenderDevice::mbReInitializeDevice);
}

TEST_F(EngineLifecycleTest, PostUpdateHookCallsEnginePostUpdateOnlyWhenSwitchedOn) {
    ScriptRuntime::Install(&runtime);
    Start();
    Frame();
    EXPECT_TRUE(runtime.mCalls.empty());
    GameEngine::SetDoPostUpdateScriptCall(true);
    Frame();
    EXPECT_EQ(runtime.mCalls, std::vector<std::string>{"EnginePostUpdate"});
}

// ---- What start-up wires between the resource graph, the disk cache and the loader -----------------------

// A platform that makes "<DiskCache>/" as a directory location on a folder of its own, as a platform with a
// disk cache does while the temporary space opens.
class DiskCachePlatform : public CountingPlatform {
public:
    Ptr<ResourceConcreteLocation> CreateDiskCacheLocation(const Symbol& name, const String&) override {
        return ResourceLocationFactory::CreateDirectory(name, String(mFolder.c_str()), true);
    }
    std::string mFolder;
};

class EngineWiringTest : public EngineLifecycleTest {
protected:
    void SetUp() override {
        EngineLifecycleTest::SetUp();
        char pattern[] = "/tmp/vh-engine-wiring-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        mRoot = pattern;
        diskPlatform.mFolder = mRoot + "/cache/";
        ASSERT_EQ(mkdir(diskPlatform.mFolder.c_str(), 0700), 0);
    }
    void TearDown() override {
        EngineLifecycleTest::TearDown();
        std::filesystem::remove_all(mRoot);
    }
    void WriteFile(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }

    std::string mRoot;
    DiskCachePlatform diskPlatform;  // outlives the shutdown in TearDown
};

// The cache's folder is the platform's "<DiskCache>/": its first update there drops a copy that never
// finished, accounts for a finished one and leaves other files alone. A platform that makes no such
// location leaves the cache idle.
TEST_F(EngineWiringTest, TheDiskCacheUsesTheFolderThePlatformGives) {
    const std::string folder = diskPlatform.mFolder;
    WriteFile(folder + "1f_10.temp", "partial");
    WriteFile(folder + "2a_10", "0123456789");
    WriteFile(folder + "notes.txt", "mine");
    VHPlatform::SetInstance(&diskPlatform);
    Start();
    Frame();
    ASSERT_NE(DataStreamCache(), nullptr);
    EXPECT_TRUE(DataStreamCache()->HasLocation());
    EXPECT_FALSE(std::filesystem::exists(folder + "1f_10.temp"));
    EXPECT_EQ(DataStreamCache()->GetTotalSize(), 10u);
    EXPECT_TRUE(std::filesystem::exists(folder + "notes.txt"));
    GameEngine_Stop();

    VHPlatform::SetInstance(&platform);
    Start();
    Frame();
    EXPECT_FALSE(DataStreamCache()->HasLocation());
}

// An applied patch set runs the disk cache's update before Apply returns, not in the next frame; after
// shutdown no set reaches the cache any more.
TEST_F(EngineWiringTest, ApplyingAPatchSetUpdatesTheDiskCacheAtOnce) {
    VHPlatform::SetInstance(&diskPlatform);
    Start();
    // Without its folder the cache looks for it again in its next update.
    DataStreamCacheManager::ReleaseLocation();
    ASSERT_FALSE(DataStreamCache()->HasLocation());

    const std::string source = mRoot + "/patch/";
    ASSERT_EQ(mkdir(source.c_str(), 0700), 0);
    ASSERT_TRUE(ResourceLocationFactory::CreateDirectory(Symbol("PatchSource/"), String(source.c_str()), false));
    auto* set = new ResourcePatchSet(Symbol("Patch"), 5);  // the engine's shutdown deletes every set
    set->MapLocation(Symbol("PatchSource/"), ResourceFinder::GetMasterLocator()->GetName());
    ASSERT_TRUE(set->Apply(false, false));
    EXPECT_TRUE(DataStreamCache()->HasLocation());
}

// Loads waited for on the main thread pump the platform's messages through the engine while the engine
// runs, and through nothing once it has stopped.
TEST_F(EngineWiringTest, TheLoaderPumpsMessagesThroughTheEngine) {
    Start();
    EXPECT_EQ(AsyncLoadManager::smpPumpMessageQueue, &GameEngine::PumpMessageQueue);
    GameEngine_Stop();
    EXPECT_EQ(AsyncLoadManager::smpPumpMessageQueue, nullptr);
}

// ---- Values that need no running engine -----------------------------------------------------------------

class EngineStateTest : public ::testing::Test {
protected:
    void SetUp() override { GameEngineTestAccess::ResetProcessState(); }
    void TearDown() override {
        GameEngineTestAccess::ResetProcessState();
        VHPlatform::SetInstance(nullptr);
    }
};

TEST_F(EngineStateTest, ResetCodeKindsAndUserBits) {
    GameEngine::SetResetCode(0x20, true);
    EXPECT_EQ(GameEngine::GetResetCode(), 0x20u);
    GameEngineTestAccess::ResetProcessState();
    GameEngine::SetResetCode(0x20, false);
    EXPECT_EQ(GameEngine::GetResetCode(), 0x30u);

    for (int bad : {8, -1}) {
        GameEngine::SetResetUserBit(bad, true);
        EXPECT_EQ(GameEngine::GetResetCode(), 0x30u) << bad;
        EXPECT_FALSE(GameEngine::GetResetUserBit(bad)) << bad;
    }
    GameEngine::SetResetUserBit(7, true);
    EXPECT_EQ(GameEngine::GetResetCode(), 0x8030u);
    EXPECT_TRUE(GameEngine::GetResetUserBit(7));
    GameEngine::ClearUserBits();
    EXPECT_EQ(GameEngine::GetResetCode(), 0x30u);
    GameEngine_SetResetCode(0x45);
    GameEngine::ClearSubProject();
    EXPECT_EQ(GameEngine_GetResetCode(), 0x40u);
}

TEST_F(EngineLifecycleTest, ProjectNameNeedsAPlatformAndIsCutAtACharacter) {
    Start();
    Prefs().SetKeyValue(Symbol("Project Name"), String("Short"));
    String name("kept");
    EXPECT_FALSE(GameEngine::GetProjectName(name));
    EXPECT_EQ(name, "kept");

    VHPlatform::SetInstance(&platform);
    // 54 ASCII bytes and a two-byte character: the character would end at byte 56, past the 55 that fit.
    std::string longName(54, 'a');
    longName += "\xC3\xA9";
    longName += "tail";
    Prefs().SetKeyValue(Symbol("Project Name"), String(longName.c_str()));
    EXPECT_TRUE(GameEngine::GetProjectName(name));
    EXPECT_EQ(name, longName.c_str());
    EXPECT_EQ(std::string(GameEngine::GetProjectName()), std::string(54, 'a'));
}

TEST_F(EngineStateTest, SetExeFileNullLeavesTheNameEmpty) {
    GameEngine_SetExeFile("game");
    EXPECT_EQ(GameEngine::GetExecutable(), "game");
    GameEngine_SetExeFile(nullptr);
    EXPECT_TRUE(GameEngine::GetExecutable().empty());
}

TEST(EngineStepsHook, ReportsItsCalleeOnceWhenVerboseAndIsRecordedEveryTime) {
    StepRecorder steps;
    const struct {
        bool mVerbose;
        const char* mCallee;
        const char* mPrinted;
    } cases[] = {{true, "HookUsedOnlyByThisTest", "HookUsedOnlyByThisTest: not built\n"},
                 {false, "QuietHookUsedOnlyByThisTest", ""}};
    for (const auto& c : cases) {
        EngineSteps::SetVerbose(c.mVerbose);
        ::testing::internal::CaptureStderr();
        EngineSteps::Hook("Test", "1", c.mCallee);
        EngineSteps::Hook("Test", "1", c.mCallee);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.mPrinted) << c.mCallee;
        EXPECT_TRUE(EngineSteps::HookReported(c.mCallee));
        const std::string row = std::string("1 ") + c.mCallee + " (not built)";
        EXPECT_EQ(steps.Section("Test"), (std::vector<std::string>{row, row}));
        steps.Clear();
    }
    EngineSteps::SetVerbose(false);
}

// The logger runs from start-up step 4 to shutdown step 28: a storing sink with empty filters keeps a frame's
// event with its "Frame" and "EventFrame" entries; outside those steps the door records nothing.
TEST_F(EngineLifecycleTest, TheEventLoggerRecordsFramesBetweenItsStartAndShutdownSteps) {
    EventLogger::BeginEvent(__FILE__, __LINE__);
    EXPECT_FALSE(EventLogger::HasCurrentEvent());
    Start();
    auto* storage = new EventStorage(nullptr);
    storage->SetName(String("frames.estore"));
    Handle<EventStorage> handle(HandleObjectInfoCache::smSingleton->AddCachedObject(
        ResourceAddress(Symbol("frames.estore"), ResourceAddress::kCache), storage,
        MetaClassDescription_Typed<EventStorage>::GetMetaClassDescription()));
    {
        EventLog_Store sink;
        sink.SetStorage(handle);
        Frame(0.75);  // above half a second: the frame's time is recorded, which makes the event deliverable
        EventLoggerEvent* frame = nullptr;
        for (EventStorage::iterator it = storage->begin(); it != storage->end(); ++it)
            if ((*it).FindTypeHeader(Symbol("Frame Time"))) frame = &*it;
        ASSERT_NE(frame, nullptr);
        EXPECT_NE(frame->FindTypeHeader(Symbol("Frame")), nullptr);
        EXPECT_NE(frame->FindTypeHeader(Symbol("EventFrame")), nullptr);
    }
    handle.Clear();
    GameEngine::Shutdown();
    EventLogger::BeginEvent(__FILE__, __LINE__);
    EXPECT_FALSE(EventLogger::HasCurrentEvent());
    EventLog late;
    EXPECT_FALSE(late.IsRegistered());
}

}  // namespace
