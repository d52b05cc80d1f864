#include "core/GameWindow.h"

#include "core/GameEngine.h"
#include "foundation/math/Color.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "input/InputMapper.h"
#include "input/InputServices.h"
#include "input/KeyCodes.h"
#include "localization/SystemMessage.h"
#include "reflection/properties/PropertySet.h"
#include "render/GameRender.h"
#include "render/RenderDevice.h"
#include "render/RenderOverlayParams.h"
#include "render/RenderUtility.h"
#include "scene/Camera.h"
#include "scene/Cursor.h"
#include "scene/Selectable.h"

// ---- game window ----

namespace {

// The cameras' screen mapping asks whether a game window exists.
[[maybe_unused]] const bool sCameraWindowQuery =
    (Camera::spHasGameWindow = [] { return GameWindow::smpGameWin != nullptr; }, true);
// So do the system messages, before they display.
[[maybe_unused]] const bool sSystemMessageWindowQuery =
    (SystemMessageCollectionBase::spHasGameWindow = [] { return GameWindow::smpGameWin != nullptr; }, true);

// The cursors reach the game window through these; each asks for the window of the moment.
constexpr Cursor::WindowHooks kCursorWindow{
    [] { return GameWindow::smpGameWin != nullptr; },
    [] { return GameWindow::smpGameWin ? GameWindow::smpGameWin->GetSystemPointerCount() : 0; },
    [](int pointer) { return GameWindow::smpGameWin ? GameWindow::smpGameWin->GetSystemPointerPos(pointer) : Vector2I(); },
    [](int pointer) { return GameWindow::smpGameWin ? GameWindow::smpGameWin->GetSystemPointerCursor(pointer) : 0; },
    [](int cursor, Vector2I position) {
        if (GameWindow::smpGameWin) GameWindow::smpGameWin->OnSetCursorPos(cursor, position);
    },
    [](const Vector2I& position) { return GameWindow::ScreenAbsoluteToRelative(position); },
};
[[maybe_unused]] const bool sCursorWindowFilled = (Cursor::spWindow = &kCursorWindow, true);

// The game render step draws the game window's overlay into the two overlay views it pushed each frame.
void RenderGameWindowOverlay(RenderOverlayParams& params) {
    if (GameWindow::smpGameWin != nullptr) GameWindow::smpGameWin->RenderOverlay(params);
}
[[maybe_unused]] const bool sRenderOverlayFilled = (GameRender::spRenderOverlay = &RenderGameWindowOverlay, true);

// Input and the window's pointer queries reach the cursors and the selectables through this.
class SceneForInput final : public InputSceneInterface {
public:
    void UpdateCursors() override { Cursor::Update(); }
    bool GetCursorPosition(int cursor, int& x, int& y) override {
        if (!Cursor::GetCursor(cursor)) return false;
        const Vector2I position = Cursor::GetCursorPosition(cursor);
        x = position.x, y = position.y;
        return true;
    }
    Agent* FindSelectableAgent(int x, int y, bool selectableOnly) override {
        Ptr<Selectable> found = Selectable::FindSelectableObject(x, y, selectableOnly, nullptr);
        return found ? found->mpAgent.get() : nullptr;
    }
    bool IsAgentBeneathDevicePos(Agent* agent, int x, int y) override {
        Selectable* selectable = Selectable::Of(agent);
        return selectable != nullptr && selectable->IsBeneathDevicePos(x, y);
    }
    Agent* FindSelectableAgentLogical(float x, float y, bool selectableOnly) override {
        Ptr<Selectable> found = Selectable::FindSelectableObjectLogical(x, y, selectableOnly, nullptr);
        return found ? found->mpAgent.get() : nullptr;
    }
    bool IsAgentAtCameraPosition(Agent* agent, float x, float y) override {
        Selectable* selectable = Selectable::Of(agent);
        return selectable != nullptr && selectable->IsAtCameraPosition(x, y);
    }
    void FindSelectableObjectsLogical(AgentDistanceSet& out, float x, float y, bool selectableOnly,
                                      Scene* scene) override {
        Selectable::AgentHitSet hits;
        Selectable::FindSelectableObjectsLogical(hits, x, y, selectableOnly, scene);
        out.clear();
        for (const auto& [agent, distance] : hits) out.emplace_hint(out.end(), agent.get(), distance);
    }
};
SceneForInput sSceneForInput;
[[maybe_unused]] const bool sSceneForInputInstalled = (InputSceneInterface::Install(&sSceneForInput), true);

// Input reaches the game window through this while a window lives.
class GameWindowForInput final : public InputWindowInterface {
public:
    Vector2 ScreenAbsoluteToRelative(const Vector2I& position) override {
        return GameWindow::ScreenAbsoluteToRelative(position);
    }
    Agent* GetAgentAtScreenPos(Vector2I position, bool selectableOnly) override {
        return GameWindow::GetAgentAtScreenPos(position, selectableOnly);
    }
    Agent* GetAgentAtCursorPos(int cursor, bool selectableOnly) override {
        return GameWindow::GetAgentAtCursorPos(cursor, selectableOnly);
    }
};
constinit GameWindowForInput sGameWindowForInput;

}  // namespace

GameWindow::GameWindow() {
    smpGameWin = this;
    InputWindowInterface::Install(&sGameWindowForInput);
    mpGameMode = new GameWindow_GameMode();
    mpCurrentMode = mpGameMode;
    mpGameMode->ActivateMode();
}

GameWindow::~GameWindow() { Destroy(); }

void GameWindow::Destroy() {
    mpCurrentMode = nullptr;
    delete mpGameMode;
    mpGameMode = nullptr;
    if (smpGameWin == this) {
        smpGameWin = nullptr;
        InputWindowInterface::Install(nullptr);
    }
}

int GameWindow::ProcessMessage(int message, int param1, int param2, int param3) {
    if (mpCurrentMode == nullptr) return 0;
    return mpCurrentMode->ProcessMessage(unsigned(message), param1, param2, param3) ? 1 : 0;
}

void GameWindow::OnSetCursorPos(int cursor, Vector2I position) {
    const Vector2 relative = ScreenAbsoluteToRelative(position);
    InputMapper::QueueEvent(784, InputMapper::eEventPress, relative.x, relative.y, nullptr, cursor);
}

int GameWindow::FindDeviceForCursor(int cursor) {
    const int count = GetSystemPointerCount();
    for (int i = 0; i < count; ++i) {
        if (GetSystemPointerCursor(i) == cursor) return i;
    }
    return -1;
}

Vector2 GameWindow::GetSystemPointerRelativePos(int pointer) {
    return ScreenAbsoluteToRelative(GetSystemPointerPos(pointer));
}

void GameWindow::RenderOverlay(RenderOverlayParams& params) {
    if (mpCurrentMode) mpCurrentMode->RenderOverlay(params);
}

void GameWindow::PreRecoverableError() {
    if (mpCurrentMode) mpCurrentMode->PreRecoverableError();
}

void GameWindow::PostRecoverableError() {
    if (mpCurrentMode) mpCurrentMode->PostRecoverableError();
}

void GameWindow::GetDeviceResolution(int& width, int& height) {
    // A running device draws at its window's real size; the stored sizes are what the game wished for.
    if (RenderDevice::mDeviceIsInitialized && RenderDevice::mDeviceWidth > 0 && RenderDevice::mDeviceHeight > 0) {
        RenderDevice::GetDeviceResolution(width, height);
        return;
    }
    const Vector2& size = RenderDevice::mbWindowed ? RenderDevice::mWindowSize : RenderDevice::mFullScreenSize;
    width = int(size.x);
    height = int(size.y);
}

Vector2 GameWindow::ScreenAbsoluteToRelative(const Vector2& position) {
    if (smpGameWin == nullptr) return Vector2();
    int width = 0, height = 0;
    GetDeviceResolution(width, height);
    if (width == 0 || height == 0) return Vector2();
    return Vector2(position.x / float(width), position.y / float(height));
}

Vector2 GameWindow::ScreenAbsoluteToRelative(const Vector2I& position) {
    return ScreenAbsoluteToRelative(Vector2(float(position.x), float(position.y)));
}

Vector2I GameWindow::ScreenRelativeToAbsolute(const Vector2& position) {
    if (smpGameWin == nullptr) return Vector2I();
    int width = 0, height = 0;
    GetDeviceResolution(width, height);
    return Vector2I(int32_t(position.x * float(width)), int32_t(position.y * float(height)));
}

Vector2I GameWindow::DeviceRelativeToAbsolute(const Vector2& position) {
    if (smpGameWin == nullptr) return Vector2I();
    const Rect& rect = smpGameWin->mDeviceRect;
    return Vector2I(int32_t(position.x * float(rect.Width())), int32_t(position.y * float(rect.Height())));
}

// The render utility's cursor drawing asks for the agent under each cursor through its hook.
[[maybe_unused]] static const bool sCursorPickHookFilled =
    (RenderUtility::spGetAgentAtScreenPos = &GameWindow::GetAgentAtScreenPos, true);

Agent* GameWindow::GetAgentAtScreenPos(Vector2I position, bool selectableOnly) {
    if (smpGameWin == nullptr || !smpGameWin->IsActive()) return nullptr;
    InputSceneInterface* scene = InputSceneInterface::Get();
    return scene ? scene->FindSelectableAgent(position.x, position.y, selectableOnly) : nullptr;
}

Agent* GameWindow::GetAgentAtCursorPos(int cursor, bool selectableOnly) {
    InputSceneInterface* scene = InputSceneInterface::Get();
    Vector2I position;
    if (scene == nullptr || !scene->GetCursorPosition(cursor, position.x, position.y)) return nullptr;
    return GetAgentAtScreenPos(position, selectableOnly);
}

bool GameWindow::IsAgentUnderCursor(Agent* agent, int cursor) {
    InputSceneInterface* scene = InputSceneInterface::Get();
    Vector2I position;
    if (scene == nullptr || !scene->GetCursorPosition(cursor, position.x, position.y)) return false;
    return IsAgentUnderDevicePos(agent, position);
}

bool GameWindow::IsAgentUnderDevicePos(Agent* agent, const Vector2I& position) {
    InputSceneInterface* scene = InputSceneInterface::Get();
    return scene != nullptr && agent != nullptr && scene->IsAgentBeneathDevicePos(agent, position.x, position.y);
}

Agent* GameWindow::GetAgentAtLogicalScreenPos(const Vector3& position, bool selectableOnly) {
    InputSceneInterface* scene = InputSceneInterface::Get();
    return scene ? scene->FindSelectableAgentLogical(position.x, position.y, selectableOnly) : nullptr;
}

void GameWindow::GetAgentsAtLogicalScreenPos(AgentDistanceSet& out, const Vector3& position, bool selectableOnly,
                                             Scene* scene) {
    if (InputSceneInterface* scenes = InputSceneInterface::Get())
        scenes->FindSelectableObjectsLogical(out, position.x, position.y, selectableOnly, scene);
}

bool GameWindow::IsAgentAtLogicalScreenPos(Agent* agent, const Vector2& position) {
    InputSceneInterface* scene = InputSceneInterface::Get();
    return scene != nullptr && agent != nullptr && scene->IsAgentAtCameraPosition(agent, position.x, position.y);
}

void GameWindow::FillGamePrefs(PropertySet& set) {
    Rect position;
    position.left = 20;
    position.top = 124;
    position.right = 800;
    position.bottom = 450;
    set.SetKeyValue(Symbol("Game Window Position"), position);
    set.SetKeyValue(Symbol("Background Color"), Color(0.0f, 0.0f, 0.0f, 1.0f));
    set.SetKeyValue(Symbol("Windowed"), false);
    set.SetKeyValue(Symbol("Fullscreen Size"), Vector2(1024.0f, 768.0f));
    set.SetKeyValue(Symbol("Window Size"), Vector2(800.0f, 450.0f));
    set.SetKeyValue(Symbol("Fullscreen anti-aliasing quality"), int32_t(0));
    set.SetKeyValue(Symbol("FX anti-aliasing"), true);
    set.SetKeyValue(Symbol("FX anti-aliasing Type"), int32_t(0));
    set.SetKeyValue(Symbol("FX Brush Quality"), int32_t(2));
    set.SetKeyValue(Symbol("Texture Quality"), int32_t(0));
    set.SetKeyValue(Symbol("Force software vertex processing"), false);
    set.SetKeyValue(Symbol("Game Window Name"), String("Vornholm Games"));
    set.SetKeyValue(Symbol("Debug Render Mode"), int32_t(0));
    set.SetKeyValue(Symbol("Low Quality Render"), false);
    set.SetKeyValue(Symbol("Progressive Mode"), false);
    CreatePrefs(set);
}

void GameWindow::CreatePrefs(PropertySet& set) {
    Rect position;
    position.left = 20;
    position.top = 124;
    position.right = 800;
    position.bottom = 450;
    set.SetKeyValue(Symbol("Game Window Position"), position);
}

namespace {

bool GenerateThroughEngine(const Ptr<ResourceConcreteLocation>& location, const String& fileName, PropertySet& defaults) {
    GameEngine::GenerateProps(location, fileName, defaults, false);
    return true;
}

}  // namespace

bool (*GameWindow::spGenerateProps)(const Ptr<ResourceConcreteLocation>&, const String&, PropertySet&) =
    &GenerateThroughEngine;

bool GameWindow::CreateGamePrefs(const Ptr<ResourceConcreteLocation>& location) {
    if (!ShouldCreatePrefs() || spGenerateProps == nullptr) return false;
    PropertySet set;
    FillGamePrefs(set);
    return spGenerateProps(location, String("project_gamewindow.prop"), set);
}

// ---- modes ----

GameWindow_GameMode::GameWindow_GameMode() {
    mpSubModes[1] = new GameWindow_PlayMode();
    mpSubModes[2] = new GameWindow_SystemMessageMode();
}

GameWindow_GameMode::~GameWindow_GameMode() {
    for (GameWindowMode*& mode : mpSubModes) {
        delete mode;
        mode = nullptr;
    }
}

GameWindowMode* GameWindow_GameMode::Current() const {
    return mSubModeIndex >= 0 && mSubModeIndex < 3 ? mpSubModes[mSubModeIndex] : nullptr;
}

void GameWindow_GameMode::ActivateMode() {
    if (GameWindowMode* mode = Current()) mode->ActivateMode();
}

void GameWindow_GameMode::DeactivateMode() {
    if (GameWindowMode* mode = Current()) mode->DeactivateMode();
}

void GameWindow_GameMode::RenderOverlay(RenderOverlayParams& params) {
    if (GameWindowMode* mode = Current()) mode->RenderOverlay(params);
}

bool GameWindow_GameMode::ProcessMessage(unsigned message, int type, int a, int b) {
    GameWindowMode* mode = Current();
    return mode != nullptr && mode->ProcessMessage(message, type, a, b);
}

void GameWindow_GameMode::PreRecoverableError() {
    if (GameWindowMode* mode = Current()) mode->PreRecoverableError();
}

void GameWindow_GameMode::PostRecoverableError() {
    if (GameWindowMode* mode = Current()) mode->PostRecoverableError();
}

void GameWindow_GameMode::SetMode(int index) {
    if (index == mSubModeIndex) return;
    DeactivateMode();
    mSubModeIndex = index;
    ActivateMode();
}

void GameWindow_PlayMode::ActivateMode() {
    InputMapper::EnableInputMapping(true);
    if (GameWindow::smpGameWin) GameWindow::smpGameWin->ShowSystemCursor(false);
}

void GameWindow_PlayMode::DeactivateMode() {
    InputMapper::EnableInputMapping(false);
    if (GameWindow::smpGameWin) GameWindow::smpGameWin->ShowSystemCursor(true);
}

// The cursors are placed in device pixels, so they go into the overlay view over the whole device (not the
// letterboxed game area's), which the frame draws after every scene.
void GameWindow_PlayMode::RenderOverlay(RenderOverlayParams& params) {
    if (params.mpFullView != nullptr) RenderUtility::DrawCursors(*params.mpFullView);
}

void GameWindow_SystemMessageMode::ActivateMode() { InputMapper::EnableInputMapping(false); }

void GameWindow_SystemMessageMode::DeactivateMode() { InputMapper::EnableInputMapping(true); }

namespace {

// Queues one event at pointer `pointer`'s window-relative position, for every active mapper.
void QueueAtPointer(GameWindow& window, int code, int type, int pointer, Agent* agent, int controller) {
    const Vector2 position = window.GetSystemPointerRelativePos(pointer);
    InputMapper::QueueEvent(code, InputMapper::EventType(type), position.x, position.y, agent, controller);
}

Agent* AgentUnderPointer(GameWindow& window, int pointer) {
    return GameWindow::GetAgentAtScreenPos(window.GetSystemPointerPos(pointer), true);
}

int MouseButtonCode(int button) {
    switch (button) {
        case 0: return 0x1080;
        case 1: return 0x1081;
        case 2: return 770;
        default: return 0;
    }
}

}  // namespace

// The message's type comes first; `a` and `b` are its two parameters (key, button, pointer, wheel notches).
bool GameWindow_PlayMode::ProcessMessage(unsigned message, int a, int b, int) {
    const int type = int(message);
    if ((type >= 1 && type <= 10) || (type >= 15 && type <= 18)) {
        GameWindow* window = GameWindow::smpGameWin;
        if (window == nullptr) return true;
        switch (type) {
            case 1:
            case 2: {
                const int code = MacKeyCodeToInputCode(a);
                if (code != 0) QueueAtPointer(*window, code, type - 1, 0, AgentUnderPointer(*window, 0), -1);
                break;
            }
            case 3:
            case 4:
                QueueAtPointer(*window, MouseButtonCode(a), type - 3, b, AgentUnderPointer(*window, b),
                               window->GetSystemPointerCursor(b));
                break;
            case 5:
                QueueAtPointer(*window, 784, 0, b, AgentUnderPointer(*window, 0), window->GetSystemPointerCursor(b));
                break;
            case 6:
                if (a != 0) QueueAtPointer(*window, a > 0 ? 801 : 802, 1, 0, AgentUnderPointer(*window, 0), -1);
                break;
            case 7: {
                const int code = a == 0 ? 772 : MouseButtonCode(a);
                QueueAtPointer(*window, code, 1, 0, AgentUnderPointer(*window, 0), -1);
                break;
            }
            default:
                break;
        }
        return true;
    }
    return false;
}

// ---- pointer position ----

void MacInput::SetCursorPosition(float x, float y, bool warp) {
    if (GameWindow* window = GameWindow::smpGameWin) {
        const float width = float(window->mDeviceRect.Width());
        const float height = float(window->mDeviceRect.Height());
        x = x < 0.0f ? 0.0f : (x > width ? width : x);
        y = y < 0.0f ? 0.0f : (y > height ? height : y);
    }
    gCursorPosX = x;
    gCursorPosY = y;
    if (warp) {
        if (spWarpPointer) spWarpPointer(int(x), int(y));
        return;
    }
    const Vector2 relative = GameWindow::ScreenAbsoluteToRelative(Vector2I(int32_t(x), int32_t(y)));
    InputMapper::QueueEvent(784, InputMapper::eEventPress, relative.x, relative.y, nullptr, -1);
}

void MacInput::GetCursorPosition(float* x, float* y) {
    if (x == nullptr || y == nullptr) return;
    *x = gCursorPosX;
    *y = gCursorPosY;
}
