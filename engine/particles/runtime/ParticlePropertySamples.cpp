#include "particles/runtime/ParticlePropertySamples.h"

#include <bit>
#include <cmath>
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

void ParticlePropertySamples::SampleAt(Sample& out, float position) const {
    const int n = mSampleCount;
    if (n <= 0 || mpSamples == nullptr) {
        static constexpr Sample kIdentity = {{0, 0, 0, 0, 1, 0, 0, 1, 1, 1, 1, 1}};
        out = kIdentity;
        return;
    }
    const Sample& last = mpSamples[n - 1];
    // The position is clamped while it is still a float: NaN, infinities and anything from n - 1 on give the
    // last sample, so the integer part always names a sample.
    if (!(position < static_cast<float>(n - 1))) {
        out = last;
        return;
    }
    const float p = position > 0.0f ? position : 0.0f;
    const float f = std::floor(p);
    const int i = static_cast<int>(f);
    const float t = p - f;
    const int j = i + 1 < n - 1 ? i + 1 : n - 1;
    const float* a = mpSamples[i].mValues;
    const float* b = mpSamples[j].mValues;
    for (int k = 0; k < 12; ++k) out.mValues[k] = a[k] + (b[k] - a[k]) * t;
}
