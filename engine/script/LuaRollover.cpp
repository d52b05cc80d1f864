// Script functions over rollovers: which global functions a cursor calls when it rolls onto or off an agent
// with a rollover module, forgetting the current rollover state, the agent's rollover text, and switching
// the agent's text colour, text background colour and mesh between their normal (scene) and rollover
// values. The calls themselves happen in the cursors' frame step (Cursor::HandleRollOn/HandleRollOff).
// Plain globals of their own collection.
#include <lua.hpp>

#include "input/InputMapper.h"
#include "reflection/MetaClassDescription.h"
#include "reflection/properties/PropertySet.h"
#include "scene/Agent.h"
#include "scene/Cursor.h"
#include "script/LuaFunctionRegistration.h"
#include "script/ScriptManager.h"

LuaFunctionCollection gLuaCollectionLuaRollover;

namespace {

constinit const Symbol kRolloverTextKey("Rollover Text");

// The value of the key in the set or its parents when it holds a value of exactly that type; else null.
const void* RolloverTypedValue(PropertySet* set, const Symbol& key, const MetaClassDescription* type) {
    if (set == nullptr || type == nullptr) return nullptr;
    PropertySet::KeyInfo* info = nullptr;
    PropertySet* holder = nullptr;
    set->GetKeyInfo(key, info, holder, PropertySet::eKeySearchParents);
    if (info == nullptr || info->mValue.IsEmpty() || info->mValue.GetType() != type) return nullptr;
    return info->mValue.GetDataPtr();
}

String RolloverNameArgument(lua_State* L) {
    size_t length = 0;
    const char* text = lua_type(L, 1) == LUA_TSTRING || lua_type(L, 1) == LUA_TNUMBER ? lua_tolstring(L, 1, &length)
                                                                                      : nullptr;
    return text != nullptr ? String(text, length) : String();
}

int RolloverCursorNumber(lua_State* L, int index) {
    return lua_gettop(L) >= index ? ScriptManager::NumberToInt32(lua_tonumberx(L, index, nullptr)) : 0;
}

int luaRolloverSetRolledOnCallback(lua_State* L) {
    {
        const String name = RolloverNameArgument(L);
        Ptr<Cursor> cursor = Cursor::GetCursor(RolloverCursorNumber(L, 2));
        if (cursor) {
            cursor->SetRolledOnCallback(name);
        } else {
            ScriptManager::ReportScriptError();
        }
    }
    lua_settop(L, 0);
    return 0;
}

int luaRolloverSetRolledOffCallback(lua_State* L) {
    {
        const String name = RolloverNameArgument(L);
        Ptr<Cursor> cursor = Cursor::GetCursor(RolloverCursorNumber(L, 2));
        if (cursor) {
            cursor->SetRolledOffCallback(name);
        } else {
            ScriptManager::ReportScriptError();
        }
    }
    lua_settop(L, 0);
    return 0;
}

int luaRolloverResetStatus(lua_State* L) {
    lua_settop(L, 0);
    InputMapper::smMouseOverAgent = nullptr;
    Cursor::ClearAllRollOverAgents();
    return 0;
}

int luaRolloverGetText(lua_State* L) {
    String text;
    bool found = false;
    {
        Ptr<Agent> agent = ScriptManager::GetAgentObject(L, 1);
        PropertySet* props = agent ? agent->mhAgentProps.GetObject() : nullptr;
        if (const auto* value = static_cast<const String*>(RolloverTypedValue(
                props, kRolloverTextKey, MetaClassDescription_Typed<String>::GetMetaClassDescription()))) {
            text = *value;
            found = true;
        }
    }
    lua_settop(L, 0);
    if (found) {
        lua_pushlstring(L, text.c_str(), text.size());
    } else {
        lua_pushnil(L);
    }
    return 1;
}

// true: the target key of the agent's own set takes the rollover key's value (own set, parents searched);
// false: it takes the target key's value from the agent's scene properties. A value that is missing or of
// another type changes nothing.
void RolloverSwitch(lua_State* L, const Symbol& rolloverKey, const Symbol& targetKey, const MetaClassDescription* type) {
    Ptr<Agent> agent = ScriptManager::GetAgentObject(L, 1);
    const bool rollover = lua_toboolean(L, 2) != 0;
    if (!agent || type == nullptr) return;
    PropertySet* own = agent->mhAgentProps.GetObject();
    if (own == nullptr) return;
    Handle<PropertySet> sceneProps = agent->GetSceneProperties();
    const void* value = rollover ? RolloverTypedValue(own, rolloverKey, type)
                                 : RolloverTypedValue(sceneProps.GetObject(), targetKey, type);
    if (value != nullptr) own->SetKeyValueBlind(targetKey, value, type, true);
}

int luaRolloverEnableTextColor(lua_State* L) {
    RolloverSwitch(L, Symbol("Rollover Text Color"), Symbol("Text Color"),
                   MetaClassDescription_Typed<Color>::GetMetaClassDescription());
    lua_settop(L, 0);
    return 0;
}

int luaRolloverEnableTextBackgroundColor(lua_State* L) {
    RolloverSwitch(L, Symbol("Rollover Text Background Color"), Symbol("Text Background Color"),
                   MetaClassDescription_Typed<Color>::GetMetaClassDescription());
    lua_settop(L, 0);
    return 0;
}

// Meshes are kept as mesh handles, whose type is registered by the mesh system; without it nothing switches.
int luaRolloverEnableRolloverMesh(lua_State* L) {
    RolloverSwitch(L, Symbol("Rollover Mesh"), Symbol("D3D Mesh"),
                   MetaClassDescription::FindMetaClassDescription(Symbol("Handle<D3DMesh>")));
    lua_settop(L, 0);
    return 0;
}

#define VH_ROLLOVER(name) LuaFunctionRegObject lua##name##RegObject(gLuaCollectionLuaRollover, lua##name, #name)

VH_ROLLOVER(RolloverSetRolledOnCallback);
VH_ROLLOVER(RolloverSetRolledOffCallback);
VH_ROLLOVER(RolloverResetStatus);
VH_ROLLOVER(RolloverGetText);
VH_ROLLOVER(RolloverEnableTextColor);
VH_ROLLOVER(RolloverEnableTextBackgroundColor);
VH_ROLLOVER(RolloverEnableRolloverMesh);

#undef VH_ROLLOVER

}  // namespace
