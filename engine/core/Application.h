#pragma once

#include <cstdint>

// The simple application loop a hosting tool runs the engine in (GameEngine::Run). Each pass runs one
// engine frame unless the game loop is suspended, keeps the platform and the main-thread job callbacks
// going, and while suspended waits about 30 ms between passes. The loop ends when mbQuit is set or the
// engine asks to quit. Main thread only.
class Application {
public:
    // Clears mbQuit; the first call marks the application initialized. True.
    static bool Initialize(void* unused);
    static void Shutdown();
    static bool PreTranslate(void*) { return false; }
    static void PumpMessageQueue() {}
    static void ShowWinCursor(bool shown) { sbWinCursorShown = shown; }
    // Clears mbQuit and runs passes until mbQuit or GameEngine::mbRequestedQuit is set.
    static void Run();
    static void InternalLoop();

    static inline bool mbInitialized = false;
    static inline bool mbShutdown = false;
    static inline bool mbQuit = false;
    static inline bool sbWinCursorShown = true;
    static inline uint64_t sLastSuspendedPassCycles = 0;
};
