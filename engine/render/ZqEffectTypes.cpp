#include "render/ZqEffectTypes.h"

#include <strings.h>

#include <cstring>

#include "foundation/text/StringUtils.h"
#include "render/RenderConfiguration.h"
#include "render/ZqEffectCache.h"
#include "render/ZqEffectParameterType.h"
#include "render/ZqEffectPreload.h"

namespace {

// The authored rows. Feature sets as 64-bit masks, bit n for feature n.
struct EffectFeatureSource {
    const char* mpMacro;
    const char* mpSuffix;
    uint64_t mRequired;  // static bits below 31, dynamic bits from 31
    uint32_t mExcludedQualities;
    uint32_t mExcludedPlatforms;
};

constexpr EffectFeatureSource kEffectFeatureSource[eEffectFeature_Count] = {
    {"VORNHOLM_TOOL", "_TOOL", 0x0ull, 0, 0},
    {"SKINNING_ON", "_SKN", 0x0ull, 0, 0},
    {"SKINNING_SINGLE", "_1SKN", 0x2ull, 0, 0},
    {"LGT_TEXTURE", "_LM", 0x0ull, 0, 0},
    {"STATIC_SHADOW_TEXTURE", "_SSM", 0x0ull, 0, 0},
    {"VERTEX_COLOR", "_VC", 0x0ull, 0, 0},
    {"SOFT_DEPTH_TEST", "_SOFTZ", 0x20000000000ull, 0, 0},
    {"PARTICLE_FACING", "_FACE", 0x0ull, 0, 0},
    {"PARTICLE_FACING_3D", "_FACE3D", 0x0ull, 0, 0},
    {"PARTICLE_SMOOTH_ANIMATION", "_SMOOTH", 0x0ull, 0, 0},
    {"PARTICLE_VERTEX_TEXTURE", "_VTEX", 0x0ull, 0, 0},
    {"PARTICLE_ROTATION_3D", "_R3D", 0x0ull, 0, 0},
    {"PARTICLE_ROTATION_3D_TEXTURE", "_R3DTX", 0xc00ull, 0, 0},
    {"POST_LEVELS", "_LEVELS", 0x0ull, 0, 0},
    {"POST_RADIAL_BLUR", "_RADIAL", 0x0ull, 0, 0},
    {"POST_TONEMAP", "_TONE", 0x0ull, 0, 0},
    {"POST_TONEMAP_INTENSITY", "_TINT", 0x0ull, 0, 0},
    {"POST_TONEMAP_FILMIC", "_FILM", 0x0ull, 0, 0},
    {"POST_TONEMAP_RGB", "_FILMRGB", 0x0ull, 0, 0},
    {"POST_TONEMAP_DOF", "_TONEDOF", 0x0ull, 0, 0},
    {"POST_VIGNETTE_TINT", "_VTINT", 0x0ull, 0, 0},
    {"POST_DEPTH_OF_FIELD_1X", "_DOF1", 0x0ull, 0, 0},
    {"POST_DEPTH_OF_FIELD_2X", "_DOF2", 0x0ull, 0, 0},
    {"POST_DEPTH_OF_FIELD_3X", "_DOF3", 0x0ull, 0, 0},
    {"POST_NEW_DEPTH_OF_FIELD", "_NEWDOF", 0x0ull, 0, 0},
    {"POST_NEW_DEPTH_OF_FIELD_DEBUG", "_NEWDOFDEBUG", 0x0ull, 0, 0},
    {"DOF_VIGNETTE", "_VDOF", 0x0ull, 0, 0},
    {"BRUSH_OUTLINE", "_BOUT", 0x0ull, 0, 0},
    {"BRUSH_DEPTH_OF_FIELD", "_BDOF", 0x0ull, 0, 0},
    {"BRUSH_QUALITY_0", "_BQ0", 0x0ull, 0, 0},
    {"BRUSH_QUALITY_1", "_BQ1", 0x0ull, 0, 0},
    {"VAR_DIFFUSE_LIGHT", "_DIFF", 0x0ull, 0, 0},
    {"VAR_SPECULAR_LIGHT", "_SPEC", 0x80000000ull, 0, 0},
    {"VAR_SH", "_SH", 0x0ull, 0, 0},
    {"VAR_RIM_LIGHT", "_RIM", 0x180000000ull, 0, 0},
    {"MESH_SPECULAR_ENVIRONMENT", "_SENV", 0x180000000ull, 0, 0},
    {"VAR_SHADOW", "_SHADOW", 0x0ull, 0x2, 0},
    {"VAR_FOG", "_FOG", 0x0ull, 0, 0},
    {"VAR_COLOR_CORRECTION", "_CC", 0x0ull, 0, 0},
    {"VAR_CLIP_PLANE", "_CLIP", 0x0ull, 0, 0},
    {"ALPHA_TEST", "_ATST", 0x0ull, 0, 0},
    {"VAR_ALPHA", "_A", 0x0ull, 0, 0},
    {"MESH_BRUSH", "_BRUSH", 0x0ull, 0, 1u << 9},
    {"VAR_PCF_SAMPLE", "_PCF", 0x0ull, 0, 0},
    {"VAR_SHARP_SHADOWS", "_SHARP", 0x0ull, 0, 0},
    {"VAR_OUTPUT_DEPTH", "_ODEPTH", 0x0ull, 0, 0},
    {"VAR_LINEAR_DEPTH_FETCH", "_LINZ", 0x0ull, 0, 0},
    {"VAR_FRAMEBUFFER_FETCH", "_FBFETCH", 0x0ull, 0, 0},
    {"VAR_LINEAR_DEPTHFETCH_BLEND", "_LDFETCHB", 0x30000000000ull, 0, 0},
};

struct EffectTypeSource {
    const char* mpName;
    const char* mpShaderFile;
    const char* mpPassMacro;
    int32_t mCategory;
    uint64_t mBase;
    uint64_t mLowQuality;  // added at quality 1; nothing is added at quality 0
};

constexpr EffectTypeSource kEffectTypeSource[eEffectType_Count] = {
    {"Mesh", "SceneBase.fx", "SCENE_PASS_MAIN", 0, 0x1007f8000001full, 0x40000000000ull},
    {"Particle", "Particle.fx", nullptr, 1, 0x1a16080001fc0ull, 0x0ull},
    {"Particle", "Particle.fx", nullptr, 1, 0x1a10080001f80ull, 0x0ull},
    {"SceneSimple", "SceneSimple.fx", nullptr, 4, 0x28000000026ull, 0x0ull},
    {"SceneSimple_Texture", "SceneSimple.fx", "DIFFUSE_TEXTURE", 4, 0x28000000026ull, 0x0ull},
    {"ScenePreZ", "SceneBase.fx", "SCENE_PASS_PREZ", 0, 0x10000000006ull, 0x0ull},
    {"SceneForceLinearDepth", "SceneBase.fx", "SCENE_PASS_LINEARDEPTH", 0, 0x30000000006ull, 0x0ull},
    {"SceneGlow", "SceneBase.fx", "SCENE_PASS_GLOW", 0, 0x30000000006ull, 0x0ull},
    {"SceneShadowMap", "SceneBase.fx", "SCENE_PASS_SHADOWMAP", 0, 0x10000000006ull, 0x0ull},
    {"SceneGBuffer", "SceneBase.fx", "SCENE_PASS_GBUFFER", 0, 0x270000000006ull, 0x0ull},
    {"SceneToonOutline", "SceneToonOutline.fx", nullptr, 0, 0x36000000006ull, 0x0ull},
    {"SceneToonOutline2", "SceneBase.fx", "SCENE_PASS_OUTLINE", 0, 0x37000000006ull, 0x0ull},
    {"SceneToonOutline2_GBuffer", "SceneBase.fx", "SCENE_PASS_GBUFFER_OUTLINE", 0, 0x40000000006ull, 0x0ull},
    {"SceneVelocity", "SceneBase.fx", "SCENE_PASS_VELOCITY", 0, 0x10000000006ull, 0x0ull},
    {"FX_GlowPrepare", "ScreenSpaceFX/FullScreenGlowPrepare.fx", nullptr, 3, 0x0ull, 0x0ull},
    {"FX_Glow", "ScreenSpaceFX/FullScreenGlow.fx", nullptr, 3, 0x0ull, 0x0ull},
    {"FX_DepthOfFieldPrepare", "ScreenSpaceFX/FullScreenDepthOfFieldPrepare.fx", nullptr, 3, 0x0ull, 0x0ull},
    {"FX_GaussianBlur", "ScreenSpaceFX/FullScreenGaussianBlur.fx", nullptr, 3, 0x0ull, 0x0ull},
    {"FX_GaussianBlur_Glow", "ScreenSpaceFX/FullScreenGaussianBlur.fx", "BLUR_SCALE_ALPHA", 3, 0x0ull,
     0x0ull},
    {"FX_GaussianBlur_Outline", "ScreenSpaceFX/FullScreenGaussianBlur.fx", "BLUR_OUTLINE", 3, 0x0ull, 0x0ull},
    {"FX_BlurUp", "ScreenSpaceFX/FullScreenBlurUp.fx", nullptr, 3, 0x0ull, 0x0ull},
    {"FX_MotionBlur", "ScreenSpaceFX/FullScreenMotionBlur.fx", nullptr, 3, 0x0ull, 0x0ull},
    {"FX_PostColor", "ScreenSpaceFX/FullScreenPostColor.fx", nullptr, 3, 0x1ffe001ull, 0x0ull},
    {"DynamicLightMap", "SceneBase.fx", "SCENE_PASS_SSS", 0, 0x1000000026ull, 0x0ull},
    {"FX_RadialBlur", "ScreenSpaceFX/FullScreenRadialBlur.fx", nullptr, 3, 0x0ull, 0x0ull},
    {"FX_FXAA", "ScreenSpaceFX/FullScreenFXAA.fx", nullptr, 3, 0x0ull, 0x0ull},
    {"FX_SMAA_EdgeDetect", "ScreenSpaceFX/FullScreenSMAA.fx", "SMAA_EDGE_DETECT", 3, 0x0ull, 0x0ull},
    {"FX_SMAA_BlendWeight", "ScreenSpaceFX/FullScreenSMAA.fx", "SMAA_BLEND_WEIGHT", 3, 0x0ull, 0x0ull},
    {"FX_SMAA_Final", "ScreenSpaceFX/FullScreenSMAA.fx", "SMAA_NEIGHBORHOOD_BLENDING", 3, 0x0ull, 0x0ull},
    {"FX_CreateBufferRGBM", "ScreenSpaceFX/FullScreenCreateBufferRGBM.fx", nullptr, 3, 0x0ull, 0x0ull},
    {"FX_CreateLinearDepth", "ScreenSpaceFX/FullScreenCreateLinearDepth.fx", nullptr, 3, 0x0ull, 0x0ull},
    {"FX_LinearDownSampleDepth", "ScreenSpaceFX/FullScreenDownSampleDepth.fx", "LINEAR_DEPTH", 3, 0x0ull,
     0x0ull},
    {"FX_DownSampleDepth", "ScreenSpaceFX/FullScreenDownSampleDepth.fx", nullptr, 3, 0x0ull, 0x0ull},
    {"FX_OcclusionFilter", "ScreenSpaceFX/FullScreenOcclusionFilter.fx", nullptr, 3, 0x100000000000ull,
     0x0ull},
    {"FX_Null", "ScreenSpaceFX/FullScreenNull.fx", nullptr, 3, 0x0ull, 0x0ull},
    {"FX_Copy", "ScreenSpaceFX/FullScreenCopy.fx", nullptr, 3, 0x0ull, 0x0ull},
    {"FX_CompositeAlpha", "ScreenSpaceFX/FullScreenCompositeAlpha.fx", nullptr, 3, 0x0ull, 0x0ull},
    {"FX_CompositeQuarter", "ScreenSpaceFX/FullScreenCompositeQuarter.fx", nullptr, 3, 0x0ull, 0x0ull},
    {"FX_CreateOutlineSrc", "ScreenSpaceFX/FullScreenCreateOutlineSrc.fx", nullptr, 3, 0x0ull, 0x0ull},
    {"FX_CreateOutline", "ScreenSpaceFX/FullScreenCreateOutline.fx", nullptr, 3, 0x0ull, 0x0ull},
    {"FX_BrushOutline", "ScreenSpaceFX/FullScreenBrushOutline.fx", nullptr, 3, 0x1c000000ull, 0x0ull},
    {"FX_BrushOutline_Simple", "ScreenSpaceFX/FullScreenBrushOutline.fx", "BRUSH_SIMPLE", 3, 0x1c000000ull,
     0x0ull},
    {"FX_BrushOffsetApply", "ScreenSpaceFX/FullScreenBrushOffsetApply.fx", nullptr, 3, 0x60000000ull, 0x0ull},
    {"FX_BrushOutlineBlurPrepare", "ScreenSpaceFX/FullScreenBrushOutlineBlurPrepare.fx", nullptr, 3, 0x0ull,
     0x0ull},
    {"FX_BrushOutlineBlur", "ScreenSpaceFX/FullScreenBrushOutlineBlur.fx", nullptr, 3, 0x0ull, 0x0ull},
    {"SceneText", "SceneText.fx", "DIFFUSE_TEXTURE", 4, 0x28000000026ull, 0x0ull},
    {"SceneSimple_Texture_AlphaOnly", "SceneSimple_Texture_AlphaOnly.fx", "DIFFUSE_TEXTURE", 4,
     0x28000000026ull, 0x0ull},
    {"DirectionalLightShadow", "DirectionalLightShadow.fx", nullptr, 2, 0xd80000000000ull, 0x0ull},
    {"DirectionalLightShadow_High", "DirectionalLightShadow.fx", "SHADOW_QUALITY_HIGH", 2, 0xd80000000000ull,
     0x0ull},
    {"ProjectedTextureShadow", "DirectionalLightShadow.fx", "PROJECTED_TEXTURE_SHADOW", 2, 0xd00000000000ull,
     0x0ull},
    {"ProjectedTextureColor", "DirectionalLightShadow.fx", "PROJECTED_TEXTURE_COLOR", 2, 0xc00000000000ull,
     0x0ull},
    {"FX_CreateOutlineSrcQuarter", "ScreenSpaceFX/FullScreenCreateOutlineSrcQuarter.fx", nullptr, 3, 0x0ull,
     0x0ull},
    {"DebugMipUsage_Tool", "DebugMipUsage_Tool.fx", nullptr, 0, 0x6ull, 0x0ull},
    {"BakeObjectNormals_Tool", "BakeObjectNormals_Tool.fx", nullptr, 4, 0x0ull, 0x0ull},
    {"BakeTangentNormals_Tool", "BakeTangentNormals_Tool.fx", nullptr, 4, 0x0ull, 0x0ull},
    {"FX_NewDepthOfFieldPrepare", "ScreenSpaceFX/FullScreenNewDepthOfFieldPrepare.fx", nullptr, 3, 0x0ull,
     0x0ull},
    {"FX_NewDepthOfFieldPrepareHalf", "ScreenSpaceFX/FullScreenNewDepthOfFieldPrepareHalf.fx", nullptr, 3,
     0x0ull, 0x0ull},
    {"FX_NewDepthOfFieldPrepareAndMerge", "ScreenSpaceFX/FullScreenNewDepthOfFieldPrepareAndMerge.fx",
     nullptr, 3, 0x0ull, 0x0ull},
    {"FX_DepthOfFieldBlurH1x", "ScreenSpaceFX/FullScreenDepthOfFieldBlurH.fx", nullptr, 3, 0x0ull, 0x0ull},
    {"FX_DepthOfFieldBlurV1x", "ScreenSpaceFX/FullScreenDepthOfFieldBlurV.fx", nullptr, 3, 0x0ull, 0x0ull},
    {"FX_DepthOfFieldBlurH2x2", "ScreenSpaceFX/FullScreenDepthOfFieldBlurFarH.fx", "DOF_FAR_BLUR_2x", 3,
     0x0ull, 0x0ull},
    {"FX_DepthOfFieldBlurV2x2", "ScreenSpaceFX/FullScreenDepthOfFieldBlurFarV.fx", "DOF_FAR_BLUR_2x", 3,
     0x0ull, 0x0ull},
    {"FX_DepthOfFieldBlurH2x4", "ScreenSpaceFX/FullScreenDepthOfFieldBlurFarH.fx", "DOF_FAR_BLUR_4x", 3,
     0x0ull, 0x0ull},
    {"FX_DepthOfFieldBlurV2x4", "ScreenSpaceFX/FullScreenDepthOfFieldBlurFarV.fx", "DOF_FAR_BLUR_4x", 3,
     0x0ull, 0x0ull},
};

constexpr ZqEffectQualityDesc kEffectQualitySource[eEffectQuality_Count] = {{"Zq_TECH_HIGH", "_QHI"},
                                                                            {"Zq_TECH_LOW", "_QLO"}};

ZqEffectQualityDesc sQualityDesc[eEffectQuality_Count];
ZqEffectFeatureDesc sFeatureDesc[eEffectFeature_Count];
ZqEffectDesc sEffectDesc[eEffectType_Count];
ZqEffectFeatures sStaticFeatures;
ZqEffectFeatures sDynamicFeatures;
ZqEffectStaticFeatures sAllStaticFeatures;
ZqEffectDynamicFeatures sAllDynamicFeatures;

ZqEffectFeatures EffectFeaturesFromMask(uint64_t mask) {
    ZqEffectFeatures set;
    set.mWords[0] = static_cast<uint32_t>(mask);
    set.mWords[1] = static_cast<uint32_t>(mask >> 32) & 0x1FFFFu;
    return set;
}

ZqEffectPlatforms EffectPlatformsFromMask(uint32_t mask) {
    ZqEffectPlatforms set;
    set.mWords[0] = mask & 0x7FFFu;
    return set;
}

bool ValidEffectType(ZqEffectType type) {
    return type >= 0 && type < eEffectType_Count;
}
bool ValidEffectQuality(ZqEffectQuality quality) {
    return quality == eEffectQuality_High || quality == eEffectQuality_Low;
}

// The text without its extension (from the last '.' on).
std::string_view EffectNameWithoutExtension(std::string_view text) {
    const size_t dot = text.rfind('.');
    return dot == std::string_view::npos ? text : text.substr(0, dot);
}

bool EffectNameEqualsNoCase(std::string_view a, const char* b) {
    return b != nullptr && a.size() == std::strlen(b) && strncasecmp(a.data(), b, a.size()) == 0;
}

bool EffectNameEndsWithNoCase(std::string_view text, const char* suffix) {
    const size_t n = std::strlen(suffix);
    return text.size() >= n && strncasecmp(text.data() + text.size() - n, suffix, n) == 0;
}

int EffectNameHexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

void ZqEffectUtil::Initialize() {
    sStaticFeatures = EffectFeaturesFromMask((1ull << eEffectFeature_StaticCount) - 1);
    sDynamicFeatures = EffectFeaturesFromMask(((1ull << eEffectFeature_Count) - 1) &
                                              ~((1ull << eEffectFeature_StaticCount) - 1));
    sAllStaticFeatures = ZqEffectStaticFeatures::All();
    sAllDynamicFeatures = ZqEffectDynamicFeatures::All();

    for (int q = 0; q < eEffectQuality_Count; ++q) sQualityDesc[q] = kEffectQualitySource[q];

    for (int f = 0; f < eEffectFeature_Count; ++f) {
        ZqEffectFeatureDesc& row = sFeatureDesc[f];
        row = ZqEffectFeatureDesc{};
        row.mpMacro = kEffectFeatureSource[f].mpMacro;
        row.mpSuffix = kEffectFeatureSource[f].mpSuffix;
        row.mbDynamic = f >= eEffectFeature_FirstDynamic;
    }
    for (int f = 0; f < eEffectFeature_Count; ++f) {
        ZqEffectFeatureDesc& row = sFeatureDesc[f];
        const ZqEffectFeatures required = EffectFeaturesFromMask(kEffectFeatureSource[f].mRequired);
        row.mRequiredStaticFeatures = GetStaticFeatures(required);
        row.mRequiredDynamicFeatures = GetDynamicFeatures(required);
        row.mExcludedQualities.mWords[0] = kEffectFeatureSource[f].mExcludedQualities & 0x3u;
        row.mExcludedPlatforms = EffectPlatformsFromMask(kEffectFeatureSource[f].mExcludedPlatforms);
    }

    for (int t = 0; t < eEffectType_Count; ++t) {
        ZqEffectDesc& row = sEffectDesc[t];
        const EffectTypeSource& source = kEffectTypeSource[t];
        row = ZqEffectDesc{};
        row.mpName = source.mpName;
        row.mpShaderFile = source.mpShaderFile;
        row.mpPassMacro = source.mpPassMacro;
        row.mCategory = source.mCategory;
        row.mbToolOnly = t >= 52 && t <= 54;
        row.mBaseFeatures = EffectFeaturesFromMask(source.mBase);
        row.mLowQualityFeatures = EffectFeaturesFromMask(source.mLowQuality);
        if (t == 23) row.mExcludedPlatforms = EffectPlatformsFromMask((1u << 7) | (1u << 8) | (1u << 9));
        if (t >= 26 && t <= 28)
            row.mExcludedPlatforms = EffectPlatformsFromMask((1u << 4) | (1u << 5) | (1u << 7) | (1u << 8) |
                                                             (1u << 9) | (1u << 13));
    }
    for (int t = 0; t < eEffectType_Count; ++t) {
        ZqEffectDesc& row = sEffectDesc[t];
        row.mNameLength = row.mpName ? static_cast<uint32_t>(std::strlen(row.mpName)) : 0;
        const ZqEffectFeatures perQuality[eEffectQuality_Count] = {
            row.mBaseFeatures | row.mHighQualityFeatures, row.mBaseFeatures | row.mLowQualityFeatures};
        for (int q = 0; q < eEffectQuality_Count; ++q) {
            row.mValidStaticFeatures[q] = GetStaticFeatures(perQuality[q]);
            row.mValidDynamicFeatures[q] = GetDynamicFeatures(perQuality[q]);
        }
    }

    ZqEffectParameterUtil::Initialize();
    ZqEffectCache::Initialize();
}

void ZqEffectUtil::InitializeResources() {
    ZqEffectCache::InitializeResources();
    ZqEffectPreload::Initialize();
}

void ZqEffectUtil::Shutdown() {
    ZqEffectPreload::Shutdown();
    ZqEffectParameterUtil::Shutdown();
    ZqEffectCache::Shutdown();
}

ZqEffectQuality ZqEffectUtil::GetEffectQuality(int32_t renderQuality) {
    return renderQuality == 0 ? eEffectQuality_High : eEffectQuality_Low;
}

ZqEffectQuality ZqEffectUtil::GetCurrentEffectQuality() {
    // Without a render configuration the quality reads -1 (low).
    return GetEffectQuality(RenderConfiguration::GetQuality());
}

ZqEffectQualities ZqEffectUtil::GetAllEffectQuality() {
    return ZqEffectQualities::All();
}

ZqEffectQualities ZqEffectUtil::GetSupportedEffectQuality(const ZqRenderQualities& renderQualities) {
    ZqEffectQualities qualities;
    qualities.Set(eEffectQuality_High, renderQualities.Test(0));
    qualities.Set(eEffectQuality_Low, renderQualities.Test(1));
    return qualities;
}

const ZqEffectDesc* ZqEffectUtil::GetDesc(ZqEffectType type) {
    return ValidEffectType(type) ? &sEffectDesc[type] : nullptr;
}

const ZqEffectFeatureDesc* ZqEffectUtil::GetFeatureDesc(ZqEffectFeature feature) {
    return feature >= 0 && feature < eEffectFeature_Count ? &sFeatureDesc[feature] : nullptr;
}

const ZqEffectQualityDesc* ZqEffectUtil::GetQualityDesc(ZqEffectQuality quality) {
    return ValidEffectQuality(quality) ? &sQualityDesc[quality] : nullptr;
}

const char* ZqEffectUtil::GetEffectName(ZqEffectType type) {
    return ValidEffectType(type) ? sEffectDesc[type].mpName : nullptr;
}

const ZqEffectFeatures& ZqEffectUtil::GetStaticFeatures() {
    return sStaticFeatures;
}
const ZqEffectFeatures& ZqEffectUtil::GetDynamicFeatures() {
    return sDynamicFeatures;
}
const ZqEffectStaticFeatures& ZqEffectUtil::GetAllStaticFeatures() {
    return sAllStaticFeatures;
}
const ZqEffectDynamicFeatures& ZqEffectUtil::GetAllDynamicFeatures() {
    return sAllDynamicFeatures;
}

ZqEffectStaticFeatures ZqEffectUtil::GetStaticFeatures(const ZqEffectFeatures& features) {
    ZqEffectStaticFeatures set;
    set.mWords[0] = features.mWords[0] & 0x7FFFFFFFu;
    return set;
}

ZqEffectDynamicFeatures ZqEffectUtil::GetDynamicFeatures(const ZqEffectFeatures& features) {
    const uint64_t all = features.mWords[0] | static_cast<uint64_t>(features.mWords[1]) << 32;
    ZqEffectDynamicFeatures set;
    set.mWords[0] = static_cast<uint32_t>(all >> eEffectFeature_FirstDynamic) & 0x3FFFFu;
    return set;
}

ZqEffectFeatures ZqEffectUtil::GetFeatures(const ZqEffectStaticFeatures& staticFeatures,
                                           const ZqEffectDynamicFeatures& dynamicFeatures) {
    return EffectFeaturesFromMask((staticFeatures.mWords[0] & 0x7FFFFFFFull) |
                                  static_cast<uint64_t>(dynamicFeatures.mWords[0])
                                      << eEffectFeature_FirstDynamic);
}

int ZqEffectUtil::BuildSuffix(char* buffer, int size, const ZqEffectFeatures& features) {
    if (buffer == nullptr || size <= 0) return 0;
    buffer[0] = '\0';
    int written = 0;
    for (int f = 0; f < eEffectFeature_Count && written < size - 1; ++f) {
        if (!features.Test(static_cast<ZqEffectFeature>(f)) || sFeatureDesc[f].mpSuffix == nullptr) continue;
        written += StringUtils::Copy(buffer + written, sFeatureDesc[f].mpSuffix, size - written);
    }
    return written;
}

int ZqEffectUtil::BuildName(char* buffer, int size, ZqEffectType type, const ZqEffectFeatures& features,
                            ZqEffectQuality quality, uint64_t materialCrc, bool debug, const char* extra) {
    if (buffer == nullptr || size <= 0) return 0;
    buffer[0] = '\0';
    if (!ValidEffectType(type)) return 0;
    int written = 0;
    if (sEffectDesc[type].mpName) written += StringUtils::Copy(buffer, sEffectDesc[type].mpName, size);
    written += BuildSuffix(buffer + written, size - written, features);
    if (materialCrc != 0)
        written += StringUtils::Formatf(buffer + written, size - written, "_M%llx",
                                        static_cast<unsigned long long>(materialCrc));
    if (const ZqEffectQualityDesc* q = GetQualityDesc(quality); q && q->mpSuffix)
        written += StringUtils::Copy(buffer + written, q->mpSuffix, size - written);
    if (debug) written += StringUtils::Copy(buffer + written, "_DEBUG", size - written);
    if (extra) written += StringUtils::Copy(buffer + written, extra, size - written);
    return written;
}

ZqEffectStaticFeatures ZqEffectUtil::GetValidStaticFeatures(ZqEffectType type,
                                                            const ZqEffectStaticFeatures& staticFeatures,
                                                            ZqEffectQuality quality) {
    if (!ValidEffectType(type) || !ValidEffectQuality(quality)) return {};
    ZqEffectStaticFeatures result = staticFeatures & sEffectDesc[type].mValidStaticFeatures[quality];
    for (int f = 0; f < eEffectFeature_StaticCount;) {
        const auto feature = static_cast<ZqEffectFeature>(f);
        const ZqEffectFeatureDesc& row = sFeatureDesc[f];
        if (result.Test(feature) &&
            (row.mExcludedQualities.Test(quality) || !result.Contains(row.mRequiredStaticFeatures))) {
            result.Clear(feature);
            f = 0;  // a removal can break what an earlier feature requires
        } else {
            ++f;
        }
    }
    return result;
}

ZqEffectDynamicFeatures ZqEffectUtil::GetValidDynamicFeatures(ZqEffectType type,
                                                              const ZqEffectStaticFeatures& staticFeatures,
                                                              const ZqEffectDynamicFeatures& dynamicFeatures,
                                                              ZqEffectQuality quality, int32_t platform) {
    if (!ValidEffectType(type) || !ValidEffectQuality(quality)) return {};
    // Only the set bits are visited: this runs for every new variant a draw asks for.
    ZqEffectDynamicFeatures result = dynamicFeatures;
    for (uint32_t bits = staticFeatures.mWords[0] & 0x7FFFFFFFu; bits != 0; bits &= bits - 1)
        result |= sFeatureDesc[__builtin_ctz(bits)].mRequiredDynamicFeatures;
    for (uint32_t bits = dynamicFeatures.mWords[0] & 0x3FFFFu; bits != 0; bits &= bits - 1)
        result |= sFeatureDesc[eEffectFeature_FirstDynamic + __builtin_ctz(bits)].mRequiredDynamicFeatures;
    result &= sEffectDesc[type].mValidDynamicFeatures[quality];
    for (uint32_t bits = result.mWords[0]; bits != 0; bits &= bits - 1) {
        const int f = eEffectFeature_FirstDynamic + __builtin_ctz(bits);
        const ZqEffectFeatureDesc& row = sFeatureDesc[f];
        if (row.mExcludedQualities.Test(quality) || row.mExcludedPlatforms.Test(platform) ||
            !staticFeatures.Contains(row.mRequiredStaticFeatures))
            result.Clear(static_cast<ZqEffectFeature>(f));
    }
    return result;
}

bool ZqEffectUtil::ValidateStaticFeatures(ZqEffectType type, const ZqEffectStaticFeatures& staticFeatures,
                                          ZqEffectQuality quality) {
    return GetValidStaticFeatures(type, staticFeatures, quality) == staticFeatures;
}

bool ZqEffectUtil::ValidateDynamicFeatures(ZqEffectType type, const ZqEffectStaticFeatures& staticFeatures,
                                           const ZqEffectDynamicFeatures& dynamicFeatures,
                                           ZqEffectQuality quality, int32_t platform) {
    return GetValidDynamicFeatures(type, staticFeatures, dynamicFeatures, quality, platform) ==
           dynamicFeatures;
}

ZqEffectType ZqEffectUtil::GetTypeFromNameStr(const String& name) {
    const std::string_view text = name;
    int best = eEffectType_None;
    uint32_t bestLength = 0;
    for (int t = 0; t < eEffectType_Count; ++t) {
        const ZqEffectDesc& row = sEffectDesc[t];
        if (row.mpName == nullptr || row.mNameLength == 0 || row.mNameLength > text.size()) continue;
        if (row.mNameLength > bestLength && strncasecmp(text.data(), row.mpName, row.mNameLength) == 0) {
            best = t;
            bestLength = row.mNameLength;
        }
    }
    return static_cast<ZqEffectType>(best);
}

ZqEffectQuality ZqEffectUtil::GetQualityFromNameStr(const String& name) {
    const std::string_view text = EffectNameWithoutExtension(name);
    const size_t underscore = text.rfind('_');
    const std::string_view last = underscore == std::string_view::npos ? text : text.substr(underscore);
    for (int q = 0; q < eEffectQuality_Count; ++q)
        if (EffectNameEqualsNoCase(last, kEffectQualitySource[q].mpSuffix) ||
            EffectNameEqualsNoCase(text, kEffectQualitySource[q].mpMacro))
            return static_cast<ZqEffectQuality>(q);
    return eEffectQuality_None;
}

uint64_t ZqEffectUtil::GetMaterialCRCFromNameStr(const String& name) {
    std::string_view text = EffectNameWithoutExtension(name);
    if (EffectNameEndsWithNoCase(text, "_QHI") || EffectNameEndsWithNoCase(text, "_QLO"))
        text.remove_suffix(4);
    const size_t underscore = text.rfind('_');
    if (underscore == std::string_view::npos || text.size() - underscore - 1 < 13 ||
        text[underscore + 1] != 'M')
        return 0;
    uint64_t value = 0;
    int digits = 0;
    for (size_t i = underscore + 2; i < text.size(); ++i, ++digits) {
        const int digit = EffectNameHexDigit(text[i]);
        if (digit < 0) break;
        value = value << 4 | static_cast<uint64_t>(digit);
    }
    return digits >= 12 ? value : 0;
}

ZqEffectFeature ZqEffectUtil::GetFeatureFromNameStr(const String& name) {
    std::string_view text = name;
    if (!text.empty() && text.front() == '_') text.remove_prefix(1);
    text = EffectNameWithoutExtension(text);
    for (int f = 0; f < eEffectFeature_Count; ++f) {
        const ZqEffectFeatureDesc& row = sFeatureDesc[f];
        if ((row.mpSuffix && EffectNameEqualsNoCase(text, row.mpSuffix + 1)) ||
            EffectNameEqualsNoCase(text, row.mpMacro))
            return static_cast<ZqEffectFeature>(f);
    }
    return eEffectFeature_None;
}

bool ZqEffectUtil::GetFeaturesFromNameStr(const String& name, ZqEffectFeatures& features) {
    features.ClearAll();
    const std::string_view text = EffectNameWithoutExtension(name);
    bool found = false;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('_', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view piece = text.substr(start, end - start);
        const ZqEffectFeature feature =
            GetFeatureFromNameStr(String(piece.data(), static_cast<uint32_t>(piece.size())));
        if (feature != eEffectFeature_None) {
            features.Set(feature);
            found = true;
        }
        start = end + 1;
    }
    return found;
}
