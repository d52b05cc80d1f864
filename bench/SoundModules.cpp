// The agents' sound modules. The sound system's frame with 1,000 idle emitter instances beside the same
// frame with none (idle instances are never visited), and with 100 of them dirty each frame (reported). The
// emitter's event-parameter pass over an agent that sees 200 float keys through three parent levels, beside
// collecting those keys alone; the scene music's per-frame settings over the same agent, beside the same.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "animation/AnimatedValueInterface.h"
#include "animation/PlaybackController.h"
#include "audio/PlayStack.h"
#include "audio/runtime/AudioRuntime.h"
#include "resource/HandleObjectInfoCache.h"
#include "scene/Scene.h"
#include "sound/modules/SoundEventEmitter.h"
#include "sound/system/SoundSystemImplementation.h"
#include "support/EngineStart.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

// The stepped sound system, offline, and `instances` emitter instances without an agent, all clean.
struct EmitterRun {
    explicit EmitterRun(int instances) {
        vhbench::StartHeapsAndStoredForms();
        vhbench::StartHandleCache();
        for (float& c : kDefaultContribution) c = 1.0f;
        saved = SoundSystem::smStartUp;
        SoundSystem::smStartUp.mMode = SoundSystem::StartUp::eStepped;
        SoundSystem::smStartUp.mRuntimeOutput = AudioRuntime::kOutputOffline;
        SoundSystem::Initialize();
        for (int i = 0; i < instances; ++i)
            mInstances.push_back(std::make_unique<SoundEventEmitterInstance>(Ptr<Agent>()));
        if (SoundSystem* system = SoundSystem::Get()) system->Update();
    }
    ~EmitterRun() {
        mInstances.clear();
        SoundSystem::Shutdown();
        PlaybackController::GarbageCollect();
        SoundSystem::smStartUp = saved;
    }
    SoundSystem::StartUp saved;
    std::vector<std::unique_ptr<SoundEventEmitterInstance>> mInstances;
};

void FrameWithInstances(benchmark::State& state, int instances, int dirtyPerFrame) {
    EmitterRun run(instances);
    SoundSystem* system = SoundSystem::Get();
    if (system == nullptr || system->IsDisabled()) {
        state.SkipWithError("the sound system did not start");
        return;
    }
    for (auto _ : state) {
        for (int i = 0; i < dirtyPerFrame; ++i) run.mInstances[i]->SetEventParameter(0.0f);
        system->Update();
    }
}

void BM_SoundSystemUpdateWithIdleModules(benchmark::State& state) {
    FrameWithInstances(state, 1000, 0);
}
BENCHMARK(BM_SoundSystemUpdateWithIdleModules);

void BM_SoundSystemUpdateWithDirtyModules(benchmark::State& state) {
    FrameWithInstances(state, 1000, 100);
}
BENCHMARK(BM_SoundSystemUpdateWithDirtyModules);

void BM_Baseline_SoundSystemUpdateWithoutModules(benchmark::State& state) {
    FrameWithInstances(state, 0, 0);
}
BENCHMARK(BM_Baseline_SoundSystemUpdateWithoutModules);

VH_BENCH_RATIO("BM_SoundSystemUpdateWithIdleModules", "BM_Baseline_SoundSystemUpdateWithoutModules", 0.9);
// Reported only.
VH_BENCH_RATIO("BM_SoundSystemUpdateWithDirtyModules", "BM_Baseline_SoundSystemUpdateWithoutModules", 0.0);

// An agent whose property set has 50 float keys of its own and inherits 50 more from each of three
// generations of parents.
struct ParameterAgent {
    ParameterAgent() {
        scene->mName = "Bench";
        const MetaClassDescription* type = MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription();
        Handle<PropertySet> parent;
        for (int level = 3; level >= 0; --level) {
            const std::string name = "bench_parameters_" + std::to_string(level) + ".prop";
            HandleObjectInfoCache::smSingleton->AddCachedObject(ResourceAddress(Symbol(name.c_str())),
                                                                type->New(), type);
            Handle<PropertySet> set;
            set = ResourceAddress(Symbol(name.c_str()));
            for (int k = 0; k < 50; ++k) {
                const std::string key = "Parameter " + std::to_string(level) + "." + std::to_string(k);
                set->SetKeyValue<float>(Symbol(key.c_str()), float(k));
            }
            if (!parent.IsEmpty()) set->AddParent(parent);
            parent = set;
        }
        agent = scene->CreateAgent("Emitter", parent);
    }
    ~ParameterAgent() {
        Agent::FreeAgent(agent);
        scene.reset();
    }
    std::unique_ptr<Scene> scene = std::make_unique<Scene>();
    Ptr<Agent> agent;
};

void BM_EventEmitterUpdateEventParameters(benchmark::State& state) {
    EmitterRun run(1);
    ParameterAgent holder;
    SoundEventEmitterInstance& instance = *run.mInstances[0];
    for (auto _ : state)
        EventEmitterUpdateEventParameters(holder.agent.get(), SoundSystem::kNoChannel, &instance,
                                          &SoundEventEmitterInstance::SetEventParameter);
    if (PropertySet* props = holder.agent->GetAgentProps()) props->RemoveAllCallbacks(&instance, Symbol());
}
BENCHMARK(BM_EventEmitterUpdateEventParameters);

void BM_Baseline_PropertySetGetKeysWithParents(benchmark::State& state) {
    EmitterRun run(0);
    ParameterAgent holder;
    PropertySet* props = holder.agent->GetAgentProps();
    for (auto _ : state) {
        Set<Symbol> keys;
        props->GetKeys(keys, true);
        benchmark::DoNotOptimize(keys.size());
    }
}
BENCHMARK(BM_Baseline_PropertySetGetKeysWithParents);

VH_BENCH_RATIO("BM_EventEmitterUpdateEventParameters", "BM_Baseline_PropertySetGetKeysWithParents", 0.3);

// The music stack's per-frame pass for the scene whose music agent is the parameter agent: its float keys
// become the channel's event parameters.
void BM_PlayingMusicSetParameters(benchmark::State& state) {
    EmitterRun run(0);
    ParameterAgent holder;
    SoundSystem* system = SoundSystem::Get();
    if (system == nullptr || system->IsDisabled()) {
        state.SkipWithError("the sound system did not start");
        return;
    }
    holder.scene->mAudioMusicAgentName = Symbol("Emitter");
    using namespace SoundSystemInternal::MainThread;
    Context& context = system->GetImplementation().mMainContext;
    Channel channel;
    channel.mpContents = Ptr<ChannelContents>(new ChannelContents());
    PlayingMusic entry;
    for (auto _ : state) {
        entry.SetParameters(context, *holder.scene, &channel);
        channel.mEventParameters.ClearChangedParameters();
    }
    if (channel.mEventParameters.mParameterValues.size() != 200) state.SkipWithError("not every key was sent");
}
BENCHMARK(BM_PlayingMusicSetParameters);

VH_BENCH_RATIO("BM_PlayingMusicSetParameters", "BM_Baseline_PropertySetGetKeysWithParents", 0.3);

}  // namespace VH_BENCH_UNIT
