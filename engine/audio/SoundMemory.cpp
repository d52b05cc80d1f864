#include "audio/SoundMemory.h"

#include <algorithm>

#include "audio/runtime/AudioRuntime.h"

namespace SoundSystemInternal {

std::atomic<bool> SoundMemory::sbOutOfMemory{false};
std::atomic<AudioRuntime::System*> SoundMemory::spSystem{nullptr};

void SoundMemory::Initialize(AudioRuntime::System* system) {
    if (system != nullptr) system->setMemoryBudget(kPoolSize);
    spSystem.store(system, std::memory_order_release);
}

void SoundMemory::Shutdown() {
    spSystem.store(nullptr, std::memory_order_release);
}

void SoundMemory::NoteSystemCallback(uint32_t type) {
    if (type & AudioRuntime::kSystemCallbackMemoryAllocationFailed) SetOutOfMemory();
}

uint32_t SoundMemory::GetMemPoolUsedSize() {
    AudioRuntime::System* system = spSystem.load(std::memory_order_acquire);
    size_t used = 0;
    if (system == nullptr || system->getMemoryUsed(&used) != AudioRuntime::Ok) return 0;
    return static_cast<uint32_t>(std::min<size_t>(used, kPoolSize));
}

}  // namespace SoundSystemInternal
