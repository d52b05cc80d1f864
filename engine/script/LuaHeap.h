#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "foundation/memory/Heap.h"

// The script runtime's private fixed heap: one 5 MiB block, allocated on the first Initialize and kept
// across rebuilds of the Lua state, that serves Lua's many small blocks away from the general heap and
// its bookkeeping. Larger blocks, and small ones that no longer fit, go to the general heap (see
// LuaReallocFunc). Not locked: only the main thread runs Lua.
class LuaHeap {
public:
    static constexpr size_t kBlockSize = 0x500000;
    static constexpr size_t kBlockAlignment = 32;

    LuaHeap() = default;
    ~LuaHeap();
    LuaHeap(const LuaHeap&) = delete;
    LuaHeap& operator=(const LuaHeap&) = delete;

    // Allocates the block and lays the heap over it; nothing when the block exists already.
    void Initialize();
    // Frees the block; nothing when there is none. Every block handed out is gone with it.
    void Shutdown();

    // True when the pointer is not null and lies inside the block.
    bool InHeap(void* block) const;
    bool IsAllocated(void* block) const { return InHeap(block); }

    // Null when the heap has no block or no room; a failed Realloc leaves the old block as it was.
    // Realloc of null allocates.
    void* Alloc(unsigned long bytes);
    void* Realloc(void* block, unsigned long bytes);
    void Free(void* block);

    // Bytes in use, the usable size of one block, the heap's size.
    uint32_t GetNumAllocatedBytes() const;
    size_t GetAllocationSize(void* block) const;
    uint32_t GetHeapSize() const;
    // Fill ratio of the heap, 0 to 1 (0 without a block).
    float GetPercentUsed() const;

private:
    char* mpBlock = nullptr;
    std::optional<Heap> mHeap;  // present while the block is
};

// The allocator of the Lua state (a lua_Alloc; its user data is not used). Requests of up to 4095 bytes
// are served by the script manager's LuaHeap while it has room, the rest by the general heap, whose Lua
// bytes are counted in ScriptManager::sLuaInMainHeap. A request that cannot be served returns null and
// leaves the old block as it was; a block that changes heaps is copied and the old one freed. Every
// block is counted against the script memory budget, which may refuse growth (never a shrink or a free)
// while a script runs (ScriptLimits).
void* LuaReallocFunc(void* userData, void* block, size_t oldSize, size_t newSize);
// Frees a block of either heap.
void LuaFreeFunc(void* block);
