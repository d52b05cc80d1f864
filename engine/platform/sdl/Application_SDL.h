#pragma once

#include "containers/DCArray.h"
#include "foundation/math/Vector.h"
#include "input/InputMapper.h"

// The game shell on SDL2: one window with an OpenGL (compatibility) context, the engine started in it,
// and the main loop. Each pass drains SDL's events (keys, mouse buttons, pointer motion, the wheel become
// input events; focus and minimizing suspend and resume the game loop), runs one engine step and then
// follows the engine's wish for windowed or full-screen mode, falling back to windowed when no display
// mode fits. After an engine reset the engine restarts in the same window. Main thread only.
struct SDL_Window;

class Application_SDL {
public:
    // The game window; null before Run opens it.
    static SDL_Window* GetWindow();
    // 0 after a normal end; -1 when SDL, the window or its context cannot be had.
    static int Run();

    static bool IsLeftMousePressed() { return mbLeftMousePressed; }
    static bool IsMiddleMousePressed() { return mbMiddleMousePressed; }
    static bool IsRightMousePressed() { return mbRightMousePressed; }
    static bool IsFullScreen() { return mbFullScreen; }
    // The modifier keys as SDL holds them now.
    static bool IsShiftDown();
    static bool IsControlDown();
    static bool IsAltDown();

    // Presents the back buffer; moves the context to the calling thread and away from it.
    static void Swap();
    static void MakeCurrent();
    static void ReleaseCurrent();

    // While the pointer is captured (relative mode), stores the position and reports it as a move.
    static void SetMousePosition(int x, int y);
    static void GetPhysicalScreenSize(float& width, float& height);
    // Appends the sizes of the window's display modes of known 24/32-bit formats, each size once.
    static void GetDisplayModes(DCArray<Vector2>& modes);
    // One mode of GetDisplayModes: appended unless its SDL pixel format is not one of the known ones or
    // an element lies within a squared distance of 1e-6 of its size.
    static void AppendDisplayMode(DCArray<Vector2>& modes, uint32_t sdlFormat, int width, int height);

    // A window's place on a display: the wished size when it fits the display's area (less the window's
    // frame), else kWindowShareOfDisplay of that room with the wished aspect kept; centred in the room, so
    // that neither the window nor its frame leaves the area. Sizes are at least 1.
    struct WindowPlacement {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };
    static constexpr double kWindowShareOfDisplay = 0.8;
    static WindowPlacement PlaceWindow(int areaX, int areaY, int areaWidth, int areaHeight, int frameLeft, int frameTop,
                                       int frameRight, int frameBottom, int width, int height);

    // An SDL key code as an input code; 0: dropped.
    static int TranslateKey(int sdlKey);
    // Records the key's state (see IsSdlKeyDown), then queues its input event while a game window exists.
    static void OnKeyEvent(InputMapper::EventType type, int sdlKey);
    // Whether the last event of this SDL key code was a press.
    static bool IsSdlKeyDown(int sdlKey);
    static void RecordKey(int sdlKey, bool down);
    static void ClearKeyRecord();
    static void OnMouseEvent(InputMapper::EventType type, int sdlButton);

    // The engine as the shell drives it; tests replace these.
    struct EngineCalls {
        int (*start)() = nullptr;
        int (*loop)() = nullptr;
        int (*stop)() = nullptr;
        bool (*quitRequested)() = nullptr;
        bool (*resetRequested)() = nullptr;
        bool (*windowed)() = nullptr;
        void (*windowSize)(float& width, float& height) = nullptr;
        void (*fullScreenSize)(float& width, float& height) = nullptr;
        // "Game Window Name" of the master preferences; empty when absent.
        void (*windowTitle)(char* out, int capacity) = nullptr;
        // "Window Size" of the master preferences; false when absent (or not a Vector2). At launch the
        // device's size is older than the game's own preferences; null: windowSize is asked instead.
        bool (*windowPreference)(float& width, float& height) = nullptr;
    };
    static EngineCalls RealEngine();
    static inline EngineCalls sEngine = RealEngine();

    // The pointer position kept while the pointer is captured.
    static inline int mMouseX = 0;
    static inline int mMouseY = 0;
    static inline bool mbLeftMousePressed = false;
    static inline bool mbMiddleMousePressed = false;
    static inline bool mbRightMousePressed = false;
    static inline bool mbFullScreen = false;
    // Whether this process's shell already asked the engine for crash handlers.
    static inline bool sbCrashHandlersInstalled = false;
};

// The plain entry of the same query.
bool Application_SDL_IsFullScreen();

// The mouse buttons and modifier keys as SDL holds them now (false before SDL's video is up).
bool Apple_LeftMouseDown();
bool Apple_RightMouseDown();
bool Apple_MiddleMouseDown();
bool Apple_ShiftKeyDown();
bool Apple_ControlKeyDown();
bool Apple_AltKeyDown();
// The state of an engine input code: 77 keys from the shell's key record (right Shift 161 and right
// Control 163 by themselves), 16-18 the modifiers, 770/4224/4225 the middle, left and right mouse
// buttons as the shell keeps them; every other code is false.
bool Apple_IsKeyDown(int code);
