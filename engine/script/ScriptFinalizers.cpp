#include "script/ScriptFinalizers.h"

#include <lua.hpp>

#include <cstdint>

#include "foundation/Metrics.h"
#include "script/ScriptLimits.h"

namespace {

// Registry keys, by address: the sentinels' metatable, the map from a table to its sentinel (weak keys:
// an ephemeron, so the sentinel lives exactly as long as its table), and the queue of tables whose
// sentinel has been collected, in the order they came.
char sSentinelMetatableKey;
char sSentinelMapKey;
char sQueueKey;

// The queue's slots: the next to run and the next free one.
int64_t sQueueHead = 1;
int64_t sQueueTail = 1;
// Set while Close runs: a sentinel collected then runs its finalizer at once, as nothing runs later.
bool sClosing = false;

void PushRegistryTable(lua_State* L, const void* key) {
    lua_rawgetp(L, LUA_REGISTRYINDEX, key);
}

// The value at `index` keeps a sentinel from now on, unless it has one (or the state has no map: a state
// the script manager did not build runs no game's finalizers).
void GiveSentinel(lua_State* L, int index) {
    PushRegistryTable(L, &sSentinelMapKey);
    const int map = lua_gettop(L);
    bool has = true;
    if (lua_istable(L, map)) {
        lua_pushvalue(L, index);
        lua_rawget(L, map);
        has = !lua_isnil(L, -1);
        lua_pop(L, 1);
    }
    if (!has) {
        lua_pushvalue(L, index);
        lua_newuserdata(L, 0);
        PushRegistryTable(L, &sSentinelMetatableKey);
        lua_setmetatable(L, -2);
        // A userdata's user value is a table: it holds the value the sentinel stands for.
        lua_createtable(L, 1, 0);
        lua_pushvalue(L, index);
        lua_rawseti(L, -2, 1);
        lua_setuservalue(L, -2);
        lua_rawset(L, map);
    }
    lua_pop(L, 1);
}

// Runs getmetatable(value).__gc(value) for the value at `index`, when that is a function, in a coroutine
// of its own (the collector that may be running turned the hooks of this state off, not of a new one).
// Nothing but the resume runs while the finalizer's run is open, so no error passes it.
void RunFinalizer(lua_State* L, int index) {
    index = lua_absindex(L, index);
    if (!lua_checkstack(L, 4) || !lua_getmetatable(L, index)) return;
    lua_pushliteral(L, "__gc");
    lua_rawget(L, -2);
    lua_remove(L, -2);
    if (!lua_isfunction(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    lua_State* coroutine = lua_newthread(L);
    lua_pushvalue(L, -2);
    lua_pushvalue(L, index);
    lua_xmove(L, coroutine, 2);
    {
        const ScriptLimits::Run run(coroutine, false);
        lua_resume(coroutine, L, 1);
    }
    lua_pop(L, 2);
}

// The sentinels' finalizer: the table it stood for loses it, and is queued (or finalized, in the close).
int SentinelCollected(lua_State* L) {
    lua_getuservalue(L, 1);
    if (!lua_istable(L, -1)) return 0;
    lua_rawgeti(L, -1, 1);
    const int value = lua_gettop(L);
    PushRegistryTable(L, &sSentinelMapKey);
    lua_pushvalue(L, value);
    lua_pushnil(L);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    if (sClosing) {
        if (!ScriptLimits::RunStopped()) RunFinalizer(L, value);
        return 0;
    }
    PushRegistryTable(L, &sQueueKey);
    lua_pushvalue(L, value);
    lua_rawseti(L, -2, static_cast<int>(sQueueTail));
    ++sQueueTail;
    return 0;
}

// Takes the next queued value out of the queue and runs its finalizer.
void RunNextQueued(lua_State* L) {
    PushRegistryTable(L, &sQueueKey);
    lua_rawgeti(L, -1, static_cast<int>(sQueueHead));
    lua_pushnil(L);
    lua_rawseti(L, -3, static_cast<int>(sQueueHead));
    if (++sQueueHead == sQueueTail) sQueueHead = sQueueTail = 1;
    RunFinalizer(L, -1);
    lua_pop(L, 2);
}

// Within the close's run, protected (its allocations may be refused there): the whole queue, until the
// run is stopped.
int RunQueueInClose(lua_State* L) {
    while (sQueueHead != sQueueTail && !ScriptLimits::RunStopped()) RunNextQueued(L);
    return 0;
}

}  // namespace

void ScriptFinalizers::Attach(lua_State* L) {
    sQueueHead = sQueueTail = 1;
    sClosing = false;
    lua_createtable(L, 0, 2);
    lua_pushcfunction(L, SentinelCollected);
    lua_setfield(L, -2, "__gc");
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
    lua_rawsetp(L, LUA_REGISTRYINDEX, &sSentinelMetatableKey);
    lua_createtable(L, 0, 0);
    lua_createtable(L, 0, 1);
    lua_pushliteral(L, "k");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &sSentinelMapKey);
    lua_createtable(L, 0, 0);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &sQueueKey);
    lua_pushglobaltable(L);
    lua_pushliteral(L, "setmetatable");
    lua_pushcfunction(L, &ScriptLimits::Entered<&LuaSetMetatable>);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

void ScriptFinalizers::SetMetatable(lua_State* L, int index) {
    index = lua_absindex(L, index);
    if (!lua_istable(L, -1)) {
        lua_setmetatable(L, index);
        return;
    }
    lua_pushliteral(L, "__gc");
    lua_pushvalue(L, -1);
    lua_rawget(L, -3);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 2);
        lua_setmetatable(L, index);
        return;
    }
    // Stack: metatable, "__gc", finalizer. Lua marks a value when its new metatable holds `__gc`, so the
    // field is away while the metatable is set. Nothing between the two writes allocates or collects,
    // so the field's slot is still there to take the finalizer back.
    const int metatable = lua_gettop(L) - 2;
    lua_pushvalue(L, -2);
    lua_pushnil(L);
    lua_rawset(L, metatable);
    lua_pushvalue(L, metatable);
    lua_setmetatable(L, index);
    lua_rawset(L, metatable);
    lua_pop(L, 1);
    GiveSentinel(L, index);
}

void ScriptFinalizers::RunQueued(lua_State* L) {
    if (sQueueHead == sQueueTail) return;
    const uint64_t start = TimeStamp::GetCoarseCycles();
    while (sQueueHead != sQueueTail && !ScriptLimits::PastTimeBudget(start, TimeStamp::GetCoarseCycles())) {
        // Outside a run nothing here is refused; the finalizer's own run is its coroutine's.
        RunNextQueued(L);
    }
}

void ScriptFinalizers::Close(lua_State* L) {
    {
        const ScriptLimits::Run run(L, false);
        lua_pushcfunction(L, RunQueueInClose);
        if (lua_pcall(L, 0, 0, 0) != LUA_OK) lua_pop(L, 1);
        // From here finalizers run inside Lua's collector, where the hook must not start another collection.
        const ScriptLimits::InCollector collector;
        sClosing = true;
        lua_close(L);
    }
    sClosing = false;
    sQueueHead = sQueueTail = 1;
}

int ScriptFinalizers::Queued() {
    return static_cast<int>(sQueueTail - sQueueHead);
}

int ScriptFinalizers::LuaSetMetatable(lua_State* L) {
    const int type = lua_type(L, 2);
    luaL_checktype(L, 1, LUA_TTABLE);
    luaL_argcheck(L, type == LUA_TNIL || type == LUA_TTABLE, 2, "nil or table expected");
    if (luaL_getmetafield(L, 1, "__metatable")) return luaL_error(L, "cannot change a protected metatable");
    lua_settop(L, 2);
    SetMetatable(L, 1);
    return 1;
}
