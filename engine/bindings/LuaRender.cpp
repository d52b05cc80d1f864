// Script functions over rendering as a whole: drawing a frame at once, switching rendering and the render
// thread's hand-over, holding rendering back, quality levels, render features, the render scale, the window
// and full-screen size, resolutions, the aspect ratio, gamma and effect preload recording. Plain globals of
// the render slot. They keep no state: each reads its arguments and calls the render device, the render
// configuration, the render thread or the effect preload.
//
// Scripts speak of quality levels, the render configuration of quality types: a level below 7 (truncated
// toward zero) is type 1, any other level type 0; type 0 reads back as level 9, any other type as level 1.
// A game that wants the post-effect path (shadows among its passes) sets a level below 7 at start.
//
// Several functions stand for features this platform does not have and answer a fixed value.
#include <lua.hpp>

#include <cmath>
#include <cstring>

#include "bindings/BindingArguments.h"
#include "containers/DCArray.h"
#include "core/GameEngine.h"
#include "core/GameWindow.h"
#include "render/RenderConfiguration.h"
#include "render/RenderDevice.h"
#include "render/RenderThread.h"
#include "render/ZqEffectPreload.h"
#include "render/ZqRenderTargetManager.h"
#include "scene/Agent.h"
#include "resource/address/ResourceAddress.h"
#include "script/LuaFixedAnswers.h"
#include "script/LuaFunctionRegistration.h"
#include "script/ScriptManager.h"

LuaFunctionCollection gLuaCollectionLuaRender;

namespace {

using BindingArguments::Float;
using BindingArguments::Int32;
using BindingArguments::Truth;

// The render device's capability 6: quality levels 7 to 9 exist.
constexpr uint32_t kRenderCapsHighLevels = 1u << 6;
// The largest window side a script may ask for when the window system lists no display modes.
constexpr float kRenderLargestSideWithoutModes = 16384.0f;
// The user location, the only one effect preload recordings are written to.
constexpr char kRenderUserLocation[] = "<User>/";

int luaRender(lua_State* L) {
    GameEngine::Render();
    return lua_gettop(L);
}

int luaRenderReset(lua_State* L) {
    RenderDevice::PurgeD3DResources();
    return lua_gettop(L);
}

int luaRenderSetMultithreadEnable(lua_State* L) {
    const bool enable = Truth(L, 1);
    lua_settop(L, 0);
    RenderThread::SetMutlithreadEnabled(enable);
    return 0;
}

int luaRenderEnable(lua_State* L) {
    const bool enable = Truth(L, 1);
    lua_settop(L, 0);
    RenderDevice::mbEnableRendering = enable;
    return 0;
}

// The delay only grows.
int luaRenderDelay(lua_State* L) {
    const int32_t frames = Int32(L, 1);
    lua_settop(L, 0);
    if (frames > RenderDevice::mRenderDelayFrames) RenderDevice::mRenderDelayFrames = frames;
    return 0;
}

int luaRenderIsRendering(lua_State* L) {
    lua_settop(L, 0);
    lua_pushboolean(L, RenderDevice::mbEnableRendering && RenderDevice::mRenderDelayFrames <= 0);
    return 1;
}

// Reads an agent (its reader reports an argument of a wrong kind) and a flag; selection dimming is not built
// on this platform.
int luaRenderSetAgentSelectableAE(lua_State* L) {
    Ptr<Agent> agent = BindingArguments::AgentArgument(L, 1);
    lua_settop(L, 0);
    return 0;
}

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

int luaRenderGetQualityLevels(lua_State* L) {
    lua_settop(L, 0);
    const int levels = (RenderDevice::mRenderCaps & kRenderCapsHighLevels) != 0 ? 9 : 6;
    lua_createtable(L, levels, 0);
    for (int level = 1; level <= levels; ++level) {
        lua_pushinteger(L, level);
        lua_rawseti(L, -2, level);
    }
    return 1;
}

// Names are compared as symbols (letters without case); a name outside the feature table is reported.
int luaRenderSetFeatureEnabled(lua_State* L) {
    const Symbol name(BindingArguments::Text(L, 1));
    const bool enable = Truth(L, 2);
    lua_settop(L, 0);
    const RenderFeatureType feature = RenderConfiguration::GetFeatureByName(name);
    if (feature == eRenderFeature_None) {
        BindingArguments::ReportScriptError();
        return 0;
    }
    RenderConfiguration::SetFeatureEnabled(feature, enable);
    return 0;
}

// Held to 0.1 .. 1.0; a scale that is no number counts as the smallest.
int luaRenderSetScale(lua_State* L) {
    float scale = Float(L, 1);
    lua_settop(L, 0);
    if (!(scale >= 0.1f)) scale = 0.1f;
    if (scale >= 1.0f) scale = 1.0f;
    RenderConfiguration::SetScale(scale);
    return 0;
}

// The largest width and height among the display modes (16384 each without modes).
Vector2 RenderLargestSize() {
    DCArray<Vector2> modes;
    RenderDevice::GetDisplayResolutions(modes);
    if (modes.GetSize() == 0) return Vector2(kRenderLargestSideWithoutModes, kRenderLargestSideWithoutModes);
    Vector2 largest(0.0f, 0.0f);
    for (int i = 0; i < modes.GetSize(); ++i) {
        largest.x = std::fmax(largest.x, modes[i].x);
        largest.y = std::fmax(largest.y, modes[i].y);
    }
    return largest;
}

bool RenderSideIsValid(float side, float largest) {
    return std::isfinite(side) && side >= 1.0f && side <= largest;
}

// Only while a game window exists. A side below 1, not finite or past the largest display mode is reported
// and nothing is stored: the size is written to the preferences and the device sized from it at the next
// start.
int luaRenderSetScreenSize(lua_State* L) {
    const float width = Float(L, 1);
    const float height = Float(L, 2);
    lua_settop(L, 0);
    if (GameWindow::smpGameWin == nullptr) return 0;
    const Vector2 largest = RenderLargestSize();
    if (!RenderSideIsValid(width, largest.x) || !RenderSideIsValid(height, largest.y)) {
        BindingArguments::ReportScriptError();
        return 0;
    }
    const Vector2 size(std::trunc(width), std::trunc(height));
    RenderDevice::SetWindowSize(size);
    RenderDevice::SetFullScreenSize(size);
    return 0;
}

int luaTestResolution(lua_State* L) {
    const int32_t width = Int32(L, 1);
    const int32_t height = Int32(L, 2);
    lua_settop(L, 0);
    lua_pushboolean(L, GameWindow::smpGameWin != nullptr && RenderDevice::TestResolution(width, height));
    return 1;
}

// Nothing at all when the window system lists no modes.
int luaRenderGetDisplayResolutions(lua_State* L) {
    lua_settop(L, 0);
    DCArray<Vector2> modes;
    RenderDevice::GetDisplayResolutions(modes);
    if (modes.GetSize() == 0) return 0;
    lua_createtable(L, modes.GetSize(), 0);
    for (int i = 0; i < modes.GetSize(); ++i) {
        ScriptManager::PushVector2(L, modes[i]);
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}

int luaRenderGetScreenResolution(lua_State* L) {
    lua_settop(L, 0);
    int width = 0, height = 0;
    RenderDevice::GetGameResolution(width, height);
    return ScriptManager::PushVector2(L, Vector2(static_cast<float>(width), static_cast<float>(height)));
}

int luaRenderGetDeviceResolution(lua_State* L) {
    lua_settop(L, 0);
    int width = 0, height = 0;
    RenderDevice::GetDeviceResolution(width, height);
    return ScriptManager::PushVector2(L, Vector2(static_cast<float>(width), static_cast<float>(height)));
}

// The game area's width over its height (1 before there is one), whatever aspect was last asked for.
int luaRenderGetAspectRatio(lua_State* L) {
    lua_settop(L, 0);
    lua_pushnumber(L, RenderDevice::GetGameContentAspectRatio());
    return 1;
}

int luaRenderSetAspectRatio(lua_State* L) {
    const float ratio = Float(L, 1);
    lua_settop(L, 0);
    RenderDevice::SetGameContentAspectRatio(ratio);
    return 0;
}

// Its argument is ignored: 16:9 is forced in any case.
int luaRenderForce_16_by_9_AspectRatio(lua_State* L) {
    lua_settop(L, 0);
    RenderDevice::SetForceGameContentAspectRatio(true);
    RenderDevice::SetGameContentAspectRatio(16.0f / 9.0f);
    return 0;
}

int luaRenderSetGamma(lua_State* L) {
    const float gamma = Float(L, 1);
    lua_settop(L, 0);
    RenderDevice::SetGammaRampValue(gamma);
    return 0;
}

int luaRenderGetGamma(lua_State* L) {
    lua_settop(L, 0);
    lua_pushnumber(L, RenderDevice::smGammaValue);
    return 1;
}

int luaRenderTargetDebugDump(lua_State* L) {
    lua_settop(L, 0);
    RenderThread::SubmitCurrentFrame();
    RenderThread::FinishFrame();
    ZqRenderTargetManager::DebugDump();
    return 0;
}

int luaRenderSetEffectPreloadRecordingEnabled(lua_State* L) {
    const bool enable = Truth(L, 1);
    lua_settop(L, 0);
    ZqEffectPreload::SetRecordingEnabled(enable);
    return 0;
}

// Recordings go to the user location only: a bare name, alone or after "<User>/", is passed on (the
// preload refuses anything that is not a bare file name); a name in any other location answers false.
int luaRenderBeginEffectPreloadRecording(lua_State* L) {
    String name = BindingArguments::Text(L, 1);
    lua_settop(L, 0);
    constexpr size_t prefix = sizeof kRenderUserLocation - 1;
    if (std::strncmp(name.c_str(), kRenderUserLocation, prefix) == 0) name = name.substr(prefix);
    lua_pushboolean(L, ZqEffectPreload::BeginRecording(name));
    return 1;
}

int luaRenderEndEffectPreloadRecording(lua_State* L) {
    lua_settop(L, 0);
    ZqEffectPreload::EndRecording();
    return 0;
}

// The name is used as given (no extension added); a missing or malformed file does nothing.
int luaRenderEffectPreloadPackage(lua_State* L) {
    const String name = BindingArguments::Text(L, 1);
    const float time = Float(L, 2);
    lua_settop(L, 0);
    if (!name.empty()) ZqEffectPreload::Preload(ResourceAddress(name), time);
    return 0;
}

constexpr lua_CFunction kRenderNothing = &LuaAnswerFixed<LuaFixedAnswer::eNothing>;

}  // namespace

#define VH_RENDER(name) LuaFunctionRegObject lua##name##RegObject(gLuaCollectionLuaRender, lua##name, #name)
#define VH_RENDER_NOTHING(name) LuaFunctionRegObject lua##name##RegObject(gLuaCollectionLuaRender, kRenderNothing, #name)
VH_RENDER(Render);
VH_RENDER(RenderReset);
VH_RENDER(RenderSetMultithreadEnable);
VH_RENDER_NOTHING(RenderSetRebootTexture);
LuaFunctionRegObject luaRenderFullscreenTextureRegObject(gLuaCollectionLuaRender, &LuaAnswerFixed<LuaFixedAnswer::eFalse>,
                                                       "RenderFullscreenTexture");
VH_RENDER(RenderEnable);
VH_RENDER(RenderDelay);
VH_RENDER(RenderIsRendering);
VH_RENDER_NOTHING(RenderLightmaps);
LuaFunctionRegObject luaRenderGetQualityLevelRegObject(gLuaCollectionLuaRender, &LuaAnswerFixed<LuaFixedAnswer::eZero>,
                                                      "RenderGetQualityLevel");
VH_RENDER_NOTHING(RenderSetQualityLevel);
VH_RENDER_NOTHING(ScreenShot);
VH_RENDER(RenderSetScreenSize);
VH_RENDER(TestResolution);
VH_RENDER(RenderGetDisplayResolutions);
VH_RENDER(RenderGetQualityLevels);
VH_RENDER(RenderGetCurQualityLevel);
VH_RENDER_NOTHING(RenderUseLightsRadiusForDistances);
VH_RENDER(RenderSetCurQualityLevel);
VH_RENDER(RenderSetFeatureEnabled);
VH_RENDER(RenderSetScale);
VH_RENDER_NOTHING(RenderSetIphoneEmulation);
VH_RENDER_NOTHING(ResetShaderEmulation);
VH_RENDER(RenderSetAgentSelectableAE);
VH_RENDER_NOTHING(RenderSetSelectDimAmountAE);
VH_RENDER(RenderForce_16_by_9_AspectRatio);
VH_RENDER(RenderGetScreenResolution);
VH_RENDER(RenderGetDeviceResolution);
VH_RENDER(RenderGetAspectRatio);
VH_RENDER(RenderSetAspectRatio);
VH_RENDER_NOTHING(RenderSetFXToonRenderingQuality);
VH_RENDER_NOTHING(RenderSetFXShadowsRenderingQuality);
VH_RENDER_NOTHING(RenderAfterEffectsOnOff);
VH_RENDER(RenderSetGamma);
VH_RENDER(RenderGetGamma);
VH_RENDER_NOTHING(RenderPreloadShader);
VH_RENDER(RenderTargetDebugDump);
VH_RENDER(RenderSetEffectPreloadRecordingEnabled);
VH_RENDER(RenderBeginEffectPreloadRecording);
VH_RENDER(RenderEndEffectPreloadRecording);
VH_RENDER(RenderEffectPreloadPackage);
