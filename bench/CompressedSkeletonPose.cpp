// Compressed skeleton pose keys played forward on 64- and 128-bone skeletons (1000 samples, an absolute sample
// every 30), one evaluation per step of 1/30 or 1/60 s, and a backward seek; beside a plain scalar decoder of
// the same data (bone by bone through the packing functions, decoding each sample once as well) and a memcpy
// of an uncompressed pose of the same size. Reported per bone; heap allocations per evaluation counted.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "animation/Animation.h"
#include "animation/PlaybackController.h"
#include "animation/ValuePacking.h"
#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/threads/Thread.h"
#include "reflection/MetaDefaultOperations.h"
#include "skeleton/CompressedSkeletonPoseKeys.h"
#include "skeleton/Skeleton.h"
#include "skeleton/SkeletonPose.h"
#include "support/EngineStart.h"
#include "support/HeapCount.h"
#include "support/PoseCopy.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

constexpr int kSamples = 1000;
constexpr int kAbsoluteEvery = 30;
constexpr float kSampleRate = 30.0f;

void StartEngineParts() {
    static bool started = false;
    if (started) return;
    started = true;
    vhbench::StartHeapsAndStoredForms();
    Animation::Initialize();
}

void Put(std::vector<uint8_t>& out, size_t at, const void* v, size_t n) { std::memcpy(out.data() + at, v, n); }

// Pose data of `bones` bones named "bone<i>": small random motion, an absolute sample every 30.
std::vector<uint8_t> MakePoseData(int bones) {
    const int absolutes = (kSamples + kAbsoluteEvery - 1) / kAbsoluteEvery;
    const int deltas = kSamples - absolutes;
    const size_t b = static_cast<size_t>(bones);
    const size_t names = 128, absolute = names + 8 * b, delta = absolute + 16 * b * absolutes;
    const size_t times = delta + 8 * b * deltas, run = times + 4 * kSamples;
    std::vector<uint8_t> out(run + 4 * static_cast<size_t>(absolutes + 1), 0);
    const float ranges[6][4] = {{-0.01f, -0.01f, -0.01f, 0}, {0.02f, 0.02f, 0.02f, 0}, {-0.02f, -0.02f, -0.02f, 0},
                                {0.04f, 0.04f, 0.04f, 0},    {-2.0f, -2.0f, -2.0f, 0}, {4.0f, 4.0f, 4.0f, 0}};
    Put(out, 0, ranges, sizeof(ranges));
    const int32_t counts[4] = {bones, kSamples, absolutes, absolutes + 1};
    Put(out, 96, counts, sizeof(counts));
    for (size_t j = 0; j < b; ++j) {
        const uint64_t name = Symbol(String("bone") + String(static_cast<int>(j))).GetCRC();
        Put(out, names + 8 * j, &name, 8);
    }
    std::mt19937 random(63);
    for (size_t i = absolute; i < times; i += 4) {
        const uint32_t word = random();
        Put(out, i, &word, 4);
    }
    for (int i = 0; i < kSamples; ++i) {
        const float t = static_cast<float>(i) / kSampleRate;
        Put(out, times + 4 * static_cast<size_t>(i), &t, 4);
    }
    int32_t first = 0, between = kAbsoluteEvery - 1;
    Put(out, run, &first, 4);
    for (int i = 1; i <= absolutes; ++i) Put(out, run + 4 * static_cast<size_t>(i), &between, 4);
    return out;
}

Skeleton MakeSkeleton(int bones) {
    Skeleton skeleton;
    for (int i = 0; i < bones; ++i) {
        Skeleton::Entry* entry = skeleton.mEntries.Push_Back();
        entry->mJointName = Symbol(String("bone") + String(i));
        entry->mParentIndex = i - 1;
    }
    return skeleton;
}

float SamplesLength() { return static_cast<float>(kSamples - 1) / kSampleRate; }

struct PoseSetup {
    std::vector<uint8_t> mData;
    Skeleton mSkeleton;
    CompressedSkeletonPoseKeys mKeys;
    ComputedValue<SkeletonPose> mOut;
    Ptr<PlaybackController> mController;

    explicit PoseSetup(int bones) : mData(MakePoseData(bones)), mSkeleton(MakeSkeleton(bones)) {
        StartEngineParts();
        mKeys.SetData(mData.data(), static_cast<int32_t>(mData.size()));
        mOut.Allocate(&mSkeleton);
        mController = Ptr<PlaybackController>(new PlaybackController());
    }
    ~PoseSetup() {
        mController = nullptr;
        PlaybackController::GarbageCollect();
    }
};

void BM_CompressedPoseForward(benchmark::State& state) {
    const int bones = static_cast<int>(state.range(0));
    const float step = 1.0f / static_cast<float>(state.range(1));
    PoseSetup setup(bones);
    float time = 0.0f;
    setup.mKeys.ComputeValue(&setup.mOut, setup.mController.get(), time, kDefaultContribution);
    const long before = vhbench::gHeapBlocks.load();
    for (auto _ : state) {
        time += step;
        if (time > SamplesLength()) time = 0.0f;
        setup.mKeys.ComputeValue(&setup.mOut, setup.mController.get(), time, kDefaultContribution);
        benchmark::DoNotOptimize(setup.mOut.mpPoseBlocks);
        benchmark::ClobberMemory();
    }
    state.counters["heap_allocs_per_eval"] =
        double(vhbench::gHeapBlocks.load() - before) / double(state.iterations() > 0 ? state.iterations() : 1);
    state.counters["ns_per_bone"] =
        benchmark::Counter(double(bones), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CompressedPoseForward)->ArgNames({"bones", "fps"})->Args({64, 30})->Args({64, 60})->Args({128, 30})->Args({128, 60});

// From near the end back to the middle: a reset and about 500 samples decoded again.
void BM_CompressedPoseBackwardSeek(benchmark::State& state) {
    const int bones = static_cast<int>(state.range(0));
    PoseSetup setup(bones);
    // The first evaluation sets the decoder up; a seek is measured once it is.
    setup.mKeys.ComputeValue(&setup.mOut, setup.mController.get(), SamplesLength() * 0.9f, kDefaultContribution);
    const long before = vhbench::gHeapBlocks.load();
    for (auto _ : state) {
        setup.mKeys.ComputeValue(&setup.mOut, setup.mController.get(), SamplesLength() * 0.9f, kDefaultContribution);
        setup.mKeys.ComputeValue(&setup.mOut, setup.mController.get(), SamplesLength() * 0.5f, kDefaultContribution);
        benchmark::DoNotOptimize(setup.mOut.mpPoseBlocks);
    }
    state.counters["heap_allocs_per_eval"] =
        double(vhbench::gHeapBlocks.load() - before) / double(state.iterations() > 0 ? 2 * state.iterations() : 1);
    state.counters["ns_per_bone"] =
        benchmark::Counter(double(bones), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CompressedPoseBackwardSeek)->ArgName("bones")->Arg(64)->Arg(128);

// The plain decoder: one bone at a time through the packing functions, a ring of four samples of
// transforms, the same interpolation, written through SkeletonPose::SetTransform.
class ScalarPoseDecoder {
public:
    ScalarPoseDecoder(const std::vector<uint8_t>& data, const Skeleton& skeleton) : mData(data.data()) {
        std::memcpy(mCounts, mData + 96, sizeof(mCounts));
        const size_t b = static_cast<size_t>(mCounts[0]);
        mAbsolute = 128 + 8 * b;
        mDelta = mAbsolute + 16 * b * static_cast<size_t>(mCounts[2]);
        mTimes = mDelta + 8 * b * static_cast<size_t>(mCounts[1] - mCounts[2]);
        mRun = mTimes + 4 * static_cast<size_t>(mCounts[1]);
        for (int i = 0; i < 6; ++i) std::memcpy(&mRanges[i], mData + 16 * i, 12);
        for (auto& slot : mRing) slot.resize(b);
        for (size_t j = 0; j < b; ++j) {
            uint64_t name;
            std::memcpy(&name, mData + 128 + 8 * j, 8);
            mEntries.push_back(skeleton.FindEntryIndex(Symbol(static_cast<unsigned long long>(name))));
        }
    }
    void Compute(float time, SkeletonPose pose) {
        const int s = mCounts[1];
        int lo = 0, hi = s - 1;
        do {
            const int mid = (lo + hi) / 2;
            if (time < Time(mid)) {
                hi = mid;
            } else {
                lo = mid;
            }
        } while (hi - lo > 1);
        const int target = std::min(s, hi + 1);
        if (target < mLast) Reset();
        while (mLast < target) Decode(mLast + 1);
        const auto& a = mRing[(mIndex + hi - mLast + 7) & 3];
        const auto& b = mRing[(mIndex + hi - mLast + 8) & 3];
        const float span = Time(hi) - Time(lo);
        const float f = span >= 1e-6f ? (time - Time(lo)) / span : 0.0f;
        for (size_t j = 0; j < a.size(); ++j) {
            if (mEntries[j] < 0) continue;
            Transform out;
            out.mTrans = a[j].mTrans + (b[j].mTrans - a[j].mTrans) * f;
            const float sign = a[j].mRot.Dot(b[j].mRot) >= 0.0f ? f : -f;
            out.mRot = (a[j].mRot * (1.0f - f) + b[j].mRot * sign).Normalized();
            pose.SetTransform(mEntries[j], out);
        }
    }

private:
    float Time(int i) const {
        float t;
        std::memcpy(&t, mData + mTimes + 4 * static_cast<size_t>(i), 4);
        return t;
    }
    int32_t Int(size_t at) const {
        int32_t v;
        std::memcpy(&v, mData + at, 4);
        return v;
    }
    void Reset() {
        mLast = -1;
        mIndex = 0;
        mRunIndex = 0;
        mAbsRead = mDeltaRead = 0;
        mRemaining = Int(mRun);
        for (Transform& t : mRing[0]) t = Transform();
    }
    void Decode(int d) {
        const auto& prev = mRing[mIndex];
        const int next = (mIndex + 1) & 3;
        auto& out = mRing[next];
        const size_t b = prev.size();
        if (d >= mCounts[1]) {
            out = prev;
        } else if (mRemaining > 0) {
            const uint8_t* sample = mData + mDelta + 8 * b * static_cast<size_t>(mDeltaRead);
            for (size_t j = 0; j < b; ++j) {
                uint32_t t, r;
                std::memcpy(&t, sample + 32 * (j / 4) + 4 * (j % 4), 4);
                std::memcpy(&r, sample + 32 * (j / 4) + 16 + 4 * (j % 4), 4);
                const Quaternion e = Quaternion_Decompress32(r, mRanges[2], mRanges[3]);
                const Quaternion& q = prev[j].mRot;
                out[j].mTrans = prev[j].mTrans + Vector3_Decompress32(t, mRanges[0], mRanges[1]);
                out[j].mRot = Quaternion(q.w * e.x + q.x * e.w + q.y * e.z - q.z * e.y,
                                         q.w * e.y - q.x * e.z + q.y * e.w + q.z * e.x,
                                         q.w * e.z + q.x * e.y - q.y * e.x + q.z * e.w,
                                         q.w * e.w + q.x * e.x + q.y * e.y - q.z * e.z);
            }
            ++mDeltaRead;
            --mRemaining;
        } else {
            const uint8_t* sample = mData + mAbsolute + 16 * b * static_cast<size_t>(mAbsRead);
            for (size_t j = 0; j < b; ++j) {
                uint32_t w[4];
                for (int k = 0; k < 4; ++k) std::memcpy(&w[k], sample + 64 * (j / 4) + 16 * k + 4 * (j % 4), 4);
                out[j].mTrans = Vector3_Decompress64(uint64_t{w[1]} << 32 | w[0], mRanges[4], mRanges[5]);
                out[j].mRot = Quaternion_Decompress64(uint64_t{w[3]} << 32 | w[2]);
            }
            ++mAbsRead;
            if (++mRunIndex < mCounts[3]) mRemaining = Int(mRun + 4 * static_cast<size_t>(mRunIndex));
        }
        mIndex = next;
        mLast = d;
        if (d == 0)
            for (auto& slot : mRing) slot = out;
    }

    const uint8_t* mData;
    int32_t mCounts[4];
    size_t mAbsolute, mDelta, mTimes, mRun;
    Vector3 mRanges[6];
    std::vector<Transform> mRing[4];
    std::vector<int> mEntries;
    int mLast = 1 << 24, mIndex = 0, mRunIndex = 0, mAbsRead = 0, mDeltaRead = 0, mRemaining = 0;
};

void BM_ScalarPoseDecoderForward(benchmark::State& state) {
    const int bones = static_cast<int>(state.range(0));
    const float step = 1.0f / static_cast<float>(state.range(1));
    StartEngineParts();
    const std::vector<uint8_t> data = MakePoseData(bones);
    Skeleton skeleton = MakeSkeleton(bones);
    ComputedValue<SkeletonPose> out;
    out.Allocate(&skeleton);
    ScalarPoseDecoder decoder(data, skeleton);
    float time = 0.0f;
    for (auto _ : state) {
        time += step;
        if (time > SamplesLength()) time = 0.0f;
        decoder.Compute(time, out.Pose());
        benchmark::DoNotOptimize(out.mpPoseBlocks);
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_bone"] =
        benchmark::Counter(double(bones), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ScalarPoseDecoderForward)->ArgNames({"bones", "fps"})->Args({64, 30})->Args({64, 60})->Args({128, 30})->Args({128, 60});

// For scale: copying an uncompressed pose of that many bones.
void BM_UncompressedPoseMemcpy(benchmark::State& state) { vhbench::CopyPoseWithMemcpy(state); }
BENCHMARK(BM_UncompressedPoseMemcpy)->ArgName("bones")->Arg(64)->Arg(128);

VH_BENCH_RATIO("BM_CompressedPoseForward/bones:64/fps:30", "BM_ScalarPoseDecoderForward/bones:64/fps:30", 1.0);
VH_BENCH_RATIO("BM_CompressedPoseForward/bones:64/fps:60", "BM_ScalarPoseDecoderForward/bones:64/fps:60", 1.0);
VH_BENCH_RATIO("BM_CompressedPoseForward/bones:128/fps:30", "BM_ScalarPoseDecoderForward/bones:128/fps:30", 1.0);
VH_BENCH_RATIO("BM_CompressedPoseForward/bones:128/fps:60", "BM_ScalarPoseDecoderForward/bones:128/fps:60", 1.0);
VH_BENCH_RATIO("BM_CompressedPoseForward/bones:64/fps:30", "BM_UncompressedPoseMemcpy/bones:64", 0.1);
VH_BENCH_RATIO("BM_CompressedPoseForward/bones:128/fps:30", "BM_UncompressedPoseMemcpy/bones:128", 0.1);
VH_BENCH_LIMIT("BM_CompressedPoseForward", "heap_allocs_per_eval", 0);
VH_BENCH_LIMIT("BM_CompressedPoseBackwardSeek", "heap_allocs_per_eval", 0);

}  // namespace
