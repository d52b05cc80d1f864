#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "containers/DCArray.h"
#include "foundation/EngineConstants.h"
#include "foundation/math/Color.h"
#include "foundation/math/Vector.h"
#include "render/ZqRenderStateBlock.h"
#include "render/ZqRenderTarget.h"
#include "render/ZqRenderViewport.h"
#include "render/ZqSurfaceFormat.h"

// The engine's one render device, static state only. It sets up the GL context the window system made (it
// reaches that context through the installed RenderContextHost), decides the device size and the
// letterboxed game area, reads the display preferences, derives the device capabilities and the GL form of
// each surface format from the context's extensions, owns the framebuffer object that off-screen targets are
// drawn through with a stack of targets, sets viewports and clears, and hands the context between threads
// (GLThread). A display change only marks the device for re-initialization; UpdateDevice performs it.
//
// Without a context (no host installed, or the host cannot make its context current) Initialize answers
// false and every drawing call does nothing. All GL work runs on the thread holding the context.
class RenderDevice {
public:
    // The keys of the render preferences.
    VH_DECLARE_ENGINE_CONSTANTS(RenderDevice)

    // Capability bits (mRenderCaps).
    enum RenderCap : uint32_t {
        eRenderCap_DepthCompare = 1u << 0,
        eRenderCap_DepthTexture = 1u << 1,
        eRenderCap_ResolveDepth = 1u << 2,
        eRenderCap_Bit3 = 1u << 3,
        eRenderCap_ShadowPasses = 1u << 5,
        eRenderCap_HighQualityLevels = 1u << 6,
        eRenderCap_TextureResidency = 1u << 7,
        eRenderCap_Trilinear = 1u << 8,
        eRenderCap_Anisotropic4x = 1u << 9,
        eRenderCap_AlphaTest = 1u << 11,
        eRenderCap_FourColorTargets = 1u << 17,
        eRenderCap_Bit22 = 1u << 22,
        eRenderCap_Bit25 = 1u << 25,
    };

    // The GL form of a surface format; an internal format of 0: not available; a pixel format of 0 with an
    // internal format: compressed.
    struct GLSurfaceFormat {
        uint32_t mGLPixelType = 0;
        uint32_t mGLPixelFormat = 0;
        uint32_t mGLInternalFormat = 0;
    };
    static constexpr int kNumGLSurfaceFormats = 129;

    // Switches for compatibility and quality behaviours of the renderer, mirrored from the preferences
    // through change callbacks (InitializePrefs). A setter that changes a lighting switch marks the active
    // scenes' lights or render objects dirty; storing the same value marks nothing.
    struct RenderPrefs {
        bool mbCallbacksRegistered = false;
        bool mbLegacyLightLimits = true;
        bool mbExtendedSpecularLight = false;
        bool mbForceLoadFullTextures = false;
        bool mbEnableBrushOutline = false;
        bool mbGammaCorrect = false;
        bool mbUseLegacyDOF = false;
        bool mbLegacyUseDefaultLightingGroup = true;
        bool mbTextLeadingFix = false;
        float mGlobalBumpScale = 1.0f;

        void SetLegacyLightLimits(bool on);
        void SetExtendedSpecularLight(bool on);
        void SetForceLoadFullTextures(bool on) { mbForceLoadFullTextures = on; }
        void SetEnableBrushOutline(bool on) { mbEnableBrushOutline = on; }
        void SetUseLegacyDOF(bool on) { mbUseLegacyDOF = on; }
        void SetGammaCorrect(bool on);
        // The gamma switch as any thread reads it (the render thread clears to the background colour): the
        // setter stores it atomically on the main thread.
        bool IsGammaCorrect() const {
            return std::atomic_ref<bool>(const_cast<bool&>(mbGammaCorrect)).load(std::memory_order_relaxed);
        }
        void SetLegacyUseDefaultLightingGroup(bool on);
        // On a change every agent's Text2 object rebuilds its layout (Scene::SetText2DirtyAll).
        void SetTextLeadingFix(bool on);
        void SetFXBrushQuality(int quality) { RenderDevice::smFXBrushQuality = quality; }
        void SetGlobalBumpScale(float scale) {
            if (scale != mGlobalBumpScale) mGlobalBumpScale = scale;
        }
    };

    struct RenderTargetStackEntry {
        ZqRenderTargetSet mTargetSet;
        ZqRenderViewport mViewport;
    };

    // --- Life cycle ---
    // Starts (or restarts) the device on the installed context, `window` being the native window (0 keeps the
    // previous one). False when there is no context to start on: nothing else is done then.
    static bool Initialize(unsigned long window);
    // Releases the cursor's and the device's GL objects; the device is down afterwards.
    static void Shutdown();
    // Re-initializes when a display setting changed (mbReInitializeDevice), and clears the request.
    static void UpdateDevice();
    // The calling thread takes the context (it must not be held elsewhere) / gives it up, serving the calls
    // queued for the GL thread first.
    static void AcquireThread();
    static void ReleaseThread();
    static void Present();
    // False when already in a frame. Both serve the calls queued for the GL thread.
    static bool BeginFrame();
    static void EndFrame();

    // Without preferences nothing happens. Otherwise, once: one change callback per render-preference key
    // bound to mRenderPrefs, then every such callback is called so that the fields take the stored values.
    static void InitializePrefs();
    // Removes mRenderPrefs' callbacks from the preferences (when registered and the preferences exist).
    static void ShutdownPrefs();

    // --- Display settings ---
    // The "Windowed" preference (parents searched); false when absent or without preferences.
    static bool Windowed();
    static void SetWindowed(bool windowed);
    // Flips the mode; with `store`, writes it to "Windowed" when preferences exist. Marks for re-initialization.
    static void ToggleWindowed(bool store);
    // Stores the size, writes "Window Size" when preferences exist, marks for re-initialization.
    static void SetWindowSize(const Vector2& size);
    // The host's drawable changed its size (a window manager's doing, or a full-screen switch taking effect):
    // marks for re-initialization, which takes the drawable's size.
    static void OnDrawableResized() { mbReInitializeDevice = true; }
    // Nothing when within a squared distance of 1e-6 of the current size; otherwise as above, "Fullscreen Size".
    static void SetFullScreenSize(const Vector2& size);
    // The content ratio the next initialization letterboxes to (marks when it differs from the current one),
    // and whether letterboxing is on at all (marks when it changes).
    static void SetGameContentAspectRatio(float ratio);
    static void SetForceGameContentAspectRatio(bool force);

    // --- Sizes ---
    static void GetDeviceResolution(int& width, int& height);
    static void GetGameResolution(int& width, int& height);
    // ((device width - game width) / 2, (device height - game height) / 2), in integers.
    static void GetGameViewportOffset(int& x, int& y);
    // The game area's width over its height; 1 while the game area has no height.
    static float GetGameContentAspectRatio();
    static float GetCurrentAspectRatio() { return GetGameContentAspectRatio(); }
    static float GetWidescreenAspectRatio() { return 16.0f / 9.0f; }
    // The game area as fractions of the device (all 0 while the device has no size).
    static void GetGameRelativeViewport(ZqRenderRelativeViewport& out);
    // The display modes the window system lists (none without a host).
    static void GetDisplayResolutions(DCArray<Vector2>& out);
    static bool TestResolution(int, int) { return false; }
    // Truncates the size and replaces it with the listed mode of the nearest width (then nearest height; the
    // first of equals); unchanged but truncated when none is listed.
    static void FindClosestDisplayResolutions(float& width, float& height);
    // The device and game sizes for a device of width x height (the letterbox), as initialization sets them.
    static void _InitializeDeviceSize(int width, int height);

    // --- Colours and switches ---
    // Red, green and blue of `color`; the background's alpha stays.
    static void SetClearColor(const Color& color);
    // The background colour, in linear space when "Gamma Correct" is on.
    static Color GetClearColor();
    static void SetFXAntialiased(bool on) { smbFXAntialiasing = on; }
    static void SetGammaRampValue(float value) { smGammaValue = value; }
    static void SetDefaultColor(const Color& color);
    // Stores the number of largest mip levels textures never load; a change unloads every texture the object
    // cache holds, so that they are read again at the new quality.
    static void SetTextureQuality(int quality);
    static void SetHiStencilMode(int) {}
    static void SetRenderPassType(int) {}
    static void SetDepthBounds(float, float) {}
    static void PurgeD3DResources() {}
    static void BeginDebugEvent(const char*) {}
    static void EndDebugEvent() {}
    static void WindowedMode() {}

    // --- Viewports and clears ---
    // Stores the viewport and sends it with its depth range (mirrored under mDepthFlip).
    static void SetCurrentViewport(const ZqRenderViewport& viewport);
    static void SetCurrentViewport(int x, int y, int width, int height, float minZ, float maxZ);
    static void GetCurrentViewport(ZqRenderViewport& out) { out = mViewport; }
    // The game area (at the letterbox offset on the window, else at 0, 0) / the whole target, depth 0 to 1.
    static void SetGameViewport();
    static void SetDeviceViewport();
    // Clears what the record selects, under the clear render state.
    static void Clear(const ZqRenderClear& clear);
    // With the background colour, depth 1 and stencil 0: everything, the colour, depth and stencil.
    static void ClearAll();
    static void ClearColor();
    static void ClearDepthStencil();

    // --- Targets ---
    static void PushRenderTarget(const ZqRenderTargetSet& set, const ZqRenderClear& clear);
    // Back to the target and viewport the last push replaced, without clearing; nothing on an empty stack.
    static void PopRenderTarget();
    static void SwitchRenderTarget(const ZqRenderTargetSet& set, const ZqRenderClear& clear);
    static void SwitchColorRenderTarget(const ZqRenderTargetSet& set, const ZqRenderClear& clear);
    static void SwitchDefaultRenderTarget(const ZqRenderClear& clear);
    static void SetColorRenderTargetEnabled(const ZqRenderTargetEnableFlags& flags);
    // Needs textures with separate sampling copies (capability bit 2, never set here): nothing until then.
    // `rects` (count x {x0, y0, x1, y1}, fractions of the target from its lower-left corner): copies only those
    // parts, widened to whole pixels and one more around; none: the whole target.
    static void ResolveDepthTarget(const float* rects = nullptr, int count = 0);
    static const ZqRenderTargetSet& GetCurrentRenderTarget() { return mCurrentRenderTarget; }
    static void GetCurrentRenderTargetResolution(int& width, int& height);

    // --- GL helpers ---
    // Binds and specifies a buffer; on a GL error adds the size to the failed video memory and answers false.
    static bool AllocateGLBuffer(unsigned name, unsigned target, unsigned size, const void* data, unsigned usage);
    // Binds and maps a buffer (mode 1 read, 3 read-write, else write; 6 re-specifies first; bit 2: on failure
    // re-specify unless static). Null on failure.
    static void* MapGLBuffer(unsigned name, unsigned target, unsigned size, unsigned mode);
    // The name of a GL error code; "Unknown" for codes it does not know.
    static const char* GLErrorString(unsigned code);
    // Red, green, blue, alpha bytes of a debug category's colour.
    static void RenderEventCategory_GetColor(int category, uint8_t out[4]);

    // --- GPU identity ---
    // Records the vendor named in a renderer text (unchanged when none is).
    static void SetVendor(const char* renderer);
    static const char* GetVendorStr();
    // Records the type of the first known GPU the renderer text names (the list is empty: unchanged).
    static void SetGPUType(const char* renderer);
    // The class name of sRenderGPUType.
    static const char* GetGPUTypeStr();
    static const char* GetGPUTypeStr(int type);

    // Whether the extension text lists `name` as a whole name.
    static bool HasExtension(const char* extensions, const char* name);

    static bool mDeviceIsInitialized;
    static uint64_t mCurrentThreadID;  // 0: no thread holds the context
    static bool mbReInitializeDevice;
    static bool mbEnableRendering;
    static bool mbWindowed;
    static int32_t mRenderDelayFrames;
    // The device and game-area sizes in pixels (0 until a device sets them) and the depth buffer's bits.
    static int32_t mDeviceWidth;
    static int32_t mDeviceHeight;
    static int32_t mGameWidth;
    static int32_t mGameHeight;
    static int32_t mDepthSize;
    static unsigned long msRenderHwnd;
    static Vector2 mWindowSize;
    static Vector2 mFullScreenSize;
    static float sfGameContentAspectRatio;
    static float sfPendingGameContentAspectRatio;
    static bool sbForceAspectRatio;
    static uint32_t mRenderCaps;
    static GLSurfaceFormat smGLSurfaceFormat[kNumGLSurfaceFormats];
    static uint32_t mRenderTargetFBO;
    static uint32_t mBlitTargetFBO;
    static ZqRenderTargetSet mCurrentRenderTarget;
    static std::vector<RenderTargetStackEntry> mRenderTargetStack;
    static bool mbDefaultRenderTarget;
    static ZqTexture* mpDefaultRenderTarget;
    static ZqTexture* mpDefaultDepthBuffer;
    static ZqRenderViewport mViewport;
    static Color mClearColor;
    static bool mbInFrame;
    // Mirrors depth comparisons, ranges, clear values and the polygon offset (nothing in the engine sets it).
    static bool mDepthFlip;
    static bool smbFXAntialiasing;
    static float smGammaValue;
    static int32_t mDisplayBuffer;
    static int32_t smTextureQuality;
    static RenderPrefs mRenderPrefs;
    static int32_t smGPUVendor;  // index into the vendor names, -1 unknown
    // The "FX Brush Quality" preference (default 2), followed by a change callback from InitializePrefs: how
    // finely the brush outline is drawn at quality 0.
    static inline int32_t smFXBrushQuality = 2;
    // The class of the GPU the device runs on (higher is stronger); 0 while it is unknown.
    static inline int32_t sRenderGPUType = 0;
    // Applied before every clear: the default state with every colour channel, depth and stencil writable.
    static ZqRenderStateBlock smClearRenderState;
};

// The video memory of the display the context runs on, in bytes; 0 when the window system cannot tell.
uint64_t RenderDeviceGL_GetTotalVram();
// The presentation path of a window-system context object beside the shell's: it stays idle here.
void RenderDeviceGL_SetCurrentContext(void* context);
void RenderDeviceGL_SetContextReady(bool ready);
bool RenderDeviceGL_IsContextReady();
bool RenderDeviceGL_Present();
