#pragma once

#include <lua.hpp>

// Script functions that stand for features this platform does not have: they ignore their arguments and
// always answer the same. One function per kind of answer; a binding file lists its names in a table of
// records pointing at these.
enum class LuaFixedAnswer { eNothing, eNil, eFalse, eTrue, eZero, eEmptyString };

template <LuaFixedAnswer kAnswer>
int LuaAnswerFixed(lua_State* L) {
    lua_settop(L, 0);
    switch (kAnswer) {
        case LuaFixedAnswer::eNothing:
            break;
        case LuaFixedAnswer::eNil:
            lua_pushnil(L);
            break;
        case LuaFixedAnswer::eFalse:
            lua_pushboolean(L, 0);
            break;
        case LuaFixedAnswer::eTrue:
            lua_pushboolean(L, 1);
            break;
        case LuaFixedAnswer::eZero:
            lua_pushinteger(L, 0);
            break;
        case LuaFixedAnswer::eEmptyString:
            lua_pushlstring(L, "", 0);
            break;
    }
    return lua_gettop(L);
}
