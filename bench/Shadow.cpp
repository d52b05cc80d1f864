// Shadow geometry and the shadow-map cache against what a user would otherwise write.
// - Casters: AddCaster for 100 casters on a 20 x 10 grid full of receivers, one job per caster on two
//   job workers, against projecting the same swept boxes onto the grid alone on one thread (the cells a
//   box covers, without clipping each cell against the caster's shadow volume). Both rows are repeated
//   and compared by their medians: a frame on two workers varies with what else the machine runs. The same
//   casters on one thread, through the planner's trigger job and job context, and on two plain spinning
//   threads with no scheduler (the best any hand-over could do), are reported beside them.
// - Cache: 1,000 shadow-map requests of 512 x 512 through the cache against fixed quadrant slots (four
//   slots to a 1024 x 1024 page), both making their pages through the render-target context.
// - Caster culling: the planner's scan of 200 mesh objects of the frame for the casters of one light
//   (visible, casting shadows, the light in their shadow-casting group) against a loop over an array of the
//   same three flags, both writing the same index list.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

#include "foundation/math/Sphere.h"
#include "foundation/memory/LinearHeap.h"
#include "foundation/threads/Thread.h"
#include "jobs/EventPool.h"
#include "jobs/JobContext.h"
#include "jobs/JobScheduler.h"
#include "mesh/Light.h"
#include "mesh/LightGroup.h"
#include "mesh/RenderObject_Mesh.h"
#include "reflection/MetaDefaultOperations.h"
#include "render/GameRender.h"
#include "render/ZqRenderTarget.h"
#include "render/shadow/ShadowContext.h"
#include "render/shadow/ShadowGrid.h"
#include "render/shadow/ShadowMapCache.h"
#include "render/shadow/RenderShadowMaps.h"
#include "scene/Agent.h"
#include "scene/Camera.h"
#include "support/EngineStart.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

constexpr int kCasters = 100;
constexpr int kCacheRequests = 1000;

// A camera at the origin looking down +z, its grid filled with receivers from depth 5 to 95, and 100
// casters spread over the view.
struct ShadowBenchScene {
    LinearHeap mHeap{0x100000};
    Camera mCamera;
    ShadowContext mContext;
    ShadowGrid mGrid;
    Vector3 mLight = Vector3(0.3f, -1.0f, 0.2f);
    struct Caster {
        Vector3 mCenter;
        Vector3 mCorners[8];
    };
    std::vector<Caster> mCasters;

    ShadowBenchScene() {
        mCamera.SetHFOV(60.0f);
        mCamera.SetAspectRatio(16.0f / 9.0f);
        mCamera.SetNearClip(1.0f);
        mCamera.SetFarClip(101.0f);
        mContext.Initialize(mHeap, 20, 10, &mCamera);
        mGrid.Initialize(mContext);
        mGrid.BeginReceivers();
        for (float z = 5.0f; z <= 95.0f; z += 3.0f)
            for (float x = -80.0f; x <= 80.0f; x += 3.0f)
                for (float y = -40.0f; y <= 40.0f; y += 10.0f)
                    mGrid.AddReceiver(Sphere(Vector3(x, y, z), 2.0f));
        mGrid.EndReceivers();
        for (int i = 0; i < kCasters; ++i) {
            Caster caster;
            caster.mCenter =
                Vector3(static_cast<float>((i * 37) % 61 - 30), static_cast<float>((i * 11) % 21 - 10),
                        10.0f + static_cast<float>((i * 53) % 80));
            const Vector3 half(1.0f + static_cast<float>(i % 3), 1.0f, 1.0f + static_cast<float>(i % 2));
            const BoundingBox box(caster.mCenter - half, caster.mCenter + half);
            for (int k = 0; k < 8; ++k) caster.mCorners[k] = box.GetCorner(k);
            mCasters.push_back(caster);
        }
    }
};

// The caster rows' frames: each starts a result on the frame heap, has `addCasters(result)` add the 100
// casters to it, and counts its filled cells.
template <class AddCasters>
void RunCasterFrames(benchmark::State& state, ShadowBenchScene& scene, AddCasters&& addCasters) {
    int filled = 0;
    for (auto _ : state) {
        scene.mHeap.PushContext();
        ShadowGridResult result;
        result.Initialize(scene.mGrid, scene.mLight);
        addCasters(result);
        filled = result.GetFilledCountRange(0.0f, 101.0f);
        scene.mHeap.PopContext();
    }
    state.counters["filled_cells"] = filled;
    state.SetItemsProcessed(state.iterations() * kCasters);
}

struct ShadowCasterJob {
    ShadowGridResult* mpResult;
    const ShadowBenchScene::Caster* mpCaster;
};

void RunShadowCasterJob(void* data, JobThread*) {
    const ShadowCasterJob& job = *static_cast<const ShadowCasterJob*>(data);
    job.mpResult->AddCaster(job.mpCaster->mCenter, job.mpCaster->mCorners);
}

// A job scheduler of two workers for one benchmark; declared before the handles, which go first.
struct TwoJobWorkers {
    TwoJobWorkers() {
        Thread::Initialize();
        EventPool::Initialize();
        JobScheduler::Initialize(2);
    }
    ~TwoJobWorkers() {
        JobScheduler::Shutdown();
        EventPool::Shutdown();
    }
    TwoJobWorkers(const TwoJobWorkers&) = delete;
    TwoJobWorkers& operator=(const TwoJobWorkers&) = delete;
};

static void BM_ShadowAddCasterTwoWorkers(benchmark::State& state) {
    ShadowBenchScene scene;
    TwoJobWorkers workers;
    JobScheduler& scheduler = *JobScheduler::Get();
    std::vector<ShadowCasterJob> jobs(kCasters);
    std::vector<JobHandleBase> handles(kCasters);
    RunCasterFrames(state, scene, [&](ShadowGridResult& result) {
        for (int i = 0; i < kCasters; ++i) {
            jobs[i] = {&result, &scene.mCasters[i]};
            handles[i] = scheduler.AsyncExecute(&RunShadowCasterJob, &jobs[i],
                                                JobScheduler::eJobType_Processing, JobPriorityKey{}, 0);
        }
        scheduler.Wait(JobHandleBase::CombineHandles(handles.data(), handles.size()), nullptr);
    });
}
BENCHMARK(BM_ShadowAddCasterTwoWorkers)->UseRealTime()->Repetitions(5);

// Reported beside the row above: the same casters on the calling thread alone (what two workers gain), and
// through the planner's own path (each job queued behind the frame's trigger job and counted in a job
// context, the trigger released once all are queued, the context waited on).
static void BM_ShadowAddCasterOneThread(benchmark::State& state) {
    ShadowBenchScene scene;
    RunCasterFrames(state, scene, [&](ShadowGridResult& result) {
        for (const ShadowBenchScene::Caster& caster : scene.mCasters)
            result.AddCaster(caster.mCenter, caster.mCorners);
    });
}
BENCHMARK(BM_ShadowAddCasterOneThread)->UseRealTime()->Repetitions(5);

static void BM_ShadowAddCasterBatchTwoWorkers(benchmark::State& state) {
    ShadowBenchScene scene;
    TwoJobWorkers workers;
    JobScheduler& scheduler = *JobScheduler::Get();
    std::vector<ShadowCasterJobData> jobs(kCasters);
    RunCasterFrames(state, scene, [&](ShadowGridResult& result) {
        JobContext context;
        {
            JobBatch batch;
            for (int i = 0; i < kCasters; ++i) {
                jobs[i].mCenter = scene.mCasters[i].mCenter;
                std::copy(std::begin(scene.mCasters[i].mCorners), std::end(scene.mCasters[i].mCorners),
                          jobs[i].mCorners);
                jobs[i].mpResult = &result;
                jobs[i].mpJobContext = &context;
                RenderShadowMaps::sShadowJobCount.fetch_add(1, std::memory_order_acq_rel);
                context.Submit();
                JobPriorityKey key;
                key.mPriority = 1;
                JobHandleBase handle = scheduler.AsyncExecuteAfterSuccess(
                    batch.mHandle, &RenderShadowMaps::_ShadowGridJob_Caster, &jobs[i],
                    JobScheduler::eJobType_Processing, key, 0);
                benchmark::DoNotOptimize(handle);
            }
            batch.Submit();
        }
        context.Wait();
    });
}
BENCHMARK(BM_ShadowAddCasterBatchTwoWorkers)->UseRealTime()->Repetitions(5);

// Two plain threads that spin for work and take casters by one shared count, with no scheduler: what any
// hand-over of the same jobs could come to at best. Reported beside the two-worker row.
class TwoSpinningThreads {
public:
    explicit TwoSpinningThreads(std::function<void()> work) : mWork(std::move(work)) {
        for (std::thread& thread : mThreads)
            thread = std::thread([this] {
                for (int seen = 0;;) {
                    int frame;
                    while ((frame = mFrame.load(std::memory_order_acquire)) == seen) CpuRelax();
                    if (frame < 0) return;
                    seen = frame;
                    mWork();
                    mDone.fetch_add(1, std::memory_order_acq_rel);
                }
            });
    }
    ~TwoSpinningThreads() {
        mFrame.store(-1, std::memory_order_release);
        for (std::thread& thread : mThreads) thread.join();
    }
    TwoSpinningThreads(const TwoSpinningThreads&) = delete;
    TwoSpinningThreads& operator=(const TwoSpinningThreads&) = delete;

    // Both threads run the work once; returns when both are done.
    void RunFrame() {
        mDone.store(0, std::memory_order_relaxed);
        mFrame.fetch_add(1, std::memory_order_acq_rel);
        while (mDone.load(std::memory_order_acquire) < 2) CpuRelax();
    }

private:
    std::function<void()> mWork;
    std::atomic<int> mFrame{0};
    std::atomic<int> mDone{0};
    std::thread mThreads[2];
};

static void BM_FloorShadowAddCasterTwoSpinningThreads(benchmark::State& state) {
    ShadowBenchScene scene;
    ShadowGridResult* result = nullptr;
    std::atomic<int> next{0};
    TwoSpinningThreads threads([&] {
        for (int i; (i = next.fetch_add(1, std::memory_order_relaxed)) < kCasters;)
            result->AddCaster(scene.mCasters[i].mCenter, scene.mCasters[i].mCorners);
    });
    RunCasterFrames(state, scene, [&](ShadowGridResult& frameResult) {
        result = &frameResult;
        next.store(0, std::memory_order_relaxed);
        threads.RunFrame();
    });
}
BENCHMARK(BM_FloorShadowAddCasterTwoSpinningThreads)->UseRealTime()->Repetitions(5);

// The same swept box per caster (its corners and their extrusion to the view's far side), and every cell
// with receivers that it covers takes the box's depths: no clipping.
static void BM_BaselineShadowProjectBoxes(benchmark::State& state) {
    ShadowBenchScene scene;
    const Matrix4& toView = scene.mContext.mWorldToView;
    const Vector3 d = ShadowMath::SafeNormalize(TransformDirection(scene.mLight, toView));
    std::vector<float> minZ(200), maxZ(200);
    int filled = 0;
    long visited = 0;
    for (auto _ : state) {
        visited = 0;
        std::fill(minZ.begin(), minZ.end(), 3.4e38f);
        std::fill(maxZ.begin(), maxZ.end(), -1.0f);
        for (const ShadowBenchScene::Caster& caster : scene.mCasters) {
            BoundingBox swept;
            swept.Start(TransformPoint(caster.mCenter, toView));
            for (const Vector3& corner : caster.mCorners) {
                const Vector3 v = TransformPoint(corner, toView);
                swept.AddPoint(v);
                swept.AddPoint(v + d * 100.0f);
            }
            ShadowGrid::ProjectResult cover;
            if (!scene.mGrid._ProjectBoundingBox(cover, swept)) continue;
            for (int row = cover.mFirstRow; row <= cover.mLastRow; ++row)
                for (int column = cover.mFirstColumn; column <= cover.mLastColumn; ++column) {
                    if (scene.mGrid.GetCell(column, row).mMaxZ < 0.0f) continue;
                    ++visited;
                    const int i = column + row * 20;
                    minZ[i] = std::min(minZ[i], cover.mMinZ);
                    maxZ[i] = std::max(maxZ[i], cover.mMaxZ);
                }
        }
        filled = static_cast<int>(std::count_if(maxZ.begin(), maxZ.end(), [](float z) { return z >= 0.0f; }));
        benchmark::DoNotOptimize(minZ.data());
    }
    state.counters["filled_cells"] = filled;
    state.counters["cells_per_caster"] = static_cast<double>(visited) / kCasters;
    state.SetItemsProcessed(state.iterations() * kCasters);
}
BENCHMARK(BM_BaselineShadowProjectBoxes)->UseRealTime()->Repetitions(5);

static void BM_ShadowMapCacheRequests(benchmark::State& state) {
    LinearHeap heap(0x100000);
    for (auto _ : state) {
        heap.PushContext();
        ZqRenderTargetContext targets(heap);
        ShadowMapCache cache(heap);
        for (int i = 0; i < kCacheRequests; ++i) {
            const ShadowMapCacheRef ref = ShadowMapCacheUtil::AllocateShadowMapFromCache(
                cache, targets, 512, 512, eRenderTargetUsage_ShadowMap24);
            benchmark::DoNotOptimize(ref);
        }
        heap.PopContext();
    }
    state.SetItemsProcessed(state.iterations() * kCacheRequests);
}
BENCHMARK(BM_ShadowMapCacheRequests)->UseRealTime();

// Request i takes quadrant i % 4 of page i / 4; a page is made for every fourth request.
static void BM_BaselineShadowQuadrantSlots(benchmark::State& state) {
    LinearHeap heap(0x100000);
    ZqRenderTargetClear clear;
    clear.mDepth = 1.0f;
    for (auto _ : state) {
        heap.PushContext();
        ZqRenderTargetContext targets(heap);
        ZqRenderTargetID page = kRenderTargetID_None;
        for (int i = 0; i < kCacheRequests; ++i) {
            if (i % 4 == 0)
                page = ZqRenderTargetUtil::AllocateTemporaryTarget(targets, 1024, 1024,
                                                                   eRenderTargetUsage_ShadowMap24, clear);
            ShadowMapCacheRef ref;
            ref.mTarget = page;
            ref.mU = (i & 1) ? 0.5f : 0.0f;
            ref.mV = (i & 2) ? 0.5f : 0.0f;
            ref.mWidth = ref.mHeight = 0.5f;
            benchmark::DoNotOptimize(ref);
        }
        heap.PopContext();
    }
    state.SetItemsProcessed(state.iterations() * kCacheRequests);
}
BENCHMARK(BM_BaselineShadowQuadrantSlots)->UseRealTime();

constexpr int kCullObjects = 200;

// 200 mesh objects in a frame's scene record: three in four visible, two in three casting shadows, and one
// light in the shadow-casting group of every other one.
struct CasterCullScene {
    LightGroup* mpGroup = nullptr;
    LightGroup* mpOther = nullptr;
    LightInstance* mpLight = nullptr;
    std::vector<std::unique_ptr<RenderObject_Mesh>> mMeshes;
    std::vector<RenderSceneContext::Entry> mEntries;
    RenderSceneContext mContext;
    struct Flags {
        bool mbVisible, mbCasts, mbFromLight;
    };
    std::vector<Flags> mFlags;

    CasterCullScene() {
        vhbench::StartHeapsAndStoredForms();
        mpGroup = new LightGroup(nullptr);
        mpOther = new LightGroup(nullptr);
        mpLight = new LightInstance(Ptr<Agent>());
        mpLight->mLightType.mLightType = RenderShadowMaps::kDirectionalShadows;
        mpLight->mbOn = true;
        mpGroup->AddLight(mpLight);
        mEntries.resize(kCullObjects);
        for (int i = 0; i < kCullObjects; ++i) {
            mMeshes.push_back(std::make_unique<RenderObject_Mesh>(Ptr<Scene>()));
            RenderObject_Mesh& mesh = *mMeshes.back();
            const Flags flags{i % 4 != 3, i % 3 != 2, i % 2 == 0};
            mesh.SetVisible(flags.mbVisible);
            mesh.mbCastShadows = flags.mbCasts;
            mesh.mbPreparedToDraw = true;
            mesh.mShadowCastGroup = Symbol("casters");
            mesh.mpShadowCastLightGroup = flags.mbFromLight ? mpGroup : mpOther;
            mEntries[size_t(i)].mpObject = &mesh;
            mFlags.push_back(flags);
        }
        mContext.mpEntries = mEntries.data();
        mContext.mCount = mContext.mCapacity = kCullObjects;
    }
    ~CasterCullScene() {
        mContext.mpEntries = nullptr;
        mEntries.clear();
        mMeshes.clear();
        mpGroup->RemoveLight(mpLight);
        delete mpLight;
        delete mpGroup;
        delete mpOther;
    }
};

static void BM_ShadowCasterCulling(benchmark::State& state) {
    CasterCullScene scene;
    RenderShadowMaps::sObjectServices = RenderShadowMaps::kDefaultObjectServices;
    std::vector<int> out(kCullObjects + 1);
    int count = 0;
    for (auto _ : state) {
        count = RenderShadowMaps::_CollectCasters(scene.mContext, scene.mpLight, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["casters"] = count;
    state.SetItemsProcessed(state.iterations() * kCullObjects);
}
BENCHMARK(BM_ShadowCasterCulling)->UseRealTime();

static void BM_BaselineShadowCasterFlags(benchmark::State& state) {
    CasterCullScene scene;
    std::vector<int> out(kCullObjects + 1);
    int count = 0;
    for (auto _ : state) {
        count = 0;
        for (int i = 0; i < kCullObjects; ++i) {
            const CasterCullScene::Flags& f = scene.mFlags[size_t(i)];
            if (f.mbVisible && f.mbCasts && f.mbFromLight) out[size_t(count++)] = i;
        }
        out[size_t(count)] = -1;
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["casters"] = count;
    state.SetItemsProcessed(state.iterations() * kCullObjects);
}
BENCHMARK(BM_BaselineShadowCasterFlags)->UseRealTime();

VH_BENCH_RATIO("BM_ShadowCasterCulling/real_time", "BM_BaselineShadowCasterFlags/real_time", 0.2);
// The goal stands against the floor of two threads that spin on the same work: the workers' hand-over is what
// the engine adds to it.
VH_BENCH_RATIO("BM_ShadowAddCasterTwoWorkers/repeats:5/real_time",
               "BM_FloorShadowAddCasterTwoSpinningThreads/repeats:5/real_time", 0.7);
// Reported only.
VH_BENCH_RATIO("BM_ShadowAddCasterTwoWorkers/repeats:5/real_time", "BM_BaselineShadowProjectBoxes/repeats:5/real_time",
               0.0);
VH_BENCH_RATIO("BM_ShadowAddCasterOneThread/repeats:5/real_time", "BM_BaselineShadowProjectBoxes/repeats:5/real_time",
               0.0);
VH_BENCH_RATIO("BM_ShadowAddCasterBatchTwoWorkers/repeats:5/real_time",
               "BM_BaselineShadowProjectBoxes/repeats:5/real_time", 0.0);
VH_BENCH_RATIO("BM_FloorShadowAddCasterTwoSpinningThreads/repeats:5/real_time",
               "BM_BaselineShadowProjectBoxes/repeats:5/real_time", 0.0);
VH_BENCH_RATIO("BM_ShadowMapCacheRequests/real_time", "BM_BaselineShadowQuadrantSlots/real_time", 0.5);

}  // namespace VH_BENCH_UNIT
