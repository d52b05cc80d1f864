#include "mesh/Light.h"

#include <cmath>
#include <cstring>

#include "foundation/EngineConstants.h"
#include "foundation/memory/MemoryPools.h"
#include "mesh/LightGroup.h"
#include "reflection/Callbacks.h"
#include "reflection/MetaDescribe.h"
#include "reflection/ObjData.h"
#include "render/RenderDevice.h"
#include "scene/Agent.h"
#include "scene/AgentModules.h"
#include "scene/Scene.h"

GPool* const LightInstance::smMyGPool = &MemoryPools::GetClassPool(MemoryPools::eLightInstance);
static_assert(sizeof(LightInstance) <= MemoryPools::kLightInstanceBlockSize,
              "the LightInstance pool's blocks must hold a light");

namespace {

// The module's keys, in the order the defaults file lists them.
const char* const kLtKeyColor = "Light Color";
const char* const kLtKeyColorDark = "Light Color Dark";
const char* const kLtKeyIntensity = "Light Intensity";
const char* const kLtKeyIntensityDiffuse = "Light Intensity Diffuse";
const char* const kLtKeyIntensitySpecular = "Light Intensity Specular";
const char* const kLtKeyMaxDistance = "Light Max Distance";
const char* const kLtKeyMinDistance = "Light Min Distance";
const char* const kLtKeyShadowMaxDistance = "Light Shadow Max Distance";
const char* const kLtKeyShadowDistanceFalloff = "Light Shadow Distance Falloff";
const char* const kLtKeyShadowCascades = "Light Shadow Cascades";
const char* const kLtKeyShadowBias = "Light Shadow Bias";
const char* const kLtKeyDimmer = "Light Dimmer";
const char* const kLtKeyColorCorrection = "Light Color Correction";
const char* const kLtKeyToonPriority = "Light Toon Priority";
const char* const kLtKeyToonOpacity = "Light Toon Opacity";
const char* const kLtKeyType = "Light Type";
const char* const kLtKeyKeyLight = "Light Key Light";
const char* const kLtKeyGroups = "Light Groups";
const char* const kLtKeyDynamicOnLightMap = "Dynamic on LightMap";
const char* const kLtKeyTurnedOn = "Light Turned On";
const char* const kLtKeyWrapAround = "Light Wrap Around";
const char* const kLtKeySpotInnerRadius = "Light Spot Inner Radius";
const char* const kLtKeySpotOuterRadius = "Light Spot Outer Radius";
const char* const kLtKeySpotTexture = "Light Spot Texture";
const char* const kLtKeySpotAlphaMode = "Light Spot Alpha Mode";
const char* const kLtKeySpotAlpha = "Light Spot Alpha";
const char* const kLtKeyRenderLayer = "Light Render Layer";
const char* const kLtKeySpotTranslate = "Light Spot Texture Translate";
const char* const kLtKeySpotScale = "Light Spot Texture Scale";
const char* const kLtKeySpotShear = "Light Spot Texture Shear";
const char* const kLtKeySpotShearOrigin = "Light Spot Texture Shear Origin";
const char* const kLtKeySpotRotate = "Light Spot Texture Rotate";
const char* const kLtKeySpotRotateOrigin = "Light Spot Texture Rotate Origin";
const char* const kLtKeyAmbientOcclusion = "Light Ambient Occlusion";
const char* const kLtKeyRimIntensity = "Light Rim Intensity";
const char* const kLtKeyRimWrapAround = "Light Rim Wrap Around";
const char* const kLtKeyRimOcclusion = "Light Rim Occlusion";
const char* const kLtKeyStatic = "Light Static";

template <class Arg>
void LtBind(PropertySet* props, LightInstance* light, const char* key, void (LightInstance::*setter)(Arg)) {
    props->AddCallbackBase(Symbol(key), new MethodOptimizedImpl<LightInstance, void(Arg)>(light, setter), true);
}

bool LtSame(const Color& a, const Color& b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

float LtWrapFloor() {
    const uint32_t bits = 0xBF7FFFEFu;  // -0.999999
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

bool LtHasBit(uint32_t mask, int32_t type) { return type >= 0 && type < 32 && ((mask >> type) & 1u) != 0; }

}  // namespace

// --- The module ---

void Light::FillModuleDefaults(PropertySet& d) {
    d.SetKeyValue<Color>(Symbol(kLtKeyColor), Color(1.0f, 1.0f, 1.0f, 1.0f));
    d.SetKeyValue<Color>(Symbol(kLtKeyColorDark), Color(0.0f, 0.0f, 0.0f, 1.0f));
    d.SetKeyValue<float>(Symbol(kLtKeyIntensity), 1.0f);
    d.SetKeyValue<float>(Symbol(kLtKeyIntensityDiffuse), 1.0f);
    d.SetKeyValue<float>(Symbol(kLtKeyIntensitySpecular), 1.0f);
    d.SetKeyValue<float>(Symbol(kLtKeyMaxDistance), 2.0f);
    d.SetKeyValue<float>(Symbol(kLtKeyMinDistance), 0.01f);
    d.SetKeyValue<float>(Symbol(kLtKeyShadowMaxDistance), 100.0f);
    d.SetKeyValue<float>(Symbol(kLtKeyShadowDistanceFalloff), 0.05f);
    d.SetKeyValue<int32_t>(Symbol(kLtKeyShadowCascades), 1);
    d.SetKeyValue<float>(Symbol(kLtKeyShadowBias), 0.2f);
    d.SetKeyValue<float>(Symbol(kLtKeyDimmer), 1.0f);
    d.SetKeyValue<float>(Symbol(kLtKeyColorCorrection), 0.0f);
    d.SetKeyValue<float>(Symbol(kLtKeyToonPriority), 1.0f);
    d.SetKeyValue<float>(Symbol(kLtKeyToonOpacity), 1.0f);
    LightType pointLight;
    pointLight.mLightType = 1;
    d.SetKeyValue<LightType>(Symbol(kLtKeyType), pointLight);
    d.SetKeyValue<bool>(Symbol(kLtKeyKeyLight), false);
    Set<Symbol> groups;
    groups.insert(Symbol("default"));
    d.SetKeyValue<Set<Symbol>>(Symbol(kLtKeyGroups), groups);
    d.SetKeyValue<bool>(Symbol(kLtKeyDynamicOnLightMap), false);
    d.SetKeyValue<bool>(Symbol(kLtKeyTurnedOn), true);
    d.SetKeyValue<float>(Symbol(kLtKeyWrapAround), 0.0f);
    d.SetKeyValue<float>(Symbol(kLtKeySpotInnerRadius), 0.2f);
    d.SetKeyValue<float>(Symbol(kLtKeySpotOuterRadius), 0.9f);
    d.SetKeyValue<Handle<ZqTexture>>(Symbol(kLtKeySpotTexture), Handle<ZqTexture>());
    BlendMode alpha;
    alpha.mVal = 1;
    d.SetKeyValue<BlendMode>(Symbol(kLtKeySpotAlphaMode), alpha);
    d.SetKeyValue<float>(Symbol(kLtKeySpotAlpha), 1.0f);
    d.SetKeyValue<int32_t>(Symbol(kLtKeyRenderLayer), 0);
    d.SetKeyValue<Vector2>(Symbol(kLtKeySpotTranslate), Vector2(0.0f, 0.0f));
    d.SetKeyValue<Vector2>(Symbol(kLtKeySpotScale), Vector2(1.0f, 1.0f));
    d.SetKeyValue<Vector2>(Symbol(kLtKeySpotShear), Vector2(0.0f, 0.0f));
    d.SetKeyValue<Vector2>(Symbol(kLtKeySpotShearOrigin), Vector2(1.0f, 1.0f));
    d.SetKeyValue<float>(Symbol(kLtKeySpotRotate), 0.0f);
    d.SetKeyValue<Vector2>(Symbol(kLtKeySpotRotateOrigin), Vector2(1.0f, 1.0f));
    d.SetKeyValue<float>(Symbol(kLtKeyAmbientOcclusion), 0.0f);
    d.SetKeyValue<float>(Symbol(kLtKeyRimIntensity), 0.0f);
    d.SetKeyValue<float>(Symbol(kLtKeyRimWrapAround), 0.0f);
    d.SetKeyValue<float>(Symbol(kLtKeyRimOcclusion), 0.0f);
    d.SetKeyValue<bool>(Symbol(kLtKeyStatic), false);
}

void Light::CreateModuleProps(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet defaults;
    FillModuleDefaults(defaults);
    AgentModules::GenerateProps(location, kLightPropName, defaults);
}

bool Light::OnSetupAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps) {
    if (!agent || !AgentModules::AgentWantsModule(agent.get(), moduleProps)) return false;
    Node* node = agent->GetNode();
    if (node == nullptr) return false;
    auto* light = new (std::nothrow) LightInstance(agent);
    if (light == nullptr) return false;
    node->AddObjData<LightInstance>(light, Symbol());
    return true;
}

template <>
LightInstance* ObjOwner::GetObjData<LightInstance>(const Symbol& name, bool) {
    return static_cast<LightInstance*>(
        FindObjDataBlind(name, MetaClassDescription_Typed<LightInstance>::GetMetaClassDescription()));
}

template <>
LightInstance* ObjOwner::AddObjData<LightInstance>(LightInstance* object, const Symbol& name) {
    return static_cast<LightInstance*>(
        AddObjDataBlind(object, name, MetaClassDescription_Typed<LightInstance>::GetMetaClassDescription()));
}

// --- The instance ---

void* LightInstance::operator new(size_t size) noexcept {
    if (size > static_cast<size_t>(smMyGPool->GetBlockSize())) return nullptr;
    return smMyGPool->Alloc(static_cast<unsigned long>(size), "LightInstance");
}

void LightInstance::operator delete(void* block) noexcept {
    if (block) smMyGPool->Free(block);
}

LightInstance::LightInstance(Ptr<Agent> agent) : mpAgent(std::move(agent)) {
    PropertySet* props = mpAgent ? mpAgent->GetAgentProps() : nullptr;
    if (props != nullptr) {
        LtBind<const Color&>(props, this, kLtKeyColor, &LightInstance::SetColor);
        LtBind<const Color&>(props, this, kLtKeyColorDark, &LightInstance::SetDarkColor);
        LtBind<float>(props, this, kLtKeyIntensity, &LightInstance::SetIntensity);
        LtBind<float>(props, this, kLtKeyIntensityDiffuse, &LightInstance::SetDiffuseIntensity);
        LtBind<float>(props, this, kLtKeyIntensitySpecular, &LightInstance::SetSpecularIntensity);
        LtBind<float>(props, this, kLtKeyMaxDistance, &LightInstance::SetMaxDistance);
        LtBind<float>(props, this, kLtKeyMinDistance, &LightInstance::SetMinDistance);
        LtBind<float>(props, this, kLtKeyShadowMaxDistance, &LightInstance::SetShadowMaxDistance);
        LtBind<float>(props, this, kLtKeyShadowDistanceFalloff, &LightInstance::SetShadowDistanceFalloff);
        LtBind<int>(props, this, kLtKeyShadowCascades, &LightInstance::SetShadowCascadeCount);
        LtBind<float>(props, this, kLtKeyShadowBias, &LightInstance::SetShadowBias);
        LtBind<float>(props, this, kLtKeyDimmer, &LightInstance::SetDimmer);
        LtBind<float>(props, this, kLtKeyColorCorrection, &LightInstance::SetColorCorrection);
        LtBind<float>(props, this, kLtKeyToonPriority, &LightInstance::SetToonPriority);
        LtBind<float>(props, this, kLtKeyToonOpacity, &LightInstance::SetToonOpacity);
        LtBind<LightType>(props, this, kLtKeyType, &LightInstance::SetLightType);
        LtBind<bool>(props, this, kLtKeyKeyLight, &LightInstance::SetKeyLight);
        LtBind<Set<Symbol>&>(props, this, kLtKeyGroups, &LightInstance::SetLightGroups);
        LtBind<bool>(props, this, kLtKeyDynamicOnLightMap, &LightInstance::SetDynamicOnLightMap);
        LtBind<bool>(props, this, kLtKeyTurnedOn, &LightInstance::SetOnOff);
        LtBind<float>(props, this, kLtKeyWrapAround, &LightInstance::SetWrapAround);
        LtBind<float>(props, this, kLtKeySpotInnerRadius, &LightInstance::SetSpotInnerRadius);
        LtBind<float>(props, this, kLtKeySpotOuterRadius, &LightInstance::SetSpotOuterRadius);
        LtBind<Handle<ZqTexture>>(props, this, kLtKeySpotTexture, &LightInstance::SetSpotTexture);
        LtBind<const BlendMode&>(props, this, kLtKeySpotAlphaMode, &LightInstance::SetSpotBlendMode);
        LtBind<float>(props, this, kLtKeySpotAlpha, &LightInstance::SetSpotAlpha);
        LtBind<int>(props, this, kLtKeyRenderLayer, &LightInstance::SetRenderLayer);
        LtBind<Vector2>(props, this, kLtKeySpotTranslate, &LightInstance::SetSpotTextureTranslate);
        LtBind<Vector2>(props, this, kLtKeySpotScale, &LightInstance::SetSpotTextureScale);
        LtBind<Vector2>(props, this, kLtKeySpotShear, &LightInstance::SetSpotTextureShear);
        LtBind<Vector2>(props, this, kLtKeySpotShearOrigin, &LightInstance::SetSpotTextureShearOrigin);
        LtBind<float>(props, this, kLtKeySpotRotate, &LightInstance::SetSpotTextureRotate);
        LtBind<Vector2>(props, this, kLtKeySpotRotateOrigin, &LightInstance::SetSpotTextureRotateOrigin);
        LtBind<float>(props, this, kLtKeyAmbientOcclusion, &LightInstance::SetAmbientOcclusion);
        LtBind<float>(props, this, kLtKeyRimIntensity, &LightInstance::SetRimIntensity);
        LtBind<float>(props, this, kLtKeyRimWrapAround, &LightInstance::SetRimWrapAround);
        LtBind<float>(props, this, kLtKeyRimOcclusion, &LightInstance::SetRimOcclusion);
        LtBind<bool>(props, this, kLtKeyStatic, &LightInstance::SetStatic);
        props->CallAllCallbacks(this);
    }
    if (Scene* scene = GetScene()) scene->AddLightInstance(this);
    if (mpAgent && mpAgent->GetNode() != nullptr) mpAgent->GetNode()->AddListener(this);
}

LightInstance::~LightInstance() {
    if (Scene* scene = GetScene()) scene->RemoveLightInstance(this);
    if (mpAgent) {
        if (PropertySet* props = mpAgent->GetAgentProps()) props->RemoveAllCallbacks(this, Symbol());
    }
    mLightGroupNames.clear();
    mhSpotTexture = Handle<ZqTexture>();
    mpAgent = nullptr;
    RemoveFromNode();
}

Scene* LightInstance::GetScene() const { return mpAgent ? mpAgent->GetScene() : nullptr; }

Symbol LightInstance::GetName() const { return mpAgent ? Symbol(mpAgent->GetName()) : Symbol(); }

#define LT_STORE_DIRTY(field, value, kind) \
    do {                                   \
        if ((field) == (value)) return;    \
        (field) = (value);                 \
        SetDirty(kind);                    \
    } while (0)

void LightInstance::SetColor(const Color& color) {
    if (LtSame(mColor, color)) return;
    mColor = color;
    SetDirty(eLightDirty_Color);
}

void LightInstance::SetDarkColor(const Color& color) {
    if (LtSame(mDarkColor, color)) return;
    mDarkColor = color;
    SetDirty(eLightDirty_Color);
}

void LightInstance::SetIntensity(float v) { LT_STORE_DIRTY(mIntensity, v, eLightDirty_Color); }
void LightInstance::SetDiffuseIntensity(float v) { LT_STORE_DIRTY(mDiffuseIntensity, v, eLightDirty_Color); }
void LightInstance::SetSpecularIntensity(float v) { LT_STORE_DIRTY(mSpecularIntensity, v, eLightDirty_Color); }
void LightInstance::SetMaxDistance(float v) { LT_STORE_DIRTY(mMaxDistance, v, eLightDirty_Influence); }
void LightInstance::SetMinDistance(float v) { LT_STORE_DIRTY(mMinDistance, v, eLightDirty_Influence); }
void LightInstance::SetShadowMaxDistance(float v) { mShadowMaxDistance = v; }
void LightInstance::SetShadowDistanceFalloff(float v) { mShadowDistanceFalloff = v; }
void LightInstance::SetShadowCascadeCount(int v) { mShadowCascadeCount = v < 1 ? 1 : (v > 10 ? 10 : v); }
void LightInstance::SetShadowBias(float v) { mShadowBias = v; }
void LightInstance::SetDimmer(float v) { LT_STORE_DIRTY(mDimmer, v, eLightDirty_Color); }
void LightInstance::SetColorCorrection(float v) { LT_STORE_DIRTY(mColorCorrection, v, eLightDirty_Color); }
void LightInstance::SetToonPriority(float v) { LT_STORE_DIRTY(mToonPriority, v, eLightDirty_Influence); }
void LightInstance::SetToonOpacity(float v) { LT_STORE_DIRTY(mToonOpacity, v, eLightDirty_Color); }

void LightInstance::SetLightType(LightType type) {
    if (mLightType.mLightType == type.mLightType) return;
    mLightType = type;
    SetShadowLayerDirty();
    SetDirty(eLightDirty_Type);
}

void LightInstance::SetKeyLight(bool on) { LT_STORE_DIRTY(mbKeyLight, on, eLightDirty_Influence); }

void LightInstance::SetLightGroups(Set<Symbol>& groups) {
    Scene* scene = GetScene();
    if (scene != nullptr) {
        for (const Symbol& name : mLightGroupNames)
            if (SceneLightGroup* group = scene->GetLightGroup(name, false)) group->RemoveLight(this);
        for (const Symbol& name : groups) scene->GetLightGroup(name, true)->AddLight(this);
    }
    if (&groups != &mLightGroupNames) mLightGroupNames = groups;
    SetShadowLayerDirty();
}

void LightInstance::SetDynamicOnLightMap(bool on) { LT_STORE_DIRTY(mbDynamicOnLightMap, on, eLightDirty_Color); }

void LightInstance::SetOnOff(bool on) {
    if (mbOn == on) return;
    mbOn = on;
    SetDirty(eLightDirty_Type);
    SetShadowLayerDirty();
}

void LightInstance::SetWrapAround(float v) {
    const float floor = LtWrapFloor();
    if (!(v >= floor)) v = floor;
    LT_STORE_DIRTY(mWrapAround, v, eLightDirty_Color);
}

void LightInstance::SetSpotInnerRadius(float v) { LT_STORE_DIRTY(mSpotInnerRadius, v, eLightDirty_Color); }
void LightInstance::SetSpotOuterRadius(float v) { LT_STORE_DIRTY(mSpotOuterRadius, v, eLightDirty_Color); }
void LightInstance::SetSpotTexture(Handle<ZqTexture> texture) { mhSpotTexture = texture; }
void LightInstance::SetSpotBlendMode(const BlendMode& mode) { mSpotBlendMode.mVal = mode.mVal; }
void LightInstance::SetSpotAlpha(float v) { mSpotAlpha = v; }
void LightInstance::SetRenderLayer(int layer) { mRenderLayer = layer; }
void LightInstance::SetSpotTextureTranslate(Vector2 v) { mSpotTextureTranslate = v; }
void LightInstance::SetSpotTextureScale(Vector2 v) { mSpotTextureScale = v; }
void LightInstance::SetSpotTextureShear(Vector2 v) { mSpotTextureShear = v; }
void LightInstance::SetSpotTextureShearOrigin(Vector2 v) { mSpotTextureShearOrigin = v; }
void LightInstance::SetSpotTextureRotate(float v) { mSpotTextureRotate = v; }
void LightInstance::SetSpotTextureRotateOrigin(Vector2 v) { mSpotTextureRotateOrigin = v; }
void LightInstance::SetAmbientOcclusion(float v) { LT_STORE_DIRTY(mAmbientOcclusion, v, eLightDirty_Color); }
void LightInstance::SetRimIntensity(float v) { LT_STORE_DIRTY(mRimIntensity, v, eLightDirty_Color); }
void LightInstance::SetRimWrapAround(float v) { LT_STORE_DIRTY(mRimWrapAround, v, eLightDirty_Color); }
void LightInstance::SetRimOcclusion(float v) { LT_STORE_DIRTY(mRimOcclusion, v, eLightDirty_Color); }
void LightInstance::SetStatic(bool on) { LT_STORE_DIRTY(mbStatic, on, eLightDirty_Influence); }

#undef LT_STORE_DIRTY

void LightInstance::_UpdateFinalColor() {
    Color dark = mDarkColor;
    Color color = mColor;
    if (RenderDevice::mRenderPrefs.mbGammaCorrect) {
        dark.GammaToLinear();
        color.GammaToLinear();
    }
    mFinalColor.r = ((color.r - dark.r) * mDimmer + dark.r) * mIntensity;
    mFinalColor.g = ((color.g - dark.g) * mDimmer + dark.g) * mIntensity;
    mFinalColor.b = ((color.b - dark.b) * mDimmer + dark.b) * mIntensity;
    mFinalColor.a = mColorCorrection;
}

void LightInstance::SetDirty(int kind) {
    if (kind > 0) _UpdateFinalColor();
    Scene* scene = GetScene();
    if (scene == nullptr) return;
    for (const Symbol& name : mLightGroupNames)
        if (auto* group = dynamic_cast<LightGroup*>(scene->GetLightGroup(name, false)))
            group->SetDirty(static_cast<LightDirtyType>(kind), this);
}

void LightInstance::SetShadowLayerDirty() {
    if (Scene* scene = GetScene()) scene->SetShadowLayerDirty();
}

Vector3 LightInstance::GetWorldPosition() const {
    const bool positional = LtHasBit(0x5F6u, mLightType.mLightType);
    const bool directional = LtHasBit(0x209u, mLightType.mLightType);
    if (!positional && !directional) return Vector3(0.0f, 0.0f, 0.0f);
    if (mbTransformDirty) {
        Node* node = mpAgent ? mpAgent->GetNode() : nullptr;
        if (node != nullptr) mCachedWorldTransform = node->GetWorldTransform();
        mbTransformDirty = false;
    }
    if (positional) return mCachedWorldTransform.mTrans;
    return mCachedWorldTransform.mTrans - GetDirection() * 1000.0f;
}

Vector3 LightInstance::GetDirection() const {
    Node* node = mpAgent ? mpAgent->GetNode() : nullptr;
    const Vector3 forward(0.0f, 0.0f, 1.0f);
    if (node == nullptr) return forward;
    return forward * node->GetWorldTransform().mRot;
}

bool LightInstance::IsShadowLight() const {
    const int32_t t = mLightType.mLightType;
    return t == 3 || t == 4 || t == 5 || t == 6 || t == 9;
}

bool LightInstance::IsContributingShadowLight() const { return IsShadowLight() && mbOn; }

void LightInstance::OnTransformChanged() {
    mbTransformDirty = true;
    SetDirty(eLightDirty_Influence);
}

void LightInstance::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<LightInstance>(
        d, {}, META_MEMBER(LightInstance, mpAgent, 0), META_MEMBER(LightInstance, mColor, 0),
        META_MEMBER(LightInstance, mIntensity, 0), META_MEMBER(LightInstance, mDiffuseIntensity, 0),
        META_MEMBER(LightInstance, mSpecularIntensity, 0), META_MEMBER(LightInstance, mMaxDistance, 0),
        META_MEMBER(LightInstance, mDimmer, 0), META_MEMBER(LightInstance, mColorCorrection, 0),
        META_MEMBER(LightInstance, mLightType, 0),
        MetaMemberSpec{"mGroups", META_MEMBER_OFFSET(LightInstance, mLightGroupNames), 0u,
                       &MetaClassDescription_Typed<Set<Symbol>>::GetMetaClassDescription},
        META_MEMBER(LightInstance, mbDynamicOnLightMap, 0));
}

namespace {

[[maybe_unused]] const bool LtLightHooksFilled =
    (AgentModules::spLightSetup = +[](Ptr<Agent>& agent, Handle<PropertySet>& props) { Light::OnSetupAgent(agent, props); },
     AgentModules::spLightPropsWriter = &Light::CreateModuleProps, true);

}  // namespace
