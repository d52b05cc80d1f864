// Playing a compressed transform key stream of 16383 samples (1/30 s apart, linear keys) forward at 30 Hz and
// at random times, beside a KeyframedValue<Transform> holding the same decoded keys, evaluated at the same
// times. Heap blocks taken per evaluation are counted.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "animation/ComputedValue.h"
#include "animation/CompressedTransformKeys.h"
#include "animation/KeyframedValue.h"
#include "support/HeapCount.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

constexpr int kSamples = 16383;
constexpr int kQueries = 4096;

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

// The time track: relative blocks of 256 samples whose zero-width deltas repeat 1/30.
std::vector<uint8_t> TimeStream() {
    BitWriter w;
    w.Put(1, 3);
    w.Put(7, 3);
    w.Put(0, 4);
    w.Put(0, 3);
    for (int left = kSamples; left > 0; left -= 256) {
        w.Put(1, 1);
        w.Put(0, 1);
        w.Put(left >= 256 ? 0 : uint32_t(left), 8);
    }
    return w.mBytes;
}

// The value stream: blocks of 255 samples, 12-bit codes for every component, a raw bound of 0.05 (rotation
// and translation move by small random steps).
std::vector<uint8_t> ValueStream() {
    BitWriter w;
    w.Put(kSamples, 14);
    for (int c = 0; c < 7; ++c) w.Put(4, 3);
    w.Put(0, 4);
    w.Put(15, 4);
    w.Put(7, 3);
    w.Put(1, 2);
    w.Put(0, 1);
    std::mt19937 random(57);
    for (int left = kSamples; left > 0; left -= 255) {
        const int block = left < 255 ? left : 255;
        w.Put(0, 1);
        for (int c = 0; c < 7; ++c) w.Put(12, 4);
        w.Put(uint32_t(block), 8);
        w.Put(0x3D4CCCCDu, 32);  // 0.05f
        for (int i = 0; i < block; ++i)
            for (int c = 0; c < 7; ++c) w.Put(1800 + random() % 500, 12);
    }
    return w.mBytes;
}

struct Tracks {
    std::vector<uint8_t> values = ValueStream();
    std::vector<uint8_t> times = TimeStream();
    CompressedTransformKeys compressed;
    KeyframedValue<Transform> keyframed;

    Tracks() {
        compressed.SetStreams(values.data(), uint32_t(values.size()), times.data(), uint32_t(times.size()));
        const float c = 1.0f;
        for (int i = 0; i < kSamples; ++i) {
            ComputedValue<Transform> out;
            compressed.ComputeValue(&out, nullptr, float(i) / 30.0f, &c);
            auto* key = keyframed.mSamples.Push_Back();
            key->mTime = float(i) / 30.0f;
            key->mValue = out.mValue;
            key->mTangentMode = eTangentKnot;
        }
        keyframed.Update();
    }
};

Tracks& Shared() {
    static Tracks tracks;
    return tracks;
}

std::vector<float> ForwardTimes() {
    std::vector<float> t(kSamples);
    for (int i = 0; i < kSamples; ++i) t[size_t(i)] = (float(i) + 0.5f) / 30.0f;
    return t;
}

std::vector<float> RandomTimes() {
    std::mt19937 random(58);
    std::vector<float> t(kQueries);
    for (float& time : t) time = float(random() % (kSamples * 8)) / 240.0f;
    return t;
}

void Report(benchmark::State& state, int64_t before) {
    state.counters["heap_allocs_per_eval"] =
        double(vhbench::gHeapBlocks.load() - before) / double(state.iterations() > 0 ? state.iterations() : 1);
}

template <bool Compressed>
void Run(benchmark::State& state, const std::vector<float>& times) {
    Tracks& tracks = Shared();
    AnimationValueInterfaceBase& value = Compressed ? static_cast<AnimationValueInterfaceBase&>(tracks.compressed)
                                                    : static_cast<AnimationValueInterfaceBase&>(tracks.keyframed);
    ComputedValue<Transform> out;
    const float c = 1.0f;
    size_t q = 0;
    const int64_t before = vhbench::gHeapBlocks.load();
    for (auto _ : state) {
        value.ComputeValue(&out, nullptr, times[q], &c);
        benchmark::DoNotOptimize(out);
        if (++q == times.size()) q = 0;
    }
    Report(state, before);
}

void BM_CompressedForward(benchmark::State& state) { Run<true>(state, ForwardTimes()); }
void BM_KeyframedForward(benchmark::State& state) { Run<false>(state, ForwardTimes()); }
void BM_CompressedRandom(benchmark::State& state) { Run<true>(state, RandomTimes()); }
void BM_KeyframedRandom(benchmark::State& state) { Run<false>(state, RandomTimes()); }

BENCHMARK(BM_CompressedForward);
BENCHMARK(BM_KeyframedForward);
BENCHMARK(BM_CompressedRandom);
BENCHMARK(BM_KeyframedRandom);

VH_BENCH_RATIO("BM_CompressedForward", "BM_KeyframedForward", 1.0);
VH_BENCH_RATIO("BM_CompressedRandom", "BM_KeyframedRandom", 0.25);
VH_BENCH_LIMIT("BM_CompressedForward", "heap_allocs_per_eval", 0);
VH_BENCH_LIMIT("BM_CompressedRandom", "heap_allocs_per_eval", 0);

}  // namespace
