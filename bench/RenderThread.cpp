// Empty frames through the render thread: begin, end and submit on the main thread, the update lists run,
// an execute and a null present on the render thread; beside two threads handing a token back and forth
// through two semaphores (the least any hand-over of one frame to another thread costs). The main thread's
// wait inside the submits is reported per frame.
#include "render/RenderThread.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include "platform/posix/PlatformSemaphore.h"
#include "render/ZqEffectParameterType.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

bool ExecuteNothing(RenderFrame*, RenderFrame*) {
    return true;
}
void Nothing() {}
void NoRelease(unsigned, unsigned) {}

void BM_RenderThreadEmptyFrames(benchmark::State& state) {
    ZqEffectParameterUtil::Initialize();  // the frames' global parameters
    const RenderThreadServices saved = RenderThreadServices::sServices;
    RenderThreadServices::sServices.mpAcquireThread = &Nothing;
    RenderThreadServices::sServices.mpReleaseThread = &Nothing;
    RenderThreadServices::sServices.mpPresent = &Nothing;
    RenderThreadServices::sServices.mpExecute = &ExecuteNothing;
    RenderThreadServices::sServices.mpReleaseResources = &NoRelease;
    const bool savedSwitch = gMultithreadRenderEnable.load();
    gMultithreadRenderEnable = true;
    RenderThread::Initialize();
    const double waitBefore = RenderThread::GetSubmitWaitSeconds();
    for (auto _ : state) {
        RenderThread::BeginFrame();
        RenderThread::EndFrame();
        RenderThread::SubmitCurrentFrame();
    }
    const double wait = RenderThread::GetSubmitWaitSeconds() - waitBefore;
    RenderThread::FinishFrame();
    RenderThread::Shutdown();
    gMultithreadRenderEnable = savedSwitch;
    RenderThreadServices::sServices = saved;
    state.counters["main_wait_us_per_frame"] =
        state.iterations() > 0 ? wait * 1e6 / double(state.iterations()) : 0.0;
}
BENCHMARK(BM_RenderThreadEmptyFrames)->UseRealTime();

// Each iteration hands the token to the other thread and waits for it to come back.
void BM_SemaphoreTokenHandOver(benchmark::State& state) {
    PlatformSemaphore there(0), back(0);
    std::atomic<bool> running{true};
    std::thread other([&] {
        for (;;) {
            there.Wait();
            if (!running.load(std::memory_order_acquire)) return;
            back.Post();
        }
    });
    for (auto _ : state) {
        there.Post();
        back.Wait();
    }
    running.store(false, std::memory_order_release);
    there.Post();
    other.join();
}
BENCHMARK(BM_SemaphoreTokenHandOver)->UseRealTime();

VH_BENCH_RATIO("BM_RenderThreadEmptyFrames/real_time", "BM_SemaphoreTokenHandOver/real_time", 0.25);

}  // namespace VH_BENCH_UNIT
