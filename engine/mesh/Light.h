#pragma once

#include <cstddef>
#include <new>

#include "foundation/math/Color.h"
#include "foundation/math/Node.h"
#include "foundation/math/Transform.h"
#include "foundation/math/Vector.h"
#include "foundation/memory/Ptr.h"
#include "mesh/LightType.h"
#include "particles/BlendMode.h"
#include "reflection/properties/PropertySet.h"
#include "render/ZqEffectLightsUtil.h"
#include "render/ZqTexture.h"
#include "resource/HandleBase.h"
#include "scene/SceneRenderRegistry.h"

class Agent;
class GPool;
class ResourceConcreteLocation;

// The kind of a light change, passed from a light to its groups and on to their light-group instances.
// Any kind above 0 recomputes the light's final colour; a kind above 2 also makes the group's light-type
// summary stale and the scene's shadow layers dirty.
enum LightDirtyType : int {
    eLightDirty_Color = 1,      // what the light looks like: colour, intensity, spot and rim settings
    eLightDirty_Influence = 2,  // what it reaches: position, ranges, key light, static, toon priority
    eLightDirty_Type = 3,       // what kind of light it is: type, on or off, group membership
};

// The Light agent module: its default set "module_light.prop" and its set-up, which gives every agent whose
// property set inherits the module one LightInstance (node object data under the empty name).
class Light {
public:
    static void FillModuleDefaults(PropertySet& defaults);
    static void CreateModuleProps(const Ptr<ResourceConcreteLocation>& location);
    // Reports whether it created an instance.
    static bool OnSetupAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps);
};

// One light of a scene: mirrors the light keys of its agent's property set, keeps the final colour and
// tells its light groups what changed. Main thread only.
class LightInstance : public SceneLightInstance, public NodeListener, public ZqEffectLightSource {
public:
    static constexpr char kMetaTypeName[] = "LightInstance";
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
    // The "LightInstance" class pool.
    static GPool* const smMyGPool;

    // Registers one callback per light key on the agent's property set, runs them all once (the light joins
    // its groups there), joins the scene's light list and listens to the agent's node.
    explicit LightInstance(Ptr<Agent> agent);
    LightInstance(const LightInstance&) = delete;
    LightInstance& operator=(const LightInstance&) = delete;
    ~LightInstance() override;

    static void* operator new(size_t size) noexcept;
    static void* operator new(size_t size, const std::nothrow_t&) noexcept { return operator new(size); }
    static void* operator new(size_t, void* place) noexcept { return place; }
    static void operator delete(void* block) noexcept;
    static void operator delete(void* block, const std::nothrow_t&) noexcept { operator delete(block); }
    static void operator delete(void*, void*) noexcept {}

    // The key setters. "store, dirty n": a different value is stored, then SetDirty(n); equal values do
    // nothing. The spot texture, blend mode, alpha, render layer, transform keys, cascades and bias store
    // without comparing and report nothing; the shadow distances store and report nothing.
    void SetColor(const Color& color);
    void SetDarkColor(const Color& color);
    void SetIntensity(float value);
    void SetDiffuseIntensity(float value);
    void SetSpecularIntensity(float value);
    void SetMaxDistance(float value);
    void SetMinDistance(float value);
    void SetShadowMaxDistance(float value);
    void SetShadowDistanceFalloff(float value);
    // Clamped to 1 .. 10.
    void SetShadowCascadeCount(int value);
    void SetShadowBias(float value);
    void SetDimmer(float value);
    void SetColorCorrection(float value);
    void SetToonPriority(float value);
    void SetToonOpacity(float value);
    // Marks the scene's shadow layers dirty, then SetDirty(3).
    void SetLightType(LightType type);
    void SetKeyLight(bool on);
    // Leaves every current group, joins every named one (creating it; a group in both sets is left and
    // joined again, moving the light to the end of its list), keeps the names, dirties the shadow layers.
    void SetLightGroups(Set<Symbol>& groups);
    void SetDynamicOnLightMap(bool on);
    // SetDirty(3), then marks the scene's shadow layers dirty.
    void SetOnOff(bool on);
    // Raised to at least -0.999999 first.
    void SetWrapAround(float value);
    void SetSpotInnerRadius(float value);
    void SetSpotOuterRadius(float value);
    void SetSpotTexture(Handle<ZqTexture> texture);
    void SetSpotBlendMode(const BlendMode& mode);
    void SetSpotAlpha(float value);
    void SetRenderLayer(int layer);
    void SetSpotTextureTranslate(Vector2 value);
    void SetSpotTextureScale(Vector2 value);
    void SetSpotTextureShear(Vector2 value);
    void SetSpotTextureShearOrigin(Vector2 value);
    void SetSpotTextureRotate(float value);
    void SetSpotTextureRotateOrigin(Vector2 value);
    void SetAmbientOcclusion(float value);
    void SetRimIntensity(float value);
    void SetRimWrapAround(float value);
    void SetRimOcclusion(float value);
    void SetStatic(bool on);

    // A kind above 0 recomputes the final colour; then every existing group the light names is told
    // (LightGroup::SetDirty), groups that do not exist are not made.
    void SetDirty(int kind) override;
    void SetShadowLayerDirty();
    // Recomputes mFinalColor: ((colour - dark) * dimmer + dark) * intensity, in linear space when "Gamma
    // Correct" is on; the alpha is the colour correction.
    void _UpdateFinalColor();

    // The node's position for positional types, 1000 units behind along the direction for directional ones,
    // (0, 0, 0) for any other type value. Refreshes the cached world transform when stale.
    Vector3 GetWorldPosition() const override;
    // The node's world rotation applied to (0, 0, 1).
    Vector3 GetDirection() const override;
    bool IsShadowLight() const;
    bool IsContributingShadowLight() const override;
    Symbol GetName() const;

    // ZqEffectLightSource: what the light-parameter fill reads.
    int32_t GetLightType() const override { return mLightType.mLightType; }
    float GetIntensity() const override { return mIntensity; }
    float GetColorCorrection() const override { return mColorCorrection; }
    float GetDiffuseIntensity() const override { return mDiffuseIntensity; }
    float GetSpecularIntensity() const override { return mSpecularIntensity; }
    float GetRimIntensity() const override { return mRimIntensity; }
    float GetToonOpacity() const override { return mToonOpacity; }
    float GetAmbientOcclusion() const override { return mAmbientOcclusion; }
    float GetMaxDistance() const override { return mMaxDistance; }
    float GetMinDistance() const override { return mMinDistance; }
    float GetWrapAround() const override { return mWrapAround; }
    float GetRimWrapAround() const override { return mRimWrapAround; }
    float GetRimOcclusion() const override { return mRimOcclusion; }
    bool IsKeyLight() const override { return mbKeyLight; }
    bool IsDynamicOnLightMap() const override { return mbDynamicOnLightMap; }
    Color GetEffectiveColor() const override { return mFinalColor; }
    // The node's world transform went stale: the cache is refreshed on the next query; SetDirty(2).
    void OnTransformChanged() override;

    mutable Transform mCachedWorldTransform;
    LightType mLightType;
    float mIntensity = 1.0f;
    float mDimmer = 0.0f;
    float mToonPriority = 1.0f;
    float mToonOpacity = 1.0f;
    float mColorCorrection = 0.0f;
    float mDiffuseIntensity = 1.0f;
    float mSpecularIntensity = 1.0f;
    float mRimIntensity = 0.0f;
    float mAmbientOcclusion = 0.0f;
    int32_t mRenderLayer = 0;
    float mSpotInnerRadius = 0.2f;
    float mSpotOuterRadius = 0.9f;
    float mSpotAlpha = 1.0f;
    Handle<ZqTexture> mhSpotTexture;
    BlendMode mSpotBlendMode;
    Vector2 mSpotTextureTranslate{0.0f, 0.0f};
    Vector2 mSpotTextureScale{0.0f, 0.0f};
    Vector2 mSpotTextureShear{0.0f, 0.0f};
    Vector2 mSpotTextureShearOrigin{0.0f, 0.0f};
    float mSpotTextureRotate = 0.0f;
    Vector2 mSpotTextureRotateOrigin{0.0f, 0.0f};
    bool mbOn = false;
    bool mbDynamicOnLightMap = false;
    bool mbKeyLight = false;
    mutable bool mbTransformDirty = true;
    bool mbStatic = false;
    Ptr<Agent> mpAgent;
    Color mColor{0.0f, 0.0f, 0.0f, 1.0f};
    Color mDarkColor{0.0f, 0.0f, 0.0f, 1.0f};
    Color mFinalColor{0.0f, 0.0f, 0.0f, 1.0f};
    float mMaxDistance = 2.0f;
    float mMinDistance = 1.0f;
    float mWrapAround = 0.0f;
    float mRimWrapAround = 0.0f;
    float mRimOcclusion = 0.0f;
    float mShadowMaxDistance = 0.0f;
    float mShadowDistanceFalloff = 0.0f;
    int32_t mShadowCascadeCount = 1;
    float mShadowBias = 0.0f;
    // The light's group names ("Light Groups", described as mGroups) are the scene base's
    // mLightGroupNames, which the scene reads when the light leaves it.

private:
    Scene* GetScene() const;
};

// The attachment lookup of a light: the entry of LightInstance's description under the name.
template <>
LightInstance* ObjOwner::GetObjData<LightInstance>(const Symbol& name, bool create);
template <>
LightInstance* ObjOwner::AddObjData<LightInstance>(LightInstance* object, const Symbol& name);
