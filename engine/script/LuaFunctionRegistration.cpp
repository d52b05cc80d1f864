#include "script/LuaFunctionRegistration.h"

#include <lua.hpp>

#include "script/ScriptLimits.h"
#include "script/ScriptManager.h"

namespace {

// Every registered function is entered through here, its own address the closure's one value: the script
// limits' door (ScriptLimits::Entered) admits the call first and raises a refusal its stores noted after.
int EnterEngineFunction(lua_State* L) {
    const auto function = reinterpret_cast<lua_CFunction>(lua_touserdata(L, lua_upvalueindex(1)));
    ScriptLimits::AdmitCall(L);
    return ScriptLimits::AfterCall(L, function(L));
}

void PushEngineFunction(lua_State* L, lua_CFunction function) {
    lua_pushlightuserdata(L, reinterpret_cast<void*>(function));
    lua_pushcclosure(L, EnterEngineFunction, 1);
}

}  // namespace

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
        PushEngineFunction(L, mpFunction);
        lua_rawset(L, -3);
        lua_pop(L, 1);
    } else {
        PushEngineFunction(L, mpFunction);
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
