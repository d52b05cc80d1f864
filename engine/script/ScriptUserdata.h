#pragma once

#include <cstddef>
#include <cstdint>

struct lua_State;

// The engine's own full userdata carry their kind in a small header written when the engine makes them.
// A userdata is read back as a kind only when its header names that kind and its block has that kind's
// size: a metatable can be moved from one userdata to another (through the C API, or the debug library
// a script never gets), a header cannot, so a userdata dressed as another kind is refused instead of
// being read as it.
enum class ScriptUserdataKind : uint32_t {
    eVector3 = 0x33636556,             // three floats
    eSymbol = 0x626d7953,              // the symbol's 64-bit hash
    eScriptObjectSlot = 0x746a624f,    // ScriptObject*, the "__ScriptObject" field of an object's table
    eContainerIteration = 0x72657449,  // ContainerInterface::Iterator*, a script's container loop
};

// Eight bytes, so the payload keeps the alignment Lua gives the block.
struct alignas(8) ScriptUserdataHeader {
    ScriptUserdataKind mKind;
    uint32_t mReserved;
};
static_assert(sizeof(ScriptUserdataHeader) == 8);

// Pushes a new userdata of the kind with `size` payload bytes (zeroed) and returns the payload. Raises
// Lua's memory error when Lua cannot allocate, as lua_newuserdata does.
void* NewScriptUserdata(lua_State* L, ScriptUserdataKind kind, size_t size);
// The payload of the value at index when it is a full userdata the engine made as `kind` with `size`
// payload bytes; null for anything else (another kind, a foreign or light userdata, any other value).
// Never raises.
void* ToScriptUserdata(lua_State* L, int index, ScriptUserdataKind kind, size_t size);
