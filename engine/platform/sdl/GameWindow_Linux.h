#pragma once

#include "core/GameWindow.h"
#include "resource/HandleBase.h"

// The game window of the Linux build over the SDL shell's window. Its client rectangle is the device
// rectangle; the shell resizes it as the window changes. One pointer: the mouse.
class GameWindow_Linux : public GameWindow {
public:
    // Sizes the client from the preferences' "Window Size" (a Vector2, truncated); a missing value, one
    // that is not finite or does not fit an int leaves the client empty. The window keeps no handle on
    // the preferences.
    GameWindow_Linux();
    ~GameWindow_Linux() override;

    static GameWindow* Create() { return new GameWindow_Linux(); }

    void ResizeClient(int width, int height);
    // True: the game's area (the whole device, which draws no borders) becomes the cursor's limits;
    // false: the limits are all 0. Cursor limits are not enforced on this platform.
    void ConfineCursor(bool confine) override;
    void ConfineCursor(Vector2I min, Vector2I max) override;
    // Pointer 0 moves the cursor there; other pointers are ignored.
    void OnSetCursorPos(int pointer, Vector2I position) override;
    int GetSystemPointerCount() override { return 1; }
    // The cursor position for pointer 0; (0, 0) for any other.
    Vector2I GetSystemPointerPos(int pointer) override;
};
