#include "render/RenderDevice.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/memory/Memory.h"
#include "foundation/memory/StaticOrder.h"
#include "foundation/text/Symbol.h"
#include "foundation/threads/Thread.h"
#include "reflection/Callbacks.h"
#include "reflection/Console.h"
#include "reflection/properties/EngineProperties.h"
#include "reflection/properties/PropertySet.h"
#include "render/GFXPlatform_GL.h"
#include "render/GLEntryPoints.h"
#include "render/GLThread.h"
#include "render/RenderContextHost.h"
#include "render/RenderThread.h"
#include "render/ZqRenderTargetManager.h"
#include "render/ZqTexture.h"
#include "resource/ObjCacheMemory.h"
#include "scene/Agent.h"
#include "scene/Camera.h"
#include "scene/Cursor.h"
#include "scene/Scene.h"

bool RenderDevice::mDeviceIsInitialized = false;
uint64_t RenderDevice::mCurrentThreadID = 0;
bool RenderDevice::mbReInitializeDevice = false;
bool RenderDevice::mbEnableRendering = true;
bool RenderDevice::mbWindowed = false;
int32_t RenderDevice::mRenderDelayFrames = 0;
int32_t RenderDevice::mDeviceWidth = 0;
int32_t RenderDevice::mDeviceHeight = 0;
int32_t RenderDevice::mGameWidth = 0;
int32_t RenderDevice::mGameHeight = 0;
int32_t RenderDevice::mDepthSize = 24;
unsigned long RenderDevice::msRenderHwnd = 0;
Vector2 RenderDevice::mWindowSize(800.0f, 450.0f);
Vector2 RenderDevice::mFullScreenSize(1024.0f, 768.0f);
constinit float RenderDevice::sfGameContentAspectRatio = 16.0f / 9.0f;
constinit float RenderDevice::sfPendingGameContentAspectRatio = 16.0f / 9.0f;
constinit bool RenderDevice::sbForceAspectRatio = false;
constinit uint32_t RenderDevice::mRenderCaps = 0;
constinit RenderDevice::GLSurfaceFormat RenderDevice::smGLSurfaceFormat[kNumGLSurfaceFormats] = {};
constinit uint32_t RenderDevice::mRenderTargetFBO = 0;
constinit uint32_t RenderDevice::mBlitTargetFBO = 0;
constinit ZqRenderTargetSet RenderDevice::mCurrentRenderTarget;
VH_STATIC_GROUP(28) std::vector<RenderDevice::RenderTargetStackEntry> RenderDevice::mRenderTargetStack;
constinit bool RenderDevice::mbDefaultRenderTarget = true;
constinit ZqTexture* RenderDevice::mpDefaultRenderTarget = nullptr;
constinit ZqTexture* RenderDevice::mpDefaultDepthBuffer = nullptr;
constinit ZqRenderViewport RenderDevice::mViewport;
constinit Color RenderDevice::mClearColor(0.0f, 0.0f, 0.0f, 0.0f);
constinit bool RenderDevice::mbInFrame = false;
constinit bool RenderDevice::mDepthFlip = false;
constinit bool RenderDevice::smbFXAntialiasing = false;
constinit float RenderDevice::smGammaValue = 0.5f;
constinit int32_t RenderDevice::mDisplayBuffer = 0;
constinit int32_t RenderDevice::smTextureQuality = 0;
constinit int32_t RenderDevice::smGPUVendor = -1;
VH_STATIC_GROUP(28) ZqRenderStateBlock RenderDevice::smClearRenderState;

namespace {
// The cameras read the device's metrics through their hook (the scene floor is below this one).
void FillCameraMetrics(Camera::RenderMetrics& out) {
    out.mGameWidth = RenderDevice::mGameWidth;
    out.mGameHeight = RenderDevice::mGameHeight;
    RenderDevice::GetGameViewportOffset(out.mOffsetX, out.mOffsetY);
    out.mGameAspect = RenderDevice::GetGameContentAspectRatio();
    out.mDepthSize = RenderDevice::mDepthSize;
}
[[maybe_unused]] const bool sCameraMetricsFilled = (Camera::spGetRenderMetrics = &FillCameraMetrics, true);
// A scene that drops a camera layer skips the next frame.
[[maybe_unused]] const bool sSceneRenderDelayFilled = (Scene::spDelayNextRender =
                                                           [] {
                                                               if (RenderDevice::mRenderDelayFrames < 1)
                                                                   RenderDevice::mRenderDelayFrames = 1;
                                                           },
                                                       true);

constexpr Symbol kKeyWindowed("Windowed");
constexpr Symbol kKeyWindowSize("Window Size");
constexpr Symbol kKeyFullscreenSize("Fullscreen Size");
constexpr Symbol kKeyBackgroundColor("Background Color");
constexpr Symbol kKeyFXAntialiasing("FX anti-aliasing");

// Whether the device may draw now: it is up and the calling thread holds its context.
bool CanDraw() { return RenderDevice::mDeviceIsInitialized && GLThread::IsOwner(); }

float SquaredDistance(const Vector2& a, const Vector2& b) {
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    return dx * dx + dy * dy;
}

// A stored size is taken only when both sides are finite, at least 1 and within the largest viewport.
bool AcceptableSize(const Vector2& size, const int maxViewport[2]) {
    return std::isfinite(size.x) && std::isfinite(size.y) && size.x >= 1.0f && size.y >= 1.0f &&
           size.x <= static_cast<float>(maxViewport[0]) && size.y <= static_cast<float>(maxViewport[1]);
}

// Reads one size key into `size` when it holds an acceptable Vector2; otherwise says so once on the console.
void ReadSizePreference(PropertySet& prefs, const Symbol& key, const char* name, Vector2& size,
                        const int maxViewport[2]) {
    Vector2 stored;
    if (!prefs.GetKeyValue(key, stored)) return;
    if (AcceptableSize(stored, maxViewport)) {
        size = stored;
        return;
    }
    if (ConsoleBase::pgCon != nullptr)
        Console_Printf("render device: the stored \"%s\" (%g x %g) is not a usable size; keeping %g x %g\n", name,
                       stored.x, stored.y, size.x, size.y);
}

void SendViewport(const ZqRenderViewport& v) {
    gGL.Viewport(v.mX, v.mY, v.mWidth, v.mHeight);
    if (RenderDevice::mDepthFlip)
        gGL.DepthRange(v.mMaxZ, v.mMinZ);
    else
        gGL.DepthRange(v.mMinZ, v.mMaxZ);
}

// Through the graphics platform when it is up, so that its record of the GL state stays true.
void ApplyClearRenderState() {
    if (GFXPlatformContext_GL* context = GFXPlatform_GL::GetContext()) {
        GFXPlatformBase_GL::SetRenderStateBlock(*context, RenderDevice::smClearRenderState);
        return;
    }
    gGL.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gGL.DepthMask(GL_TRUE);
    gGL.StencilMask(0xFF);
}

// The GL texture a target texture renders into (0 for none).
uint32_t RenderGLTexture(ZqTexture* texture) { return texture != nullptr ? texture->mGLTexture : 0; }
// Only a depth-stencil texture gets the stencil attachment: a depth-only one leaves it empty.
bool IsStencilTexture(ZqTexture* texture) {
    return texture != nullptr && texture->mSurfaceFormat == eSurface_DepthStencil32;
}

// The common step of the switch and stack operations.
void SetRenderTargets(const ZqRenderTargetSet& set, const ZqRenderClear& clear, bool color, bool depth,
                      bool doClear) {
    GLbitfield mask = 0;
    gGL.BindFramebuffer(GL_FRAMEBUFFER, RenderDevice::mRenderTargetFBO);
    if (depth) {
        const uint32_t depthName = RenderGLTexture(set.mpDepthTexture);
        uint32_t stencilName = 0;
        if (depthName != 0) {
            if (clear.mbClearDepth) mask |= GL_DEPTH_BUFFER_BIT;
            if (IsStencilTexture(set.mpDepthTexture)) {
                stencilName = depthName;
                if (clear.mbClearStencil) mask |= GL_STENCIL_BUFFER_BIT;
            }
        }
        // Drawn into again: its last resolve is out of date (ResolveDepthTarget).
        if (set.mpDepthTexture != nullptr) set.mpDepthTexture->mbGLResolveCurrent = false;
        // Detached after a partial resolve: the render texture holds every pixel, the resolve texture not.
        ZqTexture* previous = RenderDevice::mCurrentRenderTarget.mpDepthTexture;
        if (previous != nullptr && previous != set.mpDepthTexture && previous->mbGLResolvePartial) {
            previous->mbGLResolveCurrent = false;
            previous->mbGLResolvePartial = false;
        }
        gGL.FramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, depthName, 0);
        gGL.FramebufferTexture2D(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_TEXTURE_2D, stencilName, 0);
        RenderDevice::mCurrentRenderTarget.mpDepthTexture = set.mpDepthTexture;
    }
    if (color) {
        const int slots = (RenderDevice::mRenderCaps & RenderDevice::eRenderCap_FourColorTargets) != 0
                              ? ZqRenderTargetSet::kMaxColorTargets
                              : 1;
        GLenum drawBuffers[ZqRenderTargetSet::kMaxColorTargets] = {GL_NONE, GL_NONE, GL_NONE, GL_NONE};
        bool any = false;
        for (int i = 0; i < slots; ++i) {
            const uint32_t name = RenderGLTexture(set.mColor[i].mpTexture);
            gGL.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, GL_TEXTURE_2D, name, 0);
            if (name != 0) {
                drawBuffers[i] = GL_COLOR_ATTACHMENT0 + i;
                if (clear.mbClearColor) mask |= GL_COLOR_BUFFER_BIT;
                any = true;
            }
        }
        if (any) {
            gGL.DrawBuffers(ZqRenderTargetSet::kMaxColorTargets, drawBuffers);
            gGL.ReadBuffer(GL_COLOR_ATTACHMENT0);
        } else {
            gGL.DrawBuffer(GL_NONE);
            gGL.ReadBuffer(GL_NONE);
        }
        for (int i = 0; i < ZqRenderTargetSet::kMaxColorTargets; ++i)
            RenderDevice::mCurrentRenderTarget.mColor[i] = set.mColor[i];
    }
    RenderDevice::mCurrentRenderTarget.mWidth = set.mWidth;
    RenderDevice::mCurrentRenderTarget.mHeight = set.mHeight;
    if (mask != 0 && doClear) {
        ApplyClearRenderState();
        gGL.ClearColor(clear.mColor[0], clear.mColor[1], clear.mColor[2], clear.mColor[3]);
        gGL.ClearDepth(RenderDevice::mDepthFlip ? 1.0 - clear.mDepth : clear.mDepth);
        gGL.ClearStencil(clear.mStencil);
        gGL.Clear(mask);
    }
    RenderDevice::SetCurrentViewport(0, 0, set.mWidth, set.mHeight, 0.0f, 1.0f);
}

void FillSurfaceFormat(ZqSurfaceFormat format, uint32_t type, uint32_t pixelFormat, uint32_t internalFormat) {
    RenderDevice::GLSurfaceFormat& entry = RenderDevice::smGLSurfaceFormat[format];
    entry.mGLPixelType = type;
    entry.mGLPixelFormat = pixelFormat;
    entry.mGLInternalFormat = internalFormat;
}

struct Extensions {
    bool mFloat = false;
    bool mRG = false;
    bool mDepthTexture = false;
    bool mPackedDepthStencil = false;
    bool mAnisotropic = false;
    bool mBlit = false;
    bool mShadow = false;
    bool mShadowFuncs = false;
};

// Whether the renderer's anisotropic filter costs a bounded number of texel reads per pixel. Mesa's software
// rasterizer walks the whole footprint of a pixel in the texture: where the texture coordinates change by
// hundreds of texels from one pixel to the next (a sliver of a triangle seen edge-on, as the faces of a turning
// head are for a moment) one pixel reads millions of texels, and a single small draw holds its rasterizer
// thread for minutes. There the device keeps to trilinear filtering, whose cost is eight reads per pixel.
bool AnisotropicFilterIsBounded(const char* renderer) {
    return renderer == nullptr || std::strstr(renderer, "llvmpipe") == nullptr;
}

// Fills the surface formats and the capabilities from the extensions, in the order their rules depend on.
void DeriveCapabilities(const Extensions& ext, int maxDrawBuffers, const char* renderer) {
    uint32_t caps = 0;
    FillSurfaceFormat(eSurface_ARGB8, GL_UNSIGNED_INT_8_8_8_8_REV, GL_BGRA, GL_RGBA8);
    FillSurfaceFormat(eSurface_RGB565, GL_UNSIGNED_SHORT_5_6_5_REV, GL_RGB, GL_RGB5);
    FillSurfaceFormat(eSurface_ARGB1555, GL_UNSIGNED_SHORT_1_5_5_5_REV, GL_BGRA, GL_RGB5_A1);
    FillSurfaceFormat(eSurface_ARGB4, GL_UNSIGNED_SHORT_4_4_4_4_REV, GL_BGRA, GL_RGBA4);
    FillSurfaceFormat(eSurface_A8, GL_UNSIGNED_BYTE, GL_ALPHA, GL_ALPHA8);
    FillSurfaceFormat(eSurface_L8, GL_UNSIGNED_BYTE, GL_LUMINANCE, GL_LUMINANCE8);
    FillSurfaceFormat(eSurface_AL8, GL_UNSIGNED_BYTE, GL_LUMINANCE_ALPHA, GL_LUMINANCE8_ALPHA8);
    FillSurfaceFormat(eSurface_L16, GL_UNSIGNED_SHORT, GL_LUMINANCE, GL_LUMINANCE16);
    FillSurfaceFormat(eSurface_DXT1, 0, 0, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT);
    FillSurfaceFormat(eSurface_DXT3, 0, 0, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT);
    FillSurfaceFormat(eSurface_DXT5, 0, 0, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT);
    if (ext.mFloat && ext.mRG && ext.mDepthTexture && ext.mAnisotropic && maxDrawBuffers >= 4)
        caps |= RenderDevice::eRenderCap_HighQualityLevels;
    if (ext.mAnisotropic && AnisotropicFilterIsBounded(renderer)) {
        GLfloat maxAnisotropy = 0.0f;
        gGL.GetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &maxAnisotropy);
        if (maxAnisotropy >= 4.0f) caps |= RenderDevice::eRenderCap_Anisotropic4x;
    }
    if (ext.mFloat) {
        FillSurfaceFormat(eSurface_RGBA16F, GL_HALF_FLOAT_ARB, GL_RGBA, GL_RGBA16F_ARB);
        FillSurfaceFormat(eSurface_RGBA32F, GL_FLOAT, GL_RGBA, GL_RGBA32F_ARB);
        if (ext.mRG) {
            FillSurfaceFormat(eSurface_R16F, GL_HALF_FLOAT_ARB, GL_RED, GL_R16F);
            FillSurfaceFormat(eSurface_RG16F, GL_HALF_FLOAT_ARB, GL_RG, GL_RG16F);
            FillSurfaceFormat(eSurface_R32F, GL_FLOAT, GL_RED, GL_R32F);
            FillSurfaceFormat(eSurface_RG32F, GL_FLOAT, GL_RG, GL_RG32F);
        } else {
            FillSurfaceFormat(eSurface_R16F, GL_HALF_FLOAT_ARB, GL_RGBA, GL_RGBA16F_ARB);
            FillSurfaceFormat(eSurface_RG16F, GL_HALF_FLOAT_ARB, GL_RGBA, GL_RGBA16F_ARB);
            FillSurfaceFormat(eSurface_R32F, GL_FLOAT, GL_RGBA, GL_RGBA32F_ARB);
            FillSurfaceFormat(eSurface_RG32F, GL_FLOAT, GL_RGBA, GL_RGBA32F_ARB);
        }
    }
    if (ext.mShadow && ext.mShadowFuncs) {
        FillSurfaceFormat(eSurface_DepthPCF16, GL_UNSIGNED_SHORT, GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT16);
        FillSurfaceFormat(eSurface_DepthPCF24, GL_UNSIGNED_INT, GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT24);
        caps |= RenderDevice::eRenderCap_DepthCompare;
    }
    if (ext.mDepthTexture) {
        FillSurfaceFormat(eSurface_Depth16, GL_UNSIGNED_SHORT, GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT16);
        FillSurfaceFormat(eSurface_Depth24, GL_UNSIGNED_INT, GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT24);
        caps |= RenderDevice::eRenderCap_DepthTexture;
    }
    if (ext.mPackedDepthStencil && ext.mBlit)
        FillSurfaceFormat(eSurface_DepthStencil32, GL_UNSIGNED_INT_24_8_EXT, GL_DEPTH_STENCIL_EXT, GL_DEPTH_STENCIL_EXT);
    // Depth targets are copied into their sampling textures by a framebuffer blit (ResolveDepthTarget).
    if (ext.mPackedDepthStencil && ext.mBlit && ext.mDepthTexture) caps |= RenderDevice::eRenderCap_ResolveDepth;
    if ((caps & RenderDevice::eRenderCap_DepthCompare) && (caps & RenderDevice::eRenderCap_HighQualityLevels))
        caps |= RenderDevice::eRenderCap_ShadowPasses;
    caps |= RenderDevice::eRenderCap_AlphaTest | RenderDevice::eRenderCap_Trilinear | RenderDevice::eRenderCap_Bit3 |
            RenderDevice::eRenderCap_TextureResidency | RenderDevice::eRenderCap_Bit22 | RenderDevice::eRenderCap_Bit25 |
            RenderDevice::eRenderCap_FourColorTargets;
    RenderDevice::mRenderCaps = caps;
}

// The display preferences: the 450-high window made 600, the two sizes made equal.
void ReadDisplayPreferences(const int maxViewport[2]) {
    PropertySet* prefs = EngineProperties::GetPreferences();
    if (prefs != nullptr) {
        bool windowed = RenderDevice::mbWindowed;
        if (prefs->GetKeyValue(kKeyWindowed, windowed)) RenderDevice::mbWindowed = windowed;
        ReadSizePreference(*prefs, kKeyWindowSize, "Window Size", RenderDevice::mWindowSize, maxViewport);
        ReadSizePreference(*prefs, kKeyFullscreenSize, "Fullscreen Size", RenderDevice::mFullScreenSize, maxViewport);
        if (RenderDevice::mWindowSize.y == 450.0f) {
            RenderDevice::mWindowSize.y = 600.0f;
            prefs->SetKeyValue(kKeyWindowSize, RenderDevice::mWindowSize);
        }
    }
    if (SquaredDistance(RenderDevice::mWindowSize, RenderDevice::mFullScreenSize) >= 1e-6f) {
        if (!RenderDevice::mbWindowed) {
            RenderDevice::mWindowSize = RenderDevice::mFullScreenSize;
            if (prefs) prefs->SetKeyValue(kKeyWindowSize, RenderDevice::mWindowSize);
        } else {
            RenderDevice::mFullScreenSize = RenderDevice::mWindowSize;
            if (prefs) prefs->SetKeyValue(kKeyFullscreenSize, RenderDevice::mFullScreenSize);
        }
    }
}

using BoolCallback = FunctionImpl<void(bool)>;
using ColorCallback = FunctionImpl<void(const Color&)>;
using SizeCallback = FunctionImpl<void(const Vector2&)>;

// One device callback per key, whatever ran before.
void InstallPreferenceCallbacks(PropertySet& prefs) {
    BoolCallback windowed(&RenderDevice::SetWindowed);
    SizeCallback fullScreen(&RenderDevice::SetFullScreenSize);
    ColorCallback background(&RenderDevice::SetClearColor);
    BoolCallback fxaa(&RenderDevice::SetFXAntialiased);
    while (prefs.RemoveCallbackBase(kKeyWindowed, &windowed)) {
    }
    while (prefs.RemoveCallbackBase(kKeyFullscreenSize, &fullScreen)) {
    }
    while (prefs.RemoveCallbackBase(kKeyBackgroundColor, &background)) {
    }
    while (prefs.RemoveCallbackBase(kKeyFXAntialiasing, &fxaa)) {
    }
    prefs.AddCallbackBase(kKeyBackgroundColor, new ColorCallback(&RenderDevice::SetClearColor));
    prefs.AddCallbackBase(kKeyFXAntialiasing, new BoolCallback(&RenderDevice::SetFXAntialiased));
    prefs.CallAllCallbacks(nullptr);
    // Added after the call, so that they do not fire during initialization.
    prefs.AddCallbackBase(kKeyWindowed, new BoolCallback(&RenderDevice::SetWindowed));
    prefs.AddCallbackBase(kKeyFullscreenSize, new SizeCallback(&RenderDevice::SetFullScreenSize));
}

// The object cache steers video memory by the graphics platform's budget and its count of bytes in use.
uint64_t ReportVramSize() {
    GFXPlatformContext* context = GFXPlatform::TryGetContext();
    return context != nullptr ? context->mMemoryStats.mTotalVram : 0;
}
uint64_t ReportVramAllocated() {
    GFXPlatformContext* context = GFXPlatform::TryGetContext();
    const int32_t bytes = context != nullptr ? context->mMemoryStats.mTotalBytes.load(std::memory_order_relaxed) : 0;
    return bytes > 0 ? static_cast<uint64_t>(bytes) : 0;
}

}  // namespace

// --- Life cycle ---

bool RenderDevice::Initialize(unsigned long window) {
    // The calling thread takes the context once every frame in flight has finished.
    RenderThread::FinishFrame();
    // Without a context nothing starts; the cameras still hear of the (unchanged) screen.
    mDeviceIsInitialized = false;
    RenderContextHost* host = RenderContextHost::Installed();
    if (host == nullptr || !host->MakeCurrent()) {
        if (window != 0) msRenderHwnd = window;
        Camera::OnScreenResize();
        return false;
    }
    mCurrentThreadID = Thread::GetCurrentThreadID();
    if (GLThread::IsOpen())
        GLThread::SetOwnerToCurrentThread();
    else
        GLThread::Open();

    int maxViewport[2] = {0, 0};
    gGL.GetIntegerv(GL_MAX_VIEWPORT_DIMS, maxViewport);
    // Display mode and sizes.
    ReadDisplayPreferences(maxViewport);
    // The clear state; every surface format unavailable until the extensions say otherwise.
    smClearRenderState = ZqRenderStateBlock::kDefault;
    smClearRenderState.InternalSetRenderState(eRenderState_ColorWriteMask, 15);
    smClearRenderState.InternalSetRenderState(eRenderState_DepthWrite, 1);
    smClearRenderState.InternalSetRenderState(eRenderState_StencilWriteMask, 255);
    for (GLSurfaceFormat& entry : smGLSurfaceFormat) entry = GLSurfaceFormat{};
    // The window (the default target and depth textures stand for nothing on this back end).
    if (window != 0) msRenderHwnd = window;
    mCurrentRenderTarget = ZqRenderTargetSet();
    mpDefaultRenderTarget = nullptr;
    mpDefaultDepthBuffer = nullptr;
    // The graphics platform.
    GFXPlatform::Initialize();
    // The extensions, the device size, the draw buffers.
    const char* text = reinterpret_cast<const char*>(gGL.GetString(GL_EXTENSIONS));
    const char* extensions = text != nullptr ? text : "";
    // A window draws at the size it has, windowed or full screen: the stored sizes are wishes (the window
    // fits the display, a full-screen window may not have got the mode's size, the preferences may still
    // hold another game's size after an earlier start in the same process).
    int drawableWidth = 0;
    int drawableHeight = 0;
    const bool drawable = host->GetDrawableSize(drawableWidth, drawableHeight) && drawableWidth > 0 && drawableHeight > 0;
    if (drawable)
        _InitializeDeviceSize(drawableWidth, drawableHeight);
    else if (mbWindowed)
        _InitializeDeviceSize(static_cast<int>(mWindowSize.x), static_cast<int>(mWindowSize.y));
    else
        _InitializeDeviceSize(static_cast<int>(mFullScreenSize.x), static_cast<int>(mFullScreenSize.y));
    GLint maxDrawBuffers = 0;
    gGL.GetIntegerv(GL_MAX_DRAW_BUFFERS, &maxDrawBuffers);
    Extensions ext;
    ext.mFloat = HasExtension(extensions, "GL_ARB_texture_float");
    ext.mRG = HasExtension(extensions, "GL_ARB_texture_rg");
    ext.mDepthTexture = HasExtension(extensions, "GL_ARB_depth_texture");
    ext.mPackedDepthStencil = HasExtension(extensions, "GL_EXT_packed_depth_stencil");
    ext.mAnisotropic = HasExtension(extensions, "GL_EXT_texture_filter_anisotropic");
    ext.mBlit = HasExtension(extensions, "GL_EXT_framebuffer_blit");
    ext.mShadow = HasExtension(extensions, "GL_ARB_shadow");
    ext.mShadowFuncs = ext.mShadow && HasExtension(extensions, "GL_EXT_shadow_funcs");
    const char* renderer = reinterpret_cast<const char*>(gGL.GetString(GL_RENDERER));
    DeriveCapabilities(ext, maxDrawBuffers, renderer);
    if (renderer != nullptr) {
        SetVendor(renderer);
        SetGPUType(renderer);
    }
    gGL.Disable(GL_LIGHTING);
    // The preference callbacks.
    if (PropertySet* prefs = EngineProperties::GetPreferences()) InstallPreferenceCallbacks(*prefs);
    // Fixed state; the cameras and the game window hear of the size.
    mDisplayBuffer = 0;
    gGL.Disable(GL_SCISSOR_TEST);
    gGL.CullFace(GL_BACK);
    Camera::OnScreenResize();
    if (drawable)
        host->ResizeClient(drawableWidth, drawableHeight);
    else
        host->ResizeClient(static_cast<int>(mWindowSize.x), static_cast<int>(mWindowSize.y));
    // The framebuffer objects that are missing.
    if (mRenderTargetFBO == 0) gGL.GenFramebuffers(1, &mRenderTargetFBO);
    if ((mRenderCaps & eRenderCap_ResolveDepth) != 0 && mBlitTargetFBO == 0) {
        gGL.GenFramebuffers(1, &mBlitTargetFBO);
        gGL.BindFramebuffer(GL_FRAMEBUFFER, mBlitTargetFBO);
        gGL.DrawBuffer(GL_NONE);
        gGL.ReadBuffer(GL_NONE);
        gGL.BindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    SystemMemoryFigures::spGetVramSize = &ReportVramSize;
    SystemMemoryFigures::spGetVramAllocated = &ReportVramAllocated;
    mbReInitializeDevice = false;
    mDeviceIsInitialized = true;
    return true;
}

void RenderDevice::Shutdown() {
    mDeviceIsInitialized = false;
    Cursor::ReleaseCursorResources();
    mpDefaultRenderTarget = nullptr;
    mpDefaultDepthBuffer = nullptr;
    ZqRenderTargetManager::FreeAllRenderTargets();
    if (GLThread::IsOwner()) {
        GLThread::Serve();
        gGL.BindFramebuffer(GL_FRAMEBUFFER, 0);
        if (mRenderTargetFBO != 0) gGL.DeleteFramebuffers(1, &mRenderTargetFBO);
        if (mBlitTargetFBO != 0) gGL.DeleteFramebuffers(1, &mBlitTargetFBO);
    }
    mRenderTargetFBO = 0;
    mBlitTargetFBO = 0;
    std::vector<RenderTargetStackEntry>().swap(mRenderTargetStack);
    mCurrentRenderTarget = ZqRenderTargetSet();
    mbInFrame = false;
    if (GLThread::IsOpen()) GLThread::Close();
    mCurrentThreadID = 0;
    if (SystemMemoryFigures::spGetVramSize == &ReportVramSize) SystemMemoryFigures::spGetVramSize = nullptr;
    if (SystemMemoryFigures::spGetVramAllocated == &ReportVramAllocated) SystemMemoryFigures::spGetVramAllocated = nullptr;
}

void RenderDevice::UpdateDevice() {
    if (!mbReInitializeDevice) return;
    mbReInitializeDevice = false;
    Initialize(msRenderHwnd);
}

void RenderDevice::AcquireThread() {
    RenderContextHost* host = RenderContextHost::Installed();
    if (host == nullptr || !host->MakeCurrent()) return;
    mCurrentThreadID = Thread::GetCurrentThreadID();
    GLThread::SetOwnerToCurrentThread();
}

void RenderDevice::ReleaseThread() {
    GLThread::Serve();
    mCurrentThreadID = 0;
    GLThread::ClearOwner();
    if (RenderContextHost* host = RenderContextHost::Installed()) host->ReleaseCurrent();
}

void RenderDevice::Present() {
    if (!CanDraw()) return;
    if (RenderContextHost* host = RenderContextHost::Installed()) host->Swap();
}

bool RenderDevice::BeginFrame() {
    if (mbInFrame) return false;
    GLThread::Serve();
    mbInFrame = true;
    return true;
}

void RenderDevice::EndFrame() {
    if (!mbInFrame) return;
    mCurrentRenderTarget = ZqRenderTargetSet();
    mbInFrame = false;
    GLThread::Serve();
}

// --- Display settings ---

bool RenderDevice::Windowed() {
    PropertySet* prefs = EngineProperties::GetPreferences();
    bool windowed = false;
    if (prefs) prefs->GetKeyValue(kKeyWindowed, windowed);
    return windowed;
}

void RenderDevice::SetWindowed(bool windowed) {
    if (windowed != mbWindowed) ToggleWindowed(true);
}

void RenderDevice::ToggleWindowed(bool store) {
    mbWindowed = !mbWindowed;
    PropertySet* prefs = EngineProperties::GetPreferences();
    if (store && prefs) prefs->SetKeyValue(kKeyWindowed, mbWindowed);
    mbReInitializeDevice = true;
}

void RenderDevice::SetWindowSize(const Vector2& size) {
    mWindowSize = size;
    if (PropertySet* prefs = EngineProperties::GetPreferences()) prefs->SetKeyValue(kKeyWindowSize, size);
    mbReInitializeDevice = true;
    RenderDeviceGL_SetContextReady(false);
}

void RenderDevice::SetFullScreenSize(const Vector2& size) {
    if (SquaredDistance(size, mFullScreenSize) < 1e-6f) return;
    mFullScreenSize = size;
    if (PropertySet* prefs = EngineProperties::GetPreferences()) prefs->SetKeyValue(kKeyFullscreenSize, size);
    mbReInitializeDevice = true;
}

void RenderDevice::SetGameContentAspectRatio(float ratio) {
    sfPendingGameContentAspectRatio = ratio;
    if (ratio != sfGameContentAspectRatio) mbReInitializeDevice = true;
}

void RenderDevice::SetForceGameContentAspectRatio(bool force) {
    if (force == sbForceAspectRatio) return;
    sbForceAspectRatio = force;
    mbReInitializeDevice = true;
}

// --- Sizes ---

void RenderDevice::GetDeviceResolution(int& width, int& height) {
    width = mDeviceWidth;
    height = mDeviceHeight;
}

void RenderDevice::GetGameResolution(int& width, int& height) {
    width = mGameWidth;
    height = mGameHeight;
}

void RenderDevice::GetGameViewportOffset(int& x, int& y) {
    x = (mDeviceWidth - mGameWidth) / 2;
    y = (mDeviceHeight - mGameHeight) / 2;
}

float RenderDevice::GetGameContentAspectRatio() {
    return mGameHeight > 0 ? static_cast<float>(mGameWidth) / static_cast<float>(mGameHeight) : 1.0f;
}

void RenderDevice::GetGameRelativeViewport(ZqRenderRelativeViewport& out) {
    out = ZqRenderRelativeViewport();
    if (mDeviceWidth <= 0 || mDeviceHeight <= 0) {
        out.mWidth = out.mHeight = 0.0f;
        return;
    }
    int x = 0;
    int y = 0;
    GetGameViewportOffset(x, y);
    const float w = static_cast<float>(mDeviceWidth);
    const float h = static_cast<float>(mDeviceHeight);
    out.mWidth = static_cast<float>(mGameWidth) / w;
    out.mHeight = static_cast<float>(mGameHeight) / h;
    out.mX = static_cast<float>(x) / w;
    out.mY = static_cast<float>(y) / h;
}

void RenderDevice::GetDisplayResolutions(DCArray<Vector2>& out) {
    if (RenderContextHost* host = RenderContextHost::Installed()) host->GetDisplayModes(out);
}

void RenderDevice::FindClosestDisplayResolutions(float& width, float& height) {
    width = std::trunc(width);
    height = std::trunc(height);
    DCArray<Vector2> modes;
    GetDisplayResolutions(modes);
    int best = -1;
    float bestDx = 0.0f;
    float bestDy = 0.0f;
    for (int i = 0; i < modes.GetSize(); ++i) {
        const float dx = std::fabs(modes[i].x - width);
        const float dy = std::fabs(modes[i].y - height);
        if (best < 0 || dx < bestDx || (dx == bestDx && dy < bestDy)) {
            best = i;
            bestDx = dx;
            bestDy = dy;
        }
    }
    if (best < 0) return;
    width = modes[best].x;
    height = modes[best].y;
}

void RenderDevice::_InitializeDeviceSize(int width, int height) {
    mDeviceWidth = width;
    mDeviceHeight = height;
    sfGameContentAspectRatio = sfPendingGameContentAspectRatio;
    mGameWidth = width;
    mGameHeight = height;
    if (!sbForceAspectRatio || height <= 0) return;
    const float device = static_cast<float>(width) / static_cast<float>(height);
    const float content = sfGameContentAspectRatio;
    if (std::fabs(device - content) < 0.01f) return;
    if (content < device)
        mGameWidth = static_cast<int32_t>(content * static_cast<float>(height));
    else
        mGameHeight = static_cast<int32_t>(static_cast<float>(width) / content);
}

// --- Colours and switches ---

void RenderDevice::SetClearColor(const Color& color) {
    mClearColor.r = color.r;
    mClearColor.g = color.g;
    mClearColor.b = color.b;
}

Color RenderDevice::GetClearColor() {
    // Called on the render thread while the frame executes: it reads the mirrored switch, never the main
    // thread's preference set.
    Color color = mClearColor;
    if (mRenderPrefs.IsGammaCorrect()) color.GammaToLinear();
    return color;
}

void RenderDevice::SetDefaultColor(const Color& color) {
    if (CanDraw()) gGL.Color4f(color.r, color.g, color.b, color.a);
}


// --- Viewports and clears ---

void RenderDevice::SetCurrentViewport(const ZqRenderViewport& viewport) {
    mViewport = viewport;
    if (GLThread::IsOwner()) SendViewport(viewport);
}

void RenderDevice::SetCurrentViewport(int x, int y, int width, int height, float minZ, float maxZ) {
    ZqRenderViewport viewport;
    viewport.mX = x;
    viewport.mY = y;
    viewport.mWidth = width;
    viewport.mHeight = height;
    viewport.mMinZ = minZ;
    viewport.mMaxZ = maxZ;
    SetCurrentViewport(viewport);
}

void RenderDevice::SetGameViewport() {
    if (mbDefaultRenderTarget) {
        int x = 0;
        int y = 0;
        GetGameViewportOffset(x, y);
        SetCurrentViewport(x, y, mGameWidth, mGameHeight, 0.0f, 1.0f);
    } else {
        SetCurrentViewport(0, 0, mGameWidth, mGameHeight, 0.0f, 1.0f);
    }
}

void RenderDevice::SetDeviceViewport() {
    if (mbDefaultRenderTarget)
        SetCurrentViewport(0, 0, mDeviceWidth, mDeviceHeight, 0.0f, 1.0f);
    else
        SetCurrentViewport(0, 0, mCurrentRenderTarget.mWidth, mCurrentRenderTarget.mHeight, 0.0f, 1.0f);
}

void RenderDevice::Clear(const ZqRenderClear& clear) {
    if (!CanDraw()) return;
    GLbitfield mask = 0;
    if (clear.mbClearColor) {
        gGL.ClearColor(clear.mColor[0], clear.mColor[1], clear.mColor[2], clear.mColor[3]);
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if (clear.mbClearDepth) {
        gGL.ClearDepth(mDepthFlip ? 1.0 - clear.mDepth : clear.mDepth);
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    if (clear.mbClearStencil) {
        gGL.ClearStencil(clear.mStencil);
        mask |= GL_STENCIL_BUFFER_BIT;
    }
    if (mask == 0) return;
    ApplyClearRenderState();
    gGL.Clear(mask);
}

namespace {
ZqRenderClear BackgroundClear(bool color, bool depthStencil) {
    ZqRenderClear clear;
    const Color background = RenderDevice::GetClearColor();
    clear.mColor[0] = background.r;
    clear.mColor[1] = background.g;
    clear.mColor[2] = background.b;
    clear.mColor[3] = background.a;
    clear.mDepth = 1.0f;
    clear.mStencil = 0;
    clear.mbClearColor = color;
    clear.mbClearDepth = depthStencil;
    clear.mbClearStencil = depthStencil;
    return clear;
}
}  // namespace

void RenderDevice::ClearAll() { Clear(BackgroundClear(true, true)); }
void RenderDevice::ClearColor() { Clear(BackgroundClear(true, false)); }
void RenderDevice::ClearDepthStencil() { Clear(BackgroundClear(false, true)); }

// --- Targets ---

void RenderDevice::PushRenderTarget(const ZqRenderTargetSet& set, const ZqRenderClear& clear) {
    if (!CanDraw()) return;
    if (mRenderTargetStack.size() == mRenderTargetStack.capacity()) {
        const size_t size = mRenderTargetStack.size();
        mRenderTargetStack.reserve(size + (size < 4 ? 4 : size));
    }
    mRenderTargetStack.push_back(RenderTargetStackEntry{mCurrentRenderTarget, mViewport});
    mbDefaultRenderTarget = false;
    SetRenderTargets(set, clear, true, true, true);
}

void RenderDevice::PopRenderTarget() {
    if (!CanDraw() || mRenderTargetStack.empty()) return;
    const RenderTargetStackEntry entry = mRenderTargetStack.back();
    mRenderTargetStack.pop_back();
    SetRenderTargets(entry.mTargetSet, ZqRenderClear(), true, true, false);
    SetCurrentViewport(entry.mViewport);
}

void RenderDevice::SwitchRenderTarget(const ZqRenderTargetSet& set, const ZqRenderClear& clear) {
    if (!CanDraw()) return;
    mbDefaultRenderTarget = false;
    SetRenderTargets(set, clear, true, true, true);
}

void RenderDevice::SwitchColorRenderTarget(const ZqRenderTargetSet& set, const ZqRenderClear& clear) {
    if (!CanDraw()) return;
    mbDefaultRenderTarget = false;
    SetRenderTargets(set, clear, true, false, true);
}

void RenderDevice::SwitchDefaultRenderTarget(const ZqRenderClear& clear) {
    if (!CanDraw()) return;
    mbDefaultRenderTarget = true;
    mCurrentRenderTarget = ZqRenderTargetSet();
    mCurrentRenderTarget.mpDepthTexture = mpDefaultDepthBuffer;
    mCurrentRenderTarget.mWidth = mDeviceWidth;
    mCurrentRenderTarget.mHeight = mDeviceHeight;
    gGL.BindFramebuffer(GL_FRAMEBUFFER, 0);
    Clear(clear);
    int x = 0;
    int y = 0;
    GetGameViewportOffset(x, y);
    SetCurrentViewport(x, y, mGameWidth, mGameHeight, 0.0f, 1.0f);
}

void RenderDevice::SetColorRenderTargetEnabled(const ZqRenderTargetEnableFlags& flags) {
    if (!CanDraw()) return;
    gGL.BindFramebuffer(GL_FRAMEBUFFER, mRenderTargetFBO);
    GLenum drawBuffers[ZqRenderTargetSet::kMaxColorTargets] = {GL_NONE, GL_NONE, GL_NONE, GL_NONE};
    bool any = false;
    for (int i = 0; i < ZqRenderTargetSet::kMaxColorTargets; ++i) {
        if ((flags.mFlags & (1u << i)) != 0) {
            drawBuffers[i] = GL_COLOR_ATTACHMENT0 + i;
            any = true;
        } else if (mCurrentRenderTarget.mColor[i].mpTexture != nullptr) {
            gGL.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, GL_TEXTURE_2D, 0, 0);
            mCurrentRenderTarget.mColor[i] = ZqRenderTargetSet::ColorSlot();
        }
    }
    if (any) {
        gGL.DrawBuffers(ZqRenderTargetSet::kMaxColorTargets, drawBuffers);
        gGL.ReadBuffer(GL_COLOR_ATTACHMENT0);
    } else {
        gGL.DrawBuffer(GL_NONE);
        gGL.ReadBuffer(GL_NONE);
    }
}

void RenderDevice::ResolveDepthTarget(const float* rects, int count) {
    // The depth target being drawn into is copied into its resolve texture (made on first use), which reads of
    // that texture sample until it is next attached for drawing; the target stays attached for depth and
    // stencil tests meanwhile.
    ZqTexture* depth = mCurrentRenderTarget.mpDepthTexture;
    if (depth == nullptr || depth->mGLTexture == 0 || mBlitTargetFBO == 0 || !GLThread::IsOwner()) return;
    GLint drawing = 0;
    gGL.GetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawing);
    if (mRenderTargetFBO == 0 || GLuint(drawing) != mRenderTargetFBO) return;  // the window's own depth stays
    depth->CreateResolveTexture();
    if (depth->mGLSamplingTexture == depth->mGLTexture) return;
    const GLenum attachment = IsStencilTexture(depth) ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
    gGL.BindFramebuffer(GL_DRAW_FRAMEBUFFER, mBlitTargetFBO);
    gGL.FramebufferTexture2D(GL_DRAW_FRAMEBUFFER, attachment, GL_TEXTURE_2D, depth->mGLSamplingTexture, 0);
    gGL.BindFramebuffer(GL_READ_FRAMEBUFFER, mRenderTargetFBO);
    const GLint w = GLint(depth->mWidth), h = GLint(depth->mHeight);
    if (rects == nullptr || count <= 0) {
        gGL.BlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_DEPTH_BUFFER_BIT, GL_NEAREST);
    } else {
        for (int i = 0; i < count; ++i) {
            const float* r = rects + 4 * i;
            const GLint x0 = std::max(GLint(std::floor(r[0] * float(w))) - 1, 0);
            const GLint y0 = std::max(GLint(std::floor(r[1] * float(h))) - 1, 0);
            const GLint x1 = std::min(GLint(std::ceil(r[2] * float(w))) + 1, w);
            const GLint y1 = std::min(GLint(std::ceil(r[3] * float(h))) + 1, h);
            if (x1 > x0 && y1 > y0) gGL.BlitFramebuffer(x0, y0, x1, y1, x0, y0, x1, y1, GL_DEPTH_BUFFER_BIT, GL_NEAREST);
        }
    }
    depth->mbGLResolveCurrent = true;
    depth->mbGLResolvePartial = rects != nullptr && count > 0;
    gGL.FramebufferTexture2D(GL_DRAW_FRAMEBUFFER, attachment, GL_TEXTURE_2D, 0, 0);
    gGL.BindFramebuffer(GL_FRAMEBUFFER, mRenderTargetFBO);
}

void RenderDevice::GetCurrentRenderTargetResolution(int& width, int& height) {
    width = mCurrentRenderTarget.mWidth;
    height = mCurrentRenderTarget.mHeight;
}

// --- GL helpers ---

bool RenderDevice::AllocateGLBuffer(unsigned name, unsigned target, unsigned size, const void* data, unsigned usage) {
    if (!GLThread::IsOwner()) return false;
    while (gGL.GetError() != GL_NO_ERROR) {
    }
    gGL.BindBuffer(target, name);
    gGL.BufferData(target, size, data, usage);
    if (gGL.GetError() != GL_NO_ERROR) {
        Memory::AddFailedVramAllocationSize(static_cast<int>(size));
        return false;
    }
    return true;
}

void* RenderDevice::MapGLBuffer(unsigned name, unsigned target, unsigned size, unsigned mode) {
    if (!GLThread::IsOwner()) return nullptr;
    gGL.BindBuffer(target, name);
    GLint bufferSize = 0;
    GLint bufferUsage = 0;
    gGL.GetBufferParameteriv(target, GL_BUFFER_SIZE, &bufferSize);
    gGL.GetBufferParameteriv(target, GL_BUFFER_USAGE, &bufferUsage);
    if (mode == 6) {
        while (gGL.GetError() != GL_NO_ERROR) {
        }
        gGL.BufferData(target, bufferSize, nullptr, static_cast<GLenum>(bufferUsage));
        if (gGL.GetError() != GL_NO_ERROR) {
            Memory::AddFailedVramAllocationSize(static_cast<int>(size));
            return nullptr;
        }
    }
    const GLenum access = mode == 3 ? GL_READ_WRITE : mode == 1 ? GL_READ_ONLY : GL_WRITE_ONLY;
    void* mapped = gGL.MapBuffer(target, access);
    if (mapped == nullptr && (mode & 4) != 0) {
        if (static_cast<GLenum>(bufferUsage) != GL_STATIC_DRAW)
            gGL.BufferData(target, bufferSize, nullptr, static_cast<GLenum>(bufferUsage));
        Memory::AddFailedVramAllocationSize(static_cast<int>(size));
        return nullptr;
    }
    return mapped;
}

const char* RenderDevice::GLErrorString(unsigned code) {
    static const char* const kNames[] = {"GL_INVALID_ENUM",    "GL_INVALID_VALUE",  "GL_INVALID_OPERATION",
                                         "Unknown",            "GL_STACK_UNDERFLOW", "GL_OUT_OF_MEMORY",
                                         "GL_INVALID_FRAMEBUFFER_OPERATION_EXT"};
    if (code < 1280 || code > 1286) return "Unknown";
    return kNames[code - 1280];
}

void RenderDevice::RenderEventCategory_GetColor(int category, uint8_t out[4]) {
    uint8_t r = 0, g = 0, b = 0;
    switch (category) {
        case 0: r = g = b = 255; break;
        case 1:
        case 6: r = 255; b = 255; break;
        case 2: g = 255; break;
        case 5: r = 255; break;
        default: break;
    }
    out[0] = r;
    out[1] = g;
    out[2] = b;
    out[3] = 255;
}

// --- GPU identity ---

namespace {
const char* const kVendorNames[] = {"Vivante", "Qualcomm", "NVIDIA", "Imagination", "AMD", "ARM", "Intel"};
}

void RenderDevice::SetVendor(const char* renderer) {
    if (renderer == nullptr) return;
    for (int i = 0; i < static_cast<int>(sizeof kVendorNames / sizeof kVendorNames[0]); ++i) {
        if (std::strstr(renderer, kVendorNames[i]) != nullptr) {
            smGPUVendor = i;
            return;
        }
    }
}

const char* RenderDevice::GetVendorStr() { return smGPUVendor >= 0 ? kVendorNames[smGPUVendor] : "UnknownVendor"; }

void RenderDevice::SetGPUType(const char*) {
    // No GPU model is known by name: the type stays as it is.
}

const char* RenderDevice::GetGPUTypeStr() { return GetGPUTypeStr(sRenderGPUType); }

const char* RenderDevice::GetGPUTypeStr(int type) {
    if (type <= 0) return "UnknownGPU";
    if (type <= 9) return type == 9 ? "GenericLowEndMobile" : "LowEndMobile";
    if (type <= 18) return type == 18 ? "GenericMediumMobile" : "MediumMobile";
    if (type <= 25) return type == 25 ? "GenericHighEndMobile" : "HighEndMobile";
    if (type <= 27) return type == 27 ? "GenericUltraHighEndMobile" : "UltraHighEndMobile";
    if (type == 28) return "LowEndDesktop";
    if (type == 29) return "MediumStandard";
    return "HighEndStandard";
}

bool RenderDevice::HasExtension(const char* extensions, const char* name) {
    if (extensions == nullptr || name == nullptr || *name == '\0') return false;
    const size_t length = std::strlen(name);
    for (const char* at = extensions; (at = std::strstr(at, name)) != nullptr; at += length) {
        const bool startsWord = at == extensions || at[-1] == ' ';
        const bool endsWord = at[length] == ' ' || at[length] == '\0';
        if (startsWord && endsWord) return true;
    }
    return false;
}

// --- The idle presentation path ---

namespace {
void* sPresentContext = nullptr;
bool sbContextReady = false;
}  // namespace

void RenderDeviceGL_SetCurrentContext(void* context) { sPresentContext = context; }
void RenderDeviceGL_SetContextReady(bool ready) { sbContextReady = ready; }
bool RenderDeviceGL_IsContextReady() { return sbContextReady; }
bool RenderDeviceGL_Present() {
    // The shell presents through its own window; a recorded context object is never flushed here.
    return sPresentContext != nullptr && sbContextReady;
}
