#pragma once
// The sound runtime's memory: the budget its decoded sounds are counted against and the out-of-memory flag
// the sound cache watches. No block is reserved: the runtime counts the bytes its sounds take against the
// pool size (docs/sound.md).

#include <atomic>
#include <cstdint>

namespace AudioRuntime {
class System;
}

namespace SoundSystemInternal {

class SoundMemory {
public:
    static constexpr uint32_t kPoolSize = 0x5000000;      // 80 MiB
    static constexpr uint32_t kPoolSlushSize = 0x300000;  // the reserve kept free
    static constexpr uint32_t kPoolManagedSize = kPoolSize - kPoolSlushSize;

    // Gives `system` the pool's budget and counts it in the used figure until Shutdown. Runs before the
    // system is initialised. Several runtimes may be counted at once: the pool is the process's.
    static void Initialize(AudioRuntime::System* system);
    // Forgets the system; runs before it is released, so that no figure is read from a released system.
    static void Shutdown(AudioRuntime::System* system);

    // Set from the runtime's system callback (bit 4, a failed allocation) on any thread; read and cleared by
    // the sound cache.
    static bool IsOutOfMemory() { return sbOutOfMemory.load(std::memory_order_acquire); }
    static void SetOutOfMemory() { sbOutOfMemory.store(true, std::memory_order_release); }
    static void ClearOutOfMemory() { sbOutOfMemory.store(false, std::memory_order_release); }
    // What the system callback does with its type bits: bit 4 sets the flag.
    static void NoteSystemCallback(uint32_t type);

    static uint32_t GetMemPoolSize() { return kPoolSize; }
    static uint32_t GetMemPoolSlushSize() { return kPoolSlushSize; }
    static uint32_t GetMemPoolManageMemorySize() { return kPoolManagedSize; }
    // The bytes the runtimes count now, all together; 0 without a system.
    static uint32_t GetMemPoolUsedSize();
    static uint32_t GetMemPoolFreeSize() { return kPoolSize - GetMemPoolUsedSize(); }

private:
    static std::atomic<bool> sbOutOfMemory;
};

}  // namespace SoundSystemInternal
