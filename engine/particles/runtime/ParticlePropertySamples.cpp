#include "particles/runtime/ParticlePropertySamples.h"

#include <bit>
#include <cstring>
#include <new>

void ParticlePropertySamples::Clear() {
    if (mpSamples != nullptr) ::operator delete[](mpSamples, std::align_val_t(kAlignment));
    mpSamples = nullptr;
    mSampleCount = 0;
}

bool ParticlePropertySamples::Create(int count) {
    Clear();
    if (count < 0) return false;
    if (count == 0) return true;
    void* block = ::operator new[](size_t(count) * kSampleBytes, std::align_val_t(kAlignment), std::nothrow);
    if (block == nullptr) return false;
    std::memset(block, 0, size_t(count) * kSampleBytes);
    mpSamples = static_cast<Sample*>(block);
    mSampleCount = count;
    return true;
}
