// Script functions for path pieces, symbol comparison and UTF-8 text, and the engine's additions to the
// global table "table" (find, contains, getn).
//
// The functions work on the bytes of their Lua arguments in place and hold no C++ object while they push,
// so a memory error raised by a push unwinds nothing of ours.
#include <lua.hpp>

#include <cstring>

#include "script/LuaFunctionRegistration.h"
#include "script/ScriptManager.h"

LuaFunctionCollection gLuaCollectionLuaString;
LuaFunctionCollection gLuaCollectiontable("table");

namespace {

// A text argument: numbers as their text, anything else empty; bytes after an embedded NUL are not seen.
size_t TextArgument(lua_State* L, int index, const char*& text) {
    text = lua_type(L, index) == LUA_TSTRING || lua_type(L, index) == LUA_TNUMBER ? lua_tolstring(L, index, nullptr)
                                                                                 : nullptr;
    if (!text) text = "";
    return std::strlen(text);
}

// Replaces the whole stack by the bytes [text, text + length) of a string still on it.
int ReturnBytes(lua_State* L, const char* text, size_t length) {
    lua_pushlstring(L, text, length);
    lua_replace(L, 1);
    lua_settop(L, 1);
    return 1;
}

// Bytes taken by the UTF-8 character whose lead byte is given (1 for anything that is not a lead byte).
size_t Utf8Step(unsigned char lead) {
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 1;
}

size_t Utf8Count(const char* text, size_t length) {
    size_t count = 0;
    for (size_t at = 0; at < length; at += Utf8Step(static_cast<unsigned char>(text[at]))) ++count;
    return count;
}

int luaStringPath(lua_State* L) {
    lua_settop(L, 1);
    const char* text;
    TextArgument(L, 1, text);
    const char* cut = std::strrchr(text, '\\');
    if (!cut) cut = std::strrchr(text, '/');
    return ReturnBytes(L, text, cut ? static_cast<size_t>(cut - text) + 1 : 0);
}

int luaStringFilename(lua_State* L) {
    lua_settop(L, 1);
    const char* text;
    const size_t length = TextArgument(L, 1, text);
    const char* cut = std::strrchr(text, '!');
    if (!cut) cut = std::strrchr(text, '\\');
    if (!cut) cut = std::strrchr(text, '/');
    const char* start = cut ? cut + 1 : text;
    return ReturnBytes(L, start, length - static_cast<size_t>(start - text));
}

int luaSymbolStringCompare(lua_State* L) {
    lua_settop(L, 2);
    const Symbol symbol = ScriptManager::PopSymbol(L, 1);
    const char* text;
    TextArgument(L, 2, text);
    const bool equal = symbol == Symbol(text);
    lua_settop(L, 0);
    lua_pushboolean(L, equal);
    return 1;
}

int luaSymbolCompare(lua_State* L) {
    lua_settop(L, 2);
    const bool equal = ScriptManager::PopSymbol(L, 1) == ScriptManager::PopSymbol(L, 2);
    lua_settop(L, 0);
    lua_pushboolean(L, equal);
    return 1;
}

int luaUTF8Length(lua_State* L) {
    lua_settop(L, 1);
    const char* text;
    const size_t length = TextArgument(L, 1, text);
    const size_t count = Utf8Count(text, length);
    lua_settop(L, 0);
    lua_pushinteger(L, static_cast<lua_Integer>(count));
    return 1;
}

int luaUTF8Truncate(lua_State* L) {
    lua_settop(L, 2);
    const char* text;
    const size_t length = TextArgument(L, 1, text);
    const lua_Integer count = lua_tointegerx(L, 2, nullptr);
    if (count <= 0) return ReturnBytes(L, text, 0);
    if (static_cast<size_t>(count) >= Utf8Count(text, length)) return ReturnBytes(L, text, length);
    size_t at = 0;
    for (lua_Integer i = 0; i < count; ++i) at += Utf8Step(static_cast<unsigned char>(text[at]));
    return ReturnBytes(L, text, at);
}

// Leaves the key of the first field of table 1 whose value equals argument 2 on the stack top and
// returns true, or returns false with nothing pushed. Without a second argument nothing is equal.
bool FindValue(lua_State* L) {
    if (lua_gettop(L) < 2) return false;
    lua_pushnil(L);
    while (lua_next(L, 1)) {
        if (lua_compare(L, -1, 2, LUA_OPEQ)) {
            lua_pop(L, 1);
            return true;
        }
        lua_pop(L, 1);
    }
    return false;
}

int luafind(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    if (!FindValue(L)) lua_pushnil(L);
    return 1;
}

int luacontains(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    const bool found = FindValue(L);
    if (found) lua_pop(L, 1);
    lua_pushboolean(L, found);
    return 1;
}

int luagetn(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_pushinteger(L, static_cast<lua_Integer>(lua_rawlen(L, 1)));
    return 1;
}

}  // namespace

LuaFunctionRegObject luaStringPathRegObject(gLuaCollectionLuaString, luaStringPath, "StringPath");
LuaFunctionRegObject luaStringFilenameRegObject(gLuaCollectionLuaString, luaStringFilename, "StringFilename");
LuaFunctionRegObject luaSymbolStringCompareRegObject(gLuaCollectionLuaString, luaSymbolStringCompare,
                                                     "SymbolStringCompare");
LuaFunctionRegObject luaSymbolCompareRegObject(gLuaCollectionLuaString, luaSymbolCompare, "SymbolCompare");
LuaFunctionRegObject luaUTF8LengthRegObject(gLuaCollectionLuaString, luaUTF8Length, "UTF8Length");
LuaFunctionRegObject luaUTF8TruncateRegObject(gLuaCollectionLuaString, luaUTF8Truncate, "UTF8Truncate");
LuaFunctionRegObject luafindRegObject(gLuaCollectiontable, luafind, "find");
LuaFunctionRegObject luacontainsRegObject(gLuaCollectiontable, luacontains, "contains");
LuaFunctionRegObject luagetnRegObject(gLuaCollectiontable, luagetn, "getn");
