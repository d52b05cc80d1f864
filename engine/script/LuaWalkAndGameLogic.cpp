// Script functions over an agent's walk animator and skeleton (previous position, idle and forward
// controllers, walking speed, look-at point, the priority scheme), and over the game-logic property set.
// The walk functions are plain globals of the miscellaneous collection; the game-logic functions make up
// their own collection. Note categories (NoteAddCategory) live with the legacy dialog system, reached
// through the core's hook. A walk animator or skeleton instance is the agent's node data under the empty name.
#include <lua.hpp>

#include <cmath>

#include "animation/PlaybackController.h"
#include "core/GameEngine.h"
#include "dialog/NoteCategory.h"
#include "foundation/math/Node.h"
#include "gamelogic/GameLogic.h"
#include "reflection/MetaClassDescription.h"
#include "reflection/properties/PropertySet.h"
#include "scene/Agent.h"
#include "scene/SkeletonAgent.h"
#include "script/LuaFunctionRegistration.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"
#include "skeleton/SkeletonInstance.h"
#include "walking/WalkAnimator.h"

// Part of the miscellaneous collection (entered with it, see ScriptManager.cpp).
LuaFunctionCollection gLuaCollectionLuaMiscWalk;
LuaFunctionCollection gLuaCollectionLuaGameLogic;

namespace {

// The node looked at when the agent's look-at key holds no text.
constinit const Symbol kWalkDefaultLookAtNode("LookHere");

int luaWalkAnimatorUseCurrentPriorities(lua_State* L) {
    WalkAnimator::UseCurrentPriorities();
    return lua_gettop(L);
}

int luaWalkAnimatorUsePrioritiesVer2(lua_State* L) {
    WalkAnimator::UsePrioritiesVer2();
    return lua_gettop(L);
}

int luaAgentSetWalkAnimatorPrevPos(lua_State* L) {
    Vector3 position(0.0f, 0.0f, 0.0f);
    if (!ScriptManager::PopVector3(L, 2, position)) position = Vector3(0.0f, 0.0f, 0.0f);
    {
        Ptr<Agent> agent = ScriptManager::GetAgentObject(L, 1);
        if (WalkAnimator* walker = agent ? WalkAnimator::Find(agent.get()) : nullptr) walker->mPrevPos = position;
    }
    lua_settop(L, 0);
    return 0;
}

// Pushes the script table of a walk animator's controller: nothing without an agent, nil without a walk
// animator or controller, nothing when no script object can be made.
int WalkPushController(lua_State* L, Ptr<PlaybackController> WalkAnimator::*field) {
    Ptr<Agent> agent = ScriptManager::GetAgentObject(L, 1);
    lua_settop(L, 0);
    if (!agent) return 0;
    WalkAnimator* walker = WalkAnimator::Find(agent.get());
    Ptr<PlaybackController> controller = walker != nullptr ? walker->*field : Ptr<PlaybackController>();
    if (!controller) {
        lua_pushnil(L);
        return 1;
    }
    Ptr<ScriptObject> record = ScriptManager::RetrieveScriptObject(
        controller.get(), MetaClassDescription_Typed<PlaybackController>::GetMetaClassDescription());
    if (record) record->PushTable(L, false);
    return lua_gettop(L);
}

int luaAgentGetWalkAnimatorIdleController(lua_State* L) {
    return WalkPushController(L, &WalkAnimator::mpIdleController);
}

int luaAgentGetWalkAnimatorForwardController(lua_State* L) {
    return WalkPushController(L, &WalkAnimator::mpForwardController);
}

int luaAgentGetForwardAnimVelocity(lua_State* L) {
    float speed = 0.0f;
    {
        Ptr<Agent> agent = ScriptManager::GetAgentObject(L, 1);
        if (WalkAnimator* walker = agent ? WalkAnimator::Find(agent.get()) : nullptr) {
            const Vector3 v = walker->GetCurrentWalkVelocity();
            speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        }
    }
    lua_settop(L, 0);
    lua_pushnumber(L, speed);
    return 1;
}

// The name of the node an agent looks at: false when its properties (parents searched) lack the look-at key.
bool WalkLookAtNodeName(Agent* agent, Symbol& name) {
    PropertySet* props = agent->GetAgentProps();
    if (props == nullptr || !props->ExistKey(WalkAnimator::kLookAtNodeKeyName, true)) return false;
    name = kWalkDefaultLookAtNode;
    const MetaClassDescription* stringType = MetaClassDescription_Typed<String>::GetMetaClassDescription();
    const MetaClassDescription* type = props->GetKeyMetaClassDescription(WalkAnimator::kLookAtNodeKeyName);
    // String-held types (script enumerations) count as text only when String itself is marked as one.
    const bool isText = type == stringType ||
                        (type != nullptr && (type->mClassFlags & eClassFlagScriptEnum) != 0 &&
                         (stringType->mClassFlags & eClassFlagScriptEnum) != 0);
    if (isText) {
        if (const auto* text =
                static_cast<const String*>(props->GetBlindKeyValue(WalkAnimator::kLookAtNodeKeyName, true)))
            name = Symbol(*text);
    }
    return true;
}

int luaAgentGetLookAtPosition(lua_State* L) {
    bool found = false;
    Vector3 position;
    {
        Ptr<Agent> agent = ScriptManager::GetAgentObject(L, 1);
        SkeletonInstance* skeleton = agent ? SkeletonAgent::Find(agent.get()) : nullptr;
        Symbol name;
        if (skeleton != nullptr && WalkLookAtNodeName(agent.get(), name)) {
            if (SklNodeAdditionalData* node = skeleton->GetAddAdditionalNode(name, true)) {
                if ((node->mNode.mFlags & Node::eGlobalXformValid) == 0) node->mNode.CalcGlobalPosAndQuat();
                position = node->mNode.mGlobalXform.mTrans;
                found = true;
            }
        }
    }
    lua_settop(L, 0);
    if (!found) {
        lua_pushnil(L);
        return 1;
    }
    return ScriptManager::PushVector3(L, position);
}

int luaNoteAddCategory(lua_State* L) {
    Color color(0.0f, 0.0f, 0.0f, 1.0f);
    if (lua_gettop(L) >= 2 && !ScriptManager::PopColor(L, 2, color)) color = Color(0.0f, 0.0f, 0.0f, 1.0f);
    {
        size_t length = 0;
        const char* text = lua_tolstring(L, 1, &length);
        const String name = text != nullptr ? String(text, length) : String();
        NoteCategory::AddCategory(name, color);
    }
    lua_settop(L, 0);
    return 0;
}

// ---- Game logic ------------------------------------------------------------------------------------------

int luaGameLogicSet(lua_State* L) {
    {
        Handle<PropertySet> set = ScriptManager::GetResourceHandle<PropertySet>(L, 1);
        GameLogic::SetProperties(set);
    }
    lua_settop(L, 0);
    return 0;
}

int luaGameLogicSetAgent(lua_State* L) {
    {
        Ptr<Agent> agent = ScriptManager::GetAgentObject(L, 1);
        if (agent) GameLogic::SetProperties(agent);
    }
    lua_settop(L, 0);
    return 0;
}

int luaGameLogicGet(lua_State* L) {
    lua_settop(L, 0);
    Handle<PropertySet> set = GameLogic::GetProperties();
    ScriptManager::PushHandle(L, set);
    return lua_gettop(L);
}

int luaGameLogicClear(lua_State* L) {
    lua_settop(L, 0);
    GameLogic::ClearProperties();
    return 0;
}

int luaGameLogicSetChangedCallback(lua_State* L) {
    {
        size_t length = 0;
        const char* text = lua_tolstring(L, 1, &length);
        GameLogic::SetPropertyChangedCallback(text != nullptr ? String(text, length) : String());
    }
    lua_settop(L, 0);
    return 0;
}

#define VH_WALK(fn, name) LuaFunctionRegObject fn##RegObject(gLuaCollectionLuaMiscWalk, fn, #name)
#define VH_GAMELOGIC(fn, name) LuaFunctionRegObject fn##RegObject(gLuaCollectionLuaGameLogic, fn, #name)

VH_WALK(luaWalkAnimatorUseCurrentPriorities, WalkAnimatorUseCurrentPriorities);
VH_WALK(luaWalkAnimatorUsePrioritiesVer2, WalkAnimatorUsePrioritiesVer2);
VH_WALK(luaAgentSetWalkAnimatorPrevPos, AgentSetWalkAnimatorPrevPos);
VH_WALK(luaAgentGetWalkAnimatorIdleController, AgentGetWalkAnimatorIdleController);
VH_WALK(luaAgentGetWalkAnimatorForwardController, AgentGetWalkAnimatorForwardController);
VH_WALK(luaAgentGetForwardAnimVelocity, AgentGetForwardAnimVelocity);
VH_WALK(luaAgentGetLookAtPosition, AgentGetLookAtPosition);
VH_WALK(luaNoteAddCategory, NoteAddCategory);

VH_GAMELOGIC(luaGameLogicSet, GameLogicSet);
VH_GAMELOGIC(luaGameLogicSetAgent, GameLogicSetAgent);
VH_GAMELOGIC(luaGameLogicGet, GameLogicGet);
VH_GAMELOGIC(luaGameLogicClear, GameLogicClear);
VH_GAMELOGIC(luaGameLogicSetChangedCallback, GameLogicSetChangedCallback);

#undef VH_WALK
#undef VH_GAMELOGIC

}  // namespace
