// One frame of look-ats and movers for 100 agents (each agent's look-at value computed against a target agent, then
// every mover updated with a relative walking value) beside the same vector and quaternion arithmetic in a plain
// loop over arrays (the direction into the agent's frame, the two angles, one constraint window, the weights, the
// Euler rotation; the velocity turned by the facing and added); heap allocations per frame counted.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "animation/Animation.h"
#include "animation/AnimationMixer.h"
#include "animation/PlaybackController.h"
#include "core/SaveLoadManager.h"
#include "foundation/Metrics.h"
#include "foundation/math/Node.h"
#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/threads/Thread.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "reflection/ObjData.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/ResourceFinder.h"
#include "scene/Agent.h"
#include "scene/Mover.h"
#include "scene/ProceduralLookAt.h"
#include "scene/Scene.h"
#include "support/EngineStart.h"
#include "support/HeapCount.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

constexpr int kAgents = 100;

void StartEngineParts() {
    static bool started = false;
    if (started) return;
    started = true;
    vhbench::StartHeapsAndStoredForms();
    vhbench::StartHandleCache();
    Meta::MetaCreateAnimMixer_InitializeIntrinsics();
    Animation::Initialize();
}

// A walking velocity: one unit per second forward.
class Walk : public AnimatedValueInterface<Transform> {
public:
    Walk() { mName = Symbol("relativeNode"); }
    void ComputeValue(void* out, PlaybackController*, float, const float* contributions) override {
        auto* record = static_cast<ComputedValue<Transform>*>(out);
        record->mValue = Transform(Quaternion::kIdentity, Vector3(0.0f, 0.0f, 1.0f));
        record->mContribution = contributions[0];
        record->mRotationContribution = contributions[0];
    }
};

Vector3 Start(int i) { return Vector3(float(i % 10) * 2.0f, 0.0f, float(i / 10) * 2.0f); }
Quaternion Facing(int i) { return Quaternion(Vector3(0.0f, 1.0f, 0.0f), 0.05f * float(i)); }

struct Crowd {
    std::unique_ptr<Scene> mScene = std::make_unique<Scene>();
    std::vector<Ptr<Agent>> mAgents;
    Ptr<Agent> mTarget;
    std::vector<std::unique_ptr<Procedural_LookAt>> mLookAts;
    std::vector<Ptr<PlaybackController>> mControllers;
    std::vector<Procedural_LookAt_Value*> mValues;
    std::vector<std::unique_ptr<Walk>> mWalks;

    Crowd() {
        StartEngineParts();
        Metrics::mFrameTime = 0.016f;
        Metrics::mScale = 1.0f;
        mScene->mName = "Bench";
        mScene->mbActive = true;
        Scene::msActiveSceneList.PushBack(mScene.get());
        mScene->SetPriority(0);
        mTarget = mScene->CreateAgent("Target", Handle<PropertySet>(), Vector3(5, 1.7f, 30), Quaternion::kIdentity,
                                      false, false, {});
        for (int i = 0; i < kAgents; ++i) {
            Ptr<Agent> agent = mScene->CreateAgent(String("Walker") + String(i), Handle<PropertySet>(), Start(i),
                                                   Facing(i), false, false, {});
            mAgents.push_back(agent);
            auto lookAt = std::make_unique<Procedural_LookAt>();
            lookAt->mTargetAgent = "Target";
            *lookAt->mConstraints.Push_Back() = Procedural_LookAt::Constraint{60, -60, 35, -20, 0, 0};
            Ptr<PlaybackController> controller(new PlaybackController());
            controller->mContribution = 1.0f;
            controller->_SetCachedContribution(1.0f, true);
            controller->Play();
            PlacementLookAtBinding binding;
            binding.mpAgent = agent.get();
            binding.mpController = controller.get();
            lookAt->Bind(binding);
            mValues.push_back(lookAt->mpLookAtValue.get());
            mLookAts.push_back(std::move(lookAt));
            mControllers.push_back(controller);

            Mover* mover = Mover::GetOrCreate(agent.get());
            mWalks.push_back(std::make_unique<Walk>());
            mover->ApplyAnimation(controller, Ptr<Animation>());
            mover->AddAnimatedValue(controller, Ptr<AnimationValueInterfaceBase>(mWalks.back().get()));
        }
        Mover::UpdateMovers(0.016f);  // the first update takes each node as its base
    }
    ~Crowd() {
        for (Ptr<Agent>& agent : mAgents) {
            if (Mover* mover = agent->GetNode()->GetObjData<Mover>(Symbol(), false)) mover->RemoveAll();
        }
        for (Ptr<PlaybackController>& controller : mControllers) controller->FreeOwnedObjects();
        mLookAts.clear();
        for (Ptr<Agent>& agent : mAgents) Agent::FreeAgent(agent);
        Agent::FreeAgent(mTarget);
        Scene::msActiveSceneList.RemoveIfLinked(mScene.get());
        mScene.reset();
        mControllers.clear();
        PlaybackController::GarbageCollect();
    }
};

void BM_LookAtsAndMoversFrame(benchmark::State& state) {
    Crowd crowd;
    const long before = vhbench::gHeapBlocks.load();
    for (auto _ : state) {
        for (int i = 0; i < kAgents; ++i) {
            ComputedValue<Transform> out;
            crowd.mValues[i]->ComputeValue(&out, crowd.mControllers[i].get(), 0.0f, kDefaultContribution);
            benchmark::DoNotOptimize(out);
        }
        Mover::UpdateMovers(0.016f);
    }
    state.counters["heap_allocs_per_frame"] =
        double(vhbench::gHeapBlocks.load() - before) / double(state.iterations() > 0 ? state.iterations() : 1);
    state.SetItemsProcessed(state.iterations() * kAgents);
}
BENCHMARK(BM_LookAtsAndMoversFrame);

// Baseline: the same arithmetic over plain arrays of positions and facings.
void BM_PlainLookAndMoveArithmetic(benchmark::State& state) {
    std::vector<Vector3> positions;
    std::vector<Quaternion> facings;
    for (int i = 0; i < kAgents; ++i) {
        positions.push_back(Start(i));
        facings.push_back(Facing(i));
    }
    const Vector3 target(5, 1.7f, 30);
    const float dt = 0.016f;
    for (auto _ : state) {
        for (int i = 0; i < kAgents; ++i) {
            const Vector3 d = (target - positions[i]) * facings[i].Conjugate();
            const float flat = d.x * d.x + d.z * d.z;
            const float s = flat >= 1e-20f ? 1.0f / std::sqrt(flat) : 1.0f;
            const float c = std::fmin(std::fmax(d.z * s, -1.0f), 1.0f);
            float lr = std::acos(c) * 57.29578f * (d.x > 0.0f ? 1.0f : (d.x < 0.0f ? -1.0f : 0.0f));
            const float full = flat + d.y * d.y;
            const float s3 = full >= 1e-20f ? 1.0f / std::sqrt(full) : 1.0f;
            float ud = std::asin(std::fmin(std::fmax(d.y * s3, -1.0f), 1.0f)) * 57.29578f;
            lr = std::fmin(std::fmax(lr, -60.0f), 60.0f);
            ud = std::fmin(std::fmax(ud, -20.0f), 35.0f);
            const float lrW = lr >= 0.0f ? lr / 60.0f : (-60.0f - lr) / -60.0f - 1.0f;
            const float udW = ud >= 0.0f ? ud / 35.0f : (-20.0f - ud) / -20.0f - 1.0f;
            Quaternion look;
            look.SetEuler(-ud * 0.017453292f, lr * 0.017453292f, 0.0f);
            benchmark::DoNotOptimize(look);
            benchmark::DoNotOptimize(lrW + udW);
            positions[i] = positions[i] + (Vector3(0.0f, 0.0f, 1.0f) * facings[i]) * dt;
        }
        benchmark::DoNotOptimize(positions.data());
    }
    state.SetItemsProcessed(state.iterations() * kAgents);
}
BENCHMARK(BM_PlainLookAndMoveArithmetic);

VH_BENCH_RATIO("BM_LookAtsAndMoversFrame", "BM_PlainLookAndMoveArithmetic", 0.33);
VH_BENCH_LIMIT("BM_LookAtsAndMoversFrame", "heap_allocs_per_frame", 0);

}  // namespace
