// Script arguments that name resources, scenes and agents: a name, a Symbol value or the table of a
// script object.

#include <lua.hpp>

#include "resource/address/ResourceAddress.h"
#include "resource/HandleBase.h"
#include "resource/HandleObjectInfo.h"
#include "resource/ObjCacheMgr.h"
#include "scene/Agent.h"
#include "scene/Scene.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"

namespace {

// The handle of a script object bound to a handle record; empty for anything else (a wrong argument
// type is reported by GetScriptObject).
HandleBase HandleOfScriptObject(lua_State* L, int index, const MetaClassDescription* wanted) {
    HandleBase handle;
    Ptr<ScriptObject> record = ScriptManager::GetScriptObject(L, index, false);
    if (record && record->mpObject &&
        record->mpType == MetaClassDescription_Typed<HandleObjectInfo>::GetMetaClassDescription()) {
        auto* info = static_cast<HandleObjectInfo*>(record->mpObject);
        // A typed argument takes only a handle of its own type.
        if (!wanted || info->mpClassDescription == wanted) handle.SetObject(info);
    }
    return handle;
}

Symbol SymbolArgument(lua_State* L, int index) {
    return ScriptManager::PopSymbol(L, index);
}

}  // namespace

HandleBase ScriptManager::ObjCacheMgrRetrieveObject(const ResourceAddress& address, const MetaClassDescription* type) {
    ObjCacheMgr* cache = ObjCacheMgr::spGlobalObjCache;
    return cache ? cache->RetrieveObject(address, type) : HandleBase();
}

HandleBase ScriptManager::GetResourceHandle(lua_State* L, int index, const MetaClassDescription* type) {
    if (lua_isstring(L, index)) {
        size_t length = 0;
        const char* text = lua_tolstring(L, index, &length);
        String name(text, static_cast<String::size_type>(length));
        if (name.Extension().empty() && type->mpExtension) name.SetExtension(type->mpExtension);
        return ObjCacheMgrRetrieveObject(ResourceAddress(name), type);
    }
    if (IsSymbol(L, index)) return ObjCacheMgrRetrieveObject(ResourceAddress(SymbolArgument(L, index)), type);
    return HandleOfScriptObject(L, index, type);
}

HandleBase ScriptManager::GetResourceHandle(lua_State* L, int index) {
    ObjCacheMgr* cache = ObjCacheMgr::spGlobalObjCache;
    if (lua_isstring(L, index)) {
        size_t length = 0;
        const char* text = lua_tolstring(L, index, &length);
        return cache ? cache->RetrieveObject(ResourceAddressString(String(text, static_cast<String::size_type>(length))))
                     : HandleBase();
    }
    if (IsSymbol(L, index)) {
        // Only a resource the cache holds already; the cache's not-found handle becomes an empty one.
        HandleBase found = cache ? cache->FindCachedObject(ResourceAddress(SymbolArgument(L, index))) : HandleBase();
        if (found.GetHandleObjectInfo() == HandleBase::kNotFound.GetHandleObjectInfo()) return HandleBase();
        return found;
    }
    return HandleOfScriptObject(L, index, nullptr);
}

Handle<Scene> ScriptManager::TryToGetHandleToScene(lua_State* L, int index) {
    if (!lua_isstring(L, index) && !IsSymbol(L, index)) return Handle<Scene>();
    // Only a described scene names a loadable resource. Until the scene system registers the
    // description every name gives an empty handle; asking for the description here would register a
    // bare one with no extension and no loader.
    if (!MetaClassDescription_Typed<Scene>::GetDescriptionAddress()->IsInitialized()) return Handle<Scene>();
    return GetResourceHandle<Scene>(L, index);
}

Ptr<Scene> ScriptManager::GetSceneObject(lua_State*, int) {
    // There are no scenes to load or to reach through an agent until the scene system exists, so every
    // argument names none.
    return Ptr<Scene>();
}

Ptr<Agent> ScriptManager::GetAgentObject(lua_State* L, int index) {
    // There are no agents until the scene system exists: a name or a Symbol finds none, and no script
    // object is bound to an agent. Other arguments are still read as script objects, for the report a
    // wrong argument type gets.
    if (lua_isstring(L, index) || IsSymbol(L, index)) return Ptr<Agent>();
    GetScriptObject(L, index, false);
    return Ptr<Agent>();
}

void PtrModifyRefCount(Scene*, int) {}

void PtrModifyRefCount(Agent*, int) {}
