#pragma once
// The lights buffer ("BufferLights", 156 scalars): the lighting of one object. Up to four explicit lights
// are packed lane-wise into float4 vectors (slot k in lane 3 - k); every other light folds into nine
// spherical-harmonic coefficients and an ambient term; plus the primary rim, shadow, reflection and
// light-map specular terms. SetLights fills it from the object's light-group instance and switches on the
// dynamic features the shader needs. Light groups and lights belong to the lighting code of mesh/, above
// this floor: the filler reads them through the accessor interfaces below (tests use plain records).
// The formulas are the contract with the shader programs; docs/render-parameters.md lists them.
#include <cstdint>

#include "foundation/math/Color.h"
#include "foundation/math/Matrix4.h"
#include "foundation/math/Sphere.h"
#include "foundation/math/Vector.h"
#include "render/ZqEffectBufferContents.h"
#include "render/ZqEffectTypes.h"

struct ZqEffectParameter_BufferLights {
    float sLightMinDistance[4];  // 0: lanes, slot k in lane 3 - k
    float sLightInvDeltaDistance[4];
    float sLightPositionX[4];  // 8
    float sLightPositionY[4];
    float sLightPositionZ[4];  // 16
    float sSHParam0[4];        // 20
    float sSHParam123[12];     // 24
    float sSHParam45678[20];   // 36
    float sSHMin[4];           // 56
    float sLightPrimaryShadowDirection[3];  // 60
    float mPad0;
    float sLightWrapAroundA[4];  // 64
    float sLightWrapAroundB[4];
    float sLightToonOpacity[4];  // 72
    float sLightAmbientOcclusion[4];
    float sLightColorCorrection[4];  // 80
    float sLight0Color[4];           // 84
    float sLight0SpecularColor[4];   // 88
    float sLightPrimaryRimDirection[3];  // 92
    float sLightPrimaryRimWrapAround;
    float sLightPrimaryRimColor[3];  // 96
    float sLightPrimaryRimOcclusion;
    float sLightColorR[4];  // 100
    float sLightColorG[4];
    float sLightColorB[4];
    float sLightSpecularColorR[4];  // 112
    float sLightSpecularColorG[4];
    float sLightSpecularColorB[4];
    float sLightRimColorR[4];  // 124
    float sLightRimColorG[4];
    float sLightRimColorB[4];
    float sLightRimWrapAround[4];  // 136
    float sLightRimOcclusion[4];
    float sLightReflectionSHParams[4];  // 144
    float sLightReflectionColor[3];     // 148
    float sLightReflectionMipCount;
    float sLightmapSpecularPosition[3];  // 152
    float sLightmapSpecularIntensity;
    static const ZqEffectParameter_BufferLights& Default() {
        return ZqEffectBufferDefault<ZqEffectParameter_BufferLights>(eEffectParameter_BufferLights);
    }
};
static_assert(sizeof(ZqEffectParameter_BufferLights) == 156 * 4);

// What the filler reads of one light.
class ZqEffectLightSource {
public:
    virtual ~ZqEffectLightSource() = default;
    // 1 "Point Light", 4 "Point shadows", 7 "Point Light Simple" matter here.
    virtual int32_t GetLightType() const = 0;
    virtual float GetIntensity() const = 0;
    virtual float GetColorCorrection() const = 0;
    virtual float GetDiffuseIntensity() const = 0;
    virtual float GetSpecularIntensity() const = 0;
    virtual float GetRimIntensity() const = 0;
    virtual float GetToonOpacity() const = 0;
    virtual float GetAmbientOcclusion() const = 0;
    virtual float GetMaxDistance() const = 0;
    virtual float GetMinDistance() const = 0;
    virtual float GetWrapAround() const = 0;
    virtual float GetRimWrapAround() const = 0;
    virtual float GetRimOcclusion() const = 0;
    virtual bool IsKeyLight() const = 0;
    virtual bool IsDynamicOnLightMap() const = 0;
    // Red, green, blue: the colour blended from the dark colour by the dimmer, times the intensity; alpha:
    // the colour correction.
    virtual Color GetEffectiveColor() const = 0;
    virtual Vector3 GetWorldPosition() const = 0;
    virtual Vector3 GetDirection() const = 0;
};

// What the filler reads of the lights chosen for one object.
class ZqEffectLightGroupSource {
public:
    struct Slot {
        const ZqEffectLightSource* mpLight = nullptr;
        float mWeight = 0.0f;  // 0 to 1
        bool mbSkip = false;
    };
    struct Entry {
        const ZqEffectLightSource* mpLight = nullptr;
        bool mbSkip = false;
    };
    static constexpr int kSlotCount = 4;

    virtual ~ZqEffectLightGroupSource() = default;
    virtual Sphere GetBoundingSphere() const = 0;
    virtual Slot GetSlot(int index) const = 0;  // 0..3
    virtual int GetPointLightCount() const = 0;
    virtual Entry GetPointLight(int index) const = 0;
    virtual int GetDirectionalLightCount() const = 0;
    virtual Entry GetDirectionalLight(int index) const = 0;
    virtual const ZqEffectLightSource* GetAmbientLight() const = 0;
    virtual const ZqEffectLightSource* GetPrimaryShadowLight() const = 0;
    virtual const ZqEffectLightSource* GetLightmapSpecularLight() const = 0;
};

struct ZqEffectLightParams {
    Matrix4 mObjectTransform;
    Color mAmbientColor{0.0f, 0.0f, 0.0f, 0.0f};
    Color mProbeTint{1.0f, 1.0f, 1.0f, 1.0f};  // red, green and blue used
    float mProbeIntensity = 0.0f;
    float mProbeSaturation = 0.0f;
    const float* mpProbeCoefficients = nullptr;  // nine float4 spherical-harmonic coefficients, or null
    Color mReflectionColor{0.0f, 0.0f, 0.0f, 0.0f};  // red, green and blue used
    float mReflectionIntensity = 0.0f;
    int32_t mReflectionTextureSize = 0;
    float mReflectionScale = 0.0f;
    bool mbLightMapped = false;
};

class ZqEffectLightsUtil {
public:
    // Fills the whole buffer; adds "VAR_DIFFUSE_LIGHT", "VAR_SPECULAR_LIGHT", "VAR_SH" and "VAR_RIM_LIGHT" to
    // the features as the lights need them (never clears one).
    static void SetLights(ZqEffectParameter_BufferLights& buffer, ZqEffectDynamicFeatures& features,
                          const ZqEffectLightGroupSource& group, const ZqEffectLightParams& params);
    // Clears the buffer and puts the colour into sSHParam0: a constant ambient light with no lights.
    static void SetConstantColor(ZqEffectParameter_BufferLights& buffer, const Color& color);
    // The smallest n >= 1 with 2^n >= size.
    static int GetReflectionMipCount(int32_t size);
};
