// The per-frame chore step: 100 agents, each playing a chore of three resources (eight blocks each, a keyed
// time curve and a keyed contribution curve, one keyframed value). The engine row moves the chores' clocks,
// runs the chore step (each resource's curves set its controller's time and contribution) and evaluates
// every driven value at its controller's time; the baseline evaluates the same curves and values directly
// at the same times, with no controllers. Goals: at least half the speed of the direct evaluation, and no
// heap allocation per frame once playing.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "animation/Animation.h"
#include "animation/AnimationMixer.h"
#include "animation/ComputedValue.h"
#include "animation/KeyframedValue.h"
#include "animation/PlaybackController.h"
#include "chore/Chore.h"
#include "chore/ChoreInst.h"
#include "chore/ChoreResource.h"
#include "core/SaveLoadManager.h"
#include "foundation/math/Node.h"
#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/threads/Thread.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/ResourceFinder.h"
#include "scene/Agent.h"
#include "scene/Scene.h"
#include "support/EngineStart.h"
#include "support/HeapCount.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

constexpr int kAgents = 100;
constexpr int kResources = 3;
constexpr int kBlocks = 8;
constexpr float kChoreLength = 8.0f;

void StartEngineParts() {
    static bool started = false;
    if (started) return;
    started = true;
    vhbench::StartHeapsAndStoredForms();
    vhbench::StartHandleCache();
    Meta::MetaEquivalence_InitializeIntrinsics();
    Meta::MetaCreateAnimMixer_InitializeIntrinsics();
    Meta::MetaCreateComputedValue_InitializeIntrinsics();
    for (float& c : kDefaultContribution) c = 1.0f;
}

void AddKeys(KeyframedValue<float>& curve, int count, float length, float from, float to) {
    for (int i = 0; i < count; ++i) {
        auto* sample = curve.mSamples.Push_Back();
        sample->mTime = length * static_cast<float>(i) / static_cast<float>(count - 1);
        sample->mValue = from + (to - from) * static_cast<float>(i) / static_cast<float>(count - 1);
        sample->mTangentMode = eTangentKnot;
    }
    curve.Update();
}

// A played object that hands its values to the chore agent instance (an animation's part).
struct BenchClip {
    static constexpr char kMetaTypeName[] = "ChoreBenchClip";
    Animation mValues;
    static MetaOpResult AddToChoreInst(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                                       void* userData) {
        auto* clip = static_cast<BenchClip*>(obj);
        auto* info = static_cast<Meta::AddToChoreInstInfo*>(userData);
        for (int i = 0; i < clip->mValues.mValues.GetSize(); ++i)
            info->mpChoreAgentInst->AddValueToChore(*info, clip->mValues.mValues[i]);
        return eMetaOpResultSuccess;
    }
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<BenchClip>(d, {}, MetaOp{eMetaOpAddToChoreInst, &BenchClip::AddToChoreInst});
    }
};

// What one resource drives, as the direct evaluation sees it.
struct Track {
    KeyframedValue<float>* mpTime;
    KeyframedValue<float>* mpContribution;
    KeyframedValue<float>* mpValue;
    float mLength;
};

struct ChoreRoom {
    Scene mScene;
    std::vector<Ptr<Agent>> mAgents;
    std::vector<Ptr<PlaybackController>> mControllers;
    std::vector<Track> mTracks;
    // Per chore controller, the resource controllers and values it drives (in the engine row's order).
    std::vector<std::pair<PlaybackController*, AnimationValueInterfaceBase*>> mDriven;
    int mFrame = 0;

    ChoreRoom() {
        StartEngineParts();
        const MetaClassDescription* clipType = MetaClassDescription_Typed<BenchClip>::GetMetaClassDescription();
        const MetaClassDescription* choreType = MetaClassDescription_Typed<Chore>::GetMetaClassDescription();
        mScene.mName = "ChoreRoom";
        mScene.mbActive = true;
        Scene::msActiveSceneList.PushBack(&mScene);
        for (int a = 0; a < kAgents; ++a) {
            const std::string agentName = "agent_" + std::to_string(a);
            Ptr<Agent> agent = mScene.CreateAgent(agentName.c_str(), Handle<PropertySet>(), Vector3(),
                                                  Quaternion::kIdentity, false, false, {});
            const std::string choreName = "bench_" + std::to_string(a) + ".chore";
            auto* chore = static_cast<Chore*>(choreType->New());
            chore->mName = choreName.c_str();
            HandleBase self = HandleObjectInfoCache::smSingleton->AddCachedObject(
                ResourceAddress(Symbol(choreName.c_str())), chore, choreType);
            chore->SetHandle(Handle<Chore>(self));
            const int choreAgent = chore->AddAgent(agentName.c_str());
            for (int r = 0; r < kResources; ++r) {
                const std::string clipName = choreName + "_" + std::to_string(r) + ".clip";
                auto* clip = static_cast<BenchClip*>(clipType->New());
                auto* value = new KeyframedValue<float>();
                value->mName = Symbol(("key_" + std::to_string(r)).c_str());
                value->mFlags = AnimationValueInterfaceBase::eTypeProperty << 24;
                AddKeys(*value, 16, 2.0f, 0.0f, 5.0f);
                clip->mValues.mValues.Push_Back(Ptr<AnimationValueInterfaceBase>(value));
                agent->GetRuntimeProps()->SetKeyValue<float>(value->mName, 0.0f);
                HandleObjectInfoCache::smSingleton->AddCachedObject(ResourceAddress(Symbol(clipName.c_str())), clip,
                                                                    clipType);
                const int index = chore->AddResource(Symbol(clipName.c_str()), clipType, 0);
                ChoreResource* resource = chore->GetResource(index);
                resource->mResLength = 2.0f;
                for (int b = 0; b < kBlocks; ++b) {
                    ChoreResource::Block* block = resource->mBlocks.Push_Back();
                    block->mStartTime = static_cast<float>(b);
                    block->mEndTime = static_cast<float>(b) + 0.75f;
                }
                auto* time = static_cast<KeyframedValue<float>*>(resource->GetControlValue(ChoreResource::kValueTime, 0).get());
                auto* contribution =
                    static_cast<KeyframedValue<float>*>(resource->GetControlValue(ChoreResource::kValueContribution, 0).get());
                AddKeys(*time, 2 * kBlocks, kChoreLength, 0.0f, 1.0f);
                AddKeys(*contribution, 2 * kBlocks, kChoreLength, 1.0f, 0.5f);
                chore->GetAgent(choreAgent)->AddChoreResource(index);
                mTracks.push_back({time, contribution, value, resource->mResLength});
            }
            chore->SetLength(0.0f);
            Ptr<PlaybackController> controller(new PlaybackController());
            Ptr<ChoreInst> inst = chore->CreateInstance(1, nullptr, controller.get(), nullptr, false, true);
            controller->Play();
            for (ChoreAgentInst::ResourceLoadEntry* entry : inst->mAgentInsts[0]->mResourceEntries)
                mDriven.emplace_back(entry->mpController.get(), entry->mpValues->mValues[0].get());
            mAgents.push_back(agent);
            mControllers.push_back(controller);
        }
        ChoreInst::UpdateChoreInstances();
    }
    ~ChoreRoom() {
        for (Ptr<PlaybackController>& controller : mControllers) controller->DestroyChoreInstObjData();
        for (Ptr<Agent>& agent : mAgents) Agent::FreeAgent(agent);
        mControllers.clear();
        PlaybackController::GarbageCollect();
        Scene::msActiveSceneList.RemoveIfLinked(&mScene);
        SaveLoadManager::ClearRuntimeProperties(true);
    }
    float NextTime() { return static_cast<float>(++mFrame % 240) / 30.0f; }
};

float gSink = 0.0f;

void BM_ChoreFrame(benchmark::State& state) {
    ChoreRoom room;
    const long before = vhbench::gHeapBlocks.load();
    for (auto _ : state) {
        const float time = room.NextTime();
        for (Ptr<PlaybackController>& controller : room.mControllers) controller->SetTime(time);
        ChoreInst::UpdateChoreInstances();
        float sum = 0.0f;
        for (const auto& [controller, value] : room.mDriven) {
            ComputedValue<float> out;
            const float weight = controller->mCachedContribution;
            value->ComputeValue(&out, controller, controller->mCachedTime, &weight);
            sum += out.mValue * out.mContribution;
        }
        gSink += sum;
        benchmark::DoNotOptimize(gSink);
    }
    state.counters["heap_allocs_per_frame"] =
        double(vhbench::gHeapBlocks.load() - before) / double(state.iterations() > 0 ? state.iterations() : 1);
    state.SetItemsProcessed(state.iterations() * kAgents * kResources);
}
BENCHMARK(BM_ChoreFrame);

// The same curves and values evaluated directly: the resource time from the time curve, the weight from the
// contribution curve, then the value at that time.
void BM_DirectEvaluation(benchmark::State& state) {
    ChoreRoom room;
    for (auto _ : state) {
        const float time = room.NextTime();
        float sum = 0.0f;
        for (const Track& track : room.mTracks) {
            ComputedValue<float> fraction;
            track.mpTime->ComputeValue(&fraction, nullptr, time, kDefaultContribution);
            ComputedValue<float> weight;
            track.mpContribution->ComputeValue(&weight, nullptr, time, kDefaultContribution);
            ComputedValue<float> out;
            track.mpValue->ComputeValue(&out, nullptr, fraction.mValue * track.mLength, &weight.mValue);
            sum += out.mValue * out.mContribution;
        }
        gSink += sum;
        benchmark::DoNotOptimize(gSink);
    }
    state.SetItemsProcessed(state.iterations() * kAgents * kResources);
}
BENCHMARK(BM_DirectEvaluation);

}  // namespace

VH_BENCH_RATIO("BM_ChoreFrame", "BM_DirectEvaluation", 0.5);
VH_BENCH_LIMIT("BM_ChoreFrame", "heap_allocs_per_frame", 0);
