// Script functions that read and write one reflected member of an engine object by its name.
#include <lua.hpp>

#include <cstring>

#include "reflection/MetaClassDescription.h"
#include "reflection/MetaClassDescription_Typed.h"
#include "resource/HandleObjectInfo.h"
#include "script/LuaFunctionRegistration.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"

LuaFunctionCollection gLuaCollectionLuaMetaDescribedObject;

namespace {

// The object a member is looked up in: the bound object, or for a handle's record its resource (loaded
// on demand, its last-used frame stamped).
struct Target {
    void* mpObject = nullptr;
    const MetaClassDescription* mpType = nullptr;
};

Target TargetOf(ScriptObject& record) {
    if (record.mpType == MetaClassDescription_Typed<HandleObjectInfo>::GetMetaClassDescription()) {
        auto* info = static_cast<HandleObjectInfo*>(record.mpObject);
        info->mLastUsedFrame.store(HandleObjectInfo::smCurrentFrame.load());
        if (info->mpObject.load() == nullptr && info->mObjectName != Symbol()) info->EnsureIsLoaded();
        return {info->mpObject.load(), info->mpClassDescription};
    }
    return {record.mpObject, record.mpType};
}

// The type's own member of exactly that name (base classes are members named "Baseclass_..." and are not
// searched), or null.
const MetaMemberDescription* MemberNamed(const MetaClassDescription* type, const char* name, size_t length) {
    if (!type || !name) return nullptr;
    for (const MetaMemberDescription* m = type->mpFirstMember; m; m = m->mpNextMember)
        if (m->mpName && std::strlen(m->mpName) == length && std::memcmp(m->mpName, name, length) == 0) return m;
    return nullptr;
}

// The record, its target and the member named by argument 2. A record whose object has gone, or a member
// the type does not have, is reported; a wrong object argument is reported by GetScriptObject.
bool FindMember(lua_State* L, Ptr<ScriptObject>& record, Target& target, const MetaMemberDescription*& member) {
    record = ScriptManager::GetScriptObject(L, 1, false);
    if (!record) return false;
    if (!record->mpObject || !record->mpType) {
        ScriptManager::ReportScriptError();
        return false;
    }
    target = TargetOf(*record);
    size_t length = 0;
    const char* name = lua_tolstring(L, 2, &length);
    member = target.mpObject ? MemberNamed(target.mpType, name, length) : nullptr;
    if (!member || !member->mpMemberType) {
        ScriptManager::ReportScriptError();
        return false;
    }
    return true;
}

int luaMetaDescribedObjectGetMember(lua_State* L) {
    Ptr<ScriptObject> record;
    Target target;
    const MetaMemberDescription* member = nullptr;
    const bool found = FindMember(L, record, target, member);
    if (!found) {
        lua_settop(L, 0);
        lua_pushnil(L);
        return 1;
    }
    // The member's table (a structure, a container) is anchored to the object it lies in. Argument 1
    // stays on the stack until then: it keeps the owner's table, and so its record, from a collection
    // step the push may run.
    ScriptManager::PushContainedObject(L, record.get(), static_cast<char*>(target.mpObject) + member->mOffset,
                                       member->mpMemberType);
    lua_replace(L, 1);
    lua_settop(L, 1);
    return 1;
}

// Whether a script may replace the member's value: only a stored member of the object's own data. A
// member the description marks as not stored (or whose type is never stored) is the object's bookkeeping
// (a property set's key tree, cached and transient state) that a copy through the description would
// break; a base-class member is the object's whole base part.
bool ScriptMaySet(const MetaMemberDescription* member) {
    return IsMemberSerialized(member) && (member->mFlags & eMemberFlagBaseClass) == 0;
}

int luaMetaDescribedObjectSetMember(lua_State* L) {
    Ptr<ScriptObject> record;
    Target target;
    const MetaMemberDescription* member = nullptr;
    if (!FindMember(L, record, target, member)) {
        // reported by FindMember
    } else if (!ScriptMaySet(member)) {
        ScriptManager::ReportScriptError();
    } else {
        void* data = static_cast<char*>(target.mpObject) + member->mOffset;
        // Whatever lies inside the old value (elements, members) may move or die with the new one.
        ScriptObject::UnbindContents(data, member->mpMemberType);
        ScriptManager::ToMetaDescribedObject(L, 3, data, member->mpMemberType);
    }
    lua_settop(L, 0);
    return 0;
}

LuaFunctionRegObject luaMetaDescribedObjectGetMemberRegObject(gLuaCollectionLuaMetaDescribedObject,
                                                              luaMetaDescribedObjectGetMember,
                                                              "MetaDescribedObjectGetMember");
LuaFunctionRegObject luaMetaDescribedObjectSetMemberRegObject(gLuaCollectionLuaMetaDescribedObject,
                                                              luaMetaDescribedObjectSetMember,
                                                              "MetaDescribedObjectSetMember");

}  // namespace
