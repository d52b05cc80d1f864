#pragma once

#include <cstdint>

#include "foundation/EngineConstants.h"
#include "foundation/math/Vector.h"

// The render device's window state: the display mode (windowed or full screen), the window and
// full-screen sizes, the pending re-initialization, the rendering switch and the frames still to wait
// before the next image. Changing a display setting marks the device for re-initialization, which the
// engine's render step performs before it draws again. The device itself (context, targets, formats) is
// not built: Initialize answers false until it exists. Main thread only.
class RenderDevice {
public:
    // The keys of the render preferences.
    VH_DECLARE_ENGINE_CONSTANTS(RenderDevice)

    // Starts the device on the native window (0 keeps the previous one). False: no device exists yet.
    static bool Initialize(unsigned long window);
    static void Shutdown();
    // Re-initializes when a display setting changed (mbReInitializeDevice), and clears the request.
    static void UpdateDevice();

    // The "Windowed" preference (parents searched); false when absent or without preferences.
    static bool Windowed();
    // Toggles when `windowed` differs from the current mode.
    static void SetWindowed(bool windowed);
    // Flips the mode; with `store`, writes it to "Windowed" when preferences exist. Marks the device for
    // re-initialization.
    static void ToggleWindowed(bool store);
    // Stores the size, writes "Window Size" when preferences exist, marks the device for re-initialization.
    static void SetWindowSize(const Vector2& size);
    // Nothing when the size is within a squared distance of 1e-6 of the current one; otherwise as above
    // with "Fullscreen Size".
    static void SetFullScreenSize(const Vector2& size);

    // The device (window) size; the game area inside it (letterboxed, centred).
    static void GetDeviceResolution(int& width, int& height);
    static void GetGameResolution(int& width, int& height);
    // ((device width - game width) / 2, (device height - game height) / 2), in integers.
    static void GetGameViewportOffset(int& x, int& y);
    // The game area's width over its height; 1 while the game area has no height.
    static float GetGameContentAspectRatio();

    static bool mDeviceIsInitialized;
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
    // The class of the GPU the device runs on (higher is stronger); 0 while it is unknown.
    static inline int32_t sRenderGPUType = 0;
    // Capability bits; bit 11: the fixed alpha test is used.
    static uint32_t mRenderCaps;
    // Mirrors depth comparisons and the polygon offset.
    static bool mDepthFlip;
    // Binds and specifies a buffer; on a GL error adds the size to the failed video memory and answers false.
    static bool AllocateGLBuffer(unsigned name, unsigned target, unsigned size, const void* data, unsigned usage);
};

// The video memory of the display the context runs on, in bytes; 0 when the window system cannot tell.
uint64_t RenderDeviceGL_GetTotalVram();
