// A helper of the shell tests: makes a compiled Lua chunk as a game's tools would, with string.dump.
//   vh_lua_chunk_dump 'return string.dump(function() ... end)' OUT
// runs the source text in a plain Lua state of the engine's Lua library and writes the string it returns to
// OUT. Exits 1 with one line when the text fails or returns no string.
#include <lua.hpp>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s LUA_SOURCE OUT\n", argc > 0 ? argv[0] : "vh_lua_chunk_dump");
        return 2;
    }
    lua_State* L = luaL_newstate();
    if (L == nullptr) return 1;
    luaL_openlibs(L);
    int status = 1;
    size_t size = 0;
    if (luaL_loadstring(L, argv[1]) != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK) {
        std::fprintf(stderr, "vh_lua_chunk_dump: %s\n", lua_tostring(L, -1));
    } else if (const char* bytes = lua_type(L, -1) == LUA_TSTRING ? lua_tolstring(L, -1, &size) : nullptr) {
        std::FILE* out = std::fopen(argv[2], "wb");
        const bool written = out != nullptr && std::fwrite(bytes, 1, size, out) == size;
        if (out != nullptr && std::fclose(out) == 0 && written) status = 0;
        else std::fprintf(stderr, "vh_lua_chunk_dump: cannot write %s\n", argv[2]);
    } else {
        std::fprintf(stderr, "vh_lua_chunk_dump: the text returned no string\n");
    }
    lua_close(L);
    return status;
}
