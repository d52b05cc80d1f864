#pragma once

#include <cstdint>
#include <vector>

#include "foundation/math/Vector.h"
#include "foundation/text/String.h"

struct lua_State;
class Blowfish;
class LuaFunctionCollection;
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

    // Loads a script resource from the shipped game data and leaves one value on L: the chunk (status 0)
    // or the error (a rich error for a syntax error with a line, a message otherwise). Returns Lua's
    // status; 7 (file error) for a name no shipped location holds, a failed read, or content without
    // an enciphered-chunk marker. The only way a compiled chunk enters a state.
    static int LoadResource(lua_State* L, const char* name);
    // Loads and runs a script in the global state; true when it ran to its end. Records the script's
    // OnSetupAgent global (or -1) for agent set-up and remembers the name in sMostRecentFile.
    static bool DoLoad(const String& name);
    // Compiles source text held in memory (never a compiled chunk); true with the function on top of L,
    // false with nothing pushed. The text is its own chunk name.
    static bool LoadFunction(lua_State* L, const char* text, unsigned long size);

    // Writer side of the enciphered-chunk format: marks a compiled chunk ("\x1bLua") or four zero bytes
    // (source text follows) and enciphers bytes 4 onward in whole 8-byte blocks; a marked buffer keeps
    // its marker. DecryptPreserveHeader undoes it, turning a compiled-chunk marker back into "\x1bLua".
    static void EncryptInternal(void* buffer, unsigned n, const Blowfish& cipher);
    static void DecryptPreserveHeader(void* buffer, unsigned n, const Blowfish& cipher);

    // A rich error: a table {message, file, line} whose metatable prints it as "file:line: message".
    static void PushRichError(lua_State* L, const String& message, const String& file, int line);
    // True when the value at index is a rich error; fills the outputs from it. The stack is unchanged.
    static bool GetRichErrorInfo(lua_State* L, int index, String& message, String& file, int& line);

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

    // Enters a collection into every new state after the engine's fixed list (for collections outside
    // it, such as a tool's or a test's own). False when all slots are taken.
    static bool AddExtraCollection(const LuaFunctionCollection* collection);
    static void RemoveExtraCollection(const LuaFunctionCollection* collection);

    // The coroutine being resumed right now, else null.
    static inline lua_State* smpExecutingState = nullptr;
    // The script to load at the next update (empty when none) and whether a saved game asked for it.
    static inline String smLoadFile;
    static inline bool smLoadFileFromLoadGame = false;
    // The last script that ran to its end through DoLoad.
    static inline String sMostRecentFile;
    // Registry references to the OnSetupAgent function of each script DoLoad ran (-1 where it had none).
    static inline std::vector<int> sOnAgentCreateFuncId;
    // Pressure-driven collector runs so far (diagnostics).
    static inline int smPressureCollections = 0;
    // Bytes of Lua memory held in the general heap.
    static inline int64_t sLuaInMainHeap = 0;
    // The generator behind math.random.
    static inline Random::RandomNumberGenerator sRand;
};

// Thin stack helpers.
bool LuaIsNil(lua_State* L, int index);
bool LuaIsString(lua_State* L, int index);
const char* LuaToString(lua_State* L, int index);
