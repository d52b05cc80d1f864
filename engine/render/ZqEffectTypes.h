#pragma once

#include <cstdint>

#include "containers/BitSet.h"
#include "foundation/text/String.h"

// The effect vocabulary: every shader program is named by an effect type (which shader and pass), a set of
// effect features (compile-time switches of that shader) and an effect quality. The tables are filled once
// by ZqEffectUtil::Initialize while the render device starts and stay unchanged afterwards; they are read
// from any thread. docs/effects.md describes the vocabulary and the program names built from it.

enum ZqEffectType : int32_t {
    eEffectType_None = -1,
    eEffectType_Mesh = 0,
    eEffectType_Particle = 1,
    eEffectType_Particle_LinearDepth = 2,
    eEffectType_SceneSimple = 3,
    eEffectType_SceneSimple_Texture = 4,
    eEffectType_ScenePreZ = 5,
    eEffectType_SceneForceLinearDepth = 6,
    eEffectType_SceneGlow = 7,
    eEffectType_SceneShadowMap = 8,
    eEffectType_SceneGBuffer = 9,
    eEffectType_SceneToonOutline = 10,
    eEffectType_SceneToonOutline2 = 11,
    eEffectType_SceneToonOutline2_GBuffer = 12,
    eEffectType_SceneVelocity = 13,
    eEffectType_FX_GlowPrepare = 14,
    eEffectType_FX_Glow = 15,
    eEffectType_FX_DepthOfFieldPrepare = 16,
    eEffectType_FX_GaussianBlur = 17,
    eEffectType_FX_GaussianBlur_Glow = 18,
    eEffectType_FX_GaussianBlur_Outline = 19,
    eEffectType_FX_BlurUp = 20,
    eEffectType_FX_MotionBlur = 21,
    eEffectType_FX_PostColor = 22,
    eEffectType_DynamicLightMap = 23,
    eEffectType_FX_RadialBlur = 24,
    eEffectType_FX_FXAA = 25,
    eEffectType_FX_SMAA_EdgeDetect = 26,
    eEffectType_FX_SMAA_BlendWeight = 27,
    eEffectType_FX_SMAA_Final = 28,
    eEffectType_FX_CreateBufferRGBM = 29,
    eEffectType_FX_CreateLinearDepth = 30,
    eEffectType_FX_LinearDownSampleDepth = 31,
    eEffectType_FX_DownSampleDepth = 32,
    eEffectType_FX_OcclusionFilter = 33,
    eEffectType_FX_Null = 34,
    eEffectType_FX_Copy = 35,
    eEffectType_FX_CompositeAlpha = 36,
    eEffectType_FX_CompositeQuarter = 37,
    eEffectType_FX_CreateOutlineSrc = 38,
    eEffectType_FX_CreateOutline = 39,
    eEffectType_FX_BrushOutline = 40,
    eEffectType_FX_BrushOutline_Simple = 41,
    eEffectType_FX_BrushOffsetApply = 42,
    eEffectType_FX_BrushOutlineBlurPrepare = 43,
    eEffectType_FX_BrushOutlineBlur = 44,
    eEffectType_SceneText = 45,
    eEffectType_SceneSimple_Texture_AlphaOnly = 46,
    eEffectType_DirectionalLightShadow = 47,
    eEffectType_DirectionalLightShadow_High = 48,
    eEffectType_ProjectedTextureShadow = 49,
    eEffectType_ProjectedTextureColor = 50,
    eEffectType_FX_CreateOutlineSrcQuarter = 51,
    eEffectType_DebugMipUsage_Tool = 52,
    eEffectType_BakeObjectNormals_Tool = 53,
    eEffectType_BakeTangentNormals_Tool = 54,
    eEffectType_FX_NewDepthOfFieldPrepare = 55,
    eEffectType_FX_NewDepthOfFieldPrepareHalf = 56,
    eEffectType_FX_NewDepthOfFieldPrepareAndMerge = 57,
    eEffectType_FX_DepthOfFieldBlurH1x = 58,
    eEffectType_FX_DepthOfFieldBlurV1x = 59,
    eEffectType_FX_DepthOfFieldBlurH2x2 = 60,
    eEffectType_FX_DepthOfFieldBlurV2x2 = 61,
    eEffectType_FX_DepthOfFieldBlurH2x4 = 62,
    eEffectType_FX_DepthOfFieldBlurV2x4 = 63,
    eEffectType_Count = 64,
};

// Features 0 to 30 are static (chosen with a bucket of programs), 31 to 48 dynamic (chosen per draw). Each
// is named after the macro it defines for the shader compiler.
enum ZqEffectFeature : int32_t {
    eEffectFeature_None = -1,
    eEffectFeature_VORNHOLM_TOOL = 0,
    eEffectFeature_SKINNING_ON = 1,
    eEffectFeature_SKINNING_SINGLE = 2,
    eEffectFeature_LGT_TEXTURE = 3,
    eEffectFeature_STATIC_SHADOW_TEXTURE = 4,
    eEffectFeature_VERTEX_COLOR = 5,
    eEffectFeature_SOFT_DEPTH_TEST = 6,
    eEffectFeature_PARTICLE_FACING = 7,
    eEffectFeature_PARTICLE_FACING_3D = 8,
    eEffectFeature_PARTICLE_SMOOTH_ANIMATION = 9,
    eEffectFeature_PARTICLE_VERTEX_TEXTURE = 10,
    eEffectFeature_PARTICLE_ROTATION_3D = 11,
    eEffectFeature_PARTICLE_ROTATION_3D_TEXTURE = 12,
    eEffectFeature_POST_LEVELS = 13,
    eEffectFeature_POST_RADIAL_BLUR = 14,
    eEffectFeature_POST_TONEMAP = 15,
    eEffectFeature_POST_TONEMAP_INTENSITY = 16,
    eEffectFeature_POST_TONEMAP_FILMIC = 17,
    eEffectFeature_POST_TONEMAP_RGB = 18,
    eEffectFeature_POST_TONEMAP_DOF = 19,
    eEffectFeature_POST_VIGNETTE_TINT = 20,
    eEffectFeature_POST_DEPTH_OF_FIELD_1X = 21,
    eEffectFeature_POST_DEPTH_OF_FIELD_2X = 22,
    eEffectFeature_POST_DEPTH_OF_FIELD_3X = 23,
    eEffectFeature_POST_NEW_DEPTH_OF_FIELD = 24,
    eEffectFeature_POST_NEW_DEPTH_OF_FIELD_DEBUG = 25,
    eEffectFeature_DOF_VIGNETTE = 26,
    eEffectFeature_BRUSH_OUTLINE = 27,
    eEffectFeature_BRUSH_DEPTH_OF_FIELD = 28,
    eEffectFeature_BRUSH_QUALITY_0 = 29,
    eEffectFeature_BRUSH_QUALITY_1 = 30,
    eEffectFeature_VAR_DIFFUSE_LIGHT = 31,
    eEffectFeature_VAR_SPECULAR_LIGHT = 32,
    eEffectFeature_VAR_SH = 33,
    eEffectFeature_VAR_RIM_LIGHT = 34,
    eEffectFeature_MESH_SPECULAR_ENVIRONMENT = 35,
    eEffectFeature_VAR_SHADOW = 36,
    eEffectFeature_VAR_FOG = 37,
    eEffectFeature_VAR_COLOR_CORRECTION = 38,
    eEffectFeature_VAR_CLIP_PLANE = 39,
    eEffectFeature_ALPHA_TEST = 40,
    eEffectFeature_VAR_ALPHA = 41,
    eEffectFeature_MESH_BRUSH = 42,
    eEffectFeature_VAR_PCF_SAMPLE = 43,
    eEffectFeature_VAR_SHARP_SHADOWS = 44,
    eEffectFeature_VAR_OUTPUT_DEPTH = 45,
    eEffectFeature_VAR_LINEAR_DEPTH_FETCH = 46,
    eEffectFeature_VAR_FRAMEBUFFER_FETCH = 47,
    eEffectFeature_VAR_LINEAR_DEPTHFETCH_BLEND = 48,
    eEffectFeature_Count = 49,
    eEffectFeature_FirstDynamic = 31,
    eEffectFeature_StaticCount = 31,
    eEffectFeature_DynamicCount = 18,
};

// 0 high, 1 low; -1 where an operation accepts "no quality" (or, in the effect cache, the current one).
enum ZqEffectQuality : int32_t {
    eEffectQuality_None = -1,
    eEffectQuality_High = 0,
    eEffectQuality_Low = 1,
    eEffectQuality_Count = 2,
};

// Feature sets: every feature, the static ones (one word), the dynamic ones (one word, bit j is feature 31 +
// j).
using ZqEffectFeatures = BitSet<ZqEffectFeature, 49, 0>;
using ZqEffectStaticFeatures = BitSet<ZqEffectFeature, 31, 0>;
using ZqEffectDynamicFeatures = BitSet<ZqEffectFeature, 18, 31>;
using ZqEffectQualities = BitSet<ZqEffectQuality, 2, 0>;
// Platform values as the platform layer numbers them (0 none ... 9 the handheld that lacks the brush
// feature ... 14); render stands below the platform folder, so the set takes plain numbers.
using ZqEffectPlatforms = BitSet<int32_t, 15, 0>;
// Render quality levels 0 and 1, as the render configuration numbers them.
using ZqRenderQualities = BitSet<int32_t, 2, 0>;

struct ZqEffectQualityDesc {
    const char* mpMacro = nullptr;
    const char* mpSuffix = nullptr;
};

struct ZqEffectFeatureDesc {
    const char* mpMacro = nullptr;
    const char* mpSuffix = nullptr;                    // begins with "_"
    ZqEffectStaticFeatures mRequiredStaticFeatures;    // missing one removes the feature
    ZqEffectDynamicFeatures mRequiredDynamicFeatures;  // added with the feature
    ZqEffectQualities mExcludedQualities;
    ZqEffectPlatforms mExcludedPlatforms;
    bool mbDynamic = false;
};

struct ZqEffectDesc {
    const char* mpName = nullptr;
    const char* mpShaderFile = nullptr;
    const char* mpPassMacro = nullptr;
    uint32_t mNameLength = 0;
    bool mbToolOnly = false;
    // 0 scene passes over meshes, 1 particles, 2 light shadow and projection, 3 full-screen, 4 simple and
    // tool.
    int32_t mCategory = -1;
    ZqEffectFeatures mBaseFeatures;
    ZqEffectFeatures mHighQualityFeatures;
    ZqEffectFeatures mLowQualityFeatures;
    ZqEffectStaticFeatures mValidStaticFeatures[eEffectQuality_Count];
    ZqEffectDynamicFeatures mValidDynamicFeatures[eEffectQuality_Count];
    ZqEffectPlatforms mExcludedPlatforms;
};

class ZqEffectUtil {
public:
    // Fills the tables, then the parameter-type tables (ZqEffectParameterUtil::Initialize). Calling it again
    // writes the same values.
    static void Initialize();
    static void Shutdown();
    // Loads the shader packages (ZqEffectCache::InitializeResources); start-up step 19.
    static void InitializeResources();

    // 0 for render quality 0, 1 for any other value.
    static ZqEffectQuality GetEffectQuality(int32_t renderQuality);
    // The effect quality of the render configuration's quality; with no configuration (-1) quality 1.
    static ZqEffectQuality GetCurrentEffectQuality();
    static ZqEffectQualities GetAllEffectQuality();
    // Render-quality bit n sets quality bit n.
    static ZqEffectQualities GetSupportedEffectQuality(const ZqRenderQualities& renderQualities);

    // The rows; null for a value outside its table (a type outside 0-63, a feature outside 0-48, a quality
    // other than 0 or 1): callers hand in numbers read from files.
    static const ZqEffectDesc* GetDesc(ZqEffectType type);
    static const ZqEffectFeatureDesc* GetFeatureDesc(ZqEffectFeature feature);
    static const ZqEffectQualityDesc* GetQualityDesc(ZqEffectQuality quality);
    // The type's name; null outside the table.
    static const char* GetEffectName(ZqEffectType type);

    static const ZqEffectFeatures& GetStaticFeatures();
    static const ZqEffectFeatures& GetDynamicFeatures();
    static const ZqEffectStaticFeatures& GetAllStaticFeatures();
    static const ZqEffectDynamicFeatures& GetAllDynamicFeatures();
    // The static part (features 0-30) and the dynamic part (31-48) of a full set.
    static ZqEffectStaticFeatures GetStaticFeatures(const ZqEffectFeatures& features);
    static ZqEffectDynamicFeatures GetDynamicFeatures(const ZqEffectFeatures& features);
    static ZqEffectFeatures GetFeatures(const ZqEffectStaticFeatures& staticFeatures,
                                        const ZqEffectDynamicFeatures& dynamicFeatures);

    // The program name: the type's name, the suffix of every feature of the set in feature order, "_M" and
    // the checksum in lower-case hexadecimal when it is not 0, the quality's suffix unless the quality is -1,
    // "_DEBUG" with the flag, then `extra` when not null. Never writes past size - 1 characters and always
    // terminates (when size > 0); returns the characters written. A type outside the table writes nothing.
    static int BuildName(char* buffer, int size, ZqEffectType type, const ZqEffectFeatures& features,
                         ZqEffectQuality quality, uint64_t materialCrc, bool debug = false,
                         const char* extra = nullptr);
    // The feature suffixes alone.
    static int BuildSuffix(char* buffer, int size, const ZqEffectFeatures& features);

    // The static features a type keeps at a quality: those the type offers, less every feature whose
    // quality excludes it or whose required static features are missing (repeated until nothing changes).
    // Empty for a type or quality outside the tables.
    static ZqEffectStaticFeatures GetValidStaticFeatures(ZqEffectType type,
                                                         const ZqEffectStaticFeatures& staticFeatures,
                                                         ZqEffectQuality quality);
    // The dynamic features a draw gets: the request with the dynamic features required by the requested
    // static and dynamic features (one level), limited to the type's set, less features excluded by the
    // quality or the platform or lacking a required static feature. Empty outside the tables.
    static ZqEffectDynamicFeatures GetValidDynamicFeatures(ZqEffectType type,
                                                           const ZqEffectStaticFeatures& staticFeatures,
                                                           const ZqEffectDynamicFeatures& dynamicFeatures,
                                                           ZqEffectQuality quality, int32_t platform);
    static bool ValidateStaticFeatures(ZqEffectType type, const ZqEffectStaticFeatures& staticFeatures,
                                       ZqEffectQuality quality);
    static bool ValidateDynamicFeatures(ZqEffectType type, const ZqEffectStaticFeatures& staticFeatures,
                                        const ZqEffectDynamicFeatures& dynamicFeatures,
                                        ZqEffectQuality quality, int32_t platform);

    // Reading program names back (for tools). The type whose name is the longest case-insensitive prefix
    // (the lower number on a tie), or -1.
    static ZqEffectType GetTypeFromNameStr(const String& name);
    // From the last "_" of the name without its extension: "_QHI" 0, "_QLO" 1 (or the whole name equal to a
    // quality macro); -1 otherwise.
    static ZqEffectQuality GetQualityFromNameStr(const String& name);
    // The checksum of an "_M<hex>" part with at least 12 digits that ends the name (before the quality
    // suffix and the extension); 0 otherwise.
    static uint64_t GetMaterialCRCFromNameStr(const String& name);
    // The first feature whose suffix (without "_") or macro equals the name case-insensitively; -1 if none.
    static ZqEffectFeature GetFeatureFromNameStr(const String& name);
    // Every feature named by a "_"-separated piece of the name; true when at least one was found.
    static bool GetFeaturesFromNameStr(const String& name, ZqEffectFeatures& features);
};
