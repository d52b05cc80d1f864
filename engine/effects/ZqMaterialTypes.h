#pragma once
// The material vocabulary: shader stages, light models, passes, blend-mode classes, channels, textures,
// properties, value types, shader inputs, swizzles and the 2D texture transform, as enumerations and
// read-only description tables indexed by them, with the small functions of ZqMaterialUtil over them.
// docs/materials.md.

#include <cstdint>

#include "containers/BitSet.h"
#include "effects/MaterialEnums.h"
#include "effects/Vector4.h"
#include "foundation/text/Symbol.h"
#include "render/ZqEffectTypes.h"
#include "render/ZqRenderStateBlock.h"

class MetaClassDescription;
struct TextureMatrix;

enum ZqMaterialShaderType : int32_t {
    eMaterialShader_None = -1,
    eMaterialShader_Vertex = 0,
    eMaterialShader_Pixel = 1,
    eMaterialShader_Count = 2,
};

enum ZqMaterialLightModelType : int32_t {
    eMaterialLightModel_Default = -1,
    eMaterialLightModel_Unlit = 0,
    eMaterialLightModel_VertexDiffuse = 1,
    eMaterialLightModel_Diffuse = 2,
    eMaterialLightModel_Phong = 3,
    eMaterialLightModel_PhongGloss = 4,
    eMaterialLightModel_Toon = 5,
    eMaterialLightModel_Count = 6,
};

enum ZqMaterialNormalSpaceType : int32_t {
    eMaterialNormalSpace_Tangent = 0,
    eMaterialNormalSpace_World = 1,
};

enum ZqMaterialPassType : int32_t {
    eMaterialPass_None = -1,
    eMaterialPass_Main = 0,
    eMaterialPass_PreZ = 1,
    eMaterialPass_GBuffer = 2,
    eMaterialPass_GBufferOutline = 3,
    eMaterialPass_ShadowMap = 4,
    eMaterialPass_Glow = 5,
    eMaterialPass_Outline = 6,
    eMaterialPass_Velocity = 7,
    eMaterialPass_LinearDepth = 8,
    eMaterialPass_MayaShader = 9,
    eMaterialPass_Count = 10,
    eMaterialPass_DrawnCount = 9,  // passes 0 to 8 are drawn at run time
};

enum ZqMaterialBlendModeType : int32_t {
    eMaterialBlendMode_None = -1,
    eMaterialBlendMode_Opaque = 0,
    eMaterialBlendMode_AlphaTest = 1,
    eMaterialBlendMode_AlphaBlend = 2,
    eMaterialBlendMode_AlphaTestBlend = 3,
    eMaterialBlendMode_Count = 4,
};
using ZqMaterialBlendModes = BitSet<ZqMaterialBlendModeType, 4, 0>;

enum ZqMaterialChannelType : int32_t {
    eMaterialChannel_None = -1,
    eMaterialChannel_SurfaceNormal = 0,
    eMaterialChannel_DiffuseColor = 1,
    eMaterialChannel_SpecularColor = 2,
    eMaterialChannel_EmissiveColor = 3,
    eMaterialChannel_VertexNormal = 4,
    eMaterialChannel_ToonDetail = 5,
    eMaterialChannel_Alpha = 6,
    eMaterialChannel_Gloss = 7,
    eMaterialChannel_AmbientOcclusion = 8,
    eMaterialChannel_Glow = 9,
    eMaterialChannel_OutlineSize = 10,
    eMaterialChannel_VertexOffset = 11,
    eMaterialChannel_VertexColor0 = 12,
    eMaterialChannel_VertexColor1 = 13,
    eMaterialChannel_TexCoord0 = 14,
    eMaterialChannel_TexCoord1 = 15,
    eMaterialChannel_TexCoord2 = 16,
    eMaterialChannel_TexCoord3 = 17,
    eMaterialChannel_Count = 18,
};

enum ZqMaterialTextureType : int32_t {
    eMaterialTexture_PrimaryColor = 0,
    eMaterialTexture_Color = 1,
    eMaterialTexture_DetailColor = 2,
    eMaterialTexture_SharpDetail = 3,
    eMaterialTexture_Normal = 4,
    eMaterialTexture_Misc = 5,
    eMaterialTexture_Vector2D = 6,
    eMaterialTexture_NormalDxDy = 7,
    eMaterialTexture_Count = 8,
};

enum ZqMaterialPropertyType : int32_t {
    eMaterialProperty_None = -1,
    eMaterialProperty_GlossExponent = 0,
    eMaterialProperty_GlowIntensity = 1,
    eMaterialProperty_SpecularPower = 2,
    eMaterialProperty_OutlineColor = 3,
    eMaterialProperty_OutlineInvertColor = 4,
    eMaterialProperty_OutlineZRange = 5,
    eMaterialProperty_ToonGradientCutoff = 6,
    eMaterialProperty_Count = 7,
};

enum ZqMaterialTexturePropertyType : int32_t {
    eMaterialTextureProperty_None = -1,
    eMaterialTextureProperty_Toon = 0,
    eMaterialTextureProperty_Count = 1,
};

enum ZqMaterialOptionalPropertyType : int32_t {
    eMaterialOptionalProperty_ToonShades = 0,
    eMaterialOptionalProperty_Count = 1,
};

enum ZqMaterialChannelFormatType : int32_t {
    eMaterialChannelFormat_Color = 0,
    eMaterialChannelFormat_Normal = 1,
    eMaterialChannelFormat_Scalar = 2,
    eMaterialChannelFormat_Vector = 3,
    eMaterialChannelFormat_Count = 4,
};

enum ZqMaterialValueType : int32_t {
    eMaterialValue_None = -1,
    eMaterialValue_Float = 0,
    eMaterialValue_Float2 = 1,
    eMaterialValue_Float3 = 2,
    eMaterialValue_Float4 = 3,
    eMaterialValue_Channels = 4,
    eMaterialValue_Count = 5,
};

enum ZqMaterialPrecisionType : int32_t {
    eMaterialPrecision_None = -1,
    eMaterialPrecision_Fixed = 0,
    eMaterialPrecision_Half = 1,
    eMaterialPrecision_Float = 2,
    eMaterialPrecision_Count = 3,
};

enum ZqMaterialShaderInput : int32_t {
    eMaterialInput_None = -1,
    eMaterialInput_VertexColor0 = 0,
    eMaterialInput_VertexColor1 = 1,
    eMaterialInput_TexCoord0 = 2,
    eMaterialInput_TexCoord1 = 3,
    eMaterialInput_TexCoord2 = 4,
    eMaterialInput_TexCoord3 = 5,
    eMaterialInput_Position = 6,
    eMaterialInput_LinearDepth = 7,
    eMaterialInput_SmoothNormal = 8,
    eMaterialInput_VertexNormal = 9,
    eMaterialInput_VertexTangent = 10,
    eMaterialInput_VertexBinormal = 11,
    eMaterialInput_Camera = 12,
    eMaterialInput_SurfaceNormal = 13,
    eMaterialInput_Reflection = 14,
    eMaterialInput_SharpFilter = 15,
    eMaterialInput_DstLinearDepth = 16,
    eMaterialInput_Time = 17,
    eMaterialInput_CameraFar = 18,
    eMaterialInput_ObjectToWorld0 = 19,
    eMaterialInput_ObjectToWorld1 = 20,
    eMaterialInput_ObjectToWorld2 = 21,
    eMaterialInput_ObjectPosition = 22,
    eMaterialInput_Count = 23,
};

enum ZqMaterialTransform2DComponent : int32_t {
    eMaterialTransform2D_MoveU = 0,
    eMaterialTransform2D_MoveV = 1,
    eMaterialTransform2D_ScaleU = 2,
    eMaterialTransform2D_ScaleV = 3,
    eMaterialTransform2D_ScaleOriginU = 4,
    eMaterialTransform2D_ScaleOriginV = 5,
    eMaterialTransform2D_ShearU = 6,
    eMaterialTransform2D_ShearV = 7,
    eMaterialTransform2D_ShearOriginU = 8,
    eMaterialTransform2D_ShearOriginV = 9,
    eMaterialTransform2D_RotateOriginU = 10,
    eMaterialTransform2D_RotateOriginV = 11,
    eMaterialTransform2D_Rotate = 12,
    eMaterialTransform2D_Count = 13,
};

enum ZqMaterialSwizzleType : int32_t {
    eMaterialSwizzle_None = 0,
    eMaterialSwizzle_X = 1,
    eMaterialSwizzle_Y = 2,
    eMaterialSwizzle_Z = 3,
    eMaterialSwizzle_W = 4,
    eMaterialSwizzle_Zero = 5,
    eMaterialSwizzle_One = 6,
};

enum ZqMaterialDefaultSwizzle : int32_t {
    eMaterialDefaultSwizzle_X = 0,
    eMaterialDefaultSwizzle_Y = 1,
    eMaterialDefaultSwizzle_Z = 2,
    eMaterialDefaultSwizzle_W = 3,
    eMaterialDefaultSwizzle_XY = 4,
    eMaterialDefaultSwizzle_XYZ = 5,
    eMaterialDefaultSwizzle_XYZW = 6,
};

// Four swizzle components; the output has as many components as lead before the first None.
struct ZqMaterialSwizzleParams {
    static constexpr char kMetaTypeName[] = "ZqMaterialSwizzleParams";
    EnumZqMaterialSwizzleType mSwizzle[4];

    ZqMaterialSwizzleParams() {
        for (auto& s : mSwizzle) s.mVal = eMaterialSwizzle_None;
    }
    ZqMaterialSwizzleParams(ZqMaterialSwizzleType x, ZqMaterialSwizzleType y, ZqMaterialSwizzleType z,
                            ZqMaterialSwizzleType w);
    // A ready-made swizzle (the remaining positions None); a value outside the enumeration leaves all None.
    explicit ZqMaterialSwizzleParams(ZqMaterialDefaultSwizzle swizzle);
    static void InternalGetMetaClassDescription(MetaClassDescription* d);
};

// Description records. Bit sets are plain words: bit i stands for the enumerator of value i.
struct ZqMaterialShaderDesc {
    const char* mpName = nullptr;
    int32_t mMaterialBufferType = -1;  // effect parameter type of the stage's material constant buffer
};

struct ZqMaterialLightModelDesc {
    const char* mpName = nullptr;
    const char* mpDefine = nullptr;
    uint32_t mChannels = 0;                  // ZqMaterialChannelType set
    ZqEffectDynamicFeatures mExcludedFeatures;  // dynamic features the light model never uses
};

struct ZqMaterialPassDesc {
    const char* mpName = nullptr;
    int32_t mEffectType = -1;         // ZqEffectType drawn in the pass
    uint32_t mExcludedBlendModes = 0;  // ZqMaterialBlendModeType classes for which the pass is not drawn
    uint32_t mChannels = 0;
    uint32_t mProperties = 0;          // ZqMaterialPropertyType set
    uint32_t mTextureProperties = 0;   // ZqMaterialTexturePropertyType set
};

struct ZqMaterialBlendModeDesc {
    const char* mpName = nullptr;
    bool mbAlphaBlend = false;
    bool mbAlphaTest = false;
};

struct ZqMaterialChannelDesc {
    const char* mpName = nullptr;
    const char* mpDefine = nullptr;
    const char* mpSemantic = nullptr;
    ZqMaterialChannelFormatType mFormat = eMaterialChannelFormat_Color;
    ZqMaterialShaderInput mInput = eMaterialInput_None;
    ZqMaterialShaderType mShaderType = eMaterialShader_Pixel;
    ZqMaterialValueType mValueType = eMaterialValue_None;
    Vector4 mDefault;
};

struct ZqMaterialTextureDesc {
    const char* mpName = nullptr;
};

struct ZqMaterialPropertyDesc {
    const char* mpName = nullptr;
    const char* mpDefine = nullptr;
    Symbol mKey;
    ZqMaterialShaderType mShaderType = eMaterialShader_None;
    ZqMaterialValueType mValueType = eMaterialValue_None;
    ZqMaterialPrecisionType mPrecision = eMaterialPrecision_None;
    MetaClassDescription* (*mpGetStoredType)() = nullptr;  // the stored value's type description
    Vector4 mDefault;
};

struct ZqMaterialTexturePropertyDesc {
    const char* mpName = nullptr;
    const char* mpDefine = nullptr;
    Symbol mKey;
};

struct ZqMaterialOptionalPropertyDesc {
    int32_t mDefault[4] = {};
    const char* mpName = nullptr;
    Symbol mKey;
    MetaClassDescription* (*mpGetStoredType)() = nullptr;
};

struct ZqMaterialChannelFormatDesc {
    const char* mpName = nullptr;
};

struct ZqMaterialValueDesc {
    uint32_t mComponentCount = 0;
    int32_t mEffectParameterClass = 2;
};

struct ZqMaterialShaderInputDesc {
    const char* mpName = nullptr;
    const char* mpDefine = nullptr;
    const char* mpSemantic = nullptr;  // null for the object-to-world rows
    ZqMaterialValueType mValueType = eMaterialValue_None;
    ZqMaterialPrecisionType mPrecision = eMaterialPrecision_None;
    uint32_t mShaderTypes = 0;  // bit 0 vertex, bit 1 pixel
    ZqMaterialChannelType mChannel = eMaterialChannel_None;
    const char* mpParameter = nullptr;  // the scalar effect parameter that supplies it, or null
    int32_t mParameterRow = -1;
    Vector4 mDefault;
    bool mbDirection = false;
};

struct ZqMaterialTransform2DDesc {
    const char* mpName = nullptr;
    const char* mpDisplayName = nullptr;
    float mDefault = 0.0f;
};

// The inputs of a pre-shader that come from outside the material.
struct ZqMaterialPreShaderParams {
    float mTime = 0.0f;
};

// One evaluation's state: the instance's pre-shader scalars (mScalarCount of them), a stack of at most
// kMaxStackDepth vectors and its depth.
struct ZqMaterialPreShaderContext {
    static constexpr int32_t kMaxStackDepth = 64;
    const float* mpScalars = nullptr;
    uint32_t mScalarCount = 0;
    Vector4 mStack[kMaxStackDepth];
    int32_t mDepth = 0;
};

// The vocabulary's functions; the material data and property functions join them in ZqMaterialData.h.
namespace ZqMaterialUtil {
// The tables are constant data; these keep the places of the start-up, resource and shutdown steps.
void Initialize();
void InitializeResources();
void Shutdown();

const ZqMaterialShaderDesc& GetShaderDesc(ZqMaterialShaderType type);
const ZqMaterialLightModelDesc& GetLightModelDesc(ZqMaterialLightModelType type);
const ZqMaterialPassDesc& GetPassDesc(ZqMaterialPassType type);
const ZqMaterialBlendModeDesc& GetBlendModeDesc(ZqMaterialBlendModeType type);
const ZqMaterialChannelDesc& GetChannelDesc(ZqMaterialChannelType type);
const ZqMaterialTextureDesc& GetTextureDesc(ZqMaterialTextureType type);
const ZqMaterialPropertyDesc& GetPropertyDesc(ZqMaterialPropertyType type);
const ZqMaterialTexturePropertyDesc& GetTexturePropertyDesc(ZqMaterialTexturePropertyType type);
const ZqMaterialOptionalPropertyDesc& GetOptionalPropertyDesc(ZqMaterialOptionalPropertyType type);
const ZqMaterialChannelFormatDesc& GetChannelFormatDesc(ZqMaterialChannelFormatType type);
const ZqMaterialValueDesc& GetValueDesc(ZqMaterialValueType type);
const ZqMaterialShaderInputDesc& GetShaderInputDesc(ZqMaterialShaderInput input);
const ZqMaterialTransform2DDesc& GetTransform2DDesc(ZqMaterialTransform2DComponent component);

int32_t GetEffectParameterClass(ZqMaterialValueType type);
// The class of a blend mode; Opaque for any value outside -1 to 14.
ZqMaterialBlendModeType GetMaterialBlendMode(ZqBlendMode mode);
ZqMaterialBlendModeType EnableAlphaBlend(ZqMaterialBlendModeType type, const ZqMaterialBlendModes& modes);
// The key of `text` under a base name: the base's text, " - " and `text`. Owner keys of material instances
// and the mesh's property keys (ZqMeshUtil::GetFullAttributeName) follow this rule.
Symbol GetFullAttributeName(const Symbol& base, const char* text);
// base's text, a blank and the component's display name.
Symbol GetTransform2DParameter(const Symbol& base, ZqMaterialTransform2DComponent component);
int FindChannelByName(const char* name);
int FindChannelBySemantic(const char* semantic);
int FindShaderInputBySemantic(const char* semantic);
// "half3" and so on; "ZqMaterialChannels" for Channels; "" for other combinations.
const char* GetTypeName(ZqMaterialValueType type, ZqMaterialPrecisionType precision);
ZqMaterialValueType GetMaterialTypeForSize(unsigned components);
ZqMaterialValueType GetMaterialTypeForClass(const MetaClassDescription* type);
ZqMaterialValueType GetSwizzleResultType(const ZqMaterialSwizzleParams& swizzle);
ZqMaterialValueType GetSwizzleReferenceType(const ZqMaterialSwizzleParams& swizzle);
// For swizzles of Zero and One only: writes the constant into value and returns its type, -1 otherwise.
ZqMaterialValueType GetSwizzleConstantValue(Vector4& value, const ZqMaterialSwizzleParams& swizzle);
ZqMaterialSwizzleParams GetDefaultSwizzleForType(ZqMaterialValueType type);
bool IsSwizzleValidForType(ZqMaterialSwizzleType swizzle, ZqMaterialValueType type);
// The 13 component values, in component order.
void BuildTransform2DMatrix(TextureMatrix& matrix, const float* values);

// Runs the pre-shader program of `size` bytes at `program` (ZqMaterialPreShader.cpp). On the end
// instruction the top vector, if any, is popped into result. A malformed program (stack overflow or
// underflow, a scalar read past mScalarCount, an operand or a step past the end) stops with result
// unchanged and returns false.
bool EvaluatePreShader(Vector4& result, ZqMaterialPreShaderContext& context,
                              const ZqMaterialPreShaderParams& params, const void* program, uint32_t size);
}  // namespace ZqMaterialUtil
