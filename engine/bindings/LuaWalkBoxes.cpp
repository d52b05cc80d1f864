// Script functions over walk boxes: the walk-box point under the cursor or nearest a position, whether a
// position is walkable, switching triangles off and on (one, all, or those an agent's selection box meets)
// and moving a vertex. Switched-off triangles and moved vertices live in the loaded walk boxes, shared by
// everything that uses them. Walk boxes that do not load make a function do nothing but give its neutral
// result; only the point under the cursor reports them.
#include <lua.hpp>

#include "bindings/BindingArguments.h"
#include "foundation/math/BoundingBox.h"
#include "foundation/math/Vector.h"
#include "scene/Agent.h"
#include "scene/Camera.h"
#include "scene/Cursor.h"
#include "scene/Scene.h"
#include "scene/Selectable.h"
#include "script/LuaFunctionRegistration.h"
#include "script/ScriptManager.h"
#include "skeleton/WalkBoxes.h"

LuaFunctionCollection gLuaCollectionLuaWalkBoxes;

namespace {

using BindingArguments::Count;

Handle<WalkBoxes> WboxArgument(lua_State* L, int index) {
    return ScriptManager::GetResourceHandle<WalkBoxes>(L, index);
}

Vector3 WboxVector(lua_State* L, int index) {
    Vector3 value;
    ScriptManager::PopVector3(L, index, value);
    return value;
}

// WalkBoxesGetClickPos([walkBoxes] | [_, scene]): the walk-box point under cursor 0, seen from the view
// camera of the bottom scene (or of the given scene, with that scene's walk boxes). Walk boxes that do not
// load, or no scene, are reported (nil); a scene without a view camera gives nil.
int luaWalkBoxesGetClickPos(lua_State* L) {
    const int count = Count(L);
    Handle<WalkBoxes> boxes;
    Ptr<Scene> scene;
    if (count == 2) {
        scene = ScriptManager::GetSceneObject(L, 2);
        if (scene) boxes = scene->GetWalkBoxes();
    } else {
        if (count == 1) boxes = WboxArgument(L, 1);
        scene = Scene::GetBottomScene();
        if (count != 1 && scene) boxes = scene->GetWalkBoxes();
    }
    lua_settop(L, 0);
    const WalkBoxes* walkBoxes = boxes.GetObject();
    if (walkBoxes == nullptr || !scene) {
        BindingArguments::ReportScriptError();
        lua_pushnil(L);
        return 1;
    }
    Ptr<Camera> camera = scene->GetViewCamera();
    if (!camera || !camera->mpAgent) {
        lua_pushnil(L);
        return 1;
    }
    const Vector2I cursor = Cursor::GetCursorPosition(0);
    const Vector3 origin = camera->mpAgent->GetWorldPosition();
    const Vector3 direction = camera->DevicePosToDirVector(cursor.x, cursor.y);
    Vector3 out;
    walkBoxes->IntersectsWalkBoxes(origin, direction, 0.0f, &out, false, -1.0f);
    return ScriptManager::PushVector3(L, out);
}

// WalkBoxesPosOnWalkBoxes(position, maxDistance [, walkBoxes [, heightOffset]]): with two arguments the
// bottom scene's walk boxes; with one none.
int luaWalkBoxesPosOnWalkBoxes(lua_State* L) {
    const int count = Count(L);
    const Vector3 position = WboxVector(L, 1);
    const float maxDistance = BindingArguments::Float(L, 2);
    Handle<WalkBoxes> boxes;
    if (count >= 3) {
        boxes = WboxArgument(L, 3);
    } else if (count == 2) {
        if (Ptr<Scene> bottom = Scene::GetBottomScene()) boxes = bottom->GetWalkBoxes();
    }
    const float heightOffset = count >= 4 ? BindingArguments::Float(L, 4) : -1.0f;
    lua_settop(L, 0);
    Vector3 out;
    if (const WalkBoxes* walkBoxes = boxes.GetObject())
        walkBoxes->GetPointOnWalkBoxes(position, maxDistance, &out, false, heightOffset);
    return ScriptManager::PushVector3(L, out);
}

int luaWalkBoxesEnableAll(lua_State* L) {
    Handle<WalkBoxes> boxes = WboxArgument(L, 1);
    lua_settop(L, 0);
    if (WalkBoxes* walkBoxes = boxes.GetObject()) walkBoxes->EnableAllTris();
    return 0;
}

// WalkBoxesDisableTri(walkBoxes, index [, disable]): the index truncated; out of range does nothing.
int luaWalkBoxesDisableTri(lua_State* L) {
    Handle<WalkBoxes> boxes = WboxArgument(L, 1);
    const int32_t tri = BindingArguments::Int32(L, 2);
    const bool disable = BindingArguments::FlagOr(L, 3, true);
    lua_settop(L, 0);
    if (WalkBoxes* walkBoxes = boxes.GetObject()) walkBoxes->SetTriDisabled(tri, disable);
    return 0;
}

// Switches the triangles that the agent's selection box, grown by `margin` and placed by the agent, meets.
void WboxSetAreaEnabled(WalkBoxes* walkBoxes, const Agent* agent, const Vector3& margin, bool enabled) {
    const Selectable* selectable = Selectable::Of(agent);
    if (walkBoxes == nullptr || selectable == nullptr) return;
    BoundingBox box = selectable->mBoundingBox;
    box.mMin = box.mMin - margin;
    box.mMax = box.mMax + margin;
    walkBoxes->SetTrisIntersectingEnabled(box, agent->GetWorldTransform(), enabled);
}

// WalkBoxesDisableAreaAroundAgent(walkBoxes, agent [, margin]): a number grows every axis alike, a vector
// each axis by its own amount.
int luaWalkBoxesDisableAreaAroundAgent(lua_State* L) {
    Handle<WalkBoxes> boxes = WboxArgument(L, 1);
    Ptr<Agent> agent = BindingArguments::AgentArgument(L, 2);
    Vector3 margin;
    if (Count(L) >= 3) {
        if (lua_type(L, 3) == LUA_TNUMBER) {
            const float m = BindingArguments::Float(L, 3);
            margin = Vector3(m, m, m);
        } else {
            margin = WboxVector(L, 3);
        }
    }
    lua_settop(L, 0);
    WboxSetAreaEnabled(boxes.GetObject(), agent.get(), margin, false);
    return 0;
}

int luaWalkBoxesEnableAreaAroundAgent(lua_State* L) {
    Handle<WalkBoxes> boxes = WboxArgument(L, 1);
    Ptr<Agent> agent = BindingArguments::AgentArgument(L, 2);
    lua_settop(L, 0);
    WboxSetAreaEnabled(boxes.GetObject(), agent.get(), Vector3(), true);
    return 0;
}

int luaWalkBoxesValidatePosition(lua_State* L) {
    Handle<WalkBoxes> boxes = WboxArgument(L, 1);
    const Vector3 position = WboxVector(L, 2);
    lua_settop(L, 0);
    bool valid = false;
    if (const WalkBoxes* walkBoxes = boxes.GetObject()) {
        const int tri = walkBoxes->GetTriangleContainingPoint(position);
        valid = tri >= 0 && (walkBoxes->mTris[tri].mFlags.mFlags & WalkBoxes::eDisabled) == 0;
    }
    lua_pushboolean(L, valid);
    return 1;
}

int luaWalkBoxesSetVertexPos(lua_State* L) {
    Handle<WalkBoxes> boxes = WboxArgument(L, 1);
    const int32_t vertex = BindingArguments::Int32(L, 2);
    const Vector3 position = WboxVector(L, 3);
    lua_settop(L, 0);
    if (WalkBoxes* walkBoxes = boxes.GetObject()) walkBoxes->SetVertexPos(vertex, position);
    return 0;
}

}  // namespace

#define VH_WBOX(name) LuaFunctionRegObject lua##name##RegObject(gLuaCollectionLuaWalkBoxes, lua##name, #name)
VH_WBOX(WalkBoxesGetClickPos);
VH_WBOX(WalkBoxesPosOnWalkBoxes);
VH_WBOX(WalkBoxesEnableAll);
VH_WBOX(WalkBoxesDisableTri);
VH_WBOX(WalkBoxesDisableAreaAroundAgent);
VH_WBOX(WalkBoxesEnableAreaAroundAgent);
VH_WBOX(WalkBoxesValidatePosition);
VH_WBOX(WalkBoxesSetVertexPos);
