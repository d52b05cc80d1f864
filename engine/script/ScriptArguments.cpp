// Script arguments that name resources: a name, a Symbol value or the table of a handle's script object.

#include <lua.hpp>

#include "resource/address/ResourceAddress.h"
#include "resource/HandleBase.h"
#include "resource/HandleObjectInfo.h"
#include "resource/ObjCacheMgr.h"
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
