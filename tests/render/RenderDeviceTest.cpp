// The render device on the headless software renderer: capabilities and surface formats from the context's
// extensions, the display preferences and their callbacks, the letterbox, the target stack, clears under the
// clear render state and the depth flip, and a device without a context doing nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../support/MissingNeed.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "reflection/properties/EngineProperties.h"
#include "reflection/properties/PropertySet.h"
#include "render/GFXPlatform_GL.h"
#include "render/GFXUtility.h"
#include "render/GLThread.h"
#include "render/RenderDevice.h"
#include "render/ZqTexture.h"
#include "resource/ObjCacheMemory.h"
#include "../support/GLRecorder.h"
#include "../support/GLTestHost.h"

namespace {

PropertySet* sDevicePrefs = nullptr;
PropertySet* DevicePrefs() { return sDevicePrefs; }

const Symbol kWindowed("Windowed");
const Symbol kWindowSize("Window Size");
const Symbol kFullscreenSize("Fullscreen Size");
const Symbol kBackgroundColor("Background Color");
const Symbol kFXAntialiasing("FX anti-aliasing");

// The extensions of the software renderer that decide the capabilities, all present on it.
const char* const kRendererExtensions =
    "GL_ARB_texture_float GL_ARB_texture_rg GL_ARB_depth_texture GL_EXT_packed_depth_stencil "
    "GL_EXT_texture_filter_anisotropic GL_EXT_framebuffer_blit GL_ARB_shadow GL_EXT_shadow_funcs";

// The device's statics a test may change, put back afterwards.
struct DeviceState {
    Vector2 mWindowSize = RenderDevice::mWindowSize;
    Vector2 mFullScreenSize = RenderDevice::mFullScreenSize;
    bool mbWindowed = RenderDevice::mbWindowed;
    int32_t mDeviceWidth = RenderDevice::mDeviceWidth;
    int32_t mDeviceHeight = RenderDevice::mDeviceHeight;
    int32_t mGameWidth = RenderDevice::mGameWidth;
    int32_t mGameHeight = RenderDevice::mGameHeight;
    float mRatio = RenderDevice::sfGameContentAspectRatio;
    float mPendingRatio = RenderDevice::sfPendingGameContentAspectRatio;
    bool mbForce = RenderDevice::sbForceAspectRatio;
    bool mDepthFlip = RenderDevice::mDepthFlip;
    Color mClearColor = RenderDevice::mClearColor;
    uint32_t mRenderCaps = RenderDevice::mRenderCaps;
    bool mbReInitialize = RenderDevice::mbReInitializeDevice;
    bool mbDefaultTarget = RenderDevice::mbDefaultRenderTarget;
    ZqRenderViewport mViewport = RenderDevice::mViewport;
    bool mbFXAA = RenderDevice::smbFXAntialiasing;
    uint64_t mThread = RenderDevice::mCurrentThreadID;
    unsigned long mHwnd = RenderDevice::msRenderHwnd;

    void Restore() const {
        RenderDevice::mWindowSize = mWindowSize;
        RenderDevice::mFullScreenSize = mFullScreenSize;
        RenderDevice::mbWindowed = mbWindowed;
        RenderDevice::mDeviceWidth = mDeviceWidth;
        RenderDevice::mDeviceHeight = mDeviceHeight;
        RenderDevice::mGameWidth = mGameWidth;
        RenderDevice::mGameHeight = mGameHeight;
        RenderDevice::sfGameContentAspectRatio = mRatio;
        RenderDevice::sfPendingGameContentAspectRatio = mPendingRatio;
        RenderDevice::sbForceAspectRatio = mbForce;
        RenderDevice::mDepthFlip = mDepthFlip;
        RenderDevice::mClearColor = mClearColor;
        RenderDevice::mRenderCaps = mRenderCaps;
        RenderDevice::mbReInitializeDevice = mbReInitialize;
        RenderDevice::mbDefaultRenderTarget = mbDefaultTarget;
        RenderDevice::mViewport = mViewport;
        RenderDevice::smbFXAntialiasing = mbFXAA;
        RenderDevice::mCurrentThreadID = mThread;
        RenderDevice::msRenderHwnd = mHwnd;
    }
};

class RenderDeviceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Meta::MetaEquivalence_InitializeIntrinsics();
        ZqRenderStateBlock::Initialize();
    }
    void SetUp() override {
        sDevicePrefs = &mPrefs;
        EngineProperties::InstallPreferencesGetter(&DevicePrefs);
    }
    void TearDown() override {
        GFXUtility::Shutdown();
        RenderDevice::Shutdown();
        mHost.reset();
        mScope.reset();
        EngineProperties::InstallPreferencesGetter(nullptr);
        sDevicePrefs = nullptr;
        mSaved.Restore();
    }
    // The headless context, current on this thread and installed as the device's host.
    bool StartContext() {
        mScope = std::make_unique<ScopedGLTestContext>();
        if (!mScope->Current()) return false;
        mHost = std::make_unique<GLTestHost>();
        return true;
    }

    DeviceState mSaved;
    PropertySet mPrefs;
    std::unique_ptr<ScopedGLTestContext> mScope;
    std::unique_ptr<GLTestHost> mHost;
};

#define START_CONTEXT_OR_END() \
    if (!StartContext()) VH_MISSING_NEED() << "no headless GL context (Mesa EGL surfaceless)"

TEST_F(RenderDeviceTest, StartsOnTheSoftwareRendererWithItsCapabilitiesAndFormats) {
    START_CONTEXT_OR_END();
    mPrefs.SetKeyValue(kWindowed, true);
    mPrefs.SetKeyValue(kWindowSize, Vector2(64.0f, 48.0f));
    ASSERT_TRUE(RenderDevice::Initialize(7));
    EXPECT_TRUE(RenderDevice::mDeviceIsInitialized);
    EXPECT_EQ(RenderDevice::msRenderHwnd, 7u);
    // Bit 9 (anisotropic filtering) stays off on the software rasterizer: its filter's cost has no bound.
    EXPECT_EQ(RenderDevice::mRenderCaps, 0x024209EFu);
    const RenderDevice::GLSurfaceFormat& argb8 = RenderDevice::smGLSurfaceFormat[eSurface_ARGB8];
    EXPECT_EQ(argb8.mGLPixelType, static_cast<uint32_t>(GL_UNSIGNED_INT_8_8_8_8_REV));
    EXPECT_EQ(argb8.mGLPixelFormat, static_cast<uint32_t>(GL_BGRA));
    EXPECT_EQ(argb8.mGLInternalFormat, static_cast<uint32_t>(GL_RGBA8));
    const RenderDevice::GLSurfaceFormat& dxt5 = RenderDevice::smGLSurfaceFormat[eSurface_DXT5];
    EXPECT_EQ(dxt5.mGLPixelFormat, 0u);
    EXPECT_EQ(dxt5.mGLInternalFormat, static_cast<uint32_t>(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT));
    EXPECT_EQ(RenderDevice::smGLSurfaceFormat[eSurface_DepthStencil32].mGLInternalFormat,
              static_cast<uint32_t>(GL_DEPTH_STENCIL_EXT));
    EXPECT_EQ(RenderDevice::smGLSurfaceFormat[eSurface_ARGB16].mGLInternalFormat, 0u);
    EXPECT_NE(RenderDevice::mRenderTargetFBO, 0u);
    EXPECT_NE(RenderDevice::mBlitTargetFBO, 0u);  // made for resolving depth (capability bit 2)
    // The device's size, the window's client area and the thread that holds the context.
    int w = 0, h = 0;
    RenderDevice::GetDeviceResolution(w, h);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
    EXPECT_EQ(mHost->mClientWidth, 64);
    EXPECT_EQ(mHost->mClientHeight, 48);
    EXPECT_TRUE(GLThread::IsOwner());
    EXPECT_EQ(RenderDevice::mCurrentThreadID, GLThread::GetOwner());
    DCArray<Vector2> modes;
    RenderDevice::GetDisplayResolutions(modes);
    ASSERT_EQ(modes.GetSize(), 1);
    EXPECT_EQ(modes[0].x, 64.0f);
    // An off-screen context cannot tell its video memory: the object cache steers by the 1 GiB budget.
    EXPECT_EQ(RenderDeviceGL_GetTotalVram(), 0u);
    ASSERT_NE(SystemMemoryFigures::spGetVramSize, nullptr);
    EXPECT_EQ(SystemMemoryFigures::spGetVramSize(), 1073741824u);
    RenderDevice::Shutdown();
    EXPECT_FALSE(RenderDevice::mDeviceIsInitialized);
    EXPECT_EQ(RenderDevice::mRenderTargetFBO, 0u);
    EXPECT_EQ(SystemMemoryFigures::spGetVramSize, nullptr);
    EXPECT_FALSE(GLThread::IsOpen());
}

TEST_F(RenderDeviceTest, CapabilitiesAndFormatsFollowTheExtensionsByWholeName) {
    START_CONTEXT_OR_END();
    constexpr uint32_t kAlways = 0x02420988;  // bits 3, 7, 8, 11, 17, 22, 25
    // A renderer of another name than the software rasterizer's, whose anisotropic filter is bounded.
    const char* const kOtherRenderer = "Test Renderer 3000";
    struct Case {
        const char* mExtensions;
        uint32_t mCaps;
        uint32_t mR16FFormat;  // pixel format of eSurface_R16F; 0: unavailable
        bool mDepthStencil;
        const char* mRenderer = nullptr;  // null: kOtherRenderer
    } cases[] = {
        {"", kAlways, 0, false},
        {"GL_ARB_texture_float GL_ARB_texture_rgb10_a2ui", kAlways, GL_RGBA, false},
        {"GL_ARB_texture_float GL_ARB_texture_rg", kAlways, GL_RED, false},
        {"GL_ARB_shadow", kAlways, 0, false},
        {"GL_EXT_shadow_funcs GL_ARB_shadow", kAlways | 0x1, 0, false},
        {"GL_ARB_depth_texture", kAlways | 0x2, 0, false},
        {"GL_EXT_texture_filter_anisotropic", kAlways | 0x200, 0, false},
        {"GL_EXT_packed_depth_stencil", kAlways, 0, false},
        {"GL_EXT_packed_depth_stencil GL_EXT_framebuffer_blit", kAlways, 0, true},
        // Depth targets can be resolved (blitted into their sampling textures): bit 2.
        {"GL_EXT_packed_depth_stencil GL_EXT_framebuffer_blit GL_ARB_depth_texture", kAlways | 0x6, 0, true},
        {"GL_ARB_shadowy GL_EXT_shadow_funcs", kAlways, 0, false},
        {kRendererExtensions, 0x02420BEF, GL_RED, true},
        // Mesa's software rasterizer reads the whole footprint of a pixel for an anisotropic sample, so the
        // device never asks it for one (bit 9), whatever it offers.
        {"GL_EXT_texture_filter_anisotropic", kAlways, 0, false, "llvmpipe (LLVM 15.0.6, 256 bits)"},
        {kRendererExtensions, 0x024209EF, GL_RED, true, "llvmpipe (LLVM 15.0.6, 256 bits)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mExtensions);
        GLRecorder recorder;
        recorder.FakeString(GL_EXTENSIONS, c.mExtensions);
        recorder.FakeString(GL_RENDERER, c.mRenderer != nullptr ? c.mRenderer : kOtherRenderer);
        ASSERT_TRUE(RenderDevice::Initialize(0));
        EXPECT_EQ(RenderDevice::mRenderCaps, c.mCaps);
        EXPECT_EQ(RenderDevice::smGLSurfaceFormat[eSurface_R16F].mGLPixelFormat, c.mR16FFormat);
        EXPECT_EQ(RenderDevice::smGLSurfaceFormat[eSurface_DepthStencil32].mGLInternalFormat != 0, c.mDepthStencil);
    }
}

TEST_F(RenderDeviceTest, TheLetterboxCentresTheContentRatio) {
    struct Case {
        int mWidth, mHeight;
        float mRatio;
        bool mbForce;
        int mGameWidth, mGameHeight, mOffsetX, mOffsetY;
    } cases[] = {
        {1920, 1200, 16.0f / 9.0f, true, 1920, 1080, 0, 60},
        {1280, 1024, 4.0f / 3.0f, true, 1280, 960, 0, 32},
        {2560, 1080, 16.0f / 9.0f, true, 1920, 1080, 320, 0},
        {1920, 1085, 16.0f / 9.0f, true, 1920, 1085, 0, 0},  // within 0.01 of the ratio
        {1920, 1200, 16.0f / 9.0f, false, 1920, 1200, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mWidth) + "x" + std::to_string(c.mHeight));
        RenderDevice::sbForceAspectRatio = c.mbForce;
        RenderDevice::sfPendingGameContentAspectRatio = c.mRatio;
        RenderDevice::_InitializeDeviceSize(c.mWidth, c.mHeight);
        int w = 0, h = 0, x = 0, y = 0;
        RenderDevice::GetGameResolution(w, h);
        RenderDevice::GetGameViewportOffset(x, y);
        EXPECT_EQ(w, c.mGameWidth);
        EXPECT_EQ(h, c.mGameHeight);
        EXPECT_EQ(x, c.mOffsetX);
        EXPECT_EQ(y, c.mOffsetY);
        EXPECT_EQ(RenderDevice::sfGameContentAspectRatio, c.mRatio);
    }
    ZqRenderRelativeViewport relative;
    RenderDevice::GetGameRelativeViewport(relative);
    EXPECT_FLOAT_EQ(relative.mWidth, 1.0f);
    RenderDevice::sbForceAspectRatio = true;
    RenderDevice::_InitializeDeviceSize(1920, 1200);
    RenderDevice::GetGameRelativeViewport(relative);
    EXPECT_FLOAT_EQ(relative.mHeight, 1080.0f / 1200.0f);
    EXPECT_FLOAT_EQ(relative.mY, 60.0f / 1200.0f);
}

TEST_F(RenderDeviceTest, StoredSizesAreEqualizedAndWrittenBack) {
    START_CONTEXT_OR_END();
    struct Case {
        bool mbWindowed;
        Vector2 mWindow, mFullScreen;
        Vector2 mExpected;  // both sizes afterwards, in the device and in the preferences
    } cases[] = {
        {true, {800, 450}, {1024, 768}, {800, 600}},
        {false, {1280, 720}, {1920, 1080}, {1920, 1080}},
        {true, {1280, 720}, {1920, 1080}, {1280, 720}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mbWindowed ? "windowed" : "full screen");
        mPrefs.SetKeyValue(kWindowed, c.mbWindowed);
        mPrefs.SetKeyValue(kWindowSize, c.mWindow);
        mPrefs.SetKeyValue(kFullscreenSize, c.mFullScreen);
        ASSERT_TRUE(RenderDevice::Initialize(0));
        Vector2 window, fullScreen;
        ASSERT_TRUE(mPrefs.GetKeyValue(kWindowSize, window));
        ASSERT_TRUE(mPrefs.GetKeyValue(kFullscreenSize, fullScreen));
        for (const Vector2& size : {RenderDevice::mWindowSize, RenderDevice::mFullScreenSize, window, fullScreen}) {
            EXPECT_EQ(size.x, c.mExpected.x);
            EXPECT_EQ(size.y, c.mExpected.y);
        }
        EXPECT_EQ(RenderDevice::mDeviceWidth, static_cast<int>(c.mExpected.x));
        EXPECT_EQ(RenderDevice::mDeviceHeight, static_cast<int>(c.mExpected.y));
    }
}

// A window sets the device's size, windowed or full screen, whatever the stored sizes say: a full-screen
// window that did not get the mode's size (no window manager) is drawn whole, not cropped.
TEST_F(RenderDeviceTest, ADeviceTakesTheWindowsDrawableSizeWindowedOrFullScreen) {
    START_CONTEXT_OR_END();
    mHost->mDrawableWidth = 1280;
    mHost->mDrawableHeight = 1024;
    mPrefs.SetKeyValue(kWindowSize, Vector2(640, 480));
    mPrefs.SetKeyValue(kFullscreenSize, Vector2(800, 600));
    for (bool windowed : {true, false}) {
        SCOPED_TRACE(windowed ? "windowed" : "full screen");
        mPrefs.SetKeyValue(kWindowed, windowed);
        mHost->mClientWidth = 0;
        ASSERT_TRUE(RenderDevice::Initialize(0));
        EXPECT_EQ(RenderDevice::mDeviceWidth, 1280);
        EXPECT_EQ(RenderDevice::mDeviceHeight, 1024);
        EXPECT_EQ(mHost->mClientWidth, 1280);
    }
}

TEST_F(RenderDeviceTest, UnusableStoredSizesAreNotTaken) {
    START_CONTEXT_OR_END();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const Vector2& bad : {Vector2(nan, 600), Vector2(800, inf), Vector2(0, 600), Vector2(-640, 480),
                               Vector2(800, 0.5f), Vector2(1e9f, 600)}) {
        SCOPED_TRACE(std::to_string(bad.x) + " x " + std::to_string(bad.y));
        RenderDevice::mWindowSize = Vector2(640, 480);
        RenderDevice::mFullScreenSize = Vector2(640, 480);
        mPrefs.SetKeyValue(kWindowed, true);
        mPrefs.SetKeyValue(kWindowSize, bad);
        mPrefs.SetKeyValue(kFullscreenSize, bad);
        ASSERT_TRUE(RenderDevice::Initialize(0));
        EXPECT_EQ(RenderDevice::mDeviceWidth, 640);
        EXPECT_EQ(RenderDevice::mDeviceHeight, 480);
    }
}

TEST_F(RenderDeviceTest, ReinitializingLeavesOneDeviceCallbackPerKey) {
    START_CONTEXT_OR_END();
    const Color background(51.0f / 255.0f, 102.0f / 255.0f, 153.0f / 255.0f, 1.0f);
    mPrefs.SetKeyValue(kBackgroundColor, background);
    mPrefs.SetKeyValue(kFXAntialiasing, true);
    mPrefs.SetKeyValue(kWindowed, true);
    RenderDevice::mbWindowed = false;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(RenderDevice::Initialize(0));
    // Called once during initialization: the background and the switch; the mode callbacks were not.
    EXPECT_EQ(RenderDevice::mClearColor.r, background.r);
    EXPECT_EQ(RenderDevice::mClearColor.b, background.b);
    EXPECT_EQ(RenderDevice::mClearColor.a, 0.0f);  // the background keeps its own alpha
    EXPECT_TRUE(RenderDevice::smbFXAntialiasing);
    EXPECT_FALSE(RenderDevice::mbReInitializeDevice);
    FunctionImpl<void(bool)> windowed(&RenderDevice::SetWindowed);
    FunctionImpl<void(const Vector2&)> fullScreen(&RenderDevice::SetFullScreenSize);
    FunctionImpl<void(const Color&)> color(&RenderDevice::SetClearColor);
    FunctionImpl<void(bool)> fxaa(&RenderDevice::SetFXAntialiased);
    const std::pair<Symbol, FunctionBase*> keys[] = {
        {kWindowed, &windowed}, {kFullscreenSize, &fullScreen}, {kBackgroundColor, &color}, {kFXAntialiasing, &fxaa}};
    for (const auto& [key, like] : keys) {
        int count = 0;
        while (mPrefs.RemoveCallbackBase(key, like)) ++count;
        EXPECT_EQ(count, 1) << key.mCrc64;
    }
}

TEST_F(RenderDeviceTest, FivePushesAndPopsRestoreTheFirstTargetAndViewportWithoutClearing) {
    START_CONTEXT_OR_END();
    ASSERT_TRUE(RenderDevice::Initialize(0));
    RenderDevice::SetCurrentViewport(1, 2, 30, 40, 0.0f, 1.0f);
    const ZqRenderTargetSet first = RenderDevice::GetCurrentRenderTarget();
    ZqTexture textures[5];
    ZqRenderClear clear;
    clear.mbClearColor = clear.mbClearDepth = clear.mbClearStencil = true;
    for (int i = 0; i < 5; ++i) {
        ZqRenderTargetSet set(&textures[i], 0);
        set.mpDepthTexture = &textures[4 - i];
        set.mWidth = 8 * (i + 1);
        set.mHeight = 4 * (i + 1);
        RenderDevice::PushRenderTarget(set, clear);
        EXPECT_EQ(RenderDevice::GetCurrentRenderTarget(), set);
        EXPECT_EQ(RenderDevice::mViewport, (ZqRenderViewport{set.mWidth, set.mHeight, 0, 0, 0.0f, 1.0f}));
        // The stack grows by its size, at least four entries.
        EXPECT_EQ(RenderDevice::mRenderTargetStack.capacity(), i < 4 ? 4u : 8u);
    }
    GLRecorder recorder;
    for (int i = 0; i < 5; ++i) RenderDevice::PopRenderTarget();
    EXPECT_EQ(RenderDevice::GetCurrentRenderTarget(), first);
    EXPECT_EQ(RenderDevice::mViewport, (ZqRenderViewport{30, 40, 1, 2, 0.0f, 1.0f}));
    EXPECT_TRUE(recorder.CallsOf(GLEntryPointId::Clear).empty());
    const std::vector<GLRecordedCall> viewports = recorder.CallsOf(GLEntryPointId::Viewport);
    ASSERT_FALSE(viewports.empty());
    EXPECT_EQ(viewports.back().mArgs, (std::vector<double>{1, 2, 30, 40}));
    recorder.Clear();
    RenderDevice::PopRenderTarget();
    EXPECT_TRUE(recorder.Calls().empty());
}

TEST_F(RenderDeviceTest, ClearsApplyTheClearStateAndMirrorDepthUnderTheFlip) {
    START_CONTEXT_OR_END();
    ASSERT_TRUE(RenderDevice::Initialize(0));
    ZqRenderClear red;
    red.mColor[0] = 1.0f;
    red.mColor[3] = 1.0f;
    red.mbClearColor = true;
    RenderDevice::SwitchDefaultRenderTarget(red);
    EXPECT_TRUE(GLRectHasColor(0, 0, GLTestContext::kWidth, GLTestContext::kHeight, {255, 0, 0, 255}));
    // Writes switched off by some earlier draw do not stop a clear.
    ZqRenderStateBlock noWrites = ZqRenderStateBlock::kDefault;
    noWrites.InternalSetRenderState(eRenderState_ColorWriteMask, 0);
    noWrites.InternalSetRenderState(eRenderState_DepthWrite, 0);
    ASSERT_NE(GFXPlatform_GL::GetContext(), nullptr);
    GFXPlatformBase_GL::SetRenderStateBlock(*GFXPlatform_GL::GetContext(), noWrites);
    GLboolean writes[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
    glGetBooleanv(GL_COLOR_WRITEMASK, writes);
    EXPECT_EQ(writes[0], GL_FALSE);
    RenderDevice::SetClearColor(Color(17.0f / 255.0f, 34.0f / 255.0f, 170.0f / 255.0f));
    RenderDevice::ClearAll();
    EXPECT_TRUE(GLRectHasColor(0, 0, GLTestContext::kWidth, GLTestContext::kHeight, {17, 34, 170, 0}));
    float depth = -1.0f;
    glReadPixels(5, 5, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    EXPECT_EQ(depth, 1.0f);

    RenderDevice::mDepthFlip = true;
    GLRecorder recorder;
    ZqRenderClear far;
    far.mDepth = 1.0f;
    far.mbClearDepth = true;
    RenderDevice::Clear(far);
    glReadPixels(5, 5, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    EXPECT_EQ(depth, 0.0f);
    RenderDevice::SetCurrentViewport(0, 0, 16, 16, 0.0f, 1.0f);
    const std::vector<GLRecordedCall> ranges = recorder.CallsOf(GLEntryPointId::DepthRange);
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_EQ(ranges[0].mArgs, (std::vector<double>{1, 0}));
}

TEST_F(RenderDeviceTest, DisplaySettersMarkReinitializationOnlyForChanges) {
    RenderDevice::mFullScreenSize = Vector2(1024, 768);
    RenderDevice::mWindowSize = Vector2(800, 600);
    RenderDevice::sfGameContentAspectRatio = 16.0f / 9.0f;
    RenderDevice::sbForceAspectRatio = false;
    struct Case {
        const char* mName;
        void (*mSet)();
        bool mbMarks;
    } cases[] = {
        {"same full-screen size", [] { RenderDevice::SetFullScreenSize(Vector2(1024, 768)); }, false},
        {"other full-screen size", [] { RenderDevice::SetFullScreenSize(Vector2(1280, 720)); }, true},
        {"same window size", [] { RenderDevice::SetWindowSize(Vector2(800, 600)); }, true},
        {"same content ratio", [] { RenderDevice::SetGameContentAspectRatio(16.0f / 9.0f); }, false},
        {"other content ratio", [] { RenderDevice::SetGameContentAspectRatio(4.0f / 3.0f); }, true},
        {"same forcing", [] { RenderDevice::SetForceGameContentAspectRatio(false); }, false},
        {"other forcing", [] { RenderDevice::SetForceGameContentAspectRatio(true); }, true},
    };
    for (const Case& c : cases) {
        RenderDevice::mbReInitializeDevice = false;
        c.mSet();
        EXPECT_EQ(RenderDevice::mbReInitializeDevice, c.mbMarks) << c.mName;
    }
    Vector2 stored;
    ASSERT_TRUE(mPrefs.GetKeyValue(kFullscreenSize, stored));
    EXPECT_EQ(stored.x, 1280.0f);
    // The background as the frame clears to: linear when "Gamma Correct" is on (as the switch mirrors it).
    RenderDevice::SetClearColor(Color(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(RenderDevice::GetClearColor().r, 0.5f);
    RenderDevice::InitializePrefs();
    mPrefs.SetKeyValue(RenderDevice::kPropKeyGammaCorrect, true);
    mPrefs.ProcessModifications(false);
    Color linear(0.5f, 0.5f, 0.5f);
    linear.GammaToLinear();
    EXPECT_EQ(RenderDevice::GetClearColor().r, linear.r);
    EXPECT_NE(linear.r, 0.5f);
    mPrefs.SetKeyValue(RenderDevice::kPropKeyGammaCorrect, false);
    mPrefs.ProcessModifications(false);
    RenderDevice::ShutdownPrefs();
}

// The render thread reads the clear colour in every frame while the main thread changes the preferences
// (keys set and added, changes delivered): it reads only the mirrored switch, so it sees
// one of the two colours and shares nothing else with the main thread (ThreadSanitizer).
TEST_F(RenderDeviceTest, TheClearColourIsReadOnTheRenderThreadWhilePreferencesChange) {
    RenderDevice::SetClearColor(Color(0.5f, 0.5f, 0.5f));
    RenderDevice::InitializePrefs();
    Color linear(0.5f, 0.5f, 0.5f);
    linear.GammaToLinear();
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0}, odd{0};
    std::thread render([&] {
        while (!stop.load(std::memory_order_relaxed) || reads.load(std::memory_order_relaxed) < 100) {
            const float r = RenderDevice::GetClearColor().r;
            if (r != 0.5f && r != linear.r) odd.fetch_add(1, std::memory_order_relaxed);
            reads.fetch_add(1, std::memory_order_relaxed);
        }
    });
    for (int i = 0; i < 400; ++i) {
        mPrefs.SetKeyValue(RenderDevice::kPropKeyGammaCorrect, i % 2 == 0);
        mPrefs.SetKeyValue<int32_t>(Symbol(("Stress Key " + std::to_string(i)).c_str()), i);  // the set grows
        mPrefs.ProcessModifications(false);
    }
    stop = true;
    render.join();
    EXPECT_EQ(odd.load(), 0);
    EXPECT_GE(reads.load(), 100);
    mPrefs.SetKeyValue(RenderDevice::kPropKeyGammaCorrect, false);
    mPrefs.ProcessModifications(false);
    RenderDevice::ShutdownPrefs();
}

TEST_F(RenderDeviceTest, TheContextChangesHandsOnlyAfterServingWhatWasQueued) {
    START_CONTEXT_OR_END();
    ASSERT_TRUE(RenderDevice::Initialize(0));
    std::atomic<bool> ran{false};
    std::thread caller([&] {
        EXPECT_TRUE(GLThread::Run([](void* data) { static_cast<std::atomic<bool>*>(data)->store(true); }, &ran));
    });
    while (GLThread::GetPendingCount() == 0) std::this_thread::yield();
    RenderDevice::ReleaseThread();
    caller.join();
    EXPECT_TRUE(ran.load());
    EXPECT_EQ(RenderDevice::mCurrentThreadID, 0u);
    EXPECT_FALSE(GLThread::IsOwner());
    RenderDevice::ClearAll();  // without the context: nothing
    RenderDevice::AcquireThread();
    EXPECT_TRUE(GLThread::IsOwner());
    EXPECT_EQ(RenderDevice::mCurrentThreadID, GLThread::GetOwner());
    // Frames: one at a time; the end forgets the target; presenting swaps through the host.
    EXPECT_TRUE(RenderDevice::BeginFrame());
    EXPECT_FALSE(RenderDevice::BeginFrame());
    ZqTexture texture;
    RenderDevice::SwitchRenderTarget(ZqRenderTargetSet(&texture, 0), ZqRenderClear());
    EXPECT_EQ(RenderDevice::GetCurrentRenderTarget().mColor[0].mpTexture, &texture);
    RenderDevice::EndFrame();
    EXPECT_EQ(RenderDevice::GetCurrentRenderTarget(), ZqRenderTargetSet());
    EXPECT_TRUE(RenderDevice::BeginFrame());
    RenderDevice::EndFrame();
    RenderDevice::Present();
    EXPECT_EQ(mHost->mSwaps, 1);
}

// A host whose context can never be made current, listing a few display modes.
class NoContextHost final : public RenderContextHost {
public:
    bool MakeCurrent() override { return false; }
    void ReleaseCurrent() override {}
    void Swap() override { ++mSwaps; }
    void GetDisplayModes(DCArray<Vector2>& modes) override {
        for (const Vector2& mode : {Vector2(640, 480), Vector2(800, 500), Vector2(800, 600), Vector2(1024, 768)})
            modes.Push_Back(mode);
    }
    void ResizeClient(int, int) override {}
    int mSwaps = 0;
};

TEST_F(RenderDeviceTest, WithoutAContextNothingStartsAndNothingIsDrawn) {
    GLRecorder recorder(false);
    EXPECT_FALSE(RenderDevice::Initialize(0));
    NoContextHost host;
    RenderContextHost::Install(&host);
    EXPECT_FALSE(RenderDevice::Initialize(3));
    EXPECT_FALSE(RenderDevice::mDeviceIsInitialized);
    RenderDevice::ClearAll();
    RenderDevice::SwitchDefaultRenderTarget(ZqRenderClear());
    ZqTexture texture;
    RenderDevice::PushRenderTarget(ZqRenderTargetSet(&texture, 0), ZqRenderClear());
    RenderDevice::PopRenderTarget();
    RenderDevice::Present();
    EXPECT_FALSE(RenderDevice::AllocateGLBuffer(1, GL_ARRAY_BUFFER, 16, nullptr, GL_STATIC_DRAW));
    EXPECT_EQ(RenderDevice::MapGLBuffer(1, GL_ARRAY_BUFFER, 16, 2), nullptr);
    EXPECT_TRUE(recorder.Calls().empty());
    EXPECT_EQ(host.mSwaps, 0);
    // The display modes need no context: the nearest width wins, then the nearest height.
    float width = 810.7f, height = 590.2f;
    RenderDevice::FindClosestDisplayResolutions(width, height);
    EXPECT_EQ(width, 800.0f);
    EXPECT_EQ(height, 600.0f);
    RenderContextHost::Install(nullptr);
    width = 810.7f;
    RenderDevice::FindClosestDisplayResolutions(width, height);
    EXPECT_EQ(width, 810.0f);
}

TEST(RenderDeviceNames, ErrorsGpuClassesAndExtensionsByTable) {
    const std::pair<unsigned, const char*> errors[] = {
        {1280, "GL_INVALID_ENUM"}, {1282, "GL_INVALID_OPERATION"}, {1283, "Unknown"},
        {1286, "GL_INVALID_FRAMEBUFFER_OPERATION_EXT"}, {1287, "Unknown"}, {0, "Unknown"}};
    for (const auto& [code, name] : errors) EXPECT_STREQ(RenderDevice::GLErrorString(code), name) << code;
    const std::pair<int, const char*> classes[] = {
        {-3, "UnknownGPU"}, {0, "UnknownGPU"}, {1, "LowEndMobile"}, {9, "GenericLowEndMobile"},
        {10, "MediumMobile"}, {18, "GenericMediumMobile"}, {19, "HighEndMobile"}, {25, "GenericHighEndMobile"},
        {26, "UltraHighEndMobile"}, {27, "GenericUltraHighEndMobile"}, {28, "LowEndDesktop"},
        {29, "MediumStandard"}, {30, "HighEndStandard"}, {77, "HighEndStandard"}};
    for (const auto& [type, name] : classes) EXPECT_STREQ(RenderDevice::GetGPUTypeStr(type), name) << type;
    // The vendor named in a renderer text, first match of the list's order; other texts leave it.
    EXPECT_STREQ(RenderDevice::GetVendorStr(), "UnknownVendor");
    RenderDevice::SetVendor("llvmpipe (LLVM 15.0.6, 256 bits)");
    EXPECT_STREQ(RenderDevice::GetVendorStr(), "UnknownVendor");
    RenderDevice::SetVendor("AMD Radeon on ARM");
    EXPECT_STREQ(RenderDevice::GetVendorStr(), "AMD");
    RenderDevice::SetVendor("software");
    EXPECT_STREQ(RenderDevice::GetVendorStr(), "AMD");
    RenderDevice::smGPUVendor = -1;
    const std::pair<int, uint32_t> categories[] = {{0, 0xFFFFFFFF}, {1, 0xFF00FFFF}, {6, 0xFF00FFFF},
                                                   {2, 0x00FF00FF}, {5, 0xFF0000FF}, {3, 0x000000FF}};
    for (const auto& [category, rgba] : categories) {
        uint8_t out[4];
        RenderDevice::RenderEventCategory_GetColor(category, out);
        EXPECT_EQ(uint32_t(out[0]) << 24 | uint32_t(out[1]) << 16 | uint32_t(out[2]) << 8 | out[3], rgba) << category;
    }
    const char* list = "GL_ARB_texture_rgb10_a2ui GL_EXT_a GL_ARB_b";
    EXPECT_FALSE(RenderDevice::HasExtension(list, "GL_ARB_texture_rg"));
    EXPECT_TRUE(RenderDevice::HasExtension(list, "GL_ARB_texture_rgb10_a2ui"));
    EXPECT_TRUE(RenderDevice::HasExtension(list, "GL_EXT_a"));
    EXPECT_TRUE(RenderDevice::HasExtension(list, "GL_ARB_b"));
    EXPECT_FALSE(RenderDevice::HasExtension(list, "EXT_a"));
    EXPECT_FALSE(RenderDevice::HasExtension(list, ""));
}

TEST(ViewportUtil, RelativeViewportsBecomePixelsAndGuttersInset) {
    ZqRenderRelativeViewport relative;
    relative.mWidth = 0.5f;
    relative.mHeight = 0.25f;
    relative.mX = 0.5f;
    relative.mY = 0.1f;
    relative.mMinZ = 0.2f;
    ZqRenderViewport viewport;
    ZqViewportUtil::Set(viewport, relative, 101, 50);
    EXPECT_EQ(viewport, (ZqRenderViewport{50, 12, 50, 5, 0.2f, 1.0f}));
    ZqViewportUtil::AddGutter(viewport, 2);
    EXPECT_EQ(viewport, (ZqRenderViewport{46, 8, 52, 7, 0.2f, 1.0f}));
    ZqViewportUtil::AddGutter(viewport, -2);
    EXPECT_EQ(viewport, (ZqRenderViewport{50, 12, 50, 5, 0.2f, 1.0f}));
}

}  // namespace
