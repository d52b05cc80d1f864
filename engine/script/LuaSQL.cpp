// Script functions of a database connection this platform does not have: they connect to nothing and keep
// the shapes of their results, so that scripts that call them run unchanged.
#include <lua.hpp>

#include "script/LuaFunctionRegistration.h"
#include "script/ScriptManager.h"

LuaFunctionCollection gLuaCollectionLuaSQL;

namespace {

// Its arguments back, then false: no connection was made.
int luaSQLConnect(lua_State* L) {
    lua_pushboolean(L, 0);
    return lua_gettop(L);
}

// Its arguments back.
int luaSQLDisconnect(lua_State* L) {
    return lua_gettop(L);
}

int luaSQLSetProjectName(lua_State* L) {
    static_cast<void>(ScriptManager::ArgumentText(L, 1));
    lua_settop(L, 0);
    return lua_gettop(L);
}

int luaSQLSetLanguage(lua_State* L) {
    lua_settop(L, 0);
    return lua_gettop(L);
}

}  // namespace

LuaFunctionRegObject luaSQLConnectRegObject(gLuaCollectionLuaSQL, luaSQLConnect, "SQLConnect");
LuaFunctionRegObject luaSQLDisconnectRegObject(gLuaCollectionLuaSQL, luaSQLDisconnect, "SQLDisconnect");
LuaFunctionRegObject luaSQLSetProjectNameRegObject(gLuaCollectionLuaSQL, luaSQLSetProjectName, "SQLSetProjectName");
LuaFunctionRegObject luaSQLSetLanguageRegObject(gLuaCollectionLuaSQL, luaSQLSetLanguage, "SQLSetLanguage");
