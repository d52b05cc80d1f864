#include "script/LuaReference.h"

#include <lua.hpp>

#include "script/ScriptManager.h"

namespace {
// Pushes the slot table; false (nothing pushed) without one.
bool PushSlotTable(lua_State* L, int tableRef) {
    if (tableRef == -1 || !lua_checkstack(L, 2)) return false;
    lua_rawgeti(L, LUA_REGISTRYINDEX, tableRef);
    if (lua_istable(L, -1)) return true;
    lua_pop(L, 1);
    return false;
}
}  // namespace

bool LuaReference::SlotInUse(int32_t slot) {
    return sbInitialized && slot > 0 && static_cast<size_t>(slot) < sRefCounts.size() && sRefCounts[slot] > 0;
}

LuaReference::LuaReference(lua_State* L, int index) {
    if (lua_type(L, index) == LUA_TNIL) return;
    const int absolute = lua_absindex(L, index);
    mIndex = FreeListGet();
    if (mIndex != 0) RetainObject(L, mIndex, absolute);
}

LuaReference::LuaReference(const LuaReference& other) : mIndex(other.mIndex) {
    AddRef();
}

LuaReference& LuaReference::operator=(const LuaReference& other) {
    if (mIndex == other.mIndex) return *this;
    RemoveRef();
    mIndex = other.mIndex;
    AddRef();
    return *this;
}

void LuaReference::AddRef() {
    if (SlotInUse(mIndex)) ++sRefCounts[mIndex];
}

void LuaReference::RemoveRef() {
    if (!SlotInUse(mIndex)) return;
    if (--sRefCounts[mIndex] > 0) return;
    FreeListAdd(mIndex);
    if (lua_State* L = ScriptManager::GetState()) ReleaseObject(L, mIndex);
}

void LuaReference::Clear() {
    if (mIndex == 0) return;
    RemoveRef();
    mIndex = 0;
}

bool LuaReference::ClearIfNil(lua_State* L) {
    const bool nil = IsNil(L);
    if (nil) Clear();
    return nil;
}

void LuaReference::Push(lua_State* L) const {
    if (mIndex != 0 && PushSlotTable(L, sLuaReferenceTableRef)) {
        lua_rawgeti(L, -1, mIndex);
        lua_remove(L, -2);
        return;
    }
    lua_pushnil(L);
}

bool LuaReference::IsNil(lua_State* L) const {
    if (mIndex == 0) return true;
    Push(L);
    const bool nil = lua_type(L, -1) == LUA_TNIL;
    lua_pop(L, 1);
    return nil;
}

LuaReference LuaReference::GetFunction(lua_State* L, int index) {
    if (lua_isfunction(L, index)) return LuaReference(L, index);
    const char* name = lua_tolstring(L, index, nullptr);
    if (!name) return LuaReference();
    LuaRawGetGlobal(L, name);
    LuaReference reference = lua_isfunction(L, -1) ? LuaReference(L, -1) : LuaReference();
    lua_pop(L, 1);
    return reference;
}

int LuaReference::FreeListGet() {
    if (!sbInitialized) Initialize();
    const int32_t head = -sRefCounts[0];
    if (head != 0) {
        sRefCounts[0] = sRefCounts[head];
        sRefCounts[head] = 1;
        return head;
    }
    sRefCounts.push_back(1);
    return static_cast<int>(sRefCounts.size() - 1);
}

void LuaReference::FreeListAdd(int slot) {
    if (!sbInitialized || slot <= 0 || static_cast<size_t>(slot) >= sRefCounts.size()) return;
    sRefCounts[slot] = sRefCounts[0];
    sRefCounts[0] = -slot;
}

void LuaReference::RetainObject(lua_State* L, int slot, int index) {
    const int absolute = lua_absindex(L, index);
    if (!PushSlotTable(L, sLuaReferenceTableRef)) return;
    lua_pushvalue(L, absolute);
    lua_rawseti(L, -2, slot);
    lua_pop(L, 1);
}

void LuaReference::ReleaseObject(lua_State* L, int slot) {
    if (!PushSlotTable(L, sLuaReferenceTableRef)) return;
    lua_pushnil(L);
    lua_rawseti(L, -2, slot);
    lua_pop(L, 1);
}

int32_t LuaReference::GetSlotCount(int slot) {
    return SlotInUse(slot) ? sRefCounts[slot] : 0;
}

void LuaReference::Initialize() {
    if (sbInitialized) return;
    sRefCounts.clear();
    sRefCounts.push_back(0);
    sbInitialized = true;
}

void LuaReference::Shutdown() {
    sRefCounts.clear();
    sbInitialized = false;
}

void LuaReference::ScriptManagerInitialize(lua_State* L) {
    Initialize();
    lua_createtable(L, static_cast<int>(sRefCounts.size()), 0);
    sLuaReferenceTableRef = luaL_ref(L, LUA_REGISTRYINDEX);
}

void LuaReference::ScriptManagerShutdown(lua_State* L) {
    luaL_unref(L, LUA_REGISTRYINDEX, sLuaReferenceTableRef);
    sLuaReferenceTableRef = -1;
}
