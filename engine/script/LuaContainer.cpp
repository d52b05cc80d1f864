// Script functions over the engine's reflected containers: counting, reading an element by position or
// by String key, reading an element's name, clearing, inserting, replacing and removing. A script meets a
// container as the table of its script object (a property value of container type, typically). Setting
// and inserting go through ScriptManager::LuaHelperContainerModify, the same steps as the container
// table's "insert". Main thread only.
#include <lua.hpp>

#include <cstring>

#include "containers/ContainerInterface.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleBase.h"
#include "script/LuaFunctionRegistration.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"
#include "script/ScriptStoredValues.h"

LuaFunctionCollection gLuaCollectionLuaContainer;

namespace {

// The container behind the argument: a script object bound to a container, or to a handle whose
// object is one (loaded on demand); null for anything else.
ContainerInterface* ContainerArgument(lua_State* L, int index) {
    Ptr<ScriptObject> record = ScriptManager::GetScriptObject(L, index, false);
    return record ? record->GetObjectPtr<ContainerInterface>() : nullptr;
}

// The position an index argument names: the number truncated toward zero (through a float, like every
// script number), -1 when it lies outside 0 .. count - 1.
int PositionArgument(lua_State* L, ContainerInterface& container, int index) {
    const int position = ScriptManager::NumberToInt32(static_cast<float>(lua_tonumberx(L, index, nullptr)));
    return position >= 0 && position < container.GetNumberOfElements() ? position : -1;
}

// The element a key-or-index argument names, or -1. A Lua string on a keyed container is a key: the
// first position whose String key holds the same bytes (letter case counts). Keys of any other type
// are never read as Strings, so a string matches nothing there. Everything else is a position.
int FindElement(lua_State* L, ContainerInterface& container, int index) {
    if (lua_type(L, index) != LUA_TSTRING || !container.KeyedContainer()) return PositionArgument(L, container, index);
    if (container.GetContainerKeyClassDescription() != MetaClassDescription_Typed<String>::GetMetaClassDescription())
        return -1;
    size_t length = 0;
    const char* text = lua_tolstring(L, index, &length);
    const int count = container.GetNumberOfElements();
    for (int position = 0; position < count; ++position) {
        const auto* key = static_cast<const String*>(container.GetKey(position));
        if (key && key->size() == length && std::memcmp(key->data(), text, length) == 0) return position;
    }
    return -1;
}

// The owning-set argument of the editing functions: a set that resolves and is not kept out of saved
// games is marked as changed by a script (whatever then happens to the container).
void MarkOwningSet(lua_State* L, int index) {
    Handle<PropertySet> handle = ScriptManager::GetResourceHandle<PropertySet>(L, index);
    PropertySet* set = handle.GetObject();
    if (set && (set->mPropertyFlags.mFlags & 0x200) == 0) set->mPropertyFlags.mFlags |= 0x100;
}

int luaContainerGetNumElements(lua_State* L) {
    ContainerInterface* container = ContainerArgument(L, 1);
    lua_pushinteger(L, container ? container->GetNumberOfElements() : 0);
    return 1;
}

int luaContainerGetElement(lua_State* L) {
    Ptr<ScriptObject> record = ScriptManager::GetScriptObject(L, 1, false);
    ContainerInterface* container = record ? record->GetObjectPtr<ContainerInterface>() : nullptr;
    const int position = container ? FindElement(L, *container, 2) : -1;
    void* element = position >= 0 ? container->GetElement(position) : nullptr;
    // The element's table is anchored to the container's record, so it is unbound when the element is
    // removed or the container dies.
    if (element)
        ScriptManager::PushContainedObject(L, record.get(), element, container->GetContainerDataClassDescription());
    else
        lua_pushnil(L);
    return 1;
}

int luaContainerGetElementName(lua_State* L) {
    ContainerInterface* container = ContainerArgument(L, 1);
    const int position = container ? PositionArgument(L, *container, 2) : -1;
    if (position < 0) {
        lua_pushliteral(L, "");
        return 1;
    }
    const String name = container->GetElementName(position);
    lua_pushlstring(L, name.data(), name.size());
    return 1;
}

int luaContainerClear(lua_State* L) {
    ContainerInterface* container = ContainerArgument(L, 1);
    if (!container) return 0;
    // One removal at a time, so the change callbacks run once per element. A container that does not
    // shrink on removal ends the loop instead of holding the script forever. The element tables are let
    // go before each removal: a change callback may run script code that reads an element again.
    for (int count = container->GetNumberOfElements(); count > 0;) {
        ScriptManager::UnbindContainerElements(container);
        container->RemoveElement(0);
        const int after = container->GetNumberOfElements();
        if (after >= count) break;
        count = after;
    }
    ScriptStoredValues::ContainerShrunk(L, 1, container);
    return 0;
}

int luaContainerInsertElement(lua_State* L) {
    const int key = lua_gettop(L) == 3 ? 3 : -1;
    ScriptManager::LuaHelperContainerModify(L, 1, -1, 2, key);
    return ScriptStoredValues::RaiseIfRefused(L, 0);
}

int luaContainerSetElement(lua_State* L) {
    if (lua_gettop(L) == 4) MarkOwningSet(L, 4);
    ContainerInterface* container = ContainerArgument(L, 1);
    if (!container) return 0;
    if (lua_type(L, 2) == LUA_TSTRING && container->KeyedContainer())
        ScriptManager::LuaHelperContainerModify(L, 1, -1, 3, 2);
    else
        ScriptManager::LuaHelperContainerModify(L, 1, 2, 3, -1);
    return ScriptStoredValues::RaiseIfRefused(L, 0);
}

int luaContainerRemoveElement(lua_State* L) {
    if (lua_gettop(L) == 3) MarkOwningSet(L, 3);
    ContainerInterface* container = ContainerArgument(L, 1);
    if (!container) return 0;
    const int position = FindElement(L, *container, 2);
    if (position < 0) return 0;
    ScriptManager::UnbindContainerElements(container);
    container->RemoveElement(position);
    ScriptStoredValues::ContainerShrunk(L, 1, container);
    return 0;
}

}  // namespace

#define VH_CONTAINER_FUNCTION(name) \
    LuaFunctionRegObject name##RegObject(gLuaCollectionLuaContainer, lua##name, #name)
VH_CONTAINER_FUNCTION(ContainerGetNumElements);
VH_CONTAINER_FUNCTION(ContainerGetElement);
VH_CONTAINER_FUNCTION(ContainerGetElementName);
VH_CONTAINER_FUNCTION(ContainerClear);
VH_CONTAINER_FUNCTION(ContainerInsertElement);
VH_CONTAINER_FUNCTION(ContainerSetElement);
VH_CONTAINER_FUNCTION(ContainerRemoveElement);
