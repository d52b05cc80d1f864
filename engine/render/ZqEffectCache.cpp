#include "render/ZqEffectCache.h"

void ZqEffectCache::Initialize() {}
void ZqEffectCache::Shutdown() {}
bool ZqEffectCache::IsInitialized() { return false; }
void ZqEffectCache::InitializeResources() {}
bool ZqEffectCache::ResourcesInitialized() { return false; }
ZqEffectCacheRef ZqEffectCache::GetRef(ZqEffectType, const ZqEffectCacheParams&) { return {}; }
ZqEffectCacheRef ZqEffectCache::GetRef(ZqEffectType, const ZqEffectStaticFeatures&, uint64_t, ZqEffectQuality) {
    return {};
}
ZqEffectCacheVariantRef ZqEffectCache::GetVariantRef(RenderFrameUpdateList&, unsigned, const ZqEffectCacheRef&,
                                                     const ZqEffectDynamicFeatures&, ZqBlendMode) {
    return {};
}
ZqEffectCacheVariantRef ZqEffectCache::GetVariantRef(RenderFrameUpdateList&, unsigned, ZqEffectType,
                                                     const ZqEffectStaticFeatures&, const ZqEffectDynamicFeatures&,
                                                     ZqBlendMode, ZqEffectQuality) {
    return {};
}
void ZqEffectCache::Preload(ZqEffectType, const ZqEffectFeatures&, float, ZqEffectQuality) {}
bool ZqEffectCache::GetDesc(ZqEffectCacheVariantDesc&, const ZqEffectCacheVariantRef&) { return false; }
void ZqEffectCache::DebugListShaders(const StringMask&) {}
void ZqEffectCache::UpdateRenderThread(unsigned, unsigned) {}
bool ZqEffectCache::Draw(const ZqRenderInst&, const ZqEffectDrawParams&) { return false; }
void ZqEffectCache::ClearGFXVertexState(const ZqMeshVertexState&) {}
