#pragma once

#include <cstdint>

#include "render/GFXPlatform.h"
#include "render/ZqEffectCache.h"
#include "render/ZqEffectParameterGroup.h"
#include "render/ZqRenderStateBlock.h"

class LinearHeap;
class ZqMeshVertexState;

// The order classes of draws: every draw of a lower mode precedes every draw of a higher one. Opaque
// geometry uses 0, alpha-blended geometry 1, text and particles 2.
enum ZqTransparencyMode : int32_t {
    eTransparencyMode_Opaque = 0,
    eTransparencyMode_Alpha = 1,
    eTransparencyMode_Overlay = 2,
    eTransparencyMode_Last = 3,
};

// One recorded draw of a frame: filled while the frame is built, drawn by the render thread through the
// effect cache in the order of its 64-bit sort key. Instances live on the frame's heap and are never freed
// one by one. docs/render.md lays out the key bits.
//
// Key layout (bit 63 most significant), common fields:
//   bits 62-63  transparency mode
//   bits 46-61  layer + 32768, the layer clamped to -32768..32767
//   bits 34-45  quantised depth: near first d * 20.475 (0..4094, 4095 from 200 on), or far first
//               4095 - d * 20.475 (4095..1, 0 from 200 on); negative depths count as 0
//   bits 24-33  sub-layer clamped to 0..1023
// The opaque key puts bits 8-27 of the effect variant word in bits 20-39 and bits 8-27 of an extra pointer
// (the vertex state) in bits 0-19; the G-buffer key puts the whole low variant word in bits 0-31.
class ZqRenderInst {
public:
    ZqRenderInst* mpNext = nullptr;
    uint32_t mSortKey[2] = {0, 0};  // low word first
    ZqEffectParameterGroupStack mParameters;
    ZqRenderStateBlock mRenderState;  // kDefault
    ZqMeshVertexState* mpVertexState = nullptr;
    ZqEffectCacheVariantRef mEffectRef;
    uint32_t mEffectPass = 0;
    // Indices and counts are full 32-bit: mesh batches start past index 65535 and draw more than 65535
    // primitives.
    uint32_t mStartIndex = 0;
    uint32_t mPrimitiveCount = 0;
    uint32_t mInstanceCount = 0;
    GFXPlatformPrimitiveType mPrimitiveType = eGFXPlatformPrimitive_None;  // None: nothing to draw
    uint32_t mMinIndex = 0;
    uint32_t mMaxIndex = 0xFFFF;

    static uint64_t GetOpaqueSortKey(ZqTransparencyMode mode, int layer, const ZqEffectCacheVariantRef& effect,
                                     const void* extra);
    // `first` sets bit 63, a false `second` sets bit 62.
    static uint64_t GetGBufferSortyKey(bool first, int layer, bool second, float depth,
                                       const ZqEffectCacheVariantRef& effect);
    static uint64_t GetAlphaSortKey(ZqTransparencyMode mode, int layer, int subLayer, float depth);
    // Depth bits all ones.
    static uint64_t GetAlphaSortKey(ZqTransparencyMode mode, int layer, int subLayer);
    static uint64_t GetDepthSortKey(float depth);

    // Stores the alpha key without a depth.
    void SetRenderLayer(ZqTransparencyMode mode, int layer, int subLayer);
    // The clamped layer of the key.
    int GetRenderLayer() const;
    void DrawPrimitive(GFXPlatformPrimitiveType type, uint32_t startIndex, uint32_t primitiveCount,
                       uint32_t instanceCount);
    void SetIndexRange(uint32_t minIndex, uint32_t maxIndex);

    uint64_t GetSortKey() const { return (uint64_t(mSortKey[1]) << 32) | mSortKey[0]; }
    void SetSortKey(uint64_t key) {
        mSortKey[0] = uint32_t(key);
        mSortKey[1] = uint32_t(key >> 32);
    }
};

// The draw order: ascending unsigned keys.
inline bool RenderInstSort(const ZqRenderInst* a, const ZqRenderInst* b) {
    return a->GetSortKey() < b->GetSortKey();
}

// The instances of one render pass, newest first. Owns nothing: the instances belong to the frame heap.
class ZqRenderInstManager {
public:
    // A function that draws one instance; Execute uses ZqEffectCache::Draw unless one is set (benchmarks
    // and tests measure the sort alone).
    using DrawFunction = bool (*)(const ZqRenderInst&, const ZqEffectDrawParams&);

    // Links the instance at the head; counts it whether it draws or not. True.
    bool AddRenderInst(ZqRenderInst* inst);
    // On the render thread: draws every instance with a primitive type in ascending key order (equal keys in
    // no particular order). The array of keys and pointers it sorts comes from the thread's temporary buffer,
    // or from the general heap when that is too small. The heap is not used.
    void Execute(LinearHeap& heap, const ZqEffectDrawParams& params);
    void Execute(LinearHeap& heap, const ZqEffectDrawParams& params, DrawFunction draw);

    ZqRenderInst* GetHead() const { return mpHead; }
    int GetCount() const { return mCount; }

private:
    ZqRenderInst* mpHead = nullptr;
    int32_t mCount = 0;
};
