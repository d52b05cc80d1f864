#include "script/ScriptUserdata.h"

#include <lua.hpp>

#include <cstring>

void* NewScriptUserdata(lua_State* L, ScriptUserdataKind kind, size_t size) {
    auto* block = static_cast<unsigned char*>(lua_newuserdata(L, sizeof(ScriptUserdataHeader) + size));
    const ScriptUserdataHeader header{kind, 0};
    std::memcpy(block, &header, sizeof header);
    std::memset(block + sizeof header, 0, size);
    return block + sizeof header;
}

void* ToScriptUserdata(lua_State* L, int index, ScriptUserdataKind kind, size_t size) {
    if (lua_type(L, index) != LUA_TUSERDATA || lua_rawlen(L, index) != sizeof(ScriptUserdataHeader) + size)
        return nullptr;
    auto* block = static_cast<unsigned char*>(lua_touserdata(L, index));
    ScriptUserdataHeader header;
    std::memcpy(&header, block, sizeof header);
    return header.mKind == kind ? block + sizeof header : nullptr;
}
