// Picking the game-selectable agent under a pointer and the occlusion test among 1,000 selectables in two
// scenes, each beside a plain loop that runs the segment test over the same placed boxes (what a game would
// write without the selectable list: every box, transformed into its frame, tested against the segment
// with the box's face test); and one frame of 20 triggers watching 1,000 selectables, which must take
// nothing from the heap.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "core/SaveLoadManager.h"
#include "foundation/Metrics.h"
#include "foundation/math/Node.h"
#include "foundation/math/PlacedVolumes.h"
#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/threads/Thread.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "render/RenderDevice.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/ResourceFinder.h"
#include "scene/Agent.h"
#include "scene/AgentModules.h"
#include "scene/Camera.h"
#include "scene/Scene.h"
#include "scene/Selectable.h"
#include "scene/Trigger.h"
#include "support/HeapCount.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

constexpr int kSelectablesPerScene = 500;
constexpr int kTriggers = 20;
constexpr int kProbes = 64;

Handle<PropertySet> CachedSet(const String& name) {
    const MetaClassDescription* type = MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription();
    return Handle<PropertySet>(
        HandleObjectInfoCache::smSingleton->AddCachedObject(ResourceAddress(Symbol(name)), type->New(), type));
}

PropertySet* gModuleTarget = nullptr;
void CopyDefaults(const Ptr<ResourceConcreteLocation>&, const String&, const PropertySet& defaults) {
    if (gModuleTarget != nullptr) *gModuleTarget = defaults;
}

Handle<PropertySet> ModuleSet(const String& name, void (*writer)(const Ptr<ResourceConcreteLocation>&)) {
    Handle<PropertySet> set = CachedSet(name);
    gModuleTarget = set.GetObject();
    writer(nullptr);
    gModuleTarget = nullptr;
    return set;
}

// Two scenes, each with a view camera at the origin looking along +Z and 500 boxes scattered in front of
// it (every fourth one not game-selectable, as trigger volumes and scenery are), a 640 x 480 game area.
struct World {
    Handle<PropertySet> mCamera, mSelectable, mTrigger;
    std::vector<Scene*> mScenes;
    std::vector<Ptr<Agent>> mBoxes;
    std::vector<Ptr<Agent>> mTriggers;

    World() {
        Meta::MetaSerialize_InitializeIntrinsicsAsync();
        if (!AsyncHeap::IsInitialized()) AsyncHeap::Initialize();
        if (Memory::GetAsyncHeapAllocator() == nullptr) Memory::Initialize();
        Thread::IsMainThread();
        ResourceFinder::Initialize();
        HandleObjectInfoCache::Create();
        HandleBase::Initialize();
        RenderDevice::mDeviceWidth = RenderDevice::mGameWidth = 640;
        RenderDevice::mDeviceHeight = RenderDevice::mGameHeight = 480;
        Camera::spHasGameWindow = [] { return true; };
        AgentModules::spGenerateProps = &CopyDefaults;
        mCamera = ModuleSet(kCameraPropName, &Camera::CreateModuleProps);
        mSelectable = ModuleSet(kSelectablePropName, &Selectable::CreateModuleProps);
        mTrigger = ModuleSet(kTriggerPropName, &Trigger::CreateModuleProps);
        AgentModules::spGenerateProps = nullptr;
        InitializeAgentModules();
        Metrics::mFrameNum = 1;

        std::mt19937 rng(11);
        std::uniform_real_distribution<float> across(-40.0f, 40.0f), depth(5.0f, 120.0f), size(0.3f, 2.5f);
        for (int s = 0; s < 2; ++s) {
            const std::string sceneName = "Bench" + std::to_string(s);
            auto* scene = new Scene();
            scene->mName = sceneName.c_str();
            scene->mPriority = s;
            scene->mbActive = true;
            Scene::msActiveSceneList.PushBack(scene);
            scene->SetPriority(s);
            scene->CreateCameraLayer(scene->mName, 0);
            Handle<PropertySet> cameraKind = CachedSet((sceneName + "_camera.prop").c_str());
            cameraKind.GetObject()->AddParent(mCamera);
            cameraKind.GetObject()->SetKeyValue<bool>(Symbol("Camera Push"), true);
            scene->CreateAgent((sceneName + "_camera").c_str(), cameraKind);
            mScenes.push_back(scene);
            for (int i = 0; i < kSelectablesPerScene; ++i) {
                const std::string name = sceneName + "_box" + std::to_string(i);
                Handle<PropertySet> kind = CachedSet((name + ".prop").c_str());
                kind.GetObject()->AddParent(mSelectable);
                const float h = size(rng);
                kind.GetObject()->SetKeyValue<Vector3>(kPropExtentsMin, Vector3(-h, -h, -h));
                kind.GetObject()->SetKeyValue<Vector3>(kPropExtentsMax, Vector3(h, h, h));
                if (i % 4 == 3) kind.GetObject()->SetKeyValue<bool>(kPropGameSelectable, false);
                const float z = depth(rng);
                mBoxes.push_back(scene->CreateAgent(name.c_str(), kind, Vector3(across(rng) * z / 60.0f, across(rng) * z / 80.0f, z),
                                                   Quaternion(Vector3::Up, across(rng) * 0.05f), false, false,
                                                   Map<String, String>()));
            }
        }
    }
    void AddTriggers() {
        if (!mTriggers.empty()) return;
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> across(-20.0f, 20.0f), depth(5.0f, 60.0f);
        for (int i = 0; i < kTriggers; ++i) {
            const std::string name = "trigger" + std::to_string(i);
            Handle<PropertySet> kind = CachedSet((name + ".prop").c_str());
            kind.GetObject()->AddParent(mTrigger);
            kind.GetObject()->SetKeyValue<Vector3>(kPropExtentsMin, Vector3(-6, -6, -6));
            kind.GetObject()->SetKeyValue<Vector3>(kPropExtentsMax, Vector3(6, 6, 6));
            mTriggers.push_back(mScenes[i % 2]->CreateAgent(name.c_str(), kind, Vector3(across(rng), 0, depth(rng)),
                                                            Quaternion::kIdentity, false, false, Map<String, String>()));
        }
    }
};

World& TheWorld() {
    static World* world = new World();  // lives to the end of the program
    return *world;
}

std::vector<std::pair<int, int>> Probes() {
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> x(0, 639), y(0, 479);
    std::vector<std::pair<int, int>> probes;
    for (int i = 0; i < kProbes; ++i) probes.emplace_back(x(rng), y(rng));
    return probes;
}

// The placed boxes as a game would keep them: box, world transform and scene in plain arrays.
struct PlainBox {
    BoundingBox mBox;
    Vector3 mPosition;
    Quaternion mInverse;
    int mPriority;
};
std::vector<PlainBox> PlainBoxes(bool gameSelectableOnly) {
    std::vector<PlainBox> boxes;
    for (Selectable* s = Selectable::msSelectableList.GetHead(); s; s = Selectable::msSelectableList.Next(s)) {
        if (gameSelectableOnly && !s->mbGameSelectable) continue;
        const Transform world = s->mpAgent->GetWorldTransform();
        boxes.push_back({s->mBoundingBox, world.mTrans, world.mRot.Conjugate(), s->mpAgent->GetScene()->GetPriority()});
    }
    return boxes;
}

// The plain segment test: is the start inside, else the nearest crossing of any face.
bool PlainSegment(const BoundingBox& box, const Vector3& p0, const Vector3& p1, float& t) {
    if (p0.x >= box.mMin.x && p0.x <= box.mMax.x && p0.y >= box.mMin.y && p0.y <= box.mMax.y && p0.z >= box.mMin.z &&
        p0.z <= box.mMax.z) {
        t = 0.0f;
        return true;
    }
    Vector3 hit;
    return box.LineIntersection(p0, p1, 0x3F, hit, t);
}

void BM_FindGameSelectableObject(benchmark::State& state) {
    TheWorld();
    const auto probes = Probes();
    for (auto _ : state) {
        uintptr_t sum = 0;
        for (const auto& [x, y] : probes)
            sum += reinterpret_cast<uintptr_t>(Selectable::FindGameSelectableObject(x, y).get());
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kProbes);
}
BENCHMARK(BM_FindGameSelectableObject);

void BM_BaselinePlainSegmentLoopPick(benchmark::State& state) {
    World& world = TheWorld();
    const auto probes = Probes();
    const std::vector<PlainBox> boxes = PlainBoxes(true);
    Camera* camera = world.mScenes[0]->GetViewCamera().get();
    for (auto _ : state) {
        uintptr_t sum = 0;
        for (const auto& [x, y] : probes) {
            const Vector3 dir = camera->ViewportPosToDirVector(x, y);
            int bestPriority = -10000;
            float bestT = 2.0f;
            const PlainBox* best = nullptr;
            for (const PlainBox& b : boxes) {
                const Vector3 p0 = (Vector3() - b.mPosition) * b.mInverse;
                const Vector3 p1 = p0 + (dir * b.mInverse) * 10000.0f;
                float t = 0.0f;
                if (!PlainSegment(b.mBox, p0, p1, t) || t == 0.0f) continue;
                if (b.mPriority > bestPriority || (b.mPriority == bestPriority && t < bestT)) {
                    best = &b;
                    bestPriority = b.mPriority;
                    bestT = t;
                }
            }
            sum += reinterpret_cast<uintptr_t>(best);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kProbes);
}
BENCHMARK(BM_BaselinePlainSegmentLoopPick);

void BM_IsAgentOccluded(benchmark::State& state) {
    World& world = TheWorld();
    std::vector<Ptr<Agent>> targets;
    for (int i = 0; i < kProbes; ++i) targets.push_back(world.mBoxes[static_cast<size_t>(i * 13 % world.mBoxes.size())]);
    for (auto _ : state) {
        int occluded = 0;
        for (const Ptr<Agent>& target : targets) occluded += Selectable::IsAgentOccluded(target) ? 1 : 0;
        benchmark::DoNotOptimize(occluded);
    }
    state.SetItemsProcessed(state.iterations() * kProbes);
}
BENCHMARK(BM_IsAgentOccluded);

void BM_BaselinePlainSegmentLoopOcclusion(benchmark::State& state) {
    World& world = TheWorld();
    // The game-selectable boxes of each scene in plain arrays (a game keeps its occluders per scene, as the
    // engine's test only looks at the target's own scene), each with its agent so the target can pass over
    // itself.
    struct SceneBox {
        BoundingBox mBox;
        Vector3 mPosition;
        Quaternion mInverse;
        const Agent* mpAgent;
    };
    std::vector<std::vector<SceneBox>> scenes(world.mScenes.size());
    std::vector<Vector3> cameras;
    for (Scene* scene : world.mScenes) cameras.push_back(scene->GetViewCamera()->mpAgent->GetWorldPosition());
    for (Selectable* s = Selectable::msSelectableList.GetHead(); s; s = Selectable::msSelectableList.Next(s)) {
        if (!s->mbGameSelectable) break;
        const Transform w = s->mpAgent->GetWorldTransform();
        const size_t scene = static_cast<size_t>(s->mpAgent->GetScene()->GetPriority());
        scenes[scene].push_back({s->mBoundingBox, w.mTrans, w.mRot.Conjugate(), s->mpAgent.get()});
    }
    // Each target as the game would hold it: its scene and its placed box (targets need not be
    // game-selectable).
    std::vector<std::pair<size_t, SceneBox>> targets;
    for (int i = 0; i < kProbes; ++i) {
        const Agent* target = world.mBoxes[static_cast<size_t>(i * 13 % world.mBoxes.size())].get();
        const Transform w = target->GetWorldTransform();
        targets.emplace_back(static_cast<size_t>(target->GetScene()->GetPriority()),
                             SceneBox{Selectable::Of(target)->mBoundingBox, w.mTrans, w.mRot.Conjugate(), target});
    }
    for (auto _ : state) {
        int occluded = 0;
        for (const auto& [scene, self] : targets) {
            // The segment from the camera through the target's centre to twice that distance, and where it
            // enters the target's own box; then the first box of the scene that it enters sooner.
            const std::vector<SceneBox>& boxes = scenes[scene];
            const Vector3& camera = cameras[scene];
            const Quaternion rotation = self.mInverse.Conjugate();
            const Vector3 centre = self.mPosition + self.mBox.GetCenter() * rotation;
            const Vector3 far = camera + (centre - camera) * 2.0f;
            float tSelf = 0.0f;
            if (!Selectable::SegmentHit(self.mBox, (camera - self.mPosition) * self.mInverse,
                                        (far - self.mPosition) * self.mInverse, tSelf))
                continue;
            for (const SceneBox& b : boxes) {
                if (b.mpAgent == self.mpAgent) continue;
                float t = 0.0f;
                if (Selectable::SegmentHit(b.mBox, (camera - b.mPosition) * b.mInverse, (far - b.mPosition) * b.mInverse,
                                           t) &&
                    t < tSelf && t != 1.0f) {
                    ++occluded;
                    break;
                }
            }
        }
        benchmark::DoNotOptimize(occluded);
    }
    state.SetItemsProcessed(state.iterations() * kProbes);
}
BENCHMARK(BM_BaselinePlainSegmentLoopOcclusion);

void BM_UpdateTriggers(benchmark::State& state) {
    World& world = TheWorld();
    world.AddTriggers();
    Trigger::UpdateTriggers();  // weak slots and inside lists made once
    const int64_t before = vhbench::gHeapBlocks.load();
    int64_t frames = 0;
    for (auto _ : state) {
        Trigger::UpdateTriggers();
        ++frames;
    }
    state.counters["heap_blocks_per_frame"] =
        frames > 0 ? static_cast<double>(vhbench::gHeapBlocks.load() - before) / static_cast<double>(frames) : 0.0;
    state.SetItemsProcessed(state.iterations() * kTriggers);
}
BENCHMARK(BM_UpdateTriggers);

void BM_BaselinePlainOverlapLoopTriggers(benchmark::State& state) {
    World& world = TheWorld();
    world.AddTriggers();
    struct Placed {
        BoundingBox mBox;
        Transform mWorld;
        Scene* mScene;
    };
    std::vector<Placed> boxes;
    for (Selectable* s = Selectable::msSelectableList.GetHead(); s; s = Selectable::msSelectableList.Next(s))
        boxes.push_back({s->mBoundingBox, s->mpAgent->GetWorldTransform(), s->mpAgent->GetScene()});
    std::vector<Placed> triggers;
    for (const Ptr<Agent>& t : world.mTriggers)
        triggers.push_back({Selectable::Of(t.get())->mBoundingBox, t->GetWorldTransform(), t->GetScene()});
    for (auto _ : state) {
        int inside = 0;
        for (const Placed& t : triggers)
            for (const Placed& b : boxes)
                if (b.mScene == t.mScene && IsOverlapping(t.mBox, t.mWorld, b.mBox, b.mWorld)) ++inside;
        benchmark::DoNotOptimize(inside);
    }
    state.SetItemsProcessed(state.iterations() * kTriggers);
}
BENCHMARK(BM_BaselinePlainOverlapLoopTriggers);

// Goals: picking and occlusion never slower than the plain loop they replace.
VH_BENCH_RATIO("BM_FindGameSelectableObject", "BM_BaselinePlainSegmentLoopPick", 1.0);
VH_BENCH_RATIO("BM_IsAgentOccluded", "BM_BaselinePlainSegmentLoopOcclusion", 1.0);

}  // namespace
