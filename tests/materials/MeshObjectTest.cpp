// Mesh objects: the Renderable module's defaults and set-up, the object's key setters, and what its
// destruction leaves behind.
#include <cmath>
#include <limits>
#include <string>

#include "../scene/SceneTestSupport.h"
#include "effects/ZqMaterialInstance.h"
#include "foundation/EngineConstants.h"
#include "mesh/D3DMesh.h"
#include "mesh/Light.h"
#include "mesh/LightGroup.h"
#include "mesh/RenderObject_Mesh.h"
#include "mesh/Renderable.h"
#include "render/RenderDevice.h"
#include "skeleton/SkeletonInstance.h"

namespace {

PropertySet* gMeshDefaultsTarget = nullptr;
String gMeshDefaultsName;
void CopyMeshDefaults(const Ptr<ResourceConcreteLocation>&, const String& name, const PropertySet& defaults) {
    gMeshDefaultsName = name;
    if (gMeshDefaultsTarget != nullptr) *gMeshDefaultsTarget = defaults;
}

// Stands in for the skeleton module: agents named "Skinned..." get a skeleton instance.
void GiveSkeleton(Ptr<Agent>& agent, Handle<PropertySet>&) {
    if (agent && agent->GetName().rfind("Skinned", 0) == 0)
        agent->GetNode()->GetObjData<SkeletonInstance>(Symbol(), true);
}

constexpr int kSkeletonRow = 4;
[[maybe_unused]] constexpr int kRenderableRow = 5;

int CountCallbacks(const PropertySet* set) {
    int n = 0;
    for (const PropertySet::KeyCallbacks* node = set->GetKeyCallbacksList().mpFirst; node != nullptr;
         node = node->mpNext)
        n += node->mCallbacks.GetNumCallbacks();
    return n;
}

// A scene with the Renderable module set; its objects are made by the module for agents that inherit it.
class MeshObjects : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        mModule = ModuleSet(kRenderablePropName);
        mChorecorder = ModuleSet(kChorecorderModulePropName);  // a parent is only added when it can be had
        const AgentModules::GeneratePropsFunction saved = AgentModules::spGenerateProps;
        AgentModules::spGenerateProps = &CopyMeshDefaults;
        gMeshDefaultsTarget = SetOf(mModule);
        Renderable::CreateModuleProps(nullptr);
        gMeshDefaultsTarget = nullptr;
        AgentModules::spGenerateProps = saved;
        InitializeAgentModules();
        AgentModules::SetSetupFunction(kSkeletonRow, &GiveSkeleton);
        mpScene = MakeScene("Room");
    }

    // An agent whose class set inherits the module through `depth` sets (0: not at all).
    Ptr<Agent> MakeAgent(const char* name, int depth = 1) {
        Handle<PropertySet> kind = Cached((std::string(name) + "_kind.prop").c_str());
        Handle<PropertySet> parent = mModule;
        for (int i = 1; i < depth; ++i) {
            Handle<PropertySet> between = Cached((std::string(name) + "_between" + std::to_string(i) + ".prop").c_str());
            SetOf(between)->AddParent(parent);
            parent = between;
        }
        if (depth > 0) SetOf(kind)->AddParent(parent);
        return mpScene->CreateAgent(name, kind);
    }
    static RenderObject_Mesh* MeshOf(const Ptr<Agent>& agent) {
        return agent->GetNode()->GetObjData<RenderObject_Mesh>(Symbol(), false);
    }
    template <class T>
    static void SetKey(const Ptr<Agent>& agent, const Symbol& key, const T& value) {
        agent->GetAgentProps()->SetKeyValue<T>(key, value);
        PropertySet::UpdatePropertyChanges();
    }

    Handle<PropertySet> mModule, mChorecorder;
    Scene* mpScene = nullptr;
};

TEST_F(MeshObjects, TheModuleWritesItsSixtyFiveKeysWithTheirDefaults) {
    EXPECT_EQ(gMeshDefaultsName, String("module_renderable.prop"));
    PropertySet* d = SetOf(mModule);
    EXPECT_EQ(d->GetNumKeys(false), Renderable::kNumModuleKeys);
    ASSERT_EQ(d->GetNumParents(), 1);
    Set<Handle<PropertySet>> parents;
    d->GetParents(parents, false);
    ASSERT_EQ(parents.size(), 1u);
    EXPECT_EQ(parents.begin()->GetObjectName(), Symbol("module_chorecorder.prop"));

    // Every key in the order they are added, with its value type.
    auto type = []<class T>(T*) { return MetaClassDescription_Typed<T>::GetMetaClassDescription(); };
    const MetaClassDescription *b = type((bool*)nullptr), *f = type((float*)nullptr), *s = type((String*)nullptr),
                               *c = type((Color*)nullptr), *y = type((Symbol*)nullptr);
    const struct {
        const char* mpKey;
        const MetaClassDescription* mpType;
    } keys[] = {{"D3D Mesh", type((Handle<D3DMesh>*)nullptr)},
                {"D3D Mesh List", type((DCArray<Handle<D3DMesh>>*)nullptr)},
                {"Camera Facing", b}, {"Camera Facing Type", type((CameraFacingTypes*)nullptr)},
                {"Render Global Scale", f}, {"Render Axis Scale", type((Vector3*)nullptr)},
                {"Render Layer", type((int32_t*)nullptr)}, {"Render Depth Test", b}, {"Render Depth Write", b},
                {"Render Depth Write Alpha", b}, {"Render 3D Alpha", b}, {"Render Vertex Shader", s},
                {"Render Pixel Shader", s}, {"Render Texture Overrides", type((Map<String, String>*)nullptr)},
                {"Render Lighting Groups", type((Map<Symbol, Symbol>*)nullptr)}, {"Render Shadow Cast Group", y},
                {"Render Shadow Receive Group", y}, {"Render Constant Alpha", f}, {"Render Color Write", b},
                {"Render Force As Alpha", b}, {"Render Receive Shadows Intensity", b},
                {"Render Depth Test Function", type((ZTestFunction*)nullptr)},
                {"Render Share Skeleton With Agent", s}, {"Render Cull", b}, {"Cast Shadow", b},
                {"Receive Shadows", b}, {"Receive Shadow Intensity", f}, {"High Quality Shadow", b},
                {"Render Toon Outline", b}, {"Toon Outline Color", c}, {"Override Toon Outline Color", b},
                {"Receive Shadows Decal", b}, {"Receive Shadows Doublesided", b}, {"Fog Override settings", b},
                {"Fog Mesh Enabled", b}, {"Fog Mesh Color", c}, {"Fog Mesh Near Plane", f}, {"Fog Mesh Far Plane", f},
                {"Motion Blur Enabled", b}, {"Render Sorted Alpha Ref", f}, {"Render FX Color Enabled", b},
                {"Render Emission Color", c}, {"Render Color Correction", f}, {"Render Constant Alpha Multiply", f},
                {"Render Ambient Occlusion Lightmap", f}, {"Render Rim Bump Scale", f}, {"Render Static", b},
                {"Render Mask Write", type((EnumRenderMaskWrite*)nullptr)},
                {"Render Mask Test", type((EnumRenderMaskTest*)nullptr)}, {"Render Disable Light Bake", b},
                {"Render Brush Scale", f}, {"Render Brush Near Detail Bias", f}, {"Render Brush Far Detail Bias", f},
                {"Render Brush Scale By Vertex", b}, {"Render Brush Force Enable", b},
                {"Render LightEnv Reflection Enable", b}, {"Render LightEnv Enable", b},
                {"Render LightEnv Intensity", f}, {"Render LightEnv Reflection Intensity", f},
                {"Render LightEnv Node", y}, {"Force Write Linear Depth", b}, {"Render After Post-Effects", b},
                {"Render Auto Focus Enable", b}, {"Render Material Time", f}, {"Render LOD Scale", f}};
    ASSERT_EQ(sizeof(keys) / sizeof(keys[0]), 65u);
    for (const auto& k : keys) EXPECT_EQ(d->GetKeyMetaClassDescription(Symbol(k.mpKey)), k.mpType) << k.mpKey;

    const struct {
        const char* mpKey;
        float mValue;
    } floats[] = {{"Render Global Scale", 1},        {"Render Constant Alpha", -1},     {"Receive Shadow Intensity", 1},
                  {"Fog Mesh Near Plane", 1},        {"Fog Mesh Far Plane", 20},        {"Render Sorted Alpha Ref", 0.5f},
                  {"Render Ambient Occlusion Lightmap", 0.5f}, {"Render LightEnv Intensity", 1}, {"Render LOD Scale", 1}};
    for (const auto& v : floats) EXPECT_EQ(*d->GetKeyValuePtr<float>(Symbol(v.mpKey)), v.mValue) << v.mpKey;
    const char* trueKeys[] = {"Render Depth Test", "Render Depth Write", "Render Color Write", "Render Cull",
                              "Receive Shadows", "Render Toon Outline", "Motion Blur Enabled", "Render FX Color Enabled"};
    for (const char* k : trueKeys) EXPECT_TRUE(*d->GetKeyValuePtr<bool>(Symbol(k))) << k;
    EXPECT_EQ(*d->GetKeyValuePtr<Symbol>(Symbol("Render LightEnv Node")), Symbol("Head"));
    EXPECT_EQ(d->GetKeyValuePtr<ZTestFunction>(Symbol("Render Depth Test Function"))->mZTestType, 4);
    EXPECT_EQ(d->GetKeyValuePtr<EnumRenderMaskWrite>(Symbol("Render Mask Write"))->mVal, 1);
    const Color* fog = d->GetKeyValuePtr<Color>(Symbol("Fog Mesh Color"));
    EXPECT_EQ(fog->r + fog->g + fog->b + fog->a, 4.0f);

    // Generating over an existing file (what the writer merges into it): stored values stay, missing keys are
    // added and a key of another type takes the default's type.
    PropertySet stored;
    Renderable::FillModuleDefaults(stored);
    stored.SetKeyValue<float>(Symbol("Render Global Scale"), 3.0f);
    stored.SetKeyValue<int32_t>(Symbol("Render LOD Scale"), 2);
    stored.RemoveKey(Symbol("Render Cull"));
    ASSERT_TRUE(stored.ImportNewKeysAndUpdateTypes(*d));
    EXPECT_EQ(stored.GetNumKeys(false), Renderable::kNumModuleKeys);
    EXPECT_EQ(*stored.GetKeyValuePtr<float>(Symbol("Render Global Scale")), 3.0f);
    EXPECT_EQ(stored.GetKeyMetaClassDescription(Symbol("Render LOD Scale")), f);  // the stored value converted
    EXPECT_TRUE(*stored.GetKeyValuePtr<bool>(Symbol("Render Cull")));
}

TEST_F(MeshObjects, OnlyAgentsInheritingTheModuleGetAnObjectFollowingTheDefaults) {
    Ptr<Agent> plain = MakeAgent("Plain", 0);
    EXPECT_EQ(MeshOf(plain), nullptr);
    Ptr<Agent> far = MakeAgent("Far", 3);  // through a grandparent's parent
    RenderObject_Mesh* mesh = MeshOf(far);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetName(), Symbol("Far"));
    EXPECT_EQ(static_cast<RenderObjectInterface*>(mesh)->CastToMesh(), mesh);
    EXPECT_TRUE(mesh->mbPreparedToDraw);
    EXPECT_EQ(mesh->mMeshInstanceList.GetSize(), 0);  // no mesh named: no records
    EXPECT_EQ(mesh->mAlphaStreamValue, -1.0f);
    EXPECT_FALSE(mesh->mbConstantAlpha);
    EXPECT_EQ(mesh->mCombinedScale, Vector3(1, 1, 1));
    EXPECT_EQ(mesh->mMaxCombinedScale, 1.0f);
    EXPECT_FALSE(mesh->mbScaledUp);
    EXPECT_EQ(mesh->mFogMinDistance, 1.0f);  // the module's defaults replace the object's own 10 and 100
    EXPECT_EQ(mesh->mFogMaxDistance, 20.0f);
    EXPECT_EQ(mesh->mConstantEmission.a, 0.0f);
    EXPECT_EQ(mesh->mLODScale, 1.0f);
    EXPECT_EQ(mesh->mLightEnvNode, Symbol("Head"));
    EXPECT_NE(mesh->GetRenderCategory() & eRenderObjectCategory_Visible, 0u);

    // The agent's own visibility and layer reach the base part.
    SetKey(far, Agent::kRuntimeVisibilityKeySymbol, false);
    EXPECT_EQ(mesh->GetRenderCategory() & eRenderObjectCategory_Visible, 0u);
    SetKey(far, Renderable::kPropKeyRenderLayer, int32_t(3));
    EXPECT_EQ(mesh->GetRenderLayer(), 3);
}

TEST_F(MeshObjects, ASkinnedAgentsMeshStandsBeforeTheOthers) {
    Ptr<Agent> first = MakeAgent("Statue");
    Ptr<Agent> skinned = MakeAgent("SkinnedHero");
    ASSERT_NE(MeshOf(skinned)->_GetSkeletonInstance(), nullptr);
    EXPECT_EQ(MeshOf(first)->_GetSkeletonInstance(), nullptr);
    // Priority 1 runs before priority 0, whatever the order of making.
    RenderObjectInterface* head = mpScene->GetRenderObjects().GetHead();
    EXPECT_EQ(head, static_cast<RenderObjectInterface*>(MeshOf(skinned)));
    using List = LinkedList<RenderObjectInterface, 0>;
    EXPECT_EQ(List::Next(head), static_cast<RenderObjectInterface*>(MeshOf(first)));

    // A shared skeleton: another agent's, else (missing agent) the own one.
    RenderObject_Mesh* mesh = MeshOf(first);
    SetKey(first, Renderable::kPropKeyShareSkeleton, String("SkinnedHero"));
    EXPECT_EQ(mesh->_GetSkeletonInstance(), MeshOf(skinned)->_GetSkeletonInstance());
    SetKey(skinned, Renderable::kPropKeyShareSkeleton, String("Nobody"));
    EXPECT_EQ(MeshOf(skinned)->_GetSkeletonInstance(),
              skinned->GetNode()->GetObjData<SkeletonInstance>(Symbol(), false));
}

// One key change through the agent's set: what it stores, the dirty bits it raises and whether the object
// stays prepared.
struct SetterCase {
    const char* mpName;
    void (*mpApply)(const Ptr<Agent>& agent);
    bool (*mpCheck)(const RenderObject_Mesh& mesh);
    uint32_t mDirty;
    bool mbPrepared;
};

template <class T>
void Put(const Ptr<Agent>& agent, const Symbol& key, T value) {
    agent->GetAgentProps()->SetKeyValue<T>(key, value);
    PropertySet::UpdatePropertyChanges();
}

using R = Renderable;
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const SetterCase kSetterCases[] = {
    {"global scale 2 with axis (1, -3, 0.5)",
     [](const Ptr<Agent>& a) {
         Put(a, R::kPropKeyAxisScale, Vector3(1, -3, 0.5f));
         a->GetNode()->GetObjData<RenderObject_Mesh>(Symbol(), false)->ClearRenderDirty();
         Put(a, R::kPropKeyGlobalScale, 2.0f);
     },
     [](const RenderObject_Mesh& m) {
         return m.mCombinedScale == Vector3(2, -6, 1) && m.mMaxCombinedScale == 6.0f && m.mbScaledUp;
     },
     0x11, true},
    {"the same global scale", [](const Ptr<Agent>& a) { Put(a, R::kPropKeyGlobalScale, 1.0f); },
     [](const RenderObject_Mesh& m) { return m.mObjectScale == 1.0f; }, 0, true},
    {"an axis change below 1e-8 squared", [](const Ptr<Agent>& a) { Put(a, R::kPropKeyAxisScale, Vector3(1.00005f, 1, 1)); },
     [](const RenderObject_Mesh& m) { return m.mAxisScale == Vector3(1, 1, 1); }, 0, true},
    {"a NaN scale", [](const Ptr<Agent>& a) { Put(a, R::kPropKeyGlobalScale, kNaN); },
     [](const RenderObject_Mesh& m) { return m.mObjectScale == 1.0f; }, 0, true},
    {"constant alpha -0.5", [](const Ptr<Agent>& a) { Put(a, R::kPropKeyConstantAlpha, -0.5f); },
     [](const RenderObject_Mesh& m) { return m.mAlphaStreamValue == -1.0f && !m.mbConstantAlpha; }, 0, true},
    {"constant alpha 0.5", [](const Ptr<Agent>& a) { Put(a, R::kPropKeyConstantAlpha, 0.5f); },
     [](const RenderObject_Mesh& m) {
         return m.mbConstantAlpha && (m.mMaterialInstances[0].mFlags & ZqMaterialInstance::eFlag_AlphaOverride) != 0;
     },
     0x11, true},
    {"constant alpha 0.5 with multiply 2",
     [](const Ptr<Agent>& a) {
         Put(a, R::kPropKeyConstantAlpha, 0.5f);
         Put(a, R::kPropKeyAlphaMultiply, 2.0f);
     },
     [](const RenderObject_Mesh& m) { return (m.mMaterialInstances[0].mFlags & ZqMaterialInstance::eFlag_AlphaOverride) == 0; },
     0x11, true},
    {"constant alpha 0.5 with multiply 0",
     [](const Ptr<Agent>& a) {
         Put(a, R::kPropKeyConstantAlpha, 0.5f);
         Put(a, R::kPropKeyAlphaMultiply, 2.0f);
         Put(a, R::kPropKeyAlphaMultiply, 0.0f);
     },
     [](const RenderObject_Mesh& m) { return (m.mMaterialInstances[0].mFlags & ZqMaterialInstance::eFlag_AlphaOverride) != 0; },
     0x11, true},
    {"emission (0.2, 0.3, 0.4, 0.9)", [](const Ptr<Agent>& a) { Put(a, R::kPropKeyEmissionColor, Color(0.2f, 0.3f, 0.4f, 0.9f)); },
     [](const RenderObject_Mesh& m) {
         return m.mConstantEmission.r == 0.2f && m.mConstantEmission.b == 0.4f && m.mConstantEmission.a == 0.0f;
     },
     0x8, true},
    {"a new D3D Mesh",
     [](const Ptr<Agent>& a) {
         Handle<D3DMesh> mesh;
         mesh = ResourceAddress(Symbol("absent.d3dmesh"));
         Put(a, R::kPropKeyD3DMesh, mesh);
     },
     [](const RenderObject_Mesh& m) { return m.mhMesh.GetObjectName() == Symbol("absent.d3dmesh"); }, 0, false},
    {"light bake off again",
     [](const Ptr<Agent>& a) {
         Put(a, R::kPropKeyDisableLightBake, true);
         a->GetNode()->GetObjData<RenderObject_Mesh>(Symbol(), false)->ClearRenderDirty();
         Put(a, R::kPropKeyDisableLightBake, false);
     },
     [](const RenderObject_Mesh& m) { return !m.mbDisableLightBake; }, 0x8, true},
    {"lighting groups", [](const Ptr<Agent>& a) {
         Map<Symbol, Symbol> groups;
         groups[Symbol("default")] = Symbol("hero");
         Put(a, R::kPropKeyLightingGroups, groups);
     },
     [](const RenderObject_Mesh& m) { return m.mLightGroups.size() == 1u; }, 0, false},
    {"fog colour", [](const Ptr<Agent>& a) { Put(a, R::kPropKeyFogColor, Color(1, 0, 0, 1)); },
     [](const RenderObject_Mesh& m) { return m.mFogColor.g == 0.0f; }, 0x1, true},
    {"sorted alpha ref", [](const Ptr<Agent>& a) { Put(a, R::kPropKeySortedAlphaRef, 0.25f); },
     [](const RenderObject_Mesh& m) { return m.mSortedAlphaRef == 0.25f; }, 0x12, true},
    {"light env enable", [](const Ptr<Agent>& a) { Put(a, R::kPropKeyLightEnvEnable, true); },
     [](const RenderObject_Mesh& m) { return m.mbLightEnvEnable; }, 0x88, true},
    {"static", [](const Ptr<Agent>& a) { Put(a, R::kPropKeyStatic, true); },
     [](const RenderObject_Mesh& m) { return (m.GetRenderCategory() & eRenderObjectCategory_Static) != 0; }, 0, true},
};

TEST_F(MeshObjects, EachSetterStoresRaisesItsBitsAndUnpreparesOnlyForMeshesAndGroups) {
    int n = 0;
    for (const SetterCase& c : kSetterCases) {
        Ptr<Agent> agent = MakeAgent(("Prop" + std::to_string(n++)).c_str());
        RenderObject_Mesh* mesh = MeshOf(agent);
        ASSERT_NE(mesh, nullptr);
        mesh->mMaterialInstances.emplace_back();
        mesh->ClearRenderDirty();
        c.mpApply(agent);
        EXPECT_TRUE(c.mpCheck(*mesh)) << c.mpName;
        EXPECT_EQ(mesh->GetRenderDirty(), c.mDirty) << c.mpName;
        EXPECT_EQ(mesh->mbPreparedToDraw, c.mbPrepared) << c.mpName;
        mesh->mMaterialInstances.clear();
        Agent::FreeAgent(agent);
        PropertySet::UpdatePropertyChanges();
    }
}

TEST_F(MeshObjects, TextureOverridesApplyOnlyPreparedAndOnlyBareNames) {
    Ptr<Agent> agent = MakeAgent("Crate");
    RenderObject_Mesh* mesh = MeshOf(agent);
    ZqMaterialInstance& material = mesh->mMaterialInstances.emplace_back();
    const char* const names[] = {"wood.d3dtx", "stone.d3dtx", "metal.d3dtx"};
    for (int i = 0; i < 3; ++i) material.mSlots[i].mhMaterialTexture = ResourceAddress(Symbol(names[i]));
    Map<String, String> overrides;
    overrides[String("wood.d3dtx")] = String("oak.d3dtx");
    overrides[String("stone.d3dtx")] = String("../escape.d3dtx");
    overrides[String("metal.d3dtx")] = String("http:rust.d3dtx");
    mesh->mbPreparedToDraw = false;
    mesh->SetTextureOverrides(overrides);
    EXPECT_EQ(material.mSlots[0].mhOverrideTexture.GetObjectName(), Symbol());  // not prepared: nothing yet
    mesh->mbPreparedToDraw = true;
    mesh->SetTextureOverrides(overrides);
    EXPECT_EQ(material.mSlots[0].mhOverrideTexture.GetObjectName(), Symbol("oak.d3dtx"));
    EXPECT_TRUE(material.mSlots[1].mhOverrideTexture.IsEmpty());
    EXPECT_TRUE(material.mSlots[2].mhOverrideTexture.IsEmpty());
    mesh->SetTextureOverrides(Map<String, String>());  // a new map clears the old overrides
    EXPECT_TRUE(material.mSlots[0].mhOverrideTexture.IsEmpty());
    mesh->mMaterialInstances.clear();
}

TEST_F(MeshObjects, DestructionLeavesNoCallbackAndLeavesItsLightGroup) {
    Ptr<Agent> agent = MakeAgent("Lit");
    PropertySet* props = agent->GetAgentProps();
    const int withMesh = CountCallbacks(props);

    // A second object on the same agent: 62 callbacks more, none left once it is gone.
    auto* mesh = new RenderObject_Mesh(Ptr<Scene>(mpScene));
    mesh->SetAgent(agent);
    EXPECT_EQ(CountCallbacks(props), withMesh + 62);

    // Lit through the group of a shadow light that is on: it needs a layer while the object receives.
    auto* group = dynamic_cast<LightGroup*>(mpScene->GetLightGroup(Symbol("lit"), true));
    ASSERT_NE(group, nullptr);
    auto* light = new LightInstance(Ptr<Agent>());
    light->mLightType.mLightType = 4;
    light->mbOn = true;
    group->AddLight(light);
    group->SetDirty(eLightDirty_Type, light);
    mesh->mLightGroupInstances.Push_Back()->mGroupName = Symbol("lit");
    group->AddRenderObject(eLightGroupMesh_Lit, mesh);
    mesh->SetReceiveShadow(true);
    EXPECT_TRUE(group->NeedToAllocateShadowLayer());
    mesh->SetReceiveShadow(false);
    EXPECT_FALSE(group->NeedToAllocateShadowLayer());
    mesh->SetReceiveShadow(true);
    mesh->SetAutoFocusEnable(true);

    delete mesh;
    EXPECT_EQ(CountCallbacks(props), withMesh);
    EXPECT_FALSE(group->NeedToAllocateShadowLayer());  // the group no longer lists it
    // Changes after it went reach no freed object.
    Put(agent, Renderable::kPropKeyGlobalScale, 3.0f);
    Put(agent, Renderable::kPropKeyAutoFocusEnable, true);
    group->RemoveLight(light);
    delete light;
}

}  // namespace
