// Building a render frame: 4 scenes of 3 views each with the default passes and 1,000 render instances,
// finalized and cleared, beside as many bare allocations on the frame heap; and the lookup of a pass's
// parameter record among 64 records beside among 1.
#include "render/RenderFrame.h"

#include <benchmark/benchmark.h>

#include <cstdint>

#include "foundation/memory/LinearHeap.h"
#include "render/RenderDevice.h"
#include "render/RenderFrameUpdateList.h"
#include "scene/Camera.h"
#include "scene/Scene.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

constexpr int kScenes = 4;
constexpr int kViewsPerScene = 3;
constexpr int kInstances = 1000;
constexpr int kHeapPage = 0x400000;

// The bytes of the heap in use: every full page and the used part of the current one.
int64_t FrameHeapBytes(const LinearHeap& heap) {
    return int64_t(heap.GetPageCount()) * kHeapPage - heap.GetCurrentPageBytesFree();
}

struct FrameDevice {
    FrameDevice() {
        ZqEffectParameterUtil::Initialize();
        RenderDevice::mDeviceWidth = RenderDevice::mGameWidth = 1280;
        RenderDevice::mDeviceHeight = RenderDevice::mGameHeight = 720;
    }
    ~FrameDevice() {
        RenderDevice::mDeviceWidth = mDeviceWidth;
        RenderDevice::mDeviceHeight = mDeviceHeight;
        RenderDevice::mGameWidth = mGameWidth;
        RenderDevice::mGameHeight = mGameHeight;
    }
    int32_t mDeviceWidth = RenderDevice::mDeviceWidth;
    int32_t mDeviceHeight = RenderDevice::mDeviceHeight;
    int32_t mGameWidth = RenderDevice::mGameWidth;
    int32_t mGameHeight = RenderDevice::mGameHeight;
};

void BM_RenderFrameBuildFinalizeClear(benchmark::State& state) {
    FrameDevice device;
    Scene scenes[kScenes];
    Camera cameras[kScenes];
    for (Scene& scene : scenes) scene.mbAfterEffectEnabled = true;
    LinearHeap heap(kHeapPage);
    int64_t bytes = 0;
    for (auto _ : state) {
        heap.PushContext();
        {
            RenderFrameUpdateList list(heap, 1);
            RenderFrame frame(heap, 1, list);
            ZqRenderTargetContext context(heap);
            RenderSceneView* views[kScenes * kViewsPerScene];
            for (int s = 0; s < kScenes; ++s) {
                RenderSceneParams sceneParams;
                sceneParams.mpScene = &scenes[s];
                sceneParams.mbPostEffects = true;
                RenderFrameScene* frameScene = frame.AllocateScene(sceneParams);
                RenderViewParams viewParams;
                viewParams.mpCamera = &cameras[s];
                for (int v = 0; v < kViewsPerScene; ++v) {
                    RenderSceneView* view = frame.PushView(*frameScene, viewParams);
                    view->PushDefaultPasses(ZqRenderClear());
                    views[s * kViewsPerScene + v] = view;
                }
            }
            for (int i = 0; i < kInstances; ++i) {
                RenderSceneView* view = views[i % (kScenes * kViewsPerScene)];
                benchmark::DoNotOptimize(
                    view->PushRenderInst(ZqRenderPass(eRenderPass_Main_Shadows + i % 5)));
            }
            frame.Finalize(context);
            bytes = FrameHeapBytes(heap);
            frame.Clear();
        }
        heap.PopContext();
    }
    state.counters["frame_heap_bytes"] = double(bytes);
}
BENCHMARK(BM_RenderFrameBuildFinalizeClear)->UseRealTime();

// The allocations the frame above makes, bare: its instances, passes, views and scenes.
void BM_Baseline_FrameHeapAllocations(benchmark::State& state) {
    LinearHeap heap(kHeapPage);
    constexpr int kPasses = kScenes * kViewsPerScene * 5;
    for (auto _ : state) {
        heap.PushContext();
        for (int i = 0; i < kInstances; ++i)
            benchmark::DoNotOptimize(heap.InternalAllocate(sizeof(ZqRenderInst), 16));
        for (int i = 0; i < kPasses; ++i)
            benchmark::DoNotOptimize(heap.InternalAllocate(sizeof(RenderViewPass), 16));
        for (int i = 0; i < kScenes * kViewsPerScene; ++i)
            benchmark::DoNotOptimize(heap.InternalAllocate(sizeof(RenderSceneView), 16));
        for (int i = 0; i < kScenes; ++i)
            benchmark::DoNotOptimize(heap.InternalAllocate(sizeof(RenderFrameScene), 16));
        heap.PopContext();
    }
}
BENCHMARK(BM_Baseline_FrameHeapAllocations)->UseRealTime();

VH_BENCH_RATIO("BM_RenderFrameBuildFinalizeClear/real_time", "BM_Baseline_FrameHeapAllocations/real_time",
               0.1);

// One lookup of the newest of N records (the walk visits all N).
void BM_FrameSceneParametersForPass(benchmark::State& state) {
    FrameDevice device;
    const int records = int(state.range(0));
    LinearHeap heap(kHeapPage);
    RenderFrameUpdateList list(heap, 1);
    RenderFrame frame(heap, 1, list);
    Scene scene;
    Camera camera;
    RenderSceneParams sceneParams;
    sceneParams.mpScene = &scene;
    RenderFrameScene* frameScene = frame.AllocateScene(sceneParams);
    ZqRenderViewport viewport;
    for (int i = 0; i < records; ++i) {
        viewport.mX = i;
        frameScene->_GetParametersForPass(&camera, 1280, 720, viewport);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(frameScene->_GetParametersForPass(&camera, 1280, 720, viewport));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FrameSceneParametersForPass)->Arg(1)->Arg(64)->UseRealTime();

}  // namespace VH_BENCH_UNIT
