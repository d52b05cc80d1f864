#include "script/LuaHeap.h"

#include <cstring>
#include <new>

#include "foundation/memory/ChargedBlocks.h"
#include "foundation/memory/MacHeap.h"
#include "script/ScriptLimits.h"
#include "script/ScriptManager.h"

namespace {
// Largest request the Lua heap serves; bigger blocks always live in the general heap.
constexpr size_t kSmallBlockLimit = 0xFFF;

void* AllocOutsideLuaHeap(size_t bytes) {
    // Lua's own blocks are counted by the allocator function, never charged as the engine's.
    ChargedBlocks::Scope uncharged(false);
    void* block = MacHeap::Alloc(eHeapType_Pool, static_cast<int64_t>(bytes));
    if (block) ScriptManager::sLuaInMainHeap += static_cast<int64_t>(MacHeap::DataSize(block));
    return block;
}

// The bytes a moved block keeps: what Lua asked for before, never more than the new size or than the old
// block holds.
size_t BytesToKeep(size_t usable, size_t oldSize, size_t newSize) {
    size_t keep = oldSize < newSize ? oldSize : newSize;
    return keep < usable ? keep : usable;
}

void FreeOutsideLuaHeap(void* block) {
    if (!block) return;
    ScriptManager::sLuaInMainHeap -= static_cast<int64_t>(MacHeap::DataSize(block));
    MacHeap::Free(block);
}
}  // namespace

LuaHeap::~LuaHeap() {
    Shutdown();
}

void LuaHeap::Initialize() {
    if (mpBlock) return;
    ChargedBlocks::Scope uncharged(false);
    char* block = new (AlignedHeap{eHeapType_Default, static_cast<int32_t>(kBlockAlignment)}) char[kBlockSize];
    if (!block) return;
    mpBlock = block;
    mHeap.emplace();
    if (!mHeap->Initialize(eHeapType_Default, mpBlock, mpBlock + kBlockSize)) mHeap.reset();
}

void LuaHeap::Shutdown() {
    if (!mpBlock) return;
    // The heap marks its region for the address sanitizer; it has to go before the region does.
    mHeap.reset();
    delete[] mpBlock;
    mpBlock = nullptr;
}

bool LuaHeap::InHeap(void* block) const {
    const char* p = static_cast<const char*>(block);
    return p && mpBlock && p >= mpBlock && p <= mpBlock + kBlockSize - 1;
}

void* LuaHeap::Alloc(unsigned long bytes) {
    return mHeap ? mHeap->Alloc(bytes) : nullptr;
}

void* LuaHeap::Realloc(void* block, unsigned long bytes) {
    return mHeap ? mHeap->Realloc(block, bytes) : nullptr;
}

void LuaHeap::Free(void* block) {
    if (mHeap) mHeap->Free(block);
}

uint32_t LuaHeap::GetNumAllocatedBytes() const {
    return mHeap ? mHeap->GetInUseFootprint() : 0;
}

size_t LuaHeap::GetAllocationSize(void* block) const {
    return mHeap && InHeap(block) ? mHeap->DataSize(block) : 0;
}

uint32_t LuaHeap::GetHeapSize() const {
    return mHeap ? mHeap->GetHeapSize() : 0;
}

float LuaHeap::GetPercentUsed() const {
    return mHeap ? mHeap->GetPercentUsed() : 0.0f;
}

namespace {

void* ReallocLuaBlock(void* block, size_t oldSize, size_t newSize) {
    LuaHeap& luaHeap = ScriptManager::GetLuaHeap();
    // Lua passes a type tag as the old size of a new object, so only an existing block can be kept.
    if (block && oldSize == newSize) return block;

    if (newSize == 0) {
        if (luaHeap.InHeap(block)) {
            luaHeap.Free(block);
        } else {
            FreeOutsideLuaHeap(block);
        }
        return nullptr;
    }

    if (!block || luaHeap.InHeap(block)) {
        if (newSize <= kSmallBlockLimit) {
            if (void* result = luaHeap.Realloc(block, newSize)) return result;
        }
        void* moved = AllocOutsideLuaHeap(newSize);
        if (!moved || !block) return moved;
        std::memcpy(moved, block, BytesToKeep(luaHeap.GetAllocationSize(block), oldSize, newSize));
        luaHeap.Free(block);
        return moved;
    }

    // A general-heap block always moves, back into the Lua heap when it has become small enough.
    void* moved = newSize <= kSmallBlockLimit ? luaHeap.Alloc(newSize) : nullptr;
    if (!moved) moved = AllocOutsideLuaHeap(newSize);
    if (!moved) return nullptr;
    std::memcpy(moved, block, BytesToKeep(MacHeap::DataSize(block), oldSize, newSize));
    FreeOutsideLuaHeap(block);
    return moved;
}

}  // namespace

void* LuaReallocFunc(void*, void* block, size_t oldSize, size_t newSize) {
    // For an existing block Lua's old size is the block's; for a new one it is a type tag.
    const size_t held = block ? oldSize : 0;
    if (newSize > held && ScriptLimits::RefuseGrowth(block, held, newSize)) return nullptr;
    void* result = ReallocLuaBlock(block, oldSize, newSize);
    if (result || newSize == 0) ScriptLimits::Account(static_cast<int64_t>(newSize) - static_cast<int64_t>(held));
    return result;
}

void LuaFreeFunc(void* block) {
    LuaHeap& luaHeap = ScriptManager::GetLuaHeap();
    if (luaHeap.InHeap(block)) {
        luaHeap.Free(block);
    } else {
        FreeOutsideLuaHeap(block);
    }
}
