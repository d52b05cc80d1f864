// Evaluating a compressed rotation track of 2,000 samples: playing forward (each evaluation one sample later,
// so the decoder moves on by one sample) beside random access (each evaluation at a random sample, so most
// of them rewind and decode from the first sample). Goal: forward evaluation at least 3x random access.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "animation/CompressedQuaternionKeys2.h"
#include "animation/ComputedValue.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

constexpr int kSamples = 2000;
constexpr int kBlock = 32;
constexpr int kProbes = 256;

// Writes fields least significant bit first.
class BitWriter {
public:
    void Put(uint32_t value, uint32_t width) {
        for (uint32_t i = 0; i < width; ++i, ++mBits) {
            if (mBits / 8 >= mBytes.size()) mBytes.push_back(0);
            if (value >> i & 1u) mBytes[mBits / 8] |= static_cast<uint8_t>(1u << (mBits % 8));
        }
    }
    std::vector<uint8_t> mBytes;
    uint32_t mBits = 0;
};

struct RotationTrack {
    std::vector<uint8_t> mRotation;
    std::vector<uint8_t> mTimes;
    CompressedQuaternionKeys2 mKeys;

    RotationTrack() {
        std::mt19937 random(11);
        BitWriter r;
        // Component widths in 4-bit fields, 4-bit range codes of table entry 3 (0.5), 6-bit block sizes, knots.
        r.Put(kSamples, 14);
        for (int i = 0; i < 4; ++i) r.Put(4, 3);
        r.Put(4, 4);
        r.Put(3, 4);
        r.Put(6 - 1, 3);
        r.Put(1, 2);
        r.Put(0, 1);
        for (int s = 0; s < kSamples; s += kBlock) {
            r.Put(1, 1);
            for (int i = 0; i < 4; ++i) r.Put(8, 4);
            r.Put(kBlock, 6);
            r.Put(1, 4);
            for (int k = 0; k < kBlock * 4; ++k) r.Put(random() & 0xFF, 8);
        }
        mRotation = r.mBytes;
        mRotation.resize(mRotation.size() + 8, 0);
        BitWriter t;  // samples at thirtieths of a second
        t.Put(1, 3);
        t.Put(8 - 1, 3);
        t.Put(0, 4);
        t.Put(0, 3);
        for (int left = kSamples; left > 0; left -= 250) {
            t.Put(1, 1);
            t.Put(0, 1);
            t.Put(left > 250 ? 250 : left, 8);
        }
        mTimes = t.mBytes;
        mKeys.SetStreams(mRotation.data(), static_cast<uint32_t>(mRotation.size()), mTimes.data(),
                         static_cast<uint32_t>(mTimes.size()));
    }
    float SampleTime(int index) const { return (static_cast<float>(index) + 0.5f) / 30.0f; }
};

void BM_RotationForward(benchmark::State& state) {
    RotationTrack track;
    const float c = 1.0f;
    int sample = 0;
    for (auto _ : state) {
        ComputedValue<Quaternion> out;
        track.mKeys.ComputeValue(&out, nullptr, track.SampleTime(sample), &c);
        benchmark::DoNotOptimize(out.mValue);
        if (++sample == kSamples) sample = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RotationForward);

void BM_RotationRandomAccess(benchmark::State& state) {
    RotationTrack track;
    std::mt19937 random(5);
    std::vector<float> probes;
    for (int i = 0; i < kProbes; ++i) probes.push_back(track.SampleTime(static_cast<int>(random() % kSamples)));
    const float c = 1.0f;
    int probe = 0;
    for (auto _ : state) {
        ComputedValue<Quaternion> out;
        track.mKeys.ComputeValue(&out, nullptr, probes[probe], &c);
        benchmark::DoNotOptimize(out.mValue);
        probe = (probe + 1) % kProbes;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RotationRandomAccess);

}  // namespace

VH_BENCH_RATIO("BM_RotationForward", "BM_RotationRandomAccess", 3.0);
