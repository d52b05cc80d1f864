// The per-frame update of animation managers: 100 agents with 8 animated float keys each, once with
// controllers that do not move (nothing to write) beside controllers whose time moves every frame (every key
// written). Goal: a frame where nothing moved costs at most a fifth of one where everything did.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "animation/Animation.h"
#include "animation/AnimationMixer.h"
#include "animation/ComputedValue.h"
#include "animation/PlaybackController.h"
#include "core/SaveLoadManager.h"
#include "foundation/math/Node.h"
#include "reflection/ObjData.h"
#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/threads/Thread.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/ResourceFinder.h"
#include "scene/Agent.h"
#include "scene/AnimationManager.h"
#include "scene/Scene.h"
#include "support/EngineStart.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

constexpr int kAgents = 100;
constexpr int kKeys = 8;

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

// A float value moving with its controller's time, as animated values do.
class TimedFloat : public AnimatedValueInterface<float> {
public:
    TimedFloat(const Symbol& key, float offset) : mOffset(offset) {
        mName = key;
        mFlags = eTypeProperty << 24;
    }
    void ComputeValue(void* out, PlaybackController*, float time, const float* contributions) override {
        auto* record = static_cast<ComputedValue<float>*>(out);
        record->mValue = time + mOffset;
        record->mContribution = contributions[0];
    }

private:
    float mOffset;
};

struct AnimatedRoom {
    Scene mScene;
    std::vector<Ptr<Agent>> mAgents;
    std::vector<std::unique_ptr<Animation>> mAnimations;
    std::vector<Ptr<PlaybackController>> mControllers;
    int mFrame = 0;

    AnimatedRoom() {
        StartEngineParts();
        mScene.mName = "BenchRoom";
        mScene.mbActive = true;
        Scene::msActiveSceneList.PushBack(&mScene);
        for (int a = 0; a < kAgents; ++a) {
            Ptr<Agent> agent = mScene.CreateAgent(("agent_" + std::to_string(a)).c_str(), Handle<PropertySet>(),
                                                  Vector3(), Quaternion::kIdentity, false, false, {});
            auto animation = std::make_unique<Animation>();
            for (int k = 0; k < kKeys; ++k) {
                const Symbol key(("key_" + std::to_string(k)).c_str());
                agent->GetRuntimeProps()->SetKeyValue<float>(key, 0.0f);
                animation->mValues.Push_Back(Ptr<AnimationValueInterfaceBase>(new TimedFloat(key, float(k))));
            }
            auto* manager = agent->GetNode()->GetObjData<AnimationManager>(Symbol(), true);
            manager->mpAgent = agent;
            Ptr<PlaybackController> controller(new PlaybackController());
            controller->_SetCachedContribution(1.0f, true);
            controller->Play();
            manager->ApplyAnimation(controller, Ptr<Animation>(animation.get()), AnimationManager::eModeAll);
            mAgents.push_back(agent);
            mAnimations.push_back(std::move(animation));
            mControllers.push_back(controller);
        }
        AnimationManager::UpdateAnimationManagers(-2);
        PropertySet::UpdatePropertyChanges();
    }
    ~AnimatedRoom() {
        for (Ptr<Agent>& agent : mAgents) Agent::FreeAgent(agent);
        mControllers.clear();
        PlaybackController::GarbageCollect();
        Scene::msActiveSceneList.RemoveIfLinked(&mScene);
        SaveLoadManager::ClearRuntimeProperties(true);
    }
};

void BM_AnimationManagersUnchanged(benchmark::State& state) {
    AnimatedRoom room;
    for (auto _ : state) {
        AnimationManager::UpdateAnimationManagers(-2);
        PropertySet::UpdatePropertyChanges();
    }
    state.SetItemsProcessed(state.iterations() * kAgents * kKeys);
}
BENCHMARK(BM_AnimationManagersUnchanged);

void BM_AnimationManagersChanging(benchmark::State& state) {
    AnimatedRoom room;
    for (auto _ : state) {
        // Every controller moves on one frame.
        const float time = static_cast<float>(++room.mFrame) / 30.0f;
        for (Ptr<PlaybackController>& controller : room.mControllers) controller->_SetCachedTime(time);
        AnimationManager::UpdateAnimationManagers(-2);
        PropertySet::UpdatePropertyChanges();
    }
    state.SetItemsProcessed(state.iterations() * kAgents * kKeys);
}
BENCHMARK(BM_AnimationManagersChanging);

}  // namespace

VH_BENCH_RATIO("BM_AnimationManagersUnchanged", "BM_AnimationManagersChanging", 5.0);
