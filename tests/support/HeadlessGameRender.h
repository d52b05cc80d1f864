#pragma once
// The game render step on the headless context, started as the drawing tests need it: the GL device at the
// context's size, the effect tables and cache with the game's shader package loaded, render targets, the
// render configuration at quality 1, GameRender with a stand-in window and no overlay, the clear colour
// (40, 72, 120), and the render thread switched off so that the main thread builds, executes and presents
// each frame. Jobs run on two workers.
//
// A fixture calls Start() in its SetUp after its scene fixture's, and stops in two steps around the scene
// fixture's tear-down: StopRender() before it (after the fixture has dropped what it drew), StopDevice()
// after it.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "MissingNeed.h"
#include "GLTestContext.h"
#include "GLTestHost.h"
#include "GamePackage.h"
#include "core/GameWindow.h"
#include "foundation/math/Color.h"
#include "foundation/threads/Thread.h"
#include "jobs/EventPool.h"
#include "jobs/JobScheduler.h"
#include "render/GFXUtility.h"
#include "render/GameRender.h"
#include "render/RenderConfiguration.h"
#include "render/RenderDevice.h"
#include "render/RenderThread.h"
#include "render/RenderUtility.h"
#include "render/ZqEffectCache.h"
#include "render/ZqEffectCacheInternal.h"
#include "render/ZqEffectParameterBuffer.h"
#include "render/ZqMeshBuffer.h"
#include "render/ZqRenderTargetManager.h"
#include "stream/DataStreamFactory.h"

namespace testsupport {

class HeadlessGameRender {
public:
    // The clear colour every frame starts from.
    static constexpr GLTestColor kClear = {40, 72, 120, 255};

    // Started() tells whether the test can draw: no headless context, or a device or package that does not
    // start, fails the test (no context is a skip with VH_SKIP_WINDOW_TESTS=1, MissingNeed.h).
    void Start() {
        mpScope = std::make_unique<ScopedGLTestContext>();
        if (!mpScope->Current()) VH_MISSING_NEED() << "no headless GL context (Mesa EGL surfaceless)";
        mpHost = std::make_unique<GLTestHost>();
        Thread::Initialize();
        EventPool::Initialize();
        JobScheduler::Initialize(2);
        JobScheduler::Get()->SetMaxRenderThreads(1);
        ZqRenderStateBlock::Initialize();
        ZqSamplerStateBlock::Initialize();
        mbDevice = true;
        ASSERT_TRUE(RenderDevice::Initialize(0)) << "the render device did not start";
        RenderDevice::mDeviceWidth = RenderDevice::mGameWidth = GLTestContext::kWidth;
        RenderDevice::mDeviceHeight = RenderDevice::mGameHeight = GLTestContext::kHeight;
        ZqMeshUtil::Initialize();
        ZqEffectParameterUtil::Initialize();
        ZqEffectParameterCache::Initialize();
        ZqEffectUtil::Initialize();
        ZqEffectCache::Initialize();
        // Kept while the test runs: programs are read from it by jobs.
        mPackage = GamePackageBytes();
        ASSERT_TRUE(ZqEffectCacheInternal::LoadPackage(
            *ZqEffectCacheInternal::GetContext(),
            DataStreamFactory::CreateMemoryStream(Symbol("GameShaders.zqfxpack"), mPackage.data(), mPackage.size()),
            "GameShaders.zqfxpack"));
        mSavedInputTarget = ZqEffectParameterUtil::spGetInputTarget;
        ZqRenderTargetManager::Initialize();  // effects read render targets through the frame's list
        RenderUtility::Initialize();
        RenderConfiguration::Initialize();
        RenderConfiguration::SetQuality(eRenderQuality_1);
        GameRender::Initialize();
        mSavedWindow = GameWindow::smpGameWin;
        GameWindow::smpGameWin = reinterpret_cast<GameWindow*>(&mWindowStandIn);  // only tested for null
        mSavedOverlay = GameRender::spRenderOverlay;
        GameRender::spRenderOverlay = nullptr;  // the stand-in draws no overlay
        mSavedClear = RenderDevice::mClearColor;
        RenderDevice::mClearColor = Color(kClear.r / 255.0f, kClear.g / 255.0f, kClear.b / 255.0f, 1.0f);
        mSavedSwitch = gMultithreadRenderEnable.load();
        gMultithreadRenderEnable = true;
        RenderThread::Initialize();
        RenderThread::SetMutlithreadEnabled(false);  // the main thread builds, executes and presents
        mbStarted = true;
    }
    bool Started() const { return mbStarted; }

    // The frame side: the render thread, GameRender and the configuration, and what Start() replaced.
    void StopRender() {
        if (!mbStarted) return;
        RenderThread::Shutdown();
        gMultithreadRenderEnable = mSavedSwitch;
        RenderDevice::mClearColor = mSavedClear;
        GameWindow::smpGameWin = mSavedWindow;
        GameRender::spRenderOverlay = mSavedOverlay;
        GameRender::Shutdown();
        RenderConfiguration::Shutdown();
        ZqEffectParameterUtil::spGetInputTarget = mSavedInputTarget;
    }
    // The device side, the jobs and the context. The thread system stays unless asked: later tests of the
    // same program may allocate from its pools.
    void StopDevice(bool stopThreads = false) {
        if (mbStarted) {
            RenderUtility::Shutdown();  // shuts the mesh utility down: started again for the effect cache's shutdown
            ZqMeshUtil::Initialize();
            ZqEffectCache::Shutdown();
            ZqEffectParameterCache::Shutdown();
            ZqEffectParameterUtil::Shutdown();
            ZqMeshUtil::Shutdown();
            GFXUtility::Shutdown();
        }
        if (mbDevice) {
            RenderDevice::Shutdown();
            JobScheduler::Shutdown();
            EventPool::Shutdown();
            if (stopThreads) Thread::Shutdown();
        }
        mbStarted = mbDevice = false;
        mpHost.reset();
        mpScope.reset();
    }

private:
    std::unique_ptr<ScopedGLTestContext> mpScope;
    std::unique_ptr<GLTestHost> mpHost;
    std::vector<uint8_t> mPackage;
    bool mbDevice = false;
    bool mbStarted = false;
    GameWindow* mSavedWindow = nullptr;
    int mWindowStandIn = 0;
    decltype(GameRender::spRenderOverlay) mSavedOverlay = nullptr;
    Color mSavedClear;
    bool mSavedSwitch = false;
    decltype(ZqEffectParameterUtil::spGetInputTarget) mSavedInputTarget = nullptr;
};

}  // namespace testsupport
