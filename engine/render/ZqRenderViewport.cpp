#include "render/ZqRenderViewport.h"

void ZqViewportUtil::Set(ZqRenderViewport& out, const ZqRenderRelativeViewport& relative, int width, int height) {
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    out.mWidth = static_cast<int32_t>(w * relative.mWidth);
    out.mHeight = static_cast<int32_t>(h * relative.mHeight);
    out.mX = static_cast<int32_t>(w * relative.mX);
    out.mY = static_cast<int32_t>(h * relative.mY);
    out.mMinZ = relative.mMinZ;
    out.mMaxZ = relative.mMaxZ;
}

void ZqViewportUtil::AddGutter(ZqRenderViewport& viewport, int gutter) {
    viewport.mWidth -= 2 * gutter;
    viewport.mHeight -= 2 * gutter;
    viewport.mX += gutter;
    viewport.mY += gutter;
}
