// Lights: the light module's defaults and key setters, light groups ranking their lights for a sphere,
// and each object's light-group instance choosing its slots.
#include <cstring>
#include <string>

#include "../scene/SceneTestSupport.h"
#include "foundation/EngineConstants.h"
#include "mesh/Light.h"
#include "mesh/LightGroup.h"
#include "mesh/LightGroupInstance.h"
#include "mesh/LightProbe.h"
#include "reflection/MetaClassDescription_Typed.h"
#include "render/RenderDevice.h"
#include "render/ZqEffectLightsUtil.h"

namespace {

PropertySet* gLightDefaultsTarget = nullptr;
String gLightDefaultsName;
void CopyLightDefaults(const Ptr<ResourceConcreteLocation>&, const String& name, const PropertySet& defaults) {
    gLightDefaultsName = name;
    if (gLightDefaultsTarget != nullptr) *gLightDefaultsTarget = defaults;
}

uint32_t BitsOf(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// A scene with the light module set; lights are agents of it, or bare instances placed by hand.
class Lights : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        mSavedPrefs = RenderDevice::mRenderPrefs;
        RenderDevice::mRenderPrefs.mbGammaCorrect = false;
        RenderDevice::mRenderPrefs.mbLegacyLightLimits = false;
        mLightModule = ModuleSet(kLightPropName);
        const AgentModules::GeneratePropsFunction saved = AgentModules::spGenerateProps;
        AgentModules::spGenerateProps = &CopyLightDefaults;
        gLightDefaultsTarget = SetOf(mLightModule);
        Light::CreateModuleProps(nullptr);
        gLightDefaultsTarget = nullptr;
        AgentModules::spGenerateProps = saved;
        InitializeAgentModules();
        mpScene = MakeScene("Room");
    }
    void TearDown() override {
        SceneFixture::TearDown();  // the groups go first: bare lights reach no scene
        for (LightInstance* light : mBare) delete light;
        mBare.clear();
        RenderDevice::mRenderPrefs = mSavedPrefs;
    }

    Ptr<Agent> MakeLightAgent(const char* name) {
        Handle<PropertySet> kind = Cached((std::string(name) + "_kind.prop").c_str());
        SetOf(kind)->AddParent(mLightModule);
        return mpScene->CreateAgent(name, kind);
    }
    static LightInstance* LightOf(const Ptr<Agent>& agent) {
        return agent->GetNode()->GetObjData<LightInstance>(Symbol(), false);
    }
    LightGroup* Group(const char* name) { return dynamic_cast<LightGroup*>(mpScene->GetLightGroup(Symbol(name), true)); }

    // A light without an agent at a fixed position: on, white, point type, range 1 .. 5.
    LightInstance* Bare(LightGroup* group, int type, Vector3 at = Vector3(0, 0, 0)) {
        auto* light = new LightInstance(Ptr<Agent>());
        mBare.push_back(light);
        light->mLightType.mLightType = type;
        light->mbOn = true;
        light->mColor = Color(1, 1, 1, 1);
        light->mDimmer = 1.0f;
        light->mMinDistance = 1.0f;
        light->mMaxDistance = 5.0f;
        light->_UpdateFinalColor();
        light->mCachedWorldTransform.mTrans = at;
        light->mbTransformDirty = false;
        if (group != nullptr) group->AddLight(light);
        return light;
    }

    Handle<PropertySet> mLightModule;
    Scene* mpScene = nullptr;
    std::vector<LightInstance*> mBare;
    RenderDevice::RenderPrefs mSavedPrefs;
};

TEST_F(Lights, TheModuleWritesItsThirtyEightDefaults) {
    EXPECT_EQ(gLightDefaultsName, String("module_light.prop"));
    PropertySet* d = SetOf(mLightModule);
    EXPECT_EQ(d->GetNumKeys(false), 38);
    const struct {
        const char* mpKey;
        float mValue;
    } floats[] = {{"Light Intensity", 1},         {"Light Max Distance", 2},           {"Light Min Distance", 0.01f},
                  {"Light Shadow Bias", 0.2f},    {"Light Shadow Max Distance", 100},  {"Light Dimmer", 1},
                  {"Light Spot Outer Radius", 0.9f}, {"Light Shadow Distance Falloff", 0.05f}};
    for (const auto& f : floats) {
        const float* v = d->GetKeyValuePtr<float>(Symbol(f.mpKey));
        ASSERT_NE(v, nullptr) << f.mpKey;
        EXPECT_EQ(*v, f.mValue) << f.mpKey;
    }
    const Set<Symbol>* groups = d->GetKeyValuePtr<Set<Symbol>>(Symbol("Light Groups"));
    ASSERT_NE(groups, nullptr);
    ASSERT_EQ(groups->size(), 1u);
    EXPECT_EQ(*groups->begin(), Symbol("default"));
    const BlendMode* mode = d->GetKeyValuePtr<BlendMode>(Symbol("Light Spot Alpha Mode"));
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->mVal, 1);
    const LightType* type = d->GetKeyValuePtr<LightType>(Symbol("Light Type"));
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->mLightType, 1);
    const Vector2* scale = d->GetKeyValuePtr<Vector2>(Symbol("Light Spot Texture Scale"));
    ASSERT_NE(scale, nullptr);
    EXPECT_EQ(scale->x, 1.0f);
}

TEST_F(Lights, AnAgentLightFollowsItsKeysAndTellsItsGroups) {
    Ptr<Agent> agent = MakeLightAgent("Lamp");
    LightInstance* light = LightOf(agent);
    ASSERT_NE(light, nullptr);
    LightGroup* group = Group("default");
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(group->ContainsLight(light));
    EXPECT_EQ(light->mLightType.mLightType, 1);
    EXPECT_TRUE(light->mbOn);

    LightGroupInstance instance;
    instance.SetLightGroup(group);
    instance.mbDirty = false;
    PropertySet* props = agent->GetAgentProps();
    props->SetKeyValue<Color>(Symbol("Light Color"), Color(1, 1, 1, 1));  // the value it has
    PropertySet::UpdatePropertyChanges();
    EXPECT_FALSE(instance.mbDirty);

    props->SetKeyValue<Color>(Symbol("Light Color"), Color(1, 0.5f, 0, 1));
    props->SetKeyValue<Color>(Symbol("Light Color Dark"), Color(0, 0, 0, 1));
    props->SetKeyValue<float>(Symbol("Light Dimmer"), 0.5f);
    props->SetKeyValue<float>(Symbol("Light Intensity"), 2.0f);
    props->SetKeyValue<float>(Symbol("Light Color Correction"), 0.25f);
    props->SetKeyValue<float>(Symbol("Light Wrap Around"), -5.0f);
    props->SetKeyValue<int32_t>(Symbol("Light Shadow Cascades"), 25);
    PropertySet::UpdatePropertyChanges();
    EXPECT_TRUE(instance.mbDirty);
    EXPECT_FLOAT_EQ(light->mFinalColor.r, 1.0f);
    EXPECT_FLOAT_EQ(light->mFinalColor.g, 0.5f);
    EXPECT_FLOAT_EQ(light->mFinalColor.b, 0.0f);
    EXPECT_FLOAT_EQ(light->mFinalColor.a, 0.25f);
    EXPECT_EQ(BitsOf(light->mWrapAround), 0xBF7FFFEFu);
    EXPECT_EQ(light->mShadowCascadeCount, 10);

    props->SetKeyValue<float>(Symbol("Light Wrap Around"), 0.5f);
    props->SetKeyValue<int32_t>(Symbol("Light Shadow Cascades"), 0);
    PropertySet::UpdatePropertyChanges();
    EXPECT_EQ(light->mWrapAround, 0.5f);
    EXPECT_EQ(light->mShadowCascadeCount, 1);

    // Moving to another group leaves the first.
    Set<Symbol> other;
    other.insert(Symbol("Hall"));
    props->SetKeyValue<Set<Symbol>>(Symbol("Light Groups"), other);
    PropertySet::UpdatePropertyChanges();
    EXPECT_FALSE(group->ContainsLight(light));
    EXPECT_TRUE(Group("Hall")->ContainsLight(light));
    instance.SetLightGroup(nullptr);
}

TEST_F(Lights, PositionsFollowTheTypeAndTheNode) {
    Ptr<Agent> agent = MakeLightAgent("Sun");
    LightInstance* light = LightOf(agent);
    ASSERT_NE(light, nullptr);
    Node* node = agent->GetNode();
    node->mLocalXform.mTrans = Vector3(1, 2, 3);
    node->Invalidate();
    ExpectNear(light->GetWorldPosition(), 1, 2, 3);  // point light
    light->mLightType.mLightType = 0;
    ExpectNear(light->GetWorldPosition(), 1, 2, 3 - 1000);
    light->mLightType.mLightType = 11;
    ExpectNear(light->GetWorldPosition(), 0, 0, 0);
    light->mLightType.mLightType = 1;

    LightGroupInstance instance;
    instance.SetLightGroup(Group("default"));
    instance.mbDirty = false;
    node->mLocalXform.mTrans = Vector3(4, 0, 0);
    node->Invalidate();
    EXPECT_TRUE(light->mbTransformDirty);
    EXPECT_TRUE(instance.mbDirty);
    ExpectNear(light->GetWorldPosition(), 4, 0, 0);
    EXPECT_FALSE(light->mbTransformDirty);
    instance.SetLightGroup(nullptr);
}

// One group ranks one light for a sphere at the origin.
struct RankCase {
    const char* mpName;
    Vector3 mAt;
    float mRadius;
    float mMin, mMax, mWrap, mSpecular, mIntensity;
    bool mbSelected;
    float mPriority;
};

TEST_F(Lights, GroupsRankPointLightsForASphere) {
    const RankCase cases[] = {
        {"at M + radius", {7, 0, 0}, 2, 1, 5, 0, 1, 1, true, 0.0f},
        {"just beyond", {7.01f, 0, 0}, 2, 1, 5, 0, 1, 1, false, 0},
        {"a hair beyond", {7.0001f, 0, 0}, 2, 1, 5, 0, 1, 1, false, 0},
        // k = 1/4, near = 1 - (3 - 1 - 1)/4 = 0.75, far = 1 - (3 + 1 - 1)/4 = 0.25; w = 1 -> 2 * 0.3125
        {"formula", {3, 0, 0}, 2, 1, 5, 0, 1, 1, true, 0.625f},
        // M - m = 0.005: k = 100; d 1.003, h 0 -> near = far = 1 - 0.003 * 100 = 0.7; w = 0.02 + 1
        {"narrow range", {1.003f, 0, 0}, 0, 1, 1.005f, -0.5f, 1, 2, true, 0.49f * 1.02f},
    };
    for (const RankCase& c : cases) {
        LightGroup* group = Group(c.mpName);
        LightInstance* light = Bare(group, 1, c.mAt);
        light->mMinDistance = c.mMin;
        light->mMaxDistance = c.mMax;
        light->mWrapAround = c.mWrap;
        light->mSpecularIntensity = c.mSpecular;
        light->mIntensity = c.mIntensity;
        LightGroup::SortedLightSet p, d, o;
        LightInstance *ambient = nullptr, *shadow = nullptr, *spec = nullptr;
        group->FindLights(Vector3(0, 0, 0), c.mRadius, nullptr, p, d, o, ambient, shadow, spec);
        ASSERT_EQ(p.size(), c.mbSelected ? 1u : 0u) << c.mpName;
        if (c.mbSelected && c.mPriority > 0) {
            EXPECT_NEAR(p.begin()->mPriority, c.mPriority, 1e-4f) << c.mpName;
        }
        if (std::string(c.mpName) == "formula") {
            p.clear();
            group->FindLights(Vector3(0, 0, 0), c.mRadius, light, p, d, o, ambient, shadow, spec);
            EXPECT_NEAR(p.begin()->mPriority, 6.25f, 1e-4f);
        }
    }
}

TEST_F(Lights, GroupsOrderKeyLightsFirstAndTrimLegacyLimits) {
    LightGroup* group = Group("rank");
    LightInstance* key = Bare(group, 1);
    key->mbKeyLight = true;
    LightInstance* plain = Bare(group, 1);
    LightGroup::SortedLightSet p, d, o;
    p.insert({plain, 5.0f, false});
    p.insert({key, 0.1f, true});
    EXPECT_EQ(p.begin()->mpLight, key);

    RenderDevice::mRenderPrefs.mbLegacyLightLimits = true;
    const struct {
        std::vector<float> mPriorities;
        size_t mLeft;
    } trims[] = {{{9, 5, 3, 3, 3}, 2u}, {{9, 5, 3, 2}, 3u}};
    for (const auto& t : trims) {
        LightGroup* g = Group(t.mPriorities.size() == 5 ? "five" : "four");
        // Priorities come from distance: set them through brightness at the same spot instead.
        for (float prio : t.mPriorities) {
            LightInstance* l = Bare(g, 1, Vector3(0, 0, 0));
            l->mMinDistance = 0;
            l->mMaxDistance = 10;
            l->mSpecularIntensity = 0;
            l->mIntensity = prio - 0.5f;  // w + 0.5 with near = far = 1 -> priority = b + 0.5
            l->mColor = Color(1, 1, 1, 1);
        }
        LightGroup::SortedLightSet pts, dirs, others;
        LightInstance *ambient = nullptr, *shadow = nullptr, *spec = nullptr;
        Bare(g, 0);
        Bare(g, 0);
        Bare(g, 7);
        g->FindLights(Vector3(0, 0, 0), 0, nullptr, pts, dirs, others, ambient, shadow, spec);
        EXPECT_EQ(pts.size(), t.mLeft);
        EXPECT_EQ(dirs.size(), 1u);
        EXPECT_TRUE(others.empty());
    }
}

TEST_F(Lights, GroupsSkipOffAndGoboLightsAndTrackShadowKinds) {
    LightGroup* group = Group("kinds");
    LightInstance* gobo = Bare(group, 5);
    LightInstance* off = Bare(group, 1);
    off->mbOn = false;
    off->mColorCorrection = 0.5f;
    off->_UpdateFinalColor();
    LightInstance* black = Bare(group, 1);
    black->mColor = Color(0, 0, 0, 1);
    black->mColorCorrection = 0.5f;
    black->_UpdateFinalColor();
    LightInstance* ambientNear = Bare(group, 2, Vector3(1, 0, 0));
    Bare(group, 2, Vector3(3, 0, 0));
    LightInstance* sun = Bare(group, 3);
    LightGroup::SortedLightSet p, d, o;
    LightInstance *ambient = nullptr, *shadow = nullptr, *spec = nullptr;
    group->FindLights(Vector3(0, 0, 0), 1, nullptr, p, d, o, ambient, shadow, spec);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p.begin()->mpLight, black);
    EXPECT_EQ(ambient, ambientNear);
    EXPECT_EQ(shadow, sun);
    EXPECT_EQ(spec, nullptr);
    EXPECT_TRUE(group->HasShadowLights());
    (void)gobo;

    // Shadow layers: an off point-shadow light needs none; on, it needs one once something receives.
    LightGroup* shadows = Group("shadows");
    LightInstance* point = Bare(shadows, 4);
    point->mbOn = false;
    shadows->SetDirty(eLightDirty_Type, point);
    EXPECT_FALSE(shadows->NeedToAllocateShadowLayer());
    point->mbOn = true;
    shadows->SetDirty(eLightDirty_Type, point);
    EXPECT_FALSE(shadows->NeedToAllocateShadowLayer());
    auto* receiver = reinterpret_cast<RenderObject_Mesh*>(&point);  // only its address is kept
    shadows->AddRenderObject(eLightGroupMesh_ShadowReceive, receiver);
    EXPECT_TRUE(shadows->NeedToAllocateShadowLayer());
    shadows->RemoveRenderObject(eLightGroupMesh_ShadowReceive, receiver);

    // A light added twice is listed twice; one removal takes both.
    shadows->AddLight(point);
    EXPECT_EQ(shadows->mLightList.size(), 2u);
    shadows->RemoveLight(point);
    EXPECT_FALSE(shadows->ContainsLight(point));
}

// Point candidates for one instance: priorities and key flags as the group ranked them.
struct SlotCase {
    const char* mpName;
    std::vector<std::pair<float, bool>> mCandidates;
    int mSlots;
    float mFourthWeight;
    size_t mSH;
};

TEST_F(Lights, InstancesFillFourSlotsAndFadeTheFourth) {
    const SlotCase cases[] = {
        {"tie at the fourth", {{10, false}, {8, false}, {6, false}, {4, false}, {4, false}}, 4, 1.0f, 1u},
        {"half", {{10, false}, {8, false}, {6, false}, {5, false}, {4, false}}, 4, 0.5f, 1u},
        {"key change", {{10, true}, {9, true}, {8, true}, {7, false}, {3, false}}, 4, 4.0f / 4.1f, 1u},
        {"two lights", {{5, false}, {3, false}}, 2, 0.0f, 0u},
    };
    for (const SlotCase& c : cases) {
        LightGroup* group = Group(c.mpName);
        std::vector<LightInstance*> lights;
        for (const auto& cand : c.mCandidates) {
            LightInstance* l = Bare(group, 1);
            l->mMinDistance = 0;
            l->mMaxDistance = 10;
            l->mSpecularIntensity = 0;
            l->mIntensity = cand.first - 0.5f;  // priority = brightness + 0.5 at the light's own position
            l->mbKeyLight = cand.second;
            lights.push_back(l);
        }
        LightGroupInstance instance;
        instance.SetLightGroup(group);
        instance.FindLights(group, Transform(), 1.0f);
        int filled = 0;
        for (const auto& slot : instance.mPointLights) filled += slot.mpLight != nullptr;
        EXPECT_EQ(filled, c.mSlots) << c.mpName;
        EXPECT_EQ(instance.mSHPointLights.size(), c.mSH) << c.mpName;
        if (c.mSlots == 4) {
            float fourth = 0;
            for (const auto& slot : instance.mPointLights)
                if (slot.mpLight == (c.mFourthWeight == 1.0f ? lights[4] : lights[3])) fourth = slot.mWeight;
            EXPECT_NEAR(fourth, c.mFourthWeight, 1e-5f) << c.mpName;
            if (c.mFourthWeight == 1.0f) {
                EXPECT_EQ(instance.mSHPointLights[0].mpLight, lights[3]);
            }
        } else {
            EXPECT_EQ(instance.mPointLights[0].mpLight, lights[0]);
            EXPECT_EQ(instance.mPointLights[1].mpLight, lights[1]);
            EXPECT_EQ(instance.mPointLights[2].mpLight, nullptr);
        }
        EXPECT_EQ(instance.mPointLights[0].mTimeToBake, LightGroupInstance::kTimeToBakeOnNewLight);
        // The same group again clears the selection and keeps one registration.
        instance.SetLightGroup(group);
        EXPECT_EQ(instance.mPointLights[0].mpLight, nullptr);
        EXPECT_EQ(group->mInstanceCount, 1);
        instance.SetLightGroup(nullptr);
        EXPECT_EQ(group->mInstanceCount, 0);
    }
}

TEST_F(Lights, AnSHLightMovedToASlotStartsANewEntry) {
    LightGroup* group = Group("moves");
    LightInstance* l = Bare(group, 1);
    LightGroupInstance instance;
    instance.SetLightGroup(group);
    instance.mSHPointLights.push_back({l, 9.0f, false});
    instance.FindLights(group, Transform(), 1.0f);
    EXPECT_EQ(instance.mPointLights[0].mpLight, l);
    EXPECT_EQ(instance.mPointLights[0].mTimeToBake, 2.0f);
    EXPECT_TRUE(instance.mSHPointLights.empty());
    // A change of the light raises its countdown; the group dying leaves the instance clear and unlinked.
    group->SetDirty(eLightDirty_Color, l);
    EXPECT_EQ(instance.mPointLights[0].mTimeToBake, 5.0f);
    mpScene->ClearLightGroups();
    EXPECT_EQ(instance.mpLightGroup, nullptr);
    EXPECT_EQ(instance.mPointLights[0].mpLight, nullptr);
}

// The light-parameter fill reads a real selection: the group's light chosen by the instance fills the
// buffer lane of slot 0 (lane 3) with the light's final colour, position and range terms; the list entries
// are registered records without stored members.
TEST_F(Lights, TheLightFillReadsARealInstancesSelection) {
    LightGroup* group = Group("fill");
    LightInstance* light = Bare(group, 1, Vector3(0, 0, 1));
    light->mColor = Color(1.0f, 0.5f, 0.25f, 1.0f);
    light->mMinDistance = 2.0f;
    light->mMaxDistance = 10.0f;
    light->_UpdateFinalColor();
    Bare(group, 1, Vector3(40, 0, 0));  // out of range: not selected
    LightGroupInstance instance;
    instance.SetLightGroup(group);
    instance.FindLights(group, Transform(), 1.0f);
    ASSERT_EQ(instance.mPointLights[0].mpLight, light);

    ZqEffectParameter_BufferLights b;
    ZqEffectDynamicFeatures features;
    ZqEffectLightsUtil::SetLights(b, features, instance, ZqEffectLightParams());
    for (int lane = 0; lane < 3; ++lane) {
        EXPECT_EQ(b.sLightColorR[lane], 0.0f) << lane;
        EXPECT_EQ(b.sLightPositionX[lane], 0.0f) << lane;
    }
    EXPECT_EQ(b.sLightColorR[3], 1.0f);
    EXPECT_EQ(b.sLightColorG[3], 0.5f);
    EXPECT_EQ(b.sLightColorB[3], 0.25f);
    EXPECT_EQ(b.sLightPositionZ[3], 1.0f);
    EXPECT_FLOAT_EQ(b.sLightMinDistance[3], 1.25f);
    EXPECT_FLOAT_EQ(b.sLightInvDeltaDistance[3], -0.125f);
    EXPECT_TRUE(features.Test(eEffectFeature_VAR_DIFFUSE_LIGHT));
    EXPECT_FALSE(features.Test(eEffectFeature_VAR_SH));
    instance.SetLightGroup(nullptr);

    const MetaClassDescription* entry =
        MetaClassDescription_Typed<LightGroupInstance::SHLightEntry>::GetMetaClassDescription();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->mpFirstMember, nullptr);
    auto* fresh = static_cast<LightGroupInstance::SHLightEntry*>(entry->New());
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->mpLight, nullptr);
    EXPECT_EQ(fresh->mTimeToBake, 0.0f);
    entry->Delete(fresh);
}

TEST_F(Lights, ProbeModulesJoinTheSceneManagerUntilItGoes) {
    Handle<PropertySet> module = ModuleSet(kLightProbePropName);
    LightProbe::FillModuleDefaults(*SetOf(module));
    InitializeAgentModules();
    Handle<PropertySet> kind = Cached("probe_kind.prop");
    SetOf(kind)->AddParent(module);
    Ptr<Agent> agent = mpScene->CreateAgent("Probe", kind);
    LightProbe* probe = agent->GetNode()->GetObjData<LightProbe>(Symbol(), false);
    ASSERT_NE(probe, nullptr);
    ExpectNear(probe->mExtentsMin, -1, -1, -1);
    ExpectNear(probe->mExtentsMax, 1, 1, 1);
    auto* manager = dynamic_cast<LightManager*>(mpScene->GetLightManager());
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->mProbeCount, 1);
    EXPECT_EQ(manager->mpFirstProbe, probe);
    agent->GetAgentProps()->SetKeyValue<bool>(Symbol("LightProbe - Enable Probes"), true);
    PropertySet::UpdatePropertyChanges();
    EXPECT_TRUE(probe->mbEnableProbes);

    LightProbe second;
    manager->AddLightProbe(&second);
    second.mpLightManager = manager;
    manager->RemoveLightProbe(probe);
    probe->mpLightManager = nullptr;
    EXPECT_EQ(manager->mpFirstProbe, &second);
    EXPECT_EQ(manager->mProbeCount, 1);
    second.Shutdown();
    EXPECT_EQ(manager->mProbeCount, 0);
    EXPECT_EQ(manager->mpLastProbe, nullptr);
}

}  // namespace
