#include "../../support/MissingNeed.h"
#include "platform/sdl/Application_SDL.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../../input/InputTestSupport.h"
#include "core/GameEngine.h"
#include "platform/sdl/ShellHelpers.h"
#include "render/RenderDevice.h"
#include "../../support/ScopedEnv.h"

using inputtest::InputTest;

namespace {

// A scripted engine: each frame runs the next step of the test; the run's facts are recorded.
struct FakeEngine {
    std::vector<std::function<void()>> frames;
    int frame = 0;
    int starts = 0;
    int stops = 0;
    int titleReads = 0;
    int fullScreenReads = 0;
    bool quit = false;
    bool reset = false;
    bool windowed = true;
    float windowSize[2] = {640.0f, 360.0f};
    float fullScreenSize[2] = {0.0f, 0.0f};
    std::string title = "Harbour Lights";
};
FakeEngine* gEngine = nullptr;

int FakeStart() {
    ++gEngine->starts;
    return 0;
}
int FakeLoop() {
    if (gEngine->frame < static_cast<int>(gEngine->frames.size())) gEngine->frames[gEngine->frame]();
    ++gEngine->frame;
    if (gEngine->frame > 50) gEngine->quit = true;  // a broken test ends rather than hangs
    return 0;
}
int FakeStop() {
    ++gEngine->stops;
    return 0;
}
bool FakeQuit() { return gEngine->quit; }
bool FakeReset() { return gEngine->reset; }
bool FakeWindowed() { return gEngine->windowed; }
void FakeWindowSize(float& w, float& h) {
    w = gEngine->windowSize[0];
    h = gEngine->windowSize[1];
}
void FakeFullScreenSize(float& w, float& h) {
    ++gEngine->fullScreenReads;
    w = gEngine->fullScreenSize[0];
    h = gEngine->fullScreenSize[1];
}
void FakeTitle(char* out, int capacity) {
    ++gEngine->titleReads;
    std::snprintf(out, capacity, "%s", gEngine->title.c_str());
}

void Push(const SDL_Event& event) {
    SDL_Event copy = event;
    ASSERT_EQ(SDL_PushEvent(&copy), 1) << SDL_GetError();
}
SDL_Event Key(Uint32 type, SDL_Keycode key, Uint16 mod = 0) {
    SDL_Event event{};
    event.type = type;
    event.key.type = type;
    event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.sym = key;
    event.key.keysym.mod = mod;
    return event;
}
SDL_Event WindowEvent(Uint8 what) {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = what;
    event.window.windowID = SDL_GetWindowID(SDL_GL_GetCurrentWindow());
    return event;
}

// Runs the shell under the X server of the test run with the fake engine and a game window.
class ApplicationSDLTest : public InputTest {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) VH_MISSING_NEED() << "needs an X server (the test run starts Xvfb)";
        InputTest::SetUp();
        gEngine = &engine;
        mSaved = Application_SDL::sEngine;
        Application_SDL::EngineCalls calls;
        calls.start = &FakeStart;
        calls.loop = &FakeLoop;
        calls.stop = &FakeStop;
        calls.quitRequested = &FakeQuit;
        calls.resetRequested = &FakeReset;
        calls.windowed = &FakeWindowed;
        calls.windowSize = &FakeWindowSize;
        calls.fullScreenSize = &FakeFullScreenSize;
        calls.windowTitle = &FakeTitle;
        Application_SDL::sEngine = calls;
        Application_SDL::sbCrashHandlersInstalled = true;  // no handler in the test process
    }
    void TearDown() override {
        if (gEngine == nullptr) return;
        Application_SDL::sEngine = mSaved;
        gEngine = nullptr;
        GameEngine::SetSuspendGameLoop(false);
        InputTest::TearDown();
    }

    FakeEngine engine;
    inputtest::TestGameWindow window;
    Application_SDL::EngineCalls mSaved;
};

TEST_F(ApplicationSDLTest, KeysWheelMotionAndTheTitleReachTheEngine) {
    std::string title;
    std::vector<std::string> queued;
    int mouseX = -1;
    int width = 0;
    engine.frames = {
        [&] {
            // Frame 1 has brought the window to windowed mode; drop what the X server sent meanwhile.
            title = SDL_GetWindowTitle(SDL_GL_GetCurrentWindow());
            InputMapper::smPendingEvents.Clear(0);
            Push(Key(SDL_KEYDOWN, SDLK_RETURN));
            Push(Key(SDL_KEYDOWN, SDLK_a));
            Push(Key(SDL_KEYDOWN, SDLK_F1));
            Push(Key(SDL_KEYDOWN, SDLK_LGUI, KMOD_LGUI));
            Push(Key(SDL_KEYDOWN, SDLK_RETURN, KMOD_LALT));  // toggles the mode, not passed on
            Push(Key(SDL_KEYUP, SDLK_RETURN, KMOD_LALT));
            SDL_Event wheel{};
            wheel.type = SDL_MOUSEWHEEL;
            wheel.wheel.y = 0;
            Push(wheel);
        },
        [&] {
            for (int i = 0; i < InputMapper::smPendingEvents.GetSize(); ++i) {
                const InputMapper::RawEvent& e = InputMapper::smPendingEvents[i];
                queued.push_back(inputtest::Text(e.mKey, "/", e.mType));
            }
            InputMapper::smPendingEvents.Clear(0);
            SDL_Event motion{};
            motion.type = SDL_MOUSEMOTION;
            motion.motion.xrel = 100000;
            Push(motion);
        },
        [&] {
            mouseX = Application_SDL::mMouseX;
            SDL_GetWindowSize(SDL_GL_GetCurrentWindow(), &width, nullptr);
            engine.quit = true;
        },
    };
    EXPECT_EQ(Application_SDL::Run(), 0);
    EXPECT_EQ(title, "Harbour Lights");
    // The keys in order; Alt+Return's key-down is not passed on, its key-up is.
    std::vector<std::string> keys;
    for (const std::string& q : queued)
        if (q != "0/0") keys.push_back(q);
    EXPECT_EQ(keys, (std::vector<std::string>{"256/0", "65/0", "112/0", std::to_string(SDLK_LGUI) + "/0", "256/1",
                                              "802/1"}));
    EXPECT_EQ(mouseX, width);
    EXPECT_GT(width, 0);
    EXPECT_EQ(engine.starts, 1);
    EXPECT_EQ(engine.stops, 1);
}

TEST_F(ApplicationSDLTest, FocusSuspendsAndResumes) {
    bool suspendedAfterLoss = false;
    bool suspendedAfterGain = true;
    engine.frames = {
        [&] { Push(WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST)); },
        [&] {
            suspendedAfterLoss = GameEngine::GetSuspendGameLoop();
            Push(WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED));
        },
        [&] {
            suspendedAfterGain = GameEngine::GetSuspendGameLoop();
            engine.quit = true;
        },
    };
    EXPECT_EQ(Application_SDL::Run(), 0);
    EXPECT_TRUE(suspendedAfterLoss);
    EXPECT_FALSE(suspendedAfterGain);
}

TEST_F(ApplicationSDLTest, AResetRestartsTheEngineWithoutReadingTitleAndSizeAgain) {
    engine.frames = {
        [&] { engine.reset = true; },
        [&] {
            engine.reset = false;
            engine.quit = true;
        },
    };
    EXPECT_EQ(Application_SDL::Run(), 0);
    EXPECT_EQ(engine.starts, 2);
    EXPECT_EQ(engine.stops, 2);
    EXPECT_EQ(engine.titleReads, 1);
    EXPECT_EQ(engine.fullScreenReads, 1);
}

TEST_F(ApplicationSDLTest, FullScreenWithoutAFittingModeFallsBackToWindowed) {
    RenderDevice::mbWindowed = false;
    engine.windowed = false;
    bool fullScreenAtLaunch = false;
    engine.frames = {
        [&] {
            fullScreenAtLaunch = Application_SDL::IsFullScreen();
            // Larger than any mode of the display: SDL has no closest mode.
            engine.fullScreenSize[0] = 100000.0f;
            engine.fullScreenSize[1] = 100000.0f;
        },
        [&] { engine.quit = true; },
    };
    EXPECT_EQ(Application_SDL::Run(), 0);
    EXPECT_TRUE(fullScreenAtLaunch);
    EXPECT_FALSE(Application_SDL::IsFullScreen());
    EXPECT_FALSE(Application_SDL_IsFullScreen());
    EXPECT_TRUE(RenderDevice::mbWindowed);
}

// A game that wants a window gets one at launch (no full screen first, its "Windowed" left as it was), as
// large as the display fits: a wish larger than the display is scaled to 80 % of it, its aspect kept, and
// centred.
TEST_F(ApplicationSDLTest, AWindowedGameStartsInAWindowThatFitsTheDisplay) {
    RenderDevice::mbWindowed = true;
    engine.windowSize[0] = 16000.0f;
    engine.windowSize[1] = 9000.0f;
    Uint32 flags = 0;
    SDL_Rect window{};
    SDL_Rect display{};
    engine.frames = {
        [&] {
            flags = SDL_GetWindowFlags(Application_SDL::GetWindow());
            SDL_GetWindowPosition(Application_SDL::GetWindow(), &window.x, &window.y);
            SDL_GetWindowSize(Application_SDL::GetWindow(), &window.w, &window.h);
            SDL_GetDisplayUsableBounds(SDL_GetWindowDisplayIndex(Application_SDL::GetWindow()), &display);
            engine.quit = true;
        },
    };
    EXPECT_EQ(Application_SDL::Run(), 0);
    EXPECT_EQ(flags & SDL_WINDOW_FULLSCREEN, 0u);
    EXPECT_TRUE(RenderDevice::mbWindowed);
    EXPECT_FALSE(Application_SDL::IsFullScreen());
    ASSERT_GT(display.w, 0);
    const Application_SDL::WindowPlacement want =
        Application_SDL::PlaceWindow(display.x, display.y, display.w, display.h, 0, 0, 0, 0, 16000, 9000);
    EXPECT_EQ(window.w, want.width);
    EXPECT_EQ(window.h, want.height);
    EXPECT_GE(window.x, display.x);
    EXPECT_GE(window.y, display.y);
    EXPECT_LE(window.x + window.w, display.x + display.w);
    EXPECT_LE(window.y + window.h, display.y + display.h);
}

// Records whether the game window was in full screen while a box ran.
class FullScreenProbe : public DialogProvider {
public:
    DialogAnswer Run(const DialogRequest&) override {
        fullScreenDuringBox.push_back((SDL_GetWindowFlags(Application_SDL::GetWindow()) & SDL_WINDOW_FULLSCREEN) != 0);
        return DialogAnswer();
    }
    std::vector<bool> fullScreenDuringBox;
};

// The text box takes the game out of full screen while it runs and returns it after; the sign-in box
// leaves the window as it is.
TEST_F(ApplicationSDLTest, TheTextBoxLeavesFullScreenWhileItRuns) {
    RenderDevice::mbWindowed = false;
    engine.windowed = false;
    FullScreenProbe probe;
    bool fullScreenAfter = false;
    bool launchedFullScreen = false;
    engine.frames = {
        [&] {
            launchedFullScreen = (SDL_GetWindowFlags(Application_SDL::GetWindow()) & SDL_WINDOW_FULLSCREEN) != 0;
            SetDialogProvider(&probe);
            Mac_OpenGenericDialog("text", "message");
            fullScreenAfter = (SDL_GetWindowFlags(Application_SDL::GetWindow()) & SDL_WINDOW_FULLSCREEN) != 0;
            Mac_OpenAuthDialog("user", "message", false);
            SetDialogProvider(nullptr);
        },
        [&] { engine.quit = true; },
    };
    EXPECT_EQ(Application_SDL::Run(), 0);
    if (!launchedFullScreen) VH_MISSING_NEED() << "the display offers no full-screen mode";
    EXPECT_EQ(probe.fullScreenDuringBox, (std::vector<bool>{false, true}));
    EXPECT_TRUE(fullScreenAfter);
}

// The shipped box stays up while the frames go on: a key typed meanwhile is the box's, not the game's,
// and a quit request ends the loop with the box cancelled.
TEST_F(ApplicationSDLTest, TheShippedBoxLetsFramesGoOnAndAQuitCancelsIt) {
    SetDialogProvider(nullptr);
    bool opened = false;
    int framesWithTheBoxUp = 0;
    std::vector<int> gameKeys;
    engine.frames = {
        [&] {
            InputMapper::smPendingEvents.Clear(0);
            opened = Mac_OpenGenericDialog("preset", "Name?");
            Push(Key(SDL_KEYDOWN, SDLK_a));
        },
        [&] { framesWithTheBoxUp += Shell_DialogOpen() ? 1 : 0; },
        [&] {
            framesWithTheBoxUp += Shell_DialogOpen() ? 1 : 0;
            for (int i = 0; i < InputMapper::smPendingEvents.GetSize(); ++i)
                if (InputMapper::smPendingEvents[i].mKey != 0) gameKeys.push_back(InputMapper::smPendingEvents[i].mKey);
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            Push(quit);
        },
    };
    EXPECT_EQ(Application_SDL::Run(), 0);
    EXPECT_TRUE(opened);
    EXPECT_EQ(engine.frame, 4);  // the pass that sees the quit still runs its frame
    EXPECT_EQ(framesWithTheBoxUp, 2);
    EXPECT_EQ(gameKeys, std::vector<int>{});
    EXPECT_FALSE(Shell_DialogOpen());
    EXPECT_TRUE(Mac_GenericDialogReady());
    EXPECT_FALSE(Mac_GenericDialogSuccess());
}

// A wish that fits the room (the area less the frame) is kept; one that does not becomes 80 % of the room,
// its aspect kept; either is centred in the room.
TEST(ApplicationSDLPlacement, AWindowFitsTheDisplaysRoomAndIsCentredInIt) {
    struct Row {
        int area[4];   // x, y, width, height
        int frame[4];  // left, top, right, bottom
        int wish[2];
        int want[4];  // x, y, width, height
    };
    const Row rows[] = {
        {{0, 0, 1920, 1080}, {0, 0, 0, 0}, {1280, 720}, {320, 180, 1280, 720}},
        {{0, 0, 1280, 720}, {0, 0, 0, 0}, {1280, 720}, {0, 0, 1280, 720}},        // exactly the display
        {{0, 0, 1024, 768}, {0, 0, 0, 0}, {1280, 720}, {102, 154, 819, 460}},     // too wide
        {{0, 0, 640, 480}, {0, 0, 0, 0}, {800, 450}, {64, 96, 512, 288}},
        {{0, 0, 1280, 720}, {2, 30, 2, 2}, {1280, 720}, {151, 99, 978, 550}},    // the frame does not fit
        {{100, 40, 1366, 728}, {0, 0, 0, 0}, {1280, 720}, {143, 44, 1280, 720}}, // a panel above
        {{0, 0, 1024, 768}, {0, 0, 0, 0}, {0, -5}, {511, 383, 1, 1}},            // at least 1
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.area[2]) + "x" + std::to_string(row.area[3]) + " wish " +
                     std::to_string(row.wish[0]) + "x" + std::to_string(row.wish[1]));
        const Application_SDL::WindowPlacement place =
            Application_SDL::PlaceWindow(row.area[0], row.area[1], row.area[2], row.area[3], row.frame[0], row.frame[1],
                                         row.frame[2], row.frame[3], row.wish[0], row.wish[1]);
        EXPECT_EQ(place.x, row.want[0]);
        EXPECT_EQ(place.y, row.want[1]);
        EXPECT_EQ(place.width, row.want[2]);
        EXPECT_EQ(place.height, row.want[3]);
    }
}

TEST(ApplicationSDLKeys, Translation) {
    const int cases[][2] = {{SDLK_TAB, 9},      {SDLK_ESCAPE, 27}, {SDLK_SPACE, 32}, {SDLK_RETURN, 256},
                            {SDLK_RIGHT, 39},   {SDLK_LEFT, 37},   {SDLK_DOWN, 40},  {SDLK_UP, 38},
                            {SDLK_RCTRL, 17},   {SDLK_LSHIFT, 16}, {SDLK_RALT, 18},  {SDLK_F1, 112},
                            {SDLK_F12, 123},    {SDLK_a, 65},      {SDLK_z, 90},     {SDLK_LGUI, SDLK_LGUI},
                            {SDLK_1, SDLK_1}};
    for (const auto& c : cases) EXPECT_EQ(Application_SDL::TranslateKey(c[0]), c[1]) << c[0];
}

TEST(ApplicationSDLModes, UnknownFormatsSkippedDuplicatesOnceArrayKept) {
    DCArray<Vector2> modes;
    modes.Push_Back(Vector2(1.0f, 2.0f));
    Application_SDL::AppendDisplayMode(modes, SDL_PIXELFORMAT_RGBX8888, 1280, 720);
    Application_SDL::AppendDisplayMode(modes, SDL_PIXELFORMAT_RGB565, 1920, 1080);  // unknown format
    Application_SDL::AppendDisplayMode(modes, SDL_PIXELFORMAT_ARGB8888, 1280, 720);  // same size again
    Application_SDL::AppendDisplayMode(modes, SDL_PIXELFORMAT_BGR24, 1, 2);  // the element already there
    Application_SDL::AppendDisplayMode(modes, SDL_PIXELFORMAT_BGRA8888, 800, 600);
    ASSERT_EQ(modes.GetSize(), 3);
    EXPECT_EQ(modes[0].x, 1.0f);
    EXPECT_EQ(modes[1].x, 1280.0f);
    EXPECT_EQ(modes[2].y, 600.0f);
    // Without a window nothing is listed and the array is left as it is.
    Application_SDL::GetDisplayModes(modes);
    EXPECT_EQ(modes.GetSize(), 3);
}

// A display that cannot be reached ends the start with a line, instead of the game running on a driver that
// shows nothing.
TEST(ApplicationSDLRun, AnUnreachableDisplayGivesMinusOneAndSaysSo) {
    ScopedEnv display("DISPLAY", "unix:31999");
    ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
    ScopedEnv driver("SDL_VIDEODRIVER", nullptr);
    testing::internal::CaptureStderr();
    const int result = Application_SDL::Run();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, -1);
    EXPECT_NE(said.find("vornholm: no display could be opened (DISPLAY=unix:31999)"), std::string::npos) << said;
}

TEST(ApplicationSDLRun, NoWindowGivesMinusOne) {
    // The dummy video driver has no OpenGL, so the window cannot be made.
    ScopedEnv driver("SDL_VIDEODRIVER", "dummy");
    EXPECT_EQ(Application_SDL::Run(), -1);
}

}  // namespace
