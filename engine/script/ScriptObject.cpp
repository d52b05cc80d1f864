// Script objects: the records that bind engine objects to the Lua tables scripts see.

#include "script/ScriptObject.h"

#include <lua.hpp>

#include "containers/ContainerInterface.h"
#include "foundation/memory/GPool.h"
#include "reflection/Console.h"
#include "reflection/MetaOperations.h"
#include "reflection/properties/PropertySet.h"
#include "scene/Agent.h"
#include "script/ScriptFinalizers.h"
#include "script/ScriptLimits.h"
#include "script/ScriptManager.h"
#include "script/ScriptUserdata.h"

ScriptObject::List ScriptObject::msObjectList;
ScriptObject::List ScriptObject::msGarbageCollectedObjectList;

namespace {

const char* const kLiveUserdataMeta = "LiveScriptObjectMetaTable";
const char* const kReleasedUserdataMeta = "GarbageCollectedScriptObjectMetaTable";
// Registry references of the same two metatables: the check of every record's userdata reads them by
// index instead of hashing their names.
int sLiveMetaRef = LUA_NOREF;
int sReleasedMetaRef = LUA_NOREF;

const MetaClassDescription* InfoType() {
    return MetaClassDescription_Typed<HandleObjectInfo>::GetMetaClassDescription();
}

// The slot of a "__ScriptObject" userdata the engine made (by its kind header), or null for any other
// value, whatever metatable it carries.
ScriptObject** SlotOf(lua_State* L, int index) {
    return static_cast<ScriptObject**>(
        ToScriptUserdata(L, index, ScriptUserdataKind::eScriptObjectSlot, sizeof(ScriptObject*)));
}

// The record in a "__ScriptObject" userdata, or null when the value is not one of the engine's own
// (a foreign userdata, another kind of engine userdata, a userdata whose record has died, anything
// else). Its metatable, besides, says whether the record is live or released.
ScriptObject** EngineUserdataSlot(lua_State* L, int index) {
    ScriptObject** slot = SlotOf(L, index);
    if (!slot || !lua_getmetatable(L, index)) return nullptr;
    lua_rawgeti(L, LUA_REGISTRYINDEX, sLiveMetaRef);
    bool ours = lua_rawequal(L, -1, -2);
    lua_pop(L, 1);
    if (!ours) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, sReleasedMetaRef);
        ours = lua_rawequal(L, -1, -2);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return ours ? slot : nullptr;
}

// __gc of a live record's userdata: the record forgets it (the table may have dropped it).
int LiveUserdataCollected(lua_State* L) {
    auto** slot = SlotOf(L, 1);
    if (slot && *slot && (*slot)->mpUserdataSlot == slot) (*slot)->mpUserdataSlot = nullptr;
    if (slot) *slot = nullptr;
    return 0;
}

void ReportScriptError() {
    ScriptManager::ReportScriptError();
}

}  // namespace

GPool* ScriptObject::GetPool() {
    static GPool* const pool = GPool::GetGlobalGPoolForSize(static_cast<int>(sizeof(ScriptObject)));
    return pool;
}

void* ScriptObject::operator new(size_t size) {
    return GetPool()->Alloc(size, "ScriptObject");
}

void ScriptObject::operator delete(void* block) {
    if (block) GetPool()->Free(block);
}

std::map<void*, ScriptObject*>& ScriptObject::ObjectMap() {
    static std::map<void*, ScriptObject*> map;
    return map;
}

void ScriptObject::Unlink() {
    List* list = (mFlags & eInLiveList) ? &msObjectList : (mFlags & eInReleasedList) ? &msGarbageCollectedObjectList
                                                                                   : nullptr;
    if (list) {
        (mpPrev ? mpPrev->mpNext : list->mpOldest) = mpNext;
        (mpNext ? mpNext->mpPrev : list->mpNewest) = mpPrev;
        --list->mCount;
    }
    mpNext = mpPrev = nullptr;
    mFlags &= ~(eInLiveList | eInReleasedList);
}

void ScriptObject::LinkInto(List& list, uint32_t flag) {
    mpPrev = list.mpNewest;
    mpNext = nullptr;
    (list.mpNewest ? list.mpNewest->mpNext : list.mpOldest) = this;
    list.mpNewest = this;
    ++list.mCount;
    mFlags |= flag;
}

void ScriptObject::ManageListMembership() {
    const uint32_t wanted = (mFlags & eReleased) ? eInReleasedList : eInLiveList;
    if (mFlags & wanted) return;
    Unlink();
    LinkInto(wanted == eInLiveList ? msObjectList : msGarbageCollectedObjectList, wanted);
}

ScriptObject::~ScriptObject() {
    Unlink();
    SetObjectPtr(nullptr, nullptr);
    FreeTable(true);
    if (mpUserdataSlot) *mpUserdataSlot = nullptr;
    mpUserdataSlot = nullptr;
    if (HandleObjectInfo* info = mHandle.GetHandleObjectInfo()) info->ModifyLockCount(-1);
}

void ScriptObject::SetObjectPtr(void* object, const MetaClassDescription* type) {
    if (mpObject) {
        // An agent's table lets go of its property set's table with the agent, and the set's record becomes
        // the collector's: held by nothing else, it goes with its handle, so that the set's record can leave
        // the cache (agents made and dropped under ever new names would keep one each).
        if (mpType == MetaClassDescription_Typed<Agent>::GetMetaClassDescription()) {
            lua_State* L = ScriptManager::GetState();
            if (mTableRef != -1 && L != nullptr) {
                lua_rawgeti(L, LUA_REGISTRYINDEX, mTableRef);
                if (lua_istable(L, -1)) {
                    lua_pushstring(L, "mProps");
                    lua_pushnil(L);
                    lua_rawset(L, -3);
                }
                lua_pop(L, 1);
            }
            if (HandleObjectInfo* props = static_cast<Agent*>(mpObject)->mhAgentProps.GetHandleObjectInfo())
                if (Ptr<ScriptObject> record = FindScriptObject(props); record && record.get() != this)
                    record->SetTableToGarbageCollect(L, false);
        }
        PerformMetaOperation(mpObject, mpType, nullptr, eMetaOpScriptUnlock, nullptr, nullptr);
        auto& map = ObjectMap();
        auto found = map.find(mpObject);
        if (found != map.end() && found->second == this) map.erase(found);
        Deindex();
    }
    mpObject = object;
    mpType = type;
    if (object) {
        PerformMetaOperation(object, type, nullptr, eMetaOpScriptLock, nullptr, nullptr);
        ObjectMap()[object] = this;
        Index().insert({Anchor{object, type}, IndexEntry{this, true}});
    }
}

std::multimap<ScriptObject::Anchor, ScriptObject::IndexEntry>& ScriptObject::Index() {
    static std::multimap<Anchor, IndexEntry> index;
    return index;
}

void ScriptObject::Deindex() {
    auto& index = Index();
    auto drop = [&](const Anchor& key) {
        auto [at, end] = index.equal_range(key);
        while (at != end) at = at->second.mpRecord == this ? index.erase(at) : std::next(at);
    };
    drop(Anchor{mpObject, mpType});
    for (const Anchor& anchor : mAnchors) drop(anchor);
    mAnchors.clear();
}

void ScriptObject::HoldResource(HandleObjectInfo* info) {
    if (!info || mHandle.GetHandleObjectInfo()) return;
    mHandle.SetObject(info);
    info->ModifyLockCount(1);
}

void ScriptObject::AnchorTo(const void* object, const MetaClassDescription* type) {
    if (!mpObject || !object) return;
    const Anchor anchor{object, type};
    if (anchor == Anchor{mpObject, mpType}) return;
    for (const Anchor& held : mAnchors)
        if (held == anchor) return;
    mAnchors.push_back(anchor);
    Index().insert({anchor, IndexEntry{this, false}});
    if (type == InfoType()) HoldResource(static_cast<HandleObjectInfo*>(const_cast<void*>(object)));
}

void ScriptObject::AnchorTo(const ScriptObject& owner) {
    if (&owner == this || !owner.mpObject) return;
    for (const Anchor& anchor : owner.mAnchors) AnchorTo(anchor.mpObject, anchor.mpType);
    AnchorTo(owner.mpObject, owner.mpType);
    HoldResource(owner.mHandle.GetHandleObjectInfo());
}

void ScriptObject::Unbind(const void* object, const MetaClassDescription* type, bool own) {
    if (!object) return;
    // An object has a record or two: they are gathered on the stack (the heap only past a few), as
    // controllers going every frame unbind through here.
    constexpr size_t kFew = 8;
    ScriptObject* few[kFew];
    std::vector<ScriptObject*> more;
    size_t count = 0;
    auto [at, end] = Index().equal_range(Anchor{object, type});
    for (; at != end; ++at) {
        if (!own && at->second.mbOwn) continue;
        if (count < kFew) {
            few[count] = at->second.mpRecord;
        } else {
            more.push_back(at->second.mpRecord);
        }
        ++count;
    }
    lua_State* L = ScriptManager::GetState();
    for (size_t i = 0; i < count; ++i) {
        ScriptObject* record = i < kFew ? few[i] : more[i - kFew];
        record->SetObjectPtr(nullptr, nullptr);
        if (HandleObjectInfo* info = record->mHandle.GetHandleObjectInfo()) {
            info->ModifyLockCount(-1);
            record->mHandle.Clear();
        }
        // The table stays valid for scripts that hold it; the record goes when Lua collects it. A record
        // without a table is left for shutdown (a caller may still hold it).
        if (record->mTableRef != -1) record->SetTableToGarbageCollect(L, false);
    }
}

void ScriptObject::UnbindValue(const void* object, const MetaClassDescription* type) {
    Unbind(object, type, true);
    if (object && type && (type->mClassFlags & eClassFlagContainer)) {
        const MetaClassDescription* containerType = MetaClassDescription_Typed<ContainerInterface>::GetMetaClassDescription();
        Unbind(type->CastToBase(object, containerType), containerType, true);
    }
}

void ScriptObject::UnbindContents(const void* object, const MetaClassDescription* type) {
    Unbind(object, type, false);
    if (object && type && (type->mClassFlags & eClassFlagContainer)) {
        const MetaClassDescription* containerType = MetaClassDescription_Typed<ContainerInterface>::GetMetaClassDescription();
        Unbind(type->CastToBase(object, containerType), containerType, false);
    }
}

// The table is made on the engine's state, outside a protected call (a script may be running on a coroutine
// when a binding pushes a new object): nothing of it is refused (ScriptLimits::Unrefused), and the next
// script function's door sees what it holds.
void ScriptObject::AllocTable() {
    lua_State* L = ScriptManager::GetState();
    if (!L) return;
    const ScriptLimits::Unrefused engineState;
    if (mTableRef != -1) {
        luaL_unref(L, LUA_REGISTRYINDEX, mTableRef);
        mTableRef = -1;
    }
    if (mpUserdataSlot) *mpUserdataSlot = nullptr;
    mpUserdataSlot = nullptr;
    lua_checkstack(L, 10);
    lua_newtable(L);
    ScriptManager::PushScriptObjectKey(L);
    auto** slot = static_cast<ScriptObject**>(
        NewScriptUserdata(L, ScriptUserdataKind::eScriptObjectSlot, sizeof(ScriptObject*)));
    *slot = this;
    mpUserdataSlot = slot;
    luaL_getmetatable(L, kLiveUserdataMeta);
    lua_setmetatable(L, -2);
    lua_rawset(L, -3);

    // An agent's table gets the agent metatable, or (agent metatables off) a plain "mProps" field holding
    // the table of its property-set handle and no metatable; every other type by its record.
    const MetaClassDescription* agentType = MetaClassDescription_Typed<Agent>::GetMetaClassDescription();
    if (mpType == agentType && mpObject && !ScriptManager::smbUseAgentMetatables) {
        auto* agent = static_cast<Agent*>(mpObject);
        lua_pushstring(L, "mProps");
        if (HandleObjectInfo* props = agent->mhAgentProps.GetHandleObjectInfo()) {
            Ptr<ScriptObject> record = ScriptManager::RetrieveScriptObject(props, InfoType());
            record->PushTable(L, false);
        } else {
            lua_pushnil(L);
        }
        lua_rawset(L, -3);
        mTableRef = luaL_ref(L, LUA_REGISTRYINDEX);
        return;
    }
    const char* meta = "ScriptObjectMetaTable";
    if (mpType == agentType && mpObject)
        meta = "AgentMetaTable";
    else if (mpType == InfoType() && mpObject &&
        static_cast<HandleObjectInfo*>(mpObject)->mpClassDescription ==
            MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription())
        meta = "PropertySetMetaTable";
    else if (mpType == MetaClassDescription_Typed<ContainerInterface>::GetMetaClassDescription())
        meta = "ContainerMetaTable";
    luaL_getmetatable(L, meta);
    if (lua_istable(L, -1))
        ScriptFinalizers::SetMetatable(L, -2);
    else
        lua_pop(L, 1);
    mTableRef = luaL_ref(L, LUA_REGISTRYINDEX);
}

int ScriptObject::PushTable(lua_State* L, bool keepFromCollector) {
    if (mTableRef == -1) AllocTable();
    lua_checkstack(L, 2);
    lua_rawgeti(L, LUA_REGISTRYINDEX, mTableRef);
    const int index = lua_gettop(L);
    if (!keepFromCollector && mpObject && mpType && (mpType->mClassFlags & 0x800u))
        SetTableToGarbageCollect(L, true);
    return index;
}

void ScriptObject::SetTableToGarbageCollect(lua_State* L, bool tableOnStack) {
    if (mFlags & eReleased) {
        ManageListMembership();
        return;
    }
    if (mTableRef != -1 && L) {
        if (!tableOnStack) lua_rawgeti(L, LUA_REGISTRYINDEX, mTableRef);
        ScriptManager::PushScriptObjectKey(L);
        lua_rawget(L, -2);
        if (EngineUserdataSlot(L, -1) == mpUserdataSlot && mpUserdataSlot) {
            luaL_getmetatable(L, kReleasedUserdataMeta);
            lua_setmetatable(L, -2);
        }
        lua_pop(L, tableOnStack ? 1 : 2);
    }
    mFlags |= eReleased;
    if (mpObject) {
        auto& map = ObjectMap();
        auto found = map.find(mpObject);
        if (found != map.end() && found->second == this) map.erase(found);
    }
    ManageListMembership();
    if (mTableRef != -1 && L) luaL_unref(L, LUA_REGISTRYINDEX, mTableRef);
    mTableRef = -1;
    // Without a collectable userdata nothing would ever delete the record: it stays in the released
    // list until shutdown.
}

void ScriptObject::FreeTable(bool clearKey) {
    if (mTableRef == -1) return;
    lua_State* L = ScriptManager::GetState();
    if (L) {
        if (clearKey) {
            lua_checkstack(L, 3);
            lua_rawgeti(L, LUA_REGISTRYINDEX, mTableRef);
            ScriptManager::PushScriptObjectKey(L);
            lua_pushnil(L);
            lua_rawset(L, -3);
            lua_pop(L, 1);
        }
        luaL_unref(L, LUA_REGISTRYINDEX, mTableRef);
    }
    mTableRef = -1;
}

bool ScriptObject::Validate() {
    lua_State* L = ScriptManager::GetState();
    if (!L || mTableRef == -1) return false;
    lua_checkstack(L, 2);
    lua_rawgeti(L, LUA_REGISTRYINDEX, mTableRef);
    ScriptManager::PushScriptObjectKey(L);
    lua_rawget(L, -2);
    const bool valid = lua_type(L, -1) == LUA_TUSERDATA;
    lua_pop(L, 2);
    return valid;
}

String ScriptObject::GetObjectLabel() const {
    if (!mpType) return String();
    if (mpType == InfoType() && mpObject) {
        const MetaClassDescription* resource = static_cast<HandleObjectInfo*>(mpObject)->mpClassDescription;
        return String("Handle<") + (resource ? resource->GetToolDescriptionName() : String()) + ">";
    }
    return mpType->GetToolDescriptionName();
}

void ScriptObject::ReportGetObjectError() {
    if (ScriptManager::smpExecutingState) ReportScriptError();
}

void* ScriptObject::HandleObjectOf(HandleObjectInfo* info) {
    info->mLastUsedFrame.store(HandleObjectInfo::smCurrentFrame.load());
    if (info->mpObject.load() == nullptr && info->mObjectName != Symbol()) info->EnsureIsLoaded();
    return info->mpObject.load();
}

Ptr<ScriptObject> ScriptObject::FindScriptObject(void* object) {
    if (!object) return Ptr<ScriptObject>();
    auto& map = ObjectMap();
    auto found = map.find(object);
    return found == map.end() ? Ptr<ScriptObject>() : Ptr<ScriptObject>(found->second);
}

// ---- ScriptManager's side.

void ScriptManager::ReportScriptError() {
    ConsoleBase::SetTags(0, "ScriptError");
}

Ptr<ScriptObject> ScriptManager::RetrieveScriptObject(void* object, const MetaClassDescription* type) {
    if (!object) return Ptr<ScriptObject>();
    if (Ptr<ScriptObject> found = ScriptObject::FindScriptObject(object)) return found;
    return CreateScriptObject(object, type);
}

Ptr<ScriptObject> ScriptManager::CreateScriptObject(void* object, const MetaClassDescription* type) {
    auto* record = new ScriptObject;
    record->LinkInto(ScriptObject::msObjectList, ScriptObject::eInLiveList);
    record->SetObjectPtr(object, type);
    return Ptr<ScriptObject>(record);
}

Ptr<ScriptObject> ScriptManager::FindScriptObject(void* object) {
    return ScriptObject::FindScriptObject(object);
}

void ScriptManager::ReleaseScriptObject(ScriptObject* record) {
    if (!record) return;
    lua_State* L = GetState();
    if (record->mTableRef != -1 && L) {
        record->PushTable(L, true);
        record->SetTableToGarbageCollect(L, true);
        lua_pop(L, 1);
    } else if (record->mFlags & ScriptObject::eReleased) {
        record->SetTableToGarbageCollect(L, false);
    } else {
        delete record;
    }
}

void ScriptManager::ReleaseScriptObject(ScriptObject* record, lua_State* L, int) {
    if (record) record->SetTableToGarbageCollect(L, false);
}

void ScriptManager::DestroyScriptObject(ScriptObject* record) {
    delete record;
}

bool ScriptManager::IsScriptObject(lua_State* L, int index) {
    if (!lua_istable(L, index)) return false;
    index = lua_absindex(L, index);
    PushScriptObjectKey(L);
    lua_rawget(L, index);  // raw, as GetScriptObject reads it: no script metamethod runs from here
    const bool is = lua_type(L, -1) == LUA_TUSERDATA;
    lua_pop(L, 1);
    return is;
}

Ptr<ScriptObject> ScriptManager::GetScriptObject(lua_State* L, int index, bool quietWhenMissing) {
    const int type = lua_type(L, index);
    if (type == LUA_TNIL) return Ptr<ScriptObject>();
    if (type != LUA_TTABLE) {
        ReportScriptError();
        return Ptr<ScriptObject>();
    }
    index = lua_absindex(L, index);
    lua_checkstack(L, 4);
    PushScriptObjectKey(L);
    lua_rawget(L, index);
    Ptr<ScriptObject> record;
    if (lua_isnil(L, -1)) {
        if (!quietWhenMissing) ReportScriptError();
    } else if (ScriptObject** slot = EngineUserdataSlot(L, -1); slot && *slot) {
        record = *slot;
    } else {
        // A forged field (a foreign userdata, a value of another kind) or a record that has died.
        ReportScriptError();
    }
    lua_pop(L, 1);
    return record;
}

int ScriptManager::ScriptObjectHasBeenGarbageCollected(lua_State* L) {
    auto** slot = SlotOf(L, 1);
    if (!slot || !*slot) return 0;
    ScriptObject* record = *slot;
    *slot = nullptr;
    if (record->mpUserdataSlot == slot) record->mpUserdataSlot = nullptr;
    record->OnGarbageCollect();
    delete record;
    return 0;
}

void ScriptManager::CreateScriptObjectMetatables(lua_State* L) {
    // The "__ScriptObject" userdata's two metatables: both hide themselves from scripts.
    luaL_newmetatable(L, kLiveUserdataMeta);
    lua_pushcfunction(L, &LiveUserdataCollected);
    lua_setfield(L, -2, "__gc");
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
    sLiveMetaRef = luaL_ref(L, LUA_REGISTRYINDEX);
    luaL_newmetatable(L, kReleasedUserdataMeta);
    lua_pushcfunction(L, &ScriptManager::ScriptObjectHasBeenGarbageCollected);
    lua_setfield(L, -2, "__gc");
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
    sReleasedMetaRef = luaL_ref(L, LUA_REGISTRYINDEX);
    // The tables' metatables; their metamethods come with the value conversions.
    for (const char* name : {"ScriptObjectMetaTable", "PropertySetMetaTable", "ContainerMetaTable"}) {
        luaL_newmetatable(L, name);
        lua_pop(L, 1);
    }
}

void ScriptManager::ReleaseScriptObjectMetatables(lua_State* L) {
    luaL_unref(L, LUA_REGISTRYINDEX, sLiveMetaRef);
    luaL_unref(L, LUA_REGISTRYINDEX, sReleasedMetaRef);
    sLiveMetaRef = LUA_NOREF;
    sReleasedMetaRef = LUA_NOREF;
}

void ScriptManager::DeleteAllScriptObjects() {
    while (ScriptObject* oldest = ScriptObject::msObjectList.mpOldest) delete oldest;
}

void ScriptManager::DeleteGarbageCollectedScriptObjects() {
    while (ScriptObject* oldest = ScriptObject::msGarbageCollectedObjectList.mpOldest) delete oldest;
}

namespace {

// The size of one pooled record, the unit scripts count the pool in.
constexpr int64_t kPooledScriptObjectBytes = 40;

int PoolObjects(int64_t bytes) {
    return static_cast<int>(bytes / kPooledScriptObjectBytes);
}

}  // namespace

int ScriptManager::LuaGetTotalPoolObjects() {
    GPool* pool = ScriptObject::GetPool();
    return pool ? PoolObjects(pool->GetNumPooledBytes()) : 0;
}

int ScriptManager::LuaGetRemainingPoolObjects() {
    GPool* pool = ScriptObject::GetPool();
    return pool ? PoolObjects(pool->GetNumPooledBytes() - pool->GetNumAllocatedBytes()) : 0;
}
