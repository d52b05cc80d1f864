#pragma once
// Material data: the precompiled description of a material, kept in its property set under the key
// "__ZqMaterialData__", with one compiled record per effect quality, the material's runtime property set,
// and the property keys, readers and requirement queries over material sets. docs/materials.md.

#include <cstdint>

#include "containers/BitSetBase.h"
#include "containers/DCArray.h"
#include "containers/Map.h"
#include "containers/Set.h"
#include "effects/ZqMaterialTypes.h"
#include "foundation/math/Color.h"
#include "foundation/text/BinaryBuffer.h"
#include "foundation/text/String.h"
#include "reflection/Callbacks.h"
#include "reflection/Flags.h"
#include "reflection/MetaOperations.h"
#include "reflection/properties/PropertySet.h"
#include "render/RenderTexture.h"
#include "resource/HandleBase.h"
#include "scene/LinkedList.h"

class ZqTexture;

struct ZqMaterialRuntimeProperty {
    static constexpr char kMetaTypeName[] = "ZqMaterialRuntimeProperty";
    Symbol mName;         // key in the material set
    Symbol mRuntimeName;  // key in the runtime property set
    static void InternalGetMetaClassDescription(MetaClassDescription* d);
};

struct ZqMaterialParameter {
    static constexpr char kMetaTypeName[] = "ZqMaterialParameter";
    Symbol mName;
    int32_t mPropertyType = -1;  // ZqMaterialPropertyType
    int32_t mValueType = -1;     // ZqMaterialValueType
    uint32_t mFlags = 0;
    int32_t mScalarOffset[2] = {-1, -1};
    int32_t mPreShaderScalarOffset = -1;
    int32_t mNestedMaterialIndex = -1;
    static void InternalGetMetaClassDescription(MetaClassDescription* d);
};

struct ZqMaterialTexture {
    static constexpr char kMetaTypeName[] = "ZqMaterialTexture";
    static constexpr int32_t kSlotCount = 8;
    Symbol mName;
    Symbol mTextureName;
    Symbol mTextureNameWithoutExtension;
    int32_t mPropertyType = -1;  // ZqMaterialTexturePropertyType
    BitSetBase<1> mTextureTypes;
    uint32_t mFirstParamIndex = 0;
    uint32_t mParamCount = 0;
    int32_t mTextureIndex = -1;  // slot, below kSlotCount
    int32_t mNestedMaterialIndex = -1;
    static void InternalGetMetaClassDescription(MetaClassDescription* d);
};

struct ZqMaterialTransform2D {
    static constexpr char kMetaTypeName[] = "ZqMaterialTransform2D";
    Symbol mParameterPrefix;
    int32_t mScalarOffset0[2] = {-1, -1};  // first matrix row in buffers 0 and 1
    int32_t mScalarOffset1[2] = {-1, -1};  // second row
    int32_t mPreShaderScalarOffset0 = -1;
    int32_t mPreShaderScalarOffset1 = -1;
    int32_t mNestedMaterialIndex = -1;
    static void InternalGetMetaClassDescription(MetaClassDescription* d);
};

struct ZqMaterialNestedMaterial {
    static constexpr char kMetaTypeName[] = "ZqMaterialNestedMaterial";
    Handle<PropertySet> mhMaterial;
    static void InternalGetMetaClassDescription(MetaClassDescription* d);
};

struct ZqMaterialPreShader {
    static constexpr char kMetaTypeName[] = "ZqMaterialPreShader";
    int32_t mValueType = -1;
    int32_t mPreShaderOffset = -1;
    int32_t mScalarParameterOffset[2] = {-1, -1};
    static void InternalGetMetaClassDescription(MetaClassDescription* d);
};

struct ZqMaterialStaticParameter {
    static constexpr char kMetaTypeName[] = "ZqMaterialStaticParameter";
    Symbol mName;
    int32_t mNestedMaterialIndex = -1;
    static void InternalGetMetaClassDescription(MetaClassDescription* d);
};

struct ZqMaterialTextureParam {
    static constexpr char kMetaTypeName[] = "ZqMaterialTextureParam";
    int32_t mParamType = -1;
    int32_t mValueType = -1;
    int32_t mScalarOffset[2] = {-1, -1};
    static void InternalGetMetaClassDescription(MetaClassDescription* d);
};

struct ZqMaterialPassData {
    static constexpr char kMetaTypeName[] = "ZqMaterialPassData";
    int32_t mPassType = 0;   // ZqMaterialPassType
    int32_t mBlendMode = 0;  // ZqMaterialBlendModeType
    uint64_t mMaterialCrc = 0;
    static void InternalGetMetaClassDescription(MetaClassDescription* d);
};

// One texture a material imports (tool data).
struct ZqMaterialTextureImport {
    static constexpr char kMetaTypeName[] = "ZqMaterialTextureImport";
    int32_t mImportType = 0;
    String mTextureName;
    String mImportPath;
    Color mSolidColor{0.0f, 0.0f, 0.0f, 1.0f};
    Handle<ZqTexture> mhTexture;
    Flags mFlags;
    float mScale = 1.0f;
    static void InternalGetMetaClassDescription(MetaClassDescription* d);
};

// The compiled record of one effect quality.
struct ZqMaterialCompiledData {
    static constexpr char kMetaTypeName[] = "ZqMaterialCompiledData";

    DCArray<ZqMaterialParameter> mParameters;
    DCArray<ZqMaterialTexture> mTextures;
    DCArray<ZqMaterialTransform2D> mTransforms;
    DCArray<ZqMaterialNestedMaterial> mNestedMaterials;
    DCArray<ZqMaterialPreShader> mPreShaders;
    DCArray<ZqMaterialStaticParameter> mStaticParameters;
    DCArray<ZqMaterialTextureParam> mTextureParams;
    DCArray<ZqMaterialPassData> mPasses;
    BitSetBase<1> mMaterialBlendModes;
    BitSetBase<1> mMaterialPasses;
    BitSetBase<1> mMaterialChannels;
    BitSetBase<1> mShaderInputs;
    BitSetBase<1> mOptionalPropertyTypes;
    BinaryBuffer mPreShaderBuffer;
    Flags mFlags;
    // Rebuilt after every load: the parameter (texture) index of each property type, -1 for none.
    int32_t mParameterIndexByProperty[eMaterialProperty_Count] = {-1, -1, -1, -1, -1, -1, -1};
    int32_t mTextureIndexByProperty[eMaterialTextureProperty_Count] = {-1};
    uint32_t mParameterBufferScalarSize[2] = {0, 0};
    uint32_t mPreShaderParameterBufferScalarSize = 0;

    static void InternalGetMetaClassDescription(MetaClassDescription* d);
};

class ZqMaterialInstance;

// The material data value of a material set.
class ZqMaterialData {
public:
    static constexpr char kMetaTypeName[] = "ZqMaterialData";

    Symbol mMaterialName;
    Symbol mRuntimePropertiesName;
    Symbol mLegacyRenderTextureProperty;
    Symbol mLegacyBlendModeRuntimeProperty;
    DCArray<ZqMaterialRuntimeProperty> mRuntimeProperties;  // sorted by mName as unsigned 64-bit numbers
    Flags mFlags;
    int32_t mVersion = 0;

    // Run-time state, not reflected.
    PropertySet* mpPropertySet = nullptr;  // the material set holding this value
    HandleLock<PropertySet> mhRuntimeProperties;
    // The instances bound to this data (ZqMaterialInstance.h); a copy starts without any.
    LinkedList<ZqMaterialInstance, 0> mInstances;
    int32_t mCachedLightModel = -1;
    int32_t mCachedNormalSpace = 0;
    int32_t mCachedBlendMode = -1;
    ZqMaterialCompiledData mCompiledData[eEffectQuality_Count];
    CallbacksBase mCallbacks;

    ZqMaterialData() = default;
    // Shares the set pointer and the runtime set (with a lock of its own); starts without callbacks and
    // without instances.
    ZqMaterialData(const ZqMaterialData& other);
    ZqMaterialData& operator=(const ZqMaterialData&) = delete;
    // Instances still bound are unlinked and lose their data pointer.
    ~ZqMaterialData();

    static void InternalGetMetaClassDescription(MetaClassDescription* d);
    // The members, then the number of compiled records and each record after its quality index. Reading
    // refuses a quality index other than 0 or 1 (0) and validates the records it read.
    META_DECLARE_OPERATION(SerializeAsync);
    // Records the owning set and sets the material up.
    META_DECLARE_OPERATION(SetupPropertyValue);
};

namespace ZqMaterialInternal {
inline constexpr Symbol kPropKeyMaterialData{"__ZqMaterialData__"};
inline constexpr Symbol kPropKeyExpressionTree{"__ZqMaterialExpressionTree__"};
inline constexpr Symbol kPropKeyLegacyParams{"__ZqLegacyMaterialParams__"};
// Bits of a material set's mPropertyFlags.
inline constexpr uint32_t kHasRuntimePropertiesFlag = 0x04000000;
inline constexpr uint32_t kRuntimePropertiesSetFlag = 0x08000000;
// How deep nested-material walks go.
inline constexpr int kMaxNestingDepth = 16;

// Caches the light model, normal space and blend mode and builds the runtime property set.
void SetupMaterialData(ZqMaterialData& data);
// Rebuilds the lookup tables and marks invalid entries of the compiled records with -1 (they are skipped).
void UpdateMaterialDataPropertyIndices(ZqMaterialData& data);
// Flags: 1 overwrite, 2 look the value up through the material set's parents as well.
void AddRuntimeProperty(ZqMaterialData& data, PropertySet* runtime, const Symbol& name, const Symbol& runtimeName,
                        unsigned flags);
bool GetNestedMaterial(const ZqMaterialData*& data, PropertySet*& set, int index, ZqEffectQuality quality);
}  // namespace ZqMaterialInternal

// The render texture's clear colour: a material's "Render Clear Color" default.
inline constexpr Color kRenderTextureDefaultClearColor = RenderTexture::kDefaultClearColor;

enum ZqMaterialQueryType : int32_t {
    eMaterialQuery_Textures = 0,
    eMaterialQuery_TextureProperties = 1,
    eMaterialQuery_Parameters = 2,
    eMaterialQuery_StaticParameters = 3,
};
using ZqMaterialQuery = BitSet<ZqMaterialQueryType, 4, 0>;

// What the materials of a mesh need: passes, channels and shader inputs.
struct ZqMaterialRequirements {
    static constexpr char kMetaTypeName[] = "ZqMaterialRequirements";
    BitSetBase<1> mPasses;
    BitSetBase<1> mChannels;
    BitSetBase<1> mInputs;
    static void InternalGetMetaClassDescription(MetaClassDescription* d);
};

// Material-set functions (ZqMaterialData.cpp, ZqMaterialProperties.cpp).
namespace ZqMaterialUtil {
inline constexpr Symbol kPropKeyLightGroupKey{"Material - Light Group Key"};
inline constexpr Symbol kPropKeyBlendMode{"Material - Blend Mode"};
inline constexpr Symbol kPropKeyVisible{"Material - Visible"};
inline constexpr Symbol kPropKeyLightModel{"Material - Light Model"};
inline constexpr Symbol kPropKeyNormalSpace{"Material - Normal Space"};
inline constexpr Symbol kPropKeyDoubleSided{"Material - Double Sided"};
inline constexpr Symbol kPropKeyRimLightEnable{"Material - Light Rim Enable"};
inline constexpr Symbol kPropKeyCastShadowEnable{"Material - Shadow Cast Enable"};
inline constexpr Symbol kPropKeyAlphaRef{"Material - Alpha Ref"};
inline constexpr Symbol kPropKeyShadowEnable{"Material - Shadow Receive Enable"};
inline constexpr Symbol kPropKeyGlossExponent{"Material - Gloss Exponent"};
inline constexpr Symbol kPropKeyGlowIntensity{"Material - Glow Intensity"};
inline constexpr Symbol kPropKeySpecularPower{"Material - Specular Power"};
inline constexpr Symbol kPropKeyOutlineColor{"Material - Outline Color"};
inline constexpr Symbol kPropKeyOutlineInvertColor{"Material - Outline Invert Color"};
inline constexpr Symbol kPropKeyOutlineZRange{"Material - Outline Z Range"};
inline constexpr Symbol kPropKeyToonTexture{"Material - Toon Texture"};
inline constexpr Symbol kPropKeyToonShades{"Material - Toon Shades"};
inline constexpr char kMaterialPropName[] = "module_material.prop";
ZqMaterialData* GetData(PropertySet& set);
ZqMaterialData* GetData(const Handle<PropertySet>& handle);
ZqMaterialData* GetLocalData(PropertySet& set);
ZqMaterialData* GetLocalData(const Handle<PropertySet>& handle);
// What GetLocalData answers; nothing else.
inline ZqMaterialData* UpdateMaterial(PropertySet& set) { return GetLocalData(set); }
inline ZqMaterialData* UpdateMaterial(const Handle<PropertySet>& handle) { return GetLocalData(handle); }
const Symbol& GetRuntimeProperty(const ZqMaterialData& data, const Symbol& name, bool searchParents);
const Symbol& GetRuntimePropertyFromParents(const ZqMaterialData& data, const Symbol& name);
void GetRuntimePropertyMap(Map<Symbol, Symbol>& map, const ZqMaterialData& data, bool includeParents);
void GetRuntimePropertySets(Set<Handle<PropertySet>>& sets, const ZqMaterialData& data, ZqEffectQuality quality);
const ZqMaterialPassData* FindPass(const ZqMaterialData& data, ZqMaterialPassType pass, ZqEffectQuality quality);
const ZqMaterialTexture* FindTextureByTextureName(const ZqMaterialData& data, const Symbol& textureName,
                                                  ZqEffectQuality quality);
void CopyData(ZqMaterialData& dst, const ZqMaterialData& src);
void ClearData(ZqMaterialData& data);

Handle<PropertySet> GetBaseMaterialProperties();
int32_t GetLightModel(PropertySet& set);
int32_t GetBlendMode(PropertySet& set);
int32_t GetBlendMode(const Handle<PropertySet>& handle);
float GetSpecularGlossExponent(PropertySet& set);
Handle<PropertySet> FindParent(PropertySet& set, const Symbol& name);
void UpdateMaterialRequirements(ZqMaterialRequirements& requirements, const Handle<PropertySet>& material,
                                const ZqEffectQualities& qualities);
void GetProperties(Set<Symbol>& out, PropertySet& set, const ZqMaterialQuery& query);
}  // namespace ZqMaterialUtil
