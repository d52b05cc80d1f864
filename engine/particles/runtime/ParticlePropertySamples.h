#pragma once

#include <cmath>
#include <cstdint>

#include "reflection/MetaForward.h"

// A property curve sampled at evenly spaced moments of a particle's life: per sample a position offset, a
// 2 x 2 shape matrix and colour multipliers, twelve floats in all. The samples are stored as one raw
// little-endian block after the count and live in one 32-byte-aligned allocation owned by the set.
// Not copyable: a set belongs to exactly one animation of one properties object.
class ParticlePropertySamples {
public:
    static constexpr char kMetaTypeName[] = "ParticlePropertySamples";

    // Floats 0-2 position offset (3 unused), 4-7 the shape matrix m00 m01 m10 m11, 8-11 red green blue alpha.
    struct alignas(16) Sample {
        float mValues[12];
    };
    static_assert(sizeof(Sample) == 48, "a stored sample is twelve floats");
    static constexpr int kSampleBytes = 48;
    static constexpr int kAlignment = 32;
    static constexpr Sample kIdentity = {{0, 0, 0, 0, 1, 0, 0, 1, 1, 1, 1, 1}};

    ParticlePropertySamples() = default;
    ParticlePropertySamples(const ParticlePropertySamples&) = delete;
    ParticlePropertySamples& operator=(const ParticlePropertySamples&) = delete;
    ~ParticlePropertySamples() { Clear(); }

    // Frees the samples; the count becomes 0.
    void Clear();
    // Replaces the samples by `count` zeroed ones; false (and no samples) when count is negative or the
    // storage cannot be had.
    bool Create(int count);
    // The sample at `position` (sample k stands at k), interpolated linearly between neighbours. Positions
    // below 0 give the first sample, positions from n - 1 on, NaN and infinities the last one; an empty set
    // gives the identity sample (no offset, the identity matrix, colour 1).
    // Inline: it runs once per particle and vertex.
    void SampleAt(Sample& out, float position) const {
        const int n = mSampleCount;
        if (n <= 0 || mpSamples == nullptr) {
            out = kIdentity;
            return;
        }
        // Clamped while still a float: NaN, infinities and anything from n - 1 on give the last sample, so the
        // integer part always names a sample.
        if (!(position < static_cast<float>(n - 1))) {
            out = mpSamples[n - 1];
            return;
        }
        if (!(position > 0.0f)) {
            out = mpSamples[0];
            return;
        }
        const float p = position;
        const float f = std::floor(p);
        const int i = static_cast<int>(f);
        const float t = p - f;
        const float* a = mpSamples[i].mValues;
        const float* b = mpSamples[i + 1].mValues;  // i < n - 1 here
        for (int k = 0; k < 12; ++k) out.mValues[k] = a[k] + (b[k] - a[k]) * t;
    }

    int GetSampleCount() const { return mSampleCount; }
    Sample* GetSamples() { return mpSamples; }
    const Sample* GetSamples() const { return mpSamples; }

    // The count (the one reflected member), then count x 48 bytes of samples. A read refuses a negative
    // count or one whose samples the stream cannot hold before it allocates anything.
    static MetaOpResult MetaOperation_SerializeAsync(void* obj, const MetaClassDescription* type,
                                                     const MetaMemberDescription* member, void* userData);
    static void InternalGetMetaClassDescription(MetaClassDescription* description);

private:
    Sample* mpSamples = nullptr;

public:
    int32_t mSampleCount = 0;
};
