// Script functions between agents and the screen: the agent under the cursor or under a screen position (one,
// or all of them nearest first), whether an agent lies under a position, on screen or behind others, an
// agent's projection (its position, its selection box, one corner of it), how far a screen position lies
// from the outline of the projected box, and placing an agent under a screen position or the cursor. Plain
// globals of the agent slot.
//
// Screen positions are fractions of the game area ((0, 0) top left, (1, 1) bottom right) with the depth
// along the camera's view axis as z. The camera is the view camera of the agent's scene. A missing agent
// gives each function's neutral result; none of these functions reports anything itself.
#include <lua.hpp>

#include <cmath>
#include <limits>

#include "bindings/BindingArguments.h"
#include "core/GameWindow.h"
#include "foundation/math/BoundingBox.h"
#include "foundation/math/Node.h"
#include "foundation/math/Transform.h"
#include "foundation/math/Vector.h"
#include "render/RenderDevice.h"
#include "scene/Agent.h"
#include "scene/Camera.h"
#include "scene/Cursor.h"
#include "scene/Scene.h"
#include "scene/Selectable.h"
#include "script/LuaFunctionRegistration.h"
#include "script/ScriptManager.h"
#include "script/ScriptStoredValues.h"

LuaFunctionCollection gLuaCollectionLuaAgentPicking;

namespace {

using BindingArguments::AgentArgument;
using BindingArguments::Count;
using BindingArguments::PushAgentTable;

constexpr float kPickInfinity = std::numeric_limits<float>::infinity();
// Corners nearer the camera than this are clipped away by the outline.
constexpr float kPickClipDepth = 0.001f;

Camera* PickViewCamera(const Agent* agent) {
    Scene* scene = agent != nullptr ? agent->GetScene() : nullptr;
    return scene != nullptr ? scene->GetViewCamera().get() : nullptr;
}

// The camera module of an agent's node, not created.
Camera* PickCameraOf(const Agent* agent) {
    Node* node = agent != nullptr ? agent->GetNode() : nullptr;
    return node != nullptr ? node->GetObjData<Camera>(Symbol(), false) : nullptr;
}

Vector2 PickVector2(lua_State* L, int index) {
    Vector2 value(0.0f, 0.0f);
    ScriptManager::PopVector2(L, index, value);
    return value;
}

// The scene a picking function may be limited to (third argument).
Ptr<Scene> PickSceneArgument(lua_State* L, int count) {
    return count >= 3 ? ScriptManager::GetSceneObject(L, 3) : Ptr<Scene>();
}

int PickPushAgentOrNil(lua_State* L, Agent* agent) {
    if (agent == nullptr || PushAgentTable(L, agent) == 0) lua_pushnil(L);
    return 1;
}

// Moves the agent's node so that its world position is `point` (a parent's placement taken out). A point
// that is not finite (a screen position far outside any game area) leaves the agent where it is.
void PickSetWorldPosition(Agent* agent, const Vector3& point) {
    Node* node = agent->GetNode();
    if (node == nullptr || !std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(point.z))
        return;
    if (Node* parent = node->mpParent) {
        const Transform world = parent->GetWorldTransform();
        node->mLocalXform.mTrans = (point - world.mTrans) * world.mRot.Conjugate();
    } else {
        node->mLocalXform.mTrans = point;
    }
    node->Invalidate();
}

// The depth of the agent's origin along the camera's view axis.
float PickDepthOf(Camera* camera, const Agent* agent) {
    return camera->WorldPosToLogicalScreenPos(agent->GetWorldPosition()).z;
}

// The device pixel of cursor 0 inside the game area, clamped to it.
void PickCursorPixel(int& x, int& y) {
    int w = 0, h = 0;
    RenderDevice::GetGameResolution(w, h);
    const Vector2I cursor = Cursor::GetCursorPosition(0);
    x = cursor.x < 0 ? 0 : (cursor.x > w ? w : cursor.x);
    y = cursor.y < 0 ? 0 : (cursor.y > h ? h : cursor.y);
}

bool PickWindowActive() {
    return GameWindow::smpGameWin != nullptr && GameWindow::smpGameWin->IsActive();
}

// ---- Picking.

// AgentAtCursorPos(): the game-selectable agent under cursor 0; hands its arguments back ahead of it.
int luaAgentAtCursorPos(lua_State* L) {
    Agent* agent = GameWindow::GetAgentAtCursorPos(0, true);
    PickPushAgentOrNil(L, agent);
    return lua_gettop(L);
}

int luaAgentIsUnderCursor(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    lua_settop(L, 0);
    lua_pushboolean(L, agent && GameWindow::IsAgentUnderCursor(agent.get(), 0));
    return 1;
}

// AgentAtScreenPos(fractions [, gameSelectableOnly [, scene]])
int luaAgentAtScreenPos(lua_State* L) {
    const int count = Count(L);
    const Vector2 fraction = PickVector2(L, 1);
    const bool gameOnly = BindingArguments::FlagOr(L, 2, true);
    Ptr<Scene> scene = PickSceneArgument(L, count);
    lua_settop(L, 0);
    Agent* found = nullptr;
    if (PickWindowActive()) {
        int w = 0, h = 0, ox = 0, oy = 0;
        RenderDevice::GetGameResolution(w, h);
        RenderDevice::GetGameViewportOffset(ox, oy);
        const int x = BindingArguments::ToInt32(static_cast<float>(ox) + static_cast<float>(w) * fraction.x);
        const int y = BindingArguments::ToInt32(static_cast<float>(oy) + static_cast<float>(h) * fraction.y);
        Ptr<Selectable> hit = Selectable::FindSelectableObject(x, y, gameOnly, scene.get());
        if (hit) found = hit->mpAgent.get();
    }
    return PickPushAgentOrNil(L, found);
}

// AgentAtLogicalScreenPos(position [, gameSelectableOnly [, scene]])
int luaAgentAtLogicalScreenPos(lua_State* L) {
    const int count = Count(L);
    const Vector2 position = PickVector2(L, 1);
    const bool gameOnly = BindingArguments::FlagOr(L, 2, true);
    Ptr<Scene> scene = PickSceneArgument(L, count);
    lua_settop(L, 0);
    Ptr<Selectable> hit =
        Selectable::FindSelectableObjectLogical(position.x, position.y, gameOnly, scene.get());
    return PickPushAgentOrNil(L, hit ? hit->mpAgent.get() : nullptr);
}

// AgentsAtLogicalScreenPos(position [, gameSelectableOnly [, scene]]): a sequence nearest first, or nil.
int luaAgentsAtLogicalScreenPos(lua_State* L) {
    const int count = Count(L);
    const Vector2 position = PickVector2(L, 1);
    const bool gameOnly = BindingArguments::FlagOr(L, 2, true);
    Ptr<Scene> scene = PickSceneArgument(L, count);
    lua_settop(L, 0);
    Selectable::AgentHitSet hits;
    if (GameWindow::smpGameWin != nullptr)
        Selectable::FindSelectableObjectsLogical(hits, position.x, position.y, gameOnly, scene.get());
    if (hits.empty()) {
        lua_pushnil(L);
        return 1;
    }
    lua_createtable(L, static_cast<int>(hits.size()), 0);
    int key = 0;
    for (const auto& hit : hits)
        if (PushAgentTable(L, hit.first.get()) == 1) lua_rawseti(L, -2, ++key);
    return 1;
}

int luaIsAgentAtLogicalScreenPos(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    const Vector2 position = PickVector2(L, 2);
    lua_settop(L, 0);
    Selectable* selectable = Selectable::Of(agent.get());
    lua_pushboolean(L, selectable != nullptr && selectable->IsAtCameraPosition(position.x, position.y));
    return 1;
}

int luaAgentSelectionIsOccluded(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    lua_settop(L, 0);
    lua_pushboolean(L, Selectable::Of(agent.get()) != nullptr && Selectable::IsAgentOccluded(agent));
    return 1;
}

// AgentSetSelectable(agent, value): the agent's "Game Selectable" key, converted from the value.
int luaAgentSetSelectable(lua_State* L) {
    {
        Ptr<Agent> agent = AgentArgument(L, 1);
        if (agent) ScriptManager::SetPropertyValue(L, agent->mhAgentProps, Symbol("Game Selectable"), 2);
    }
    lua_settop(L, 0);
    return ScriptStoredValues::RaiseIfRefused(L, 0);
}

// ---- Projection and the selection box.

int luaAgentGetScreenPos(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    lua_settop(L, 0);
    if (!agent) {
        lua_pushnil(L);
        return 1;
    }
    Camera* camera = PickViewCamera(agent.get());
    const Vector3 position =
        camera != nullptr ? camera->WorldPosToViewportPos(agent->GetWorldPosition()) : Vector3();
    return ScriptManager::PushVector3(L, position);
}

// AgentGetLogicalScreenPos(agent [, cameraAgent])
int luaAgentGetLogicalScreenPos(lua_State* L) {
    const int count = Count(L);
    Ptr<Agent> agent = AgentArgument(L, 1);
    Ptr<Agent> cameraAgent = count >= 2 ? AgentArgument(L, 2) : Ptr<Agent>();
    lua_settop(L, 0);
    if (!agent) {
        lua_pushnil(L);
        return 1;
    }
    Camera* view = PickViewCamera(agent.get());
    Camera* camera = count >= 2 ? PickCameraOf(cameraAgent.get()) : view;
    Vector3 position;
    if (view != nullptr && camera != nullptr)
        position = camera->WorldPosToLogicalScreenPos(agent->GetWorldPosition());
    return ScriptManager::PushVector3(L, position);
}

int luaAgentGetSelectionScreenPos(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    lua_settop(L, 0);
    if (!agent) {
        lua_pushnil(L);
        return 1;
    }
    Vector3 position;
    if (Camera* camera = PickViewCamera(agent.get())) {
        const Transform world = agent->GetWorldTransform();
        Vector3 point = world.mTrans;
        if (const Selectable* selectable = Selectable::Of(agent.get()))
            point = world.TransformPoint(selectable->mBoundingBox.GetCenter());
        position = camera->WorldPosToViewportPos(point);
    }
    return ScriptManager::PushVector3(L, position);
}

// AgentGetSelectionCenter(agent [, world]): the world flag counts only with exactly two arguments.
int luaAgentGetSelectionCenter(lua_State* L) {
    const bool world = Count(L) == 2 && BindingArguments::Truth(L, 2);
    Ptr<Agent> agent = AgentArgument(L, 1);
    lua_settop(L, 0);
    const Selectable* selectable = Selectable::Of(agent.get());
    if (selectable == nullptr) {
        lua_pushnil(L);
        return 1;
    }
    Vector3 centre = selectable->mBoundingBox.GetCenter();
    if (world) centre = agent->GetWorldTransform().TransformPoint(centre);
    return ScriptManager::PushVector3(L, centre);
}

// AgentGetCorner(agent, n): bit 1 the minimum x, 2 the minimum y, 4 the minimum z; otherwise the maximum.
int luaAgentGetCorner(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    const int32_t corner = BindingArguments::Int32(L, 2);
    lua_settop(L, 0);
    Vector3 point;
    if (const Selectable* selectable = Selectable::Of(agent.get())) {
        const BoundingBox& box = selectable->mBoundingBox;
        point = Vector3((corner & 1) ? box.mMin.x : box.mMax.x, (corner & 2) ? box.mMin.y : box.mMax.y,
                        (corner & 4) ? box.mMin.z : box.mMax.z);
    }
    return ScriptManager::PushVector3(L, point);
}

int luaAgentIsOnScreen(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    lua_settop(L, 0);
    const Selectable* selectable = Selectable::Of(agent.get());
    Camera* camera = PickViewCamera(agent.get());
    const bool visible =
        selectable != nullptr && camera != nullptr &&
        camera->Visible(selectable->mBoundingBox, agent->GetWorldTransform(), Vector3(1, 1, 1));
    lua_pushboolean(L, visible);
    return 1;
}

int luaAgentGetPixelScale(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    lua_settop(L, 0);
    Camera* camera = PickViewCamera(agent.get());
    lua_pushnumber(L, camera != nullptr ? camera->GetPixelScale(agent->GetWorldPosition()) : 1.0f);
    return 1;
}

// The distance in logical screen units from (x, y) to the outline of the box's projection: 0 inside it,
// +infinity when the box lies wholly behind the camera. The box's edges are clipped at a depth of 0.001;
// the outline is made of the projected edges that have every projected end point on their inner side.
float PickOutlineDistance(Camera& camera, const BoundingBox& box, const Transform& world, float x, float y) {
    const Vector3& a = box.mMin;
    const Vector3& b = box.mMax;
    const Vector3 corners[8] = {{a.x, a.y, a.z}, {a.x, a.y, b.z}, {a.x, b.y, b.z}, {a.x, b.y, a.z},
                                {b.x, a.y, a.z}, {b.x, a.y, b.z}, {b.x, b.y, b.z}, {b.x, b.y, a.z}};
    static constexpr int kEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                          {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    Vector3 placed[8];
    Vector3 projected[8];
    for (int i = 0; i < 8; ++i) {
        placed[i] = world.TransformPoint(corners[i]);
        projected[i] = camera.WorldPosToLogicalScreenPos(placed[i]);
    }
    // End points of the kept segments, two per segment.
    Vector2 ends[24];
    int n = 0;
    for (const auto& edge : kEdges) {
        const int i = edge[0], j = edge[1];
        const float di = projected[i].z, dj = projected[j].z;
        const bool frontI = di > kPickClipDepth, frontJ = dj > kPickClipDepth;
        if (!frontI && !frontJ) continue;
        const int front = frontI ? i : j, back = frontI ? j : i;
        ends[n++] = Vector2(projected[front].x, projected[front].y);
        if (frontI && frontJ) {
            ends[n++] = Vector2(projected[back].x, projected[back].y);
            continue;
        }
        const float df = projected[front].z, db = projected[back].z;
        const float f = (df - kPickClipDepth) / (df - db);
        const Vector3 clipped =
            camera.WorldPosToLogicalScreenPos(placed[front] + (placed[back] - placed[front]) * f);
        ends[n++] = Vector2(clipped.x, clipped.y);
    }
    if (n == 0) return kPickInfinity;

    Vector2 c(0.0f, 0.0f);
    for (int k = 0; k < n; ++k) c = Vector2(c.x + ends[k].x, c.y + ends[k].y);
    c = Vector2(c.x / static_cast<float>(n), c.y / static_cast<float>(n));

    float best = kPickInfinity;
    bool outside = false;
    for (int k = 0; k < n; k += 2) {
        Vector2 s = ends[k];
        Vector2 d(ends[k + 1].x - s.x, ends[k + 1].y - s.y);
        const float dd = d.x * d.x + d.y * d.y;
        const float sc = (s.x - c.x) * (s.x - c.x) + (s.y - c.y) * (s.y - c.y);
        if (dd < 1e-6f * sc) continue;
        if ((s.y - c.y) * d.x - (s.x - c.x) * d.y < 0.0f) {
            s = ends[k + 1];
            d = Vector2(-d.x, -d.y);
        }
        bool edgeOfOutline = true;
        for (int m = 0; m < n && edgeOfOutline; ++m)
            edgeOfOutline = d.x * (s.y - ends[m].y) - d.y * (s.x - ends[m].x) >= -1e-6f;
        if (!edgeOfOutline) continue;
        if ((x - s.x) * d.y + (s.y - y) * d.x >= 0.0f) continue;
        outside = true;
        const float t = d.x * (x - s.x) + d.y * (y - s.y);
        Vector2 nearest = s;
        if (t > dd)
            nearest = Vector2(s.x + d.x, s.y + d.y);
        else if (t >= 0.0f && dd > 0.0f)
            nearest = Vector2(s.x + d.x * t / dd, s.y + d.y * t / dd);
        const float dx = x - nearest.x, dy = y - nearest.y;
        const float distance = std::sqrt(dx * dx + dy * dy);
        if (distance < best) best = distance;
    }
    return outside ? best : 0.0f;
}

// AgentDistanceToScreenPos(agent, position): its z is ignored.
int luaAgentDistanceToScreenPos(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    Vector3 position;
    ScriptManager::PopVector3(L, 2, position);
    lua_settop(L, 0);
    const Selectable* selectable = Selectable::Of(agent.get());
    Camera* camera = PickViewCamera(agent.get());
    float distance = kPickInfinity;
    if (selectable != nullptr && camera != nullptr)
        distance = PickOutlineDistance(*camera, selectable->mBoundingBox, agent->GetWorldTransform(),
                                       position.x, position.y);
    lua_pushnumber(L, distance);
    return 1;
}

// ---- Placing an agent under a screen position.

// The depth a placement uses: `depth`, or the agent's own depth when that is below the clip depth (or not
// a finite number, which would place the agent nowhere); never nearer than the camera's near clip.
float PickPlacementDepth(Camera& camera, const Agent* agent, float depth) {
    if (!(std::isfinite(depth) && depth >= kPickClipDepth)) depth = PickDepthOf(&camera, agent);
    return depth < camera.mNearClip ? camera.mNearClip : depth;
}

// AgentSetWorldPosFromLogicalScreenPos(agent, position [, depth [, cameraAgent]])
int luaAgentSetWorldPosFromLogicalScreenPos(lua_State* L) {
    const int count = Count(L);
    Ptr<Agent> agent = AgentArgument(L, 1);
    if (!agent) {
        lua_settop(L, 0);
        return 0;
    }
    const Vector2 position = PickVector2(L, 2);
    const float depth = count >= 3 ? BindingArguments::Float(L, 3) : 0.0f;
    Ptr<Agent> cameraAgent = count >= 4 ? AgentArgument(L, 4) : Ptr<Agent>();
    lua_settop(L, 0);
    Camera* camera = count >= 4 ? PickCameraOf(cameraAgent.get()) : PickViewCamera(agent.get());
    if (camera != nullptr) {
        const float used = PickPlacementDepth(*camera, agent.get(), depth);
        PickSetWorldPosition(agent.get(), camera->LogicalScreenPosToWorldPos(position.x, position.y, used));
    }
    return 0;
}

// AgentSetWorldPosFromScreenPos(agent, fractions [, depth])
int luaAgentSetWorldPosFromScreenPos(lua_State* L) {
    const int count = Count(L);
    Ptr<Agent> agent = AgentArgument(L, 1);
    const Vector2 position = PickVector2(L, 2);
    const float depth = count >= 3 ? BindingArguments::Float(L, 3) : 0.0f;
    lua_settop(L, 0);
    if (Camera* camera = PickViewCamera(agent.get())) {
        const float used = PickPlacementDepth(*camera, agent.get(), depth);
        PickSetWorldPosition(agent.get(), camera->LogicalScreenPosToWorldPos(position.x, position.y, used));
    }
    return 0;
}

// AgentGetWorldPosFromScreenPos(agent, position [, depth]): moves the agent there and gives the point.
int luaAgentGetWorldPosFromScreenPos(lua_State* L) {
    const int count = Count(L);
    Ptr<Agent> agent = AgentArgument(L, 1);
    const Vector2 position = PickVector2(L, 2);
    const float depthArgument = BindingArguments::Float(L, 3);
    lua_settop(L, 0);
    Camera* camera = PickViewCamera(agent.get());
    if (camera == nullptr) {
        lua_pushnil(L);
        return 1;
    }
    // A depth that is not a finite number would place the agent nowhere: the near clip instead.
    const float depth = count >= 3 && std::isfinite(depthArgument) ? depthArgument : camera->mNearClip;
    const Vector3 point = camera->LogicalScreenPosToWorldPos(position.x, position.y, depth);
    PickSetWorldPosition(agent.get(), point);
    return ScriptManager::PushVector3(L, point);
}

// The world point under cursor 0 at the agent's own depth; false without a view camera.
bool PickPointUnderCursor(const Agent* agent, Vector3& point) {
    Camera* camera = PickViewCamera(agent);
    if (camera == nullptr) return false;
    int x = 0, y = 0;
    PickCursorPixel(x, y);
    point = camera->ScreenPosToViewportPos(x, y, PickDepthOf(camera, agent));
    return true;
}

int luaAgentSetWorldPosFromCursorPos(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    lua_settop(L, 0);
    Vector3 point;
    if (PickPointUnderCursor(agent.get(), point)) PickSetWorldPosition(agent.get(), point);
    return 0;
}

int luaAgentGetWorldPosFromCursorPos(lua_State* L) {
    Ptr<Agent> agent = AgentArgument(L, 1);
    lua_settop(L, 0);
    Vector3 point;
    if (!PickPointUnderCursor(agent.get(), point)) {
        lua_pushnil(L);
        return 1;
    }
    return ScriptManager::PushVector3(L, point);
}

}  // namespace

#define VH_AGENT_PICK(name) \
    LuaFunctionRegObject lua##name##RegObject(gLuaCollectionLuaAgentPicking, lua##name, #name)
VH_AGENT_PICK(AgentAtCursorPos);
VH_AGENT_PICK(AgentIsUnderCursor);
VH_AGENT_PICK(AgentAtScreenPos);
VH_AGENT_PICK(AgentAtLogicalScreenPos);
VH_AGENT_PICK(AgentsAtLogicalScreenPos);
VH_AGENT_PICK(IsAgentAtLogicalScreenPos);
VH_AGENT_PICK(AgentSelectionIsOccluded);
VH_AGENT_PICK(AgentSetSelectable);
VH_AGENT_PICK(AgentGetScreenPos);
VH_AGENT_PICK(AgentGetLogicalScreenPos);
VH_AGENT_PICK(AgentGetSelectionScreenPos);
VH_AGENT_PICK(AgentGetSelectionCenter);
VH_AGENT_PICK(AgentGetCorner);
VH_AGENT_PICK(AgentIsOnScreen);
VH_AGENT_PICK(AgentGetPixelScale);
VH_AGENT_PICK(AgentDistanceToScreenPos);
VH_AGENT_PICK(AgentSetWorldPosFromLogicalScreenPos);
VH_AGENT_PICK(AgentSetWorldPosFromScreenPos);
VH_AGENT_PICK(AgentGetWorldPosFromScreenPos);
VH_AGENT_PICK(AgentSetWorldPosFromCursorPos);
VH_AGENT_PICK(AgentGetWorldPosFromCursorPos);
