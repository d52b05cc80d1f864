#include "render/RenderConfiguration.h"

#include <atomic>
#include <memory>

#include "render/RenderDevice.h"
#include "render/ZqPostEffectUtil.h"
#include "scene/Scene.h"

namespace {
// Capability bits that add features to quality 1 (never set by this device).
constexpr uint32_t kCapLinearDepthFeatures = 1u << 19;
constexpr uint32_t kCapBrushFeature = 1u << 18;

struct RenderConfigurationContext {
    uint32_t mQualityMask[2] = {};
    // The switches the main thread changes while the render thread reads them (its overlay frames ask
    // TestFeature): each one word, stored whole (relaxed: they order nothing else).
    std::atomic<uint32_t> mDisabledMask{0};
    Symbol mFeatureNames[eRenderFeature_Count];
    std::atomic<RenderQualityType> mQuality{eRenderQuality_None};
    std::atomic<float> mScale{1.0f};
    uint32_t mPlatformQualities[RenderConfiguration::kPlatformTypeCount] = {};
};

std::unique_ptr<RenderConfigurationContext> spConfiguration;

constexpr const char* kFeatureNames[eRenderFeature_Count] = {
    "normalmap", "shadows", "shadowshq", "dof", "glow", "motionblur", "brush", "lowresalpha", "lineardepth",
    "shadowlineardepth", "particlelineardepth"};

// Bit q: quality q, by platform type (none, all, PC, Wii, Xbox, PS3, Mac, iPhone, Android, Vita, Linux, PS4,
// XBOne, WiiU, Win10).
constexpr uint32_t kPlatformQualities[RenderConfiguration::kPlatformTypeCount] = {0, 0, 3, 0, 1, 1, 3, 2,
                                                                                  2, 2, 3, 1, 1, 1, 3};

constexpr uint32_t Bit(int feature) { return 1u << feature; }

// The render-target table and the post-effect descriptors follow the quality.
void SetUpPostEffects(RenderQualityType quality) { ZqPostEffectUtil::Initialize(quality); }

bool ValidFeature(RenderFeatureType feature) { return feature >= 0 && feature < eRenderFeature_Count; }
}  // namespace

void RenderConfiguration::Initialize() {
    if (spConfiguration) return;
    spConfiguration = std::make_unique<RenderConfigurationContext>();
    RenderConfigurationContext& c = *spConfiguration;
    for (int i = 0; i < eRenderFeature_Count; ++i) c.mFeatureNames[i] = Symbol(kFeatureNames[i]);
    for (int f = eRenderFeature_NormalMap; f <= eRenderFeature_LowResAlpha; ++f) c.mQualityMask[0] |= Bit(f);
    for (int f = eRenderFeature_NormalMap; f <= eRenderFeature_Glow; ++f) c.mQualityMask[1] |= Bit(f);
    c.mQualityMask[1] |= Bit(eRenderFeature_LowResAlpha);
    if (RenderDevice::mRenderCaps & kCapLinearDepthFeatures)
        c.mQualityMask[1] |= Bit(eRenderFeature_ShadowLinearDepth) | Bit(eRenderFeature_ParticleLinearDepth);
    if (RenderDevice::mRenderCaps & kCapBrushFeature) c.mQualityMask[1] |= Bit(eRenderFeature_Brush);
    for (int p = 0; p < kPlatformTypeCount; ++p) c.mPlatformQualities[p] = kPlatformQualities[p];

    const uint32_t supported = GetSupportedQualityTypes();
    RenderQualityType picked = eRenderQuality_None;
    if (supported & 1u)
        picked = eRenderQuality_0;
    else if (supported & 2u)
        picked = eRenderQuality_1;
    if (picked != eRenderQuality_None && picked != c.mQuality.load(std::memory_order_relaxed)) {
        c.mQuality.store(picked, std::memory_order_relaxed);
        SetUpPostEffects(picked);
    }
}

void RenderConfiguration::Shutdown() { spConfiguration.reset(); }

void RenderConfiguration::SetQuality(RenderQualityType quality) {
    if (!spConfiguration || (quality != eRenderQuality_0 && quality != eRenderQuality_1)) return;
    if (quality == spConfiguration->mQuality.load(std::memory_order_relaxed)) return;
    spConfiguration->mQuality.store(quality, std::memory_order_relaxed);
    SetUpPostEffects(quality);
}

RenderQualityType RenderConfiguration::GetQuality() {
    return spConfiguration ? spConfiguration->mQuality.load(std::memory_order_relaxed) : eRenderQuality_None;
}

uint32_t RenderConfiguration::GetSupportedQualityTypes() {
    return spGetPlatformType ? GetSupportedQualityTypes(spGetPlatformType()) : 0;
}

uint32_t RenderConfiguration::GetSupportedQualityTypes(int platformType) {
    if (!spConfiguration || platformType < 0 || platformType >= kPlatformTypeCount) return 0;
    return spConfiguration->mPlatformQualities[platformType];
}

float RenderConfiguration::GetScale() {
    return spConfiguration ? spConfiguration->mScale.load(std::memory_order_relaxed) : 1.0f;
}

bool RenderConfiguration::IsScaled() {
    return spConfiguration && spConfiguration->mScale.load(std::memory_order_relaxed) < 1.0f;
}

void RenderConfiguration::SetScale(float scale) {
    if (spConfiguration && scale != spConfiguration->mScale.load(std::memory_order_relaxed))
        spConfiguration->mScale.store(scale, std::memory_order_relaxed);
}

RenderFeatureType RenderConfiguration::GetFeatureByName(const Symbol& name) {
    if (!spConfiguration) return eRenderFeature_None;
    for (int i = 0; i < eRenderFeature_Count; ++i)
        if (spConfiguration->mFeatureNames[i] == name) return RenderFeatureType(i);
    return eRenderFeature_None;
}

void RenderConfiguration::SetFeatureEnabled(RenderFeatureType feature, bool enabled) {
    if (!spConfiguration || !ValidFeature(feature)) return;
    const bool disabled =
        (spConfiguration->mDisabledMask.load(std::memory_order_relaxed) & Bit(feature)) != 0;
    if (disabled != enabled) return;
    spConfiguration->mDisabledMask.fetch_xor(Bit(feature), std::memory_order_relaxed);
    Scene::SetRenderDirtyAll(1023);
}

bool RenderConfiguration::TestFeature(RenderFeatureType feature) {
    if (!spConfiguration || !ValidFeature(feature)) return false;
    const RenderQualityType quality = spConfiguration->mQuality.load(std::memory_order_relaxed);
    if (quality != eRenderQuality_0 && quality != eRenderQuality_1) return false;
    return (spConfiguration->mQualityMask[quality] & Bit(feature)) != 0 &&
           (spConfiguration->mDisabledMask.load(std::memory_order_relaxed) & Bit(feature)) == 0;
}
