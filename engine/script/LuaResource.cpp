// Script functions over resource addresses: which concrete location holds an address, and the
// resource-name part of an address text.
#include <lua.hpp>

#include "resource/address/ResourceAddress.h"
#include "resource/ResourceConcreteLocation.h"
#include "script/LuaFunctionRegistration.h"
#include "script/ScriptManager.h"

LuaFunctionCollection gLuaCollectionLuaResource;

namespace {

// Addresses here only find registered locations; nothing is opened, so the full address syntax
// (a folder path in front of an archive's name) is accepted.
int luaResourceResolveAddressToConcreteLocationID(lua_State* L) {
    const String text = ScriptManager::ArgumentText(L, 1);
    lua_settop(L, 0);
    Symbol found;
    bool ok = false;
    {
        ResourceAddress address(text);
        if (!address.IsFullyResolved()) address = address.CreateResolvedAddress();
        if (const ResourceAddress* container = address.GetLocationAddress()) {
            if (Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation::FindLocationByResourceAddress(*container)) {
                found = location->GetName();
                ok = true;
            }
        }
    }
    if (ok) {
        ScriptManager::PushSymbol(L, found);
    } else {
        ScriptManager::ReportScriptError();
        lua_pushnil(L);
    }
    return lua_gettop(L);
}

int luaResourceAddressGetResourceName(lua_State* L) {
    const String text = ScriptManager::ArgumentText(L, 1);
    lua_settop(L, 0);
    String name;
    {
        const ResourceAddressString address(text);
        name = address.GetResource();
    }
    if (name.empty()) {
        ScriptManager::ReportScriptError();
        lua_pushnil(L);
    } else {
        lua_pushlstring(L, name.c_str(), name.size());
    }
    return lua_gettop(L);
}

}  // namespace

LuaFunctionRegObject luaResourceResolveAddressToConcreteLocationIDRegObject(
    gLuaCollectionLuaResource, luaResourceResolveAddressToConcreteLocationID,
    "ResourceResolveAddressToConcreteLocationID");
LuaFunctionRegObject luaResourceAddressGetResourceNameRegObject(gLuaCollectionLuaResource,
                                                                luaResourceAddressGetResourceName,
                                                                "ResourceAddressGetResourceName");
