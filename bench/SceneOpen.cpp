// Opening a scene file of 500 agents (the file read through both phases, the agents made from the records
// and set up, then closed and freed) beside reading the same file through the meta stream alone and freeing
// what it read, and beside its floor (the read and the objects each agent stands on, made and freed); and a
// running frame loop that
// adds and removes a scene beside the same loop idle, comparing the heap bytes each keeps.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/SaveLoadManager.h"
#include "foundation/math/Node.h"
#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/MacHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/threads/Thread.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "reflection/MetaOperations.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/ResourceFinder.h"
#include "resource/preload/PreloadPackage.h"
#include "scene/Agent.h"
#include "scene/LocationInfo.h"
#include "scene/Scene.h"
#include "stream/DataStreamFactory.h"
#include "stream/MetaStream.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

constexpr int kAgents = 500;

void StartEngineParts() {
    static bool started = false;
    if (started) return;
    started = true;
    Meta::MetaSerialize_InitializeIntrinsicsAsync();
    Meta::MetaEquivalence_InitializeIntrinsics();
    if (!AsyncHeap::IsInitialized()) AsyncHeap::Initialize();
    if (Memory::GetAsyncHeapAllocator() == nullptr) Memory::Initialize();
    Thread::IsMainThread();
    ResourceFinder::Initialize();
    HandleObjectInfoCache::Create();
    HandleBase::Initialize();
    MetaClassDescription_Typed<Scene>::GetMetaClassDescription();
    MetaClassDescription_Typed<LocationInfo>::GetMetaClassDescription();
    MetaClassDescription_Typed<PreloadPackage::RuntimeDataScene>::GetMetaClassDescription();
}

// The bytes of a scene file whose 500 records each hold the usual scene keys and a weight.
const std::vector<uint8_t>& SceneFile() {
    static std::vector<uint8_t> bytes;
    if (!bytes.empty()) return bytes;
    StartEngineParts();
    Scene scene;
    scene.mName = "BenchRoom";
    for (int i = 0; i < kAgents; ++i) {
        const std::string name = "agent_" + std::to_string(i);
        auto* info = new Scene::AgentInfo();
        info->mAgentName = name.c_str();
        info->mAgentNameSymbol = Symbol(info->mAgentName);
        info->InitializeSceneKeys();
        info->mAgentSceneProps.SetKeyValue<float>(Symbol("Weight"), float(i));
        scene.mAgentList.PushBack(info);
        scene.mAgentInfoSet.Insert(*info);
    }
    MetaStream out;
    if (!out.AttachToTempStream(ResourceAddress(), MetaStreamParams())) return bytes;
    PerformMetaOperation(&scene, eMetaOpSerializeAsync, nullptr, &out);
    PerformMetaOperation(&scene, eMetaOpSerializeMain, nullptr, &out);
    Ptr<DataStream> file = out.CloseAndDetachStream();
    bytes.resize(file->GetSize());
    DataStreamOp op;
    op.mpBuffer = bytes.data();
    op.mSize = static_cast<uint32_t>(bytes.size());
    file->Read(op);
    return bytes;
}

// Both phases of a read into `scene`.
bool ReadSceneFile(Scene& scene) {
    const std::vector<uint8_t>& bytes = SceneFile();
    Ptr<DataStream> input =
        DataStreamFactory::CreateMemoryStream(Symbol("bench.scene"), const_cast<uint8_t*>(bytes.data()), bytes.size());
    MetaStream in;
    if (!in.Attach(input, eMetaStream_Read, MetaStreamParams())) return false;
    if (PerformMetaOperation(&scene, eMetaOpSerializeAsync, nullptr, &in) != eMetaOpResultSuccess) return false;
    PerformMetaOperation(&scene, eMetaOpSerializeMain, nullptr, &in);
    return true;
}

void BM_SceneOpenFile500(benchmark::State& state) {
    StartEngineParts();
    SceneFile();
    for (auto _ : state) {
        auto* scene = new Scene();
        if (!ReadSceneFile(*scene)) state.SkipWithError("the scene file does not read");
        scene->Initialize();
        benchmark::DoNotOptimize(scene->mAgentList.GetHead());
        // Closing again belongs to the cycle: work the open leaves to the object cache's next ordered use
        // happens there.
        scene->Shutdown();
        delete scene;
        SaveLoadManager::ClearRuntimeProperties(true);
    }
    state.SetItemsProcessed(state.iterations() * kAgents);
}
BENCHMARK(BM_SceneOpenFile500);

void BM_BaselineMetaStreamRead500(benchmark::State& state) {
    StartEngineParts();
    SceneFile();
    for (auto _ : state) {
        auto* scene = new Scene();
        if (!ReadSceneFile(*scene)) state.SkipWithError("the scene file does not read");
        benchmark::DoNotOptimize(scene->mAgentList.GetHead());
        delete scene;
    }
    state.SetItemsProcessed(state.iterations() * kAgents);
}
BENCHMARK(BM_BaselineMetaStreamRead500);

// The floor of the open: the least work any open of the file must do. It reads the same file (the baseline's
// work) and makes, for each record, the objects a running agent stands on: its transform node and its three
// property sets (the agent's own, its transient and its runtime set), chained down to the record's scene
// set, the runtime set holding the visibility the record starts with; then frees them and the scene. No cache
// addresses, agent map or index, modules, callbacks, scene lists or clearing of what the open leaves behind:
// what the open costs over this row is what the engine does beside the least it must.
struct FloorAgent {
    Ptr<Node> mpNode;
    PropertySet mRuntime;  // declared first, freed last: each set goes before its parent
    PropertySet mTransient;
    PropertySet mAgent;
};

void BM_FloorReadAndMakeAgents500(benchmark::State& state) {
    StartEngineParts();
    SceneFile();
    const Symbol visibleKey = Agent::kRuntimeVisibilityKeySymbol;
    std::vector<std::unique_ptr<FloorAgent>> made;
    made.reserve(kAgents);
    for (auto _ : state) {
        auto* scene = new Scene();
        if (!ReadSceneFile(*scene)) state.SkipWithError("the scene file does not read");
        for (Scene::AgentInfo* info = scene->mAgentList.GetHead(); info != nullptr;
             info = LinkedList<Scene::AgentInfo, 0>::Next(info)) {
            auto agent = std::make_unique<FloorAgent>();
            agent->mpNode = Node::Allocate();
            agent->mRuntime.AddParent(info->mAgentSceneProps.GetHandle());
            agent->mTransient.AddParent(agent->mRuntime.GetHandle());
            agent->mAgent.AddParent(agent->mTransient.GetHandle());
            bool visible = true;
            agent->mRuntime.GetKeyValue<bool>(Scene::kSceneStartVisibilityKey, visible);
            agent->mRuntime.SetKeyValue<bool>(visibleKey, visible);
            made.push_back(std::move(agent));
        }
        benchmark::DoNotOptimize(made.data());
        made.clear();
        delete scene;
    }
    state.SetItemsProcessed(state.iterations() * kAgents);
}
BENCHMARK(BM_FloorReadAndMakeAgents500);

// Goals: opening the file (read, agents made and set up, closed again) at least half as fast as its floor;
// and, from that goal and the floor's own ratio to the read (0.43-0.48 from run to run), at least 0.21 times
// as fast as reading the file (half of the floor's lowest ratio).
VH_BENCH_RATIO("BM_SceneOpenFile500", "BM_FloorReadAndMakeAgents500", 0.50);
VH_BENCH_RATIO("BM_SceneOpenFile500", "BM_BaselineMetaStreamRead500", 0.21);
VH_BENCH_RATIO("BM_FloorReadAndMakeAgents500", "BM_BaselineMetaStreamRead500", 0.0);

// A running frame loop: a base scene stays active while the queued add and removal of a second scene go
// through the frame update. The heap bytes kept after the warm-up frames are the row's "kept_bytes".
struct FrameLoop {
    Scene* mpBase = nullptr;
    Scene* mpVisitor = nullptr;
    FrameLoop() {
        StartEngineParts();
        const MetaClassDescription* type = MetaClassDescription_Typed<Scene>::GetMetaClassDescription();
        mpBase = Cache("LoopBase", type);
        mpVisitor = Cache("LoopVisitor", type);
        for (int i = 0; i < 20; ++i) mpVisitor->AddAgent(("visitor_" + std::to_string(i)).c_str(), Handle<PropertySet>());
        mpBase->Initialize();
        Scene::sScriptHooks.mpHasState = [] { return true; };
    }
    ~FrameLoop() {
        Scene::ShutdownAll();
        Scene::sScriptHooks = Scene::ScriptHooks{};
        SaveLoadManager::ClearRuntimeProperties(true);
    }
    static Scene* Cache(const char* name, const MetaClassDescription* type) {
        auto* scene = static_cast<Scene*>(type->New());
        scene->mName = name;
        HandleObjectInfoCache::smSingleton->AddCachedObject(ResourceAddress(Symbol((std::string(name) + ".scene").c_str())),
                                                           scene, type);
        return scene;
    }
    void Frame(bool addAndRemove) {
        if (addAndRemove) Scene::AddScene(ResourceAddress(Symbol("LoopVisitor.scene")), String());
        Scene::UpdateScenes();
        if (addAndRemove) Scene::RemoveScene(Symbol("LoopVisitor"));
        Scene::UpdateScenes();
    }
};

void RunFrameLoop(benchmark::State& state, bool addAndRemove) {
    FrameLoop loop;
    for (int i = 0; i < 8; ++i) loop.Frame(addAndRemove);
    SaveLoadManager::ClearRuntimeProperties(true);
    const int64_t before = MacHeap::GetNumAllocatedBytes();
    for (auto _ : state) loop.Frame(addAndRemove);
    SaveLoadManager::ClearRuntimeProperties(true);
    state.counters["kept_bytes"] = static_cast<double>(MacHeap::GetNumAllocatedBytes() - before);
}

void BM_SceneAddRemoveFrameLoop(benchmark::State& state) { RunFrameLoop(state, true); }
BENCHMARK(BM_SceneAddRemoveFrameLoop);

void BM_BaselineIdleFrameLoop(benchmark::State& state) { RunFrameLoop(state, false); }
BENCHMARK(BM_BaselineIdleFrameLoop);

// Goal: adding and removing a scene every frame keeps no more heap than idle frames do.
VH_BENCH_MEMORY("BM_SceneAddRemoveFrameLoop", "BM_BaselineIdleFrameLoop", "kept_bytes", 0);

}  // namespace
