#pragma once

#include <cstdint>

class ZqTexture;

// What the device draws into: up to four colour textures (each at a mip level), a depth texture and the
// size of the whole set. An empty set (no textures, size 0) stands for nothing bound.
struct ZqRenderTargetSet {
    static constexpr int kMaxColorTargets = 4;

    struct ColorSlot {
        ZqTexture* mpTexture = nullptr;
        int32_t mMipLevel = 0;
    };

    ColorSlot mColor[kMaxColorTargets];
    ZqTexture* mpDepthTexture = nullptr;
    int32_t mWidth = 0;
    int32_t mHeight = 0;

    ZqRenderTargetSet() = default;
    // Slot 0 holds `texture` at `level`; the size is the texture's size at that level. Textures do not carry
    // their size yet, so the size stays 0 until they do; null gives the empty set.
    ZqRenderTargetSet(ZqTexture* texture, int level);

    bool operator==(const ZqRenderTargetSet& other) const;
    bool operator!=(const ZqRenderTargetSet& other) const { return !(*this == other); }
};

// What a clear touches and with what: a colour, a depth and a stencil value, each used only when its flag
// is set.
struct ZqRenderClear {
    float mColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float mDepth = 1.0f;
    int32_t mStencil = 0;
    bool mbClearColor = false;
    bool mbClearDepth = false;
    bool mbClearStencil = false;
};

// Which colour slots of the current target stay attached: bit i for slot i (0-3).
struct ZqRenderTargetEnableFlags {
    uint32_t mFlags = 0xF;
};
