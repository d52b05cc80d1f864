// Script functions over the game's localizations: whether one is switched on (the engine preference
// "Open Localizations", a set of lower-case names). Listing, switching and clearing them change nothing
// on this platform; they stay registered because scripts call them. Plain globals of the localization slot.
#include <lua.hpp>

#include "bindings/BindingArguments.h"
#include "containers/Set.h"
#include "reflection/properties/EngineProperties.h"
#include "reflection/properties/PropertySet.h"
#include "script/LuaFunctionRegistration.h"

LuaFunctionCollection gLuaCollectionLuaLocalization;

namespace {

int luaLocalizationGetAll(lua_State* L) {
    lua_settop(L, 0);
    lua_newtable(L);
    return 1;
}

int luaLocalizationGetEnabled(lua_State* L) {
    String name = BindingArguments::Text(L, 1);
    lua_settop(L, 0);
    name.ToLower();
    static const Symbol key("Open Localizations");
    bool enabled = false;
    if (PropertySet* preferences = EngineProperties::GetPreferences()) {
        const Set<String>* open = preferences->FindKeyValue<Set<String>>(key);
        enabled = open != nullptr && open->find(name) != open->end();
    }
    lua_pushboolean(L, enabled);
    return 1;
}

int luaLocalizationSetEnabled(lua_State* L) {
    lua_settop(L, 0);
    return 0;
}

int luaLocalizationClearAll(lua_State* L) {
    lua_settop(L, 0);
    return 0;
}

}  // namespace

#define VH_LOCALIZATION(name) \
    LuaFunctionRegObject lua##name##RegObject(gLuaCollectionLuaLocalization, lua##name, #name)
VH_LOCALIZATION(LocalizationGetAll);
VH_LOCALIZATION(LocalizationGetEnabled);
VH_LOCALIZATION(LocalizationSetEnabled);
VH_LOCALIZATION(LocalizationClearAll);
