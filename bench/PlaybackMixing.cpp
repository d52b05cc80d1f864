// The playback controllers' frame step over 10k controllers beside a plain walk of a list doing the same
// time arithmetic; the numeric blending pass at 1, 4, 16 and 64 entries beside evaluating the same values
// and summing them by hand; an equal-value SetContribution on a root with 100 children beside a changing
// one. Heap allocations per step and per pass are counted.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstddef>
#include <memory>
#include <vector>

#include "animation/AnimatedValueInterface.h"
#include "animation/Animation.h"
#include "animation/AnimationMixer.h"
#include "animation/AnimationMixerBase.h"
#include "animation/PlaybackController.h"
#include "foundation/memory/Memory.h"
#include "support/HeapCount.h"
#include "support/Ratio.h"


namespace VH_BENCH_UNIT {

constexpr int kControllers = 10000;
constexpr float kFrame = 1.0f / 60.0f;

// Step ----------------------------------------------------------------------------------------------------

void BM_ControllerStep(benchmark::State& state) {
    std::vector<Ptr<PlaybackController>> controllers;
    controllers.reserve(kControllers);
    for (int i = 0; i < kControllers; ++i) {
        Ptr<PlaybackController> c(new PlaybackController());
        c->SetLength(5.0f + float(i % 7));
        c->mFlags.mFlags |= PlaybackController::eLoop;
        c->Play();
        controllers.push_back(c);
    }
    PlaybackController::UpdatePlaybackControllers(kFrame, kFrame);  // the starting step
    const long before = vhbench::gHeapBlocks.load();
    for (auto _ : state) PlaybackController::UpdatePlaybackControllers(kFrame, kFrame);
    state.counters["heap_allocs_per_step"] =
        double(vhbench::gHeapBlocks.load() - before) / double(state.iterations() > 0 ? state.iterations() : 1);
    state.SetItemsProcessed(state.iterations() * kControllers);
    controllers.clear();
    PlaybackController::GarbageCollect();
}
BENCHMARK(BM_ControllerStep);

// What a caller would write for the same work: a linked list of clocks, each moved by the scaled delta and
// wrapped into its length, with the same reference-count test per element.
struct PlainClock {
    PlainClock* mpNext = nullptr;
    float mTime = 0.0f;
    float mLength = 0.0f;
    float mScale = 1.0f;
    int mFlags = 0x10;
    int mLoops = 0;
    std::atomic<int> mRefCount{1};
};

void BM_PlainListWalk(benchmark::State& state) {
    std::vector<std::unique_ptr<PlainClock>> clocks;
    for (int i = 0; i < kControllers; ++i) {
        clocks.push_back(std::make_unique<PlainClock>());
        clocks.back()->mLength = 5.0f + float(i % 7);
        if (i > 0) clocks[i - 1]->mpNext = clocks.back().get();
    }
    PlainClock* head = clocks.front().get();
    for (auto _ : state) {
        for (PlainClock* c = head; c != nullptr; c = c->mpNext) {
            if ((c->mFlags & 0x32) == 0x10) {
                float t = c->mTime + c->mScale * kFrame;
                while (t > c->mLength) {
                    t -= c->mLength;
                    ++c->mLoops;
                }
                c->mTime = std::isfinite(t) ? t : 0.0f;
            }
            if (c->mRefCount.load(std::memory_order_acquire) == 0) benchmark::DoNotOptimize(c);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kControllers);
}
BENCHMARK(BM_PlainListWalk);

VH_BENCH_RATIO("BM_ControllerStep", "BM_PlainListWalk", 0.5);

// Blending pass ---------------------------------------------------------------------------------------------

class StillFloat : public AnimatedValueInterface<float> {
public:
    explicit StillFloat(float value) : mValue(value) {}
    void ComputeValue(void* out, PlaybackController*, float, const float* contributions) override {
        auto* record = static_cast<ComputedValue<float>*>(out);
        record->mValue = mValue;
        record->mContribution = contributions[0];
    }
    float mValue;
};

// One float mixer of `count` entries, each under its own playing controller at contribution 0.5 and its own
// priority, so that every group is formed and layered.
struct FloatMixerSetup {
    std::vector<Ptr<PlaybackController>> mControllers;
    std::vector<std::unique_ptr<StillFloat>> mValues;
    std::unique_ptr<AnimationMixer<float>> mMixer = std::make_unique<AnimationMixer<float>>();

    explicit FloatMixerSetup(int count) {
        Animation::Initialize();
        for (int i = 0; i < count; ++i) {
            Ptr<PlaybackController> controller(new PlaybackController());
            controller->mPriority = count - i;
            controller->mContribution = 0.5f;
            controller->_SetCachedContribution(0.5f, true);
            controller->Play();
            mValues.push_back(std::make_unique<StillFloat>(float(i)));
            mMixer->AddValue(controller.get(), mValues.back().get(), Handle<TransitionMap>(), kDefaultContribution, 0);
            mControllers.push_back(controller);
        }
        mMixer->SortValues();
    }
    ~FloatMixerSetup() {
        mMixer.reset();
        mControllers.clear();
        PlaybackController::GarbageCollect();
    }
};

void BM_FloatMixer(benchmark::State& state) {
    FloatMixerSetup setup(static_cast<int>(state.range(0)));
    ComputedValue<float> out;
    const float k = 1.0f;
    setup.mMixer->ComputeValue(&out, nullptr, 0.0f, &k);
    const long before = vhbench::gHeapBlocks.load();
    for (auto _ : state) {
        setup.mMixer->ComputeValue(&out, nullptr, 0.0f, &k);
        benchmark::DoNotOptimize(out);
    }
    state.counters["heap_allocs_per_mix"] =
        double(vhbench::gHeapBlocks.load() - before) / double(state.iterations() > 0 ? state.iterations() : 1);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FloatMixer)->ArgName("entries")->Arg(1)->Arg(4)->Arg(16)->Arg(64);

// The values unmixed: each evaluated through its virtual ComputeValue at its controller's weight and folded
// into a running blend, top priority first, as a caller would without a mixer.
void BM_UnmixedValues(benchmark::State& state) {
    FloatMixerSetup setup(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        float result = 0.0f;
        float largest = 0.0f;
        for (std::size_t i = 0; i < setup.mValues.size(); ++i) {
            PlaybackController* c = setup.mControllers[i].get();
            const float w = c->IsActive() ? c->mContribution : 0.0f;
            ComputedValue<float> record;
            setup.mValues[i]->ComputeValue(&record, c, c->mCachedTime, &w);
            if (record.mContribution > 1e-5f) {
                result = i == 0 ? record.mValue : result + (record.mValue - result) * record.mContribution;
                largest = std::max(largest, record.mContribution);
            }
        }
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(largest);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_UnmixedValues)->ArgName("entries")->Arg(1)->Arg(4)->Arg(16)->Arg(64);

// Weights -----------------------------------------------------------------------------------------------------

struct TreeSetup {
    Ptr<PlaybackController> mRoot{new PlaybackController()};
    std::vector<Ptr<PlaybackController>> mChildren;
    TreeSetup() {
        mRoot->Play();
        for (int i = 0; i < 100; ++i) {
            mChildren.emplace_back(new PlaybackController());
            mChildren.back()->SetParent(mRoot);
        }
    }
    ~TreeSetup() {
        for (Ptr<PlaybackController>& child : mChildren) child->SetParent(nullptr);
        mChildren.clear();
        mRoot = nullptr;
        PlaybackController::GarbageCollect();
    }
};

void BM_SetContributionEqual(benchmark::State& state) {
    TreeSetup tree;
    tree.mRoot->SetContribution(0.5f);
    for (auto _ : state) {
        tree.mRoot->SetContribution(0.5f);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SetContributionEqual);

void BM_SetContributionChanging(benchmark::State& state) {
    TreeSetup tree;
    float c = 0.5f;
    for (auto _ : state) {
        c = c == 0.5f ? 0.6f : 0.5f;
        tree.mRoot->SetContribution(c);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SetContributionChanging);

VH_BENCH_RATIO("BM_SetContributionEqual", "BM_SetContributionChanging", 10.0);
VH_BENCH_LIMIT("BM_ControllerStep", "heap_allocs_per_step", 0);
VH_BENCH_LIMIT("BM_FloatMixer", "heap_allocs_per_mix", 0);

}  // namespace
