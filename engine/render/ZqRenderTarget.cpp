#include "render/ZqRenderTarget.h"

ZqRenderTargetSet::ZqRenderTargetSet(ZqTexture* texture, int level) {
    if (texture == nullptr) return;
    mColor[0].mpTexture = texture;
    mColor[0].mMipLevel = level;
}

bool ZqRenderTargetSet::operator==(const ZqRenderTargetSet& other) const {
    for (int i = 0; i < kMaxColorTargets; ++i) {
        if (mColor[i].mpTexture != other.mColor[i].mpTexture || mColor[i].mMipLevel != other.mColor[i].mMipLevel)
            return false;
    }
    return mpDepthTexture == other.mpDepthTexture && mWidth == other.mWidth && mHeight == other.mHeight;
}
