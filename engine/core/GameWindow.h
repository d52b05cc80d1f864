#pragma once

#include <cstdint>

#include "foundation/math/Vector.h"
#include "foundation/memory/Ptr.h"
#include "input/InputServices.h"
#include "reflection/MetaForward.h"

class Agent;
class PropertySet;
class ResourceConcreteLocation;
class String;
class GameWindow;
struct RenderOverlayParams;

// A rectangle of signed pixels; width = right - left, height = bottom - top. Stored as left, right, top,
// bottom, without a block.
struct Rect {
    static constexpr char kMetaTypeName[] = "Rect";
    static void InternalGetMetaClassDescription(MetaClassDescription* description);

    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
};

// A window mode: receives the window's messages while it is current.
class GameWindowMode {
public:
    virtual ~GameWindowMode() = default;
    virtual void ActivateMode() {}
    virtual void DeactivateMode() {}
    virtual void RenderOverlay(RenderOverlayParams& params) { (void)params; }
    // A platform message (its type) and two parameters; true when handled.
    virtual bool ProcessMessage(unsigned message, int type, int a, int b) {
        (void)message, (void)type, (void)a, (void)b;
        return false;
    }
    virtual void PreRecoverableError() {}
    virtual void PostRecoverableError() {}
};

// Play: turns the window's key and pointer messages into input events and draws the engine's cursors over
// every frame.
class GameWindow_PlayMode : public GameWindowMode {
public:
    void ActivateMode() override;
    void DeactivateMode() override;
    void RenderOverlay(RenderOverlayParams& params) override;
    bool ProcessMessage(unsigned message, int type, int a, int b) override;
};

// System messages: input mapping is off while it is current.
class GameWindow_SystemMessageMode : public GameWindowMode {
public:
    void ActivateMode() override;
    void DeactivateMode() override;
};

// The game mode: forwards to its current sub-mode (0 none, 1 play, 2 system messages).
class GameWindow_GameMode : public GameWindowMode {
public:
    GameWindow_GameMode();
    ~GameWindow_GameMode() override;

    void ActivateMode() override;
    void DeactivateMode() override;
    void RenderOverlay(RenderOverlayParams& params) override;
    bool ProcessMessage(unsigned message, int type, int a, int b) override;
    void PreRecoverableError() override;
    void PostRecoverableError() override;
    void SetMode(int index);

    int32_t mSubModeIndex = 1;
    GameWindowMode* mpSubModes[3] = {};

private:
    GameWindowMode* Current() const;
};

// The engine side of the platform window: its device rectangle, its current input mode, the conversions
// between window pixels, window-relative coordinates (0..1 across) and the device, and the agent under a
// position. A window registers itself (smpGameWin) while it lives. The platform supplies the working kind
// through spCreatePlatformWindow; without it the engine runs with no game window.
//
// The device size is the running render device's (its window's real size); before a device runs, the
// stored sizes (the window size when windowed, the full-screen size otherwise); a conversion with a zero
// device size gives (0, 0).
class GameWindow {
public:
    GameWindow();
    virtual ~GameWindow();
    GameWindow(const GameWindow&) = delete;
    GameWindow& operator=(const GameWindow&) = delete;

    // Ends the window's modes and unregisters it.
    void Destroy();

    // A platform message and its three parameters, passed to the current mode; 0: not handled.
    virtual int ProcessMessage(int message, int param1, int param2, int param3);
    virtual void ConfineCursor(bool confine) { (void)confine; }
    virtual void ConfineCursor(Vector2I min, Vector2I max) { (void)min, (void)max; }
    // The native window handle given to the render device.
    virtual unsigned long GetHandle() const { return 0; }
    virtual bool IsActive() { return true; }
    virtual void GetDeviceRect(Rect* rect) {
        if (rect) *rect = mDeviceRect;
    }
    // Queues a pointer move of the cursor at the position (window pixels).
    virtual void OnSetCursorPos(int cursor, Vector2I position);
    virtual int GetSystemPointerCount() { return 0; }
    virtual Vector2I GetSystemPointerPos(int pointer) {
        (void)pointer;
        return Vector2I();
    }
    virtual int GetSystemPointerCursor(int pointer) {
        (void)pointer;
        return 0;
    }

    void ShowSystemCursor(bool show) { mbShowSystemCursor = show; }
    int FindDeviceForCursor(int cursor);
    Vector2 GetSystemPointerRelativePos(int pointer);
    void RenderOverlay(RenderOverlayParams& params);
    void PreRecoverableError();
    void PostRecoverableError();

    // The device resolution of the render device, in pixels.
    static void GetDeviceResolution(int& width, int& height);
    static Vector2 ScreenAbsoluteToRelative(const Vector2& position);
    static Vector2 ScreenAbsoluteToRelative(const Vector2I& position);
    static Vector2I ScreenRelativeToAbsolute(const Vector2& position);
    static Vector2I DeviceRelativeToAbsolute(const Vector2& position);
    // The agent under a device position; null without an active game window.
    static Agent* GetAgentAtScreenPos(Vector2I position, bool selectableOnly);
    // Null without that cursor.
    static Agent* GetAgentAtCursorPos(int cursor, bool selectableOnly);
    static bool IsAgentUnderCursor(Agent* agent, int cursor);
    static bool IsAgentUnderDevicePos(Agent* agent, const Vector2I& position);
    // The agent at a logical screen position (z unused); needs no game window.
    static Agent* GetAgentAtLogicalScreenPos(const Vector3& position, bool selectableOnly);
    static bool IsAgentAtLogicalScreenPos(Agent* agent, const Vector2& position);
    // Adds every selectable agent at a logical screen position (z unused) to `out`, nearest first.
    static void GetAgentsAtLogicalScreenPos(AgentDistanceSet& out, const Vector3& position, bool selectableOnly,
                                            Scene* scene);

    // Builds the project's default window preferences (the keys in their fixed order) into `set`, then
    // lets the platform add its own.
    static void FillGamePrefs(PropertySet& set);
    // Writes the defaults into "project_gamewindow.prop" of the location through spGenerateProps; false
    // when nothing was written (no writer installed yet).
    static bool CreateGamePrefs(const Ptr<ResourceConcreteLocation>& location);
    static bool ShouldCreatePrefs() { return true; }
    static void CreatePrefs(PropertySet& set);

    GameWindowMode* mpCurrentMode = nullptr;
    GameWindow_GameMode* mpGameMode = nullptr;
    Rect mDeviceRect;
    bool mbShowSystemCursor = true;

    static inline GameWindow* smpGameWin = nullptr;
    // Makes the platform's window object; null until a platform provides one.
    static inline GameWindow* (*spCreatePlatformWindow)() = nullptr;
    // Creates or updates a property file of defaults in a location: GameEngine::GenerateProps unless a test
    // installs another writer.
    static bool (*spGenerateProps)(const Ptr<ResourceConcreteLocation>& location, const String& fileName,
                                   PropertySet& defaults);
};

// The pointer position the platform window reports.
class MacInput {
public:
    // Clamps to the device rectangle (with a game window), stores, then either moves the system pointer
    // (warp, through spWarpPointer) or queues a pointer move.
    static void SetCursorPosition(float x, float y, bool warp);
    static void GetCursorPosition(float* x, float* y);
    static void GetWindowRect(int*, int*, int*, int*) {}
    // Records the limits the window hands over; they are not enforced on this platform.
    static void SetCursorLimts(float minX, float minY, float maxX, float maxY) {
        gCursorLimits[0] = minX, gCursorLimits[1] = minY, gCursorLimits[2] = maxX, gCursorLimits[3] = maxY;
    }

    static inline float gCursorPosX = 0.0f;
    static inline float gCursorPosY = 0.0f;
    static inline float gCursorLimits[4] = {};
    // Moves the system pointer; installed by the application shell.
    static inline void (*spWarpPointer)(int x, int y) = nullptr;
};
