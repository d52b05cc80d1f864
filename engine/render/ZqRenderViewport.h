#pragma once

#include <cstdint>

// A pixel rectangle of the current target and the depth range drawn into it.
struct ZqRenderViewport {
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    int32_t mX = 0;
    int32_t mY = 0;
    float mMinZ = 0.0f;
    float mMaxZ = 1.0f;

    bool operator==(const ZqRenderViewport& other) const {
        return mWidth == other.mWidth && mHeight == other.mHeight && mX == other.mX && mY == other.mY &&
               mMinZ == other.mMinZ && mMaxZ == other.mMaxZ;
    }
};

// The same rectangle as fractions of the target's size (the whole target by default).
struct ZqRenderRelativeViewport {
    float mWidth = 1.0f;
    float mHeight = 1.0f;
    float mX = 0.0f;
    float mY = 0.0f;
    float mMinZ = 0.0f;
    float mMaxZ = 1.0f;
};

namespace ZqViewportUtil {
// The pixel viewport of `relative` on a target of width x height: each of width, height, x and y is the
// fraction times the target side, truncated; the depth range is copied.
void Set(ZqRenderViewport& out, const ZqRenderRelativeViewport& relative, int width, int height);
// Insets the rectangle by `gutter` pixels on every side (a negative gutter enlarges it).
void AddGutter(ZqRenderViewport& viewport, int gutter);
}  // namespace ZqViewportUtil
