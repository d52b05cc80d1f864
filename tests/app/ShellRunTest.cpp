// The engine booted in-process exactly as the shipped shell boots it: the shell's services (platform
// object, game window, script runtime), its game folder and its loop over SDL. The test rides on the
// loop: after each engine step it may act (queue a key through SDL, save, load) and observe the scripts.
#include <SDL.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <lua.hpp>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../support/MissingNeed.h"
#include "../core/GameEngineTestSupport.h"
#include "../support/FreshProcess.h"
#include "audio/runtime/AudioRuntime.h"
#include "foundation/Metrics.h"
#include "core/GameEngineEntry.h"
#include "core/SaveLoadManager.h"
#include "input/InputMapper.h"
#include "net/NetworkResourceMgr.h"
#include "platform/sdl/Application_SDL.h"
#include "platform/sdl/ShellHelpers.h"
#include "render/RenderDevice.h"
#include "font/Font.h"
#include "render/GameRender.h"
#include "render/RenderFrame.h"
#include "render/RenderOverlay.h"
#include "render/RenderOverlayParams.h"
#include "render/RenderUtility.h"
#include "render/RenderThread.h"
#include "render/ZqOverlayData.h"
#include "render/ZqTexture.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/ResourceConcreteLocation.h"
#include "resource/ResourceDirectory.h"
#include "resource/ResourceFinder.h"
#include "script/ScriptManager.h"
#include "sound/system/SoundSystem.h"
#include "../support/FreshProcess.h"
#include "ShellFrames.h"
#include "ShellSound.h"
#include "ShellTestSupport.h"

using enginetest::LoadTable;
using enginetest::StepRecorder;
using shelltest::DemoFirstSound;
using shelltest::DemoRms;
using shelltest::Eval;
using shelltest::ReadDemoWav;

using shelltest::CountingPresent;
using shelltest::gPresents;
using shelltest::gRenderThreadPresents;
using shelltest::gShellMainThread;

namespace {

// What one run saw, frame by frame.
struct ShellRun {
    StepRecorder steps;
    int frame = 0;
    std::vector<std::string> startUp;
    std::vector<std::string> userSpace;
    bool sessionLogWritten = false;
    bool sessionLogQueued = true;
    std::vector<std::string> startUpD3D;
    std::vector<std::string> firstFrame;
    std::vector<std::string> teardown;
    std::unique_ptr<InputMapper> mapper;
    int keyCode = 0;
    std::string keyReceived;
    std::string keyType;
    std::string keyAgentName;
    bool saved = false;
    std::string savedName;
    bool fileWritten = false;
    std::string resourceCount;
    bool listedSaveGame = false;
    bool loadedSaveGame = false;
    int loadFrame = 0;
    int doneFrame = 0;
    bool hooksInstalled = false;
    std::string saveFinished;
    std::string markerBeforeLoad;
    std::string markerAfterLoad;
    std::string handlerAfterLoad;
    bool cleared = false;
    bool deviceUp = false;
    bool windowRead = false;
    uint8_t windowPixel[3] = {0, 0, 0};
};

// A background colour exact in eight bits, so the window must read back these bytes.
constexpr uint8_t kBackground[3] = {34, 68, 136};
ShellRun* gRun = nullptr;

// The folder of the user's space, where a game keeps its saves.
std::string UserFolderPath() {
    Ptr<ResourceConcreteLocation> user = ResourceConcreteLocation::Find(Symbol("<User>/"));
    ResourceDirectory* folder = user ? ResourceConcreteLocation_Directory::FolderOf(user.get()) : nullptr;
    return folder ? std::string(folder->GetPath().c_str()) : std::string();
}

// Whether the global table holds the Symbol among its values.
bool ScriptHoldsSymbol(const char* table, const Symbol& wanted) {
    lua_State* L = ScriptManager::GetState();
    const int top = lua_gettop(L);
    LuaRawGetGlobal(L, table);
    bool found = false;
    if (lua_istable(L, -1)) {
        for (int i = 1; i <= static_cast<int>(lua_rawlen(L, -1)) && !found; ++i) {
            lua_rawgeti(L, -1, i);
            found = ScriptManager::IsSymbol(L, -1) && ScriptManager::PopSymbol(L, -1) == wanted;
            lua_pop(L, 1);
        }
    }
    lua_settop(L, top);
    return found;
}

// The engine's own step, then the test's action for that frame: press a key, save, wait for the save to
// reach its file, load it, look at the scripts afterwards, quit.
int LoopThenAct() {
    const int result = Application_SDL::RealEngine().loop();
    ShellRun& run = *gRun;
    ++run.frame;
    if (run.frame == 1) {
        run.startUp = run.steps.Section("Initialize2");
        run.startUpD3D = run.steps.Section("InitializeD3D");
        run.firstFrame = run.steps.Section("Loop");
        run.userSpace = run.steps.Section("OnUserSpaceAvailable");
        // The boot script's start ran the upload step: under the loopback guard the network probe says no,
        // so the session's log is written and nothing of it is queued.
        const std::string session =
            "session_" + std::to_string(static_cast<unsigned long long>(GameEngine::mApplicationBootTimeStamp));
        run.sessionLogWritten = std::ifstream(UserFolderPath() + "/" + session + ".estore").good();
        run.sessionLogQueued = NetworkResourceMgr::Get() == nullptr ||
                               NetworkResourceMgr::Get()->ExistsResource(String(("elog_" + session + ".estore").c_str()), true);
        // A first frame slower than the long-frame limit (a loaded machine, a sanitized build) adds the
        // "Frame Time" event; whether it appears depends on the clock, not on the order under test.
        std::erase_if(run.firstFrame, [](const std::string& row) {
            return row.find("EventLogger::AddEventData(Frame Time)") != std::string::npos;
        });
        // A mapper as a game's input map would make it: space pressed calls the script's handler.
        run.mapper = std::make_unique<InputMapper>();
        run.keyCode = Application_SDL::TranslateKey(SDLK_SPACE);
        run.mapper->AddEvent(run.keyCode, InputMapper::eEventPress, String("OnShellTestKey"), -1);
        run.mapper->SetActive(true);
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.type = SDL_KEYDOWN;
        event.key.state = SDL_PRESSED;
        event.key.keysym.sym = SDLK_SPACE;
        EXPECT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    } else if (run.frame == 4) {
        run.keyReceived = Eval("return keyCode");
        run.keyType = Eval("return keyType");
        run.keyAgentName = Eval("return keyAgentName");
        // The game's script saves: the platform's notices and the finished callback come from the hooks
        // the engine's start-up installed.
        run.hooksInstalled = SaveLoadManager::GetHooks().mpPlatformPreSave != nullptr &&
                             SaveLoadManager::GetHooks().mpPlatformPostSave != nullptr &&
                             SaveLoadManager::GetHooks().mpCallFunction != nullptr;
        run.savedName = Eval("return ShellTestSave()");
        run.saved = run.savedName == "shelltest.bundle";
    } else if (run.frame > 4 && run.loadFrame == 0 && SaveLoadManager::sSaveBookEndCount == 0) {
        // The bundle's write has completed: the last book-end closed.
        run.saveFinished = Eval("return saveFinished");
        run.markerBeforeLoad = Eval("return marker");
        run.fileWritten = std::ifstream(UserFolderPath() + "/shelltest.bundle").good();
        run.steps.Clear();
        // The script lists what the bundle holds and asks for the load; the test reads the list it kept.
        run.resourceCount = Eval("return ShellTestListAndLoad()");
        run.listedSaveGame = ScriptHoldsSymbol("savedResources", Symbol(SaveLoadManager::kSaveGameName));
        run.loadFrame = run.frame;
    } else if (run.loadFrame != 0 && run.doneFrame == 0 && !run.steps.Section("LoadTeardown").empty()) {
        // The request is carried out by the first frame with time after it (a frame without time runs
        // no updates, and a fast machine runs several such frames in a row): the frame that tore the game
        // down.
        run.doneFrame = run.frame;
        run.teardown = run.steps.Section("LoadTeardown");
        // The saved game's script runs again in a fresh script state.
        run.markerAfterLoad = Eval("return marker");
        run.handlerAfterLoad = Eval("return type(OnShellTestKey)");
        run.loadedSaveGame = !SaveLoadManager::GetLoadedSaveGame().IsEmpty();
        run.steps.Clear();
        GameEngine_RequestQuit();
    }
    if (run.frame == 2) {
        // The device follows the preference through its callback, delivered by the first frame with time.
        GameEngine::GetPreferences()->SetKeyValue(
            Symbol("Background Color"), Color(kBackground[0] / 255.0f, kBackground[1] / 255.0f, kBackground[2] / 255.0f));
    } else if (run.frame > 2 && !run.cleared && (RenderDevice::mClearColor.b > 0.0f || run.frame == 500)) {
        // The device came up on the shell's window context: clear to the background, present, read the window.
        run.cleared = true;
        run.deviceUp = RenderDevice::mDeviceIsInitialized;
        // The render thread may hold the context by now (how soon depends on the window's switches): the
        // main thread takes it, once the frames in flight are done, to draw here itself.
        RenderThread::FinishFrame();
        RenderDevice::SwitchDefaultRenderTarget(ZqRenderClear());
        RenderDevice::ClearAll();
        RenderDevice::Present();
        // Near the top left: without a window manager the context's buffers may still have the size the window
        // had before its last switch, and a swap shows them from the window's top left.
        run.windowRead = ShellReadWindowPixel(Application_SDL::GetWindow(), 8, 8, run.windowPixel);
    }
    if (run.frame > 600) GameEngine_RequestQuit();  // a broken run ends rather than hangs
    return result;
}

class ShellRunTest : public shelltest::ShellBootTest {};

// ---- Overlays kept on screen by the render thread

// Frames executed off the main thread, counted beside the presents (ShellFrames.h). (A frame that draws
// nothing is executed but not presented.)
std::atomic<int> gRenderThreadExecutes{0};
bool CountingExecute(RenderFrame* frame, RenderFrame* second) {
    if (std::this_thread::get_id() != gShellMainThread) gRenderThreadExecutes.fetch_add(1);
    return RenderThreadServices::kDefaults.mpExecute(frame, second);
}

// A loading-screen colour exact in eight bits, apart from anything the shell draws.
constexpr uint8_t kOverlayColor[3] = {187, 51, 102};

struct OverlayRun {
    int frame = 0;
    int phase = 0;  // 0 booting, 1 shown, 2 stalled, 3 hidden, 4 read after the fade
    Handle<ZqOverlayData> overlay;
    bool threaded = false;
    bool baselineRead = false, shownRead = false, hiddenRead = false;
    uint8_t baseline[3] = {0, 0, 0}, shown[3] = {0, 0, 0}, hidden[3] = {0, 0, 0};
    uint8_t shownUpperLeft[3] = {0, 0, 0};  // a point off the centre: the whole game area is covered
    double stallSeconds = 0.0;
    int stallPresents = 0;
    int hiddenFrame = 0;
};
OverlayRun* gOverlay = nullptr;

// Boots, shows the overlay, stalls the main thread for 0.2 s (at least until the render thread presented
// three frames of its own), hides it and lets the fade run out, reading the window at each stage.
int LoopWithOverlay() {
    const int result = Application_SDL::RealEngine().loop();
    OverlayRun& run = *gOverlay;
    SDL_Window* window = Application_SDL::GetWindow();
    // The window's centre lies in the game area, which the overlay's view covers (bars may frame it).
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    auto read = [&](uint8_t rgb[3]) { return ShellReadWindowPixel(window, w / 2, h / 2, rgb); };
    auto readUpperLeft = [&](uint8_t rgb[3]) { return ShellReadWindowPixel(window, w / 4, h / 4, rgb); };
    ++run.frame;
    if (run.phase == 0 && run.frame >= 5 && RenderDevice::mDeviceIsInitialized && gRenderThreadExecutes.load() >= 3) {
        run.threaded = RenderThread::IsMultithreadEnabled();
        // The texture is made with the context on this thread; the next submit hands it back.
        RenderThread::FinishFrame();
        run.baselineRead = read(run.baseline);
        run.overlay = shelltest::SolidColourOverlay("shelltest_loading", kOverlayColor);
        RenderOverlay::ShowOverlay(run.overlay, eRenderOverlayShow_Transition);
        run.phase = 1;
    } else if (run.phase == 1) {
        // The frame just run handed the entry to the render thread: the main thread stalls.
        const auto start = std::chrono::steady_clock::now();
        const int presents = gRenderThreadPresents.load();
        auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
        while ((elapsed() < 0.2 || gRenderThreadPresents.load() - presents < 3) && elapsed() < 10.0)
            std::this_thread::yield();
        run.shownRead = read(run.shown) && readUpperLeft(run.shownUpperLeft);
        run.stallSeconds = elapsed();
        run.stallPresents = gRenderThreadPresents.load() - presents;
        RenderOverlay::ShowOverlay(run.overlay, eRenderOverlayShow_Hide);
        run.phase = 2;
    } else if (run.phase == 2 && !RenderOverlay::IsOverlayShowing(run.overlay) &&
               RenderOverlay::GetState().mTransitionState == eOverlayTransition_None) {
        run.hiddenFrame = run.frame;
        run.phase = 3;
    } else if (run.phase == 3 && run.frame >= run.hiddenFrame + 4) {
        // Frames after the one that gave the entry back show the picture alone.
        RenderThread::FinishFrame();
        run.hiddenRead = read(run.hidden);
        run.phase = 4;
        GameEngine_RequestQuit();
    }
    if (run.frame > 2000) GameEngine_RequestQuit();  // a broken run ends rather than hangs
    // The handle goes before the engine's shutdown frees the cache it points into.
    if (GameEngine::mbRequestedQuit) run.overlay = Handle<ZqOverlayData>();
    return result;
}

// Run in a process of its own (below): after an earlier boot of the shell's test game in the same process
// the demo game's loop stalls in the window's mode switches and never reaches the overlay.
TEST_F(ShellRunTest, DISABLED_AnOverlayShownInAMainThreadStallStaysOnTheWindowUntilHidden) {
    ASSERT_EQ(chdir(VH_DEMO_GAME_DIR), 0);
    Apple_SetBundleResourceDirectory(VH_DEMO_GAME_DIR);
    OverlayRun run;
    gOverlay = &run;
    gShellMainThread = std::this_thread::get_id();
    gPresents = 0;
    gRenderThreadPresents = 0;
    gRenderThreadExecutes = 0;
    RenderThreadServices::sServices.mpPresent = &CountingPresent;
    RenderThreadServices::sServices.mpExecute = &CountingExecute;
    const int status = shelltest::RunShell(&LoopWithOverlay);
    RenderThreadServices::sServices = RenderThreadServices::kDefaults;
    gOverlay = nullptr;
    ASSERT_EQ(status, 0);
    ASSERT_EQ(run.phase, 4) << "stopped in phase " << run.phase << " after " << run.frame << " frames";

    // The window got its frames from the render thread.
    EXPECT_TRUE(run.threaded);
    EXPECT_GE(gRenderThreadExecutes.load(), 3);
    EXPECT_GE(run.stallPresents, 3) << "the render thread drew nothing in " << run.stallSeconds << " s";
    auto near = [](const uint8_t* got, const uint8_t* want) {
        return std::abs(got[0] - want[0]) <= 2 && std::abs(got[1] - want[1]) <= 2 && std::abs(got[2] - want[2]) <= 2;
    };
    auto text = [](const uint8_t* c) {
        return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]);
    };
    ASSERT_TRUE(run.baselineRead && run.shownRead && run.hiddenRead);
    EXPECT_FALSE(near(run.baseline, kOverlayColor)) << text(run.baseline);
    // During the stall the overlay's background filled the window; after the hide and the fade it is gone.
    EXPECT_TRUE(near(run.shown, kOverlayColor)) << text(run.shown);
    EXPECT_TRUE(near(run.shownUpperLeft, kOverlayColor)) << text(run.shownUpperLeft);
    EXPECT_TRUE(near(run.hidden, run.baseline)) << text(run.hidden) << " against " << text(run.baseline);
}

TEST_F(ShellRunTest, TheShippedShellRunsInTheGoldenOrderAndWiresInputSavesAndLoadsToScripts) {
    ShellRun run;
    gRun = &run;
    ASSERT_EQ(shelltest::RunShell(&LoopThenAct), 0);
    run.mapper.reset();
    gRun = nullptr;
    ASSERT_NE(run.loadFrame, 0) << "the save never completed";
    ASSERT_NE(run.doneFrame, 0) << "the load was never carried out";

    // The order of the shipped shell's start-up, first frame and shutdown.
    EXPECT_EQ(run.startUp, LoadTable("ShellInitialize2.txt"));
    EXPECT_EQ(run.startUpD3D, LoadTable("ShellInitializeD3D.txt"));
    EXPECT_EQ(run.firstFrame, LoadTable("ShellFrame.txt"));
    EXPECT_EQ(run.userSpace, LoadTable("ShellOnUserSpaceAvailable.txt"));
    EXPECT_TRUE(run.sessionLogWritten);
    EXPECT_FALSE(run.sessionLogQueued);
    EXPECT_EQ(run.steps.Section("Shutdown"), LoadTable("ShellShutdown.txt"));
    EXPECT_EQ(run.steps.Section("ShutdownD3D"), LoadTable("ShellShutdownD3D.txt"));

    // The device started on the window's context and what it cleared to reached the window.
    EXPECT_TRUE(run.cleared);
    EXPECT_TRUE(run.deviceUp);
    EXPECT_TRUE(run.windowRead);
    EXPECT_EQ(run.windowPixel[0], kBackground[0]);
    EXPECT_EQ(run.windowPixel[1], kBackground[1]);
    EXPECT_EQ(run.windowPixel[2], kBackground[2]);

    // A key pressed in the window reached the script's handler through the mapper.
    EXPECT_EQ(run.keyReceived, std::to_string(run.keyCode));
    EXPECT_EQ(run.keyType, "0");
    EXPECT_EQ(run.keyAgentName, "");

    // The game's script saved into a bundle in the user's folder through the engine's hooks, which
    // called its finished callback, and listed the saved game among the bundle's resources.
    EXPECT_TRUE(run.hooksInstalled);
    EXPECT_EQ(run.savedName, "shelltest.bundle");
    EXPECT_TRUE(run.saved);
    EXPECT_TRUE(run.fileWritten);
    EXPECT_EQ(run.saveFinished, "yes");
    EXPECT_NE(run.resourceCount, "0");
    EXPECT_TRUE(run.listedSaveGame);

    // Loading it tore the running game down step by step and started the saved script afresh.
    EXPECT_EQ(run.markerBeforeLoad, "before load");
    EXPECT_EQ(run.teardown, LoadTable("ShellLoadTeardown.txt"));
    EXPECT_EQ(run.markerAfterLoad, "nil");
    EXPECT_EQ(run.handlerAfterLoad, "function");
    EXPECT_TRUE(run.loadedSaveGame);
}

TEST(ShellOverlay, AnOverlayShownInAMainThreadStallStaysOnTheWindowUntilHidden) {
    if (std::getenv("DISPLAY") == nullptr || *std::getenv("DISPLAY") == 0)
        VH_MISSING_NEED() << "the shell needs an X server (scripts/run-tests starts Xvfb)";
    std::string output;
    EXPECT_TRUE(RunTestInFreshProcess("ShellRunTest.DISABLED_AnOverlayShownInAMainThreadStallStaysOnTheWindowUntilHidden",
                                      nullptr, "", output))
        << output;
}

// ---- The demo game's boot sounds

// One run of the demo folder with its sound mixed on the game thread: the audio side takes one round in each
// engine frame, and the test then mixes as much output as the game's clock moved on (which times the sounds'
// controllers), kept by the capture output.
struct DemoSoundRun {
    AudioRuntime::System* runtime = nullptr;
    int frame = 0;
    int clickFrame = 0;
    int64_t mixed = 0;
    double seconds = 0.0;
    std::vector<float> slice;
    std::string capturePath;
    bool written = false;
};
DemoSoundRun* gDemo = nullptr;

bool KeepDemoRuntime(AudioRuntime::System* system, void*) {
    gDemo->runtime = system;
    return true;
}

int LoopThenMix() {
    const int result = Application_SDL::RealEngine().loop();
    DemoSoundRun& run = *gDemo;
    ++run.frame;
    int rate = 0;
    if (run.runtime != nullptr && run.runtime->getSoftwareFormat(&rate, nullptr) == AudioRuntime::Ok && rate > 0) {
        run.seconds += Metrics::mFrameTime;
        const int frames = static_cast<int>(std::min<int64_t>(int64_t(run.seconds * rate) - run.mixed, rate / 4));
        if (frames > 0) {
            run.slice.resize(static_cast<size_t>(frames) * 2);
            EXPECT_EQ(run.runtime->mixFrames(run.slice.data(), frames), AudioRuntime::Ok);
            run.mixed += frames;
        }
    }
    SDL_Delay(5);  // frames of a few milliseconds at least, as a game's are
    if (run.clickFrame == 0 && Eval("return tostring(gBootClick ~= nil)") == "true") run.clickFrame = run.frame;
    // 0.75 s of sound hold the boot sound's first 0.6 s and the click.
    const bool done = run.clickFrame != 0 && run.mixed > int64_t(rate) * 3 / 4;
    const bool late = run.frame > 1500;
    if ((done || late) && !run.written) {
        // Written while the runtime is up: the engine's shutdown releases it.
        run.written = run.runtime != nullptr && run.runtime->writeCapture(run.capturePath.c_str()) == AudioRuntime::Ok;
        GameEngine_RequestQuit();  // late: a broken run ends rather than hangs
    }
    return result;
}

TEST_F(ShellRunTest, TheDemoBootScriptPlaysItsSoundFileThenItsBankEventHeardInTheCapture) {
    ASSERT_EQ(chdir(VH_DEMO_GAME_DIR), 0);
    Apple_SetBundleResourceDirectory(VH_DEMO_GAME_DIR);
    const SoundSystemStartUp saved = SoundSystem::smStartUp;
    SoundSystem::smStartUp.mMode = SoundSystemStartUp::eStepped;
    SoundSystem::smStartUp.mRuntimeOutput = AudioRuntime::kOutputCapture;
    SoundSystem::smStartUp.mpRuntimeHook = &KeepDemoRuntime;
    DemoSoundRun run;
    run.capturePath = mScratch + "/capture.wav";
    gDemo = &run;
    const int status = shelltest::RunShell(&LoopThenMix);
    SoundSystem::smStartUp = saved;
    gDemo = nullptr;
    ASSERT_EQ(status, 0);
    ASSERT_NE(run.clickFrame, 0) << "the boot script never played the click (" << run.frame << " frames, " << run.seconds << " s)";
    ASSERT_TRUE(run.written);

    int rate = 0, channels = 0, bootRate = 0, bootChannels = 0, clickRate = 0, clickChannels = 0;
    const std::vector<float> mix = ReadDemoWav(run.capturePath, &rate, &channels);
    const std::vector<float> boot = ReadDemoWav(std::string(VH_DEMO_GAME_DIR) + "/boot.wav", &bootRate, &bootChannels);
    const std::vector<float> click = ReadDemoWav(std::string(VH_DEMO_SOUND_SOURCE) + "/click.wav", &clickRate, &clickChannels);
    ASSERT_EQ(channels, 2);
    ASSERT_EQ(bootChannels, 1);
    ASSERT_EQ(clickChannels, 1);
    ASSERT_GT(rate, 0);

    // The boot sound begins the capture's sound; over its first 0.6 s each side is heard at the file's
    // level within 1 dB.
    const size_t bootStart = DemoFirstSound(mix, 0);
    const size_t span = static_cast<size_t>(rate) * 6 / 10;
    ASSERT_LE(bootStart + span, mix.size() / 2) << "the boot sound was cut short or never heard";
    const double bootSource = DemoRms(boot, 1, 0, 0, static_cast<size_t>(bootRate) * 6 / 10);
    for (int side = 0; side < 2; ++side)
        EXPECT_NEAR(20.0 * std::log10(DemoRms(mix, 2, side, bootStart, bootStart + span) / bootSource), 0.0, 1.0)
            << "side " << side;

    // The click plays over the boot sound's quiet start, at least 10 dB below it: it rises
    // above anything the boot sound reaches, and its 20 ms are heard at its own level within 1 dB. Its
    // energy is in its first milliseconds, so the rise of every new voice over its first 64 frames counts
    // (1.8 dB): the file is compared with that rise applied.
    const double bootPeak = *std::max_element(boot.begin(), boot.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); });
    size_t clickPeak = 0;
    while (clickPeak < mix.size() / 2 && std::fabs(mix[clickPeak * 2]) < std::fabs(bootPeak) * 1.3) ++clickPeak;
    ASSERT_LT(clickPeak, mix.size() / 2) << "the click was not heard";
    const size_t clickFrames = click.size() * static_cast<size_t>(rate) / static_cast<size_t>(clickRate);
    ASSERT_LE(clickPeak + clickFrames, mix.size() / 2) << "the click was cut short";
    ASSERT_EQ(clickRate, rate);
    std::vector<float> clickRising = click;
    for (size_t k = 0; k < 64 && k < clickRising.size(); ++k) clickRising[k] *= float(k + 1) / 64.0f;
    const double clickSource = DemoRms(clickRising, 1, 0, 0, clickRising.size());
    for (int side = 0; side < 2; ++side) {
        // The click's span: the loudest window of its length that holds its peak.
        double heard = 0.0;
        for (size_t from = clickPeak > clickFrames ? clickPeak - clickFrames : 0; from <= clickPeak; ++from)
            heard = std::max(heard, DemoRms(mix, 2, side, from, from + clickFrames));
        EXPECT_NEAR(20.0 * std::log10(heard / clickSource), 0.0, 1.0) << "side " << side;
    }
}

// The shell as a user runs it with VH_AUDIO_OUTPUT=capture and VH_AUDIO_CAPTURE_PATH: the audio thread of its
// own, nobody pulling frames. About 1.5 s of the game's life; the runtime writes the file when the engine ends.
int LoopForASecondAndAHalf() {
    static uint32_t start = 0;
    static int frames = 0;
    const int result = Application_SDL::RealEngine().loop();
    if (frames++ == 0) start = SDL_GetTicks();
    SDL_Delay(5);
    if (SDL_GetTicks() - start > 1500 || frames > 3000) GameEngine_RequestQuit();
    if (GameEngine::mbRequestedQuit) frames = 0;
    return result;
}

TEST_F(ShellRunTest, ACaptureNamedInTheEnvironmentRecordsTheBootSound) {
    ASSERT_EQ(chdir(VH_DEMO_GAME_DIR), 0);
    Apple_SetBundleResourceDirectory(VH_DEMO_GAME_DIR);
    const std::string path = mScratch + "/shell_capture.wav";
    const char* savedOutput = std::getenv("VH_AUDIO_OUTPUT");
    const std::string keptOutput = savedOutput != nullptr ? savedOutput : "";
    setenv("VH_AUDIO_OUTPUT", "capture", 1);
    setenv("VH_AUDIO_CAPTURE_PATH", path.c_str(), 1);
    const SoundSystemStartUp saved = SoundSystem::smStartUp;
    SoundSystem::smStartUp.mRuntimeOutput = AudioRuntime::kOutputAuto;
    const int status = shelltest::RunShell(&LoopForASecondAndAHalf);
    SoundSystem::smStartUp = saved;
    unsetenv("VH_AUDIO_CAPTURE_PATH");
    if (savedOutput != nullptr) setenv("VH_AUDIO_OUTPUT", keptOutput.c_str(), 1);
    else unsetenv("VH_AUDIO_OUTPUT");
    ASSERT_EQ(status, 0);

    // The boot sound's first 0.6 s, from where the capture's sound begins, at the file's level within 1 dB
    // on each side.
    int rate = 0, channels = 0, bootRate = 0, bootChannels = 0;
    const std::vector<float> mix = ReadDemoWav(path, &rate, &channels);
    const std::vector<float> boot = ReadDemoWav(std::string(VH_DEMO_GAME_DIR) + "/boot.wav", &bootRate, &bootChannels);
    ASSERT_EQ(channels, 2) << "no capture was written";
    ASSERT_EQ(bootChannels, 1);
    const size_t bootStart = DemoFirstSound(mix, 0);
    const size_t span = static_cast<size_t>(rate) * 6 / 10;
    ASSERT_LE(bootStart + span, mix.size() / 2) << "the boot sound was cut short or never heard";
    const double bootSource = DemoRms(boot, 1, 0, 0, static_cast<size_t>(bootRate) * 6 / 10);
    for (int side = 0; side < 2; ++side)
        EXPECT_NEAR(20.0 * std::log10(DemoRms(mix, 2, side, bootStart, bootStart + span) / bootSource), 0.0, 1.0)
            << "side " << side;
}

// ---- What `make run` shows: the demo scene's frame

// The game folder's own "Background Color" (app/content/project.prop.json: 40,72,120), exact in eight bits.
constexpr uint8_t kDemoClear[3] = {40, 72, 120};
// The caption's colours (app/CMakeLists.txt): white text, a "yellow" word and its inline image.
constexpr uint8_t kCaptionWhite[3] = {255, 255, 255};
constexpr uint8_t kCaptionYellow[3] = {255, 255, 0};
constexpr uint8_t kCaptionIcon[3] = {255, 64, 192};
// The test's own debug string, drawn by the render utility in its default font.
constexpr uint8_t kDebugCyan[3] = {0, 255, 255};

// Frames presented are counted by CountingPresent (gPresents), on whichever thread presents.

struct DemoFrameRun {
    int frame = 0;
    int presentedAtOpen = -1;  // the count when the demo scene was first seen open
    bool captured = false;
    shelltest::ScreenShot shot;
    shelltest::WindowFit fit;
    Handle<ZqOverlayData> overlay;
};
DemoFrameRun* gFrameRun = nullptr;

// The game window's overlay step, then a debug string in the game view, as engine code draws one: the render
// utility with no font given (its default, "default.font" of the game folder), 1 pixel to a font unit.
GameRender::OverlayFunction gSavedOverlayStep = nullptr;
void OverlayStepWithDebugText(RenderOverlayParams& params) {
    if (gSavedOverlayStep != nullptr) gSavedOverlayStep(params);
    RenderPrimitiveParams2D text;
    RenderDevice::GetGameResolution(text.mScreenWidth, text.mScreenHeight);
    text.SetBlendMode(eBlendMode_Alpha);
    text.mRenderState.InternalSetRenderState(eRenderState_DepthTest, 0);
    text.mRenderState.InternalSetRenderState(eRenderState_DepthWrite, 0);
    text.mColor = Color(0.0f, 1.0f, 1.0f, 1.0f);
    RenderUtility::DrawString(*params.mpGameView, text, Vector2(0.6f, 0.25f), String("DEBUG TEXT"));
}

// An overlay of one text object in "default.font" (read from the game folder), near the top left.
Handle<ZqOverlayData> DemoTextOverlay() {
    auto* data = new ZqOverlayData();
    ZqOverlayObjectData_Text* text = data->mTextObjects.Push_Back();
    text->mName = Symbol("label");
    text->mParams.mhFont.SetObject(ResourceAddress(String("default.font")),
                                   MetaClassDescription_Typed<Font>::GetMetaClassDescription());
    text->mParams.mText = String("OVERLAY TEXT");
    text->mParams.mInitialPosition = Vector2(0.2f, 0.25f);
    data->mParams.mFadeTime = 0.0f;
    return Handle<ZqOverlayData>(HandleObjectInfoCache::smSingleton->AddCachedObject(
        ResourceAddress(Symbol("demotest_text.overlay")), data,
        MetaClassDescription_Typed<ZqOverlayData>::GetMetaClassDescription()));
}

// Runs until frames presented after the demo scene opened (a bounded number of frames), then takes the
// screen and quits.
int LoopUntilDrawn() {
    const int result = Application_SDL::RealEngine().loop();
    DemoFrameRun& run = *gFrameRun;
    ++run.frame;
    // The window over the screen at the device's size (ShellFrames.h).
    const bool sized = run.fit.Step(run.frame);
    if (!run.captured && run.presentedAtOpen < 0 && sized && Eval("return tostring(gDemoOpened == true)") == "true") {
        run.presentedAtOpen = gPresents.load(std::memory_order_acquire);
        run.overlay = DemoTextOverlay();
        RenderOverlay::ShowOverlay(run.overlay, eRenderOverlayShow_Immediate);
    }
    // Later presents: the fonts and the caption's image, read as the scene first draws them, stream their
    // texels in on the render thread over the next frames.
    if (!run.captured && run.presentedAtOpen >= 0 && gPresents.load(std::memory_order_acquire) > run.presentedAtOpen + 30) {
        run.captured = run.shot.Take(VH_DEMO_SCREENSHOT);
        GameEngine_RequestQuit();
    }
    if (run.frame > 1000) GameEngine_RequestQuit();  // a broken run ends rather than hangs
    // The handle goes before the engine's shutdown frees the cache it points into.
    if (GameEngine::mbRequestedQuit) run.overlay = Handle<ZqOverlayData>();
    return result;
}

// Pixels of a colour in a part of the captured game area: their count and the box around them (left, top,
// right, bottom; right and bottom exclusive). With `share` 1 a pixel is the colour within 2 per channel;
// below 1, it has moved from the clear colour at least that share of the way to the colour in every channel
// where the two differ (small text is drawn smoothed), and kept the others within 20.
struct ColourBox {
    int count = 0;
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};
ColourBox FindColour(const DemoFrameRun& run, const uint8_t colour[3], int fromY, int toY, double share = 1.0) {
    ColourBox box;
    auto matches = [&](const uint8_t* p) {
        for (int c = 0; c < 3; ++c) {
            const int span = colour[c] - kDemoClear[c];
            if (share >= 1.0 || std::abs(span) <= 20) {
                if (std::abs(p[c] - colour[c]) > (share >= 1.0 ? 2 : 20)) return false;
            } else if ((p[c] - kDemoClear[c]) / double(span) < share) {
                return false;
            }
        }
        return true;
    };
    for (int y = std::max(fromY, 0); y < std::min(toY, run.shot.gameHeight); ++y)
        for (int x = 0; x < run.shot.gameWidth; ++x) {
            const int sx = run.shot.windowX + run.shot.gameX + x, sy = run.shot.windowY + run.shot.gameY + y;
            if (sx < 0 || sy < 0 || sx >= run.shot.width || sy >= run.shot.height) continue;
            if (!matches(&run.shot.screen[(size_t(sy) * size_t(run.shot.width) + size_t(sx)) * 3])) continue;
            ++box.count;
            box.left = std::min(box.left, x);
            box.top = std::min(box.top, y);
            box.right = std::max(box.right, x + 1);
            box.bottom = std::max(box.bottom, y + 1);
        }
    return box;
}

// Lines of `output` that speak of rendering going wrong (notices of parts not built yet are not faults).
std::vector<std::string> RenderErrors(const std::string& output) {
    std::vector<std::string> errors;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        std::string line = output.substr(start, end - start);
        std::string lower = line;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const bool aboutRender = lower.find("render") != std::string::npos || lower.find("shader") != std::string::npos ||
                                 lower.find("gl ") != std::string::npos;
        const bool fault = lower.find("error") != std::string::npos || lower.find("fail") != std::string::npos ||
                           lower.find("refus") != std::string::npos || lower.find("skipp") != std::string::npos ||
                           lower.find("dropped") != std::string::npos || lower.find("cannot") != std::string::npos ||
                           lower.find("not a usable") != std::string::npos;
        if (aboutRender && fault) errors.push_back(line);
        start = end + 1;
    }
    return errors;
}

// The shell boots once per process in a game, and the device takes its first size from state an earlier
// boot of this program leaves behind: the demo's frame is checked in a process of its own.
TEST(ShellRunFreshTest, MakeRunShowsTheLitCubeOverTheGamesBackgroundInTheLetterbox) {
    if (std::getenv("DISPLAY") == nullptr || *std::getenv("DISPLAY") == 0)
        VH_MISSING_NEED() << "the shell needs an X server (scripts/run-tests starts Xvfb)";
    std::string output;
    EXPECT_TRUE(RunTestInFreshProcess(
        "ShellRunTest.DISABLED_MakeRunShowsTheLitCubeOverTheGamesBackgroundInTheLetterbox", nullptr, "",
        output))
        << output;
}

TEST_F(ShellRunTest, DISABLED_MakeRunShowsTheLitCubeOverTheGamesBackgroundInTheLetterbox) {
    ASSERT_EQ(chdir(VH_DEMO_GAME_DIR), 0);
    Apple_SetBundleResourceDirectory(VH_DEMO_GAME_DIR);
    const RenderThreadServices saved = RenderThreadServices::sServices;
    RenderThreadServices::sServices.mpPresent = &CountingPresent;
    gSavedOverlayStep = GameRender::spRenderOverlay;
    GameRender::spRenderOverlay = &OverlayStepWithDebugText;
    gPresents.store(0);
    DemoFrameRun run;
    gFrameRun = &run;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = shelltest::RunShell(&LoopUntilDrawn);
    const std::string output = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    RenderThreadServices::sServices = saved;
    GameRender::spRenderOverlay = gSavedOverlayStep;
    gFrameRun = nullptr;

    EXPECT_EQ(status, 0);
    EXPECT_EQ(RenderErrors(output), std::vector<std::string>()) << output;
    ASSERT_GE(run.presentedAtOpen, 0) << "the demo scene never opened on a device of the window's size (" << run.frame
                                     << " frames; device " << run.fit.deviceWidth << " x " << run.fit.deviceHeight << ", window "
                                     << run.fit.drawableWidth << " x " << run.fit.drawableHeight << ")";
    ASSERT_TRUE(run.captured) << "no frame was presented after the scene opened (" << run.frame << " frames)";
    ASSERT_GT(run.shot.gameWidth, 8);
    ASSERT_GT(run.shot.gameHeight, 8);

    // Where the letterbox puts the game area on the window and the window on the screen (kept in
    // VH_DEMO_SCREENSHOT): the top row of three points, above the floor's horizon, is the clear colour within 2
    // per channel; the centre, on the lit face of the orange cube, differs from it by more than 30 in some
    // channel and is warm.
    auto pixelAt = [&](int i) -> const uint8_t* {
        const int x = run.shot.windowX + run.shot.gameX + 2 + (run.shot.gameWidth - 5) * (i % 3) / 2;
        const int y = run.shot.windowY + run.shot.gameY + 2 + (run.shot.gameHeight - 5) * (i / 3) / 2;
        if (x < 0 || y < 0 || x >= run.shot.width || y >= run.shot.height) {
            ADD_FAILURE() << x << ", " << y << " is off the screen (window at " << run.shot.windowX << ", " << run.shot.windowY
                          << ", game area " << run.shot.gameX << ", " << run.shot.gameY << " " << run.shot.gameWidth << " x "
                          << run.shot.gameHeight << ", device " << run.fit.deviceWidth << " x " << run.fit.deviceHeight
                          << ", window " << run.fit.drawableWidth << " x " << run.fit.drawableHeight << ")";
            return nullptr;
        }
        return &run.shot.screen[(static_cast<size_t>(y) * static_cast<size_t>(run.shot.width) + static_cast<size_t>(x)) * 3];
    };
    for (int i = 0; i < 3; ++i) {
        const uint8_t* pixel = pixelAt(i);
        ASSERT_NE(pixel, nullptr);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(pixel[c], kDemoClear[c], 2) << "point " << i << " channel " << c;
    }
    const uint8_t* cube = pixelAt(4);
    ASSERT_NE(cube, nullptr);
    int difference = 0;
    for (int c = 0; c < 3; ++c) difference = std::max(difference, std::abs(int(cube[c]) - int(kDemoClear[c])));
    EXPECT_GT(difference, 30) << "the centre (" << int(cube[0]) << ", " << int(cube[1]) << ", " << int(cube[2])
                              << ") shows no cube";
    // Lit, the orange face is warm: red well above blue (unlit it would be black).
    EXPECT_GT(int(cube[0]), int(cube[2]) + 20) << "the cube's face (" << int(cube[0]) << ", " << int(cube[1]) << ", "
                                               << int(cube[2]) << ") is not lit";

    // The sun throws the cube's shadow onto the floor to its left, a band just above the floor's near edge:
    // there (x 39 % of the game area, y 57.5 %) the floor is darker by at least 12 (channel mean over 5 x 5
    // pixels) than at a point further left on the same row (x 32 %), which the lamp on the right lights less
    // (about 39 against 65; without the shadow the first point is the brighter one).
    auto floorMean = [&](double fx, double fy) {
        const int cx = run.shot.windowX + run.shot.gameX + int(fx * run.shot.gameWidth);
        const int cy = run.shot.windowY + run.shot.gameY + int(fy * run.shot.gameHeight);
        double sum = 0.0;
        for (int y = cy - 2; y <= cy + 2; ++y)
            for (int x = cx - 2; x <= cx + 2; ++x) {
                if (x < 0 || y < 0 || x >= run.shot.width || y >= run.shot.height) return -1.0;
                const uint8_t* p = &run.shot.screen[(size_t(y) * size_t(run.shot.width) + size_t(x)) * 3];
                sum += (p[0] + p[1] + p[2]) / 3.0;
            }
        return sum / 25.0;
    };
    const double shadowed = floorMean(0.39, 0.575), lit = floorMean(0.32, 0.575);
    ASSERT_GE(shadowed, 0.0);
    ASSERT_GE(lit, 0.0);
    EXPECT_GE(lit - shadowed, 12.0) << "floor in the cube's shadow " << shadowed << ", lit " << lit;

    // The caption (the scene's styled-text agent, 1.5 units below the camera's axis) in the lower half: its
    // white text, then its yellow word, then its image, left to right, each in its own colour.
    const int half = run.shot.gameHeight / 2;
    const ColourBox white = FindColour(run, kCaptionWhite, half, run.shot.gameHeight);
    // The yellow word's strokes are thin: filtered trilinearly (the software renderer has no anisotropic
    // filter) few of its pixels reach the full colour, so a pixel counts once it is most of the way there.
    const ColourBox yellow = FindColour(run, kCaptionYellow, half, run.shot.gameHeight, 0.75);
    const ColourBox icon = FindColour(run, kCaptionIcon, half, run.shot.gameHeight);
    EXPECT_GE(white.count, 50) << "the caption's white text";
    EXPECT_GE(yellow.count, 30) << "the caption's yellow word";
    EXPECT_GE(icon.count, 100) << "the caption's image";
    EXPECT_LT(white.right, yellow.left);
    EXPECT_LT(yellow.right, icon.left);
    // Eight texels of the image at four times the size, in an overlay 600 units high.
    const double iconSide = 32.0 * run.shot.gameHeight / 600.0;
    EXPECT_NEAR(icon.right - icon.left, iconSide, 3.0);
    EXPECT_NEAR(icon.bottom - icon.top, iconSide, 3.0);
    EXPECT_EQ(FindColour(run, kCaptionIcon, 0, half).count, 0);

    // In the upper half: the overlay's text object in "default.font" (white) near the left, and the debug
    // string of the render utility's default font (cyan) right of the middle, both a font line high.
    const ColourBox overlayText = FindColour(run, kCaptionWhite, 0, half, 0.4);
    const ColourBox debugText = FindColour(run, kDebugCyan, 0, half, 0.4);
    EXPECT_GE(overlayText.count, 40) << "the overlay's text";
    EXPECT_GE(debugText.count, 40) << "the debug text";
    EXPECT_LE(overlayText.bottom - overlayText.top, 10);
    EXPECT_LE(debugText.bottom - debugText.top, 10);
    EXPECT_LT(overlayText.right, run.shot.gameWidth / 2);
    EXPECT_GT(debugText.left, run.shot.gameWidth / 2);
}

}  // namespace
