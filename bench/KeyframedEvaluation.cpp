// Evaluating keyframed values: ComputeValue of float, Transform and handle tracks of 4, 64 and 4096 Knot keys
// beside what a caller would otherwise write, a forward scan of the same keys for the segment followed by the
// same blend (the scan stops at the first later key). Heap blocks taken per evaluation are counted.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <vector>

#include "animation/Animation.h"
#include "animation/KeyframedValue.h"
#include "resource/HandleObjectInfo.h"
#include "support/HeapCount.h"
#include "support/Ratio.h"


namespace VH_BENCH_UNIT {

constexpr int kQueries = 256;

template <class T>
T ValueAt(int i);
template <>
float ValueAt<float>(int i) {
    return float(i % 97) * 0.5f;
}
template <>
Transform ValueAt<Transform>(int i) {
    return Transform(Quaternion(Vector3::Up, float(i % 13) * 0.1f), Vector3(float(i), 1.0f, 2.0f));
}
template <>
Handle<Animation> ValueAt<Handle<Animation>>(int i) {
    static std::vector<Handle<Animation>> handles = [] {
        std::vector<Handle<Animation>> all;
        const MetaClassDescription* type = MetaClassDescription_Typed<Animation>::GetMetaClassDescription();
        for (int k = 0; k < 8; ++k) {
            char name[32];
            snprintf(name, sizeof name, "bench_%d.anm", k);
            all.emplace_back(HandleObjectInfo::Alloc(ResourceAddress(Symbol(name)), type, nullptr));
        }
        return all;
    }();
    return handles[size_t(i) % handles.size()];
}

template <class T>
KeyframedValue<T> MakeTrack(int keys) {
    KeyframedValue<T> track;
    for (int i = 0; i < keys; ++i) {
        typename KeyframedValue<T>::Sample* key = track.mSamples.Push_Back();
        key->mTime = float(i) * 0.033f;
        key->mValue = ValueAt<T>(i);
        key->mTangentMode = eTangentKnot;
    }
    track.Update();
    return track;
}

// Query times spread over the whole track.
std::vector<float> Times(int keys) {
    std::vector<float> times(kQueries);
    const float end = float(keys - 1) * 0.033f;
    for (int i = 0; i < kQueries; ++i) times[size_t(i)] = end * (float(i * 37 % kQueries) + 0.5f) / float(kQueries);
    return times;
}

template <class T>
void Report(benchmark::State& state, long before) {
    state.counters["heap_allocs_per_eval"] =
        double(vhbench::gHeapBlocks.load() - before) / double(state.iterations() > 0 ? state.iterations() : 1);
}

template <class T>
void BM_Keyframed(benchmark::State& state) {
    const int keys = int(state.range(0));
    KeyframedValue<T> track = MakeTrack<T>(keys);
    const std::vector<float> times = Times(keys);
    ComputedValue<T> out;
    const float contribution = 1.0f;
    size_t q = 0;
    const long before = vhbench::gHeapBlocks.load();
    for (auto _ : state) {
        track.ComputeValue(&out, nullptr, times[q], &contribution);
        benchmark::DoNotOptimize(out);
        q = (q + 1) % times.size();
    }
    Report<T>(state, before);
}

// The scan: the first key later than the time ends the segment; then the blend of a Knot segment.
template <class T>
void Blend(const typename KeyframedValue<T>::Sample& lo, const typename KeyframedValue<T>::Sample& hi, float t, T& out);
template <>
void Blend<float>(const KeyframedValue<float>::Sample& lo, const KeyframedValue<float>::Sample& hi, float t,
                  float& out) {
    out = (hi.mValue - lo.mValue) * t + lo.mValue;
}
template <>
void Blend<Transform>(const KeyframedValue<Transform>::Sample& lo, const KeyframedValue<Transform>::Sample& hi, float t,
                      Transform& out) {
    Quaternion_Slerp(out.mRot, lo.mValue.mRot, hi.mValue.mRot, t);
    out.mTrans = (hi.mValue.mTrans - lo.mValue.mTrans) * t + lo.mValue.mTrans;
}
template <>
void Blend<Handle<Animation>>(const KeyframedValue<Handle<Animation>>::Sample&,
                              const KeyframedValue<Handle<Animation>>::Sample& hi, float, Handle<Animation>& out) {
    out = hi.mValue;
}

template <class T>
void BM_Scan(benchmark::State& state) {
    const int keys = int(state.range(0));
    KeyframedValue<T> track = MakeTrack<T>(keys);
    const std::vector<float> times = Times(keys);
    const auto* samples = track.mSamples.GetData();
    T out{};
    size_t q = 0;
    const long before = vhbench::gHeapBlocks.load();
    for (auto _ : state) {
        const float time = times[q];
        int hi = 1;
        while (hi < keys - 1 && samples[hi].mTime <= time) ++hi;
        const auto& low = samples[hi - 1];
        Blend<T>(low, samples[hi], (time - low.mTime) * low.mRecipTimeToNextSample, out);
        benchmark::DoNotOptimize(out);
        q = (q + 1) % times.size();
    }
    Report<T>(state, before);
}

BENCHMARK(BM_Keyframed<float>)->Arg(4)->Arg(64)->Arg(4096);
BENCHMARK(BM_Scan<float>)->Arg(4)->Arg(64)->Arg(4096);
BENCHMARK(BM_Keyframed<Transform>)->Arg(4)->Arg(64)->Arg(4096);
BENCHMARK(BM_Scan<Transform>)->Arg(4)->Arg(64)->Arg(4096);
BENCHMARK(BM_Keyframed<Handle<Animation>>)->Arg(4)->Arg(64)->Arg(4096);
BENCHMARK(BM_Scan<Handle<Animation>>)->Arg(4)->Arg(64)->Arg(4096);

VH_BENCH_RATIO("BM_Keyframed<float>/4096", "BM_Scan<float>/4096", 10.0);
VH_BENCH_RATIO("BM_Keyframed<Transform>/4096", "BM_Scan<Transform>/4096", 10.0);
VH_BENCH_RATIO("BM_Keyframed<Handle<Animation>>/4096", "BM_Scan<Handle<Animation>>/4096", 10.0);
VH_BENCH_LIMIT("BM_Keyframed<float>", "heap_allocs_per_eval", 0);
VH_BENCH_LIMIT("BM_Keyframed<Transform>", "heap_allocs_per_eval", 0);
VH_BENCH_LIMIT("BM_Keyframed<Handle<Animation>>", "heap_allocs_per_eval", 0);

}  // namespace
