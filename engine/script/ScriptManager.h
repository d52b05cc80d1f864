#pragma once

#include <cstdint>

#include "foundation/math/Vector.h"
#include "foundation/text/String.h"

struct lua_State;
class LuaHeap;

// Owner of the engine's one Lua state. The state is built from nothing by Initialize (allocator,
// collector settings, replaced globals, registered script functions, interned keys, snippets) and
// rebuilt for every script load, so a load discards every global, thread and object of the previous
// state. Static members only. Main thread only.
class ScriptManager {
public:
    // Builds a fresh state (after Shutdown). loadEngineScript runs the preference-named engine script,
    // runSystemScript the system script after it.
    static void Initialize(bool runSystemScript, bool loadEngineScript);
    // Destroys the state and everything bound to it; safe without a state.
    static void Shutdown();
    // Releases the Lua heap's block (it otherwise lives until the program ends).
    static void ShutdownHeap();

    static bool IsInitialized() { return GetState() != nullptr; }
    // The state, or null while none exists.
    static lua_State* GetState();

    // Schedules a load for the next Update; a second call before it replaces the first.
    static void Load(const String& name, bool fromLoadGame);
    // The per-frame work: collector pressure, a pending load (which rebuilds the state), script threads.
    static void Update(float dt);
    // 1: a full collection. Otherwise collector steps, only under memory pressure, at most every third
    // of a second and for at most a thirtieth of a second.
    static void GarbageCollect(int mode);

    // Scripts named by the engine preferences.
    static void SetEngineScript();
    static void SetSystemScript();
    static void SetProjectScript();
    static void SetToolScript() {}

    // Registry references of the interned keys "x", "y" and "z".
    static int GetRefX();
    static int GetRefY();
    static int GetRefZ();

    // The fixed heap behind the Lua allocator.
    static LuaHeap& GetLuaHeap();

    // The coroutine being resumed right now, else null.
    static inline lua_State* smpExecutingState = nullptr;
    // The script to load at the next update (empty when none) and whether a saved game asked for it.
    static inline String smLoadFile;
    static inline bool smLoadFileFromLoadGame = false;
    // The last script that ran to its end through DoLoad.
    static inline String sMostRecentFile;
    // Bytes of Lua memory held in the general heap.
    static inline int64_t sLuaInMainHeap = 0;
    // The generator behind math.random.
    static inline Random::RandomNumberGenerator sRand;
};

// Thin stack helpers.
bool LuaIsNil(lua_State* L, int index);
bool LuaIsString(lua_State* L, int index);
const char* LuaToString(lua_State* L, int index);
