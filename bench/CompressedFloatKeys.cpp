// Playing a compressed float track of 4096 keys (1/30 s apart, Knot keys) forward at 60 Hz, beside a
// KeyframedValue<float> holding the same keys, evaluated at the same times. Heap blocks taken per evaluation
// are counted.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "animation/CompressedKeys.h"
#include "animation/ComputedValue.h"
#include "animation/KeyframedValue.h"
#include "support/HeapCount.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

constexpr int kKeys = 4096;
constexpr float kKeyGap = 1.0f / 30.0f;

float KeyValue(int i) { return float(i % 97) * 0.5f - 7.0f; }

// The track's arrays as an animation's data buffer would hold them.
struct CompressedFloatTrack {
    std::vector<float> values, times;
    std::vector<uint8_t> codes;
    CompressedKeys<float> keys;

    CompressedFloatTrack() : values(kKeys), times(kKeys), codes((kKeys + 3) / 4, 0x55) {
        for (int i = 0; i < kKeys; ++i) {
            values[size_t(i)] = KeyValue(i);
            times[size_t(i)] = float(i) * kKeyGap;
        }
        keys.mpValues = values.data();
        keys.mpTimes = times.data();
        keys.mpTangentModes = codes.data();
        keys.mNumSamples = kKeys;
    }
    ~CompressedFloatTrack() { keys.mNumSamples = 0; }
};

KeyframedValue<float> KeyframedTrack() {
    KeyframedValue<float> track;
    for (int i = 0; i < kKeys; ++i) {
        KeyframedValue<float>::Sample* key = track.mSamples.Push_Back();
        key->mTime = float(i) * kKeyGap;
        key->mValue = KeyValue(i);
        key->mTangentMode = eTangentKnot;
    }
    track.Update();
    return track;
}

// Forward play at 60 frames a second, from the start again after the last key.
struct ForwardClock {
    int frame = 0;
    float Next() {
        const float time = float(frame) / 60.0f;
        frame = time >= float(kKeys - 1) * kKeyGap ? 0 : frame + 1;
        return time;
    }
};

void Report(benchmark::State& state, long before) {
    state.counters["heap_allocs_per_eval"] =
        double(vhbench::gHeapBlocks.load() - before) / double(state.iterations() > 0 ? state.iterations() : 1);
}

void BM_CompressedFloatForward(benchmark::State& state) {
    CompressedFloatTrack track;
    ComputedValue<float> out;
    const float contribution = 1.0f;
    ForwardClock clock;
    const long before = vhbench::gHeapBlocks.load();
    for (auto _ : state) {
        track.keys.ComputeValue(&out, nullptr, clock.Next(), &contribution);
        benchmark::DoNotOptimize(out);
    }
    Report(state, before);
}

void BM_KeyframedFloatForward(benchmark::State& state) {
    KeyframedValue<float> track = KeyframedTrack();
    ComputedValue<float> out;
    const float contribution = 1.0f;
    ForwardClock clock;
    const long before = vhbench::gHeapBlocks.load();
    for (auto _ : state) {
        track.ComputeValue(&out, nullptr, clock.Next(), &contribution);
        benchmark::DoNotOptimize(out);
    }
    Report(state, before);
}

BENCHMARK(BM_CompressedFloatForward);
BENCHMARK(BM_KeyframedFloatForward);

VH_BENCH_RATIO("BM_CompressedFloatForward", "BM_KeyframedFloatForward", 1.0);
VH_BENCH_LIMIT("BM_CompressedFloatForward", "heap_allocs_per_eval", 0);

}  // namespace
