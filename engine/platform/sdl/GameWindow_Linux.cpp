#include "platform/sdl/GameWindow_Linux.h"

#include "render/RenderDevice.h"

#include <cmath>
#include <limits>

#include "core/GameEngine.h"
#include "foundation/text/Symbol.h"
#include "reflection/properties/PropertySet.h"
#include "render/RenderDevice.h"

namespace {

// The truncated value when it is finite and fits an int.
bool ToInt(float value, int32_t& out) {
    if (!std::isfinite(value)) return false;
    const double truncated = std::trunc(static_cast<double>(value));
    if (truncated < static_cast<double>(std::numeric_limits<int32_t>::min()) ||
        truncated > static_cast<double>(std::numeric_limits<int32_t>::max()))
        return false;
    out = static_cast<int32_t>(truncated);
    return true;
}

}  // namespace

GameWindow_Linux::GameWindow_Linux() {
    mDeviceRect.right = mDeviceRect.left;
    mDeviceRect.bottom = mDeviceRect.top;
    // Only read here: a handle held for the window's life would outlast a reset of the preferences.
    Handle<PropertySet> preferences = GameEngine::GetPreferencesHandle();
    PropertySet* prefs = preferences.GetObject();
    Vector2 size;
    const bool found = prefs != nullptr && prefs->GetKeyValue(Symbol("Window Size"), size);
    preferences.Clear();
    if (!found) return;
    int32_t width = 0, height = 0;
    if (!ToInt(size.x, width) || !ToInt(size.y, height)) return;
    const int64_t right = int64_t(mDeviceRect.left) + width;
    const int64_t bottom = int64_t(mDeviceRect.top) + height;
    if (right < std::numeric_limits<int32_t>::min() || right > std::numeric_limits<int32_t>::max() ||
        bottom < std::numeric_limits<int32_t>::min() || bottom > std::numeric_limits<int32_t>::max())
        return;
    mDeviceRect.right = static_cast<int32_t>(right);
    mDeviceRect.bottom = static_cast<int32_t>(bottom);
}

GameWindow_Linux::~GameWindow_Linux() = default;

void GameWindow_Linux::ResizeClient(int width, int height) {
    mDeviceRect.right = mDeviceRect.left + width;
    mDeviceRect.bottom = mDeviceRect.top + height;
}

void GameWindow_Linux::ConfineCursor(bool confine) {
    if (!confine) {
        MacInput::SetCursorLimts(0.0f, 0.0f, 0.0f, 0.0f);
        return;
    }
    // The pointer stays inside the game area, not the letterbox bars around it.
    int x = 0, y = 0;
    RenderDevice::GetGameViewportOffset(x, y);
    MacInput::SetCursorLimts(static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + RenderDevice::mGameWidth),
                             static_cast<float>(y + RenderDevice::mGameHeight));
}

void GameWindow_Linux::ConfineCursor(Vector2I min, Vector2I max) { (void)min, (void)max; }

void GameWindow_Linux::OnSetCursorPos(int pointer, Vector2I position) {
    if (pointer != 0) return;
    MacInput::SetCursorPosition(static_cast<float>(position.x), static_cast<float>(position.y), true);
}

Vector2I GameWindow_Linux::GetSystemPointerPos(int pointer) {
    if (pointer != 0) return Vector2I();
    float x = 0.0f, y = 0.0f;
    MacInput::GetCursorPosition(&x, &y);
    Vector2I position;
    if (!ToInt(x, position.x) || !ToInt(y, position.y)) return Vector2I();
    return position;
}
