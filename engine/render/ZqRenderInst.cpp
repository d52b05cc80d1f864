#include "render/ZqRenderInst.h"

#include <algorithm>
#include <cstddef>

#include "foundation/memory/TempBuffer.h"

namespace {

// Field builders, each returning its part of the high word (or of the low word where named so).
uint32_t RenderInstLayerBits(int layer) {
    if (layer < -32768) layer = -32768;
    const uint32_t stored = layer < 32767 ? uint32_t(layer + 32768) : 65535u;
    return stored << 14;
}

uint32_t RenderInstModeBits(ZqTransparencyMode mode) { return uint32_t(mode) << 30; }

// Bits 24-31 of the low word take the sub-layer's low 8 bits, bits 0-1 of the high word its bits 8-9.
void RenderInstSubLayerBits(int subLayer, uint32_t& high, uint32_t& low) {
    if (subLayer < 0) subLayer = 0;
    const uint32_t value = subLayer < 1023 ? uint32_t(subLayer) : 1023u;
    low |= (value & 0xFFu) << 24;
    high |= value >> 8;
}

float RenderInstClampDepth(float depth) { return depth > 0.0f ? depth : 0.0f; }  // NaN counts as 0 too

uint32_t RenderInstNearDepthBits(float depth) {
    depth = RenderInstClampDepth(depth);
    const uint32_t q = depth < 200.0f ? uint32_t(depth * 20.475f) : 4095u;
    return q << 2;
}

uint32_t RenderInstFarDepthBits(float depth) {
    depth = RenderInstClampDepth(depth);
    const uint32_t q = depth < 200.0f ? uint32_t(depth * -20.475f + 4095.0f) : 0u;
    return q << 2;
}

uintptr_t RenderInstVariantWord(const ZqEffectCacheVariantRef& effect) {
    return reinterpret_cast<uintptr_t>(effect.mpProgram);
}

uint64_t RenderInstKey(uint32_t high, uint32_t low) { return (uint64_t(high) << 32) | low; }

}  // namespace

uint64_t ZqRenderInst::GetOpaqueSortKey(ZqTransparencyMode mode, int layer, const ZqEffectCacheVariantRef& effect,
                                        const void* extra) {
    const uint32_t v = uint32_t(RenderInstVariantWord(effect) >> 8) & 0xFFFFFu;
    const uint32_t e = uint32_t(reinterpret_cast<uintptr_t>(extra) >> 8) & 0xFFFFFu;
    const uint32_t high = RenderInstModeBits(mode) | RenderInstLayerBits(layer) | (v >> 12);
    const uint32_t low = (v << 20) | e;
    return RenderInstKey(high, low);
}

uint64_t ZqRenderInst::GetGBufferSortyKey(bool first, int layer, bool second, float depth,
                                          const ZqEffectCacheVariantRef& effect) {
    uint32_t high = RenderInstLayerBits(layer) | RenderInstNearDepthBits(depth);
    if (first) high |= 0x80000000u;
    if (!second) high |= 0x40000000u;
    return RenderInstKey(high, uint32_t(RenderInstVariantWord(effect)));
}

uint64_t ZqRenderInst::GetAlphaSortKey(ZqTransparencyMode mode, int layer, int subLayer, float depth) {
    uint32_t high = RenderInstModeBits(mode) | RenderInstLayerBits(layer) | RenderInstFarDepthBits(depth);
    uint32_t low = 0;
    RenderInstSubLayerBits(subLayer, high, low);
    return RenderInstKey(high, low);
}

uint64_t ZqRenderInst::GetAlphaSortKey(ZqTransparencyMode mode, int layer, int subLayer) {
    uint32_t high = RenderInstModeBits(mode) | RenderInstLayerBits(layer) | (4095u << 2);
    uint32_t low = 0;
    RenderInstSubLayerBits(subLayer, high, low);
    return RenderInstKey(high, low);
}

uint64_t ZqRenderInst::GetDepthSortKey(float depth) { return RenderInstKey(RenderInstNearDepthBits(depth), 0); }

void ZqRenderInst::SetRenderLayer(ZqTransparencyMode mode, int layer, int subLayer) {
    SetSortKey(GetAlphaSortKey(mode, layer, subLayer));
}

int ZqRenderInst::GetRenderLayer() const { return int((mSortKey[1] >> 14) & 0xFFFFu) - 32768; }

void ZqRenderInst::DrawPrimitive(GFXPlatformPrimitiveType type, uint32_t startIndex, uint32_t primitiveCount,
                                 uint32_t instanceCount) {
    mPrimitiveType = type;
    mStartIndex = startIndex;
    mPrimitiveCount = primitiveCount;
    mInstanceCount = instanceCount;
}

void ZqRenderInst::SetIndexRange(uint32_t minIndex, uint32_t maxIndex) {
    mMinIndex = minIndex;
    mMaxIndex = maxIndex;
}

bool ZqRenderInstManager::AddRenderInst(ZqRenderInst* inst) {
    inst->mpNext = mpHead;
    mpHead = inst;
    ++mCount;
    return true;
}

void ZqRenderInstManager::Execute(LinearHeap& heap, const ZqEffectDrawParams& params) {
    Execute(heap, params, &ZqEffectCache::Draw);
}

void ZqRenderInstManager::Execute(LinearHeap& /*heap*/, const ZqEffectDrawParams& params, DrawFunction draw) {
    if (mCount <= 0) return;
    // Each entry carries its key beside the pointer, so the sort compares within the array instead of
    // reaching into the instances scattered over the frame heap.
    struct Entry {
        uint64_t mKey;
        ZqRenderInst* mpInst;
    };
    // The temporary buffer's marker is set back when `block` goes out of scope; a list longer than the
    // buffer holds takes its array from the general heap.
    if (size_t(mCount) > size_t(INT32_MAX) / sizeof(Entry)) return;
    TempBuffer block;
    auto* sorted = static_cast<Entry*>(block.Allocate(int(sizeof(Entry)) * mCount, int(alignof(Entry))));
    if (!sorted) return;
    int drawable = 0;
    for (ZqRenderInst* inst = mpHead; inst && drawable < mCount; inst = inst->mpNext) {
        if (inst->mPrimitiveType != eGFXPlatformPrimitive_None) sorted[drawable++] = {inst->GetSortKey(), inst};
    }
    if (drawable == 0) return;
    std::sort(sorted, sorted + drawable, [](const Entry& a, const Entry& b) { return a.mKey < b.mKey; });
    for (int i = 0; i < drawable; ++i) draw(*sorted[i].mpInst, params);
}
