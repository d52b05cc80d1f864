#include "script/LuaFunctionRegistration.h"

#include <lua.hpp>

#include "script/ScriptManager.h"

LuaFunctionRegObject::LuaFunctionRegObject(LuaFunctionCollection& collection, lua_CFunction function,
                                           const char* name)
    : mpName(name), mpFunction(function), mpNext(collection.mpFirst) {
    collection.mpFirst = this;
}

void LuaFunctionRegObject::Register(const char* tableName) const {
    lua_State* L = ScriptManager::GetState();
    if (!L) return;
    if (tableName) {
        LuaRawGetGlobal(L, tableName);
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            return;
        }
        lua_pushstring(L, mpName);
        lua_pushcclosure(L, mpFunction, 0);
        lua_rawset(L, -3);
        lua_pop(L, 1);
    } else {
        lua_pushcclosure(L, mpFunction, 0);
        LuaRawSetGlobal(L, mpName);
    }
}

LuaFunctionCollection::LuaFunctionCollection(const char* tableName) : mpTableName(tableName) {
    mpNext = smpCollections;
    smpCollections = this;
}

void LuaFunctionCollection::Register() const {
    for (const LuaFunctionRegObject* record = mpFirst; record; record = record->mpNext)
        record->Register(mpTableName);
}

int luaKeepArguments(lua_State* L) { return lua_gettop(L); }
