#pragma once
// A scale for the skeleton benchmarks: copying a whole pose (one transform and contributions per bone) of
// state.range(0) bones with memcpy, reported in ns per bone.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "skeleton/SkeletonPose.h"

namespace vhbench {

inline void CopyPoseWithMemcpy(benchmark::State& state) {
    const int bones = static_cast<int>(state.range(0));
    std::vector<float> from(static_cast<size_t>(SkeletonPose::FloatCount(bones)), 1.0f), to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size() * sizeof(float));
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_bone"] =
        benchmark::Counter(double(bones), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace vhbench
