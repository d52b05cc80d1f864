// Script functions over rendering as a whole: the choice of the render quality level and the game area's
// shape. Plain globals of the render slot.
//
// Scripts speak of quality levels, the render configuration of quality types: a level below 7 (truncated
// toward zero) is type 1, any other level type 0; type 0 reads back as level 9, any other type as level 1.
// A game that wants the post-effect path (shadows among its passes) sets a level below 7 at start.
#include <lua.hpp>

#include <cmath>

#include "render/RenderConfiguration.h"
#include "render/RenderDevice.h"
#include "script/LuaFunctionRegistration.h"

LuaFunctionCollection gLuaCollectionLuaRender;

namespace {

int luaRenderGetCurQualityLevel(lua_State* L) {
    lua_settop(L, 0);
    lua_pushinteger(L, RenderConfiguration::GetQuality() == eRenderQuality_0 ? 9 : 1);
    return 1;
}

int luaRenderSetCurQualityLevel(lua_State* L) {
    // A level that is no number (nil, NaN) counts as 0, the highest level.
    const lua_Number level = lua_isnumber(L, 1) ? lua_tonumberx(L, 1, nullptr) : 0.0;
    lua_settop(L, 0);
    const bool below7 = std::isnan(level) || std::trunc(level) < 7.0;
    RenderConfiguration::SetQuality(below7 ? eRenderQuality_1 : eRenderQuality_0);
    lua_pushboolean(L, 1);
    return 1;
}

// The game area's width over its height (1 before there is one), whatever aspect was last asked for.
int luaRenderGetAspectRatio(lua_State* L) {
    lua_settop(L, 0);
    lua_pushnumber(L, RenderDevice::GetGameContentAspectRatio());
    return 1;
}

}  // namespace

#define VH_RENDER(name) LuaFunctionRegObject lua##name##RegObject(gLuaCollectionLuaRender, lua##name, #name)
VH_RENDER(RenderGetCurQualityLevel);
VH_RENDER(RenderSetCurQualityLevel);
VH_RENDER(RenderGetAspectRatio);
