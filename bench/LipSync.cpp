// The lip-sync module's frame work (a key and the 60 envelope frames that follow it, for a table of twelve
// phonemes) beside the same envelope arithmetic over a float array; and a lip-sync chore baked from a line of
// 300 keys beside the cache lookup that finds it again.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "acting/CompressedPhonemeKeys.h"
#include "acting/LipSync.h"
#include "acting/LipSync2.h"
#include "acting/PhonemeKeyAnimation.h"
#include "animation/Animation.h"
#include "animation/AnimationMixer.h"
#include "animation/PlaybackController.h"
#include "chore/Chore.h"
#include "foundation/EngineConstants.h"
#include "foundation/Metrics.h"
#include "resource/HandleObjectInfo.h"
#include "scene/Agent.h"
#include "support/EngineStart.h"
#include "support/HeapCount.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

constexpr int kFramesPerKey = 60;
constexpr int kLineKeys = 300;

const MetaClassDescription* ClipType() { return MetaClassDescription_Typed<Animation>::GetMetaClassDescription(); }
const MetaClassDescription* TableType() { return MetaClassDescription_Typed<PhonemeTable>::GetMetaClassDescription(); }

// A float value driving a key with its controller's time.
class MouthValue : public AnimatedValueInterface<float> {
public:
    explicit MouthValue(const Symbol& key) {
        mName = key;
        mFlags = eTypeProperty << 24;
    }
    void ComputeValue(void* out, PlaybackController*, float time, const float* contributions) override {
        auto* record = static_cast<ComputedValue<float>*>(out);
        record->mValue = time;
        record->mContribution = contributions[0];
    }
};

HandleBase Cache(const char* name, void* object, const MetaClassDescription* type) {
    return HandleObjectInfoCache::smSingleton->AddCachedObject(ResourceAddress(Symbol(name)), object, type);
}

// The twelve phonemes, each shown by a clip of its own driving one of three mouth keys.
Handle<PhonemeTable> MakeTable() {
    static Handle<PhonemeTable> table = [] {
        vhbench::StartHeapsAndStoredForms();
        vhbench::StartHandleCache();
        Meta::MetaCreateAnimMixer_InitializeIntrinsics();
        for (float& c : kDefaultContribution) c = 1.0f;
        auto* object = static_cast<PhonemeTable*>(TableType()->New());
        Handle<PhonemeTable> handle(Cache("bench.ptable", object, TableType()));
        const Symbol keys[] = {Symbol("Jaw"), Symbol("Lips"), Symbol("Tongue")};
        for (int i = 0; i < PhonemeTable::kNumDefaultPhonemes; ++i) {
            const String name = String("bench_") + CompressedPhonemeKeys::smDefaultPhonemes[i].CRCAsCstr() + ".anm";
            auto* clip = static_cast<Animation*>(ClipType()->New());
            clip->mName = Symbol(name);
            clip->mLength = 1.0f;
            clip->mValues.Push_Back(Ptr<AnimationValueInterfaceBase>(new MouthValue(keys[i % 3])));
            object->AddPhonemeAnimation(CompressedPhonemeKeys::smDefaultPhonemes[i],
                                        Handle<Animation>(Cache(name.c_str(), clip, ClipType())));
        }
        return handle;
    }();
    return table;
}

PhonemeKey KeyFor(int i) {
    PhonemeKey key;
    key.mPhoneme = CompressedPhonemeKeys::smDefaultPhonemes[i % PhonemeTable::kNumDefaultPhonemes];
    key.mFadeInTime = 0.2f;
    key.mHoldTime = 0.4f;
    key.mFadeOutTime = 0.3f;
    key.mTargetContribution = 0.8f;
    return key;
}

void BM_LipSyncKeyAndFrames(benchmark::State& state) {
    Handle<PhonemeTable> table = MakeTable();
    const float savedFrame = Metrics::mFrameTime;
    Metrics::mFrameTime = 1.0f / 60.0f;
    LipSync module;
    module.SetPhonemeTable(table);
    int key = 0;
    // Warm-up: every phoneme once, so that each has its entry.
    for (int i = 0; i < PhonemeTable::kNumDefaultPhonemes; ++i) {
        module.SetPhonemeKey(KeyFor(key++));
        for (int f = 0; f < kFramesPerKey; ++f) module.PeriodicCall();
    }
    const int64_t before = vhbench::gHeapBlocks.load();
    for (auto _ : state) {
        module.SetPhonemeKey(KeyFor(key++));
        for (int f = 0; f < kFramesPerKey; ++f) module.PeriodicCall();
    }
    state.counters["heap_allocs_per_key"] =
        double(vhbench::gHeapBlocks.load() - before) / double(state.iterations() > 0 ? state.iterations() : 1);
    Metrics::mFrameTime = savedFrame;
}
BENCHMARK(BM_LipSyncKeyAndFrames);

// The same envelope over 60 frames, written into one slot per phoneme of a float array.
void BM_BaselineEnvelopeArray(benchmark::State& state) {
    float contributions[PhonemeTable::kNumDefaultPhonemes] = {};
    int key = 0;
    for (auto _ : state) {
        const PhonemeKey k = KeyFor(key);
        float* slot = &contributions[key++ % PhonemeTable::kNumDefaultPhonemes];
        float t = 0.0f;
        const float total = k.mFadeInTime + k.mHoldTime + k.mFadeOutTime;
        for (int f = 0; f < kFramesPerKey; ++f) {
            if (t < total) {
                *slot = LipSync::EnvelopeAt(t, k.mFadeInTime, k.mHoldTime, k.mFadeOutTime, k.mTargetContribution);
                t += 1.0f / 60.0f;
            }
            if (!(t < total)) *slot = 0.0f;
            benchmark::DoNotOptimize(slot);
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BaselineEnvelopeArray);

// A line animation of 300 keys, one every 0.1 s, under a 31 s controller.
struct Line {
    Handle<Animation> mhAnimation;
    Ptr<PlaybackController> mpController;
    Line() {
        MakeTable();
        auto* track = new KeyframedValue<PhonemeKey>();
        track->mName = kPropKeyPhoneme;
        track->mFlags = AnimationValueInterfaceBase::eTypeProperty << 24;
        for (int i = 0; i < kLineKeys; ++i) {
            auto* sample = track->mSamples.Push_Back();
            sample->mTime = 0.1f * static_cast<float>(i);
            sample->mValue = KeyFor(i * 7);
        }
        auto* clip = static_cast<Animation*>(ClipType()->New());
        clip->mName = Symbol("bench_line.anm");
        clip->mLength = 31.0f;
        clip->mValues.Push_Back(Ptr<AnimationValueInterfaceBase>(track));
        mhAnimation = Handle<Animation>(Cache("bench_line.anm", clip, ClipType()));
        mpController = Ptr<PlaybackController>(new PlaybackController());
        mpController->SetLength(31.0f);
    }
};

// Unloads and forgets the record of a built chore, so that the next build makes it again.
int ForgetChore(HandleObjectInfo* info, void* only) {
    if (info != only) return HandleObjectInfoCache::eVisitContinue;
    info->mLockCount = 0;
    info->LockAsNotUnloadable(false);
    info->mLockFrame = HandleObjectInfo::smCurrentLockFrame - 1;
    info->Unload();
    return HandleObjectInfoCache::eVisitRemoveContinue;
}

void BM_LipSyncChoreBuild300(benchmark::State& state) {
    static Line line;
    Handle<PhonemeTable> table = MakeTable();
    LipSync2::PhonemeAnimationData data;
    data.Setup(Ptr<Agent>(), line.mpController, line.mhAnimation);
    for (auto _ : state) {
        Map<String, String> remap;
        Handle<Chore> chore = data.CreateLipSyncChore(table, remap);
        benchmark::DoNotOptimize(chore.GetObject());
        state.PauseTiming();
        HandleObjectInfo* info = chore.GetHandleObjectInfo();
        chore.Clear();
        HandleObjectInfoCache::smSingleton->VisitCachedObjects(&ForgetChore, info);
        state.ResumeTiming();
    }
    data.CleanUp();
}
BENCHMARK(BM_LipSyncChoreBuild300);

void BM_LipSyncChoreCacheHit(benchmark::State& state) {
    static Line line;
    Handle<PhonemeTable> table = MakeTable();
    LipSync2::PhonemeAnimationData data;
    data.Setup(Ptr<Agent>(), line.mpController, line.mhAnimation);
    Map<String, String> remap;
    Handle<Chore> built = data.CreateLipSyncChore(table, remap);
    for (auto _ : state) {
        Handle<Chore> chore = data.CreateLipSyncChore(table, remap);
        benchmark::DoNotOptimize(chore.GetObject());
    }
    data.CleanUp();
}
BENCHMARK(BM_LipSyncChoreCacheHit);

}  // namespace VH_BENCH_UNIT

VH_BENCH_RATIO("BM_LipSyncKeyAndFrames", "BM_BaselineEnvelopeArray", 0.2);
VH_BENCH_LIMIT("BM_LipSyncKeyAndFrames", "heap_allocs_per_key", 0);
