// Finding an agent by name among 10,000 beside a std::unordered_map find, and making and setting up 1,000
// agents from scene records beside copying the same records (names and scene property sets) into a plain
// vector of structs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/SaveLoadManager.h"
#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/threads/Thread.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/ResourceFinder.h"
#include "scene/Agent.h"
#include "scene/Scene.h"
#include "support/EngineStart.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

constexpr int kAgents = 10000;
constexpr int kLookups = 1024;
constexpr int kRecords = 1000;

void StartEngineParts() {
    static bool started = false;
    if (started) return;
    started = true;
    vhbench::StartHeapsAndStoredForms();
    vhbench::StartHandleCache();
}

std::string AgentName(int i) { return "agent_" + std::to_string(i); }

// 10,000 agents in the name map, and a scrambled sequence of their names.
struct Population {
    std::vector<Ptr<Agent>> mAgents;
    std::vector<Symbol> mProbes;
    Population() {
        StartEngineParts();
        for (int i = 0; i < kAgents; ++i) mAgents.push_back(Agent::AllocateAgent(AgentName(i).c_str(), nullptr));
        std::mt19937 random(7);
        for (int i = 0; i < kLookups; ++i) mProbes.emplace_back(AgentName(int(random() % kAgents)).c_str());
    }
    ~Population() {
        for (Ptr<Agent>& agent : mAgents) Agent::FreeAgent(agent);
    }
};

void BM_AgentFindAgent(benchmark::State& state) {
    Population population;
    for (auto _ : state) {
        uintptr_t sum = 0;
        for (const Symbol& name : population.mProbes) sum += reinterpret_cast<uintptr_t>(Agent::FindAgent(name).get());
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kLookups);
}
BENCHMARK(BM_AgentFindAgent);

void BM_BaselineUnorderedMapFindAgent(benchmark::State& state) {
    Population population;
    std::unordered_map<uint64_t, Agent*> map;
    map.reserve(kAgents);
    for (Ptr<Agent>& agent : population.mAgents) map.emplace(agent->mNameSymbol.mCrc64, agent.get());
    for (auto _ : state) {
        uintptr_t sum = 0;
        for (const Symbol& name : population.mProbes) sum += reinterpret_cast<uintptr_t>(map.find(name.mCrc64)->second);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kLookups);
}
BENCHMARK(BM_BaselineUnorderedMapFindAgent);

// Goal: a lookup by name among 10,000 agents at least half as fast as the hash map's find.
VH_BENCH_RATIO("BM_AgentFindAgent", "BM_BaselineUnorderedMapFindAgent", 0.5);

// 1,000 records of an active scene, each with its scene properties (start visibility, transient flag and
// location record) and a shared class set.
struct RecordScene {
    Scene mScene;
    std::vector<Scene::AgentInfo*> mRecords;
    RecordScene() {
        StartEngineParts();
        mScene.mName = "BenchRoom";
        mScene.mbActive = true;
        Scene::msActiveSceneList.PushBack(&mScene);
        for (int i = 0; i < kRecords; ++i) mRecords.push_back(mScene.AddAgent(AgentName(i).c_str(), Handle<PropertySet>()));
    }
    // Frees the agents the records made, as a queued deletion does.
    void FreeAgents() {
        for (Scene::AgentInfo* info : mRecords) {
            Ptr<Agent> agent = info->mpAgent;
            info->mpAgent = nullptr;
            Agent::FreeAgent(agent);
            info->ReleaseRuntimeProperties(&mScene);
        }
    }
    ~RecordScene() {
        FreeAgents();
        SaveLoadManager::ClearRuntimeProperties(true);
    }
};

void BM_SceneAgentsFromRecords(benchmark::State& state) {
    RecordScene scene;
    for (auto _ : state) {
        for (Scene::AgentInfo* info : scene.mRecords) scene.mScene.CreateAgentFromAgentInfo(info);
        Agent::SetupNewAgents();
        state.PauseTiming();
        scene.FreeAgents();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_SceneAgentsFromRecords);

// The same records copied plainly: each record's name, its symbol and its scene property set (the set's
// own copy, keys and values), into a vector of structs reserved once.
struct PlainRecord {
    String mName;
    Symbol mNameSymbol;
    PropertySet mSceneProps;
};

void BM_BaselineCopyRecords(benchmark::State& state) {
    RecordScene scene;
    std::vector<PlainRecord> copy;
    copy.reserve(kRecords);
    for (auto _ : state) {
        for (const Scene::AgentInfo* info : scene.mRecords)
            copy.push_back(PlainRecord{info->mAgentName, info->mAgentNameSymbol, info->mAgentSceneProps});
        benchmark::DoNotOptimize(copy.data());
        state.PauseTiming();
        copy.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_BaselineCopyRecords);

// Goal: making and setting up agents from records within 50 times the time of copying the records.
VH_BENCH_RATIO("BM_SceneAgentsFromRecords", "BM_BaselineCopyRecords", 0.02);

}  // namespace
