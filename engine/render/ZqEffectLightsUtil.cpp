#include "render/ZqEffectLightsUtil.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/math/SphericalHarmonics.h"

namespace {

constexpr float kLbEpsilon = 0.000001f;
constexpr int32_t kLbLightType_Point = 1;
constexpr int32_t kLbLightType_PointShadows = 4;
constexpr int32_t kLbLightType_PointSimple = 7;

Color LbMinColor(const Color& a, const Color& b) {
    return Color(std::min(a.r, b.r), std::min(a.g, b.g), std::min(a.b, b.b), std::min(a.a, b.a));
}

void LbPut4(float* out, const Color& c) {
    out[0] = c.r;
    out[1] = c.g;
    out[2] = c.b;
    out[3] = c.a;
}

// d / |d|, or d itself when its squared length is below 1e-20.
Vector3 LbDirection(const Vector3& d) {
    const float lengthSquared = d.LengthSquared();
    if (lengthSquared < 1e-20f) return d;
    return d * (1.0f / std::sqrt(lengthSquared));
}

// Attenuation of a light at `dist` from an object of half-radius r: the two ends of the object's extent.
struct LbFalloff {
    float mDistance = 0.0f;
    Vector3 mDirection;  // unit, or zero for a light at the centre
    float mValue = 0.0f;  // (a1^2 + a2^2) / 2
};

LbFalloff LbGetFalloff(const ZqEffectLightSource& light, const Vector3& centre, float r) {
    LbFalloff f;
    const Vector3 d = light.GetWorldPosition() - centre;
    f.mDistance = d.Length();
    f.mDirection = f.mDistance > 0.0f ? d * (1.0f / f.mDistance) : Vector3();
    const float m = light.GetMinDistance();
    const float span = std::max(light.GetMaxDistance() - m, 0.0f);
    const float k = span <= 0.01f ? 100.0f : 1.0f / span;
    const float a1 = std::max(1.0f - std::max(f.mDistance - r - m, 0.0f) * k, 0.0f);
    const float a2 = std::max(1.0f - std::max(f.mDistance + r - m, 0.0f) * k, 0.0f);
    f.mValue = (a1 * a1 + a2 * a2) * 0.5f;
    return f;
}

float LbRimOcclusion(float occlusion) {
    const float o = occlusion >= 0.0f ? occlusion + 1.0f : 1.0f;
    return std::min(o, 2.0f);
}

}  // namespace

int ZqEffectLightsUtil::GetReflectionMipCount(int32_t size) {
    int n = 1;
    while (n < 31 && (int64_t(1) << n) < int64_t(size)) ++n;
    return n;
}

void ZqEffectLightsUtil::SetConstantColor(ZqEffectParameter_BufferLights& buffer, const Color& color) {
    std::memset(&buffer, 0, sizeof buffer);
    LbPut4(buffer.sSHParam0, color);
}

void ZqEffectLightsUtil::SetLights(ZqEffectParameter_BufferLights& b, ZqEffectDynamicFeatures& features,
                                   const ZqEffectLightGroupSource& group, const ZqEffectLightParams& params) {
    std::memset(&b, 0, sizeof b);
    const Sphere sphere = group.GetBoundingSphere();
    const Vector3 centre = TransformPoint(sphere.mCenter, params.mObjectTransform);
    const float r = sphere.mRadius * 0.5f;
    const bool restricted = params.mbLightMapped;
    auto allowed = [restricted](const ZqEffectLightSource& light) { return !restricted || light.IsDynamicOnLightMap(); };

    // Colour's default alpha is 1: the coefficients start from zero in all four components.
    Color sh[9];
    for (Color& c : sh) c = Color(0.0f, 0.0f, 0.0f, 0.0f);
    Color shMin(0.0f, 0.0f, 0.0f, 0.0f);
    auto project = [&](const Vector3& direction, const Color& colour, float wrap) {
        SHProjectDirectionalLight(sh, direction, colour, wrap);
        shMin = LbMinColor(shMin, colour);
        features.Set(eEffectFeature_VAR_SH);
    };

    // Explicit lights, lane-wise.
    const ZqEffectLightSource* rimLight = nullptr;
    float rimPriority = 0.0f;
    Color rimColour(0.0f, 0.0f, 0.0f, 0.0f);
    for (int k = 0; k < ZqEffectLightGroupSource::kSlotCount; ++k) {
        const ZqEffectLightGroupSource::Slot slot = group.GetSlot(k);
        if (slot.mpLight == nullptr || slot.mbSkip) continue;
        const ZqEffectLightSource& light = *slot.mpLight;
        const int lane = 3 - k;
        const float w = slot.mWeight;
        const Color c = light.GetEffectiveColor() * w;
        const float diffuse = light.GetDiffuseIntensity();
        const float specular = light.GetSpecularIntensity();
        const float rim = light.GetRimIntensity();

        Color diffuseColour(0.0f, 0.0f, 0.0f, 0.0f);
        if (allowed(light) && (diffuse > kLbEpsilon || light.GetColorCorrection() > kLbEpsilon)) {
            diffuseColour = c * diffuse;
            features.Set(eEffectFeature_VAR_DIFFUSE_LIGHT);
        }
        b.sLightColorR[lane] = diffuseColour.r;
        b.sLightColorG[lane] = diffuseColour.g;
        b.sLightColorB[lane] = diffuseColour.b;
        b.sLightColorCorrection[lane] = diffuseColour.a;

        Color specularColour(0.0f, 0.0f, 0.0f, 0.0f);
        if (specular > kLbEpsilon) {
            specularColour = c * specular;
            features.Set(eEffectFeature_VAR_SPECULAR_LIGHT);
        }
        b.sLightSpecularColorR[lane] = specularColour.r;
        b.sLightSpecularColorG[lane] = specularColour.g;
        b.sLightSpecularColorB[lane] = specularColour.b;

        if (rim > kLbEpsilon) {
            const Color rimLightColour = c * rim;
            features.Set(eEffectFeature_VAR_RIM_LIGHT);
            b.sLightRimColorR[lane] = rimLightColour.r;
            b.sLightRimColorG[lane] = rimLightColour.g;
            b.sLightRimColorB[lane] = rimLightColour.b;
            const float priority = rim + (light.IsKeyLight() ? 1000.0f : 0.0f);
            if (rimLight == nullptr || priority > rimPriority) {
                rimLight = &light;
                rimPriority = priority;
                rimColour = rimLightColour;
            }
        }

        const Vector3 position = light.GetWorldPosition();
        b.sLightPositionX[lane] = position.x;
        b.sLightPositionY[lane] = position.y;
        b.sLightPositionZ[lane] = position.z;

        const float M = light.GetMaxDistance();
        const float m = light.GetMinDistance();
        const float span = std::max(M - m, 0.0f);
        if (M > 0.01f && span > 0.01f) {
            b.sLightMinDistance[lane] = 1.0f + m / span;
            b.sLightInvDeltaDistance[lane] = -1.0f / span;
        } else if (M > 0.01f) {
            b.sLightMinDistance[lane] = 256.0f;
            b.sLightInvDeltaDistance[lane] = -256.0f / M;
        }

        const float wrap = light.GetWrapAround();
        b.sLightWrapAroundA[lane] = 1.0f / (1.0f + wrap);
        b.sLightWrapAroundB[lane] = wrap / (1.0f + wrap);
        b.sLightRimWrapAround[lane] = light.GetRimWrapAround() + 1.0f;
        b.sLightRimOcclusion[lane] = LbRimOcclusion(light.GetRimOcclusion());
        b.sLightToonOpacity[lane] = light.GetToonOpacity();
        b.sLightAmbientOcclusion[lane] = light.GetAmbientOcclusion();

        if (k == 0) {
            LbPut4(b.sLight0Color, diffuseColour);
            LbPut4(b.sLight0SpecularColor, specularColour);
        }

        if (w < 1.0f) {
            const LbFalloff f = LbGetFalloff(light, centre, r);
            if (f.mValue > 0.0f && allowed(light) && diffuse > kLbEpsilon)
                project(f.mDirection, c * (diffuse * (1.0f - w)), wrap);
        }
    }

    // The primary rim light.
    if (rimLight != nullptr) {
        b.sLightPrimaryRimColor[0] = rimColour.r;
        b.sLightPrimaryRimColor[1] = rimColour.g;
        b.sLightPrimaryRimColor[2] = rimColour.b;
        const Vector3 direction = LbDirection(rimLight->GetWorldPosition() - centre);
        b.sLightPrimaryRimDirection[0] = direction.x;
        b.sLightPrimaryRimDirection[1] = direction.y;
        b.sLightPrimaryRimDirection[2] = direction.z;
        b.sLightPrimaryRimWrapAround = rimLight->GetRimWrapAround() + 1.0f;
        b.sLightPrimaryRimOcclusion = LbRimOcclusion(rimLight->GetRimOcclusion());
    }

    // Further point lights.
    for (int i = 0; i < group.GetPointLightCount(); ++i) {
        const ZqEffectLightGroupSource::Entry entry = group.GetPointLight(i);
        if (entry.mpLight == nullptr || entry.mbSkip) continue;
        const ZqEffectLightSource& light = *entry.mpLight;
        const LbFalloff f = LbGetFalloff(light, centre, r);
        const float diffuse = light.GetDiffuseIntensity();
        if (f.mValue <= 0.0f || diffuse <= kLbEpsilon || !allowed(light)) continue;
        const Color colour = light.GetEffectiveColor() * (diffuse * f.mValue);
        const int32_t type = light.GetLightType();
        if (type == kLbLightType_Point || type == kLbLightType_PointSimple) {
            project(f.mDirection, colour, light.GetWrapAround());
        } else {
            sh[0] += colour;
            shMin = LbMinColor(shMin, colour);
        }
    }

    // Directional lights.
    for (int i = 0; i < group.GetDirectionalLightCount(); ++i) {
        const ZqEffectLightGroupSource::Entry entry = group.GetDirectionalLight(i);
        if (entry.mpLight == nullptr || entry.mbSkip) continue;
        const ZqEffectLightSource& light = *entry.mpLight;
        const float diffuse = light.GetDiffuseIntensity();
        if (diffuse <= kLbEpsilon || !allowed(light)) continue;
        project(light.GetDirection(), light.GetEffectiveColor() * diffuse, light.GetWrapAround());
    }

    // The light probe.
    if (params.mpProbeCoefficients != nullptr) {
        const float s = params.mProbeSaturation;
        const float I = params.mProbeIntensity;
        const Color& tint = params.mProbeTint;
        float luminance[4] = {};
        for (int i = 0; i < 9; ++i) {
            const float* c = params.mpProbeCoefficients + 4 * i;
            const float l = 0.3f * c[0] + 0.59f * c[1] + 0.11f * c[2];
            if (i < 4) luminance[i] = l;
            sh[i] += Color(((c[0] - l) * s + l) * tint.r * I, ((c[1] - l) * s + l) * tint.g * I,
                           ((c[2] - l) * s + l) * tint.b * I, c[3]);
        }
        for (int i = 0; i < 4; ++i) b.sLightReflectionSHParams[i] = I * luminance[i];
        features.Set(eEffectFeature_VAR_SH);
    }

    // The light-map specular light and the primary shadow light.
    if (const ZqEffectLightSource* light = group.GetLightmapSpecularLight()) {
        const Vector3 position = light->GetWorldPosition();
        b.sLightmapSpecularPosition[0] = position.x;
        b.sLightmapSpecularPosition[1] = position.y;
        b.sLightmapSpecularPosition[2] = position.z;
        b.sLightmapSpecularIntensity = light->GetSpecularIntensity() * light->GetIntensity();
    }
    if (const ZqEffectLightSource* light = group.GetPrimaryShadowLight()) {
        const Vector3 direction = light->GetLightType() == kLbLightType_PointShadows
                                      ? LbDirection(light->GetWorldPosition() - centre)
                                      : light->GetDirection();
        b.sLightPrimaryShadowDirection[0] = direction.x;
        b.sLightPrimaryShadowDirection[1] = direction.y;
        b.sLightPrimaryShadowDirection[2] = direction.z;
    }

    // Ambient.
    Color ambient = params.mAmbientColor;
    if (const ZqEffectLightSource* light = group.GetAmbientLight())
        if (allowed(*light)) ambient += light->GetEffectiveColor();
    sh[0] += ambient;
    shMin = LbMinColor(shMin, ambient);

    LbPut4(b.sSHParam0, sh[0]);
    for (int i = 0; i < 3; ++i) LbPut4(b.sSHParam123 + 4 * i, sh[1 + i]);
    for (int i = 0; i < 5; ++i) LbPut4(b.sSHParam45678 + 4 * i, sh[4 + i]);
    LbPut4(b.sSHMin, shMin);

    // Reflection.
    const Color reflection = params.mReflectionColor * params.mReflectionIntensity;
    b.sLightReflectionColor[0] = std::sqrt(std::max(reflection.r, 0.0f)) * params.mReflectionScale;
    b.sLightReflectionColor[1] = std::sqrt(std::max(reflection.g, 0.0f)) * params.mReflectionScale;
    b.sLightReflectionColor[2] = std::sqrt(std::max(reflection.b, 0.0f)) * params.mReflectionScale;
    b.sLightReflectionMipCount = float(GetReflectionMipCount(params.mReflectionTextureSize));
}
