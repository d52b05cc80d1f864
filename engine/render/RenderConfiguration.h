#pragma once
// The render quality, the quality levels each platform supports, the render scale and the named render
// features that are on per quality level and can be switched off one by one at run time. All static; the
// state lives in one context made by Initialize. Without a context every query answers its neutral value.
#include <cstdint>

#include "foundation/text/Symbol.h"

enum RenderQualityType : int {
    eRenderQuality_None = -1,
    eRenderQuality_0 = 0,
    eRenderQuality_1 = 1,
};

enum RenderFeatureType : int {
    eRenderFeature_None = -1,
    eRenderFeature_NormalMap = 0,
    eRenderFeature_Shadows = 1,
    eRenderFeature_ShadowsHQ = 2,
    eRenderFeature_DOF = 3,
    eRenderFeature_Glow = 4,
    eRenderFeature_MotionBlur = 5,
    eRenderFeature_Brush = 6,
    eRenderFeature_LowResAlpha = 7,
    eRenderFeature_LinearDepth = 8,
    eRenderFeature_ShadowLinearDepth = 9,
    eRenderFeature_ParticleLinearDepth = 10,
    eRenderFeature_Count = 11,
};

class RenderConfiguration {
public:
    // The running platform's type (the platform layer's numbering, 0-14). The platform layer stands above
    // this floor and fills the hook while it is statically initialised; unset, no quality is supported.
    static inline int (*spGetPlatformType)() = nullptr;
    static constexpr int kPlatformTypeCount = 15;

    // Once: makes the context, then picks the running platform's lowest supported quality (none: stays -1).
    static void Initialize();
    static void Shutdown();
    // Quality 0 or 1 only (no feature masks exist for others); nothing without a context or for the same one.
    static void SetQuality(RenderQualityType quality);
    static RenderQualityType GetQuality();
    // Bit q set: quality q supported. 0 without a context or for a type outside 0-14.
    static uint32_t GetSupportedQualityTypes();
    static uint32_t GetSupportedQualityTypes(int platformType);
    static float GetScale();
    static bool IsScaled();
    static void SetScale(float scale);
    static RenderFeatureType GetFeatureByName(const Symbol& name);
    // Features outside 0-10 are ignored. A change marks every scene's render objects fully dirty.
    static void SetFeatureEnabled(RenderFeatureType feature, bool enabled);
    static bool TestFeature(RenderFeatureType feature);
    static void Print() {}
};
