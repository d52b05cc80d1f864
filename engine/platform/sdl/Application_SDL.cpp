#include "platform/sdl/Application_SDL.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/GameEngine.h"
#include "core/GameEngineEntry.h"
#include "core/GameWindow.h"
#include "platform/posix/TerminationWatchdog.h"
#include "platform/sdl/ShellHelpers.h"
#include "reflection/properties/PropertySet.h"
#include "render/RenderContextHost.h"
#include "render/RenderDevice.h"

bool SystemPointer_QueryX11(SDL_Window* window, int& globalX, int& globalY, int& x, int& y);
bool SystemWindow_SizeX11(SDL_Window* window, int& width, int& height);
bool SystemWindow_HasManagerX11(SDL_Window* window);
void SystemWindow_PlaceX11(SDL_Window* window, int x, int y, int width, int height);
// Ends the process at once, with one line and status 1, when the X server goes away (X11ConnectionLoss.cpp).
void X11_EndProcessOnLostConnection();

namespace {

SDL_Window* mpVHSDLAppWindow = nullptr;
SDL_GLContext mpVHSDLContext = nullptr;

constexpr Uint32 kFullScreenFormat = SDL_PIXELFORMAT_RGBX8888;

int EngineStart() { return GameEngine_Start("", nullptr, nullptr, nullptr); }
bool EngineQuitRequested() { return GameEngine::mbRequestedQuit; }
bool EngineResetRequested() { return GameEngine::GetReset(); }
bool EngineWindowed() { return GameEngine_GetWindowed() != 0; }
void EngineWindowSize(float& w, float& h) { GameEngine_GetWindowSize(&w, &h); }
void EngineFullScreenSize(float& w, float& h) { GameEngine_GetFullScreenSize(&w, &h); }
void EngineWindowTitle(char* out, int capacity) {
    out[0] = '\0';
    PropertySet* prefs = GameEngine::GetPreferences();
    if (prefs == nullptr) return;
    String name;
    if (prefs->GetKeyValue(Symbol("Game Window Name"), name)) std::snprintf(out, capacity, "%s", name.c_str());
}

bool EngineWindowPreference(float& w, float& h) {
    PropertySet* prefs = GameEngine::GetPreferences();
    Vector2 size;
    if (prefs == nullptr || !prefs->GetKeyValue(Symbol("Window Size"), size)) return false;
    w = size.x;
    h = size.y;
    return true;
}

void ResizeGameWindow(int width, int height) {
    if (GameWindow* window = GameWindow::smpGameWin) {
        window->mDeviceRect.left = 0;
        window->mDeviceRect.top = 0;
        window->mDeviceRect.right = width;
        window->mDeviceRect.bottom = height;
    }
}

// The window's size in pixels as it is: the X server's answer where there is one (SDL reports the size it
// asked for, in full screen the display mode's, whether or not the window got it).
void WindowSize(int& width, int& height) {
    width = 0;
    height = 0;
    if (mpVHSDLAppWindow == nullptr) return;
    if (SystemWindow_SizeX11(mpVHSDLAppWindow, width, height)) return;
    SDL_GL_GetDrawableSize(mpVHSDLAppWindow, &width, &height);
}

// The render device reaches the window's GL context through this host while the window exists.
class SDLContextHost final : public RenderContextHost {
public:
    bool MakeCurrent() override {
        return mpVHSDLAppWindow != nullptr && mpVHSDLContext != nullptr &&
               SDL_GL_MakeCurrent(mpVHSDLAppWindow, mpVHSDLContext) == 0;
    }
    void ReleaseCurrent() override { Application_SDL::ReleaseCurrent(); }
    void Swap() override { Application_SDL::Swap(); }
    void GetDisplayModes(DCArray<Vector2>& modes) override { Application_SDL::GetDisplayModes(modes); }
    // The shell's loop follows the size preferences with the SDL window itself; the game window's area
    // follows here.
    void ResizeClient(int width, int height) override { ResizeGameWindow(width, height); }
    // SDL keeps the current window and context per thread and frees that only for threads it started.
    void ThreadEnding() override { SDL_TLSCleanup(); }
    bool GetDrawableSize(int& width, int& height) override {
        WindowSize(width, height);
        return width > 0 && height > 0;
    }
};
SDLContextHost sContextHost;

// The display's area a window may take (less the panels of a desktop) and the window's frame; without a
// window manager the frame is empty and the area is the display's.
Application_SDL::WindowPlacement PlaceOnDisplay(int displayIndex, int width, int height) {
    SDL_Rect area{};
    if (SDL_GetDisplayUsableBounds(displayIndex, &area) != 0 || area.w <= 0 || area.h <= 0)
        SDL_GetDisplayBounds(displayIndex, &area);
    int frame[4] = {0, 0, 0, 0};  // top, left, bottom, right
    if (SDL_GetWindowBordersSize(mpVHSDLAppWindow, &frame[0], &frame[1], &frame[2], &frame[3]) != 0)
        frame[0] = frame[1] = frame[2] = frame[3] = 0;
    return Application_SDL::PlaceWindow(area.x, area.y, area.w, area.h, frame[1], frame[0], frame[3], frame[2], width,
                                        height);
}

// Sizes the window to the wished size as it fits the display and centres it there; returns the size taken.
Application_SDL::WindowPlacement ShowWindowed(int displayIndex, int width, int height) {
    const Application_SDL::WindowPlacement place = PlaceOnDisplay(displayIndex, width, height);
    SDL_SetWindowSize(mpVHSDLAppWindow, place.width, place.height);
    SDL_SetWindowPosition(mpVHSDLAppWindow, place.x, place.y);
    // Without a window manager nobody gives a window that leaves full screen its place back: the shell puts
    // it there itself.
    if (!SystemWindow_HasManagerX11(mpVHSDLAppWindow))
        SystemWindow_PlaceX11(mpVHSDLAppWindow, place.x, place.y, place.width, place.height);
    return place;
}

// After the switch to full screen: without a window manager nobody gives the window the display, so the
// shell puts it over the display's bounds itself.
void CoverDisplay(int displayIndex) {
    if (SystemWindow_HasManagerX11(mpVHSDLAppWindow)) return;
    SDL_Rect bounds{};
    if (SDL_GetDisplayBounds(displayIndex, &bounds) != 0) return;
    SystemWindow_PlaceX11(mpVHSDLAppWindow, bounds.x, bounds.y, bounds.w, bounds.h);
}

// The pointer position relative to the window and the agent under it, for a queued event.
void PointerContext(float& x, float& y, Agent*& agent) {
    GameWindow* window = GameWindow::smpGameWin;
    const Vector2 relative = window->GetSystemPointerRelativePos(0);
    x = relative.x;
    y = relative.y;
    agent = GameWindow::GetAgentAtScreenPos(window->GetSystemPointerPos(0), true);
}

// ---- The engine's cursor and the system pointer ----
// The engine's cursor is mMouseX/mMouseY (window pixels), reported to the game window through
// MacInput::SetCursorPosition. A mouse reaches it by the relative motion SDL reports in relative mode. An
// absolute pointer (a tablet, a virtual machine's or a remote desktop's pointer, a test's fake pointer)
// sends no relative motion there: it only moves the system pointer, which is read once a pass. To tell
// the two apart, the system pointer is kept where the engine's cursor is: every time the cursor moves by
// relative motion or is placed, the system pointer is moved there too, and the position read afterwards
// is remembered. A pass without relative motion whose system pointer moved away from that position is
// an absolute move.

// The system pointer's global position last read: a window that moves or changes its mode (full screen
// comes later than asked for) moves no pointer.
int sPointerSeenX = 0;
int sPointerSeenY = 0;

// The system pointer's position on the screen (global) and relative to the window: asked of the X server
// where there is one.
struct PointerPosition {
    int globalX = 0;
    int globalY = 0;
    int x = 0;
    int y = 0;
};
PointerPosition SystemPointer() {
    PointerPosition p;
    if (SystemPointer_QueryX11(mpVHSDLAppWindow, p.globalX, p.globalY, p.x, p.y)) return p;
    int wx = 0;
    int wy = 0;
    SDL_GetGlobalMouseState(&p.globalX, &p.globalY);
    SDL_GetWindowPosition(mpVHSDLAppWindow, &wx, &wy);
    p.x = p.globalX - wx;
    p.y = p.globalY - wy;
    return p;
}

// The game area in window pixels: the render device's game viewport once the device draws at the window's
// size; the whole window before that (the device follows a new size in its next frame).
struct GameArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const GameArea& o) const { return x == o.x && y == o.y && width == o.width && height == o.height; }
};
GameArea CurrentGameArea() {
    GameArea area;
    WindowSize(area.width, area.height);
    int deviceW = 0;
    int deviceH = 0;
    int gameW = 0;
    int gameH = 0;
    RenderDevice::GetDeviceResolution(deviceW, deviceH);
    RenderDevice::GetGameResolution(gameW, gameH);
    if (deviceW != area.width || deviceH != area.height || gameW <= 0 || gameH <= 0) return area;
    RenderDevice::GetGameViewportOffset(area.x, area.y);
    area.width = gameW;
    area.height = gameH;
    return area;
}

// The engine's cursor goes to (x, y), clamped to the game area; the system pointer follows it.
void PlaceCursor(int x, int y, bool movePointer) {
    const GameArea area = CurrentGameArea();
    Application_SDL::mMouseX = SDL_clamp(x, area.x, area.x + area.width);
    Application_SDL::mMouseY = SDL_clamp(y, area.y, area.y + area.height);
    if (movePointer) {
        int wx = 0;
        int wy = 0;
        SDL_GetWindowPosition(mpVHSDLAppWindow, &wx, &wy);
        // The global warp moves the system pointer in relative mode too (the in-window one only moves
        // SDL's own idea of it there).
        SDL_WarpMouseGlobal(wx + Application_SDL::mMouseX, wy + Application_SDL::mMouseY);
    }
    const PointerPosition seen = SystemPointer();
    sPointerSeenX = seen.globalX;
    sPointerSeenY = seen.globalY;
}

void ReportCursor() {
    MacInput::SetCursorPosition(static_cast<float>(Application_SDL::mMouseX),
                                static_cast<float>(Application_SDL::mMouseY), false);
}

// The pointer and the engine's cursor go to the game area's centre (the window's, as the area is centred),
// where the player sees it: a warp, as the engine places its cursor (it queues no pointer move;
// spWarpPointer, below, moves the pointer).
void CentrePointer() {
    const GameArea area = CurrentGameArea();
    MacInput::SetCursorPosition(static_cast<float>(area.x + area.width / 2), static_cast<float>(area.y + area.height / 2),
                                true);
}

// Step 2 of a pass. `before` is the system pointer read before the pass's events were taken: the X server
// sends a device's events before its answer to that question, so a pointer that moved there by a mouse's
// motion has brought that motion into this pass. The summed relative motion moves the cursor; without it,
// a system pointer that moved by itself (an absolute pointer) places the cursor under it.
// Only a captured pointer (relative mode) is moved or read: one that left the window belongs to the desktop.
void FollowPointer(const PointerPosition& before, int motionX, int motionY) {
    const bool captured = SDL_GetRelativeMouseMode() == SDL_TRUE;
    if (motionX != 0 || motionY != 0) {
        PlaceCursor(Application_SDL::mMouseX + motionX, Application_SDL::mMouseY + motionY, captured);
        ReportCursor();
        return;
    }
    if (!captured || (before.globalX == sPointerSeenX && before.globalY == sPointerSeenY)) return;
    PlaceCursor(before.x, before.y, false);
    ReportCursor();
}

// Captures the pointer: back in the window's centre, hidden, relative.
void Resume() {
    CentrePointer();
    SDL_SetWindowGrab(mpVHSDLAppWindow, SDL_TRUE);
    SDL_ShowCursor(SDL_DISABLE);
    SDL_SetRelativeMouseMode(SDL_TRUE);
    GameEngine::SetSuspendGameLoop(false);
}

void Suspend() {
    GameEngine::SetSuspendGameLoop(true);
    SDL_ShowCursor(SDL_ENABLE);
    SDL_SetRelativeMouseMode(SDL_FALSE);
}

void OnWindowEvent(const SDL_WindowEvent& event) {
    switch (event.event) {
        case SDL_WINDOWEVENT_MINIMIZED:
        case SDL_WINDOWEVENT_FOCUS_LOST:
            Suspend();
            break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            Resume();
            break;
        case SDL_WINDOWEVENT_ENTER:
            CentrePointer();
            SDL_ShowCursor(SDL_DISABLE);
            SDL_SetRelativeMouseMode(SDL_TRUE);
            break;
        case SDL_WINDOWEVENT_LEAVE:
            SDL_ShowCursor(SDL_ENABLE);
            SDL_SetRelativeMouseMode(SDL_FALSE);
            break;
        case SDL_WINDOWEVENT_CLOSE: {
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
            break;
        }
        default:
            break;
    }
}

// The shell's state kept across passes and engine resets.
struct RunState {
    // The engine's wish; the window takes it as it fits the display.
    float windowSize[2] = {0.0f, 0.0f};
    float fullScreenSize[2] = {0.0f, 0.0f};
    bool windowed = false;
    int displayIndex = 0;
    Uint32 windowId = 0;
    bool quit = false;
    // The window's size and the game area as the last pass saw them.
    int seenWidth = 0;
    int seenHeight = 0;
    GameArea seenArea;
};

// Once a pass: the render device draws at the window's real size, so a size that changed (asked for by
// the shell, or given later by a window manager) has the device start again at it; and the engine's cursor
// stays inside the game area when that changed (and so do the cursor limits, when a script confined it).
void FollowWindowSize(RunState& state) {
    int w = 0;
    int h = 0;
    WindowSize(w, h);
    if (w > 0 && h > 0 && (w != state.seenWidth || h != state.seenHeight)) {
        state.seenWidth = w;
        state.seenHeight = h;
        ResizeGameWindow(w, h);
        RenderDevice::OnDrawableResized();
    }
    const GameArea area = CurrentGameArea();
    if (area == state.seenArea) return;
    state.seenArea = area;
    const int x = Application_SDL::mMouseX;
    const int y = Application_SDL::mMouseY;
    PlaceCursor(x, y, SDL_GetRelativeMouseMode() == SDL_TRUE);
    if (Application_SDL::mMouseX != x || Application_SDL::mMouseY != y) ReportCursor();
    const float* limits = MacInput::gCursorLimits;
    const bool confined = limits[0] != 0.0f || limits[1] != 0.0f || limits[2] != 0.0f || limits[3] != 0.0f;
    if (confined && GameWindow::smpGameWin != nullptr) GameWindow::smpGameWin->ConfineCursor(true);
}

// Asks SDL for the display mode closest to the size in the full-screen format; false when none.
bool ClosestMode(int displayIndex, float size[2], SDL_DisplayMode& mode) {
    SDL_DisplayMode wanted{};
    wanted.format = kFullScreenFormat;
    wanted.w = static_cast<int>(size[0]);
    wanted.h = static_cast<int>(size[1]);
    wanted.refresh_rate = 0;
    if (SDL_GetClosestDisplayMode(displayIndex, &wanted, &mode) == nullptr) return false;
    // SDL answers with the requested size itself when it matched a listed mode of no size, which a virtual X
    // server can list while its screen changes: only a size the display lists counts.
    for (int i = 0, count = SDL_GetNumDisplayModes(displayIndex); i < count; ++i) {
        SDL_DisplayMode listed{};
        if (SDL_GetDisplayMode(displayIndex, i, &listed) == 0 && listed.w == mode.w && listed.h == mode.h) return true;
    }
    return false;
}

// Step 1 and 2 of a pass; returns whether a quit event came.
bool DrainEvents(RunState& state) {
    int motionX = 0;
    int motionY = 0;
    bool quit = false;
    const PointerPosition pointer = SystemPointer();
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        // A box that is up takes the keyboard and its own window's events.
        if (Shell_DialogEvent(event)) continue;
        switch (event.type) {
            case SDL_QUIT:
                quit = true;
                break;
            case SDL_WINDOWEVENT:
                if (event.window.windowID == state.windowId) OnWindowEvent(event.window);
                break;
            case SDL_KEYDOWN: {
                const SDL_Keycode key = event.key.keysym.sym;
                const Uint16 mod = event.key.keysym.mod;
                if (key == SDLK_RETURN && (mod & KMOD_ALT) != 0) {
                    RenderDevice::ToggleWindowed(true);
                } else if (key == SDLK_q && (mod & KMOD_LGUI) != 0) {
                    quit = true;
                } else if (key == SDLK_f && (mod & KMOD_LGUI) != 0) {
                    RenderDevice::ToggleWindowed(true);
                } else {
                    Application_SDL::OnKeyEvent(InputMapper::eEventPress, key);
                }
                break;
            }
            case SDL_KEYUP:
                Application_SDL::OnKeyEvent(InputMapper::eEventRelease, event.key.keysym.sym);
                break;
            case SDL_MOUSEMOTION:
                motionX += event.motion.xrel;
                motionY += event.motion.yrel;
                break;
            case SDL_MOUSEBUTTONDOWN:
                Application_SDL::OnMouseEvent(InputMapper::eEventPress, event.button.button);
                break;
            case SDL_MOUSEBUTTONUP:
                Application_SDL::OnMouseEvent(InputMapper::eEventRelease, event.button.button);
                break;
            case SDL_MOUSEWHEEL:
                if (GameWindow::smpGameWin != nullptr) {
                    float x = 0.0f;
                    float y = 0.0f;
                    Agent* agent = nullptr;
                    PointerContext(x, y, agent);
                    InputMapper::QueueEvent(event.wheel.y < 0 ? 801 : 802, InputMapper::eEventRelease, x, y, agent, -1);
                }
                break;
            default:
                break;
        }
    }
    // SIGTERM or SIGINT came (the executable's handlers): the game quits as for a closed window.
    if (TerminationWatchdog::Requested()) quit = true;
    FollowPointer(pointer, motionX, motionY);
    return quit;
}

void SyncMode(RunState& state) {
    bool windowed = Application_SDL::sEngine.windowed();
    if (windowed) {
        float size[2] = {0.0f, 0.0f};
        Application_SDL::sEngine.windowSize(size[0], size[1]);
        if (!(size[0] == state.windowSize[0] && size[1] == state.windowSize[1] && state.windowed)) {
            if (!state.windowed) SDL_SetWindowFullscreen(mpVHSDLAppWindow, 0);
            const Application_SDL::WindowPlacement place =
                ShowWindowed(state.displayIndex, static_cast<int>(size[0]), static_cast<int>(size[1]));
            state.windowSize[0] = size[0];
            state.windowSize[1] = size[1];
            RenderDevice::SetWindowSize(Vector2(size[0], size[1]));
            ResizeGameWindow(place.width, place.height);
            // After the game window's area: the cursor is kept inside that.
            CentrePointer();
        }
    } else {
        float size[2] = {0.0f, 0.0f};
        Application_SDL::sEngine.fullScreenSize(size[0], size[1]);
        if (!(size[0] == state.fullScreenSize[0] && size[1] == state.fullScreenSize[1] && !state.windowed)) {
            SDL_DisplayMode mode{};
            bool ok = ClosestMode(state.displayIndex, size, mode);
            if (ok) {
                size[0] = static_cast<float>(mode.w);
                size[1] = static_cast<float>(mode.h);
                ok = SDL_SetWindowDisplayMode(mpVHSDLAppWindow, &mode) == 0;
            }
            if (!ok) {
                windowed = true;
                RenderDevice::SetWindowed(true);
            } else {
                if (!state.windowed) SDL_SetWindowFullscreen(mpVHSDLAppWindow, 0);
                SDL_SetWindowSize(mpVHSDLAppWindow, mode.w, mode.h);
                SDL_SetWindowFullscreen(mpVHSDLAppWindow, SDL_WINDOW_FULLSCREEN);
                CoverDisplay(state.displayIndex);
                ResizeGameWindow(mode.w, mode.h);
                CentrePointer();
                RenderDevice::SetFullScreenSize(Vector2(size[0], size[1]));
            }
            state.fullScreenSize[0] = size[0];
            state.fullScreenSize[1] = size[1];
        }
    }
    state.windowed = windowed;
    Application_SDL::mbFullScreen = !windowed;
}

void RunPasses(RunState& state) {
    while (!state.quit) {
        const bool quitEvent = DrainEvents(state);
        FollowWindowSize(state);
        Shell_UpdateDialogs();
        Application_SDL::sEngine.loop();
        if (Application_SDL::sEngine.quitRequested() || Application_SDL::sEngine.resetRequested()) {
            state.quit = true;
            break;
        }
        if (quitEvent) {
            state.quit = true;
            break;
        }
        SyncMode(state);
        // A suspended game (its window lost the focus, to a box of the shell for one) runs no frames: the
        // next pass waits for an event, at most about 30 ms, rather than spinning.
        if (GameEngine::GetSuspendGameLoop()) SDL_WaitEventTimeout(nullptr, 30);
    }
}

// The engine placed its cursor: the shell's position and the system pointer follow.
void WarpPointer(int x, int y) {
    if (mpVHSDLAppWindow == nullptr) return;
    SDL_WarpMouseInWindow(mpVHSDLAppWindow, x, y);
    PlaceCursor(x, y, true);
}

}  // namespace

Application_SDL::EngineCalls Application_SDL::RealEngine() {
    EngineCalls calls;
    calls.start = &EngineStart;
    calls.loop = &GameEngine_Loop;
    calls.stop = &GameEngine_Stop;
    calls.quitRequested = &EngineQuitRequested;
    calls.resetRequested = &EngineResetRequested;
    calls.windowed = &EngineWindowed;
    calls.windowSize = &EngineWindowSize;
    calls.fullScreenSize = &EngineFullScreenSize;
    calls.windowTitle = &EngineWindowTitle;
    calls.windowPreference = &EngineWindowPreference;
    return calls;
}

int Application_SDL::Run() {
    const bool driverChosen = std::getenv("SDL_VIDEODRIVER") != nullptr;
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // Without a Wayland display named there is no compositor to ask: SDL would still try one, and the
    // Wayland library would print a line of its own about the session's folders before the shell's line.
    if (!driverChosen && (wayland == nullptr || wayland[0] == '\0')) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK) != 0) {
        std::fprintf(stderr, "vornholm: no display could be opened (DISPLAY=%s)\n", display != nullptr ? display : "");
        SDL_Quit();
        return -1;
    }
    const char* videoDriver = SDL_GetCurrentVideoDriver();
    // When the display cannot be reached SDL falls back to a driver that shows nothing, and the game would
    // run unseen. Such a driver is taken only when SDL_VIDEODRIVER asks for one.
    const bool showsNothing = videoDriver == nullptr || std::strcmp(videoDriver, "offscreen") == 0 ||
                              std::strcmp(videoDriver, "dummy") == 0;
    if (showsNothing && !driverChosen) {
        std::fprintf(stderr, "vornholm: no display could be opened (DISPLAY=%s)\n", display != nullptr ? display : "");
        SDL_Quit();
        return -1;
    }
    if (videoDriver != nullptr && std::strcmp(videoDriver, "x11") == 0) X11_EndProcessOnLostConnection();
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_ACCELERATED_VISUAL, 1);
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);

    mpVHSDLAppWindow = SDL_CreateWindow("Vornholm Games Presents...", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                        640, 480, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    if (mpVHSDLAppWindow == nullptr) {
        SDL_Quit();
        return -1;
    }
    mpVHSDLContext = SDL_GL_CreateContext(mpVHSDLAppWindow);
    if (mpVHSDLContext == nullptr) {
        SDL_DestroyWindow(mpVHSDLAppWindow);
        mpVHSDLAppWindow = nullptr;
        SDL_Quit();
        return -1;
    }
    MacInput::spWarpPointer = &WarpPointer;
    RenderContextHost::Install(&sContextHost);

    RunState state;
    sEngine.start();
    if (!sbCrashHandlersInstalled) {
        // After the first start: the dump folder lies in the user's folder, which the engine knows then.
        sbCrashHandlersInstalled = true;
        GameEngine_InitializeCrashHandlers();
    }

    sEngine.fullScreenSize(state.fullScreenSize[0], state.fullScreenSize[1]);
    state.displayIndex = SDL_GetWindowDisplayIndex(mpVHSDLAppWindow);
    if (state.displayIndex < 0) state.displayIndex = 0;

    char title[1024];
    sEngine.windowTitle(title, sizeof title);
    if (title[0] != '\0') SDL_SetWindowTitle(mpVHSDLAppWindow, title);

    // The game's window size when it names one (its own preferences are read by now, after the device
    // started); 800 x 450 otherwise.
    if (sEngine.windowPreference == nullptr ||
        !sEngine.windowPreference(state.windowSize[0], state.windowSize[1]))
        sEngine.windowSize(state.windowSize[0], state.windowSize[1]);
    if (!(state.windowSize[0] > 0.0f && state.windowSize[0] < 65536.0f)) state.windowSize[0] = 800.0f;
    if (!(state.windowSize[1] > 0.0f && state.windowSize[1] < 65536.0f)) state.windowSize[1] = 450.0f;
    if (state.fullScreenSize[0] <= 0.0f) state.fullScreenSize[0] = state.windowSize[0];
    if (state.fullScreenSize[1] <= 0.0f) state.fullScreenSize[1] = state.windowSize[1];

    // The window as it fits the display, centred there.
    const WindowPlacement place = ShowWindowed(state.displayIndex, static_cast<int>(state.windowSize[0]),
                                               static_cast<int>(state.windowSize[1]));
    RenderDevice::SetWindowSize(Vector2(state.windowSize[0], state.windowSize[1]));
    ResizeGameWindow(place.width, place.height);

    // Full screen first only when the engine wants it: a game that starts windowed keeps its window (and
    // its "Windowed" preference, which switching the device back would overwrite).
    state.windowed = sEngine.windowed();
    if (!state.windowed) {
        SDL_DisplayMode mode{};
        if (ClosestMode(state.displayIndex, state.fullScreenSize, mode)) {
            state.fullScreenSize[0] = static_cast<float>(mode.w);
            state.fullScreenSize[1] = static_cast<float>(mode.h);
            SDL_SetWindowDisplayMode(mpVHSDLAppWindow, &mode);
        }
        SDL_SetWindowFullscreen(mpVHSDLAppWindow, SDL_WINDOW_FULLSCREEN);
        CoverDisplay(state.displayIndex);
        RenderDevice::SetFullScreenSize(Vector2(state.fullScreenSize[0], state.fullScreenSize[1]));
        ResizeGameWindow(static_cast<int>(state.fullScreenSize[0]), static_cast<int>(state.fullScreenSize[1]));
    }
    mbFullScreen = !state.windowed;

    state.windowId = SDL_GetWindowID(mpVHSDLAppWindow);
    SDL_GetMouseState(&mMouseX, &mMouseY);
    SDL_SetWindowGrab(mpVHSDLAppWindow, SDL_TRUE);
    SDL_SetRelativeMouseMode(SDL_TRUE);
    // The centre of the window as it is now (full screen, or windowed again above), not of the launch size.
    CentrePointer();
    SDL_ShowCursor(SDL_DISABLE);

    for (;;) {
        RunPasses(state);
        // A box still up is cancelled before the engine stops (its waiting script thread goes with it).
        Shell_CloseDialogs();
        sEngine.stop();
        if (!sEngine.resetRequested() || TerminationWatchdog::Requested()) break;
        sEngine.start();
        state.quit = false;
    }

    if (RenderContextHost::Installed() == &sContextHost) RenderContextHost::Install(nullptr);
    if (mpVHSDLAppWindow != nullptr) {
        if (!state.windowed) SDL_SetWindowFullscreen(mpVHSDLAppWindow, 0);
        SDL_GL_DeleteContext(mpVHSDLContext);
        SDL_DestroyWindow(mpVHSDLAppWindow);
        mpVHSDLContext = nullptr;
        mpVHSDLAppWindow = nullptr;
    }
    MacInput::spWarpPointer = nullptr;
    SDL_Quit();
    return 0;
}

Application_SDL::WindowPlacement Application_SDL::PlaceWindow(int areaX, int areaY, int areaWidth, int areaHeight,
                                                              int frameLeft, int frameTop, int frameRight,
                                                              int frameBottom, int width, int height) {
    const int roomW = std::max(1, areaWidth - frameLeft - frameRight);
    const int roomH = std::max(1, areaHeight - frameTop - frameBottom);
    WindowPlacement place;
    place.width = std::max(1, width);
    place.height = std::max(1, height);
    if (place.width > roomW || place.height > roomH) {
        const double scale = kWindowShareOfDisplay * std::min(static_cast<double>(roomW) / place.width,
                                                              static_cast<double>(roomH) / place.height);
        place.width = std::max(1, static_cast<int>(place.width * scale));
        place.height = std::max(1, static_cast<int>(place.height * scale));
    }
    place.x = areaX + frameLeft + (roomW - place.width) / 2;
    place.y = areaY + frameTop + (roomH - place.height) / 2;
    return place;
}

bool Application_SDL::IsShiftDown() { return (SDL_GetModState() & KMOD_SHIFT) != 0; }
bool Application_SDL::IsControlDown() { return (SDL_GetModState() & KMOD_CTRL) != 0; }
bool Application_SDL::IsAltDown() { return (SDL_GetModState() & KMOD_ALT) != 0; }

void Application_SDL::Swap() {
    if (mpVHSDLAppWindow != nullptr) SDL_GL_SwapWindow(mpVHSDLAppWindow);
}
void Application_SDL::MakeCurrent() { SDL_GL_MakeCurrent(mpVHSDLAppWindow, mpVHSDLContext); }
void Application_SDL::ReleaseCurrent() { SDL_GL_MakeCurrent(mpVHSDLAppWindow, nullptr); }

void Application_SDL::SetMousePosition(int x, int y) {
    if (mpVHSDLAppWindow == nullptr || !SDL_GetRelativeMouseMode()) return;
    PlaceCursor(x, y, true);
    ReportCursor();
}

void Application_SDL::GetPhysicalScreenSize(float& width, float& height) {
    width = 28.0f;
    height = 15.75f;
}

void Application_SDL::AppendDisplayMode(DCArray<Vector2>& modes, uint32_t sdlFormat, int width, int height) {
    static constexpr Uint32 kFormats[] = {
        SDL_PIXELFORMAT_RGB888,   SDL_PIXELFORMAT_RGBX8888, SDL_PIXELFORMAT_ARGB8888, SDL_PIXELFORMAT_RGBA8888,
        SDL_PIXELFORMAT_BGR888,   SDL_PIXELFORMAT_BGRX8888, SDL_PIXELFORMAT_ABGR8888, SDL_PIXELFORMAT_BGRA8888,
        SDL_PIXELFORMAT_RGB24,    SDL_PIXELFORMAT_BGR24};
    bool known = false;
    for (Uint32 format : kFormats) known = known || format == sdlFormat;
    if (!known) return;
    const Vector2 size(static_cast<float>(width), static_cast<float>(height));
    for (int k = 0; k < modes.GetSize(); ++k) {
        const float dx = modes[k].x - size.x;
        const float dy = modes[k].y - size.y;
        if (dx * dx + dy * dy < 1e-6f) return;
    }
    modes.Push_Back(size);
}

void Application_SDL::GetDisplayModes(DCArray<Vector2>& modes) {
    if (mpVHSDLAppWindow == nullptr) return;
    const int display = SDL_GetWindowDisplayIndex(mpVHSDLAppWindow);
    for (int i = SDL_GetNumDisplayModes(display) - 1; i >= 0; --i) {
        SDL_DisplayMode mode{};
        if (SDL_GetDisplayMode(display, i, &mode) == 0) AppendDisplayMode(modes, mode.format, mode.w, mode.h);
    }
}

int Application_SDL::TranslateKey(int key) {
    switch (key) {
        case SDLK_RETURN: return 256;
        case SDLK_RIGHT: return 39;
        case SDLK_LEFT: return 37;
        case SDLK_DOWN: return 40;
        case SDLK_UP: return 38;
        case SDLK_LCTRL:
        case SDLK_RCTRL: return 17;
        case SDLK_LSHIFT:
        case SDLK_RSHIFT: return 16;
        case SDLK_LALT:
        case SDLK_RALT: return 18;
        default: break;
    }
    if (key >= SDLK_F1 && key <= SDLK_F12) return 112 + (key - SDLK_F1);
    if (key >= SDLK_a && key <= SDLK_z) return 65 + (key - SDLK_a);
    return key;  // Tab, Escape, Space and every other key keep SDL's code
}

void Application_SDL::OnKeyEvent(InputMapper::EventType type, int sdlKey) {
    RecordKey(sdlKey, type == InputMapper::eEventPress);
    const int code = TranslateKey(sdlKey);
    if (code == 0 || GameWindow::smpGameWin == nullptr) return;
    float x = 0.0f;
    float y = 0.0f;
    Agent* agent = nullptr;
    PointerContext(x, y, agent);
    InputMapper::QueueEvent(code, type, x, y, agent, -1);
}

void Application_SDL::OnMouseEvent(InputMapper::EventType type, int sdlButton) {
    int code = 0;
    bool* flag = nullptr;
    switch (sdlButton) {
        case SDL_BUTTON_LEFT: code = 0x1080; flag = &mbLeftMousePressed; break;
        case SDL_BUTTON_MIDDLE: code = 770; flag = &mbMiddleMousePressed; break;
        case SDL_BUTTON_RIGHT: code = 0x1081; flag = &mbRightMousePressed; break;
        default: return;
    }
    *flag = type == InputMapper::eEventPress;
    GameWindow* window = GameWindow::smpGameWin;
    if (window == nullptr) return;
    float x = 0.0f;
    float y = 0.0f;
    Agent* agent = nullptr;
    PointerContext(x, y, agent);
    InputMapper::QueueEvent(code, type, x, y, agent, window->GetSystemPointerCursor(0));
}

SDL_Window* Application_SDL::GetWindow() { return mpVHSDLAppWindow; }

bool Application_SDL_IsFullScreen() { return Application_SDL::IsFullScreen(); }

bool Apple_LeftMouseDown() { return (SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK) != 0; }
bool Apple_RightMouseDown() { return (SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_RMASK) != 0; }
bool Apple_MiddleMouseDown() { return (SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_MMASK) != 0; }
bool Apple_ShiftKeyDown() { return Application_SDL::IsShiftDown(); }
bool Apple_ControlKeyDown() { return Application_SDL::IsControlDown(); }
bool Apple_AltKeyDown() { return Application_SDL::IsAltDown(); }
