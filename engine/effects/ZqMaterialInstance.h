#pragma once
// The per-object use of a material: a render object (its owner) keeps one ZqMaterialInstance per material it
// draws with. The instance listens to the material's keys (and its nested materials' and the owner's) through
// property callbacks, keeps its own copy of the material's constants for the vertex stage, the pixel stage and
// the pre-shaders, resolves the textures of its eight slots and tells its owner which render state changed.
// Values only mark dirty flags; ZqMaterialUtil::UpdateInstance does the work once per drawn frame. Main thread
// only. docs/materials.md ("Material instances").

#include <cstdint>

#include "containers/BitSetBase.h"
#include "containers/DCArray.h"
#include "effects/ZqMaterialData.h"
#include "effects/ZqMaterialTypes.h"
#include "foundation/math/Color.h"
#include "particles/BlendMode.h"
#include "render/ZqEffectParameterBuffer.h"
#include "render/ZqEffectParameterGroup.h"
#include "resource/HandleBase.h"
#include "scene/LinkedList.h"

class RenderFrameUpdateList;
class RenderObjectInterface;
class RenderTexture;
class ZqTexture;
struct EnumRenderTextureResolution;

// The 13 components of one 2D texture transform, in ZqMaterialTransform2DComponent order.
struct ZqMaterialTransformInstance {
    static constexpr char kMetaTypeName[] = "ZqMaterialTransformInstance";
    float mValues[eMaterialTransform2D_Count] = {};
    // A plain value: no members described; its array registers with it.
    static void InternalGetMetaClassDescription(MetaClassDescription* d);
};

// One of the eight texture slots. The texture bound is the override, else the property texture, else the
// material texture (or the generated toon ramp when the toon shades are above 0); `mpTexture` caches it.
struct ZqMaterialTextureSlot {
    Handle<ZqTexture> mhMaterialTexture;
    Handle<ZqTexture> mhPropertyTexture;
    Handle<ZqTexture> mhOverrideTexture;
    ZqTexture* mpTexture = nullptr;
    BitSetBase<1> mTextureTypes;  // ZqMaterialTextureType set
    int32_t mToonShades = 0;
};

// One stage's constants: floats the owner provides (at least mScalarCount of them) and the position of the
// stage's range, in scalars, in the owner's shared parameter buffer.
struct ZqMaterialInstanceConstants {
    float* mpData = nullptr;
    int32_t mScalarCount = 0;
    int32_t mScalarOffset = 0;
};

struct ZqMaterialInstanceInitializeParams {
    ZqEffectQuality mQuality = eEffectQuality_High;
    bool mbAlphaOverride = false;
};

struct ZqMaterialInstanceUpdateParams {
    Color mOutlineColor{0.0f, 0.0f, 0.0f, 1.0f};
    bool mbUseOutlineColor = false;  // the colour replaces the instance's outline colour every frame
};

class ZqMaterialInstance : public ListNode<ZqMaterialInstance, 0> {
public:
    static constexpr char kMetaTypeName[] = "ZqMaterialInstance";
    static constexpr int kSlotCount = ZqMaterialTexture::kSlotCount;
    // No members described; instances are never copied (they are linked into their material's list).
    static void InternalGetMetaClassDescription(MetaClassDescription* d);

    enum Flag : uint32_t {
        eFlag_Visible = 0x1,
        eFlag_ReceiveShadows = 0x2,
        eFlag_Selected = 0x4,
        eFlag_RimLight = 0x8,
        eFlag_CastShadows = 0x10,
        eFlag_AlphaOverride = 0x20,
        eFlag_Glow = 0x40,
        eFlag_DoubleSided = 0x80,
        eFlag_PreShadersDirty = 0x100,
        eFlag_ConstantsDirty = 0x200,
        eFlag_TexturesDirty = 0x400,
        eFlag_TransformsDirty = 0x800,
        eFlag_BlendModeDirty = 0x1000,
        eFlag_OutlineColorDirty = 0x2000,
    };
    // Which constant array: vertex stage, pixel stage, pre-shader inputs.
    enum Stage { eStage_Vertex = 0, eStage_Pixel = 1, eStage_PreShader = 2 };

    ZqMaterialInstance() = default;
    ZqMaterialInstance(const ZqMaterialInstance&) = delete;
    ZqMaterialInstance& operator=(const ZqMaterialInstance&) = delete;
    // The owner shuts the instance down first; what is still bound is let go here all the same.
    ~ZqMaterialInstance();

    // Callback targets: each does nothing for an unchanged value unless docs/materials.md says otherwise.
    void SetMaterialOverride(const Handle<PropertySet>& material);
    void SetLightGroupKey(const Symbol& key);
    void SetBlendMode(const BlendMode& mode);
    void SetAlphaRef(float value);
    void SetOutlineColor(const Color& color);
    void SetDoubleSided(bool on);
    void SetRimLightEnable(bool on);
    void SetCastShadowsEnable(bool on);
    void SetShadowEnabled(bool on);
    void SetVisible(bool on);
    void SetToonShades(int shades);
    void SetRenderScene(const Symbol& name);
    void SetRenderCamera(const Symbol& name);
    void SetRenderResolution(const EnumRenderTextureResolution& resolution);
    void SetRenderClearColor(const Color& color);
    void SetSelected(bool on);
    void OnTextureDeleted(ZqTexture* texture);

    // Internal steps the function objects call.
    // Writes n floats of parameter `index` of the compiled data into every stage it has an offset in.
    void SetParameter(int index, const float* values, int count);
    void SetTextureFromProperty(int textureIndex, const Handle<ZqTexture>& texture);
    void SetTransformComponent(int transform, int component, float value);
    // The compiled record of the instance's quality, or null while unbound.
    const ZqMaterialCompiledData* GetCompiledData() const;
    ZqMaterialInstanceConstants& GetConstants(Stage stage) { return mConstants[stage]; }
    void MarkOwnerDirty(uint32_t mask);
    // Forgets the slot's resolved texture, leaving the texture's deletion callbacks unless another slot
    // still resolves to it.
    void DropResolvedTexture(int slot);
    // The complement of the light model's excluded features, without rim light unless it is enabled.
    void UpdateAllowedFeatures();

    RenderObjectInterface* mpOwner = nullptr;
    Handle<PropertySet> mhOwnerProperties;
    Handle<PropertySet> mhBaseMaterial;
    Handle<PropertySet> mhMaterial;
    HandleLock<PropertySet> mhLockedMaterial;
    ZqMaterialData* mpMaterialData = nullptr;
    RenderTexture* mpRenderTexture = nullptr;
    Symbol mAttributeName;
    uint32_t mMaterialPasses = 0;
    ZqEffectQuality mQuality = eEffectQuality_None;
    int32_t mLightModel = eMaterialLightModel_Default;
    Symbol mLightGroupKey;
    int32_t mBlendMode = -1;
    int32_t mEffectiveBlendMode = -1;
    Color mOutlineColor{0.0f, 0.0f, 0.0f, 1.0f};
    float mAlphaRef = -1.0f;
    ZqEffectParameterTypes mUsedParameterTypes;
    ZqEffectParameterGroup mParameterGroup;  // initialised by the owner
    ZqEffectParameterCacheRef mMaterialToolBufferRef = kEffectParameterCacheRefNone;
    ZqEffectDynamicFeatures mAllowedDynamicFeatures = ZqEffectDynamicFeatures::All();
    ZqMaterialBlendModes mMaterialBlendModes;
    Symbol mOwnerSymbol;  // kept for the owner
    ZqMaterialTextureSlot mSlots[kSlotCount];
    DCArray<ZqMaterialTransformInstance> mTransforms;
    ZqMaterialInstanceConstants mConstants[3];
    int32_t mOwnerIndex = -1;  // kept for the owner
    int32_t mPrimaryColorSlot = -1;
    float mOwnerBounds[10] = {};  // bounding box and sphere, kept for the owner
    uint32_t mFlags = 0;

private:
    void SetFlag(uint32_t flag, bool on) { mFlags = on ? (mFlags | flag) : (mFlags & ~flag); }
    bool EnsureRenderTexture();
    int ParameterIndex(ZqMaterialPropertyType type) const;
};

// Instance functions (ZqMaterialInstance.cpp).
namespace ZqMaterialUtil {
// Marks the owner of every instance of the material data dirty with the mask.
void SetRenderDirty(const ZqMaterialData& data, unsigned mask);

bool InitializeInstance(ZqMaterialInstance& instance, const ZqMaterialInstanceInitializeParams& params);
void ShutdownInstance(ZqMaterialInstance& instance);
void ResetInstance(ZqMaterialInstance& instance);
void CallAllCallbacks(ZqMaterialInstance& instance);
void ResetTextureInstances(ZqMaterialInstance& instance);
void ClearTextureOverrides(ZqMaterialInstance& instance);
void SetOverrideTextureByName(ZqMaterialInstance& instance, const Handle<ZqTexture>& texture, const Symbol& name);
void SetOverrideTextureByType(ZqMaterialInstance& instance, const Handle<ZqTexture>& texture,
                              ZqMaterialTextureType type);
ZqTexture* GetTexturePtr(ZqMaterialInstance& instance, unsigned slot, RenderFrameUpdateList& list);
void UpdateInstance(ZqMaterialInstance& instance, RenderFrameUpdateList& list, ZqEffectParameterBuffer* buffer,
                    const ZqMaterialInstanceUpdateParams& update, const ZqMaterialPreShaderParams& preShader);
void SetAlphaOverrideEnable(ZqMaterialInstance& instance, bool on);
}  // namespace ZqMaterialUtil
