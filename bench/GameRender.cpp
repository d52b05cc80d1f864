// The game render step on a scene of 1,000 recording render objects and 4 viewports, beside the bare
// main-heap allocations it makes (main-heap bytes per frame reported); and executing a frame of 4 views x 5
// passes x 500 instances on a recording GL that reaches no driver, beside the same GL calls in a plain loop.
#include "render/GameRender.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <vector>

#include "../tests/support/GLRecorder.h"
#include "../tests/support/GLTestContext.h"
#include "../tests/support/GLTestHost.h"
#include "foundation/memory/LinearHeap.h"
#include "render/GFXUtility.h"
#include "render/RenderConfiguration.h"
#include "render/RenderDevice.h"
#include "render/RenderFrame.h"
#include "render/RenderFrameUpdateList.h"
#include "render/ZqEffectParameterType.h"
#include "scene/Agent.h"
#include "scene/Camera.h"
#include "scene/Scene.h"
#include "scene/SceneRenderRegistry.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

constexpr int kObjects = 1000;
constexpr int kViewports = 4;
constexpr int kMainPage = 524288;

int64_t gMainHeapBytes = 0;

// Counts the views it is offered; the last object also notes how much of the main-thread heap is in use.
class CountingObject : public RenderObjectInterface {
public:
    CountingObject(Scene* scene, bool last)
        : RenderObjectInterface(Ptr<Scene>(scene), eRenderObjectCategory_Mesh | eRenderObjectCategory_Visible),
          mbLast(last) {}
    void Render(const PagedList<RenderSceneView*, 4>& views, const RenderParameters&) override {
        mViews = views.GetCount();
        if (!mbLast) return;
        const LinearHeap& heap = *GameRender::GetMainThreadHeap();
        gMainHeapBytes = int64_t(heap.GetPageCount()) * kMainPage - heap.GetCurrentPageBytesFree();
    }
    int mViews = 0;
    bool mbLast;
};

class BenchViewport : public SceneViewport {
public:
    explicit BenchViewport(Agent* agent) : mpAgent(agent) {}
    Agent* GetViewportAgent() const override { return mpAgent; }
    Agent* mpAgent;
};

// One frame slot on this thread, rebuilt at each begin.
struct BenchFrameSource {
    static inline BenchFrameSource* spActive = nullptr;
    LinearHeap mHeap{0x100000};
    std::optional<RenderFrameUpdateList> mList;
    std::optional<RenderFrame> mFrame;
    BenchFrameSource() {
        spActive = this;
        GameRenderFrameSource source;
        source.mpBeginFrame = [] {
            BenchFrameSource& self = *spActive;
            self.mFrame.reset();
            self.mList.reset();
            self.mHeap.FreeAll();
            self.mList.emplace(self.mHeap, 1);
            self.mFrame.emplace(self.mHeap, 1, *self.mList);
            return true;
        };
        source.mpGetCurrentFrame = [] { return &*spActive->mFrame; };
        source.mpGetCurrentFrameIndex = [] { return 1u; };
        GameRender::sFrameSource = source;
    }
    ~BenchFrameSource() {
        GameRender::sFrameSource = GameRenderFrameSource();
        mFrame.reset();
        spActive = nullptr;
    }
};

struct StepScene {
    StepScene() {
        ZqEffectParameterUtil::Initialize();
        mPlatformType = RenderConfiguration::spGetPlatformType;
        RenderConfiguration::spGetPlatformType = [] { return 10; };
        RenderConfiguration::Initialize();
        RenderDevice::mDeviceWidth = RenderDevice::mGameWidth = 1280;
        RenderDevice::mDeviceHeight = RenderDevice::mGameHeight = 720;
        GameRender::Initialize();
        mScene.mName = "Bench";
        mScene.SetAfterEffectEnabled(true);
        mCameraAgent = Ptr<Agent>(new Agent(String("Camera")));
        mCamera = std::make_unique<Camera>();
        mCamera->mpAgent = mCameraAgent;
        mScene.mpCachedViewCamera = mCamera.get();
        for (int i = 0; i < kViewports; ++i) {
            mViewportAgents.push_back(Ptr<Agent>(new Agent(String("Screen"))));
            mViewports.push_back(std::make_unique<BenchViewport>(mViewportAgents.back().get()));
            mScene.AddRenderViewport(mViewports.back().get());
        }
        GameRender::spPrepareViewportView = [](SceneViewport*, RenderFrameScene& frameScene, ZqRenderTargetContext&) {
            RenderViewParams params;
            params.mViewKind = 3;
            return frameScene.AllocateView(params);
        };
        for (int i = 0; i < kObjects; ++i)
            mObjects.push_back(std::make_unique<CountingObject>(&mScene, i == kObjects - 1));
        Scene::msActiveSceneList.PushBack(&mScene);
    }
    ~StepScene() {
        Scene::msActiveSceneList.RemoveIfLinked(&mScene);
        for (auto& viewport : mViewports) mScene.RemoveRenderViewport(viewport.get());
        mObjects.clear();
        GameRender::spPrepareViewportView = nullptr;
        GameRender::Shutdown();
        RenderConfiguration::Shutdown();
        RenderConfiguration::spGetPlatformType = mPlatformType;
    }
    int (*mPlatformType)() = nullptr;
    Scene mScene;
    Ptr<Agent> mCameraAgent;
    std::unique_ptr<Camera> mCamera;
    std::vector<Ptr<Agent>> mViewportAgents;
    std::vector<std::unique_ptr<BenchViewport>> mViewports;
    std::vector<std::unique_ptr<CountingObject>> mObjects;
};

void BM_GameRenderFrame(benchmark::State& state) {
    BenchFrameSource source;
    StepScene scene;
    for (auto _ : state) benchmark::DoNotOptimize(GameRender::RenderFrame());
    state.counters["main_heap_bytes_per_frame"] = double(gMainHeapBytes);
    state.counters["views_per_object"] = double(scene.mObjects.front()->mViews);
}
BENCHMARK(BM_GameRenderFrame)->UseRealTime();

// What the step allocates on its heap, bare: one entry and two view pages per object.
void BM_Baseline_MainHeapAllocations(benchmark::State& state) {
    LinearHeap heap(kMainPage);
    for (auto _ : state) {
        for (int i = 0; i < kObjects; ++i) {
            benchmark::DoNotOptimize(heap.InternalAllocate(sizeof(RenderSceneContext::Entry), 16));
            benchmark::DoNotOptimize(heap.InternalAllocate(sizeof(PagedList<RenderSceneView*, 4>::Page), 16));
            benchmark::DoNotOptimize(heap.InternalAllocate(sizeof(PagedList<RenderSceneView*, 4>::Page), 16));
        }
        heap.FreeAll();
    }
}
BENCHMARK(BM_Baseline_MainHeapAllocations)->UseRealTime();

VH_BENCH_RATIO("BM_GameRenderFrame/real_time", "BM_Baseline_MainHeapAllocations/real_time", 0.1);

// ---- Executing a recorded frame ----

constexpr int kViews = 4;
constexpr int kPassesPerView = 5;
constexpr int kInstancesPerPass = 500;

bool DrawOne(const ZqRenderInst& inst, const ZqEffectDrawParams&) {
    gGL.DrawArrays(GL_TRIANGLES, GLint(inst.mStartIndex), 3);
    return true;
}

// The device up on the headless context; GL calls then go to a recorder that reaches no driver.
struct DeviceScope {
    DeviceScope() {
        mScope = std::make_unique<ScopedGLTestContext>();
        if (!mScope->Current()) return;
        mHost = std::make_unique<GLTestHost>();
        mbReady = RenderDevice::Initialize(0);
    }
    ~DeviceScope() {
        if (!mHost) return;
        GFXUtility::Shutdown();
        RenderDevice::Shutdown();
    }
    std::unique_ptr<ScopedGLTestContext> mScope;
    std::unique_ptr<GLTestHost> mHost;
    bool mbReady = false;
};

void BuildExecuteFrame(RenderFrame& frame) {
    RenderFrameScene* scene = frame.AllocateEmptyScene();
    for (int v = 0; v < kViews; ++v) {
        RenderSceneView* view = frame.PushView(*scene, RenderViewParams());
        view->PushDefaultPasses(ZqRenderClear());
        for (int p = 0; p < kPassesPerView; ++p)
            for (int i = 0; i < kInstancesPerPass; ++i) {
                ZqRenderInst* inst = view->PushRenderInst(ZqRenderPass(eRenderPass_Main_Shadows + p));
                inst->DrawPrimitive(eGFXPlatformPrimitive_Triangles, uint32_t(i), 1, 1);
                inst->SetSortKey(uint64_t(i * 7919 % kInstancesPerPass));
            }
    }
}

void BM_RenderFrameExecute(benchmark::State& state) {
    DeviceScope device;
    if (!device.mbReady) return state.SkipWithError("no headless GL context");
    ZqEffectParameterUtil::Initialize();
    LinearHeap heap(0x400000);
    RenderFrameUpdateList list(heap, 1);
    RenderFrame frame(heap, 1, list);
    BuildExecuteFrame(frame);
    ZqRenderTargetContext context(heap);
    frame.Finalize(context);
    RenderFrame::spDrawInstance = &DrawOne;
    GLRecorder recorder(false);
    size_t calls = 0;
    for (auto _ : state) {
        recorder.Clear();
        benchmark::DoNotOptimize(frame.Execute(RenderFrameExecuteParams()));
    }
    calls = recorder.Calls().size();
    RenderFrame::spDrawInstance = nullptr;
    state.counters["gl_calls_per_frame"] = double(calls);
}
BENCHMARK(BM_RenderFrameExecute)->UseRealTime();

// The draws and the per-view target and viewport calls, issued directly.
void BM_Baseline_PlainGLLoop(benchmark::State& state) {
    GLRecorder recorder(false);
    size_t calls = 0;
    for (auto _ : state) {
        recorder.Clear();
        for (int v = 0; v < kViews; ++v) {
            gGL.BindFramebuffer(GL_FRAMEBUFFER, 0);
            gGL.Viewport(0, 0, 64, 64);
            gGL.DepthRange(0.0, 1.0);
            for (int p = 0; p < kPassesPerView; ++p)
                for (int i = 0; i < kInstancesPerPass; ++i) gGL.DrawArrays(GL_TRIANGLES, i, 3);
        }
    }
    calls = recorder.Calls().size();
    state.counters["gl_calls_per_frame"] = double(calls);
}
BENCHMARK(BM_Baseline_PlainGLLoop)->UseRealTime();

VH_BENCH_RATIO("BM_RenderFrameExecute/real_time", "BM_Baseline_PlainGLLoop/real_time", 0.5);

}  // namespace VH_BENCH_UNIT
