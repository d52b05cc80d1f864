// Script functions over the defaults of idle slots: the defaults a slot name has in the engine preferences,
// as a script object bound to the preference value itself, and setters of its base priority, friendly name
// and the style and time of its three transitions. Plain globals of the idle slot; reports have no channel.
//
// The defaults' table is anchored to the set that holds the value: once the preferences go or the key's
// value is replaced, the table finds nothing, and a setter given it reports and changes nothing.
#include <strings.h>

#include <cstdint>
#include <lua.hpp>

#include "bindings/BindingArguments.h"
#include "core/GameEngine.h"
#include "gamelogic/IdleSettings.h"
#include "reflection/MetaClassDescription_Typed.h"
#include "reflection/properties/PropertySet.h"
#include "script/LuaFunctionRegistration.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"

LuaFunctionCollection gLuaCollectionLuaIdle;

namespace {

using BindingArguments::ReportChannel;

// The slot defaults a table of argument 1 is bound to. Null, silently, for nil; null with a report (no
// channel) for a table whose value is gone or is no slot defaults; the reader reports other values.
IdleSlotDefaults* IdleDefaultsArgument(lua_State* L) {
    if (lua_isnoneornil(L, 1)) return nullptr;
    Ptr<ScriptObject> record = ScriptManager::GetScriptObject(L, 1, false);
    if (!record) return nullptr;
    IdleSlotDefaults* defaults = record->GetObjectPtr<IdleSlotDefaults>();
    if (defaults == nullptr) BindingArguments::ReportScriptError(ReportChannel::eNone);
    return defaults;
}

// The transition a name chooses, without case: "in", "transition", "out"; null for any other.
IdleTransitionSettings* IdleTransitionNamed(IdleSlotDefaults& defaults, const String& name) {
    if (strcasecmp(name.c_str(), "in") == 0) return &defaults.mTransitionInDefault;
    if (strcasecmp(name.c_str(), "transition") == 0) return &defaults.mTransitionDefault;
    if (strcasecmp(name.c_str(), "out") == 0) return &defaults.mTransitionOutDefault;
    return nullptr;
}

int luaIdleGetSlotDefaults(lua_State* L) {
    const String name = BindingArguments::Text(L, 1);
    lua_settop(L, 0);
    const Symbol key(name.c_str());
    Handle<PropertySet>& preferences = GameEngine::GetPreferencesHandle();
    PropertySet* set = preferences.IsEmpty() ? nullptr : preferences.GetObject();
    // The key that answers (parents searched) must hold slot defaults: that value is the one pushed.
    PropertySet::KeyInfo* info = nullptr;
    PropertySet* holder = nullptr;
    if (set != nullptr) set->GetKeyInfo(key, info, holder, PropertySet::eKeySearchParents);
    if (info == nullptr ||
        info->mValue.GetType() != MetaClassDescription_Typed<IdleSlotDefaults>::GetMetaClassDescription()) {
        BindingArguments::ReportScriptError(ReportChannel::eNone);
        lua_pushnil(L);
        return 1;
    }
    // The value in the preferences, not a copy, anchored to the set that holds it.
    ScriptManager::PushPropertyValue(L, preferences, key, false);
    return 1;
}

int luaIdleSetSlotDefaultsBasePriority(lua_State* L) {
    IdleSlotDefaults* defaults = IdleDefaultsArgument(L);
    const int32_t priority = BindingArguments::Int32(L, 2);
    lua_settop(L, 0);
    if (defaults != nullptr) defaults->mBasePriority = priority;
    return 0;
}

int luaIdleSetSlotDefaultsFriendlyName(lua_State* L) {
    IdleSlotDefaults* defaults = IdleDefaultsArgument(L);
    const String name = BindingArguments::Text(L, 2);
    lua_settop(L, 0);
    if (defaults != nullptr) defaults->mSlotFriendlyName = Symbol(name.c_str());
    return 0;
}

int luaIdleSetSlotDefaultsTransitionStyle(lua_State* L) {
    IdleSlotDefaults* defaults = IdleDefaultsArgument(L);
    const String transition = BindingArguments::Text(L, 2);
    const String style = BindingArguments::Text(L, 3);
    lua_settop(L, 0);
    IdleTransitionSettings* settings =
        defaults != nullptr ? IdleTransitionNamed(*defaults, transition) : nullptr;
    if (settings == nullptr) return 0;
    IdleConstants::TransitionStyleT chosen;
    if (strcasecmp(style.c_str(), "ease") == 0)
        chosen = IdleConstants::eTransitionEase;
    else if (strcasecmp(style.c_str(), "immediate") == 0)
        chosen = IdleConstants::eTransitionImmediate;
    else if (strcasecmp(style.c_str(), "linear") == 0)
        chosen = IdleConstants::eTransitionLinear;
    else
        return 0;
    settings->mTransitionStyle = chosen;
    settings->mTransitionStyleDummy = chosen;
    return 0;
}

int luaIdleSetSlotDefaultsTransitionTime(lua_State* L) {
    IdleSlotDefaults* defaults = IdleDefaultsArgument(L);
    const String transition = BindingArguments::Text(L, 2);
    const float seconds = BindingArguments::Float(L, 3);  // a missing number gives 0
    lua_settop(L, 0);
    if (IdleTransitionSettings* settings =
            defaults != nullptr ? IdleTransitionNamed(*defaults, transition) : nullptr)
        settings->mTransitionTime = seconds;
    return 0;
}

}  // namespace

#define VH_IDLE(name) LuaFunctionRegObject lua##name##RegObject(gLuaCollectionLuaIdle, lua##name, #name)
VH_IDLE(IdleGetSlotDefaults);
VH_IDLE(IdleSetSlotDefaultsBasePriority);
VH_IDLE(IdleSetSlotDefaultsFriendlyName);
VH_IDLE(IdleSetSlotDefaultsTransitionStyle);
VH_IDLE(IdleSetSlotDefaultsTransitionTime);
