// Script functions that walk agents over the walk boxes: walk to a position (and wait for it), wait, stop,
// ask about the walk, turn an agent towards a point, another agent or the camera, put one agent where
// another stands, and read or change what walking uses (speed scale, longest path, walk boxes).
//
// Walking belongs to the agent's path mover, the PathMover object data of its node under the empty name.
// Every function that uses it makes one when the agent has none, so even a query leaves a mover behind;
// only walking and waiting bind it to its agent. A missing agent gives the neutral result; nothing here
// reports except the wait outside a script thread.
#include <lua.hpp>

#include <cmath>

#include "animation/PlaybackController.h"
#include "bindings/BindingArguments.h"
#include "foundation/math/Node.h"
#include "foundation/math/Quaternion.h"
#include "foundation/math/Transform.h"
#include "foundation/math/Vector.h"
#include "reflection/properties/PropertySet.h"
#include "scene/Agent.h"
#include "scene/Camera.h"
#include "scene/Scene.h"
#include "script/ControllerWaits.h"
#include "script/LuaFunctionRegistration.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"
#include "skeleton/WalkBoxes.h"
#include "skeleton/WalkPath.h"
#include "walking/PathMover.h"
#include "walking/WalkAnimator.h"

LuaFunctionCollection gLuaCollectionLuaPath;

namespace {

using BindingArguments::AgentArgument;

// The agent's mover, made when it has none; null without an agent (or a node).
PathMover* PathMoverOf(const Agent* agent) {
    Node* node = agent != nullptr ? agent->GetNode() : nullptr;
    return node != nullptr ? node->GetObjData<PathMover>(Symbol(), true) : nullptr;
}

// The mover, bound to its agent.
PathMover* PathBoundMoverOf(const Ptr<Agent>& agent) {
    PathMover* mover = PathMoverOf(agent.get());
    if (mover != nullptr) mover->SetAgent(agent);
    return mover;
}

Vector3 PathVector(lua_State* L, int index) {
    Vector3 value;
    ScriptManager::PopVector3(L, index, value);
    return value;
}

int PathPushBool(lua_State* L, bool value) {
    lua_pushboolean(L, value);
    return 1;
}

// Turns the agent about its own vertical axis towards `target`.
void PathFace(Agent* agent, const Vector3& target) {
    Node* node = agent->GetNode();
    if (node == nullptr) return;
    const Transform world = node->GetWorldTransform();
    Vector3 local = (target - world.mTrans) * world.mRot.Conjugate();
    local.y = 0.0f;
    node->LookAt(local * world.mRot + world.mTrans);
}

// ---- Walking and waiting.

// The walk of the agent at 1 to the position at 2 by its bound mover (the arguments taken); null when none
// starts.
Ptr<PlaybackController> StartPathFromArguments(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    const Vector3 target = PathVector(L, 2);
    lua_settop(L, 0);
    PathMover* mover = PathBoundMoverOf(agent);
    return mover != nullptr ? mover->PathToPos(target) : Ptr<PlaybackController>();
}

int luaPathAgentTo(lua_State* L) {
    Ptr<PlaybackController> controller = StartPathFromArguments(L);
    if (!controller) {
        lua_pushnil(L);
        return 1;
    }
    ScriptManager::PushObject<PlaybackController>(L, controller.get());
    return 1;
}

int luaPathAgentToAndWait(lua_State* L) {
    Ptr<PlaybackController> controller = StartPathFromArguments(L);
    if (!controller) return 0;
    return ControllerWaits::Wait(L, controller.get());
}

int luaPathAgentWait(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    lua_settop(L, 0);
    PathMover* mover = PathBoundMoverOf(agent);
    if (mover == nullptr || !mover->mpController) return 0;
    Ptr<PlaybackController> controller = mover->mpController;
    return ControllerWaits::Wait(L, controller.get());
}

int luaPathAgentStop(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    lua_settop(L, 0);
    if (PathMover* mover = PathMoverOf(agent.get())) mover->SetPath(nullptr);
    return 0;
}

// ---- Turning and matching.

int luaPathAgentFacePos(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    const Vector3 target = PathVector(L, 2);
    lua_settop(L, 0);
    if (agent) PathFace(agent.get(), target);
    return 0;
}

int luaPathAgentFaceAgent(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    Ptr<Agent> other = AgentArgument(L, 2);
    lua_settop(L, 0);
    if (agent && other) PathFace(agent.get(), other->GetWorldPosition());
    return 0;
}

// PathAgentFaceCamera(agent): towards the agent carrying the scene's view camera; nothing without one.
int luaPathAgentFaceCamera(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    lua_settop(L, 0);
    Scene* scene = agent ? agent->GetScene() : nullptr;
    Ptr<Camera> camera = scene != nullptr ? scene->GetViewCamera() : Ptr<Camera>();
    if (camera && camera->mpAgent) PathFace(agent.get(), camera->mpAgent->GetWorldPosition());
    return 0;
}

int luaPathAgentMatchAgent(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    Ptr<Agent> other = AgentArgument(L, 2);
    lua_settop(L, 0);
    Node* node = agent ? agent->GetNode() : nullptr;
    if (node == nullptr || !other) return 0;
    const Transform target = other->GetWorldTransform();
    if (Node* parent = node->mpParent) {
        const Transform world = parent->GetWorldTransform();
        const Quaternion inverse = world.mRot.Conjugate();
        node->mLocalXform.mRot = inverse * target.mRot;
        node->mLocalXform.mTrans = (target.mTrans - world.mTrans) * inverse;
    } else {
        node->mLocalXform.mRot = target.mRot;
        node->mLocalXform.mTrans = target.mTrans;
    }
    node->Invalidate();
    return 0;
}

// ---- Queries and settings.

int luaPathAgentIsPathing(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    lua_settop(L, 0);
    PathMover* mover = PathMoverOf(agent.get());
    return PathPushBool(L, mover != nullptr && mover->IsPathing());
}

int luaPathAgentGetSpeedScale(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    lua_settop(L, 0);
    PathMover* mover = PathMoverOf(agent.get());
    lua_pushnumber(L, mover != nullptr ? mover->mScale : 0.0f);
    return 1;
}

// PathAgentSetSpeedScale(agent, scale): 0 keeps the scale; negative scales are stored.
int luaPathAgentSetSpeedScale(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    const float scale = BindingArguments::Float(L, 2);
    lua_settop(L, 0);
    PathMover* mover = PathMoverOf(agent.get());
    if (mover != nullptr && (scale < 0.0f || scale > 0.0f)) mover->mScale = scale;
    return 0;
}

// PathAgentGetUsePosition(agent, target): where the agent stands to use the target, the two walk radii
// away along the target's use direction (its forward axis without path settings).
int luaPathAgentGetUsePosition(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    Ptr<Agent> target = AgentArgument(L, 2);
    lua_settop(L, 0);
    if (!agent || !target) return ScriptManager::PushVector3(L, Vector3());
    const PathTo* own = PathTo::Find(agent.get());
    float radius = own != nullptr ? own->mRadius : 0.0f;
    const Transform world = target->GetWorldTransform();
    Vector3 direction = Vector3::Forward * world.mRot;
    if (const PathTo* theirs = PathTo::Find(target.get())) {
        radius += theirs->mRadius;
        direction = theirs->mUseDir * world.mRot;
    }
    const float squared = direction.Dot(direction);
    const float length = squared < 1e-20f ? 1.0f : std::sqrt(squared);
    return ScriptManager::PushVector3(L, world.mTrans + direction * (radius / length));
}

int luaPathAgentSetMaxPathLength(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    const float length = BindingArguments::Float(L, 2);
    lua_settop(L, 0);
    if (PropertySet* props = agent ? agent->GetAgentProps() : nullptr)
        props->SetKeyValue<float>(PathTo::kMaxPathLength, length);
    return 0;
}

// The walk boxes the agent walks on: its own key's when they load, else its scene's.
Handle<WalkBoxes> PathWalkBoxesOf(const Agent* agent) {
    Handle<WalkBoxes> boxes;
    if (PropertySet* props = agent->GetAgentProps())
        if (const Handle<WalkBoxes>* own =
                props->GetKeyValuePtr<Handle<WalkBoxes>>(WalkAnimator::kWalkBoxesName))
            boxes = *own;
    if (boxes.GetObject() == nullptr && agent->GetScene() != nullptr)
        boxes = agent->GetScene()->GetWalkBoxes();
    return boxes;
}

int luaPathAgentGetWalkBoxes(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    lua_settop(L, 0);
    Handle<WalkBoxes> boxes = agent ? PathWalkBoxesOf(agent.get()) : Handle<WalkBoxes>();
    if (boxes.GetObject() == nullptr) {
        lua_pushnil(L);
        return 1;
    }
    ScriptManager::PushHandle(L, boxes);
    return 1;
}

// The mover's current path, or null.
const WalkPath* PathCurrent(const Agent* agent) {
    const PathMover* mover = PathMoverOf(agent);
    return mover != nullptr ? mover->GetPath() : nullptr;
}

int luaPathAgentDoesPathReachDestination(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    lua_settop(L, 0);
    const WalkPath* path = PathCurrent(agent.get());
    return PathPushBool(L, path != nullptr && path->PathReachedRequestedDestination());
}

// PathAgentIsBlocked(agent): whether the current path crosses a disabled or no-point triangle; false when
// its walk boxes do not load.
int luaPathAgentIsBlocked(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    lua_settop(L, 0);
    const WalkPath* path = PathCurrent(agent.get());
    const WalkBoxes* boxes = path != nullptr ? path->HandleForBoxes().GetObject() : nullptr;
    bool blocked = false;
    if (boxes != nullptr) {
        for (auto it = path->trianglesBegin(); it != path->trianglesEnd() && !blocked; ++it) {
            const int tri = *it;
            if (tri < 0 || tri >= boxes->mTris.GetSize()) continue;
            blocked = (boxes->mTris[tri].mFlags.mFlags & (WalkBoxes::eDisabled | WalkBoxes::eNoPoint)) != 0;
        }
    }
    return PathPushBool(L, blocked);
}

int luaPathAgentGetPathDistanceRemaining(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    lua_settop(L, 0);
    const PathMover* mover = PathMoverOf(agent.get());
    lua_pushnumber(L, mover != nullptr ? mover->GetDistanceRemainging() : 0.0f);
    return 1;
}

int luaPathAgentSamplePath(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    const float distance = BindingArguments::Float(L, 2);
    lua_settop(L, 0);
    const WalkPath* path = PathCurrent(agent.get());
    return ScriptManager::PushVector3(L, path != nullptr ? path->GetPositionAlongPath(distance) : Vector3());
}

}  // namespace

#define VH_PATH(name) LuaFunctionRegObject lua##name##RegObject(gLuaCollectionLuaPath, lua##name, #name)
VH_PATH(PathAgentTo);
VH_PATH(PathAgentToAndWait);
VH_PATH(PathAgentWait);
VH_PATH(PathAgentFacePos);
VH_PATH(PathAgentFaceAgent);
VH_PATH(PathAgentFaceCamera);
VH_PATH(PathAgentMatchAgent);
VH_PATH(PathAgentIsPathing);
VH_PATH(PathAgentStop);
VH_PATH(PathAgentGetSpeedScale);
VH_PATH(PathAgentSetSpeedScale);
VH_PATH(PathAgentGetUsePosition);
VH_PATH(PathAgentSetMaxPathLength);
VH_PATH(PathAgentGetWalkBoxes);
VH_PATH(PathAgentDoesPathReachDestination);
VH_PATH(PathAgentIsBlocked);
VH_PATH(PathAgentGetPathDistanceRemaining);
VH_PATH(PathAgentSamplePath);
