// Script functions over where an agent stands and how it is turned: local and world position and rotation
// of the agent's node or of a named bone, rotation increments, forward and right directions, conversions
// between the agent's frame and the world, the distance between two agents, the angles from an agent to a
// point and stepwise turning towards a point. Plain globals of the agent slot.
//
// Angles in scripts are degrees; Euler angles are a vector of degrees (x, y, z). A missing agent (nil, an
// unknown name, a freed agent's table) gives each function's neutral result without a report; a bone name
// that does not resolve is reported. Writes to a node's local transform invalidate the node.
#include <lua.hpp>

#include <cmath>

#include "bindings/BindingArguments.h"
#include "foundation/Metrics.h"
#include "foundation/math/Node.h"
#include "foundation/math/Polar.h"
#include "foundation/math/Quaternion.h"
#include "foundation/math/Vector.h"
#include "scene/Agent.h"
#include "scene/SkeletonAgent.h"
#include "script/LuaFunctionRegistration.h"
#include "script/ScriptManager.h"
#include "skeleton/Skeleton.h"
#include "skeleton/SkeletonInstance.h"

LuaFunctionCollection gLuaCollectionLuaAgentTransform;

namespace {

using BindingArguments::AgentArgument;
using BindingArguments::Count;

constexpr float kXformDegToRad = 0.017453292f;
constexpr float kXformRadToDeg = 57.29578f;
constexpr float kXformDegToHalfRad = 0.008726646f;

// The node a script names on the agent: the agent's own node for an empty name, else the node of the bone
// of that name in the agent's skeleton (loaded on demand). Null when the name does not resolve: no
// skeleton instance, a skeleton that does not load, or no bone of that name.
Node* XformNamedNode(Agent* agent, const Symbol& name) {
    if (name == Symbol()) return agent->GetNode();
    SkeletonInstance* instance = SkeletonAgent::Find(agent);
    if (instance == nullptr) return nullptr;
    const Skeleton* skeleton = instance->mhSkeleton.GetObject();
    if (skeleton == nullptr || skeleton->FindEntryIndex(name) < 0) return nullptr;
    SklNodeData* bone = instance->GetNode(name);
    return bone != nullptr ? &bone->mNode : nullptr;
}

// The node of the agent, or of the optional name at `nameIndex` when the function has that many
// arguments. Null with a report when a given name does not resolve.
Node* XformNodeArgument(lua_State* L, Agent* agent, int nameIndex) {
    if (Count(L) < nameIndex) return agent->GetNode();
    Node* node = XformNamedNode(agent, ScriptManager::PopSymbol(L, nameIndex));
    if (node == nullptr) BindingArguments::ReportScriptError();
    return node;
}

// Optional vector and quaternion arguments: the default stays when the value is of another kind (the
// reader reports it).
Vector3 XformVectorOr(lua_State* L, int index, const Vector3& fallback) {
    Vector3 value = fallback;
    ScriptManager::PopVector3(L, index, value);
    return value;
}
Quaternion XformQuaternionOr(lua_State* L, int index) {
    Quaternion value = Quaternion::kIdentity;
    ScriptManager::PopQuaternion(L, index, value);
    return value;
}

Vector3 XformEulerDegrees(const Quaternion& q) {
    Vector3 angles;
    q.GetEuler(angles.x, angles.y, angles.z);
    return angles * kXformRadToDeg;
}
Quaternion XformFromEulerDegrees(const Vector3& degrees) {
    Quaternion q;
    q.SetEuler(degrees.x * kXformDegToRad, degrees.y * kXformDegToRad, degrees.z * kXformDegToRad);
    return q;
}

int XformPushNil(lua_State* L) {
    lua_pushnil(L);
    return 1;
}

// Turns the node about one of its own axes (not normalized first): by the half angle h the increment is
// (axis sin h, cos h) normalized, the identity when it is nearly zero; it multiplies on the right.
void XformIncrement(Node* node, const Vector3& axis, float degrees) {
    const float h = degrees * kXformDegToHalfRad;
    const float s = std::sin(h);
    const Quaternion turn = Quaternion(axis.x * s, axis.y * s, axis.z * s, std::cos(h)).Normalized();
    node->mLocalXform.mRot = node->mLocalXform.mRot * turn;
    node->Invalidate();
}

// ---- Local position and rotation.

int luaAgentGetPos(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    if (!agent || agent->GetNode() == nullptr) {
        lua_settop(L, 0);
        return XformPushNil(L);
    }
    const Node* node = XformNodeArgument(L, agent.get(), 2);
    lua_settop(L, 0);
    if (node == nullptr) return XformPushNil(L);
    const Vector3 position = node->mLocalXform.mTrans;
    return ScriptManager::PushVector3(L, position);
}

int luaAgentSetPos(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    if (agent && agent->GetNode() != nullptr) {
        Node* node = agent->GetNode();
        node->mLocalXform.mTrans = XformVectorOr(L, 2, Vector3::Zero);
        node->Invalidate();
    }
    lua_settop(L, 0);
    return 0;
}

int luaAgentGetRot(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    if (!agent || agent->GetNode() == nullptr) {
        lua_settop(L, 0);
        return XformPushNil(L);
    }
    const Node* node = XformNodeArgument(L, agent.get(), 2);
    lua_settop(L, 0);
    const Vector3 angles = node != nullptr ? XformEulerDegrees(node->mLocalXform.mRot) : Vector3::Zero;
    return ScriptManager::PushVector3(L, angles);
}

int luaAgentGetQuat(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    if (!agent || agent->GetNode() == nullptr) {
        lua_settop(L, 0);
        return XformPushNil(L);
    }
    const Node* node = XformNodeArgument(L, agent.get(), 2);
    lua_settop(L, 0);
    if (node == nullptr) return 0;
    const Quaternion rotation = node->mLocalXform.mRot;
    ScriptManager::PushQuaternion(L, rotation);
    return 1;
}

// Writes the local rotation of the agent's node, or of the node named by argument 3.
void XformSetLocalRotation(lua_State* L, const Quaternion& rotation) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    if (!agent || agent->GetNode() == nullptr) return;
    if (Node* node = XformNodeArgument(L, agent.get(), 3)) {
        node->mLocalXform.mRot = rotation;
        node->Invalidate();
    }
}

int luaAgentSetRot(lua_State* L) {
    // The angles are read even when the agent is missing.
    const Quaternion rotation = XformFromEulerDegrees(XformVectorOr(L, 2, Vector3::Zero));
    XformSetLocalRotation(L, rotation);
    lua_settop(L, 0);
    return 0;
}

// A quaternion of length 0 (or with a component that is no finite number) turns nothing into a rotation:
// set on a node it would collapse or poison every position below it.
bool XformIsRotation(const Quaternion& q) {
    const float squared = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    return squared > 0.0f && std::isfinite(squared);
}

int luaAgentSetRotFromQuat(lua_State* L) {
    // Used as given: not normalized. One that is no rotation is refused and reported.
    const Quaternion rotation = XformQuaternionOr(L, 2);
    if (XformIsRotation(rotation)) {
        XformSetLocalRotation(L, rotation);
    } else if (Ptr<Agent> agent = AgentArgument(L, 1); agent && agent->GetNode() != nullptr) {
        BindingArguments::ReportScriptError();
    }
    lua_settop(L, 0);
    return 0;
}

int luaAgentIncYRot(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    const float degrees = BindingArguments::Float(L, 2);
    lua_settop(L, 0);
    if (agent && agent->GetNode() != nullptr) XformIncrement(agent->GetNode(), Vector3::Up, degrees);
    return 0;
}

int luaAgentIncRot(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    if (agent && agent->GetNode() != nullptr) {
        const Vector3 axis = XformVectorOr(L, 2, Vector3::Zero);
        XformIncrement(agent->GetNode(), axis, BindingArguments::Float(L, 3));
    }
    lua_settop(L, 0);
    return 0;
}

// A fixed direction turned by the agent's local rotation, or by its world rotation when the function has
// exactly two arguments and the second is true.
int XformPushDirection(lua_State* L, const Vector3& direction) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    const bool world = Count(L) == 2 && BindingArguments::Truth(L, 2);
    lua_settop(L, 0);
    const Node* node = agent ? agent->GetNode() : nullptr;
    if (node == nullptr) return XformPushNil(L);
    const Quaternion rotation = world ? node->GetWorldTransform().mRot : node->mLocalXform.mRot;
    return ScriptManager::PushVector3(L, direction * rotation);
}

int luaAgentGetForwardVec(lua_State* L) {
    return XformPushDirection(L, Vector3::Forward);
}

int luaAgentGetRightVec(lua_State* L) {
    return XformPushDirection(L, Vector3::Right);
}

int luaAgentHasNode(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    bool found = false;
    if (agent) {
        const Symbol name = ScriptManager::PopSymbol(L, 2);
        found = name != Symbol() && XformNamedNode(agent.get(), name) != nullptr;
    }
    lua_settop(L, 0);
    lua_pushboolean(L, found);
    return 1;
}

// ---- World position and rotation.

int luaAgentGetWorldPos(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    const Node* node = agent ? agent->GetNode() : nullptr;
    if (node != nullptr && Count(L) > 1) {
        // A bone, else an additional node of that name; none is made.
        const Symbol name = ScriptManager::PopSymbol(L, 2);
        if (name != Symbol()) {
            SkeletonInstance* instance = SkeletonAgent::Find(agent.get());
            SklNodeData* named = instance != nullptr ? instance->GetNodeOrAddAdditionalNode(name) : nullptr;
            node = named != nullptr ? &named->mNode : nullptr;
            if (node == nullptr) BindingArguments::ReportScriptError();
        }
    }
    lua_settop(L, 0);
    if (node == nullptr) return XformPushNil(L);
    return ScriptManager::PushVector3(L, node->GetWorldTransform().mTrans);
}

int luaAgentSetWorldPos(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    if (agent && agent->GetNode() != nullptr) {
        Node* node = agent->GetNode();
        const Vector3 position = XformVectorOr(L, 2, Vector3::Zero);
        node->mLocalXform.mTrans = node->mpParent != nullptr
                                       ? node->mpParent->GetWorldTransform().InverseTransformPoint(position)
                                       : position;
        node->Invalidate();
    }
    lua_settop(L, 0);
    return 0;
}

int luaAgentGetWorldRot(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    lua_settop(L, 0);
    const Node* node = agent ? agent->GetNode() : nullptr;
    if (node == nullptr) return XformPushNil(L);
    return ScriptManager::PushVector3(L, XformEulerDegrees(node->GetWorldTransform().mRot));
}

int luaAgentGetWorldRotQuat(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    lua_settop(L, 0);
    const Node* node = agent ? agent->GetNode() : nullptr;
    if (node == nullptr) return XformPushNil(L);
    const Quaternion rotation = node->GetWorldTransform().mRot;
    ScriptManager::PushQuaternion(L, rotation);
    return 1;
}

int luaAgentSetWorldRot(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    if (agent && agent->GetNode() != nullptr)
        agent->GetNode()->SetWorldQuaternion(XformFromEulerDegrees(XformVectorOr(L, 2, Vector3::Zero)));
    lua_settop(L, 0);
    return 0;
}

int luaAgentSetWorldRotFromQuat(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    if (agent && agent->GetNode() != nullptr) {
        const Quaternion rotation = XformQuaternionOr(L, 2);
        if (XformIsRotation(rotation))
            agent->GetNode()->SetWorldQuaternion(rotation);
        else
            BindingArguments::ReportScriptError();
    }
    lua_settop(L, 0);
    return 0;
}

int luaAgentFacePos(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    if (agent && agent->GetNode() != nullptr) {
        Node* node = agent->GetNode();
        const Vector3 target = XformVectorOr(L, 2, Vector3::Zero);
        // The point the agent stands on gives no direction to face: the agent keeps its rotation (the node
        // would turn back to the identity).
        const Vector3 local =
            node->mpParent ? node->mpParent->GetWorldTransform().InverseTransformPoint(target) : target;
        const float length = (local - node->mLocalXform.mTrans).Normalized().Length();
        if (length >= 0.999999f && length <= 1.000001f) node->LookAt(target);
    }
    lua_settop(L, 0);
    return 0;
}

// ---- Frames, distances and angles.

enum class XformConversion { eLocalToWorld, eWorldToLocal, eRotateToWorld, eRotateToLocal };

template <XformConversion kConversion>
int XformConvert(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    const Node* node = agent ? agent->GetNode() : nullptr;
    if (node == nullptr) {
        lua_settop(L, 0);
        return XformPushNil(L);
    }
    const Vector3 value = XformVectorOr(L, 2, Vector3::Zero);
    lua_settop(L, 0);
    const Transform& world = node->GetWorldTransform();
    Vector3 result;
    switch (kConversion) {
        case XformConversion::eLocalToWorld:
            result = world.TransformPoint(value);
            break;
        case XformConversion::eWorldToLocal:
            result = world.InverseTransformPoint(value);
            break;
        case XformConversion::eRotateToWorld:
            result = value * world.mRot;
            break;
        case XformConversion::eRotateToLocal:
            result = value * world.mRot.Conjugate();
            break;
    }
    return ScriptManager::PushVector3(L, result);
}

int luaAgentLocalToWorld(lua_State* L) {
    return XformConvert<XformConversion::eLocalToWorld>(L);
}
int luaAgentWorldToLocal(lua_State* L) {
    return XformConvert<XformConversion::eWorldToLocal>(L);
}
int luaAgentRotateToWorld(lua_State* L) {
    return XformConvert<XformConversion::eRotateToWorld>(L);
}
int luaAgentRotateToLocal(lua_State* L) {
    return XformConvert<XformConversion::eRotateToLocal>(L);
}

int luaAgentDistanceToAgent(lua_State* L) {
    Ptr<Agent> a = AgentArgument(L, 1);
    Ptr<Agent> b = AgentArgument(L, 2);
    lua_settop(L, 0);
    float distance = 0.0f;
    if (a && b && a->GetNode() != nullptr && b->GetNode() != nullptr)
        distance =
            (a->GetNode()->GetWorldTransform().mTrans - b->GetNode()->GetWorldTransform().mTrans).Length();
    lua_pushnumber(L, static_cast<lua_Number>(distance));
    return 1;
}

int luaAgentGetAnglesTo(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    const Node* node = agent ? agent->GetNode() : nullptr;
    float azimuth = 0.0f, elevation = 0.0f;
    if (node != nullptr) {
        const Vector3 target = XformVectorOr(L, 2, Vector3::Zero);
        const Vector3 offset = Count(L) > 2 ? XformVectorOr(L, 3, Vector3::Zero) : Vector3::Zero;
        const Transform& world = node->GetWorldTransform();
        // The target in the agent's frame, as a radius and two angles.
        const Polar seen(world.InverseTransformPoint(target - offset));
        azimuth = seen.mTheta * kXformRadToDeg;
        elevation = seen.mPhi * kXformRadToDeg;
    }
    lua_settop(L, 0);
    lua_pushnumber(L, static_cast<lua_Number>(azimuth));
    lua_pushnumber(L, static_cast<lua_Number>(elevation));
    return 2;
}

int luaAgentTurnTowards(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    Node* node = agent ? agent->GetNode() : nullptr;
    bool facing = false;
    if (node != nullptr) {
        const Vector3 target = XformVectorOr(L, 3, Vector3::Zero);
        const float rate = BindingArguments::Float(L, 2);
        const Vector3 v = node->GetWorldTransform().InverseTransformPoint(target);
        const float yaw = std::atan2(v.x, v.z);
        // At most this frame's share of the turn rate; the last step lands exactly on the target.
        const float maxStep = std::fabs(rate * kXformDegToRad * Metrics::mFrameTime);
        float step = yaw;
        if (std::fabs(yaw) >= maxStep) {
            step = yaw > 0.0f ? maxStep : (yaw < 0.0f ? -maxStep : 0.0f);
        } else {
            facing = true;
        }
        Quaternion turn;
        turn.SetEuler(0.0f, step, 0.0f);
        node->mLocalXform.mRot = node->mLocalXform.mRot * turn;
        node->Invalidate();
    }
    lua_settop(L, 0);
    lua_pushboolean(L, facing);
    return 1;
}

}  // namespace

#define VH_AGENT_TRANSFORM(name) \
    LuaFunctionRegObject lua##name##RegObject(gLuaCollectionLuaAgentTransform, lua##name, #name)
VH_AGENT_TRANSFORM(AgentGetPos);
VH_AGENT_TRANSFORM(AgentSetPos);
VH_AGENT_TRANSFORM(AgentGetRot);
VH_AGENT_TRANSFORM(AgentGetQuat);
VH_AGENT_TRANSFORM(AgentSetRot);
VH_AGENT_TRANSFORM(AgentSetRotFromQuat);
VH_AGENT_TRANSFORM(AgentIncYRot);
VH_AGENT_TRANSFORM(AgentIncRot);
VH_AGENT_TRANSFORM(AgentGetForwardVec);
VH_AGENT_TRANSFORM(AgentGetRightVec);
VH_AGENT_TRANSFORM(AgentHasNode);
VH_AGENT_TRANSFORM(AgentGetWorldPos);
VH_AGENT_TRANSFORM(AgentSetWorldPos);
VH_AGENT_TRANSFORM(AgentGetWorldRot);
VH_AGENT_TRANSFORM(AgentGetWorldRotQuat);
VH_AGENT_TRANSFORM(AgentSetWorldRot);
VH_AGENT_TRANSFORM(AgentSetWorldRotFromQuat);
VH_AGENT_TRANSFORM(AgentFacePos);
VH_AGENT_TRANSFORM(AgentLocalToWorld);
VH_AGENT_TRANSFORM(AgentWorldToLocal);
VH_AGENT_TRANSFORM(AgentRotateToWorld);
VH_AGENT_TRANSFORM(AgentRotateToLocal);
VH_AGENT_TRANSFORM(AgentDistanceToAgent);
VH_AGENT_TRANSFORM(AgentGetAnglesTo);
VH_AGENT_TRANSFORM(AgentTurnTowards);
