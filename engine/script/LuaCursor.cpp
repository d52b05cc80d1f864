// Script functions over the on-screen cursors: how many there are, their look (property set, texture, size,
// colour, offset), whether they are drawn and follow the system pointer, where they are, the confinement of
// the pointer to the game window, and, through the scene's view camera, world directions through screen
// positions, the camera's position, the agent under a cursor and the point on its selection box. Plain
// globals of their own collection. A cursor argument is optional (0 when absent); a cursor that does not
// exist is reported as a script error and getters then push nil.
#include <lua.hpp>

#include <algorithm>

#include "core/GameWindow.h"
#include "foundation/math/BoundingBox.h"
#include "foundation/math/Node.h"
#include "reflection/ObjData.h"
#include "reflection/properties/PropertySet.h"
#include "render/RenderDevice.h"
#include "resource/HandleObjectInfo.h"
#include "scene/Agent.h"
#include "scene/Camera.h"
#include "scene/Cursor.h"
#include "scene/Scene.h"
#include "scene/Selectable.h"
#include "script/LuaFunctionRegistration.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"

LuaFunctionCollection gLuaCollectionLuaCursor;

namespace {

// More cursors than this are never made: a script asking for more gets this many and a report.
constexpr int kCursorMaxCount = 16;
// The length of the picking ray through a cursor, in world units.
constexpr float kCursorRayLength = 10000.0f;

int CursorIndexArgument(lua_State* L, int index) {
    return lua_gettop(L) >= index ? ScriptManager::NumberToInt32(lua_tonumberx(L, index, nullptr)) : 0;
}

// The cursor of that number; reported when missing (unless `quiet`).
Ptr<Cursor> CursorNumbered(int number, bool quiet = false) {
    Ptr<Cursor> cursor = Cursor::GetCursor(number);
    if (!cursor && !quiet) ScriptManager::ReportScriptError();
    return cursor;
}

int CursorPushNil(lua_State* L) {
    lua_pushnil(L);
    return 1;
}

int CursorPushVector(lua_State* L, const Vector3& v) {
    ScriptManager::PushVector3(L, v);
    return 1;
}

// A window-relative position argument; (0, 0) when unreadable.
Vector2 CursorRelativeArgument(lua_State* L, int index) {
    Vector2 position(0.0f, 0.0f);
    if (!ScriptManager::PopVector2(L, index, position)) position = Vector2(0.0f, 0.0f);
    return position;
}

// ---- Cursors and their look ------------------------------------------------------------------------------

int luaCursorEnableMultiple(lua_State* L) {
    const bool enable = lua_toboolean(L, 1) != 0;
    int count = lua_gettop(L) >= 2 ? ScriptManager::NumberToInt32(lua_tonumberx(L, 2, nullptr)) : 1;
    lua_settop(L, 0);
    if (count > kCursorMaxCount) {
        ScriptManager::ReportScriptError();
        count = kCursorMaxCount;
    }
    Cursor::EnableMultipleCursorSupport(enable);
    while (Cursor::GetCursorCount() < count) Cursor::CreateCursor();
    return 0;
}

int luaCursorSet(lua_State* L) {
    const int number = CursorIndexArgument(L, 2);
    {
        Handle<PropertySet> props = ScriptManager::GetResourceHandle<PropertySet>(L, 1);
        Ptr<Cursor> cursor = CursorNumbered(number);
        if (cursor && props.GetObject() != nullptr) cursor->SetProps(props);
    }
    lua_settop(L, 0);
    return 0;
}

int luaCursorReset(lua_State* L) {
    const int number = CursorIndexArgument(L, 1);
    lua_settop(L, 0);
    if (Ptr<Cursor> cursor = CursorNumbered(number)) cursor->Reset();
    return 0;
}

// A texture handle: only a handle of the texture type counts (any other argument leaves the cursor without
// texture).
HandleBase CursorTextureArgument(lua_State* L, int index) {
    const MetaClassDescription* textureType = MetaClassDescription::FindMetaClassDescription(Symbol("ZqTexture"));
    if (textureType == nullptr || lua_isnoneornil(L, index)) return HandleBase();
    return ScriptManager::GetResourceHandle(L, index, textureType);
}

int luaCursorSetTexture(lua_State* L) {
    const int number = CursorIndexArgument(L, 2);
    {
        HandleBase texture = CursorTextureArgument(L, 1);
        if (Ptr<Cursor> cursor = CursorNumbered(number)) cursor->SetTexture(texture);
    }
    lua_settop(L, 0);
    return 0;
}

int luaCursorGetTexture(lua_State* L) {
    const int number = CursorIndexArgument(L, 1);
    lua_settop(L, 0);
    Ptr<Cursor> cursor = CursorNumbered(number);
    if (!cursor) return CursorPushNil(L);
    HandleBase texture = cursor->GetTexture();
    HandleObjectInfo* info = texture.GetHandleObjectInfo();
    if (info == nullptr) return CursorPushNil(L);
    info->EnsureIsLoaded();
    if (info->mpObject.load() == nullptr) return CursorPushNil(L);
    ScriptManager::PushHandle(L, texture);
    return lua_gettop(L);
}

int luaCursorSetSize(lua_State* L) {
    const float size = static_cast<float>(lua_tonumberx(L, 1, nullptr));
    const int number = CursorIndexArgument(L, 2);
    lua_settop(L, 0);
    if (Ptr<Cursor> cursor = CursorNumbered(number)) cursor->SetSize(size);
    return 0;
}

int luaCursorSetOffset(lua_State* L) {
    const float x = static_cast<float>(lua_tonumberx(L, 1, nullptr));
    const float y = static_cast<float>(lua_tonumberx(L, 2, nullptr));
    const int number = CursorIndexArgument(L, 3);
    lua_settop(L, 0);
    if (Ptr<Cursor> cursor = CursorNumbered(number)) cursor->SetOffset(x, y);
    return 0;
}

int luaCursorSetColor(lua_State* L) {
    Color color;
    color.r = static_cast<float>(lua_tonumberx(L, 1, nullptr));
    color.g = static_cast<float>(lua_tonumberx(L, 2, nullptr));
    color.b = static_cast<float>(lua_tonumberx(L, 3, nullptr));
    color.a = static_cast<float>(lua_tonumberx(L, 4, nullptr));
    const int number = CursorIndexArgument(L, 5);
    lua_settop(L, 0);
    if (Ptr<Cursor> cursor = CursorNumbered(number)) cursor->SetColor(color);
    return 0;
}

int luaCursorHide(lua_State* L) {
    const bool hide = lua_toboolean(L, 1) != 0;
    const int number = CursorIndexArgument(L, 2);
    lua_settop(L, 0);
    if (Ptr<Cursor> cursor = CursorNumbered(number)) cursor->SetDraw(!hide);
    return 0;
}

int luaCursorHidden(lua_State* L) {
    const int number = CursorIndexArgument(L, 1);
    lua_settop(L, 0);
    Ptr<Cursor> cursor = CursorNumbered(number, true);
    if (!cursor) return CursorPushNil(L);
    lua_pushboolean(L, !cursor->GetDraw());
    return 1;
}

int luaCursorEnable(lua_State* L) {
    const bool enable = lua_toboolean(L, 1) != 0;
    const int number = CursorIndexArgument(L, 2);
    lua_settop(L, 0);
    if (Ptr<Cursor> cursor = CursorNumbered(number)) cursor->SetEnabled(enable);
    return 0;
}

int luaCursorIsEnabled(lua_State* L) {
    const int number = CursorIndexArgument(L, 1);
    lua_settop(L, 0);
    Ptr<Cursor> cursor = CursorNumbered(number);
    if (!cursor) return CursorPushNil(L);
    lua_pushboolean(L, cursor->GetEnabled());
    return 1;
}

int luaCursorEnableRelativeMode(lua_State* L) {
    (void)lua_toboolean(L, 1);
    lua_settop(L, 0);
    return 0;
}

// ---- Positions and the pointer ---------------------------------------------------------------------------

int luaCursorGetPos(lua_State* L) {
    const int number = CursorIndexArgument(L, 1);
    lua_settop(L, 0);
    Ptr<Cursor> cursor = CursorNumbered(number);
    if (!cursor) return CursorPushNil(L);
    const Vector2 relative = cursor->GetPositionRelative();
    return CursorPushVector(L, Vector3(relative.x, relative.y, 0.0f));
}

int luaCursorGetDevicePos(lua_State* L) {
    const int number = CursorIndexArgument(L, 1);
    lua_settop(L, 0);
    Ptr<Cursor> cursor = CursorNumbered(number);
    if (!cursor) return CursorPushNil(L);
    const Vector2I position = cursor->GetPosition();
    return CursorPushVector(L, Vector3(float(position.x), float(position.y), 0.0f));
}

int luaCursorSetPos(lua_State* L) {
    Vector2 relative = CursorRelativeArgument(L, 1);
    const int number = CursorIndexArgument(L, 2);
    lua_settop(L, 0);
    Ptr<Cursor> cursor = CursorNumbered(number);
    if (!cursor) return 0;
    relative.x = std::clamp(relative.x, 0.0f, 1.0f);
    relative.y = std::clamp(relative.y, 0.0f, 1.0f);
    cursor->SetPosition(GameWindow::ScreenRelativeToAbsolute(relative));
    return 0;
}

int luaCursorSetAtScreenCenter(lua_State* L) {
    const int number = CursorIndexArgument(L, 1);
    lua_settop(L, 0);
    Ptr<Cursor> cursor = Cursor::GetCursor(number);
    GameWindow* window = GameWindow::smpGameWin;
    if (!cursor || window == nullptr) {
        ScriptManager::ReportScriptError();
        return 0;
    }
    Rect rect;
    window->GetDeviceRect(&rect);
    cursor->SetPosition(Vector2I(int32_t(float(rect.right - rect.left) * 0.5f), int32_t(float(rect.bottom - rect.top) * 0.5f)));
    return 0;
}

int luaCursorConfine(lua_State* L) {
    const int count = lua_gettop(L);
    GameWindow* window = GameWindow::smpGameWin;
    if (window == nullptr) {
        lua_settop(L, 0);
        return 0;
    }
    if (count == 0) {
        window->ConfineCursor(true);
    } else if (count == 1) {
        if (lua_isboolean(L, 1)) window->ConfineCursor(lua_toboolean(L, 1) != 0);
    } else if (count == 2 && lua_istable(L, 1) && lua_istable(L, 2)) {
        const Vector2I min = GameWindow::ScreenRelativeToAbsolute(CursorRelativeArgument(L, 1));
        const Vector2I max = GameWindow::ScreenRelativeToAbsolute(CursorRelativeArgument(L, 2));
        window->ConfineCursor(min, max);
    }
    lua_settop(L, 0);
    return 0;
}

// ---- The scene under the pointer ---------------------------------------------------------------------------

// The world position of a camera's agent (its node's global position); null camera or agent: nothing.
bool CursorCameraOrigin(Camera* camera, Vector3& out) {
    Agent* agent = camera != nullptr ? camera->mpAgent.get() : nullptr;
    Node* node = agent != nullptr ? agent->GetNode() : nullptr;
    if (node == nullptr) return false;
    out = node->GetWorldTransform().mTrans;
    return true;
}

// The scene argument when `use` is set, else the bottom scene.
Ptr<Scene> CursorSceneArgument(lua_State* L, int index, bool use) {
    return use ? ScriptManager::GetSceneObject(L, index) : Scene::GetBottomScene();
}

int luaScreenPosToWorldDir(lua_State* L) {
    Vector2 relative(0.0f, 0.0f);
    if (!ScriptManager::PopVector2(L, 1, relative)) {
        ScriptManager::ReportScriptError();
        relative = Vector2(0.0f, 0.0f);
    }
    Vector3 result(0.0f, 0.0f, 0.0f);
    {
        Ptr<Scene> scene = CursorSceneArgument(L, 2, lua_gettop(L) >= 2);
        Ptr<Camera> camera = scene ? scene->GetViewCamera() : Ptr<Camera>();
        if (camera) {
            relative.x = std::clamp(relative.x, 0.0f, 1.0f);
            relative.y = std::clamp(relative.y, 0.0f, 1.0f);
            const Vector2 pixel = camera->ViewportRelativeToAbsolute(relative);
            result = camera->ViewportPosToDirVector(int(pixel.x), int(pixel.y));
        } else {
            ScriptManager::ReportScriptError();
        }
    }
    lua_settop(L, 0);
    return CursorPushVector(L, result);
}

// Without a scene, a view camera or its agent these report and give (0, 0, 0) rather than reading a
// camera that is not there.
int luaCursorGet3DOrigin(lua_State* L) {
    Vector3 result(0.0f, 0.0f, 0.0f);
    {
        Ptr<Scene> scene = CursorSceneArgument(L, 1, lua_gettop(L) == 1);
        Ptr<Camera> camera = scene ? scene->GetViewCamera() : Ptr<Camera>();
        if (!CursorCameraOrigin(camera.get(), result)) ScriptManager::ReportScriptError();
    }
    lua_settop(L, 0);
    return CursorPushVector(L, result);
}

int luaCursorGet3DDirection(lua_State* L) {
    Vector3 result(0.0f, 0.0f, 0.0f);
    {
        Ptr<Scene> scene = CursorSceneArgument(L, 1, lua_gettop(L) == 1);
        Ptr<Camera> camera = scene ? scene->GetViewCamera() : Ptr<Camera>();
        if (camera) {
            const Vector2I position = Cursor::GetCursor(0) ? Cursor::GetCursorPosition(0) : Vector2I(0, 0);
            result = camera->ViewportPosToDirVector(position.x, position.y);
        } else {
            ScriptManager::ReportScriptError();
        }
    }
    lua_settop(L, 0);
    return CursorPushVector(L, result);
}

int luaCursorGetAgent(lua_State* L) {
    const int number = CursorIndexArgument(L, 1);
    lua_settop(L, 0);
    Agent* agent = Cursor::GetCursor(number) ? GameWindow::GetAgentAtCursorPos(number, true) : nullptr;
    if (agent == nullptr) return CursorPushNil(L);
    Ptr<ScriptObject> record =
        ScriptManager::RetrieveScriptObject(agent, MetaClassDescription_Typed<Agent>::GetMetaClassDescription());
    if (!record) return CursorPushNil(L);
    record->PushTable(L, false);
    return 1;
}

// The outside code of a point against a box (bounds inclusive).
uint32_t CursorBoxCode(const BoundingBox& box, const Vector3& p) {
    uint32_t code = 0;
    if (p.x < box.mMin.x) code |= 4; else if (p.x > box.mMax.x) code |= 8;
    if (p.y < box.mMin.y) code |= 2; else if (p.y > box.mMax.y) code |= 1;
    if (p.z < box.mMin.z) code |= 16; else if (p.z > box.mMax.z) code |= 32;
    return code;
}

int luaCursorGetPointOnAgent(lua_State* L) {
    Vector3 result(0.0f, 0.0f, 0.0f);
    {
        Ptr<Agent> agent = ScriptManager::GetAgentObject(L, 1);
        Node* node = agent ? agent->GetNode() : nullptr;
        Selectable* selectable = node != nullptr ? node->GetObjData<Selectable>(Symbol(), false) : nullptr;
        Ptr<Camera> camera = selectable != nullptr && selectable->mbGameSelectable && agent->mpScene
                                 ? agent->mpScene->GetViewCamera()
                                 : Ptr<Camera>();
        Vector3 start;
        if (camera && CursorCameraOrigin(camera.get(), start)) {
            const Vector2I pointer = Cursor::GetCursor(0) ? Cursor::GetCursorPosition(0) : Vector2I(0, 0);
            const Vector3 end = start + camera->DevicePosToDirVector(pointer.x, pointer.y) * kCursorRayLength;
            const Vector3 agentPos = agent->GetWorldPosition();
            const Quaternion agentRot = agent->GetWorldQuaternion();
            const Quaternion toAgent = agentRot.Conjugate();
            const Vector3 localStart = (start - agentPos) * toAgent;
            const Vector3 localEnd = (end - agentPos) * toAgent;
            const BoundingBox& box = selectable->mBoundingBox;
            const uint32_t startCode = CursorBoxCode(box, localStart);
            const uint32_t endCode = CursorBoxCode(box, localEnd);
            bool hit = false;
            Vector3 local;
            if (startCode == 0) {
                hit = true;
                local = localStart;
            } else if (endCode == 0) {
                hit = true;
                local = localEnd;
            } else if ((startCode & endCode) == 0) {
                float t = 0.0f;
                hit = box.LineIntersection(localStart, localEnd, static_cast<int>(startCode ^ endCode), local, t);
            }
            if (hit) result = local * agentRot + agentPos;
        }
    }
    lua_settop(L, 0);
    return CursorPushVector(L, result);
}

#define VH_CURSOR(name) LuaFunctionRegObject lua##name##RegObject(gLuaCollectionLuaCursor, lua##name, #name)

VH_CURSOR(CursorEnableMultiple);
VH_CURSOR(CursorSet);
VH_CURSOR(CursorReset);
VH_CURSOR(CursorSetTexture);
VH_CURSOR(CursorGetTexture);
VH_CURSOR(CursorSetSize);
VH_CURSOR(CursorSetOffset);
VH_CURSOR(CursorSetColor);
VH_CURSOR(CursorHide);
VH_CURSOR(CursorHidden);
VH_CURSOR(CursorEnable);
VH_CURSOR(CursorIsEnabled);
VH_CURSOR(CursorEnableRelativeMode);
VH_CURSOR(CursorGetPos);
VH_CURSOR(CursorGetDevicePos);
VH_CURSOR(CursorSetPos);
VH_CURSOR(CursorSetAtScreenCenter);
VH_CURSOR(CursorConfine);
VH_CURSOR(ScreenPosToWorldDir);
VH_CURSOR(CursorGet3DOrigin);
VH_CURSOR(CursorGet3DDirection);
VH_CURSOR(CursorGetAgent);
VH_CURSOR(CursorGetPointOnAgent);

#undef VH_CURSOR

}  // namespace
