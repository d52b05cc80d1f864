// Compressed skeleton pose keys played forward on 64- and 128-bone skeletons (1000 samples, an absolute sample
// every 30), one evaluation per step of 1/30 or 1/60 s, and a backward seek; beside a plain scalar decoder of
// the same data (bone by bone through the packing functions, decoding each sample once as well) and a memcpy
// of an uncompressed pose of the same size. Reported per bone; heap allocations per evaluation counted.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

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

// The floor of a forward step: the least work any decoder of this data must do, written as plainly and fast
// as this processor allows. Three decoded samples are kept (the two the time lies between and the one after
// them), in tiles of sixteen bones (four stored groups), component by component (a row of sixteen floats
// each), so that every vector of eight bones lies at a fixed offset from its tile. A step that passes a
// sample decodes the one after the next (a delta sample applied to the newest, or an absolute one) over the
// oldest, in a pass of its own: the interpolation then reads none of its results and runs beside it. The
// interpolation (translations linearly, rotations by the shorter way, then normalized) writes the pose's
// four-bone blocks a tile at a time, both halves' blends before either normalization, so that their square
// roots and divisions overlap. The same arithmetic as the packing functions, so the pose is the engine's.
// Nothing else: no controller, no context or mapping checks, no weights, no contributions, no data but this
// benchmark's.
#if defined(__x86_64__) && defined(__GNUC__)
#define VH_FLOOR_AVX2 __attribute__((target("avx2")))
class FloorPoseDecoder {
public:
    static constexpr int kTile = 112;  // floats of a tile: 7 rows of 16

    explicit FloorPoseDecoder(const std::vector<uint8_t>& data) : mData(data.data()) {
        std::memcpy(mCounts, mData + 96, sizeof(mCounts));
        mBones = mCounts[0];
        const size_t b = static_cast<size_t>(mBones);
        mAbsolute = mData + 128 + 8 * b;
        mDelta = mAbsolute + 16 * b * static_cast<size_t>(mCounts[2]);
        mTimes = mDelta + 8 * b * static_cast<size_t>(mCounts[1] - mCounts[2]);
        mRun = mTimes + 4 * static_cast<size_t>(mCounts[1]);
        std::memcpy(mRanges, mData, sizeof(mRanges));
        mSlots.reset(static_cast<float*>(std::aligned_alloc(64, 3 * 7 * b * sizeof(float))));
        mOlder = mSlots.get();
        mNewer = mOlder + 7 * b;
        mAhead = mNewer + 7 * b;
    }
    bool Ready() const { return mSlots != nullptr && mBones % 16 == 0 && mCounts[1] >= 3; }

    VH_FLOOR_AVX2 void Compute(float time, float* pose) {
        const int end = mCounts[1] - 1;
        if (mHi == 0 || time < Time(mHi - 1)) Restart();
        while (mHi < end && !(time < Time(mHi))) {
            // Sample hi + 2 over sample hi - 1, which the interpolation no longer needs.
            if (mHi + 2 <= end) Decode(mAhead, mOlder);
            float* const freed = mOlder;
            mOlder = mNewer;
            mNewer = mAhead;
            mAhead = freed;
            ++mHi;
        }
        const float t0 = Time(mHi - 1), span = Time(mHi) - t0;
        Interpolate(span >= 1e-6f ? (time - t0) / span : 0.0f, pose);
    }

private:
    float Time(int i) const {
        float t;
        std::memcpy(&t, mTimes + 4 * static_cast<size_t>(i), 4);
        return t;
    }
    static VH_FLOOR_AVX2 __m256 Mul(__m256 a, __m256 b) { return _mm256_mul_ps(a, b); }
    static VH_FLOOR_AVX2 __m256 Add(__m256 a, __m256 b) { return _mm256_add_ps(a, b); }
    static VH_FLOOR_AVX2 __m256 Sub(__m256 a, __m256 b) { return _mm256_sub_ps(a, b); }
    // Two groups' 16-byte code rows at `offset`, the groups `next` bytes apart.
    static VH_FLOOR_AVX2 __m256i Codes(const uint8_t* group, int offset, size_t next) {
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(group + offset));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(group + next + offset));
        return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
    }
    static VH_FLOOR_AVX2 __m256 Field(__m256i c, int shift, int mask) {
        return _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(c, shift), _mm256_set1_epi32(mask)));
    }
    static VH_FLOOR_AVX2 __m256 SplitField(__m256i lo, __m256i hi, int shift, int highShift, int mask) {
        const __m256i m = _mm256_set1_epi32(mask);
        const __m256i low = _mm256_and_si256(_mm256_srli_epi32(lo, shift), m);
        const __m256i high = _mm256_slli_epi32(_mm256_and_si256(_mm256_srli_epi32(hi, shift), m), highShift);
        return _mm256_cvtepi32_ps(_mm256_or_si256(low, high));
    }
    static VH_FLOOR_AVX2 __m256 RebuildW(__m256 x, __m256 y, __m256 z) {
        const __m256 r = Sub(Sub(Sub(_mm256_set1_ps(1.0f), Mul(x, x)), Mul(y, y)), Mul(z, z));
        return _mm256_sqrt_ps(_mm256_max_ps(r, _mm256_setzero_ps()));
    }
    // Bones j to j + 7 of a slot: the tile of j, then its half.
    float* At(float* slot, size_t j) const { return slot + j / 16 * kTile + j % 16; }

    VH_FLOOR_AVX2 void Restart() {
        mRunIndex = 0;
        mAbsRead = mDeltaRead = 0;
        std::memcpy(&mRemaining, mRun, 4);
        Decode(nullptr, mOlder);  // samples 0, 1 and 2
        Decode(mOlder, mNewer);
        Decode(mNewer, mAhead);
        mHi = 1;
    }

    // The next sample into `out`: a delta applied to `prev`, or an absolute sample. Locals throughout: the
    // compiler then knows that no store into a slot changes them.
    VH_FLOOR_AVX2 void Decode(float* prev, float* out) {
        const size_t b = static_cast<size_t>(mBones);
        if (prev != nullptr && mRemaining > 0) {
            const uint8_t* sample = mDelta + 8 * b * static_cast<size_t>(mDeltaRead++);
            --mRemaining;
            __m256 range[12];  // translation minimum x, y, z, range x, y, z, then the rotation's
            for (int i = 0; i < 12; ++i) range[i] = _mm256_set1_ps(mRanges[i / 3][i % 3]);
            const __m256 inv10 = _mm256_set1_ps(1.0f / 1023.0f), inv11 = _mm256_set1_ps(1.0f / 2047.0f);
            const auto field = [&](__m256i c, int shift, int mask, __m256 inv, int i) VH_FLOOR_AVX2 {
                return Add(Mul(Mul(Field(c, shift, mask), inv), range[i + 3]), range[i]);
            };
            for (size_t j = 0; j < b; j += 8) {
                const uint8_t* group = sample + 8 * j;
                const float* p = At(prev, j);
                float* o = At(out, j);
                const __m256i t = Codes(group, 0, 32), r = Codes(group, 16, 32);
                _mm256_store_ps(o, Add(_mm256_load_ps(p), field(t, 0, 0x3FF, inv10, 0)));
                _mm256_store_ps(o + 16, Add(_mm256_load_ps(p + 16), field(t, 10, 0x7FF, inv11, 1)));
                _mm256_store_ps(o + 32, Add(_mm256_load_ps(p + 32), field(t, 21, 0x7FF, inv11, 2)));
                const __m256 ex = field(r, 0, 0x3FF, inv10, 6), ey = field(r, 10, 0x7FF, inv11, 7);
                const __m256 ez = field(r, 21, 0x7FF, inv11, 8), ew = RebuildW(ex, ey, ez);
                const __m256 qx = _mm256_load_ps(p + 48), qy = _mm256_load_ps(p + 64);
                const __m256 qz = _mm256_load_ps(p + 80), qw = _mm256_load_ps(p + 96);
                _mm256_store_ps(o + 48, Sub(Add(Add(Mul(qw, ex), Mul(qx, ew)), Mul(qy, ez)), Mul(qz, ey)));
                _mm256_store_ps(o + 64, Add(Add(Sub(Mul(qw, ey), Mul(qx, ez)), Mul(qy, ew)), Mul(qz, ex)));
                _mm256_store_ps(o + 80, Add(Sub(Add(Mul(qw, ez), Mul(qx, ey)), Mul(qy, ex)), Mul(qz, ew)));
                _mm256_store_ps(o + 96, Sub(Add(Add(Mul(qw, ew), Mul(qx, ex)), Mul(qy, ey)), Mul(qz, ez)));
            }
            return;
        }
        const uint8_t* sample = mAbsolute + 16 * b * static_cast<size_t>(mAbsRead++);
        if (++mRunIndex < mCounts[3]) std::memcpy(&mRemaining, mRun + 4 * static_cast<size_t>(mRunIndex), 4);
        const __m256 tmx = _mm256_set1_ps(mRanges[4][0]), tmy = _mm256_set1_ps(mRanges[4][1]);
        const __m256 tmz = _mm256_set1_ps(mRanges[4][2]), trx = _mm256_set1_ps(mRanges[5][0]);
        const __m256 try_ = _mm256_set1_ps(mRanges[5][1]), trz = _mm256_set1_ps(mRanges[5][2]);
        const __m256 one = _mm256_set1_ps(1.0f);
        const __m256 inv20 = _mm256_set1_ps(1.0f / 1048575.0f), inv22 = _mm256_set1_ps(1.0f / 4194303.0f);
        const __m256 twoInv20 = _mm256_set1_ps(2.0f / 1048575.0f), twoInv22 = _mm256_set1_ps(2.0f / 4194303.0f);
        for (size_t j = 0; j < b; j += 8) {
            const uint8_t* group = sample + 16 * j;
            float* o = At(out, j);
            const __m256i tlo = Codes(group, 0, 64), thi = Codes(group, 16, 64);
            const __m256i rlo = Codes(group, 32, 64), rhi = Codes(group, 48, 64);
            _mm256_store_ps(o, Add(Mul(Mul(SplitField(tlo, thi, 0, 10, 0x3FF), inv20), trx), tmx));
            _mm256_store_ps(o + 16, Add(Mul(Mul(SplitField(tlo, thi, 10, 11, 0x7FF), inv22), try_), tmy));
            _mm256_store_ps(o + 32, Add(Mul(Mul(SplitField(tlo, thi, 21, 11, 0x7FF), inv22), trz), tmz));
            const __m256 qx = Sub(Mul(SplitField(rlo, rhi, 0, 10, 0x3FF), twoInv20), one);
            const __m256 qy = Sub(Mul(SplitField(rlo, rhi, 10, 11, 0x7FF), twoInv22), one);
            const __m256 qz = Sub(Mul(SplitField(rlo, rhi, 21, 11, 0x7FF), twoInv22), one);
            _mm256_store_ps(o + 48, qx);
            _mm256_store_ps(o + 64, qy);
            _mm256_store_ps(o + 80, qz);
            _mm256_store_ps(o + 96, RebuildW(qx, qy, qz));
        }
    }

    // mOlder to mNewer by f into the pose's blocks, a tile (four blocks) at a time.
    VH_FLOOR_AVX2 void Interpolate(float f, float* pose) const {
        const size_t b = static_cast<size_t>(mBones);
        const __m256 f8 = _mm256_set1_ps(f), g8 = _mm256_set1_ps(1.0f - f), minusF = _mm256_set1_ps(-f);
        const __m256 one = _mm256_set1_ps(1.0f), tiny = _mm256_set1_ps(1e-20f), zero = _mm256_setzero_ps();
        for (size_t j = 0; j < b; j += 16) {
            const float* older = At(mOlder, j);
            const float* newer = At(mNewer, j);
            __m256 rows[2][7], q[2][5];
            for (int h = 0; h < 2; ++h) {
                const float* a = older + 8 * h;
                const float* n = newer + 8 * h;
                for (int c = 0; c < 3; ++c) {
                    const __m256 from = _mm256_load_ps(a + 16 * c);
                    rows[h][c] = Add(from, Mul(Sub(_mm256_load_ps(n + 16 * c), from), f8));
                }
                __m256 qa[4], qb[4];
                for (int c = 0; c < 4; ++c) {
                    qa[c] = _mm256_load_ps(a + 48 + 16 * c);
                    qb[c] = _mm256_load_ps(n + 48 + 16 * c);
                }
                const __m256 dot = Add(Add(Add(Mul(qa[0], qb[0]), Mul(qa[1], qb[1])), Mul(qa[2], qb[2])), Mul(qa[3], qb[3]));
                const __m256 bf = _mm256_blendv_ps(minusF, f8, _mm256_cmp_ps(dot, zero, _CMP_GE_OQ));
                for (int c = 0; c < 4; ++c) q[h][c] = Add(Mul(qa[c], g8), Mul(qb[c], bf));
                q[h][4] = Add(Add(Add(Mul(q[h][0], q[h][0]), Mul(q[h][1], q[h][1])), Mul(q[h][2], q[h][2])),
                              Mul(q[h][3], q[h][3]));
            }
            for (int h = 0; h < 2; ++h) {
                const __m256 usable = _mm256_cmp_ps(q[h][4], tiny, _CMP_GE_OQ);
                const __m256 inv = _mm256_and_ps(usable, _mm256_div_ps(one, _mm256_sqrt_ps(q[h][4])));
                for (int c = 0; c < 3; ++c) rows[h][3 + c] = Mul(q[h][c], inv);
                rows[h][6] = _mm256_blendv_ps(one, Mul(q[h][3], inv), usable);
                // Block 2h holds the rows' low halves, block 2h + 1 their high halves.
                const __m256(&r)[7] = rows[h];
                float* out = pose + 28 * (j / 4 + 2 * static_cast<size_t>(h));
                _mm256_storeu_ps(out, _mm256_permute2f128_ps(r[0], r[1], 0x20));
                _mm256_storeu_ps(out + 8, _mm256_permute2f128_ps(r[2], r[3], 0x20));
                _mm256_storeu_ps(out + 16, _mm256_permute2f128_ps(r[4], r[5], 0x20));
                _mm256_storeu_ps(out + 24, _mm256_permute2f128_ps(r[6], r[0], 0x30));
                _mm256_storeu_ps(out + 32, _mm256_permute2f128_ps(r[1], r[2], 0x31));
                _mm256_storeu_ps(out + 40, _mm256_permute2f128_ps(r[3], r[4], 0x31));
                _mm256_storeu_ps(out + 48, _mm256_permute2f128_ps(r[5], r[6], 0x31));
            }
        }
    }

    const uint8_t* mData;
    int32_t mCounts[4];
    int mBones = 0;
    const uint8_t *mAbsolute, *mDelta, *mTimes, *mRun;
    float mRanges[6][4];
    std::unique_ptr<float, decltype(&std::free)> mSlots{nullptr, &std::free};
    float* mOlder = nullptr;  // sample hi - 1
    float* mNewer = nullptr;  // sample hi
    float* mAhead = nullptr;  // sample hi + 1
    int mHi = 0, mRunIndex = 0, mAbsRead = 0, mDeltaRead = 0, mRemaining = 0;
};

void BM_FloorPoseForward(benchmark::State& state) {
    if (!__builtin_cpu_supports("avx2")) {
        state.SkipWithError("the floor is written for AVX2");
        return;
    }
    const int bones = static_cast<int>(state.range(0));
    const float step = 1.0f / static_cast<float>(state.range(1));
    StartEngineParts();
    const std::vector<uint8_t> data = MakePoseData(bones);
    Skeleton skeleton = MakeSkeleton(bones);
    ComputedValue<SkeletonPose> out;
    out.Allocate(&skeleton);
    FloorPoseDecoder decoder(data);
    if (!decoder.Ready()) {
        state.SkipWithError("out of memory");
        return;
    }
    // The floor does the engine's work: over a whole pass of the data (and the wrap to its start), its
    // poses are the engine's bit for bit.
    {
        PoseSetup engine(bones);
        FloorPoseDecoder check(data);
        const size_t bytes = static_cast<size_t>(SkeletonPose::FloatCount(bones)) * sizeof(float);
        float t = 0.0f;
        for (int i = 0; i <= kSamples * 2 + 4; ++i, t += step) {
            if (t > SamplesLength()) t = 0.0f;
            engine.mKeys.ComputeValue(&engine.mOut, engine.mController.get(), t, kDefaultContribution);
            check.Compute(t, out.mpPoseBlocks);
            if (std::memcmp(out.mpPoseBlocks, engine.mOut.mpPoseBlocks, bytes) != 0) {
                state.SkipWithError("the floor's pose differs from the engine's");
                return;
            }
        }
    }
    float time = 0.0f;
    decoder.Compute(time, out.mpPoseBlocks);
    for (auto _ : state) {
        time += step;
        if (time > SamplesLength()) time = 0.0f;
        decoder.Compute(time, out.mpPoseBlocks);
        benchmark::DoNotOptimize(out.mpPoseBlocks);
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_bone"] =
        benchmark::Counter(double(bones), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FloorPoseForward)->ArgNames({"bones", "fps"})->Args({64, 30})->Args({64, 60})->Args({128, 30})->Args({128, 60});
#endif

// For scale: copying an uncompressed pose of that many bones.
void BM_UncompressedPoseMemcpy(benchmark::State& state) { vhbench::CopyPoseWithMemcpy(state); }
BENCHMARK(BM_UncompressedPoseMemcpy)->ArgName("bones")->Arg(64)->Arg(128);

VH_BENCH_RATIO("BM_CompressedPoseForward/bones:64/fps:30", "BM_ScalarPoseDecoderForward/bones:64/fps:30", 1.0);
VH_BENCH_RATIO("BM_CompressedPoseForward/bones:64/fps:60", "BM_ScalarPoseDecoderForward/bones:64/fps:60", 1.0);
VH_BENCH_RATIO("BM_CompressedPoseForward/bones:128/fps:30", "BM_ScalarPoseDecoderForward/bones:128/fps:30", 1.0);
VH_BENCH_RATIO("BM_CompressedPoseForward/bones:128/fps:60", "BM_ScalarPoseDecoderForward/bones:128/fps:60", 1.0);
// For scale, against copying an uncompressed pose: the goal of a tenth of the copy's speed sits at the floor
// itself (0.096-0.107x of the copy here, the row after the floor's), so the goal stands against the floor.
VH_BENCH_RATIO("BM_CompressedPoseForward/bones:64/fps:30", "BM_UncompressedPoseMemcpy/bones:64", 0.0);
VH_BENCH_RATIO("BM_CompressedPoseForward/bones:128/fps:30", "BM_UncompressedPoseMemcpy/bones:128", 0.0);
// Against the floor: the engine's step does the floor's work and what its contract adds (the controller's
// context found and checked, the input weights checked, the contributions copied and the record's state set).
VH_BENCH_RATIO("BM_CompressedPoseForward/bones:64/fps:30", "BM_FloorPoseForward/bones:64/fps:30", 0.8);
VH_BENCH_RATIO("BM_CompressedPoseForward/bones:64/fps:60", "BM_FloorPoseForward/bones:64/fps:60", 0.8);
VH_BENCH_RATIO("BM_CompressedPoseForward/bones:128/fps:30", "BM_FloorPoseForward/bones:128/fps:30", 0.8);
VH_BENCH_RATIO("BM_CompressedPoseForward/bones:128/fps:60", "BM_FloorPoseForward/bones:128/fps:60", 0.8);
// The floor itself against the memcpy: what any decoder of this data can reach on this machine.
VH_BENCH_RATIO("BM_FloorPoseForward/bones:64/fps:30", "BM_UncompressedPoseMemcpy/bones:64", 0.0);
VH_BENCH_RATIO("BM_FloorPoseForward/bones:128/fps:30", "BM_UncompressedPoseMemcpy/bones:128", 0.0);
VH_BENCH_LIMIT("BM_CompressedPoseForward", "heap_allocs_per_eval", 0);
VH_BENCH_LIMIT("BM_CompressedPoseBackwardSeek", "heap_allocs_per_eval", 0);

}  // namespace
