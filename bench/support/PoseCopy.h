#pragma once
// A scale for the skeleton benchmarks: copying a whole pose (one transform and contributions per bone) of
// state.range(0) bones with memcpy, reported in ns per bone.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "skeleton/SkeletonPose.h"

namespace vhbench {

inline void CopyPoseWithMemcpy(benchmark::State& state) {
    const int bones = static_cast<int>(state.range(0));
    const size_t bytes = static_cast<size_t>(SkeletonPose::FloatCount(bones)) * sizeof(float);
    // Both buffers start on a cache line, as the engine's pose records do, so the copy's time does not
    // depend on where earlier rows left the heap (a misplaced source costs it nearly twice as much).
    const size_t rounded = (bytes + 63) / 64 * 64;
    const std::unique_ptr<float, decltype(&std::free)> from(static_cast<float*>(std::aligned_alloc(64, rounded)),
                                                            &std::free);
    const std::unique_ptr<float, decltype(&std::free)> to(static_cast<float*>(std::aligned_alloc(64, rounded)),
                                                          &std::free);
    if (!from || !to) {
        state.SkipWithError("out of memory");
        return;
    }
    for (size_t i = 0; i < bytes / sizeof(float); ++i) from.get()[i] = 1.0f;
    std::memset(to.get(), 0, rounded);
    for (auto _ : state) {
        std::memcpy(to.get(), from.get(), bytes);
        benchmark::DoNotOptimize(to.get());
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_bone"] =
        benchmark::Counter(double(bones), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace vhbench
