// Render settings and overlays through scripts: rendering on and off and held back, quality levels,
// features, scale, sizes, aspect ratio, gamma, effect preload recording, and the overlay commands.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "BindingWorld.h"
#include "render/RenderConfiguration.h"
#include "foundation/memory/LinearHeap.h"
#include "render/RenderFrame.h"
#include "render/RenderFrameUpdateList.h"
#include "render/RenderOverlay.h"
#include "render/ZqEffectParameterType.h"
#include "render/ZqRenderTarget.h"

namespace {

class LuaRenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mWorld.Start());
        mWorld.TakeReports();
    }
    void TearDown() override { mWorld.Stop(); }
    std::string Eval(const std::string& chunk) { return mWorld.Eval(chunk); }
    int Reports() { return static_cast<int>(mWorld.TakeReports().size()); }
    // One render-side pass of the overlay service into a frame of its own.
    static void OverlayPass() {
        LinearHeap heap(0x8000);
        ZqRenderTargetContext targets(heap);
        RenderFrameUpdateList list(heap, 2);
        RenderFrame frame(heap, 2, list);
        RenderOverlay::UpdateRenderThread(frame, targets, 0.1f, true, 0.0f);
        frame.Clear();
    }

    BindingWorld mWorld;
};

TEST_F(LuaRenderTest, RenderingSwitchesOffAndTheDelayOnlyGrows) {
    RenderDevice::mbEnableRendering = true;
    Eval("RenderEnable()");
    EXPECT_FALSE(RenderDevice::mbEnableRendering) << "no argument switches rendering off";
    Eval("RenderEnable(1)");
    EXPECT_TRUE(RenderDevice::mbEnableRendering);

    RenderDevice::mRenderDelayFrames = 2;
    Eval("RenderDelay(5)");
    EXPECT_EQ(RenderDevice::mRenderDelayFrames, 5);
    Eval("RenderDelay(1) RenderDelay(-4) RenderDelay('x')");
    EXPECT_EQ(RenderDevice::mRenderDelayFrames, 5);
    EXPECT_EQ(Eval("return RenderIsRendering()"), "false");
    RenderDevice::mRenderDelayFrames = 0;  // the frames count it down
    EXPECT_EQ(Eval("return RenderIsRendering()"), "true");
    Eval("RenderEnable(false)");
    EXPECT_EQ(Eval("return RenderIsRendering()"), "false");
    // Render and RenderReset return their own arguments.
    EXPECT_EQ(Eval("return Render(1, 2)"), "1, 2");
    Eval("RenderSetMultithreadEnable()");
    EXPECT_FALSE(gMultithreadRenderEnable.load());
    Eval("RenderSetMultithreadEnable(true)");
    EXPECT_TRUE(gMultithreadRenderEnable.load());
    EXPECT_EQ(Eval("return RenderReset('a')"), "a");

    RenderDevice::mRenderCaps = 0;
    EXPECT_EQ(Eval("local t = RenderGetQualityLevels() return #t, t[6]"), "6, 6");
    RenderDevice::mRenderCaps = 0x40;
    EXPECT_EQ(Eval("local t = RenderGetQualityLevels() return #t, t[1], t[9]"), "9, 1, 9");
    EXPECT_EQ(Reports(), 0);
}

TEST_F(LuaRenderTest, ScaleIsHeldToItsRangeAndSixteenByNineIsAlwaysForced) {
    mWorld.StartRenderConfiguration();
    const struct {
        const char* mpScale;
        float mExpected;
    } cases[] = {{"0.05", 0.1f}, {"2", 1.0f}, {"0.5", 0.5f}, {"1", 1.0f}, {"0/0", 0.1f}, {"'x'", 0.1f}};
    for (const auto& c : cases) {
        Eval(std::string("RenderSetScale(") + c.mpScale + ")");
        EXPECT_FLOAT_EQ(RenderConfiguration::GetScale(), c.mExpected) << c.mpScale;
    }
    RenderDevice::sbForceAspectRatio = false;
    Eval("RenderForce_16_by_9_AspectRatio(false)");
    EXPECT_TRUE(RenderDevice::sbForceAspectRatio);
    EXPECT_FLOAT_EQ(RenderDevice::sfPendingGameContentAspectRatio, 1.7777778f);
    Eval("RenderSetAspectRatio(1.25)");
    EXPECT_FLOAT_EQ(RenderDevice::sfPendingGameContentAspectRatio, 1.25f);
    // The ratio read back is the game area's, not the one asked for.
    EXPECT_EQ(Eval("return RenderGetAspectRatio()"), BindingWorld::Number(640.0 / 480.0));
    Eval("RenderSetGamma(2.2)");
    EXPECT_EQ(Eval("return RenderGetGamma()"), "2.2");
    EXPECT_EQ(Reports(), 0);
}

TEST_F(LuaRenderTest, FeaturesAreFoundByNameWithoutCaseAndAnUnknownNameIsReported) {
    mWorld.StartRenderConfiguration();
    RenderConfiguration::SetQuality(eRenderQuality_1);
    ASSERT_TRUE(RenderConfiguration::TestFeature(eRenderFeature_Shadows));
    Eval("RenderSetFeatureEnabled('SHADOWS', false)");
    EXPECT_FALSE(RenderConfiguration::TestFeature(eRenderFeature_Shadows));
    EXPECT_EQ(Reports(), 0);
    Eval("RenderSetFeatureEnabled('shadows ', true) RenderSetFeatureEnabled(nil, true)");
    EXPECT_FALSE(RenderConfiguration::TestFeature(eRenderFeature_Shadows));
    EXPECT_EQ(mWorld.TakeReports(), (std::vector<BindingReport>{{0, "ScriptError"}, {0, "ScriptError"}}));
    Eval("RenderSetFeatureEnabled('Shadows', true)");
    EXPECT_TRUE(RenderConfiguration::TestFeature(eRenderFeature_Shadows));
}

// A size below 1, not finite or past the largest display mode (16384 here: the world lists none) is
// reported and nothing is stored; a good size is truncated and becomes the window and full-screen size.
TEST_F(LuaRenderTest, TheScreenSizeRefusesSizesNoWindowCouldHave) {
    const Vector2 window = RenderDevice::mWindowSize, fullScreen = RenderDevice::mFullScreenSize;
    for (const char* size : {"0, 10", "10, 0.5", "-5, 10", "0/0, 10", "10, 1/0", "16385, 100", "'x', 10"}) {
        Eval(std::string("RenderSetScreenSize(") + size + ")");
        EXPECT_EQ(mWorld.TakeReports(), (std::vector<BindingReport>{{0, "ScriptError"}})) << size;
        EXPECT_EQ(RenderDevice::mWindowSize, window) << size;
        EXPECT_EQ(RenderDevice::mFullScreenSize, fullScreen) << size;
    }
    Eval("RenderSetScreenSize(800.7, 600.2)");
    EXPECT_EQ(Reports(), 0);
    EXPECT_EQ(RenderDevice::mWindowSize, Vector2(800, 600));
    EXPECT_EQ(RenderDevice::mFullScreenSize, Vector2(800, 600));

    EXPECT_EQ(Eval("return TestResolution(640, 480), select('#', RenderGetDisplayResolutions())"), "false, 0");
    EXPECT_EQ(Eval("local g, d = RenderGetScreenResolution(), RenderGetDeviceResolution() return g.x, g.y, d.x, d.y"),
              "640, 480, 660, 500");
}

// Recordings are written into the user location only: a bare name, alone or after "<User>/".
TEST_F(LuaRenderTest, EffectPreloadRecordingsGoToTheUserLocationOnly) {
    const std::string folder = mWorld.StartUserLocation();
    ASSERT_FALSE(folder.empty());
    Eval("RenderSetEffectPreloadRecordingEnabled(false)");
    EXPECT_EQ(Eval("return RenderBeginEffectPreloadRecording('x')"), "false") << "recording is not enabled";
    Eval("RenderSetEffectPreloadRecordingEnabled(true)");
    for (const char* name : {"../x", "<User>/../x", "<Other>/x", "sub/x", "<User>/", ""})
        EXPECT_EQ(Eval(std::string("return RenderBeginEffectPreloadRecording('") + name + "')"), "false") << name;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(folder).parent_path() / "x.zqfxpreloadpack"));
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    EXPECT_EQ(Eval("return RenderBeginEffectPreloadRecording('<User>/x')"), "true");
    EXPECT_TRUE(ZqEffectPreload::IsRecording());
    Eval("RenderEndEffectPreloadRecording() RenderEffectPreloadPackage('missing.zqfxpreloadpack', 2)");
    EXPECT_FALSE(ZqEffectPreload::IsRecording());
    EXPECT_EQ(Reports(), 0);
}

TEST_F(LuaRenderTest, OverlaysStartOnlyWhenShownAndTheLoadingScreenHidesWhenLoadingEnds) {
    mWorld.StartOverlays();
    BindingWorld::MakeOverlay("title.overlay");
    Eval("OverlayShow('title')");
    EXPECT_EQ(RenderOverlay::GetState().mEntries, 0) << "a stopped overlay is not started";
    EXPECT_EQ(Eval("return OverlayIsShowing('title')"), "false");
    Eval("OverlayShow('title', true) OverlayBump('title', 2) OverlayBumpOnHitch('title', 1)");
    EXPECT_EQ(Eval("return OverlayIsShowing('title'), OverlayIsShowing('missing')"), "true, false");
    EXPECT_EQ(RenderOverlay::GetState().mEntries, 1);

    // Without a loading screen nothing happens.
    Eval("OverlayShowLoadingScreen(true)");
    EXPECT_EQ(Eval("return OverlayIsLoadingScreenShowing()"), "false");
    EXPECT_EQ(RenderOverlay::GetState().mEntries, 1);
    BindingWorld::SetLoadingScreen(BindingWorld::MakeOverlay("loading.overlay"));
    Eval("OverlayShowLoadingScreen(true)");
    EXPECT_EQ(Eval("return OverlayIsLoadingScreenShowing()"), "true");
    // Hiding waits for the loading to finish: the overlay still shows after the call, and goes once the
    // frames after the loading have run out.
    Eval("OverlayShowLoadingScreen(false)");
    EXPECT_EQ(Eval("return OverlayIsLoadingScreenShowing()"), "true");
    EXPECT_EQ(RenderOverlay::GetState().mEntries, 2);
    ZqEffectParameterUtil::Initialize();  // the overlay frames' global parameters
    int frames = 0;
    while (frames < 20 && Eval("return OverlayIsLoadingScreenShowing()") == "true") {
        RenderOverlay::UpdateMainThread(true);
        OverlayPass();
        ++frames;
    }
    EXPECT_EQ(Eval("return OverlayIsLoadingScreenShowing(), OverlayIsShowing('title')"), "false, true");
    EXPECT_GT(frames, RenderOverlay::kHideCountdown - 1) << "not before the countdown has run";
    EXPECT_EQ(Reports(), 0);
}

// Functions for features this platform lacks keep their fixed answers and change nothing.
TEST_F(LuaRenderTest, FunctionsWithoutEffectAnswerTheirFixedValues) {
    const struct {
        const char* mpCall;
        const char* mpResult;
    } cases[] = {{"RenderGetQualityLevel()", "0"},
                 {"RenderFullscreenTexture(1, 2)", "false"},
                 {"RenderSetRebootTexture(1)", ""},
                 {"RenderLightmaps(true)", ""},
                 {"RenderSetQualityLevel(3)", ""},
                 {"ScreenShot('a')", ""},
                 {"RenderSetAgentSelectableAE('Nobody', true)", ""},
                 {"RenderAfterEffectsOnOff(true)", ""},
                 {"RenderPreloadShader('x')", ""},
                 {"RenderTargetDebugDump()", ""}};
    for (const auto& c : cases) {
        EXPECT_EQ(Eval(std::string("return ") + c.mpCall), c.mpResult) << c.mpCall;
        EXPECT_EQ(Reports(), 0) << c.mpCall;
    }
}

}  // namespace
