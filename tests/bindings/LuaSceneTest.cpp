#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BindingWorld.h"
#include "jobs/MainThreadActions.h"
#include "render/RenderConfiguration.h"
#include "render/RenderDevice.h"
#include "resource/AsyncLoadManager.h"
#include "resource/preload/PreloadPackage.h"
#include "scene/LocationInfo.h"
#include "skeleton/WalkBoxes.h"

namespace {

class LuaSceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mWorld.Start());
        // Hooks and entry functions count their calls in globals.
        Run(R"(
            calls = {}
            function count(name, value) calls[name] = (calls[name] or 0) + 1 last = last or {} last[name] = value end
            function EngineOnScenePreOpen(name) count('preopen', name) end
            function EngineOnSceneOpenFinished(s) count('opened', s) end
            function EngineOnSceneAddFinished(s) count('added', s) end
            function town() count('town') end
            function Start(text) count('Start', text) end
        )");
    }
    void TearDown() override {
        PreloadPackage::gEnableSkippingRenderResources = true;
        // A preload action a failed test left waiting must not run in a later world.
        MainThreadActions::ConditionalQueueInstance()->CancelAndEraseAllQueuedActions();
        mWorld.Stop();
    }
    std::string Eval(const std::string& chunk) { return mWorld.Eval(chunk); }
    void Run(const std::string& chunk) { ASSERT_EQ(Eval(chunk), ""); }
    std::string Calls(const char* name) { return Eval(std::string("return calls['") + name + "'] or 0"); }
    static std::string ActiveNames() {
        std::string names;
        for (Scene* s = Scene::msActiveSceneList.GetHead(); s != nullptr; s = LinkedList<Scene, 0>::Next(s))
            names += std::string(names.empty() ? "" : ",") + s->GetName().c_str();
        return names;
    }

    BindingWorld mWorld;
};

TEST_F(LuaSceneTest, OpeningCallsTheBaseNameFunctionOnceAndTheHooksGetTheScene) {
    BindingWorld::MakeCachedScene("old", true);
    Scene* town = BindingWorld::MakeCachedScene("town");
    Run("SceneOpen('town')");
    EXPECT_EQ(Eval("return calls.preopen, last.preopen"), "1, town.scene") << "the pre-open hook runs at once";
    EXPECT_EQ(ActiveNames(), "old.scene");
    mWorld.StepFrame(0.1f);
    EXPECT_EQ(ActiveNames(), "town.scene");
    EXPECT_EQ(Calls("town"), "1");
    EXPECT_EQ(Eval("return calls.opened, SceneIsActive(last.opened), last.opened == SceneFind('town')"),
              "1, true, true");
    EXPECT_EQ(Eval("return AgentGetName(SceneGetSceneAgent('town'))"), "town.scene");
    EXPECT_TRUE(town->mbActive);
    mWorld.StepFrame(0.1f);
    EXPECT_EQ(Calls("town"), "1");
    EXPECT_EQ(mWorld.TakeReports(), (std::vector<BindingReport>{}));
}

TEST_F(LuaSceneTest, TheEntryArgumentReachesTheNamedFunctionAsTextAndIsNeverCompiled) {
    BindingWorld::MakeCachedScene("town");
    Run(R"(SceneOpen("town", "Start", 'a")os.exit(--'))");
    mWorld.StepFrame(0.1f);
    EXPECT_EQ(ActiveNames(), "town.scene");
    EXPECT_EQ(Eval("return calls.Start, last.Start, calls.town"), "1, a\")os.exit(--, nil");

    // A name that is no bare identifier runs nothing with an argument.
    Run(R"(hacked = false SceneOpen("town", "hacked = true Start", "x"))");
    mWorld.StepFrame(0.1f);
    EXPECT_EQ(Eval("return hacked, calls.Start, calls.opened"), "false, 1, 2");
    // Nor does a scene base name that is no identifier.
    BindingWorld::MakeCachedScene("my-town");
    Run("SceneOpen('my-town')");
    mWorld.StepFrame(0.1f);
    EXPECT_EQ(ActiveNames(), "my-town.scene");
}

TEST_F(LuaSceneTest, RecordedEntries) {
    struct Case {
        const char* call;
        const char* text;
        Scene::EntryKind kind;
        const char* argument;
    };
    const Case cases[] = {
        {"SceneOpen('town')", "town", Scene::eEntryCall, ""},
        {"SceneOpen('town.scene')", "town", Scene::eEntryCall, ""},
        {"SceneOpen('town', 'Start')", "Start()", Scene::eEntryCode, ""},
        {"SceneOpen('town', 'Start(1)')", "Start(1)", Scene::eEntryCode, ""},
        {"SceneOpen('town', 5)", "5()", Scene::eEntryCode, ""},
        {"SceneOpen('town', {})", "", Scene::eEntryCode, ""},
        {"SceneOpen('town', 'Start', 'Door')", "Start", Scene::eEntryCallWithText, "Door"},
        {"SceneOpen('town', 'Start(1)', 7)", "Start(1)", Scene::eEntryCallWithText, "7"},
        {"SceneOpen('town', 'Start', {})", "Start()", Scene::eEntryCode, ""},
    };
    for (const Case& c : cases) {
        Run(c.call);
        EXPECT_EQ(Scene::mDoOpenSceneAddr.GetResource(), Symbol("town.scene")) << c.call;
        EXPECT_STREQ(Scene::mDoOpenSceneNameEntryPoint.c_str(), c.text) << c.call;
        EXPECT_EQ(Scene::mDoOpenSceneEntryKind, c.kind) << c.call;
        EXPECT_STREQ(Scene::mDoOpenSceneEntryArgument.c_str(), c.argument) << c.call;
    }
    // An add without an entry has none.
    Run("SceneAdd('yard')");
    ASSERT_EQ(Scene::mAddedSceneInfo.GetSize(), 1);
    EXPECT_TRUE(Scene::mAddedSceneInfo[0].mEntryPoint.empty());
    EXPECT_EQ(Scene::mAddedSceneInfo[0].mEntryKind, Scene::eEntryCode);
}

TEST_F(LuaSceneTest, TheSecondOpenOfAFrameWinsButBothRanThePreOpenHook) {
    BindingWorld::MakeCachedScene("a");
    BindingWorld::MakeCachedScene("b");
    Run("SceneOpen('a') SceneOpen('b')");
    mWorld.StepFrame(0.1f);
    EXPECT_EQ(ActiveNames(), "b.scene");
    EXPECT_EQ(Calls("preopen"), "2");
    EXPECT_EQ(Calls("opened"), "1");
}

TEST_F(LuaSceneTest, AddsOnceRemovesAtTheNextFrameAndRemoveAllActsAtOnce) {
    BindingWorld::MakeCachedScene("town", true);
    Scene* x = BindingWorld::MakeCachedScene("x", false, 5);
    Run("SceneAdd('x') SceneAdd('x.scene', 'Start', 'in')");
    mWorld.StepFrame(0.1f);
    EXPECT_EQ(ActiveNames(), "town.scene,x.scene");
    EXPECT_EQ(Eval("return calls.added, calls.Start"), "1, nil") << "the second add was not recorded";
    Run("SceneRemove('x')");
    EXPECT_EQ(ActiveNames(), "town.scene,x.scene");
    mWorld.StepFrame(0.1f);
    EXPECT_EQ(ActiveNames(), "town.scene");
    // A table names no scene: ".scene" removes nothing.
    Run("SceneRemove({}) SceneRemove('nowhere')");
    mWorld.StepFrame(0.1f);
    EXPECT_EQ(ActiveNames(), "town.scene");

    x->Initialize();
    EXPECT_EQ(Eval("return SceneRemoveAll(1, 2)"), "1, 2");
    EXPECT_EQ(ActiveNames(), "");
    EXPECT_EQ(Eval("return SceneRemoveAll()"), "");
}

TEST_F(LuaSceneTest, RenderPriorityAndWalkBoxesGoToTheOwnAgentsSetOnly) {
    Scene* town = BindingWorld::MakeCachedScene("town", true);
    PropertySet* props = town->GetAgent()->mhAgentProps.GetObject();
    ASSERT_NE(props, nullptr);
    const Symbol key("Scene Render Priority");
    for (const auto& [value, stored] : std::vector<std::pair<const char*, int32_t>>{{"2.9", 2}, {"-2.9", -2}, {"1e12", INT32_MAX}}) {
        Run(std::string("SceneSetRenderPriority('town', ") + value + ")");
        int32_t got = 0;
        EXPECT_TRUE(props->GetKeyValue<int32_t>(key, got)) << value;
        EXPECT_EQ(got, stored) << value;
    }
    Handle<WalkBoxes> boxes = BindingWorld::MakeResource<WalkBoxes>("yard.wbox");
    Run("SceneSetWalkBoxes('town', 'yard')");
    Handle<WalkBoxes> set;
    EXPECT_TRUE(props->GetKeyValue<Handle<WalkBoxes>>(Symbol("Walk Boxes"), set));
    EXPECT_EQ(set.GetHandleObjectInfo(), boxes.GetHandleObjectInfo());

    // A scene without an agent of its own: nothing changes, nothing breaks.
    Handle<Scene> bare = BindingWorld::MakeResource<Scene>("bare.scene");
    bare.GetObject()->mName = "bare.scene";
    bare.GetObject()->Initialize();
    Run("SceneSetRenderPriority('bare', 4) SceneSetWalkBoxes('bare', 'yard')");
    EXPECT_EQ(bare.GetObject()->GetPriority(), 0);
    EXPECT_EQ(mWorld.TakeReports(), (std::vector<BindingReport>{}));
}

TEST_F(LuaSceneTest, HideReferencesCameraCallbacksAndTheSkipSwitch) {
    BindingWorld::MakeCachedScene("town", true);
    Scene* cellar = BindingWorld::MakeCachedScene("cellar");
    EXPECT_EQ(Eval("return SceneIsHidden('town')"), "false");
    Run("SceneHide('town', true)");
    EXPECT_EQ(Eval("return SceneIsHidden('town'), SceneIsHidden('nowhere')"), "true, nil");
    Run("SceneHide('town')");
    EXPECT_EQ(Eval("return SceneIsHidden('town')"), "false");

    EXPECT_EQ(Eval("return SceneGetReferencedScene('town'), SceneGetReferencedScene('town', -1)"), "nil, nil");
    Run("SceneAddReference('town', 'cellar') SceneAddReference('town', 'nowhere')");
    EXPECT_EQ(Eval("return SceneGetReferencedScene('town') == SceneFind('cellar'), SceneGetReferencedScene('town', 1)"),
              "true, nil");
    EXPECT_EQ(cellar->mbActive, false);

    Run("function onCamera(name) count('camera', name) end SceneAddOnCameraChangeCallback('town', 'onCamera')");
    Run("SceneAddOnCameraChangeCallback('town', 5) SceneAddOnCameraChangeCallback('town', 'onCamera')");
    EXPECT_EQ(Scene::FindScene(Symbol("town.scene"))->mCameraChangeCallbacks,
              (std::vector<String>{"onCamera", "5", "onCamera"}));

    Run("SceneSetSkipRenderResroucesDuringPreload(false)");
    EXPECT_FALSE(PreloadPackage::gEnableSkippingRenderResources);
    Run("SceneSetSkipRenderResroucesDuringPreload(1)");
    EXPECT_TRUE(PreloadPackage::gEnableSkippingRenderResources);
    Run("SceneSetSkipRenderResroucesDuringPreload()");
    EXPECT_FALSE(PreloadPackage::gEnableSkippingRenderResources);
}

// What a preload handed to the loader.
std::vector<PreloadPackage::Request>* gPreloadRequests = nullptr;

const MetaClassDescription* PackageType() {
    return MetaClassDescription_Typed<PreloadPackage::RuntimeDataScene>::GetMetaClassDescription();
}
// The preload data of town.scene, listing one resource (guard.prop); not yet in the object cache.
PreloadPackage::RuntimeDataScene* NewTownPackage() {
    auto* rds = static_cast<PreloadPackage::RuntimeDataScene*>(PackageType()->New());
    rds->mName = Scene::RDSNameFromSceneName("town.scene");
    PreloadPackage::ResourceKey resource;
    resource.mResourceName = Symbol("guard.prop");
    resource.mMetaClassDescriptionCrc = MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription()->mHash;
    rds->mResources.Push_Back(resource);
    return rds;
}
// Records every preload request in `requests` until the returned guard goes.
struct RecordedPreloads {
    explicit RecordedPreloads(std::vector<PreloadPackage::Request>* requests) {
        gPreloadRequests = requests;
        PreloadPackage::Services services;
        services.mpSubmitBatch = [](PreloadPackage::Batch& batch) {
            for (const PreloadPackage::Request& r : batch.mRequests) gPreloadRequests->push_back(r);
        };
        services.mpWaitBatch = [](PreloadPackage::Batch&) {};
        PreloadPackage::SetServices(services);
    }
    ~RecordedPreloads() {
        PreloadPackage::SetServices(PreloadPackage::Services());
        gPreloadRequests = nullptr;
    }
};

TEST_F(LuaSceneTest, APreloadWithItsSceneAndPackageLoadedRunsInsideTheCall) {
    Scene* town = BindingWorld::MakeCachedScene("town");
    PreloadPackage::RuntimeDataScene* rds = NewTownPackage();
    town->mhRuntimeDataScene = HandleObjectInfoCache::smSingleton->AddCachedObject(
        ResourceAddress(Symbol(rds->mName)), rds, PackageType());

    std::vector<PreloadPackage::Request> requests;
    RecordedPreloads recording(&requests);
    Run("ScenePreload('town', 2)");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].mBatchOffset, 0);
    Run("ScenePreload(SceneFind('town'), 0, 3, true)");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].mBatchOffset, 2);
    // Nothing to preload: no request, no report.
    Run("ScenePreload('nowhere', 1) ScenePreload(nil) ScenePreload('nowhere', 0, 1, true)");
    EXPECT_EQ(requests.size(), 2u);
    EXPECT_EQ(MainThreadActions::ConditionalQueueInstance()->GetNumPendingActions(), 0);
}

TEST_F(LuaSceneTest, APreloadWhosePackageIsStillLoadingWaitsInTheConditionalQueueAndRunsOnce) {
    // The background loader, without a job scheduler: a load's reading phase runs inside the request and
    // its main phase in the loader's update at the end of a frame. Gone before the world stops.
    struct Loader {
        Loader() { AsyncLoadManager::Create(); }
        ~Loader() { AsyncLoadManager::Destroy(); }
    } loader;
    Scene* town = BindingWorld::MakeCachedScene("town");
    // The package's record is in the object cache with no object yet: the preload asks the loader for it.
    const ResourceAddress address(Symbol(Scene::RDSNameFromSceneName("town.scene")));
    town->mhRuntimeDataScene = HandleObjectInfoCache::smSingleton->AddCachedObject(address, nullptr, PackageType());
    HandleObjectInfo* record = town->mhRuntimeDataScene.GetHandleObjectInfo();
    ASSERT_NE(record, nullptr);

    std::vector<PreloadPackage::Request> requests;
    RecordedPreloads recording(&requests);
    MainThreadActions* queue = MainThreadActions::ConditionalQueueInstance();
    Run("ScenePreload('town', 2)");
    EXPECT_TRUE(record->IsAsyncLoading()) << "the package's load was started";
    EXPECT_EQ(requests.size(), 0u) << "queued, not run in the call";
    EXPECT_EQ(queue->GetNumPendingActions(), 1);

    // The package arrives in memory, but the load the preload waits for finishes only in the loader's
    // main phase: this frame's queue pass still holds the action back.
    HandleObjectInfoCache::smSingleton->AddCachedObject(address, NewTownPackage(), PackageType());
    mWorld.StepFrame(0.1f);
    EXPECT_FALSE(record->IsAsyncLoading());
    EXPECT_EQ(requests.size(), 0u);
    EXPECT_EQ(queue->GetNumPendingActions(), 1);

    mWorld.StepFrame(0.1f);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].mAddress.GetResource(), Symbol("guard.prop"));
    EXPECT_EQ(requests[0].mBatchOffset, 0);
    EXPECT_EQ(queue->GetNumPendingActions(), 0);
    mWorld.StepFrame(0.1f);
    EXPECT_EQ(requests.size(), 1u) << "runs once";
}

TEST_F(LuaSceneTest, ActiveScenesAndTheirNames) {
    BindingWorld::MakeCachedScene("town", true, 1);
    BindingWorld::MakeCachedScene("yard", true, 2);
    EXPECT_EQ(Eval("return SceneIsActive('town'), SceneIsActiveByName('town'), SceneIsActiveByName('town.scene')"),
              "true, false, true");
    EXPECT_EQ(Eval("return SceneIsActive('town.other'), SceneIsActive(SceneFind('yard')), SceneIsActive(nil)"),
              "false, true, false");
    EXPECT_EQ(Eval("return SceneGetActiveSceneNames(), SceneGetActiveSceneNames(true)"),
              "{town.scene, town.scene}, {town.scene, yard.scene}");
    EXPECT_EQ(Eval("return SceneGetBottomScene('x') == 'x', select(2, SceneGetBottomScene('x')) == SceneFind('town')"),
              "true, true");
    Run("SceneHide('town', true) SceneHide('yard', true)");
    EXPECT_EQ(Eval("return SceneGetBottomScene()"), "nil");
}

TEST_F(LuaSceneTest, AMissingSceneGivesEachFunctionsNeutralResult) {
    const char* const cases[][2] = {
        {"SceneGetAgentNames(nil)", ""},
        {"SceneGetAgentNames('nowhere')", ""},
        {"SceneGetAgents(nil)", "{}"},
        {"SceneGetSelectableAgents('nowhere')", "{}"},
        {"SceneGetSelectableAgentsInCamera(nil, nil)", "{}"},
        {"SceneGetReferencedScene(nil)", "nil"},
        {"SceneFind('nowhere')", "nil"},
        {"SceneGetCamera(nil)", "nil"},
        {"SceneGetSceneCamera(nil)", "nil"},
        {"SceneGetSceneAgent(nil)", "nil"},
        {"SceneGetAgentAttachAgent(nil, 'a')", "nil"},
        {"SceneGetAgentSceneProps(nil, 'a')", "nil"},
        {"SceneGetAgentScenePropNames(nil, 'a')", "nil"},
        {"SceneIsHidden(nil)", "nil"},
        {"SceneAddAgent(nil, 'a', 'guard.prop')", ""},
        {"SceneDeleteAgent('nowhere', 'a')", ""},
        {"SceneCaptureAgentInfo(nil, 'a')", ""},
        {"SceneRestoreAllAgents(nil)", ""},
        {"SceneSetAgentStartPosition(nil, 'a', 1, 2, 3)", ""},
        {"SceneSetAgentStartQuaternion(nil, 'a', 1, 2, 3, 4)", ""},
        {"SceneSetWalkBoxes(nil, nil)", ""},
        {"SceneHide(nil, true)", ""},
        {"SceneSetRenderPriority(nil, 3)", ""},
        {"SceneAddOnCameraChangeCallback(nil, 'f')", ""},
        {"SceneAddReference(nil, nil)", ""},
        {"ScenePrepareToRender(1, 2)", ""},
    };
    BindingWorld::MakeCachedScene("town", true);
    for (const auto& c : cases) EXPECT_EQ(Eval(std::string("return ") + c[0]), c[1]) << c[0];
    EXPECT_EQ(mWorld.TakeReports(), (std::vector<BindingReport>{}));
}

TEST_F(LuaSceneTest, RecordsCaptureRestoreAndStartPlaces) {
    Scene* town = BindingWorld::MakeCachedScene("town", true);
    Ptr<Agent> guard = mWorld.MakeAgent(town, "Guard", Vector3(1, 0, 0));
    mWorld.SetAgentGlobal("guard", guard.get());
    Scene::AgentInfo* info = town->FindAgentInfo(Symbol("Guard"));
    ASSERT_NE(info, nullptr);
    auto start = [&] {
        LocationInfo location;
        info->mAgentSceneProps.GetKeyValue<LocationInfo>(Scene::kSceneLocationInfo, location);
        return location.mInitialLocalTransform;
    };
    auto startVisible = [&] {
        bool visible = false;
        info->mAgentSceneProps.GetKeyValue<bool>(Scene::kSceneStartVisibilityKey, visible);
        return visible;
    };

    // 2.7 truncates to 2: the visibility alone.
    Run("AgentSetPos(guard, Vector(5, 0, 0))");
    guard->mbHidden = true;
    Run("SceneCaptureAgentInfo('town', guard, 2.7)");
    EXPECT_FALSE(startVisible());
    EXPECT_EQ(start().mTrans, Vector3(1, 0, 0));
    Run("SceneCaptureAgentInfo('town', guard, 1)");
    EXPECT_EQ(start().mTrans, Vector3(5, 0, 0));
    guard->mbHidden = false;
    Run("AgentSetPos(guard, Vector(7, 0, 0))");
    Run("SceneCaptureAgentInfo('town', guard, 3)");
    EXPECT_TRUE(startVisible());
    EXPECT_EQ(start().mTrans, Vector3(7, 0, 0));

    Run("SceneSetAgentStartPosition('town', 'Guard', 4) SceneSetAgentStartQuaternion('town', 'Guard', 1, 2, 3)");
    EXPECT_EQ(start().mTrans, Vector3(4, 0, 0));
    const Quaternion q = start().mRot;
    EXPECT_EQ(std::vector<float>({q.x, q.y, q.z, q.w}), std::vector<float>({1, 2, 3, 0})) << "stored as given";
    Run("SceneSetAgentStartQuaternion('town', 'Guard', 0, 0, 0, 1) SceneRestoreAllAgents('town')");
    EXPECT_EQ(guard->GetWorldPosition(), Vector3(4, 0, 0));

    // A running scene gets the agent with the record; deleting frees both.
    Run("SceneAddAgent('town', 'Lamp', 'town_scene.prop')");
    ASSERT_NE(town->FindAgentInfo(Symbol("Lamp")), nullptr);
    EXPECT_TRUE(Agent::FindAgent(Symbol("Lamp")));
    EXPECT_EQ(Eval("return SceneGetAgentNames('town')"), "{Guard, Lamp, town.scene}");
    Run("SceneDeleteAgent('town', 'Lamp') SceneDeleteAgent('town', 'Nobody')");
    EXPECT_EQ(town->FindAgentInfo(Symbol("Lamp")), nullptr);
    EXPECT_FALSE(Agent::FindAgent(Symbol("Lamp")));
    // A scene not yet running keeps the record; its agent comes when the scene starts.
    Scene* yard = BindingWorld::MakeCachedScene("yard");
    Run("SceneAddAgent('yard', 'Well', 'town_scene.prop')");
    ASSERT_NE(yard->FindAgentInfo(Symbol("Well")), nullptr);
    EXPECT_FALSE(Agent::FindAgent(Symbol("Well")));
    yard->Initialize();
    EXPECT_TRUE(Agent::FindAgent(Symbol("Well")));
}

TEST_F(LuaSceneTest, DeletingAnAgentAlreadyQueuedForDestructionFreesItOnce) {
    Scene* town = BindingWorld::MakeCachedScene("town", true);
    mWorld.MakeAgent(town, "Guard");
    Run("destroyed = 0 AgentAddOnDestroyCallback('Guard', function() destroyed = destroyed + 1 end)");
    Run("AgentDestroy('Guard') SceneDeleteAgent('town', 'Guard')");
    EXPECT_FALSE(Agent::FindAgent(Symbol("Guard")));
    mWorld.StepFrame(0.1f);
    mWorld.StepFrame(0.1f);
    EXPECT_EQ(Eval("return destroyed, SceneGetAgentNames('town')"), "1, {town.scene}");
    EXPECT_TRUE(town->mAgentsToDelete.empty());
}

TEST_F(LuaSceneTest, AgentListsPropNamesAndAttachments) {
    Scene* town = BindingWorld::MakeCachedScene("town", true);
    Scene* yard = BindingWorld::MakeCachedScene("yard", true);
    Ptr<Agent> guard = mWorld.MakeAgent(town, "Guard", Vector3(0, 0, 10));
    Ptr<Agent> bob = mWorld.MakeAgent(town, "Bob", Vector3(0, 0, -10));
    mWorld.MakeAgent(yard, "Hat");
    town->AddAgent("Lamp", BindingWorld::MakePropertySet("lamp.prop"));  // a record without an agent
    EXPECT_EQ(Eval("return SceneGetAgents('town')"), "{agent town.scene, agent Guard, agent Bob}");
    // In the selection list's order.
    EXPECT_EQ(Eval("return SceneGetSelectableAgents('town')"), "{agent Bob, agent Guard}");

    // A camera at the origin looking along +z sees Guard, not Bob; hidden agents are left out.
    Handle<PropertySet> lens = BindingWorld::MakePropertySet("lens.prop");
    BindingWorld::SetOf(lens)->AddParent(mWorld.mCameraModule);
    town->CreateAgent("Lens", lens);
    EXPECT_EQ(Eval("return SceneGetSelectableAgentsInCamera('town', 'Lens'), SceneGetSelectableAgentsInCamera('town', 'Guard')"),
              "{agent Guard}, {}");
    guard->mbHidden = true;
    EXPECT_EQ(Eval("return SceneGetSelectableAgentsInCamera('town', 'Lens'), SceneGetSelectableAgents('town')"),
              "{}, {agent Bob, agent Guard}");

    // The record set's direct parents, one result each, in symbol order.
    Scene::AgentInfo* info = town->FindAgentInfo(Symbol("Guard"));
    std::vector<Handle<PropertySet>> parents = {BindingWorld::MakePropertySet("p1.prop"),
                                                BindingWorld::MakePropertySet("p2.prop")};
    for (Handle<PropertySet>& p : parents) info->mAgentSceneProps.AddParent(p);
    Set<Handle<PropertySet>> expected;
    info->mAgentSceneProps.GetParents(expected, false);
    std::string names;
    for (const Handle<PropertySet>& p : expected)
        names += (names.empty() ? "" : ", ") + BindingWorld::SymbolText(p.GetObjectName());
    EXPECT_GE(expected.size(), 3u);
    EXPECT_EQ(Eval("return SceneGetAgentScenePropNames('town', guard_name or 'Guard')"), names);
    mWorld.SetAgentGlobal("guard", guard.get());
    EXPECT_EQ(Eval("return SceneGetAgentScenePropNames('town', guard)"), names);
    EXPECT_EQ(Eval("return SceneGetAgentSceneProps('town', guard) ~= nil, SceneGetAgentSceneProps('town', 'Nobody')"),
              "true, nil");

    // The attach agent named by a record's start location.
    LocationInfo location;
    location.mAttachmentAgent = "Hat";
    info->mAgentSceneProps.SetKeyValue<LocationInfo>(Scene::kSceneLocationInfo, location);
    EXPECT_EQ(Eval("return SceneGetAgentAttachAgent('town', 'Guard'), SceneGetAgentAttachAgent('town', 'Bob')"),
              "agent Hat, nil");
    location.mAttachmentAgent = "Ghost";
    info->mAgentSceneProps.SetKeyValue<LocationInfo>(Scene::kSceneLocationInfo, location);
    EXPECT_EQ(Eval("return SceneGetAgentAttachAgent('town', 'Guard')"), "nil");
    EXPECT_EQ(Eval("return SceneGetSceneAgent(guard), SceneGetCamera('yard')"), "agent town.scene, nil");
}

// Quality levels below 7 (truncated) choose quality type 1, any other level type 0; type 0 reads back as 9.
TEST_F(LuaSceneTest, TheRenderQualityLevelPicksTheQualityType) {
    int (*savedHook)() = RenderConfiguration::spGetPlatformType;
    RenderConfiguration::spGetPlatformType = [] { return 6; };  // the Mac platform type: starts at quality 0
    RenderConfiguration::Initialize();
    EXPECT_EQ(mWorld.Eval("return RenderGetCurQualityLevel()"), "9");
    const struct {
        const char* level;
        RenderQualityType type;
        const char* readBack;
    } cases[] = {{"6.9", eRenderQuality_1, "1"}, {"7", eRenderQuality_0, "9"}, {"1", eRenderQuality_1, "1"},
                 {"12", eRenderQuality_0, "9"}, {"-3", eRenderQuality_1, "1"}};
    for (const auto& c : cases) {
        EXPECT_EQ(mWorld.Eval(std::string("return RenderSetCurQualityLevel(") + c.level + ")"), "true") << c.level;
        EXPECT_EQ(RenderConfiguration::GetQuality(), c.type) << c.level;
        EXPECT_EQ(mWorld.Eval("return RenderGetCurQualityLevel()"), c.readBack) << c.level;
    }
    RenderConfiguration::Shutdown();
    RenderConfiguration::spGetPlatformType = savedHook;
}

// The aspect ratio is the game area's, width over height, and 1 while there is none.
TEST_F(LuaSceneTest, TheAspectRatioIsTheGameAreas) {
    const int32_t savedWidth = RenderDevice::mGameWidth, savedHeight = RenderDevice::mGameHeight;
    const struct {
        int32_t width, height;
        const char* ratio;
    } cases[] = {{1920, 1080, "1.778"}, {640, 480, "1.333"}, {480, 640, "0.750"}, {0, 0, "1.000"}};
    for (const auto& c : cases) {
        RenderDevice::mGameWidth = c.width;
        RenderDevice::mGameHeight = c.height;
        EXPECT_EQ(mWorld.Eval("return string.format('%.3f', RenderGetAspectRatio())"), c.ratio) << c.width;
    }
    RenderDevice::mGameWidth = savedWidth;
    RenderDevice::mGameHeight = savedHeight;
}

}  // namespace
