// Script functions over camera agents: making a camera the scene's view camera, pushing and popping it on the
// scene's base camera layer, the field of view, conversions between world and logical screen positions, and
// the settings of the navigation camera (kept as keys in the camera agent's own property set).
//
// A camera agent's camera is the Camera module of its node (never made here). A missing agent gives the
// neutral result without a report; an agent without a camera is reported by the functions that need one to
// act (activate, push, pop, field of view, screen position).
#include <lua.hpp>

#include <cmath>

#include "animation/AnimOrChore.h"
#include "bindings/BindingArguments.h"
#include "chore/Chore.h"
#include "foundation/math/Vector.h"
#include "gamelogic/NavCam.h"
#include "render/RenderDevice.h"
#include "scene/Agent.h"
#include "scene/Camera.h"
#include "scene/Scene.h"
#include "script/LuaFunctionRegistration.h"
#include "script/ScriptManager.h"

LuaFunctionCollection gLuaCollectionLuaCamera;

namespace {

using BindingArguments::AgentArgument;
using BindingArguments::ReportScriptError;

Camera* CamOf(const Agent* agent) {
    Node* node = agent != nullptr ? agent->GetNode() : nullptr;
    return node != nullptr ? node->GetObjData<Camera>(Symbol(), false) : nullptr;
}

// The camera of the first argument; a report when the agent exists without one.
Camera* CamReportedArgument(Ptr<Agent>& agent) {
    Camera* camera = CamOf(agent.get());
    if (agent && camera == nullptr) ReportScriptError();
    return camera;
}

// Writes a navigation setting into the agent's own set (the key made when missing); nothing without a set.
template <class T>
void CamStoreNavKey(const Agent* agent, const Symbol& key, const T& value) {
    PropertySet* own = agent != nullptr ? agent->GetAgentProps() : nullptr;
    if (own != nullptr) own->SetKeyValue<T>(key, value);
}

Vector3 CamVectorArgument(lua_State* L, int index) {
    Vector3 value;
    ScriptManager::PopVector3(L, index, value);
    return value;
}

// ---- Activation and the field of view.

int luaCameraActivate(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    lua_settop(L, 0);
    Camera* camera = CamReportedArgument(agent);
    if (camera == nullptr || agent->GetScene() == nullptr) return 0;
    agent->GetScene()->SetViewCamera(Ptr<Camera>(camera));
    if (RenderDevice::mRenderDelayFrames <= 0) RenderDevice::mRenderDelayFrames = 1;
    return 0;
}

int luaCameraPush(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    lua_settop(L, 0);
    Camera* camera = CamReportedArgument(agent);
    if (camera != nullptr && agent->GetScene() != nullptr)
        agent->GetScene()->PushViewCamera(Ptr<Camera>(camera));
    return 0;
}

int luaCameraPop(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    lua_settop(L, 0);
    Camera* camera = CamReportedArgument(agent);
    if (camera != nullptr && agent->GetScene() != nullptr)
        agent->GetScene()->PopViewCamera(Ptr<Camera>(camera));
    return 0;
}

int luaCameraGetFOV(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    lua_settop(L, 0);
    Camera* camera = CamReportedArgument(agent);
    lua_pushnumber(L, camera != nullptr ? camera->mHFOV * camera->mHFOVScale : 0.0f);
    return 1;
}

// CameraSetFOV(camera, fov): sets the unscaled field of view. A missing, non-finite or non-positive value is
// reported and changes nothing.
int luaCameraSetFOV(lua_State* L) {
    const bool given = lua_type(L, 2) == LUA_TNUMBER || (lua_type(L, 2) == LUA_TSTRING && lua_isnumber(L, 2));
    const float fov = BindingArguments::Float(L, 2);
    Ptr<Agent> agent = AgentArgument(L, 1);
    lua_settop(L, 0);
    Camera* camera = CamReportedArgument(agent);
    if (camera == nullptr) return 0;
    if (!given || !std::isfinite(fov) || fov <= 0.0f) {
        ReportScriptError();
        return 0;
    }
    camera->SetHFOV(fov);
    return 0;
}

// ---- Screen and world positions.

int luaCameraGetScreenPosFromWorldPos(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    const Vector3 position = CamVectorArgument(L, 2);
    lua_settop(L, 0);
    Camera* camera = CamReportedArgument(agent);
    if (camera == nullptr) {
        lua_pushnil(L);
        return 1;
    }
    return ScriptManager::PushVector3(L, camera->WorldPosToLogicalScreenPos(position));
}

int luaCameraGetLogicalScreenPos(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    const Vector3 position = CamVectorArgument(L, 2);
    lua_settop(L, 0);
    Camera* camera = CamOf(agent.get());
    return ScriptManager::PushVector3(
        L, camera != nullptr ? camera->WorldPosToLogicalScreenPos(position) : Vector3());
}

// CameraGetWorldPosFromLogicalScreenPos(camera, position, depth): a depth nearer than the near clip is the
// near clip.
int luaCameraGetWorldPosFromLogicalScreenPos(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    Vector2 position(0.0f, 0.0f);
    ScriptManager::PopVector2(L, 2, position);
    float depth = BindingArguments::Float(L, 3);
    lua_settop(L, 0);
    Camera* camera = CamOf(agent.get());
    if (camera == nullptr) return ScriptManager::PushVector3(L, Vector3());
    if (!(depth - camera->mNearClip >= 0.0f)) depth = camera->mNearClip;
    return ScriptManager::PushVector3(L, camera->LogicalScreenPosToWorldPos(position.x, position.y, depth));
}

// ---- The navigation camera.

// CameraSettle(camera [, settle]): the flag is the second argument's truth only with exactly two arguments.
int luaCameraSettle(lua_State* L) {
    const bool settle = BindingArguments::Count(L) == 2 ? BindingArguments::Truth(L, 2) : true;
    Ptr<Agent> agent = AgentArgument(L, 1);
    lua_settop(L, 0);
    if (NavCam* nav = agent ? NavCam::Find(agent.get()) : nullptr) nav->Settle(settle);
    return 0;
}

int luaCameraGetSettled(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    lua_settop(L, 0);
    NavCam* nav = agent ? NavCam::Find(agent.get()) : nullptr;
    lua_pushboolean(L, nav == nullptr || !nav->mbMoving);
    return 1;
}

// CameraSetNavMode(camera, name): one of the six names, matched exactly; any other text changes nothing.
int luaCameraSetNavMode(lua_State* L) {
    const String name = BindingArguments::Text(L, 2);
    Ptr<Agent> agent = AgentArgument(L, 1);
    lua_settop(L, 0);
    static constexpr struct {
        const char* mpName;
        int32_t mValue;
    } kModes[] = {{"eNone", NavCam::eNone},
                  {"eLookAt", NavCam::eLookAt},
                  {"eOrbit", NavCam::eOrbit},
                  {"eAnimation_Track", NavCam::eAnimation_Track},
                  {"eAnimation_Time", NavCam::eAnimation_Time},
                  {"eAnimation_Pos_ProceduralLookAt", NavCam::eAnimation_Pos_ProceduralLookAt}};
    if (!agent) return 0;
    for (const auto& mode : kModes) {
        if (name != mode.mpName) continue;
        NavCam::EnumMode value;
        value.mVal = mode.mValue;
        CamStoreNavKey(agent.get(), NavCam::kNavModeKeyName, value);
        break;
    }
    return 0;
}

int luaCameraSetNavTarget(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    Ptr<Agent> target = AgentArgument(L, 2);
    lua_settop(L, 0);
    if (agent && target) CamStoreNavKey<String>(agent.get(), NavCam::kTargetAgentName, target->GetName());
    return 0;
}

Vector3 CamNumbers(lua_State* L) {
    return Vector3(BindingArguments::Float(L, 2), BindingArguments::Float(L, 3),
                   BindingArguments::Float(L, 4));
}

int luaCameraSetNavTargetOffset(lua_State* L) {
    const Vector3 offset = CamNumbers(L);
    Ptr<Agent> agent = AgentArgument(L, 1);
    lua_settop(L, 0);
    CamStoreNavKey<Vector3>(agent.get(), NavCam::kTargetAgentOffset, offset);
    return 0;
}

int luaCameraSetNavHome(lua_State* L) {
    const Vector3 home = CamNumbers(L);
    Ptr<Agent> agent = AgentArgument(L, 1);
    lua_settop(L, 0);
    CamStoreNavKey<Vector3>(agent.get(), NavCam::kHomePos, home);
    return 0;
}

int luaCameraSetNavResetOnActivate(lua_State* L) {
    const bool reset = BindingArguments::Truth(L, 2);
    Ptr<Agent> agent = AgentArgument(L, 1);
    lua_settop(L, 0);
    CamStoreNavKey<bool>(agent.get(), NavCam::kResetOnActivate, reset);
    return 0;
}

int luaCameraSetNavChore(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    Handle<Chore> chore = ScriptManager::GetResourceHandle<Chore>(L, 2);
    lua_settop(L, 0);
    if (!agent) return 0;
    AnimOrChore track;
    track.SetChore(chore);
    CamStoreNavKey<AnimOrChore>(agent.get(), NavCam::kAnimationName, track);
    return 0;
}

}  // namespace

#define VH_CAMERA(name) LuaFunctionRegObject lua##name##RegObject(gLuaCollectionLuaCamera, lua##name, #name)
VH_CAMERA(CameraActivate);
VH_CAMERA(CameraGetScreenPosFromWorldPos);
VH_CAMERA(CameraPush);
VH_CAMERA(CameraPop);
VH_CAMERA(CameraSettle);
VH_CAMERA(CameraGetFOV);
VH_CAMERA(CameraSetFOV);
VH_CAMERA(CameraSetNavTarget);
VH_CAMERA(CameraSetNavTargetOffset);
VH_CAMERA(CameraSetNavHome);
VH_CAMERA(CameraSetNavMode);
VH_CAMERA(CameraSetNavResetOnActivate);
VH_CAMERA(CameraSetNavChore);
VH_CAMERA(CameraGetSettled);
VH_CAMERA(CameraGetLogicalScreenPos);
VH_CAMERA(CameraGetWorldPosFromLogicalScreenPos);
