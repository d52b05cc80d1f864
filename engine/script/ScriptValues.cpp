// The Lua forms of the engine's plain value types, and the functions that push and read them.

#include <lua.hpp>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "foundation/math/Color.h"
#include "foundation/math/Polar.h"
#include "foundation/math/Quaternion.h"
#include "foundation/math/Vector.h"
#include "core/GameEngine.h"
#include "foundation/text/StringUtils.h"
#include "reflection/Console.h"
#include "reflection/MetaClassDescription_Typed.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleBase.h"
#include "resource/HandleObjectInfo.h"
#include "resource/ResourceConcreteLocation.h"
#include "resource/StartupFiles.h"
#include "scene/Agent.h"
#include "script/ScriptFinalizers.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"
#include "script/ScriptStoredValues.h"
#include "script/ScriptUserdata.h"

namespace {

const char* const kVector3Meta = "Vector3";
const char* const kSymbolMeta = "SymbolMetaTable";

// The two userdata metatables, by registry reference. They dress the values for scripts; what a
// userdata is comes from its kind header alone (ScriptUserdata.h).
int sVector3Metatable = LUA_NOREF;
int sSymbolMetatable = LUA_NOREF;
// A Vector3 userdata holds exactly the three floats, and GetVector3 hands out its payload as a Vector3.
static_assert(sizeof(Vector3) == 3 * sizeof(float));

// The table's own field under an interned key as a number; a missing or non-numeric field reads 0. The
// read is raw: a script's __index never runs from here, so it cannot raise past the engine objects of the
// callers (conversions into constructed temporaries, calls from outside any protected call).
float FieldNumber(lua_State* L, int table, ScriptManager::Key key) {
    ScriptManager::PushKey(L, key);
    lua_rawget(L, table);
    const float value = static_cast<float>(lua_tonumberx(L, -1, nullptr));
    lua_pop(L, 1);
    return value;
}

// Sets a field of the new table on top of L.
void SetFieldNumber(lua_State* L, ScriptManager::Key key, double value) {
    ScriptManager::PushKey(L, key);
    lua_pushnumber(L, value);
    lua_rawset(L, -3);
}

bool IsTextOrNumber(lua_State* L, int index) {
    const int type = lua_type(L, index);
    return type == LUA_TSTRING || type == LUA_TNUMBER;
}

}  // namespace

String ScriptManager::ArgumentText(lua_State* L, int index) {
    size_t length = 0;
    const char* text = lua_tolstring(L, index, &length);
    return text ? String(text, length) : String();
}

int32_t ScriptManager::NumberToInt32(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(value);
}

int ScriptManager::PushVector3(lua_State* L, const Vector3& v) {
    lua_checkstack(L, 2);
    auto* data = static_cast<float*>(NewScriptUserdata(L, ScriptUserdataKind::eVector3, 3 * sizeof(float)));
    data[0] = v.x;
    data[1] = v.y;
    data[2] = v.z;
    lua_rawgeti(L, LUA_REGISTRYINDEX, sVector3Metatable);
    ScriptFinalizers::SetMetatable(L, -2);
    return lua_gettop(L);
}

int ScriptManager::PushVector2(lua_State* L, const Vector2& v) {
    lua_checkstack(L, 3);
    lua_createtable(L, 0, 2);
    SetFieldNumber(L, eKey_X, v.x);
    SetFieldNumber(L, eKey_Y, v.y);
    return lua_gettop(L);
}

int ScriptManager::PushColor(lua_State* L, const Color& c) {
    lua_checkstack(L, 3);
    lua_createtable(L, 0, 4);
    SetFieldNumber(L, eKey_R, c.r);
    SetFieldNumber(L, eKey_G, c.g);
    SetFieldNumber(L, eKey_B, c.b);
    SetFieldNumber(L, eKey_A, c.a);
    return lua_gettop(L);
}

int ScriptManager::PushPolar(lua_State* L, const Polar& p) {
    lua_checkstack(L, 3);
    lua_createtable(L, 0, 3);
    SetFieldNumber(L, eKey_R, p.mR);
    SetFieldNumber(L, eKey_Yaw, p.mTheta);
    SetFieldNumber(L, eKey_Pitch, p.mPhi);
    return lua_gettop(L);
}

int ScriptManager::PushRangeFloat(lua_State* L, const TRange<float>& r) {
    lua_checkstack(L, 3);
    lua_createtable(L, 0, 2);
    SetFieldNumber(L, eKey_Min, r.min);
    SetFieldNumber(L, eKey_Max, r.max);
    return lua_gettop(L);
}

int ScriptManager::PushQuaternion(lua_State* L, const Quaternion& q) {
    lua_checkstack(L, 3);
    lua_createtable(L, 0, 4);
    SetFieldNumber(L, eKey_X, q.x);
    SetFieldNumber(L, eKey_Y, q.y);
    SetFieldNumber(L, eKey_Z, q.z);
    SetFieldNumber(L, eKey_W, q.w);
    return lua_gettop(L);
}

void ScriptManager::PushSymbol(lua_State* L, const Symbol& s) {
    lua_checkstack(L, 2);
    auto* data = static_cast<uint64_t*>(NewScriptUserdata(L, ScriptUserdataKind::eSymbol, sizeof(uint64_t)));
    *data = s.GetCRC();
    lua_rawgeti(L, LUA_REGISTRYINDEX, sSymbolMetatable);
    ScriptFinalizers::SetMetatable(L, -2);
}

int ScriptManager::PushDlgObjID(lua_State* L, const Symbol& idValue) {
    char text[48];
    std::snprintf(text, sizeof text, "%s%" PRIu64, msDlgObjIDPrefix.c_str(), idValue.GetCRC());
    lua_pushstring(L, text);
    return lua_gettop(L);
}

int ScriptManager::PushHandle(lua_State* L, HandleBase& handle) {
    HandleBase held(handle.GetHandleObjectInfo());  // keeps the record while its table is made
    HandleObjectInfo* info = held.GetHandleObjectInfo();
    if (!info) {
        lua_pushnil(L);
        return 0;
    }
    ScriptObject* record =
        RetrieveScriptObject(info, MetaClassDescription_Typed<HandleObjectInfo>::GetMetaClassDescription()).get();
    if (record == nullptr) return 0;
    record->PushTable(L, false);
    return 1;
}

template <>
int ScriptManager::PushHandle<PropertySet>(lua_State* L, Handle<PropertySet>& handle) {
    if (!handle.GetHandleObjectInfo()) return 0;
    return PushHandle(L, static_cast<HandleBase&>(handle));
}

Vector3* ScriptManager::GetVector3(lua_State* L, int index) {
    // Most values handed here are Vector3s already.
    if (void* data = ToScriptUserdata(L, index, ScriptUserdataKind::eVector3, 3 * sizeof(float)))
        return static_cast<Vector3*>(data);
    index = lua_absindex(L, index);
    lua_checkstack(L, 4);
    if (IsTextOrNumber(L, index)) {
        Vector3 v(0, 0, 0);
        v.FromString(ScriptManager::ArgumentText(L, index));
        PushVector3(L, v);
        lua_replace(L, index);
    } else if (lua_istable(L, index)) {
        const Vector3 v(FieldNumber(L, index, eKey_X), FieldNumber(L, index, eKey_Y), FieldNumber(L, index, eKey_Z));
        PushVector3(L, v);
        lua_replace(L, index);
    }
    if (void* data = ToScriptUserdata(L, index, ScriptUserdataKind::eVector3, 3 * sizeof(float)))
        return static_cast<Vector3*>(data);
    ReportScriptError();
    return nullptr;
}

bool ScriptManager::PopVector3(lua_State* L, int index, Vector3& out) {
    const float* data = reinterpret_cast<const float*>(GetVector3(L, index));
    if (!data) return false;
    out = Vector3(data[0], data[1], data[2]);
    return true;
}

bool ScriptManager::IsVector3(lua_State* L, int index) {
    return ToScriptUserdata(L, index, ScriptUserdataKind::eVector3, 3 * sizeof(float)) != nullptr;
}

bool ScriptManager::PopVector2(lua_State* L, int index, Vector2& out) {
    index = lua_absindex(L, index);
    if (lua_istable(L, index)) {
        out = Vector2(FieldNumber(L, index, eKey_X), FieldNumber(L, index, eKey_Y));
        return true;
    }
    const float* data = reinterpret_cast<const float*>(GetVector3(L, index));
    if (!data) return false;
    out = Vector2(data[0], data[1]);
    return true;
}

bool ScriptManager::PopColor(lua_State* L, int index, Color& out) {
    index = lua_absindex(L, index);
    if (!lua_istable(L, index)) {
        ReportScriptError();
        return false;
    }
    out.r = FieldNumber(L, index, eKey_R);
    out.g = FieldNumber(L, index, eKey_G);
    out.b = FieldNumber(L, index, eKey_B);
    out.a = FieldNumber(L, index, eKey_A);
    return true;
}

bool ScriptManager::PopPolar(lua_State* L, int index, Polar& out) {
    index = lua_absindex(L, index);
    if (!lua_istable(L, index)) {
        ReportScriptError();
        return false;
    }
    out.mR = FieldNumber(L, index, eKey_R);
    out.mTheta = FieldNumber(L, index, eKey_Yaw);
    out.mPhi = FieldNumber(L, index, eKey_Pitch);
    return true;
}

bool ScriptManager::PopRangeFloat(lua_State* L, int index, TRange<float>& out) {
    index = lua_absindex(L, index);
    if (!lua_istable(L, index)) {
        ReportScriptError();
        return false;
    }
    out.min = FieldNumber(L, index, eKey_Min);
    out.max = FieldNumber(L, index, eKey_Max);
    return true;
}

bool ScriptManager::PopQuaternion(lua_State* L, int index, Quaternion& out) {
    index = lua_absindex(L, index);
    if (IsTextOrNumber(L, index)) {
        out.FromString(ScriptManager::ArgumentText(L, index));
        return true;
    }
    if (!lua_istable(L, index)) {
        ReportScriptError();
        return false;
    }
    out.x = FieldNumber(L, index, eKey_X);
    out.y = FieldNumber(L, index, eKey_Y);
    out.z = FieldNumber(L, index, eKey_Z);
    out.w = FieldNumber(L, index, eKey_W);
    return true;
}

namespace {
const uint64_t* SymbolHash(lua_State* L, int index) {
    return static_cast<const uint64_t*>(
        ToScriptUserdata(L, index, ScriptUserdataKind::eSymbol, sizeof(uint64_t)));
}
}  // namespace

bool ScriptManager::IsSymbol(lua_State* L, int index) {
    return SymbolHash(L, index) != nullptr;
}

Symbol ScriptManager::PopSymbol(lua_State* L, int index) {
    // A text (the common case) is hashed where Lua keeps it: the symbol stops at a NUL inside it.
    if (IsTextOrNumber(L, index)) {
        const char* text = lua_tolstring(L, index, nullptr);
        return Symbol(text != nullptr ? text : "");
    }
    if (const uint64_t* hash = SymbolHash(L, index)) {
        Symbol s;
        s.SetCRC(*hash);
        return s;
    }
    ReportScriptError();
    return Symbol();
}

void ScriptManager::PopDlgObjIdentifier(lua_State* L, int index, Symbol& idValue, Symbol& name) {
    String text;
    if (IsTextOrNumber(L, index)) {
        text = ScriptManager::ArgumentText(L, index);
    } else if (const uint64_t* hash = SymbolHash(L, index)) {
        name.SetCRC(*hash);
        return;
    }
    const size_t prefixLength = msDlgObjIDPrefix.size();
    if (text.size() >= prefixLength && std::memcmp(text.c_str(), msDlgObjIDPrefix.c_str(), prefixLength) == 0) {
        for (String::size_type at; (at = text.find(msDlgObjIDPrefix)) != String::npos;)
            text.erase(at, static_cast<String::size_type>(prefixLength));
        idValue.SetCRC(StringUtils::Parse_uint64(text.c_str(), 10));
        return;
    }
    if (!StringUtils::IsGUID(text)) name = Symbol(text.c_str());
}

int ScriptManager::PopKeyMode(lua_State* L, int index) {
    if (lua_isnumber(L, index)) {
        const int32_t n = NumberToInt32(lua_tonumberx(L, index, nullptr));
        if (n >= 0 && n <= 3) return n + 1;
    }
    ReportScriptError();
    return 0;
}

void ScriptManager::CreateValueMetatables(lua_State* L) {
    // Their operators come with the engine-value metatables; the names identify the userdata forms.
    // (The names stay in the registry too, as luaL_checkudata and scripts' tools expect.)
    luaL_newmetatable(L, kVector3Meta);
    sVector3Metatable = luaL_ref(L, LUA_REGISTRYINDEX);
    luaL_newmetatable(L, kSymbolMeta);
    sSymbolMetatable = luaL_ref(L, LUA_REGISTRYINDEX);
    FillValueMetatables(L);
}

namespace {

// The set behind a handle: its last-used frame stamped, loaded on demand; null when it cannot be.
PropertySet* SetOf(const Handle<PropertySet>& handle) {
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    if (!info) return nullptr;
    info->mLastUsedFrame.store(HandleObjectInfo::smCurrentFrame.load());
    if (info->mpObject.load() == nullptr && info->mObjectName != Symbol()) info->EnsureIsLoaded();
    return static_cast<PropertySet*>(info->mpObject.load());
}

// The start-only preference keys with their texts, for the line a refusal prints. A subsystem may name
// them from a worker thread (the back end is taken on first use when nothing took it at start).
struct StartOnlyKeys {
    std::mutex mLock;
    std::vector<std::pair<Symbol, const char*>> mKeys;  // the texts live as long as the program
};

StartOnlyKeys& StartOnlyPreferences() {
    static auto* keys = new StartOnlyKeys();
    return *keys;
}

}  // namespace

void ScriptManager::AddStartOnlyPreference(const char* key) {
    const Symbol symbol(key);
    StartOnlyKeys& keys = StartOnlyPreferences();
    std::lock_guard<std::mutex> hold(keys.mLock);
    for (const auto& [known, text] : keys.mKeys)
        if (known == symbol) return;
    keys.mKeys.emplace_back(symbol, key);
}

namespace {

// The first start-only key that `holds` answers true for; null for none.
template <class Holds>
const char* FindStartOnlyKey(Holds holds) {
    StartOnlyKeys& keys = StartOnlyPreferences();
    std::lock_guard<std::mutex> hold(keys.mLock);
    for (const auto& [known, text] : keys.mKeys)
        if (holds(known)) return text;
    return nullptr;
}

// Whether a set is one the engine preferences are read from: the master set, a set it inherits from (the
// project's and the game's preferences), or the set of one of the engine's files or of a file start-up reads
// wherever it was loaded from (a handle a script asked for by the preference file's name).
bool IsPreferenceSource(const PropertySet* set) {
    if (set == nullptr) return false;
    PropertySet* master = GameEngine::GetPreferences();
    if (set == master) return true;
    // A set with no record of its own is no file's and no set's parent (parents are held by their records).
    HandleObjectInfo* info = set->GetHandleObjectInfo();
    if (info == nullptr) return false;
    if (ResourceConcreteLocation::IsEngineFileSymbol(info->mObjectName) ||
        StartupFiles::IsStartupFileSymbol(info->mObjectName))
        return true;
    if (master == nullptr) return false;
    Handle<PropertySet> own;
    own.SetObject(info);
    return master->IsMyParent(own, true);
}

bool RefuseWith(const char* key, const char* function) {
    if (key == nullptr) return false;
    Console_Printf("%s: refused \"%s\": it is read from the preference files at start; scripts do not change it\n",
                   function, key);
    return true;
}

}  // namespace

bool ScriptManager::RefuseStartOnlyPreference(const PropertySet* set, const Symbol& key, const char* function) {
    if (set == nullptr) return false;
    const char* named = FindStartOnlyKey([&key](const Symbol& known) { return known == key; });
    return named != nullptr && IsPreferenceSource(set) && RefuseWith(named, function);
}

bool ScriptManager::RefuseStartOnlyPreferenceImport(const PropertySet* set, PropertySet& source,
                                                    bool withParents, const char* function) {
    if (set == nullptr) return false;
    const char* named = FindStartOnlyKey([&](const Symbol& known) { return source.ExistKey(known, withParents); });
    return named != nullptr && IsPreferenceSource(set) && RefuseWith(named, function);
}

int ScriptManager::PushPropertyValue(lua_State* L, const Handle<PropertySet>& handle, const Symbol& key,
                                     bool report) {
    PropertySet* set = SetOf(handle);
    PropertySet::KeyInfo* info = nullptr;
    PropertySet* holder = nullptr;
    if (set) set->GetKeyInfo(key, info, holder, PropertySet::eKeySearchParents);
    const MetaClassDescription* type = info ? info->mValue.GetType() : nullptr;
    if (!type) {
        if (report) ConsoleBase::SetTags(0, "ScriptOutput");
        lua_pushnil(L);
        return lua_gettop(L);
    }
    Ptr<ScriptObject> record = PushObject(L, info->mValue.GetDataPtr(), type);
    // A value kept in the set (a structure, a container) is unbound when the set goes or the key's
    // value is replaced.
    if (record && holder && record->mpObject != nullptr &&
        record->mpType != MetaClassDescription_Typed<HandleObjectInfo>::GetMetaClassDescription()) {
        Handle<PropertySet> own = holder->GetHandle();
        record->AnchorTo(own.GetHandleObjectInfo(), MetaClassDescription_Typed<HandleObjectInfo>::GetMetaClassDescription());
    }
    if ((type->mClassFlags & eClassFlagContainer) && record && holder) {
        // The container's table keeps its holding set loaded, and the key is never dropped as redundant.
        info->mFlags.mFlags |= static_cast<int32_t>(PropertySet::KeyInfo::eScriptReference);
        Handle<PropertySet> own = holder->GetHandle();
        if (HandleObjectInfo* previous = record->mHandle.GetHandleObjectInfo()) previous->ModifyLockCount(-1);
        record->mHandle.SetObject(own.GetHandleObjectInfo());
        if (HandleObjectInfo* next = record->mHandle.GetHandleObjectInfo()) next->ModifyLockCount(1);
    }
    return lua_gettop(L);
}

bool ScriptManager::SetPropertyValue(lua_State* L, const Handle<PropertySet>& handle, const Symbol& key, int index) {
    PropertySet* set = SetOf(handle);
    if (RefuseStartOnlyPreference(set, key, "PropertySet")) return false;
    if (!set || !set->ExistKey(key, true)) {
        if (ConsoleBase::pgCon) ConsoleBase::pgCon->mLevel = 0;
        return false;
    }
    if ((set->mPropertyFlags.mFlags & (0x10 | 0x80 | 0x200)) == 0) set->mPropertyFlags.mFlags |= 0x100;
    const MetaClassDescription* type = set->GetKeyMetaClassDescription(key);
    if (!type || lua_isnil(L, index)) return false;
    void* temporary = ::operator new(type->mClassSize);
    type->Construct(temporary);
    const bool converted = ToMetaDescribedObject(L, index, temporary, type);
    // What the script stores is charged to its memory budget and bounded per value and per set; a value
    // that does not fit is not stored (the calling function raises "not enough memory").
    const int64_t bytes = converted ? ScriptStoredValues::Measure(temporary, type, ScriptStoredValues::kMaxValueBytes) : 0;
    const bool admitted = converted && ScriptStoredValues::AdmitStore(set, key, bytes);
    if (admitted) {
        PropertySet::KeyInfo* info = nullptr;
        PropertySet* holder = nullptr;
        set->GetKeyInfo(key, info, holder, PropertySet::eKeyCreate);
        // Tables bound to the value being replaced (or to anything inside it) let go first.
        if (info && info->mValue.GetType()) UnbindScriptObjectsOf(info->mValue.GetDataPtr(), info->mValue.GetType());
        if (info) {
            info->SetValue(holder, temporary, type);
            info->SetScriptBytes(static_cast<uint32_t>(bytes));
        }
    } else if (!converted) {
        ReportScriptError();
    }
    type->Destroy(temporary);
    ::operator delete(temporary);
    return admitted;
}

ScriptThread* ScriptManager::CreateThread(const String& text) {
    lua_State* L = GetState();
    if (!L) return nullptr;
    // Source text only, as every load outside the shipped game data.
    if (luaL_loadbufferx(L, text.c_str(), text.size(), text.c_str(), "t") != LUA_OK) {
        lua_pop(L, 1);
        return nullptr;
    }
    return CreateThread(L, lua_gettop(L), 0);
}

namespace {

// The event table: code, type, x, y, controller, agent, agentName, set in that order.
void PushEventTable(lua_State* L, int code, int type, float x, float y, Agent* agent, int controller) {
    lua_checkstack(L, 4);
    lua_createtable(L, 0, 7);
    ScriptManager::PushKey(L, ScriptManager::eKey_Code);
    lua_pushinteger(L, code);
    lua_rawset(L, -3);
    ScriptManager::PushKey(L, ScriptManager::eKey_Type);
    lua_pushinteger(L, type);
    lua_rawset(L, -3);
    ScriptManager::PushKey(L, ScriptManager::eKey_X);
    lua_pushnumber(L, x);
    lua_rawset(L, -3);
    ScriptManager::PushKey(L, ScriptManager::eKey_Y);
    lua_pushnumber(L, y);
    lua_rawset(L, -3);
    ScriptManager::PushKey(L, ScriptManager::eKey_Controller);
    lua_pushinteger(L, controller);
    lua_rawset(L, -3);
    ScriptManager::PushKey(L, ScriptManager::eKey_Agent);
    if (agent) {
        ScriptManager::RetrieveScriptObject(agent, MetaClassDescription_Typed<Agent>::GetMetaClassDescription())
            ->PushTable(L, false);
    } else {
        lua_pushnil(L);
    }
    lua_rawset(L, -3);
    ScriptManager::PushKey(L, ScriptManager::eKey_AgentName);
    if (agent) {
        const String& name = agent->GetAgentName();
        lua_pushlstring(L, name.c_str(), name.size());
    } else {
        lua_pushstring(L, "");
    }
    lua_rawset(L, -3);
}

// handler[method] with the handler's own metamethods (a handler is often an instance whose methods come
// through __index); runs in a protected call, so a raising __index or a handler that is no table ends
// there.
int GetHandlerMethod(lua_State* L) {
    lua_gettable(L, 1);
    return 1;
}

}  // namespace

void ScriptManager::PushInputEvent(lua_State* L, int function, int code, int type, float x, float y, Agent* agent,
                                   int controller) {
    lua_checkstack(L, 3);
    lua_rawgeti(L, LUA_REGISTRYINDEX, function);
    const int index = lua_gettop(L);
    PushEventTable(L, code, type, x, y, agent, controller);
    // The function runs on the state it was pushed on.
    Execute(L, index);
    lua_settop(L, index - 1);
}

void ScriptManager::PushInputEventToHandler(lua_State* L, int code, int type, float x, float y, Agent* agent,
                                            int controller, int handler, const String& method) {
    lua_checkstack(L, 4);
    lua_rawgeti(L, LUA_REGISTRYINDEX, handler);
    const int table = lua_gettop(L);
    // Only a table is a handler: whatever else the reference holds is never indexed or called.
    if (!lua_istable(L, table)) {
        ReportScriptError();
        lua_settop(L, table - 1);
        return;
    }
    lua_pushcfunction(L, &GetHandlerMethod);
    lua_pushvalue(L, table);
    lua_pushlstring(L, method.c_str(), method.size());
    if (!VHPCall(L, 2, 1)) {
        ReportScriptError();
        lua_settop(L, table - 1);
        return;
    }
    // A handler without a function under the name skips the event, as an unresolved global does.
    if (!lua_isfunction(L, -1)) {
        lua_settop(L, table - 1);
        return;
    }
    lua_pushvalue(L, table);
    PushEventTable(L, code, type, x, y, agent, controller);
    Execute(L, table + 1);
    lua_settop(L, table - 1);
}
