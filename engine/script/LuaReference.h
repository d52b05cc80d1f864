#pragma once

#include <cstdint>
#include <vector>

struct lua_State;

// A counted handle on any Lua value, so that engine code can keep a value (most often a function a
// script handed over) alive and push it later. One word: the number of a slot in one slot table in the
// Lua registry. Copies share the slot; the slot counts and the free-slot list live on the engine side.
// Slots keep their numbers across rebuilds of the state (they then read nil). Main thread only.
class LuaReference {
public:
    // An empty reference (pushes nil).
    LuaReference() = default;
    // A reference to the value at index; empty for nil. A slot that holds nothing (none) still takes a
    // slot, holding nil.
    LuaReference(lua_State* L, int index);
    LuaReference(const LuaReference& other);
    LuaReference& operator=(const LuaReference& other);
    ~LuaReference() { RemoveRef(); }

    void AddRef();
    // Drops this handle's count (the slot is freed, and its value released, with the last one).
    // Leaves the slot number as it is.
    void RemoveRef();
    void Clear();
    // Clears the reference when it reads nil; returns whether it did.
    bool ClearIfNil(lua_State* L);

    // Pushes the value (nil for an empty reference or without the slot table): exactly one value.
    void Push(lua_State* L) const;
    bool IsNil(lua_State* L) const;
    bool IsValid() const { return mIndex != 0; }
    int32_t GetIndex() const { return mIndex; }

    // A reference to the function at index, or to the global function named by the string there;
    // empty otherwise.
    static LuaReference GetFunction(lua_State* L, int index);

    // The slot bookkeeping.
    static int FreeListGet();
    static void FreeListAdd(int slot);
    static void RetainObject(lua_State* L, int slot, int index);
    static void ReleaseObject(lua_State* L, int slot);
    // The count of a slot (0 for a free or unknown slot), for diagnostics.
    static int32_t GetSlotCount(int slot);

    static void Initialize();
    // Forgets every slot. References used afterwards change nothing and push nil.
    static void Shutdown();
    static void ScriptManagerInitialize(lua_State* L);
    static void ScriptManagerShutdown(lua_State* L);

private:
    static bool SlotInUse(int32_t slot);

    int32_t mIndex = 0;

    static inline std::vector<int32_t> sRefCounts;
    static inline int sLuaReferenceTableRef = -1;
    static inline bool sbInitialized = false;
};
