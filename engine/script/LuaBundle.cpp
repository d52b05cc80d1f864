// Script functions over the contents of a resource bundle: create a resource inside it, remove one, fetch
// one, and list the names it holds, optionally of one type. Saved games are bundles, so scripts keep their
// own resources in a save this way. Argument 1 is always the bundle (a name, which gets the extension
// "bundle" when it has none, a Symbol, or a bundle's table; a table of another resource gives no bundle).
#include <lua.hpp>

#include "containers/Set.h"
#include "reflection/MetaClassDescription.h"
#include "resource/HandleBase.h"
#include "resource/ResourceBundle.h"
#include "script/LuaFunctionRegistration.h"
#include "script/ScriptManager.h"

LuaFunctionCollection gLuaCollectionLuaBundle;

namespace {

int luaBundleCreateResource(lua_State* L) {
    Handle<ResourceBundle> handle = ScriptManager::GetResourceHandle<ResourceBundle>(L, 1);
    const String name = ScriptManager::ArgumentText(L, 2);
    lua_settop(L, 0);
    ResourceBundle* bundle = handle.GetObject();
    const String extension = name.Extension();
    const MetaClassDescription* type =
        extension.empty() ? nullptr : MetaClassDescription::FindMetaClassDescriptionByExtension(extension.c_str());
    HandleBase created;
    if (bundle != nullptr && type != nullptr) created = bundle->CreateResource(name, type);
    ScriptManager::PushHandle(L, created);
    return lua_gettop(L);
}

int luaBundleRemoveResource(lua_State* L) {
    Handle<ResourceBundle> handle = ScriptManager::GetResourceHandle<ResourceBundle>(L, 1);
    const Symbol name = ScriptManager::PopSymbol(L, 2);
    lua_settop(L, 0);
    ResourceBundle* bundle = handle.GetObject();
    lua_pushboolean(L, bundle != nullptr && bundle->RemoveResource(name));
    return lua_gettop(L);
}

int luaBundleGetResource(lua_State* L) {
    Handle<ResourceBundle> handle = ScriptManager::GetResourceHandle<ResourceBundle>(L, 1);
    const Symbol name = ScriptManager::PopSymbol(L, 2);
    lua_settop(L, 0);
    ResourceBundle* bundle = handle.GetObject();
    HandleBase resource;
    if (bundle != nullptr) resource = bundle->GetResource(name);
    // Only a resource that can be had is pushed; the not-found handle never can.
    if (!resource.IsNotFound() && resource.GetHandleObjectPointer() != nullptr)
        ScriptManager::PushHandle(L, resource);
    else
        lua_pushnil(L);
    return lua_gettop(L);
}

// The type a filter argument names: a registered extension (text or number), else a type name (text or
// Symbol); null for none.
const MetaClassDescription* BundleFilterType(lua_State* L, int index) {
    const int kind = lua_type(L, index);
    if (kind == LUA_TSTRING || kind == LUA_TNUMBER) {
        // Read from a copy, so a number argument stays a number.
        lua_pushvalue(L, index);
        const String text = ScriptManager::ArgumentText(L, -1);
        lua_pop(L, 1);
        if (!text.empty())
            if (const MetaClassDescription* type = MetaClassDescription::FindMetaClassDescriptionByExtension(text.c_str()))
                return type;
    }
    return MetaClassDescription::FindMetaClassDescription(ScriptManager::PopSymbol(L, index));
}

int luaBundleGetResources(lua_State* L) {
    const int count = lua_gettop(L);
    Handle<ResourceBundle> handle = ScriptManager::GetResourceHandle<ResourceBundle>(L, 1);
    const MetaClassDescription* type = count >= 2 ? BundleFilterType(L, 2) : nullptr;
    lua_settop(L, 0);
    lua_newtable(L);
    if (ResourceBundle* bundle = handle.GetObject()) {
        Set<Symbol> names;
        bundle->GetResources(names, type);
        int key = 1;
        for (const Symbol& name : names) {
            ScriptManager::PushSymbol(L, name);
            lua_rawseti(L, -2, key++);
        }
    }
    return lua_gettop(L);
}

}  // namespace

LuaFunctionRegObject luaBundleCreateResourceRegObject(gLuaCollectionLuaBundle, luaBundleCreateResource,
                                                      "BundleCreateResource");
LuaFunctionRegObject luaBundleRemoveResourceRegObject(gLuaCollectionLuaBundle, luaBundleRemoveResource,
                                                      "BundleRemoveResource");
LuaFunctionRegObject luaBundleGetResourceRegObject(gLuaCollectionLuaBundle, luaBundleGetResource, "BundleGetResource");
LuaFunctionRegObject luaBundleGetResourcesRegObject(gLuaCollectionLuaBundle, luaBundleGetResources,
                                                    "BundleGetResources");
