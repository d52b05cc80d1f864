// The transform mixer at 1, 4 and 16 entries, with and without additive entries, beside the same number of
// plain blends a caller would write by hand (a slerp and a lerp per value); heap allocations per mix counted.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

#include "animation/AnimatedValueInterface.h"
#include "animation/Animation.h"
#include "animation/AnimationMixer.h"
#include "animation/AnimationMixerBase.h"
#include "animation/PlaybackController.h"
#include "foundation/math/Quaternion.h"
#include "support/HeapCount.h"
#include "support/Ratio.h"


namespace VH_BENCH_UNIT {

// A keyframe already decoded: writes its transform at the contribution it is given.
class StillTransform : public AnimatedValueInterface<Transform> {
public:
    StillTransform(const Transform& value, bool additive) : mValue(value) {
        if (additive) mFlags |= eAdditive;
    }
    void ComputeValue(void* out, PlaybackController*, float, const float* contributions) override {
        auto* record = static_cast<ComputedValue<Transform>*>(out);
        const float c = contributions[0];
        if (mFlags & eAdditive) {
            record->mAdditiveValue = mValue;
            return;
        }
        record->mValue = mValue;
        record->mContribution = c;
        record->mRotationContribution = c;
    }
    Transform mValue;
};

class BenchTransformMixer : public AnimationMixerBase {
public:
    MetaClassDescription* GetValueClassDescription() override { return nullptr; }
    void ComputeValue(void* out, PlaybackController*, float, const float* contributions) override {
        AnimationMixer_ComputeValue(this, static_cast<ComputedValue<Transform>*>(out), contributions);
    }
};

Transform EntryTransform(int i) {
    const Quaternion q = Quaternion(0.1f * float(i % 7), 0.2f, -0.05f * float(i % 3), 1.0f).Normalized();
    return Transform(q, Vector3(float(i), 0.5f * float(i), -float(i)));
}

// One mixer of `count` entries, each under its own playing controller at contribution 0.5 and its own
// priority, so that every group is computed; with `additive`, every other entry is additive (the only one
// when there is one).
struct MixerSetup {
    std::vector<Ptr<PlaybackController>> mControllers;
    std::vector<std::unique_ptr<StillTransform>> mValues;
    std::unique_ptr<BenchTransformMixer> mMixer = std::make_unique<BenchTransformMixer>();

    MixerSetup(int count, bool additive) {
        Animation::Initialize();
        for (int i = 0; i < count; ++i) {
            Ptr<PlaybackController> controller(new PlaybackController());
            controller->mPriority = count - i;
            controller->mContribution = 0.5f;
            controller->_SetCachedContribution(0.5f, true);
            controller->Play();
            mValues.push_back(std::make_unique<StillTransform>(EntryTransform(i), additive && (count == 1 || (i % 2) == 1)));
            mMixer->AddValue(controller.get(), mValues.back().get(), Handle<TransitionMap>(), kDefaultContribution, 0);
            mControllers.push_back(controller);
        }
        mMixer->SortValues();
    }
    ~MixerSetup() {
        mMixer.reset();
        mControllers.clear();
        PlaybackController::GarbageCollect();
    }
};

void BM_TransformMixer(benchmark::State& state) {
    MixerSetup setup(static_cast<int>(state.range(0)), state.range(1) != 0);
    ComputedValue<Transform> out;
    const long before = vhbench::gHeapBlocks.load();
    for (auto _ : state) {
        setup.mMixer->ComputeValue(&out, nullptr, 0.0f, kDefaultContribution);
        benchmark::DoNotOptimize(out);
    }
    state.counters["heap_allocs_per_mix"] =
        double(vhbench::gHeapBlocks.load() - before) / double(state.iterations() > 0 ? state.iterations() : 1);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TransformMixer)->ArgNames({"entries", "additive"})->ArgsProduct({{1, 4, 16}, {0, 1}});

// Baseline: the same values blended in a plain loop, one slerp and lerp each, over the result so far by
// its weight (starting from the identity).
void BM_PlainSlerpLerpBlends(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    std::vector<Transform> values;
    std::vector<float> weights;
    for (int i = 0; i < count; ++i) {
        values.push_back(EntryTransform(i));
        weights.push_back(0.5f);
    }
    const Transform base = Transform::kIdentity;
    for (auto _ : state) {
        Transform blended = base;
        for (int i = 0; i < count; ++i) {
            Quaternion_Slerp(blended.mRot, blended.mRot, values[i].mRot, weights[i]);
            blended.mTrans = blended.mTrans + (values[i].mTrans - blended.mTrans) * weights[i];
        }
        blended.mRot = blended.mRot.Normalized();
        benchmark::DoNotOptimize(blended);
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_PlainSlerpLerpBlends)->ArgName("entries")->Arg(1)->Arg(4)->Arg(16);

VH_BENCH_RATIO("BM_TransformMixer/entries:1/additive:0", "BM_PlainSlerpLerpBlends/entries:1", 0.5);
VH_BENCH_RATIO("BM_TransformMixer/entries:4/additive:0", "BM_PlainSlerpLerpBlends/entries:4", 0.5);
VH_BENCH_RATIO("BM_TransformMixer/entries:16/additive:0", "BM_PlainSlerpLerpBlends/entries:16", 0.5);
VH_BENCH_RATIO("BM_TransformMixer/entries:1/additive:1", "BM_PlainSlerpLerpBlends/entries:1", 0.5);
VH_BENCH_RATIO("BM_TransformMixer/entries:4/additive:1", "BM_PlainSlerpLerpBlends/entries:4", 0.5);
VH_BENCH_RATIO("BM_TransformMixer/entries:16/additive:1", "BM_PlainSlerpLerpBlends/entries:16", 0.5);
VH_BENCH_LIMIT("BM_TransformMixer", "heap_allocs_per_mix", 0);

}  // namespace
