#pragma once

// The engine side of the platform window, as far as the engine core needs it: the one window object
// (smpGameWin) and the messages the shell forwards to it. A window registers itself while it lives.
// The platform supplies the working kind through spCreatePlatformWindow; without it the engine runs
// with no game window (frames render nothing and report that no window exists).
class GameWindow {
public:
    GameWindow() { smpGameWin = this; }
    virtual ~GameWindow() {
        if (smpGameWin == this) smpGameWin = nullptr;
    }
    GameWindow(const GameWindow&) = delete;
    GameWindow& operator=(const GameWindow&) = delete;

    // A platform window message and its three parameters; the platform's answer (0: not handled).
    virtual int ProcessMessage(int message, int param1, int param2, int param3) {
        (void)message, (void)param1, (void)param2, (void)param3;
        return 0;
    }
    // The native window handle given to the render device.
    virtual unsigned long GetHandle() const { return 0; }

    static inline GameWindow* smpGameWin = nullptr;
    // Makes the platform's window object; null until a platform provides one.
    static inline GameWindow* (*spCreatePlatformWindow)() = nullptr;
};
