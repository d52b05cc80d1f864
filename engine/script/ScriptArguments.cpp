// Script arguments that name resources, scenes and agents: a name, a Symbol value or the table of a
// script object.

#include <lua.hpp>

#include <cstring>

#include "resource/address/ResourceAddress.h"
#include "resource/HandleBase.h"
#include "resource/HandleObjectInfo.h"
#include "resource/ObjCacheMgr.h"
#include "resource/ResourceConcreteLocation.h"
#include "resource/ResourceDirectory.h"
#include "resource/ResourceFinder.h"
#include "scene/Agent.h"
#include "scene/AgentScriptCalls.h"
#include "scene/Scene.h"
#include "script/ScriptEngineFunctions.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"

namespace {

// The handle of a script object bound to a handle record; empty for anything else (a wrong argument
// type is reported by GetScriptObject). A script object is a name from outside like any other.
HandleBase HandleOfScriptObject(lua_State* L, int index, const MetaClassDescription* wanted) {
    HandleBase handle;
    Ptr<ScriptObject> record = ScriptManager::GetScriptObject(L, index, false);
    if (record && record->mpObject &&
        record->mpType == MetaClassDescription_Typed<HandleObjectInfo>::GetMetaClassDescription()) {
        auto* info = static_cast<HandleObjectInfo*>(record->mpObject);
        // A typed argument takes only a handle of its own type.
        if (!wanted || info->mpClassDescription == wanted) handle.SetObject(info);
    }
    handle.ForgetUnlessOutsideMayReach(nullptr);
    return handle;
}

Symbol SymbolArgument(lua_State* L, int index) {
    return ScriptManager::PopSymbol(L, index);
}

// A name holding a NUL finds nothing: its symbol, like every folder's lookup, stops at the NUL, so it
// would reach the file of the shorter text.
bool HoldsNul(const char* text, size_t length) {
    return std::memchr(text, '\0', length) != nullptr;
}

// A name a script wrote finds the file of its symbol, judged as every name from outside is
// (HandleBase::ForgetUnlessOutsideMayReach): never one of the engine's own files, and nothing when the
// folder that holds the symbol keeps it under another text (the name was made to share its symbol), since
// whatever the script did through the handle (a key set, a save, a deletion) would reach the other file.
HandleBase Judged(HandleBase handle, const String* name) {
    handle.ForgetUnlessOutsideMayReach(name != nullptr && !name->empty() ? name : nullptr);
    return handle;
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
        if (HoldsNul(text, length)) return HandleBase();
        String name(text, static_cast<String::size_type>(length));
        if (name.Extension().empty() && type->mpExtension) name.SetExtension(type->mpExtension);
        const String resource = ResourceAddressString(name).GetResource();
        return Judged(ObjCacheMgrRetrieveObject(ResourceAddress(name), type), &resource);
    }
    if (IsSymbol(L, index)) return Judged(ObjCacheMgrRetrieveObject(ResourceAddress(SymbolArgument(L, index)), type), nullptr);
    return HandleOfScriptObject(L, index, type);
}

HandleBase ScriptManager::GetResourceHandle(lua_State* L, int index) {
    ObjCacheMgr* cache = ObjCacheMgr::spGlobalObjCache;
    if (lua_isstring(L, index)) {
        size_t length = 0;
        const char* text = lua_tolstring(L, index, &length);
        if (HoldsNul(text, length)) return HandleBase();
        const ResourceAddressString address(String(text, static_cast<String::size_type>(length)));
        return cache ? Judged(cache->RetrieveObject(address), &address.GetResource()) : HandleBase();
    }
    if (IsSymbol(L, index)) {
        // Only a resource the cache holds already; the cache's not-found handle becomes an empty one.
        const ResourceAddress address(SymbolArgument(L, index));
        HandleBase found = cache ? cache->FindCachedObject(address) : HandleBase();
        if (found.GetHandleObjectInfo() == HandleBase::kNotFound.GetHandleObjectInfo()) return HandleBase();
        return Judged(found, nullptr);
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

Ptr<Scene> ScriptManager::GetSceneObject(lua_State* L, int index) {
    if (lua_isstring(L, index) || IsSymbol(L, index)) {
        // A scene name names a loadable resource only once the scene's stored form is described.
        Handle<Scene> handle = TryToGetHandleToScene(L, index);
        HandleObjectInfo* info = handle.IsNotFound() ? nullptr : handle.GetHandleObjectInfo();
        if (info == nullptr) return Ptr<Scene>();
        if (!info->HasFlags(HandleObjectInfo::eLoaded) && info->mObjectName.mCrc64 != 0) info->EnsureIsLoaded();
        return Ptr<Scene>(handle.GetObject());
    }
    if (!lua_istable(L, index)) return Ptr<Scene>();
    Ptr<ScriptObject> record = GetScriptObject(L, index, true);
    if (!record || record->mpObject == nullptr) return Ptr<Scene>();
    if (record->mpType == MetaClassDescription_Typed<HandleObjectInfo>::GetMetaClassDescription()) {
        auto* info = static_cast<HandleObjectInfo*>(record->mpObject);
        if (info->mpClassDescription != MetaClassDescription_Typed<Scene>::GetDescriptionAddress()) return Ptr<Scene>();
        HandleBase handle(info);
        if (!info->HasFlags(HandleObjectInfo::eLoaded) && info->mObjectName.mCrc64 != 0) info->EnsureIsLoaded();
        return Ptr<Scene>(static_cast<Scene*>(info->mpObject.load()));
    }
    if (record->mpType != MetaClassDescription_Typed<Agent>::GetMetaClassDescription()) return Ptr<Scene>();
    return static_cast<Agent*>(record->mpObject)->mpScene;
}

Ptr<Agent> ScriptManager::GetAgentObject(lua_State* L, int index) {
    // A name is a text or a number; a table (the common case) goes straight to its record.
    const int type = lua_type(L, index);
    if (type == LUA_TSTRING || type == LUA_TNUMBER || (type != LUA_TTABLE && IsSymbol(L, index)))
        return Agent::FindAgent(SymbolArgument(L, index));
    Ptr<ScriptObject> record = GetScriptObject(L, index, false);
    if (!record) return Ptr<Agent>();
    return Ptr<Agent>(record->GetObjectPtr<Agent>());
}

namespace {

// What agents ask of the script runtime: whether a state runs, the creation functions, and the end of
// an agent's script object.
struct InstallAgentScriptHooks {
    InstallAgentScriptHooks() {
        Agent::spHasScriptState = [] { return ScriptManager::GetState() != nullptr; };
        Agent::spRunCreateFunctions = [](Agent* agent) {
            lua_State* L = ScriptManager::GetState();
            if (L == nullptr) return;
            Ptr<ScriptObject> record =
                ScriptManager::RetrieveScriptObject(agent, MetaClassDescription_Typed<Agent>::GetMetaClassDescription());
            if (!record) return;
            const int top = lua_gettop(L);
            const int table = record->PushTable(L, false);
            ScriptEngineFunctions::CallOnAgentSetupFunctions(L, table);
            lua_settop(L, top);
        };
        Agent::spDestroyScriptObject = [](Agent* agent) {
            // The reference goes before the record does: a Ptr left holding it would count on freed memory.
            ScriptObject* record = ScriptManager::FindScriptObject(agent).get();
            if (record) ScriptManager::DestroyScriptObject(record);
        };
        // A scene's naming function for duplicates: called with the source agent's name, one result, which
        // must be text (a string or a number).
        Scene::spCallNameFunction = [](lua_State* L, int function, const String& name, String& result) {
            if (!lua_checkstack(L, 3)) return false;
            const int top = lua_gettop(L);
            lua_pushvalue(L, lua_absindex(L, function));
            lua_pushlstring(L, name.c_str(), name.size());
            // Only text (a number counts as its text) names a copy.
            if (!ScriptManager::VHPCall(L, 1, 1) || !lua_isstring(L, -1)) {
                lua_settop(L, top);
                return false;
            }
            result = ScriptManager::ConvertToString(L, -1);
            lua_settop(L, top);
            return true;
        };
        // The scene frame update's calls: whether a state runs, a full collection, entry-point text and
        // the scene hooks.
        Scene::ScriptHooks scene;
        scene.mpHasState = [] { return ScriptManager::GetState() != nullptr; };
        scene.mpGarbageCollect = [] { ScriptManager::GarbageCollect(1); };
        scene.mpExecute = [](const String& text) { ScriptManager::Execute(text); };
        scene.mpCallWithScene = [](const char* function, const HandleBase& handle) {
            lua_State* L = ScriptManager::GetState();
            if (L == nullptr || !ScriptManager::ExistFunction(function) || !lua_checkstack(L, 3)) return false;
            const int top = lua_gettop(L);
            int index = 0;
            if (ScriptManager::PushFunction(L, function, index)) {
                Handle<Scene> scene(handle);
                ScriptManager::PushObject(L, &scene);
                ScriptManager::Execute(L, index);
            }
            lua_settop(L, top);
            return true;
        };
        scene.mpCallWithTextNoThread = [](const char* function, const String& text) {
            if (!ScriptManager::ExistFunction(function)) return false;
            const int ref = ScriptManager::ReferenceFunction(function);
            ScriptManager::CallFunctionNoThread(ref, text);
            ScriptManager::UnReferenceFunction(ref);
            return true;
        };
        // A scene's entry function: looked up as a global, never compiled; its argument goes in as a string.
        scene.mpCallEntry = [](const String& function, const String* text) {
            lua_State* L = ScriptManager::GetState();
            if (L == nullptr || !lua_checkstack(L, 4)) return false;
            const int top = lua_gettop(L);
            lua_pushglobaltable(L);
            lua_pushlstring(L, function.c_str(), function.size());
            lua_rawget(L, -2);
            if (!lua_isfunction(L, -1)) {
                lua_settop(L, top);
                return false;
            }
            if (text != nullptr) lua_pushlstring(L, text->c_str(), text->size());
            ScriptManager::Execute(L, text != nullptr ? -2 : -1);
            lua_settop(L, top);
            return true;
        };
        Scene::sScriptHooks = scene;
        // A scene's camera-change function: the global of that name, called with the new camera's agent name.
        Scene::spCallCameraChangeFunction = [](const String& function, const String& cameraAgent) {
            lua_State* L = ScriptManager::GetState();
            if (L == nullptr || !lua_checkstack(L, 4)) return;
            const int top = lua_gettop(L);
            lua_pushglobaltable(L);
            lua_pushlstring(L, function.c_str(), function.size());
            lua_rawget(L, -2);
            lua_remove(L, -2);
            lua_pushlstring(L, cameraAgent.c_str(), cameraAgent.size());
            ScriptManager::ExecuteNoThread(L, top + 1);
            lua_settop(L, top);
        };
    }
} sInstallAgentScriptHooks;

// The trigger and cursor reports: bare global functions, called with agents as script objects.
AgentScriptCalls sAgentScriptCalls{
    [](const String& name) { return ScriptManager::ExistFunction(name); },
    [](const String& name, Agent* first, Agent* second) {
        lua_State* L = ScriptManager::GetState();
        if (L == nullptr || !lua_checkstack(L, 4)) return;
        const int top = lua_gettop(L);
        int index = 0;
        if (ScriptManager::PushFunction(L, name, index)) {
            ScriptManager::PushObject(L, first);
            if (second != nullptr) ScriptManager::PushObject(L, second);
            ScriptManager::Execute(L, index);
        }
        lua_settop(L, top);
    },
    [](const String& name) { ScriptManager::CallFunction(name); },
};
[[maybe_unused]] const bool sAgentScriptCallsFilled = (AgentScriptCalls::spHooks = &sAgentScriptCalls, true);

}  // namespace
