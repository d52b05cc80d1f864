// Script functions over the game's viewport, the device and the screen: point conversions between them,
// their sizes, and the switch between full-screen and windowed display. The game image (the game
// resolution) is centred on the device; viewport coordinates are fractions of that image. Plain globals of
// the miscellaneous collection.
#include <lua.hpp>

#include "core/GameWindow.h"
#include "foundation/math/Vector.h"
#include "render/RenderDevice.h"
#include "script/LuaFunctionRegistration.h"
#include "script/ScriptEngineFunctions.h"
#include "script/ScriptManager.h"

// Part of the miscellaneous collection (entered with it, see ScriptManager.cpp).
LuaFunctionCollection gLuaCollectionLuaMiscScreen;

namespace {

// The physical screen size the platform reports: this build's platform answers a fixed pair.
constexpr float kScreenPhysicalWidth = 28.0f;
constexpr float kScreenPhysicalHeight = 15.75f;

struct ScreenGameArea {
    int mWidth = 0, mHeight = 0;
    int mOffsetX = 0, mOffsetY = 0;
};

ScreenGameArea ScreenGetGameArea() {
    ScreenGameArea area;
    RenderDevice::GetGameResolution(area.mWidth, area.mHeight);
    RenderDevice::GetGameViewportOffset(area.mOffsetX, area.mOffsetY);
    return area;
}

// The point argument (missing or unreadable: (0, 0)); the stack is cleared.
Vector2 ScreenPopPoint(lua_State* L) {
    Vector2 point(0.0f, 0.0f);
    if (lua_gettop(L) >= 1 && !ScriptManager::PopVector2(L, 1, point)) point = Vector2(0.0f, 0.0f);
    lua_settop(L, 0);
    return point;
}

int ScreenPushPoint(lua_State* L, float x, float y) {
    ScriptManager::PushVector3(L, Vector3(x, y, 0.0f));
    return 1;
}

int ScreenPushNil(lua_State* L) {
    lua_pushnil(L);
    return 1;
}

// An absolute device position into viewport fractions.
int ScreenPushAbsoluteAsViewport(lua_State* L, const Vector2I& absolute) {
    const ScreenGameArea area = ScreenGetGameArea();
    return ScreenPushPoint(L, float(absolute.x - area.mOffsetX) / float(area.mWidth),
                           float(absolute.y - area.mOffsetY) / float(area.mHeight));
}

// A viewport point into absolute device pixels (truncated scaling, then the offset).
void ScreenViewportToAbsolute(const Vector2& point, int& x, int& y) {
    const ScreenGameArea area = ScreenGetGameArea();
    x = int(float(area.mWidth) * point.x) + area.mOffsetX;
    y = int(float(area.mHeight) * point.y) + area.mOffsetY;
}

int luaDeviceToViewport(lua_State* L) {
    const Vector2 point = ScreenPopPoint(L);
    if (GameWindow::smpGameWin == nullptr) return ScreenPushNil(L);
    return ScreenPushAbsoluteAsViewport(L, GameWindow::DeviceRelativeToAbsolute(point));
}

int luaScreenToViewport(lua_State* L) {
    const Vector2 point = ScreenPopPoint(L);
    if (GameWindow::smpGameWin == nullptr) return ScreenPushNil(L);
    return ScreenPushAbsoluteAsViewport(L, GameWindow::ScreenRelativeToAbsolute(point));
}

int luaViewportToDevice(lua_State* L) {
    const Vector2 point = ScreenPopPoint(L);
    if (GameWindow::smpGameWin == nullptr) return ScreenPushNil(L);
    int x = 0, y = 0;
    ScreenViewportToAbsolute(point, x, y);
    int deviceWidth = 0, deviceHeight = 0;
    RenderDevice::GetDeviceResolution(deviceWidth, deviceHeight);
    return ScreenPushPoint(L, float(x) / float(deviceWidth), float(y) / float(deviceHeight));
}

int luaViewportToScreen(lua_State* L) {
    const Vector2 point = ScreenPopPoint(L);
    if (GameWindow::smpGameWin == nullptr) return ScreenPushNil(L);
    int x = 0, y = 0;
    ScreenViewportToAbsolute(point, x, y);
    const Vector2 relative = GameWindow::ScreenAbsoluteToRelative(Vector2(float(x), float(y)));
    return ScreenPushPoint(L, relative.x, relative.y);
}

int luaGetViewportDimensions(lua_State* L) {
    lua_settop(L, 0);
    const ScreenGameArea area = ScreenGetGameArea();
    return ScreenPushPoint(L, float(area.mWidth), float(area.mHeight));
}

int luaGetDevicePhysicalSize(lua_State* L) {
    lua_settop(L, 0);
    return ScreenPushPoint(L, kScreenPhysicalWidth, kScreenPhysicalHeight);
}

int luaFullScreen(lua_State* L) {
    const bool hasFlag = lua_gettop(L) >= 1;
    const bool wanted = hasFlag ? lua_toboolean(L, 1) != 0 : true;
    lua_settop(L, 0);
    const bool fullScreen = !RenderDevice::mbWindowed;
    if (wanted != fullScreen) RenderDevice::ToggleWindowed(true);
    return 0;
}

int luaIsFullScreen(lua_State* L) {
    lua_settop(L, 0);
    lua_pushboolean(L, !RenderDevice::mbWindowed);
    return 1;
}

// The functions without an effect here.
constexpr lua_CFunction luaScreenNothing = ScriptEngineFunctions::ClearStack;

#define VH_SCREEN(fn, name) LuaFunctionRegObject fn##name##RegObject(gLuaCollectionLuaMiscScreen, fn, #name)

VH_SCREEN(luaDeviceToViewport, DeviceToViewport);
VH_SCREEN(luaScreenToViewport, ScreenToViewport);
VH_SCREEN(luaViewportToDevice, ViewportToDevice);
VH_SCREEN(luaViewportToScreen, ViewportToScreen);
VH_SCREEN(luaGetViewportDimensions, GetViewportDimensions);
// The device dimensions scripts see are the game resolution as well.
VH_SCREEN(luaGetViewportDimensions, GetDeviceDimensions);
VH_SCREEN(luaGetDevicePhysicalSize, GetDevicePhysicalSize);
VH_SCREEN(luaFullScreen, FullScreen);
VH_SCREEN(luaIsFullScreen, IsFullScreen);
VH_SCREEN(luaScreenNothing, PointerEnable);
VH_SCREEN(luaScreenNothing, ScreenBurnInProtectionEnable);

#undef VH_SCREEN

}  // namespace
