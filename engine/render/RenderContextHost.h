#pragma once

#include "containers/DCArray.h"
#include "foundation/math/Vector.h"

// The window system side of the render device: whoever made the window and its GL context (the SDL shell,
// a test's off-screen context) installs a host, and the device reaches the context only through it. Without
// a host there is no context: the device does nothing and answers failure.
class RenderContextHost {
public:
    virtual ~RenderContextHost() = default;

    // Makes the context current on the calling thread; false when there is no context or it cannot be.
    virtual bool MakeCurrent() = 0;
    // Makes no context current on the calling thread.
    virtual void ReleaseCurrent() = 0;
    // Presents the back buffer (nothing for a context without a window).
    virtual void Swap() = 0;
    // Appends the sizes of the display modes usable for the window, each once.
    virtual void GetDisplayModes(DCArray<Vector2>& modes) = 0;
    // Sets the window's client area to width x height.
    virtual void ResizeClient(int width, int height) = 0;
    // The calling thread, which made the context current at some time, is about to end: frees what the
    // window system keeps for that thread.
    virtual void ThreadEnding() {}
    // The size of the window's drawable in pixels; false when there is no window (an off-screen context).
    virtual bool GetDrawableSize(int& /*width*/, int& /*height*/) { return false; }

    // Installs the host (null removes it); it must outlive its use by the device.
    static void Install(RenderContextHost* host) { spInstalled = host; }
    static RenderContextHost* Installed() { return spInstalled; }

private:
    static inline RenderContextHost* spInstalled = nullptr;
};
