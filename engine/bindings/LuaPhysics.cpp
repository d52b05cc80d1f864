// Script functions over the physics service's ballistic moves: move an agent to or through a target in a
// time or at a speed (optionally under gravity, bouncing on the plane y = 0), move it freely with a
// velocity and an acceleration, stop one move or all, read a move's position, and name script functions to
// call when a move ends. Positions are in the space of the agent node's parent. A missing agent does
// nothing; a time or speed that is not a positive number is reported and starts nothing.
#include <lua.hpp>
#include <strings.h>

#include <cmath>

#include "bindings/BindingArguments.h"
#include "foundation/math/GeometryQueries.h"
#include "foundation/math/Vector.h"
#include "gamelogic/Physics.h"
#include "scene/Agent.h"
#include "script/LuaFunctionRegistration.h"
#include "script/ScriptManager.h"

LuaFunctionCollection gLuaCollectionLuaPhysics;

namespace {

using BindingArguments::AgentArgument;
using BindingArguments::Count;

Vector3 PhysVector(lua_State* L, int index) {
    Vector3 value;
    ScriptManager::PopVector3(L, index, value);
    return value;
}

// "time" in any letter case ends a move after its time; any other text when it stops.
Physics::TCond PhysCondition(lua_State* L, int index) {
    const String name = lua_type(L, index) == LUA_TSTRING ? String(lua_tostring(L, index)) : String();
    return strcasecmp(name.c_str(), "time") == 0 ? Physics::eCondTime : Physics::eCondStopped;
}

Physics::TParam PhysParam(lua_State* L, int index) {
    Physics::TParam param;
    param.mTime = BindingArguments::Float(L, index);
    return param;
}

// A time or speed a move can use; reported otherwise.
bool PhysPositive(float value) {
    if (std::isfinite(value) && value > 0.0f) return true;
    BindingArguments::ReportScriptError();
    return false;
}

// The rebound factor at `index` (0: not given); the default for one that is not a finite number, which
// would throw the agent to a position that is not a number at its first bounce.
float PhysRebound(lua_State* L, int index) {
    const float rebound = index > 0 ? BindingArguments::Float(L, index) : Physics::msDefReboundAbsorb;
    return std::isfinite(rebound) ? rebound : Physics::msDefReboundAbsorb;
}

const Plane kPhysFloor{Vector3(0.0f, 1.0f, 0.0f), 0.0f};

int luaPhysicsSetDoneMovingCallback(lua_State* L) {
    const String name = lua_type(L, 1) == LUA_TSTRING ? String(lua_tostring(L, 1)) : String();
    lua_settop(L, 0);
    Physics::msAgentDoneCallback.AddLuaCallback(name);
    return 0;
}

// PhysicsMoveAgentToByTime / ToBySpeed(agent, target, timeOrSpeed, moveNode, gravity)
template <bool kBySpeed>
int PhysMoveTo(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    const Vector3 target = PhysVector(L, 2);
    const float amount = BindingArguments::Float(L, 3);
    const bool moveNode = BindingArguments::Truth(L, 4);
    const bool gravity = BindingArguments::Truth(L, 5);
    lua_settop(L, 0);
    if (!agent || !PhysPositive(amount)) return 0;
    if (kBySpeed)
        Physics::MoveAgentToBySpeed(agent, target, amount, moveNode, gravity);
    else
        Physics::MoveAgentToByTime(agent, target, amount, moveNode, gravity);
    return 0;
}

// PhysicsMoveAgentThroughByTime / ThroughBySpeed(agent, target, timeOrSpeed, moveNode, gravity, condition,
// parameter [, bounce [, rebound]])
template <bool kBySpeed>
int PhysMoveThrough(lua_State* L) {
    const int count = Count(L);
    Ptr<Agent> agent = AgentArgument(L, 1);
    const Vector3 target = PhysVector(L, 2);
    const float amount = BindingArguments::Float(L, 3);
    const bool moveNode = BindingArguments::Truth(L, 4);
    const bool gravity = BindingArguments::Truth(L, 5);
    const Physics::TCond condition = PhysCondition(L, 6);
    const Physics::TParam param = PhysParam(L, 7);
    const bool bounce = BindingArguments::Truth(L, 8);
    const float rebound = PhysRebound(L, count >= 9 ? 9 : 0);
    lua_settop(L, 0);
    if (!agent || !PhysPositive(amount)) return 0;
    const Plane* floor = bounce ? &kPhysFloor : nullptr;
    if (kBySpeed)
        Physics::MoveAgentThroughBySpeed(agent, target, amount, moveNode, gravity, condition, param, floor,
                                         rebound);
    else
        Physics::MoveAgentThroughByTime(agent, target, amount, moveNode, gravity, condition, param, floor,
                                        rebound);
    return 0;
}

int luaPhysicsMoveAgentToByTime(lua_State* L) {
    return PhysMoveTo<false>(L);
}
int luaPhysicsMoveAgentToBySpeed(lua_State* L) {
    return PhysMoveTo<true>(L);
}
int luaPhysicsMoveAgentThroughByTime(lua_State* L) {
    return PhysMoveThrough<false>(L);
}
int luaPhysicsMoveAgentThroughBySpeed(lua_State* L) {
    return PhysMoveThrough<true>(L);
}

// PhysicsMoveAgent(agent, velocity, acceleration, moveNode, condition, parameter [, bounce [, rebound]])
int luaPhysicsMoveAgent(lua_State* L) {
    const int count = Count(L);
    Ptr<Agent> agent = AgentArgument(L, 1);
    const Vector3 velocity = PhysVector(L, 2);
    const Vector3 acceleration = PhysVector(L, 3);
    const bool moveNode = BindingArguments::Truth(L, 4);
    const Physics::TCond condition = PhysCondition(L, 5);
    const Physics::TParam param = PhysParam(L, 6);
    const bool bounce = BindingArguments::Truth(L, 7);
    const float rebound = PhysRebound(L, count >= 8 ? 8 : 0);
    lua_settop(L, 0);
    if (!agent) return 0;
    Physics::MoveAgent(agent, velocity, acceleration, moveNode, condition, param,
                       bounce ? &kPhysFloor : nullptr, rebound);
    return 0;
}

int luaPhysicsStopMovingAgent(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    const bool callBack = BindingArguments::Truth(L, 2);
    lua_settop(L, 0);
    if (agent) Physics::StopMovingAgent(agent, callBack);
    return 0;
}

int luaPhysicsStopAllMovingAgents(lua_State* L) {
    const bool callBack = BindingArguments::Truth(L, 1);
    lua_settop(L, 0);
    Physics::StopAllMovingAgents(callBack);
    return 0;
}

int luaPhysicsGetMovingAgentPos(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    lua_settop(L, 0);
    return ScriptManager::PushVector3(L, agent ? Physics::GetMovingAgentPos(agent) : Vector3());
}

}  // namespace

#define VH_PHYSICS(name) LuaFunctionRegObject lua##name##RegObject(gLuaCollectionLuaPhysics, lua##name, #name)
VH_PHYSICS(PhysicsSetDoneMovingCallback);
VH_PHYSICS(PhysicsMoveAgentToByTime);
VH_PHYSICS(PhysicsMoveAgentToBySpeed);
VH_PHYSICS(PhysicsMoveAgentThroughByTime);
VH_PHYSICS(PhysicsMoveAgentThroughBySpeed);
VH_PHYSICS(PhysicsMoveAgent);
VH_PHYSICS(PhysicsStopMovingAgent);
VH_PHYSICS(PhysicsStopAllMovingAgents);
VH_PHYSICS(PhysicsGetMovingAgentPos);
