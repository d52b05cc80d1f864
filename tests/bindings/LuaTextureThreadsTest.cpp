// Texture filtering flipped by a script while the render thread draws frames that bind the texture: the
// change reaches the render thread with the frame it was made in, never as a write the render thread may be
// reading. Run under ThreadSanitizer (the tsan preset) this shows no race.
#include <gtest/gtest.h>

#include <atomic>

#include "BindingWorld.h"
#include "render/RenderFrame.h"
#include "render/RenderThread.h"
#include "render/ZqEffectParameterType.h"

namespace {

// The render thread's side: every executed frame reads the texture's sampler state, as binding it does.
struct FilteringDevice {
    static inline ZqTexture* spTexture = nullptr;
    static inline std::atomic<int> sExecuted{0};
    static inline std::atomic<uint32_t> sLastSeen{0};

    static void Nothing() {}
    static bool Execute(RenderFrame*, RenderFrame*) {
        if (spTexture != nullptr) sLastSeen.store(spTexture->mSamplerState.mData, std::memory_order_relaxed);
        sExecuted.fetch_add(1);
        return true;
    }
    static int Prepare(RenderFrameUpdateList& list, RenderUpdateListResult& result, RenderFrameWaitMode mode,
                       unsigned index) {
        return list.BeginFrame(result, mode, index);
    }
    static void End(RenderFrameUpdateList& list, unsigned index) { list.EndFrame(index); }
    static void Release(unsigned, unsigned) {}
    static unsigned Completed() { return 0; }
    static bool Separate() { return false; }
    static void Reclaim(uint64_t) {}
};

TEST(LuaTextureThreadsTest, FilteringFlippedWhileFramesRunReachesTheRenderThreadAtAFrameBoundary) {
    BindingWorld world;
    ASSERT_TRUE(world.Start());
    Handle<ZqTexture> texture = BindingWorld::MakeTexture("stress.d3dtx");
    texture.GetObject()->mSamplerState.mData = 0x111;
    FilteringDevice::spTexture = texture.GetObject();

    ZqEffectParameterUtil::Initialize();  // the frames' global parameters
    const RenderThreadServices saved = RenderThreadServices::sServices;
    RenderThreadServices::sServices = {&FilteringDevice::Nothing,  &FilteringDevice::Nothing, &FilteringDevice::Nothing,
                                       &FilteringDevice::Execute,  &FilteringDevice::Prepare, &FilteringDevice::End,
                                       &FilteringDevice::Release,  &FilteringDevice::Completed,
                                       &FilteringDevice::Separate, &FilteringDevice::Reclaim, &FilteringDevice::Reclaim};
    const bool savedSwitch = gMultithreadRenderEnable.load();
    gMultithreadRenderEnable = true;
    RenderThread::Initialize();

    constexpr int kFrames = 200;
    for (int i = 0; i < kFrames; ++i) {
        // Flips inside the frame being built and between frames, while earlier frames draw.
        ASSERT_TRUE(RenderThread::BeginFrame());
        world.Eval(i % 2 == 0 ? "TextureSetFiltering('stress', false)" : "TextureSetFiltering('stress', true)");
        RenderThread::EndFrame();
        world.Eval(i % 3 == 0 ? "TextureSetFiltering('stress', true)" : "TextureSetFiltering('stress', false)");
        RenderThread::SubmitCurrentFrame();
    }
    // The last change rides with the frame being built: it lands once that frame is handed over.
    RenderThread::SubmitCurrentFrame();
    RenderThread::FinishFrame();
    const bool lastOn = (kFrames - 1) % 3 == 0;
    EXPECT_EQ(texture.GetObject()->mSamplerState.mData, lastOn ? 0x111u : 0x011u);
    EXPECT_GE(FilteringDevice::sExecuted.load(), kFrames);

    RenderThread::Shutdown();
    gMultithreadRenderEnable = savedSwitch;
    RenderThreadServices::sServices = saved;
    FilteringDevice::spTexture = nullptr;
    EXPECT_EQ(world.TakeReports(), (std::vector<BindingReport>{}));
    world.Stop();
}

}  // namespace
