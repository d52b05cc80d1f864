#include "effects/ZqMaterialTypes.h"

#include "core/MaterialSystemHooks.h"
#include "foundation/math/Color.h"
#include "foundation/math/Vector.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaStartupRegistration.h"
#include "reflection/MetaValueOperations.h"
#include "render/TextureMatrix.h"
#include "stream/MetaStream.h"

namespace {

constexpr uint32_t Bit(int i) { return 1u << i; }

constexpr ZqEffectDynamicFeatures Excluded(uint32_t word) {
    ZqEffectDynamicFeatures set;
    set.mWords[0] = word;
    return set;
}

// Channel sets of the light models.
constexpr uint32_t kUnlitChannels = Bit(eMaterialChannel_EmissiveColor) | Bit(eMaterialChannel_ToonDetail) |
                                    Bit(eMaterialChannel_Alpha) | Bit(eMaterialChannel_Glow) |
                                    Bit(eMaterialChannel_OutlineSize) | Bit(eMaterialChannel_VertexOffset) |
                                    Bit(eMaterialChannel_VertexColor0) | Bit(eMaterialChannel_VertexColor1);
constexpr uint32_t kDiffuseChannels = kUnlitChannels | Bit(eMaterialChannel_SurfaceNormal) |
                                      Bit(eMaterialChannel_DiffuseColor) | Bit(eMaterialChannel_AmbientOcclusion);
constexpr uint32_t kPhongChannels = kDiffuseChannels | Bit(eMaterialChannel_SpecularColor);

// Dynamic features as bits of the dynamic set (feature 31 is bit 0).
constexpr uint32_t kFeatDiffuse = Bit(eEffectFeature_VAR_DIFFUSE_LIGHT - 31);
constexpr uint32_t kFeatSpecular = Bit(eEffectFeature_VAR_SPECULAR_LIGHT - 31);
constexpr uint32_t kFeatSH = Bit(eEffectFeature_VAR_SH - 31);
constexpr uint32_t kFeatRim = Bit(eEffectFeature_VAR_RIM_LIGHT - 31);
constexpr uint32_t kFeatEnv = Bit(eEffectFeature_MESH_SPECULAR_ENVIRONMENT - 31);

const ZqMaterialShaderDesc kShaderDesc[eMaterialShader_Count] = {{"Vertex", 14}, {"Pixel", 15}};

const ZqMaterialLightModelDesc kLightModelDesc[eMaterialLightModel_Count] = {
    {"Unlit", "MATERIAL_LIGHTMODEL_UNLIT", kUnlitChannels,
     Excluded(kFeatDiffuse | kFeatSpecular | kFeatSH | kFeatRim | kFeatEnv)},
    {"VertexLit", "MATERIAL_LIGHTMODEL_VERTEXDIFFUSE",
     kUnlitChannels | Bit(eMaterialChannel_DiffuseColor) | Bit(eMaterialChannel_VertexNormal),
     Excluded(kFeatSpecular | kFeatRim | kFeatEnv)},
    {"Diffuse", "MATERIAL_LIGHTMODEL_DIFFUSE", kDiffuseChannels, Excluded(kFeatSpecular | kFeatRim | kFeatEnv)},
    {"Phong", "MATERIAL_LIGHTMODEL_PHONG", kPhongChannels, Excluded(kFeatRim | kFeatEnv)},
    {"PhongGloss", "MATERIAL_LIGHTMODEL_PHONGGLOSS", kPhongChannels | Bit(eMaterialChannel_Gloss), Excluded(0)},
    {"Toon", "MATERIAL_LIGHTMODEL_TOON",
     kUnlitChannels | Bit(eMaterialChannel_SurfaceNormal) | Bit(eMaterialChannel_DiffuseColor) |
         Bit(eMaterialChannel_SpecularColor),
     Excluded(kFeatRim | kFeatEnv)},
};

constexpr uint32_t kAlphaBlendClasses = Bit(eMaterialBlendMode_AlphaBlend) | Bit(eMaterialBlendMode_AlphaTestBlend);
constexpr uint32_t kMainChannels =
    Bit(eMaterialChannel_SurfaceNormal) | Bit(eMaterialChannel_DiffuseColor) | Bit(eMaterialChannel_SpecularColor) |
    Bit(eMaterialChannel_EmissiveColor) | Bit(eMaterialChannel_VertexNormal) | Bit(eMaterialChannel_ToonDetail) |
    Bit(eMaterialChannel_Alpha) | Bit(eMaterialChannel_Gloss) | Bit(eMaterialChannel_AmbientOcclusion) |
    Bit(eMaterialChannel_VertexOffset);
constexpr uint32_t kAlphaOffset = Bit(eMaterialChannel_Alpha) | Bit(eMaterialChannel_VertexOffset);
constexpr uint32_t kOutlineChannels = kAlphaOffset | Bit(eMaterialChannel_OutlineSize);
constexpr uint32_t kMainProps = Bit(eMaterialProperty_GlossExponent) | Bit(eMaterialProperty_SpecularPower) |
                                Bit(eMaterialProperty_ToonGradientCutoff);
constexpr uint32_t kOutlineProps = Bit(eMaterialProperty_OutlineColor) | Bit(eMaterialProperty_OutlineInvertColor) |
                                   Bit(eMaterialProperty_OutlineZRange);

const ZqMaterialPassDesc kPassDesc[eMaterialPass_Count] = {
    {"Main", eEffectType_Mesh, 0, kMainChannels, kMainProps, 1},
    {"PreZ", 5, 0, kAlphaOffset, 0, 0},
    {"GBuffer", 9, kAlphaBlendClasses, kAlphaOffset, 0, 0},
    {"GBufferOutline", 12, kAlphaBlendClasses, kOutlineChannels, kOutlineProps, 0},
    {"ShadowMap", 8, kAlphaBlendClasses, kAlphaOffset, 0, 0},
    {"Glow", 7, 0, kAlphaOffset | Bit(eMaterialChannel_Glow), Bit(eMaterialProperty_GlowIntensity), 0},
    {"Outline", 11, 0, kOutlineChannels, kOutlineProps, 0},
    {"Velocity", 13, kAlphaBlendClasses, kAlphaOffset, 0, 0},
    {"LinearDepth", 6, Bit(eMaterialBlendMode_Opaque) | Bit(eMaterialBlendMode_AlphaTest), kAlphaOffset, 0, 0},
    {"MayaShader", -1, 0, kMainChannels | Bit(eMaterialChannel_OutlineSize), 0x7F, 1},
};

const ZqMaterialBlendModeDesc kBlendModeDesc[eMaterialBlendMode_Count] = {
    {"Opaque", false, false}, {"AlphaTest", false, true}, {"AlphaBlend", true, false}, {"AlphaTestBlend", true, true}};

#define VH_CHANNEL(name, def, format, input, stage, type, ...)                                                     \
    ZqMaterialChannelDesc {                                                                                       \
        name, "MATERIAL_CHANNEL_" def, "Zq_MATERIAL_" def, eMaterialChannelFormat_##format, input,                \
            eMaterialShader_##stage, eMaterialValue_##type, Vector4 { __VA_ARGS__ }                                \
    }
const ZqMaterialChannelDesc kChannelDesc[eMaterialChannel_Count] = {
    VH_CHANNEL("SurfaceNormal", "SURFACENORMAL", Normal, eMaterialInput_None, Pixel, Float3, 0, 0, 1, 0),
    VH_CHANNEL("DiffuseColor", "DIFFUSECOLOR", Color, eMaterialInput_None, Pixel, Float3, 0, 0, 0, 0),
    VH_CHANNEL("SpecularColor", "SPECULARCOLOR", Color, eMaterialInput_None, Pixel, Float3, 0, 0, 0, 0),
    VH_CHANNEL("EmissiveColor", "EMISSIVECOLOR", Color, eMaterialInput_None, Pixel, Float3, 0, 0, 0, 0),
    VH_CHANNEL("VertexNormal", "VERTEXNORMAL", Normal, eMaterialInput_None, Vertex, Float3, 1, 0, 0, 0),
    VH_CHANNEL("ToonDetail", "TOONDETAIL", Scalar, eMaterialInput_None, Pixel, Float, 0, 0, 0, 0),
    VH_CHANNEL("Alpha", "ALPHA", Scalar, eMaterialInput_None, Pixel, Float, 1, 0, 0, 0),
    VH_CHANNEL("Gloss", "GLOSS", Scalar, eMaterialInput_None, Pixel, Float, 0, 0, 0, 0),
    VH_CHANNEL("AmbientOcclusion", "AO", Scalar, eMaterialInput_None, Pixel, Float, 0, 0, 0, 0),
    VH_CHANNEL("Glow", "GLOW", Scalar, eMaterialInput_None, Pixel, Float, 0, 0, 0, 0),
    VH_CHANNEL("OutlineSize", "OUTLINESIZE", Scalar, eMaterialInput_None, Vertex, Float, 1, 0, 0, 0),
    VH_CHANNEL("VertexOffset", "VERTEXOFFSET", Vector, eMaterialInput_None, Vertex, Float3, 0, 0, 0, 0),
    VH_CHANNEL("VertexColor0", "VERTEXCOLOR0", Color, eMaterialInput_VertexColor0, Vertex, Float4, 0, 0, 0, 1),
    VH_CHANNEL("VertexColor1", "VERTEXCOLOR1", Color, eMaterialInput_VertexColor1, Vertex, Float4, 0, 0, 0, 1),
    VH_CHANNEL("TexCoord0", "TEXCOORD0", Color, eMaterialInput_TexCoord0, Vertex, Float4, 0, 0, 0, 0),
    VH_CHANNEL("TexCoord1", "TEXCOORD1", Color, eMaterialInput_TexCoord1, Vertex, Float4, 0, 0, 0, 0),
    VH_CHANNEL("TexCoord2", "TEXCOORD2", Color, eMaterialInput_TexCoord2, Vertex, Float4, 0, 0, 0, 0),
    VH_CHANNEL("TexCoord3", "TEXCOORD3", Color, eMaterialInput_TexCoord3, Vertex, Float4, 0, 0, 0, 0),
};
#undef VH_CHANNEL

const ZqMaterialTextureDesc kTextureDesc[eMaterialTexture_Count] = {
    {"PrimaryColor"}, {"Color"}, {"DetailColor"}, {"SharpDetail"}, {"Normal"}, {"Misc"}, {"Vector2D"}, {"NormalDxDy"}};

template <class T>
MetaClassDescription* TypeOf() {
    return MetaClassDescription_Typed<T>::GetMetaClassDescription();
}

#define VH_PROPERTY(name, def, key, stage, type, precision, stored, ...)                                           \
    ZqMaterialPropertyDesc {                                                                                      \
        name, "MATERIAL_PROP_" def, key, eMaterialShader_##stage, eMaterialValue_##type,                          \
            eMaterialPrecision_##precision, &TypeOf<stored>, Vector4 { __VA_ARGS__ }                               \
    }
const ZqMaterialPropertyDesc kPropertyDesc[eMaterialProperty_Count] = {
    VH_PROPERTY("GlossExponent", "GLOSSEXPONENT", Symbol("Material - Gloss Exponent"), Pixel, Float, Half, float, 1,
                0, 0, 0),
    VH_PROPERTY("GlowIntensity", "GLOWINTENSITY", Symbol("Material - Glow Intensity"), Pixel, Float, Half, float, 0,
                0, 0, 0),
    VH_PROPERTY("SpecularPower", "SPECULARPOWER", Symbol("Material - Specular Power"), Pixel, Float, Half, float, 20,
                0, 0, 0),
    VH_PROPERTY("OutlineColor", "OUTLINECOLOR", Symbol("Material - Outline Color"), Pixel, Float3, Half, Color, 0, 0,
                0, 0),
    VH_PROPERTY("OutlineInvertColor", "OUTLINEINVERTCOLOR", Symbol("Material - Outline Invert Color"), Pixel, Float3,
                Half, Color, 0, 0, 0, 0),
    VH_PROPERTY("OutlineZRange", "OUTLINEZRANGE", Symbol("Material - Outline Z Range"), Vertex, Float2, Float,
                Vector2, 0, 1000, 0, 0),
    VH_PROPERTY("ToonGradientCutoff", "TOONGRADIENTCUTOFF", Symbol(), Pixel, Float, Half, float, 0, 0, 0, 0),
};
#undef VH_PROPERTY

const ZqMaterialTexturePropertyDesc kTexturePropertyDesc[eMaterialTextureProperty_Count] = {
    {"Toon", "MATERIAL_TEXTUREPROP_TOON", Symbol("Material - Toon Texture")}};

const ZqMaterialOptionalPropertyDesc kOptionalPropertyDesc[eMaterialOptionalProperty_Count] = {
    {{3, 0, 0, 0}, "ToonShades", Symbol("Material - Toon Shades"), &TypeOf<int32_t>}};

const ZqMaterialChannelFormatDesc kChannelFormatDesc[eMaterialChannelFormat_Count] = {
    {"Color"}, {"Normal"}, {"Scalar"}, {"Vector"}};

const ZqMaterialValueDesc kValueDesc[eMaterialValue_Count] = {{1, 2}, {2, 3}, {3, 4}, {4, 5}, {4, -1}};

constexpr uint32_t kBothStages = 3;
#define VH_INPUT(name, def, semantic, type, precision, stages, channel, parameter, row, dir, ...)                  \
    ZqMaterialShaderInputDesc {                                                                                   \
        name, "MATERIAL_INPUT_" def, semantic, eMaterialValue_##type, eMaterialPrecision_##precision, stages,       \
            channel, parameter, row, Vector4{__VA_ARGS__}, dir                                                     \
    }
#define VH_PLAIN(name, def, type, precision, stages, dir, ...)                                                      \
    VH_INPUT(name, def, "Zq_MATERIAL_" def, type, precision, stages, eMaterialChannel_None, nullptr, -1, dir,      \
             __VA_ARGS__)
const ZqMaterialShaderInputDesc kInputDesc[eMaterialInput_Count] = {
    VH_INPUT("VertexColor0", "VERTEXCOLOR0", "Zq_MATERIAL_VERTEXCOLOR0", Float4, Half, kBothStages,
             eMaterialChannel_VertexColor0, nullptr, -1, false, 0, 0, 0, 0),
    VH_INPUT("VertexColor1", "VERTEXCOLOR1", "Zq_MATERIAL_VERTEXCOLOR1", Float4, Half, kBothStages,
             eMaterialChannel_VertexColor1, nullptr, -1, false, 0, 0, 0, 0),
    VH_INPUT("TexCoord0", "TEXCOORD0", "Zq_MATERIAL_TEXCOORD0", Float2, Float, kBothStages,
             eMaterialChannel_TexCoord0, nullptr, -1, false, 0, 0, 0, 0),
    VH_INPUT("TexCoord1", "TEXCOORD1", "Zq_MATERIAL_TEXCOORD1", Float2, Float, kBothStages,
             eMaterialChannel_TexCoord1, nullptr, -1, false, 0, 0, 0, 0),
    VH_INPUT("TexCoord2", "TEXCOORD2", "Zq_MATERIAL_TEXCOORD2", Float2, Float, kBothStages,
             eMaterialChannel_TexCoord2, nullptr, -1, false, 0, 0, 0, 0),
    VH_INPUT("TexCoord3", "TEXCOORD3", "Zq_MATERIAL_TEXCOORD3", Float2, Float, kBothStages,
             eMaterialChannel_TexCoord3, nullptr, -1, false, 0, 0, 0, 0),
    VH_PLAIN("Position", "POSITION", Float3, Float, kBothStages, false, 0, 0, 0, 0),
    VH_PLAIN("LinearDepth", "LINEARDEPTH", Float, Half, kBothStages, false, 0, 0, 0, 0),
    VH_PLAIN("SmoothNormal", "SMOOTHNORMAL", Float3, Half, 1u, true, 0, 0, 0, 0),
    VH_PLAIN("VertexNormal", "VERTEXNORMAL", Float3, Half, kBothStages, true, 0, 0, 0, 0),
    VH_PLAIN("VertexTangent", "VERTEXTANGENT", Float3, Half, kBothStages, true, 0, 0, 0, 0),
    VH_PLAIN("VertexBinormal", "VERTEXBINORMAL", Float3, Half, kBothStages, true, 0, 0, 0, 0),
    VH_PLAIN("Camera", "CAMERA", Float3, Half, kBothStages, true, 0, 0, 0, 0),
    VH_PLAIN("SurfaceNormal", "SURFACENORMAL", Float3, Half, 2u, true, 0, 0, 0, 0),
    VH_PLAIN("Reflection", "REFLECTION", Float3, Half, 2u, true, 0, 0, 0, 0),
    VH_INPUT("SharpFilter", "SHARPDETAIL", "Zq_MATERIAL_SHARPDETAIL", Float2, Half, 2u, eMaterialChannel_None,
             nullptr, -1, false, 0, 0, 0, 0),
    VH_PLAIN("DstLinearDepth", "DSTLINEARDEPTH", Float, Half, 2u, false, 1, 0, 0, 0),
    VH_INPUT("Time", "TIME", "Zq_MATERIAL_TIME", Float, Half, kBothStages, eMaterialChannel_None,
             "sObjectMaterialTime", -1, false, 0, 0, 0, 0),
    VH_INPUT("CameraFar", "CAMERAFAR", "Zq_MATERIAL_CAMERAFAR", Float, Half, kBothStages, eMaterialChannel_None,
             "sCameraFar", -1, false, 0, 0, 0, 0),
    VH_INPUT("ObjectToWorld0", "OBJECTTOWORLD0", nullptr, Float4, Half, kBothStages, eMaterialChannel_None,
             "sWorldMatrix", 0, false, 0, 0, 0, 0),
    VH_INPUT("ObjectToWorld1", "OBJECTTOWORLD1", nullptr, Float4, Half, kBothStages, eMaterialChannel_None,
             "sWorldMatrix", 1, false, 0, 0, 0, 0),
    VH_INPUT("ObjectToWorld2", "OBJECTTOWORLD2", nullptr, Float4, Half, kBothStages, eMaterialChannel_None,
             "sWorldMatrix", 2, false, 0, 0, 0, 0),
    VH_PLAIN("ObjectPosition", "OBJECTPOSITION", Float3, Float, 1u, false, 0, 0, 0, 0),
};
#undef VH_PLAIN
#undef VH_INPUT

const ZqMaterialTransform2DDesc kTransform2DDesc[eMaterialTransform2D_Count] = {
    {"MoveU", "Move U", 0.0f},
    {"MoveV", "Move V", 0.0f},
    {"ScaleU", "Scale U", 1.0f},
    {"ScaleV", "Scale V", 1.0f},
    {"ScaleOriginU", "Scale Origin U", 0.0f},
    {"ScaleOriginV", "Scale Origin V", 0.0f},
    {"ShearU", "Shear U", 0.0f},
    {"ShearV", "Shear V", 0.0f},
    {"ShearOriginU", "Shear Origin U", 0.0f},
    {"ShearOriginV", "Shear Origin V", 0.0f},
    {"RotateOriginU", "Rotate Origin U", 0.0f},
    {"RotateOriginV", "Rotate Origin V", 0.0f},
    {"Rotate", "Rotate", 0.0f},
};

const char* const kTypeNames[4][eMaterialPrecision_Count] = {{"fixed", "half", "float"},
                                                             {"fixed2", "half2", "float2"},
                                                             {"fixed3", "half3", "float3"},
                                                             {"fixed4", "half4", "float4"}};

int FindByText(const char* text, const char* const* texts, int stride, int count) {
    if (text == nullptr) return -1;
    const Symbol wanted(text);
    for (int i = 0; i < count; ++i) {
        const char* candidate = *reinterpret_cast<const char* const*>(reinterpret_cast<const char*>(texts) + i * stride);
        if (candidate != nullptr && Symbol(candidate) == wanted) return i;
    }
    return -1;
}

void MaterialInitialize() { ZqMaterialUtil::Initialize(); }
void MaterialInitializeResources() { ZqMaterialUtil::InitializeResources(); }
void MaterialShutdown() { ZqMaterialUtil::Shutdown(); }

// The core reaches the material system's life-cycle steps through its hooks.
const bool kMaterialHooksInstalled = [] {
    sMaterialSystemHooks.mpInitialize = &MaterialInitialize;
    sMaterialSystemHooks.mpInitializeResources = &MaterialInitializeResources;
    sMaterialSystemHooks.mpShutdown = &MaterialShutdown;
    return true;
}();

}  // namespace

void ZqMaterialUtil::Initialize() {}
void ZqMaterialUtil::InitializeResources() {}
void ZqMaterialUtil::Shutdown() {}

const ZqMaterialShaderDesc& ZqMaterialUtil::GetShaderDesc(ZqMaterialShaderType type) { return kShaderDesc[type]; }
const ZqMaterialLightModelDesc& ZqMaterialUtil::GetLightModelDesc(ZqMaterialLightModelType type) {
    return kLightModelDesc[type];
}
const ZqMaterialPassDesc& ZqMaterialUtil::GetPassDesc(ZqMaterialPassType type) { return kPassDesc[type]; }
const ZqMaterialBlendModeDesc& ZqMaterialUtil::GetBlendModeDesc(ZqMaterialBlendModeType type) {
    return kBlendModeDesc[type];
}
const ZqMaterialChannelDesc& ZqMaterialUtil::GetChannelDesc(ZqMaterialChannelType type) { return kChannelDesc[type]; }
const ZqMaterialTextureDesc& ZqMaterialUtil::GetTextureDesc(ZqMaterialTextureType type) { return kTextureDesc[type]; }
const ZqMaterialPropertyDesc& ZqMaterialUtil::GetPropertyDesc(ZqMaterialPropertyType type) {
    return kPropertyDesc[type];
}
const ZqMaterialTexturePropertyDesc& ZqMaterialUtil::GetTexturePropertyDesc(ZqMaterialTexturePropertyType type) {
    return kTexturePropertyDesc[type];
}
const ZqMaterialOptionalPropertyDesc& ZqMaterialUtil::GetOptionalPropertyDesc(ZqMaterialOptionalPropertyType type) {
    return kOptionalPropertyDesc[type];
}
const ZqMaterialChannelFormatDesc& ZqMaterialUtil::GetChannelFormatDesc(ZqMaterialChannelFormatType type) {
    return kChannelFormatDesc[type];
}
const ZqMaterialValueDesc& ZqMaterialUtil::GetValueDesc(ZqMaterialValueType type) { return kValueDesc[type]; }
const ZqMaterialShaderInputDesc& ZqMaterialUtil::GetShaderInputDesc(ZqMaterialShaderInput input) {
    return kInputDesc[input];
}
const ZqMaterialTransform2DDesc& ZqMaterialUtil::GetTransform2DDesc(ZqMaterialTransform2DComponent component) {
    return kTransform2DDesc[component];
}

int32_t ZqMaterialUtil::GetEffectParameterClass(ZqMaterialValueType type) {
    return kValueDesc[type].mEffectParameterClass;
}

ZqMaterialBlendModeType ZqMaterialUtil::GetMaterialBlendMode(ZqBlendMode mode) {
    switch (static_cast<int32_t>(mode)) {
        case 3: case 4: case 11: case 12: case 13: case 14: return eMaterialBlendMode_AlphaTest;
        case 1: case 8: case 9: return eMaterialBlendMode_AlphaBlend;
        case 2: case 10: return eMaterialBlendMode_AlphaTestBlend;
        default: return eMaterialBlendMode_Opaque;
    }
}

ZqMaterialBlendModeType ZqMaterialUtil::EnableAlphaBlend(ZqMaterialBlendModeType type,
                                                         const ZqMaterialBlendModes& modes) {
    if (type == eMaterialBlendMode_AlphaTest && modes.Test(eMaterialBlendMode_AlphaTestBlend))
        return eMaterialBlendMode_AlphaTestBlend;
    if (type == eMaterialBlendMode_Opaque && modes.Test(eMaterialBlendMode_AlphaBlend))
        return eMaterialBlendMode_AlphaBlend;
    return type;
}

Symbol ZqMaterialUtil::GetFullAttributeName(const Symbol& base, const char* text) {
    return base.AsConcat(" - ").Concat(text);
}

Symbol ZqMaterialUtil::GetTransform2DParameter(const Symbol& base, ZqMaterialTransform2DComponent component) {
    return base.AsConcat(" ").Concat(kTransform2DDesc[component].mpDisplayName);
}

int ZqMaterialUtil::FindChannelByName(const char* name) {
    return FindByText(name, &kChannelDesc[0].mpName, sizeof(ZqMaterialChannelDesc), eMaterialChannel_Count);
}

int ZqMaterialUtil::FindChannelBySemantic(const char* semantic) {
    return FindByText(semantic, &kChannelDesc[0].mpSemantic, sizeof(ZqMaterialChannelDesc), eMaterialChannel_Count);
}

int ZqMaterialUtil::FindShaderInputBySemantic(const char* semantic) {
    return FindByText(semantic, &kInputDesc[0].mpSemantic, sizeof(ZqMaterialShaderInputDesc), eMaterialInput_Count);
}

const char* ZqMaterialUtil::GetTypeName(ZqMaterialValueType type, ZqMaterialPrecisionType precision) {
    if (type == eMaterialValue_Channels) return "ZqMaterialChannels";
    if (type < eMaterialValue_Float || type > eMaterialValue_Float4) return "";
    if (precision < eMaterialPrecision_Fixed || precision >= eMaterialPrecision_Count) return "";
    return kTypeNames[type][precision];
}

ZqMaterialValueType ZqMaterialUtil::GetMaterialTypeForSize(unsigned components) {
    return components >= 1 && components <= 4 ? ZqMaterialValueType(components - 1) : eMaterialValue_None;
}

ZqMaterialValueType ZqMaterialUtil::GetMaterialTypeForClass(const MetaClassDescription* type) {
    if (type == nullptr) return eMaterialValue_None;
    if (type == TypeOf<float>()) return eMaterialValue_Float;
    if (type == TypeOf<Vector2>()) return eMaterialValue_Float2;
    if (type == TypeOf<Vector3>()) return eMaterialValue_Float3;
    if (type == TypeOf<Vector4>() || type == TypeOf<Color>()) return eMaterialValue_Float4;
    return eMaterialValue_None;
}

ZqMaterialValueType ZqMaterialUtil::GetSwizzleResultType(const ZqMaterialSwizzleParams& swizzle) {
    int count = 0;
    while (count < 4 && swizzle.mSwizzle[count].mVal != eMaterialSwizzle_None) ++count;
    return ZqMaterialValueType(count - 1);
}

ZqMaterialValueType ZqMaterialUtil::GetSwizzleReferenceType(const ZqMaterialSwizzleParams& swizzle) {
    int result = -1;
    for (const auto& component : swizzle.mSwizzle) {
        const int32_t s = component.mVal;
        if (s == eMaterialSwizzle_None) break;
        if (s >= eMaterialSwizzle_X && s <= eMaterialSwizzle_W && s - 1 > result) result = s - 1;
    }
    return ZqMaterialValueType(result);
}

ZqMaterialValueType ZqMaterialUtil::GetSwizzleConstantValue(Vector4& value, const ZqMaterialSwizzleParams& swizzle) {
    if (swizzle.mSwizzle[0].mVal == eMaterialSwizzle_None) {
        value[0] = 0.0f;
        return eMaterialValue_Float;
    }
    int last = -1;
    for (int i = 0; i < 4; ++i) {
        const int32_t s = swizzle.mSwizzle[i].mVal;
        if (s == eMaterialSwizzle_None) break;
        if (s == eMaterialSwizzle_Zero) {
            value[i] = 0.0f;
        } else if (s == eMaterialSwizzle_One) {
            value[i] = 1.0f;
        } else {
            return eMaterialValue_None;
        }
        last = i;
    }
    return ZqMaterialValueType(last);
}

ZqMaterialSwizzleParams ZqMaterialUtil::GetDefaultSwizzleForType(ZqMaterialValueType type) {
    switch (type) {
        case eMaterialValue_Float: return ZqMaterialSwizzleParams(eMaterialDefaultSwizzle_X);
        case eMaterialValue_Float2: return ZqMaterialSwizzleParams(eMaterialDefaultSwizzle_XY);
        case eMaterialValue_Float3: return ZqMaterialSwizzleParams(eMaterialDefaultSwizzle_XYZ);
        case eMaterialValue_Float4: return ZqMaterialSwizzleParams(eMaterialDefaultSwizzle_XYZW);
        default: return ZqMaterialSwizzleParams();
    }
}

bool ZqMaterialUtil::IsSwizzleValidForType(ZqMaterialSwizzleType swizzle, ZqMaterialValueType type) {
    switch (swizzle) {
        case eMaterialSwizzle_X: return type >= eMaterialValue_Float && type <= eMaterialValue_Float4;
        case eMaterialSwizzle_Y: return type >= eMaterialValue_Float2 && type <= eMaterialValue_Float4;
        case eMaterialSwizzle_Z: return type == eMaterialValue_Float3 || type == eMaterialValue_Float4;
        case eMaterialSwizzle_W: return type == eMaterialValue_Float4;
        case eMaterialSwizzle_Zero:
        case eMaterialSwizzle_One: return true;
        default: return false;
    }
}

void ZqMaterialUtil::BuildTransform2DMatrix(TextureMatrix& matrix, const float* v) {
    TextureMatrixParams params;
    params.mOffset = Vector2(v[eMaterialTransform2D_MoveU], v[eMaterialTransform2D_MoveV]);
    params.mScale = Vector2(v[eMaterialTransform2D_ScaleU], v[eMaterialTransform2D_ScaleV]);
    params.mScalePivot = Vector2(v[eMaterialTransform2D_ScaleOriginU], v[eMaterialTransform2D_ScaleOriginV]);
    params.mShear = Vector2(v[eMaterialTransform2D_ShearU], v[eMaterialTransform2D_ShearV]);
    params.mShearPivot = Vector2(v[eMaterialTransform2D_ShearOriginU], v[eMaterialTransform2D_ShearOriginV]);
    params.mRotationDegrees = v[eMaterialTransform2D_Rotate];
    params.mRotationPivot = Vector2(v[eMaterialTransform2D_RotateOriginU], v[eMaterialTransform2D_RotateOriginV]);
    params.mPostOffset = Vector2(0.0f, 0.0f);
    params.mPostScale = Vector2(1.0f, 1.0f);
    TextureMatrixUtil::Build(matrix, params);
}

ZqMaterialSwizzleParams::ZqMaterialSwizzleParams(ZqMaterialSwizzleType x, ZqMaterialSwizzleType y,
                                                 ZqMaterialSwizzleType z, ZqMaterialSwizzleType w) {
    mSwizzle[0].mVal = x;
    mSwizzle[1].mVal = y;
    mSwizzle[2].mVal = z;
    mSwizzle[3].mVal = w;
}

ZqMaterialSwizzleParams::ZqMaterialSwizzleParams(ZqMaterialDefaultSwizzle swizzle) : ZqMaterialSwizzleParams() {
    static constexpr int8_t kDefaults[7][4] = {{1, 0, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}, {4, 0, 0, 0},
                                               {1, 2, 0, 0}, {1, 2, 3, 0}, {1, 2, 3, 4}};
    if (swizzle < 0 || swizzle > 6) return;
    for (int i = 0; i < 4; ++i) mSwizzle[i].mVal = kDefaults[swizzle][i];
}

void ZqMaterialSwizzleParams::InternalGetMetaClassDescription(MetaClassDescription* d) {
    using P = ZqMaterialSwizzleParams;
    static_assert(sizeof(EnumZqMaterialSwizzleType) == 4);
    auto member = [](const char* name, int index) {
        return MetaMemberSpec{name, static_cast<int32_t>(META_MEMBER_OFFSET(P, mSwizzle) + index * 4),
                              0, &TypeOf<EnumZqMaterialSwizzleType>};
    };
    MetaDescribe<P>(d, {}, member("mSwizzle[0]", 0), member("mSwizzle[1]", 1), member("mSwizzle[2]", 2),
                    member("mSwizzle[3]", 3));
}

void Vector4::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // clang-format off
    MetaDescribe<Vector4>(d, {.mClassFlags = eClassFlagNoBlock},
                          META_MEMBER(Vector4, x, 0),
                          META_MEMBER(Vector4, y, 0),
                          META_MEMBER(Vector4, z, 0),
                          META_MEMBER(Vector4, w, 0),
                          // Stored as a Vector3: w keeps its value.
                          MetaOp{eMetaOpSerializeAsync,
                                 &MetaValueOperations::SerializeFloats<Vector4, &Vector4::x, &Vector4::y,
                                                                       &Vector4::z>});
    // clang-format on
}

VH_DEFINE_STARTUP_REGISTRATION(ZqMaterialSwizzleParams)
