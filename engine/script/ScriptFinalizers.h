#pragma once

struct lua_State;

// The finalizers (`__gc`) of a game's tables, run within the script budgets. Lua runs a finalizer inside
// its collector with hooks off, wherever the collection happens (any allocation, a lua_gc of the
// engine's, the state's close): no count hook could stop a loop there, and an error the finalizer raised
// outside a protected call would end the program. So Lua itself never marks a game's table for
// finalization. The scripts' setmetatable, and the engine's own for the metatables scripts can reach,
// give such a table a sentinel instead: an engine userdata kept alive by the table alone (a weak-keyed
// map from the table to it), whose own finalizer, engine code that raises nothing, only queues the
// table. The runtime's update runs the queue outside the collector, each finalizer as a script run of
// its own in a coroutine (both budgets, hooks on); once the queue has taken a time budget's worth in one
// update, the rest waits for the next. A table whose finalizer has been queued is not finalized again
// unless setmetatable gives it a metatable with `__gc` anew, as in Lua.
// At close (Close), the queue and then every finalizer lua_close calls run as one script run: a finalizer
// past the budget is stopped, those after it are skipped, and the close goes on.
// Main thread only.
class ScriptFinalizers {
public:
    // Makes the state's sentinel metatable, map and queue, and installs the scripts' setmetatable.
    static void Attach(lua_State* L);
    // lua_setmetatable(L, index) for a metatable a script may have reached (the metatable or nil on top,
    // popped): a `__gc` in it gives the value a sentinel rather than Lua's own mark.
    static void SetMetatable(lua_State* L, int index);
    // Runs queued finalizers until the queue is empty or a time budget has passed since the call.
    static void RunQueued(lua_State* L);
    // Runs the queue and closes the state, within one script run.
    static void Close(lua_State* L);
    // Finalizers queued and not yet run.
    static int Queued();

    // The scripts' setmetatable: Lua's (a table, a metatable or nil, a protected metatable refused).
    static int LuaSetMetatable(lua_State* L);
};
