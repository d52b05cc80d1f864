#include <memory>
#include <string>
#include <vector>

#include "SceneTestSupport.h"
#include "foundation/Metrics.h"
#include "reflection/properties/EngineProperties.h"
#include "render/RenderConfiguration.h"
#include "render/RenderDevice.h"
#include "scene/Camera.h"
#include "scene/RenderObjectInterface.h"
#include "scene/SceneRenderRegistry.h"

namespace {

class SceneRenderTest : public SceneFixture {};

struct NamedRenderObject : RenderObjectInterface {
    explicit NamedRenderObject(const char* name) : mName(name) {}
    void SetRenderDirty(unsigned bits) override { mDirty.push_back(bits); }
    std::string mName;
    std::vector<unsigned> mDirty;
};

std::vector<std::string> RenderOrder(const Scene* scene) {
    std::vector<std::string> names;
    for (RenderObjectInterface* o = scene->GetRenderObjects().GetHead(); o != nullptr;
         o = LinkedList<RenderObjectInterface, 0>::Next(o))
        names.push_back(static_cast<NamedRenderObject*>(o)->mName);
    return names;
}

TEST_F(SceneRenderTest, RenderObjectsStandByPriority) {
    Scene* room = MakeScene("Room");
    NamedRenderObject a("A"), p("P"), s("S"), b("B"), t("T");
    room->AddRenderObject(&a, eRenderObjectPriority_Default);
    room->AddRenderObject(&p, eRenderObjectPriority_First);
    room->AddRenderObject(&s, eRenderObjectPriority_Skinned);
    room->AddRenderObject(&b, eRenderObjectPriority_Default);
    EXPECT_EQ(RenderOrder(room), (std::vector<std::string>{"P", "S", "A", "B"}));
    room->RemoveRenderObject(&a);  // B becomes the first default-priority object
    room->AddRenderObject(&t, eRenderObjectPriority_Skinned);
    EXPECT_EQ(RenderOrder(room), (std::vector<std::string>{"P", "S", "T", "B"}));
    room->RemoveRenderObject(&a);  // not registered: nothing changes
    EXPECT_EQ(room->GetRenderObjects().GetCount(), 4);
    for (NamedRenderObject* o : {&p, &s, &t, &b}) room->RemoveRenderObject(o);
    EXPECT_TRUE(room->GetRenderObjects().IsEmpty());

    // A skinned object into an empty list, then a default one; then a skinned one with no default left.
    Scene* hall = MakeScene("Hall");
    NamedRenderObject s1("S1"), d1("D1"), s2("S2");
    hall->AddRenderObject(&s1, eRenderObjectPriority_Skinned);
    hall->AddRenderObject(&d1, eRenderObjectPriority_Default);
    hall->RemoveRenderObject(&d1);
    hall->AddRenderObject(&s2, eRenderObjectPriority_Skinned);
    EXPECT_EQ(RenderOrder(hall), (std::vector<std::string>{"S1", "S2"}));
    hall->RemoveRenderObject(&s1);
    hall->RemoveRenderObject(&s2);
}

TEST_F(SceneRenderTest, DirtyBitsReachEachObjectOncePerFrame) {
    Scene* room = MakeScene("Room");
    NamedRenderObject a("A"), b("B");
    room->AddRenderObject(&a, eRenderObjectPriority_Default);
    room->AddRenderObject(&b, eRenderObjectPriority_First);
    room->SetRenderDirty(32);
    room->SetRenderDirty(32);
    EXPECT_EQ(a.mDirty, (std::vector<unsigned>{32}));
    EXPECT_EQ(b.mDirty, (std::vector<unsigned>{32}));
    room->RenderEnd();  // the frame is over: the bits may go out again
    room->SetRenderDirty(32);
    EXPECT_EQ(a.mDirty, (std::vector<unsigned>{32, 32}));
    room->RemoveRenderObject(&a);
    room->RemoveRenderObject(&b);
}

TEST_F(SceneRenderTest, FeaturesStayOnWhileAnyObjectWantsThem) {
    Scene* room = MakeScene("Room");
    EXPECT_FALSE(room->TestRenderFeature(eRenderObjectFeature_Mesh));
    room->SetRenderFeatureEnabled(eRenderObjectFeature_Mesh, true);
    room->SetRenderFeatureEnabled(eRenderObjectFeature_Mesh, true);
    room->SetRenderFeatureEnabled(eRenderObjectFeature_Mesh, false);
    EXPECT_TRUE(room->TestRenderFeature(eRenderObjectFeature_Mesh));
    EXPECT_FALSE(room->TestRenderFeature(eRenderObjectFeature_Particle));
    room->SetRenderFeatureEnabled(eRenderObjectFeature_Mesh, false);
    EXPECT_FALSE(room->TestRenderFeature(eRenderObjectFeature_Mesh));
}

struct TestLight : SceneLightInstance {
    explicit TestLight(bool shadows) : mbShadows(shadows) {}
    bool IsContributingShadowLight() const override { return mbShadows; }
    bool mbShadows;
};

// Lights and groups of one scene: group i holds the lights listed for it.
struct LightRig {
    explicit LightRig(Scene* scene) : mpScene(scene) {}
    Scene* mpScene;
    std::vector<std::unique_ptr<TestLight>> mLights;
    std::vector<SceneLightGroup*> mGroups;

    TestLight* Light(bool shadows, const std::vector<SceneLightGroup*>& groups) {
        mLights.push_back(std::make_unique<TestLight>(shadows));
        TestLight* light = mLights.back().get();
        mpScene->AddLightInstance(light);
        for (SceneLightGroup* g : groups) {
            g->AddLight(light);
            light->mLightGroupNames.insert(g->mName);
        }
        return light;
    }
    SceneLightGroup* Group(const std::string& name) {
        mGroups.push_back(mpScene->CreateLightGroup(Symbol(name.c_str())));
        return mGroups.back();
    }
    // n groups, each with a shadow light of its own.
    void DistinctGroups(int n) {
        for (int i = 0; i < n; ++i) {
            std::string name = "g";
            name += std::to_string(i);
            Light(true, {Group(name)});
        }
    }
    ~LightRig() {
        for (auto& light : mLights) mpScene->RemoveLightInstance(light.get());
    }
};

TEST_F(SceneRenderTest, SingleBitShadowLayersFollowTheLayerCount) {
    struct Case {
        int mLayers;
        int mSingleBit;
    };
    for (Case c : {Case{0, 6}, Case{1, 6}, Case{6, 6}, Case{7, 4}, Case{10, 3}, Case{11, 2}, Case{17, 2},
                   Case{18, 1}, Case{32, 1}, Case{33, 0}, Case{62, 0}}) {
        std::string name = "Layers";
        name += std::to_string(c.mLayers);
        Scene* scene = MakeScene(name.c_str());
        LightRig rig(scene);
        rig.DistinctGroups(c.mLayers);
        EXPECT_EQ(scene->PrepareToRenderShadows(), c.mLayers > 0) << c.mLayers;
        EXPECT_EQ(static_cast<int>(scene->GetShadowLayers().size()), c.mLayers);
        EXPECT_EQ(scene->GetNumSingleBitShadowLayers(), c.mSingleBit) << c.mLayers;
        // Every group's mask is distinct and within six bits.
        std::set<uint32_t> masks;
        for (SceneLightGroup* g : rig.mGroups) {
            EXPECT_LT(g->mShadowLayerMask, 64u);
            masks.insert(g->mShadowLayerMask);
        }
        EXPECT_EQ(static_cast<int>(masks.size()), c.mLayers);
    }
}

TEST_F(SceneRenderTest, MasksGiveTheFirstLayersABitEach) {
    struct Case {
        int mLayers;
        std::vector<uint32_t> mMasks;
    };
    for (const Case& c : {Case{7, {1, 2, 4, 8, 16, 32, 48}}, Case{3, {1, 2, 4}}}) {
        Scene* scene = MakeScene("Masks");
        LightRig rig(scene);
        rig.DistinctGroups(c.mLayers);
        scene->PrepareToRenderShadows();
        std::vector<uint32_t> masks;
        for (SceneLightGroup* g : rig.mGroups) masks.push_back(g->mShadowLayerMask);
        EXPECT_EQ(masks, c.mMasks);
    }
}

TEST_F(SceneRenderTest, GroupsWithTheSameShadowLightsShareALayer) {
    Scene* room = MakeScene("Room");
    LightRig rig(room);
    SceneLightGroup* a = rig.Group("a");
    SceneLightGroup* b = rig.Group("b");
    SceneLightGroup* unlit = rig.Group("unlit");
    SceneLightGroup* partial = rig.Group("partial");
    TestLight* sun = rig.Light(true, {a, b, partial});
    rig.Light(true, {a, b});
    rig.Light(false, {unlit, b});  // no shadows: does not count for the layer
    EXPECT_TRUE(room->PrepareToRenderShadows());
    EXPECT_EQ(room->GetShadowLayers().size(), 2u);
    EXPECT_EQ(a->mShadowLayerIndex, 0);
    EXPECT_EQ(b->mShadowLayerIndex, 0);
    EXPECT_EQ(partial->mShadowLayerIndex, 1);
    EXPECT_EQ(unlit->mShadowLayerIndex, -1);
    EXPECT_EQ(unlit->mShadowLayerMask, 0u);
    EXPECT_EQ(b->mShadowLayerMask, 1u);
    EXPECT_EQ(partial->mShadowLayerMask, 2u);

    // Removing a light leaves every layer and group, and marks the layers for a rebuild.
    room->RemoveLightInstance(sun);
    EXPECT_EQ(room->GetShadowLayers()[0].mLights.count(sun), 0u);
    EXPECT_TRUE(room->mbShadowLayersDirty);
    rig.mLights.erase(rig.mLights.begin());
}

TEST_F(SceneRenderTest, LayersPastTheMaskBitsCastNoShadow) {
    Scene* room = MakeScene("Room");
    LightRig rig(room);
    rig.DistinctGroups(65);
    room->PrepareToRenderShadows();
    EXPECT_EQ(room->GetShadowLayers().size(), 63u);
    EXPECT_EQ(room->GetNumSingleBitShadowLayers(), 0);
    EXPECT_EQ(rig.mGroups[62]->mShadowLayerMask, 63u);
    for (int i : {63, 64}) {
        EXPECT_EQ(rig.mGroups[i]->mShadowLayerIndex, -1);
        EXPECT_EQ(rig.mGroups[i]->mShadowLayerMask, 0u);
    }
}

TEST_F(SceneRenderTest, LightGroupsAreFoundMadeAndRemovedByName) {
    Scene* room = MakeScene("Room");
    EXPECT_EQ(room->GetLightGroup(Symbol("default"), false), nullptr);
    SceneLightGroup* first = room->GetLightGroup(Symbol("default"), true);
    SceneLightGroup* second = room->CreateLightGroup(Symbol("DEFAULT"));  // no check for the name
    EXPECT_EQ(room->GetLightGroup(Symbol("default"), true), first);
    room->RemoveLightGroup(Symbol("default"));
    EXPECT_EQ(room->GetLightGroup(Symbol("default"), false), second);

    // A light leaving a group that is gone makes it again, empty.
    TestLight light(false);
    room->AddLightInstance(&light);
    light.mLightGroupNames.insert(Symbol("gone"));
    room->RemoveLightInstance(&light);
    SceneLightGroup* remade = room->GetLightGroup(Symbol("gone"), false);
    ASSERT_NE(remade, nullptr);
    EXPECT_TRUE(remade->mLights.empty());
    EXPECT_TRUE(room->mLightList.IsEmpty());
    room->ClearLightGroups();
    EXPECT_TRUE(room->mLightGroupList.IsEmpty());
}

struct TestMesh : SceneAutoFocusMesh {
    explicit TestMesh(Sphere s) : mSphere(s) {}
    Sphere GetWorldBoundingSphere() const override { return mSphere; }
    Sphere mSphere;
};

TEST_F(SceneRenderTest, AutoFocusSpansTheVisibleMeshes) {
    Scene* room = MakeScene("Room");
    Camera camera;
    camera.SetHFOV(60.0f);
    camera.SetAspectRatio(4.0f / 3.0f);
    camera.SetNearClip(1.0f);
    camera.SetFarClip(100.0f);
    float nearest = 0.0f, farthest = 0.0f;
    room->ComputeAutoFocusRange(&camera, &nearest, &farthest);
    EXPECT_FLOAT_EQ(nearest, 100.0f);
    EXPECT_FLOAT_EQ(farthest, -1.0f);

    // The camera sits at the origin looking along +Z: depth is the centre's z.
    TestMesh close(Sphere(Vector3(0.0f, 0.0f, 10.0f), 1.0f));
    TestMesh away(Sphere(Vector3(0.0f, 0.0f, 30.0f), 2.0f));
    TestMesh behind(Sphere(Vector3(0.0f, 0.0f, -50.0f), 1.0f));
    for (TestMesh* m : {&close, &away, &behind}) room->SetMeshAutoFocusEnable(m, true);
    room->ComputeAutoFocusRange(&camera, &nearest, nullptr);
    room->ComputeAutoFocusRange(&camera, nullptr, &farthest);
    EXPECT_NEAR(nearest, 9.0f, 1e-3f);
    EXPECT_NEAR(farthest, 32.0f, 1e-3f);
    room->SetMeshAutoFocusEnable(&close, false);
    room->ComputeAutoFocusRange(&camera, &nearest, &farthest);
    EXPECT_NEAR(nearest, 28.0f, 1e-3f);
}

struct TestViewport : SceneViewport {
    explicit TestViewport(Agent* agent) : mpAgent(agent) {}
    Agent* GetViewportAgent() const override { return mpAgent; }
    Agent* mpAgent;
};

struct TestRenderTexture : SceneRenderTexture {
    void RenderEnd() override { ++mEnds; }
    int mEnds = 0;
};

struct TestParticles : SceneParticleManager {
    void Update(RenderJobManager*, float frameTime) override { mUpdates.push_back(frameTime); }
    std::vector<float> mUpdates;
};

TEST_F(SceneRenderTest, FrameHooksSkipHiddenScenesAndFinishTextures) {
    Scene* room = MakeScene("Room");
    const SceneParticleManager::Maker installed = SceneParticleManager::spMake;
    SceneParticleManager::spMake = nullptr;
    EXPECT_EQ(room->GetParticleManager(), nullptr);  // no particle system installed
    SceneParticleManager::spMake = [](Scene*) -> SceneParticleManager* { return new TestParticles(); };
    auto* particles = static_cast<TestParticles*>(room->GetParticleManager());
    EXPECT_EQ(room->GetParticleManager(), particles);
    SceneParticleManager::spMake = installed;
    Metrics::mFrameTime = 0.5f;
    room->RenderBegin(nullptr);
    room->SetHidden(true);
    room->RenderBegin(nullptr);
    EXPECT_EQ(particles->mUpdates, (std::vector<float>{0.5f}));
    room->DeleteRenderManagers();
    EXPECT_EQ(room->mpParticleManager, nullptr);

    TestRenderTexture t1, t2;
    room->AddRenderTexture(&t1);
    room->AddRenderTexture(&t2);
    room->RemoveRenderTexture(&t2);
    room->mRenderDirtyMask = 0x28;
    room->RenderEnd();
    EXPECT_EQ(t1.mEnds, 1);
    EXPECT_EQ(t2.mEnds, 0);
    EXPECT_EQ(room->mRenderDirtyMask, 0u);
    room->RemoveRenderTexture(&t1);

    Ptr<Agent> shown = room->CreateAgent("Shown", Handle<PropertySet>());
    Ptr<Agent> hidden = room->CreateAgent("Hidden", Handle<PropertySet>());
    hidden->mbHidden = true;
    TestViewport v1(shown.get()), v2(hidden.get());
    room->AddRenderViewport(&v1);
    room->AddRenderViewport(&v2);
    EXPECT_EQ(room->GetViewportCount(), 1);
    room->RemoveRenderViewport(&v1);
    room->RemoveRenderViewport(&v2);
    EXPECT_EQ(room->GetViewportCount(), 0);
}

// --- Render preferences and configuration: what they mark dirty in the active scenes ---

struct DirtyLight : SceneLightInstance {
    bool IsContributingShadowLight() const override { return false; }
    void SetDirty(int kind) override { mDirty.push_back(kind); }
    std::vector<int> mDirty;
};

PropertySet* gRenderPrefsTestPreferences = nullptr;
PropertySet* RenderPrefsTestPreferences() {
    return gRenderPrefsTestPreferences;
}

class RenderSettingsTest : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        mSavedPrefs = RenderDevice::mRenderPrefs;
        RenderDevice::mRenderPrefs = RenderDevice::RenderPrefs();
        mSavedHook = RenderConfiguration::spGetPlatformType;
        mRoom = MakeScene("Room");
        mRoom->AddRenderObject(&mObject, eRenderObjectPriority_Default);
        mRoom->AddLightInstance(&mLight);
    }
    void TearDown() override {
        RenderDevice::ShutdownPrefs();
        EngineProperties::InstallPreferencesGetter(nullptr);
        gRenderPrefsTestPreferences = nullptr;
        RenderConfiguration::Shutdown();
        RenderConfiguration::spGetPlatformType = mSavedHook;
        RenderDevice::mRenderPrefs = mSavedPrefs;
        mRoom->RemoveLightInstance(&mLight);
        mRoom->RemoveRenderObject(&mObject);
        SceneFixture::TearDown();
    }
    // Forgets what was marked; the scene's frame ends so that bits may go out again.
    void Forget() {
        mRoom->RenderEnd();
        mObject.mDirty.clear();
        mLight.mDirty.clear();
    }

    Scene* mRoom = nullptr;
    NamedRenderObject mObject{"O"};
    DirtyLight mLight;
    RenderDevice::RenderPrefs mSavedPrefs;
    int (*mSavedHook)() = nullptr;
};

TEST_F(RenderSettingsTest, ConfigurationFollowsQualityPlatformAndSwitchedOffFeatures) {
    RenderConfiguration::spGetPlatformType = [] { return 6; };  // the Mac platform type
    EXPECT_EQ(RenderConfiguration::GetQuality(), eRenderQuality_None);
    EXPECT_FALSE(RenderConfiguration::TestFeature(eRenderFeature_Shadows));
    RenderConfiguration::Initialize();
    const RenderFeatureType blur = RenderConfiguration::GetFeatureByName(Symbol("motionblur"));
    const RenderFeatureType shadows = RenderConfiguration::GetFeatureByName(Symbol("shadows"));
    EXPECT_EQ(blur, eRenderFeature_MotionBlur);
    EXPECT_EQ(shadows, eRenderFeature_Shadows);
    EXPECT_EQ(RenderConfiguration::GetFeatureByName(Symbol("bloom")), eRenderFeature_None);

    struct Step {
        const char* mWhat;
        int mQuality;         // -2: leave
        int mShadowsEnabled;  // -2: leave; else SetFeatureEnabled(shadows, value)
        RenderQualityType mExpectQuality;
        bool mExpectBlur, mExpectShadows;
        bool mExpectDirty;
    };
    const Step steps[] = {
        {"start on the Mac platform", -2, -2, eRenderQuality_0, true, true, false},
        {"quality 1 drops motion blur", 1, -2, eRenderQuality_1, false, true, false},
        {"quality 7 is ignored", 7, -2, eRenderQuality_1, false, true, false},
        {"shadows off", -2, 0, eRenderQuality_1, false, false, true},
        {"shadows off again marks nothing", -2, 0, eRenderQuality_1, false, false, false},
        {"shadows stay off at quality 0", 0, -2, eRenderQuality_0, true, false, false},
        {"shadows on", -2, 1, eRenderQuality_0, true, true, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.mWhat);
        Forget();
        if (step.mQuality != -2) RenderConfiguration::SetQuality(RenderQualityType(step.mQuality));
        if (step.mShadowsEnabled != -2)
            RenderConfiguration::SetFeatureEnabled(shadows, step.mShadowsEnabled != 0);
        EXPECT_EQ(RenderConfiguration::GetQuality(), step.mExpectQuality);
        EXPECT_EQ(RenderConfiguration::TestFeature(blur), step.mExpectBlur);
        EXPECT_EQ(RenderConfiguration::TestFeature(shadows), step.mExpectShadows);
        EXPECT_EQ(mObject.mDirty, step.mExpectDirty ? std::vector<unsigned>{1023} : std::vector<unsigned>{});
    }
    // No feature, or one outside the list: nothing changes, nothing is marked.
    Forget();
    for (RenderFeatureType bad : {eRenderFeature_None, RenderFeatureType(11), RenderFeatureType(40)}) {
        RenderConfiguration::SetFeatureEnabled(bad, false);
        EXPECT_FALSE(RenderConfiguration::TestFeature(bad));
    }
    EXPECT_TRUE(mObject.mDirty.empty());
    EXPECT_TRUE(RenderConfiguration::TestFeature(shadows));
    // The platform table: quality 1 only, none, and a type outside the table.
    EXPECT_EQ(RenderConfiguration::GetSupportedQualityTypes(7), 2u);
    EXPECT_EQ(RenderConfiguration::GetSupportedQualityTypes(3), 0u);
    EXPECT_EQ(RenderConfiguration::GetSupportedQualityTypes(15), 0u);
}

TEST_F(RenderSettingsTest, AnAndroidLikePlatformStartsAtQualityOneAndAnUnknownOneAtNone) {
    RenderConfiguration::spGetPlatformType = [] { return 8; };
    RenderConfiguration::Initialize();
    EXPECT_EQ(RenderConfiguration::GetQuality(), eRenderQuality_1);
    RenderConfiguration::Shutdown();
    RenderConfiguration::spGetPlatformType = [] { return 3; };
    RenderConfiguration::Initialize();
    EXPECT_EQ(RenderConfiguration::GetQuality(), eRenderQuality_None);
    EXPECT_FALSE(RenderConfiguration::TestFeature(eRenderFeature_NormalMap));
}

TEST_F(RenderSettingsTest, PreferencesReachTheSwitchesAndMarkTheScenes) {
    RenderDevice::InitializePrefs();  // no preferences: nothing happens
    EXPECT_FALSE(RenderDevice::mRenderPrefs.mbCallbacksRegistered);

    Handle<PropertySet> prefs = Cached("render_prefs_test.prop");
    prefs->SetKeyValue<bool>(RenderDevice::kPropKeyEnableBrushOutline, true);
    prefs->SetKeyValue<int32_t>(Symbol("FX Brush Quality"), 1);
    gRenderPrefsTestPreferences = prefs.GetObject();
    EngineProperties::InstallPreferencesGetter(&RenderPrefsTestPreferences);
    RenderDevice::InitializePrefs();
    RenderDevice::InitializePrefs();
    EXPECT_TRUE(RenderDevice::mRenderPrefs.mbCallbacksRegistered);
    EXPECT_TRUE(RenderDevice::mRenderPrefs.mbEnableBrushOutline);  // the stored value was taken
    EXPECT_EQ(RenderDevice::smFXBrushQuality, 1);
    prefs->SetKeyValue<int32_t>(Symbol("FX Brush Quality"), 0);
    prefs->ProcessModifications(false);
    EXPECT_EQ(RenderDevice::smFXBrushQuality, 0);
    RenderDevice::smFXBrushQuality = 2;

    // One callback per key: a change arrives once.
    struct Change {
        const Symbol& mKey;
        bool mValue;
        std::vector<int> mLights;
        std::vector<unsigned> mObjects;
    };
    const Change changes[] = {
        {RenderDevice::kPropKeyGammaCorrect, true, {3}, {1023}},
        {RenderDevice::kPropKeyGammaCorrect, true, {}, {}},
        {RenderDevice::kPropKeyLegacyLightLimits, false, {}, {72}},
        {RenderDevice::kPropKeyExtendedSpecularLight, true, {}, {72}},
        {RenderDevice::kPropKeyLegacyUseDefaultLightingGroup, false, {3}, {}},
        {RenderDevice::kPropKeyTextLeadingFix, true, {}, {}},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(&change - changes);
        Forget();
        prefs->SetKeyValue<bool>(change.mKey, change.mValue);
        prefs->ProcessModifications(false);
        EXPECT_EQ(mLight.mDirty, change.mLights);
        EXPECT_EQ(mObject.mDirty, change.mObjects);
    }
    EXPECT_TRUE(RenderDevice::mRenderPrefs.mbGammaCorrect);
    EXPECT_TRUE(RenderDevice::mRenderPrefs.mbTextLeadingFix);

    RenderDevice::ShutdownPrefs();
    EXPECT_FALSE(RenderDevice::mRenderPrefs.mbCallbacksRegistered);
    prefs->SetKeyValue<bool>(RenderDevice::kPropKeyGammaCorrect, false);
    prefs->ProcessModifications(false);
    EXPECT_TRUE(RenderDevice::mRenderPrefs.mbGammaCorrect);  // no callback left
}

// An object registered through its constructor: feature votes count objects, the destructor takes back
// its votes and leaves the list; without a scene nothing is touched.
TEST_F(SceneRenderTest, RenderObjectsRegisterAndVoteThroughTheirScene) {
    Scene* room = MakeScene("Room");
    {
        RenderObjectInterface first(room, eRenderObjectCategory_Particles, eRenderObjectPriority_First);
        RenderObjectInterface mesh(room, eRenderObjectCategory_Mesh, eRenderObjectPriority_Default);
        EXPECT_EQ(room->GetRenderObjects().GetHead(), &first);
        EXPECT_EQ(mesh.GetRenderCategory(), 0x10001u);
        EXPECT_EQ(mesh.GetRenderDirty(), 1023u);
        EXPECT_EQ(mesh.CastToMesh(), nullptr);
        mesh.SetRenderFeatureEnabled(eRenderObjectFeature_Mesh, true);
        mesh.SetRenderFeatureEnabled(eRenderObjectFeature_Mesh, true);
        mesh.SetRenderFeatureEnabled(RenderObjectFeature(5), true);  // other features are ignored
        EXPECT_EQ(mesh.GetRenderFeatureVotes(), 1u);
        first.SetRenderFeatureEnabled(eRenderObjectFeature_Mesh, true);
        first.SetRenderFeatureEnabled(eRenderObjectFeature_Mesh, false);
        EXPECT_TRUE(room->TestRenderFeature(eRenderObjectFeature_Mesh));
        EXPECT_FALSE(room->TestRenderFeature(eRenderObjectFeature_Particle));
        mesh.SetVisible(false);
        EXPECT_EQ(mesh.GetRenderCategory(), 0x1u);
        EXPECT_EQ(room->GetRenderObjects().GetCount(), 2);  // still registered
        room->SetRenderDirty(0x400);
        mesh.ClearRenderDirty(0x3FF);
        EXPECT_EQ(mesh.GetRenderDirty(), 0x400u);
    }
    EXPECT_TRUE(room->GetRenderObjects().IsEmpty());
    // The one vote went with its object: a new one raises the counter from 0 again.
    EXPECT_FALSE(room->TestRenderFeature(eRenderObjectFeature_Mesh));
    RenderObjectInterface loose;
    loose.SetRenderFeatureEnabled(eRenderObjectFeature_Mesh, true);
    EXPECT_EQ(loose.GetScene(), nullptr);
    EXPECT_FALSE(room->GetRenderObjects().Contains(&loose));
}

TEST_F(SceneRenderTest, RenderObjectReflectsItsMembersInOrder) {
    const MetaClassDescription* d = MetaClassDescription_Typed<RenderObjectInterface>::GetMetaClassDescription();
    std::vector<std::string> names;
    for (const MetaMemberDescription* m = d->mpFirstMember; m != nullptr; m = m->mpNextMember) names.push_back(m->mpName);
    EXPECT_EQ(names, (std::vector<std::string>{"mpScene", "mName", "mRenderLayer", "mRenderDirty", "mRenderCategory"}));
}

}  // namespace
