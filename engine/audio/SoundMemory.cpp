#include "audio/SoundMemory.h"

#include <algorithm>
#include <vector>

#include "audio/runtime/AudioRuntime.h"
#include "foundation/threads/CriticalSection.h"

namespace SoundSystemInternal {

namespace {

// The runtimes counted against the pool. A figure is read under the lock, and a runtime leaves before it is
// released, so no figure is read from a released runtime. One per process, never deleted.
struct SoundMemorySystems {
    SoundMemorySystems() { InitializeCriticalSection(&mLock); }
    CriticalSection mLock;
    std::vector<AudioRuntime::System*> mSystems;
};

SoundMemorySystems& CountedSystems() {
    static SoundMemorySystems* const systems = new SoundMemorySystems();
    return *systems;
}

}  // namespace

std::atomic<bool> SoundMemory::sbOutOfMemory{false};

void SoundMemory::Initialize(AudioRuntime::System* system) {
    if (system == nullptr) return;
    system->setMemoryBudget(kPoolSize);
    SoundMemorySystems& counted = CountedSystems();
    CriticalSectionGuard guard(&counted.mLock);
    if (std::find(counted.mSystems.begin(), counted.mSystems.end(), system) == counted.mSystems.end())
        counted.mSystems.push_back(system);
}

void SoundMemory::Shutdown(AudioRuntime::System* system) {
    SoundMemorySystems& counted = CountedSystems();
    CriticalSectionGuard guard(&counted.mLock);
    counted.mSystems.erase(std::remove(counted.mSystems.begin(), counted.mSystems.end(), system),
                           counted.mSystems.end());
}

void SoundMemory::NoteSystemCallback(uint32_t type) {
    if (type & AudioRuntime::kSystemCallbackMemoryAllocationFailed) SetOutOfMemory();
}

uint32_t SoundMemory::GetMemPoolUsedSize() {
    SoundMemorySystems& counted = CountedSystems();
    CriticalSectionGuard guard(&counted.mLock);
    size_t total = 0;
    for (AudioRuntime::System* system : counted.mSystems) {
        size_t used = 0;
        if (system->getMemoryUsed(&used) == AudioRuntime::Ok) total += used;
    }
    return static_cast<uint32_t>(std::min<size_t>(total, kPoolSize));
}

}  // namespace SoundSystemInternal
