#pragma once
// The headless test context as the render device's context host: the device makes it current, "presents"
// (a pbuffer has nothing to swap) and sees one display mode of the pbuffer's size. Installed for a scope; the
// previous host comes back at its end.
#include "render/RenderContextHost.h"
#include "GLTestContext.h"

class GLTestHost final : public RenderContextHost {
public:
    GLTestHost() : mpPrevious(RenderContextHost::Installed()) { RenderContextHost::Install(this); }
    ~GLTestHost() override { RenderContextHost::Install(mpPrevious); }
    GLTestHost(const GLTestHost&) = delete;
    GLTestHost& operator=(const GLTestHost&) = delete;

    bool MakeCurrent() override { return GLTestContext::MakeCurrent(); }
    void ReleaseCurrent() override { GLTestContext::Release(); }
    void Swap() override { ++mSwaps; }
    void GetDisplayModes(DCArray<Vector2>& modes) override {
        modes.Push_Back(Vector2(static_cast<float>(GLTestContext::kWidth), static_cast<float>(GLTestContext::kHeight)));
    }
    void ResizeClient(int width, int height) override {
        mClientWidth = width;
        mClientHeight = height;
    }
    // A window's drawable when set (non-zero); the pbuffer alone has none.
    bool GetDrawableSize(int& width, int& height) override {
        width = mDrawableWidth;
        height = mDrawableHeight;
        return width > 0 && height > 0;
    }

    int mSwaps = 0;
    int mClientWidth = 0;
    int mClientHeight = 0;
    int mDrawableWidth = 0;
    int mDrawableHeight = 0;

private:
    RenderContextHost* mpPrevious;
};
