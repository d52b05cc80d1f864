// Script functions over overlays: showing, bumping and querying them, the loading screen among them. Plain
// globals of the overlay slot. The commands go to the overlay service, which hands them to the render
// thread under its own lock; an overlay argument that names no overlay does nothing or answers false.
#include <lua.hpp>

#include "bindings/BindingArguments.h"
#include "core/GlobalPrefs.h"
#include "render/RenderOverlay.h"
#include "render/ZqOverlayData.h"
#include "script/LuaFunctionRegistration.h"
#include "script/ScriptManager.h"

LuaFunctionCollection gLuaCollectionLuaOverlay;

namespace {

Handle<ZqOverlayData> OverlayArgument(lua_State* L, int index) {
    return ScriptManager::GetResourceHandle<ZqOverlayData>(L, index);
}

// The loading-screen overlay of the preferences, loaded on demand; empty when it does not load.
Handle<ZqOverlayData> OverlayLoadingScreen() {
    Handle<ZqOverlayData> overlay = GlobalPrefs::sLoadingScreenOverlay.mValue;
    if (overlay.IsEmpty() || overlay.GetObject() == nullptr) return Handle<ZqOverlayData>();
    return overlay;
}

int luaOverlayBump(lua_State* L) {
    Handle<ZqOverlayData> overlay = OverlayArgument(L, 1);
    const float seconds = BindingArguments::Float(L, 2);
    lua_settop(L, 0);
    RenderOverlay::BumpOverlay(overlay, seconds);
    return 0;
}

int luaOverlayBumpOnHitch(lua_State* L) {
    Handle<ZqOverlayData> overlay = OverlayArgument(L, 1);
    const float seconds = BindingArguments::Float(L, 2);
    lua_settop(L, 0);
    RenderOverlay::BumpOverlayOnHitch(overlay, seconds);
    return 0;
}

// Showing starts the overlay (with its screen transition); anything else reaches only a running overlay and
// hides it, so a stopped overlay is not started by a call without the flag.
int luaOverlayShow(lua_State* L) {
    Handle<ZqOverlayData> overlay = OverlayArgument(L, 1);
    const bool show = BindingArguments::Truth(L, 2);
    lua_settop(L, 0);
    RenderOverlay::ShowOverlay(overlay, show ? eRenderOverlayShow_Transition : eRenderOverlayShow_Hide);
    return 0;
}

// Hiding the loading screen waits for the loading to finish.
int luaOverlayShowLoadingScreen(lua_State* L) {
    const bool show = BindingArguments::Truth(L, 1);
    lua_settop(L, 0);
    Handle<ZqOverlayData> overlay = OverlayLoadingScreen();
    if (overlay.IsEmpty()) return 0;
    if (show)
        RenderOverlay::ShowOverlay(overlay, eRenderOverlayShow_Transition);
    else
        RenderOverlay::HideOverlayOnLoadingFinished(overlay);
    return 0;
}

int luaOverlayIsLoadingScreenShowing(lua_State* L) {
    lua_settop(L, 0);
    Handle<ZqOverlayData> overlay = OverlayLoadingScreen();
    lua_pushboolean(L, !overlay.IsEmpty() && RenderOverlay::IsOverlayShowing(overlay));
    return 1;
}

int luaOverlayIsShowing(lua_State* L) {
    Handle<ZqOverlayData> overlay = OverlayArgument(L, 1);
    lua_settop(L, 0);
    lua_pushboolean(L, RenderOverlay::IsOverlayShowing(overlay));
    return 1;
}

}  // namespace

#define VH_OVERLAY(name) LuaFunctionRegObject lua##name##RegObject(gLuaCollectionLuaOverlay, lua##name, #name)
VH_OVERLAY(OverlayBump);
VH_OVERLAY(OverlayBumpOnHitch);
VH_OVERLAY(OverlayShow);
VH_OVERLAY(OverlayShowLoadingScreen);
VH_OVERLAY(OverlayIsLoadingScreenShowing);
VH_OVERLAY(OverlayIsShowing);
