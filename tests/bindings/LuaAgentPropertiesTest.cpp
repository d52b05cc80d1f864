// An agent's property sets, single keys, key groups, hiding and appearance through scripts.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <vector>

#include "BindingWorld.h"
#include "NeutralResults.h"
#include "animation/Animation.h"
#include "containers/Map.h"
#include "reflection/ObjData.h"
#include "skeleton/SkeletonInstance.h"

namespace {

const Symbol kWalkSpeed("Walk Speed");
const Symbol kMood("Mood");
const Symbol kLightingGroups("Render Lighting Groups");

class LuaAgentPropertiesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mWorld.Start());
        mRoom = mWorld.MakeScene("Room");
        // The guard's class set holds a walk speed and a mood; its own set holds nothing yet.
        mKind = mWorld.BoxKind(mRoom, "Guard", Vector3(-0.5f, -0.5f, -0.5f), Vector3(0.5f, 0.5f, 0.5f));
        Kind()->SetKeyValue<float>(kWalkSpeed, 2.5f);
        Kind()->SetKeyValue<String>(kMood, String("calm"));
        mGuard = mWorld.MakeAgent(mRoom, "Guard", Vector3(), Quaternion::kIdentity, mKind);
        mWorld.SetAgentGlobal("guard", mGuard.get());
        ASSERT_NE(Own(), nullptr);
        mWorld.TakeReports();
    }
    void TearDown() override { mWorld.Stop(); }

    std::string Eval(const std::string& chunk) { return mWorld.Eval(chunk); }
    PropertySet* Kind() { return BindingWorld::SetOf(mKind); }
    PropertySet* Own() { return mGuard->GetAgentProps(); }
    // Sets the global to the set's script table.
    void SetGlobalSet(const char* name, Handle<PropertySet> handle) {
        ASSERT_EQ(ScriptManager::PushHandle(mWorld.L, handle), 1);
        lua_setglobal(mWorld.L, name);
    }
    int Reports() { return static_cast<int>(mWorld.TakeReports().size()); }
    // The agent's value of the key as scripts read it (its writes land in its runtime set).
    float OwnFloat(const Symbol& key, float absent = -1.0f) {
        float value = absent;
        Own()->GetKeyValue<float>(key, value, PropertySet::eSearchParents);
        return value;
    }

    BindingWorld mWorld;
    Scene* mRoom = nullptr;
    Handle<PropertySet> mKind;
    Ptr<Agent> mGuard;
    // Animations and controllers outlive the world: the guard's animation manager holds them till Stop.
    std::vector<std::unique_ptr<Animation>> mAnimations;
    std::vector<Ptr<PlaybackController>> mControllers;
};

TEST_F(LuaAgentPropertiesTest, TheFourSetsAreTheAgentsOwn) {
    SetGlobalSet("own", mGuard->mhAgentProps);
    SetGlobalSet("transient", mGuard->mAgentTransientProps.GetHandle());
    SetGlobalSet("runtime", mGuard->mhRuntimeProps);
    SetGlobalSet("scene", mGuard->GetSceneProperties());
    EXPECT_EQ(
        Eval("return AgentGetProperties(guard) == own, AgentGetTransientProperties('Guard') == transient, "
             "AgentGetRuntimeProperties(guard) == runtime, AgentGetSceneProperties(guard) == scene"),
        "true, true, true, true");
    // The sets differ from each other.
    EXPECT_EQ(Eval("return own ~= transient and transient ~= runtime and runtime ~= scene"), "true");
    EXPECT_EQ(Reports(), 0);
}

TEST_F(LuaAgentPropertiesTest, ClassSetsComeAsSeveralResultsInDecreasingSymbolOrder) {
    Handle<PropertySet> extra = BindingWorld::MakePropertySet("guard_extra.prop");
    BindingWorld::SetOf(mGuard->GetSceneProperties())->AddParent(extra);
    // A set flagged as not a class set stays out.
    Handle<PropertySet> hidden = BindingWorld::MakePropertySet("guard_hidden.prop");
    BindingWorld::SetOf(hidden)->mPropertyFlags.mFlags |= 0x10000;
    BindingWorld::SetOf(mGuard->GetSceneProperties())->AddParent(hidden);
    const bool kindFirst = mKind.GetObjectName().mCrc64 > extra.GetObjectName().mCrc64;
    SetGlobalSet("first", kindFirst ? mKind : extra);
    SetGlobalSet("second", kindFirst ? extra : mKind);
    EXPECT_EQ(Eval("local a, b = AgentGetClassProperties(guard) "
                   "return select('#', AgentGetClassProperties(guard)), a == first, b == second, type(a)"),
              "2, true, true, table");
}

TEST_F(LuaAgentPropertiesTest, IsParentPropertyWalksTheWholeChain) {
    BindingWorld::MakePropertySet("stranger.prop");
    SetGlobalSet("own", mGuard->mhAgentProps);
    EXPECT_EQ(
        Eval("return AgentIsParentProperty(guard, own), AgentIsParentProperty(guard, 'Room_Guard_kind'), "
             "AgentIsParentProperty(guard, 'module_selectable.prop'), AgentIsParentProperty(guard, "
             "'stranger'), "
             "AgentIsParentProperty(guard, 'nowhere')"),
        "true, true, true, false, false");
}

TEST_F(LuaAgentPropertiesTest, GetAndHasReadThroughTheParents) {
    EXPECT_EQ(Eval("return AgentGetProperty(guard, 'Walk Speed'), AgentGetProperty('Guard', 'Mood'), "
                   "AgentHasProperty(guard, 'Mood'), AgentHasProperty(guard, 'missing')"),
              "2.5, calm, true, false");
    EXPECT_EQ(Reports(), 0);
    // A missing key is nil; it is reported on "ScriptOutput" unless the third argument is false.
    EXPECT_EQ(Eval("return AgentGetProperty(guard, 'missing')"), "nil");
    EXPECT_EQ(mWorld.TakeReports(), (std::vector<BindingReport>{{0, "ScriptOutput"}}));
    EXPECT_EQ(Eval("return AgentGetProperty(guard, 'missing', false)"), "nil");
    EXPECT_EQ(Reports(), 0);
    EXPECT_EQ(Eval("return AgentGetProperty(guard, 'missing', nil, 1)"), "nil");
    EXPECT_EQ(Reports(), 0);
}

TEST_F(LuaAgentPropertiesTest, SetWritesOnlyKeysTheChainHas) {
    // An inherited key becomes the agent's own; the class set keeps its value.
    EXPECT_EQ(Eval("AgentSetProperty(guard, 'Walk Speed', 4) return AgentGetProperty(guard, 'Walk Speed')"),
              "4");
    EXPECT_FLOAT_EQ(OwnFloat(kWalkSpeed), 4.0f);
    float kindSpeed = 0.0f;
    Kind()->GetKeyValue<float>(kWalkSpeed, kindSpeed, PropertySet::eSearchOwn);
    EXPECT_FLOAT_EQ(kindSpeed, 2.5f);
    EXPECT_EQ(Reports(), 0);
    // A key nowhere in the chain, and nil, change nothing and report nothing.
    Eval("AgentSetProperty(guard, 'absent', 1) AgentSetProperty(guard, 'Walk Speed', nil)");
    EXPECT_FALSE(Own()->ExistKey(Symbol("absent"), true));
    EXPECT_FLOAT_EQ(OwnFloat(kWalkSpeed), 4.0f);
    EXPECT_EQ(Reports(), 0);
    // A value the key's type cannot take is a script error and changes nothing.
    Eval("AgentSetProperty(guard, 'Walk Speed', {})");
    EXPECT_FLOAT_EQ(OwnFloat(kWalkSpeed), 4.0f);
    EXPECT_EQ(mWorld.TakeReports(), (std::vector<BindingReport>{{0, "ScriptError"}}));
}

TEST_F(LuaAgentPropertiesTest, SetScenePropertyWritesTheRecordsSet) {
    Eval("AgentSetSceneProperty(guard, 'Walk Speed', 7)");
    PropertySet* scene = BindingWorld::SetOf(mGuard->GetSceneProperties());
    float value = 0.0f;
    EXPECT_TRUE(scene->GetKeyValue<float>(kWalkSpeed, value, PropertySet::eSearchOwn));
    EXPECT_FLOAT_EQ(value, 7.0f);
    EXPECT_FALSE(mGuard->GetRuntimeProps()->ExistKey(kWalkSpeed, false));
    EXPECT_EQ(Eval("return AgentGetProperty(guard, 'Walk Speed')"), "7");
}

// The source set S gives "a" and "b" (b through its parent); the guard holds its own a, b and c.
class LuaAgentKeyGroupTest : public LuaAgentPropertiesTest {
protected:
    void SetUp() override {
        LuaAgentPropertiesTest::SetUp();
        mBase = BindingWorld::MakePropertySet("source_base.prop");
        BindingWorld::SetOf(mBase)->SetKeyValue<float>(Symbol("b"), 2.0f);
        mSource = BindingWorld::MakePropertySet("source.prop");
        BindingWorld::SetOf(mSource)->SetKeyValue<float>(Symbol("a"), 1.0f);
        BindingWorld::SetOf(mSource)->AddParent(mBase);
        // A key set unrelated to S naming "a" and a key S lacks.
        mKeys = BindingWorld::MakePropertySet("keys.prop");
        BindingWorld::SetOf(mKeys)->SetKeyValue<float>(Symbol("a"), 0.0f);
        BindingWorld::SetOf(mKeys)->SetKeyValue<float>(Symbol("z"), 0.0f);
    }
    void GiveOwnKeys() {
        Own()->SetKeyValue<float>(Symbol("a"), 10.0f);
        Own()->SetKeyValue<float>(Symbol("b"), 20.0f);
        Own()->SetKeyValue<float>(Symbol("c"), 30.0f);
    }
    // The guard's own values of a, b, c and z (-1 for a key it does not hold itself).
    std::vector<float> OwnValues() {
        return {OwnFloat(Symbol("a")), OwnFloat(Symbol("b")), OwnFloat(Symbol("c")), OwnFloat(Symbol("z"))};
    }
    Handle<PropertySet> mBase, mSource, mKeys;
};

TEST_F(LuaAgentKeyGroupTest, RemoveTakesTheKeysTheSourceGives) {
    GiveOwnKeys();
    Eval("AgentRemovePropertyKeyValues(guard, 'source')");
    EXPECT_EQ(OwnValues(), (std::vector<float>{-1, -1, 30, -1}));
    EXPECT_EQ(Reports(), 0);
}

TEST_F(LuaAgentKeyGroupTest, RemoveFromTheAgentsOwnSetIsRefused) {
    GiveOwnKeys();
    SetGlobalSet("own", mGuard->mhAgentProps);
    Eval("AgentRemovePropertyKeyValues(guard, own)");
    EXPECT_EQ(OwnValues(), (std::vector<float>{10, 20, 30, -1}));
    EXPECT_EQ(mWorld.TakeReports(), (std::vector<BindingReport>{{0, "ScriptError"}}));
}

TEST_F(LuaAgentKeyGroupTest, AKeySetOutsideTheSourceIsReportedAndStillUsed) {
    GiveOwnKeys();
    Eval("AgentRemovePropertyKeyValues(guard, 'source', 'keys')");
    EXPECT_EQ(OwnValues(), (std::vector<float>{-1, 20, 30, -1}));
    EXPECT_EQ(mWorld.TakeReports(), (std::vector<BindingReport>{{0, "ScriptError"}}));
    // The key set counts only as the exact third argument: with a fourth, S is the key set.
    GiveOwnKeys();
    Eval("AgentRemovePropertyKeyValues(guard, 'source', 'keys', 1)");
    EXPECT_EQ(OwnValues(), (std::vector<float>{-1, -1, 30, -1}));
    EXPECT_EQ(Reports(), 0);
}

TEST_F(LuaAgentKeyGroupTest, ImportCopiesTheSourcesValuesAsOwnKeys) {
    Eval("AgentImportPropertyKeyValues(guard, 'source')");
    EXPECT_EQ(OwnValues(), (std::vector<float>{1, 2, -1, -1}));
    EXPECT_EQ(Reports(), 0);
    // Removing the same group undoes the import.
    Eval("AgentRemovePropertyKeyValues(guard, 'source')");
    EXPECT_EQ(OwnValues(), (std::vector<float>{-1, -1, -1, -1}));
    // With a key set: only its keys that the source gives; "z" is made nowhere.
    BindingWorld::SetOf(mSource)->SetKeyValue<float>(Symbol("a"), 5.0f);
    Eval("AgentImportPropertyKeyValues(guard, 'source', 'keys')");
    EXPECT_EQ(OwnValues(), (std::vector<float>{5, -1, -1, -1}));
    EXPECT_FALSE(Own()->ExistKey(Symbol("z"), true));
}

TEST_F(LuaAgentKeyGroupTest, ImportFromAnAgentCopiesValueAndTypeAndMakesNoKeyTheSourceLacks) {
    Ptr<Agent> bob = mWorld.MakeAgent(mRoom, "Bob");
    mWorld.SetAgentGlobal("bob", bob.get());
    PropertySet* bobs = bob->GetAgentProps();
    bobs->SetKeyValue<float>(Symbol("a"), 3.0f);
    bobs->SetKeyValue<String>(Symbol("title"), String("sir"));
    Eval("AgentImportAgentPropertyKeyValues(guard, 'Bob')");
    EXPECT_FLOAT_EQ(OwnFloat(Symbol("a")), 3.0f);
    String title;
    EXPECT_TRUE(Own()->GetKeyValue<String>(Symbol("title"), title, PropertySet::eSearchParents));
    EXPECT_EQ(title, String("sir"));
    // A key set whose "z" the source holds nowhere: "a" is copied, "z" is not made.
    bobs->SetKeyValue<float>(Symbol("a"), 4.0f);
    Eval("AgentImportAgentPropertyKeyValues(guard, bob, 'keys')");
    EXPECT_FLOAT_EQ(OwnFloat(Symbol("a")), 4.0f);
    EXPECT_FALSE(Own()->ExistKey(Symbol("z"), true));
    EXPECT_EQ(Reports(), 0);
}

TEST_F(LuaAgentPropertiesTest, HideSetsTheStateAndTheRuntimeVisibility) {
    auto runtimeVisible = [](const Ptr<Agent>& agent) {
        bool visible = false;
        agent->GetRuntimeProps()->GetKeyValue<bool>(Agent::kRuntimeVisibilityKeySymbol, visible,
                                                    PropertySet::eSearchOwn);
        return visible;
    };
    EXPECT_EQ(Eval("AgentHide(guard, 1) return AgentIsHidden(guard)"), "true");
    EXPECT_TRUE(mGuard->mbHidden);
    EXPECT_FALSE(runtimeVisible(mGuard));
    EXPECT_EQ(Eval("AgentHide(guard, nil) return AgentIsHidden('Guard')"), "false");
    EXPECT_TRUE(runtimeVisible(mGuard));

    // A hat on the guard, hidden on its own: hiding the visible guard as visible changes nothing on the
    // guard, but the children flag still shows the hat.
    Ptr<Agent> hat = mWorld.MakeAgent(mRoom, "Hat");
    hat->AttachTo(mGuard->GetNode(), true);
    Eval("AgentHide('Hat', true)");
    ASSERT_TRUE(hat->mbHidden);
    Eval("AgentHide(guard, false)");
    EXPECT_TRUE(hat->mbHidden);
    Eval("AgentHide(guard, false, true)");
    EXPECT_FALSE(mGuard->mbHidden);
    EXPECT_FALSE(hat->mbHidden);
    EXPECT_TRUE(runtimeVisible(hat));
    Eval("AgentHide(guard, true, true)");
    EXPECT_TRUE(hat->mbHidden);
    EXPECT_FALSE(runtimeVisible(hat));
}

TEST_F(LuaAgentPropertiesTest, LightingForAllTexturesRewritesEveryGroupAsAnOwnKey) {
    Map<Symbol, Symbol> groups;
    groups[Symbol("skin.d3dtx")] = Symbol("day");
    groups[Symbol("coat.d3dtx")] = Symbol("indoor");
    Kind()->SetKeyValue(kLightingGroups, groups);
    Eval("AgentSetLightingForAllTextures(guard, 'night')");
    Map<Symbol, Symbol> own;
    ASSERT_TRUE(Own()->GetKeyValue(kLightingGroups, own, PropertySet::eSearchParents));
    ASSERT_EQ(own.size(), 2u);
    for (const auto& entry : own) EXPECT_EQ(entry.second, Symbol("night"));
    // The class set keeps its groups.
    Map<Symbol, Symbol> kind;
    Kind()->GetKeyValue(kLightingGroups, kind, PropertySet::eSearchOwn);
    EXPECT_EQ(kind[Symbol("skin.d3dtx")], Symbol("day"));

    // Without the key nothing is written.
    Ptr<Agent> bob = mWorld.MakeAgent(mRoom, "Bob");
    Eval("AgentSetLightingForAllTextures('Bob', 'night')");
    EXPECT_FALSE(bob->GetAgentProps()->ExistKey(kLightingGroups, true));
}

TEST_F(LuaAgentPropertiesTest, SkeletonResetRestoresTheRestPoseAndRebindsTheMesh) {
    Ptr<Agent> bob = mWorld.MakeAgent(mRoom, "Bob", Vector3(), Quaternion::kIdentity, mWorld.BodyKind());
    SkeletonInstance* skeleton = SkeletonAgent::Find(bob.get());
    ASSERT_NE(skeleton, nullptr);
    SklNodeData* spine = skeleton->GetNode(Symbol("spine"));
    ASSERT_NE(spine, nullptr);
    spine->mLocalTrans = Vector3(5, 5, 5);
    Handle<D3DMesh> mesh = BindingWorld::MakeMesh("bob.d3dmesh", 3, {0});
    RenderObject_Mesh* object = BindingWorld::GiveMesh(bob, mesh, {});
    Eval("AgentResetSkeletonHomogenousInfo('Ghost', 'body') AgentResetSkeletonHomogenousInfo('Bob', 'nothing')");
    EXPECT_EQ(spine->mLocalTrans, Vector3(5, 5, 5));
    EXPECT_TRUE(object->mbPreparedToDraw) << "without an agent or a skeleton the mesh is not rebound";
    Eval("AgentResetSkeletonHomogenousInfo('Bob', 'body')");
    EXPECT_EQ(spine->mLocalTrans, Vector3(0, 1, 0));
    // The mesh took an empty mesh and its own back: it rebuilds its bindings before it draws again.
    EXPECT_FALSE(object->mbPreparedToDraw);
    EXPECT_EQ(object->mhMesh.GetHandleObjectInfo(), mesh.GetHandleObjectInfo());
}

// Alpha-blended: the mesh object is forced to draw as alpha, or a material of its mesh has the blend mode 1.
TEST_F(LuaAgentPropertiesTest, AlphaBlendIsTheForcedFlagOrAnAlphaMaterial) {
    const struct {
        const char* mpName;
        std::initializer_list<int> mModes;
        bool mbForced;
        const char* mpExpected;
    } cases[] = {{"Glass", {0, 1}, false, "true"},
                 {"Stone", {0, 2, BindingWorld::kNoBlendMode}, false, "false"},
                 {"Smoke", {0}, true, "true"}};
    for (const auto& c : cases) {
        Ptr<Agent> agent = mWorld.MakeAgent(mRoom, c.mpName);
        BindingWorld::GiveMesh(agent, BindingWorld::MakeMesh((std::string(c.mpName) + ".d3dmesh").c_str(), 3, c.mModes),
                               {})
            ->mbForceAsAlpha = c.mbForced;
        EXPECT_EQ(Eval(std::string("return AgentHasAlphaBlendedTexture('") + c.mpName + "')"), c.mpExpected) << c.mpName;
    }
    // Without a mesh object, or without an agent.
    EXPECT_EQ(Eval("return AgentHasAlphaBlendedTexture(guard), AgentHasAlphaBlendedTexture('Nobody')"), "false, false");
    EXPECT_EQ(Reports(), 0);
}

TEST_F(LuaAgentPropertiesTest, ControllersAndTheHighestPriorityComeFromTheAnimationManager) {
    EXPECT_EQ(Eval("return AgentGetControllers(guard), AgentGetPriorityOfHighestPriorityContoller(guard)"),
              "{}, " + BindingWorld::Number(INT32_MIN));
    auto* manager = new AnimationManager();
    manager->mpAgent = mGuard;
    mGuard->GetNode()->AddObjData<AnimationManager>(manager, Symbol());
    EXPECT_EQ(Eval("return #AgentGetControllers(guard), AgentGetPriorityOfHighestPriorityContoller(guard)"),
              "0, " + BindingWorld::Number(INT32_MIN));
    for (int priority : {-3, 7, 2}) {
        mAnimations.push_back(std::make_unique<Animation>());
        Ptr<PlaybackController> controller(new PlaybackController());
        controller->SetPriority(priority);
        manager->ApplyAnimation(controller, Ptr<Animation>(mAnimations.back().get()),
                                AnimationManager::eModeAll);
        mControllers.push_back(controller);
    }
    EXPECT_EQ(Eval("return AgentGetPriorityOfHighestPriorityContoller(guard)"), "7");
    // Each controller's own table, in the manager's order.
    lua_State* L = mWorld.L;
    ASSERT_EQ(Eval("local list = AgentGetControllers(guard) controllers = list return #list"), "3");
    lua_getglobal(L, "controllers");
    int at = 0;
    for (const Ptr<PlaybackController>& controller : manager->mpControllers) {
        lua_rawgeti(L, -1, ++at);
        Ptr<ScriptObject> record = ScriptManager::GetScriptObject(L, -1, true);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->GetObjectPtr<PlaybackController>(), controller.get());
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

TEST_F(LuaAgentPropertiesTest, MissingAgentsGiveNeutralResults) {
    MakeFreedAgentGlobal(mWorld, mRoom, "ghost");
    BindingWorld::MakePropertySet("source.prop");
    mWorld.TakeReports();
    const std::string lowest = BindingWorld::Number(INT32_MIN);
    const std::vector<NeutralCall> calls = {
        {"AgentGetProperties(%)", "nil"},
        {"AgentGetTransientProperties(%)", "nil"},
        {"AgentGetRuntimeProperties(%)", "nil"},
        {"AgentGetSceneProperties(%)", "nil"},
        {"AgentGetClassProperties(%)", "nil"},
        {"AgentIsParentProperty(%, 'source')", "false"},
        {"AgentGetProperty(%, 'Walk Speed')", "nil"},
        {"AgentHasProperty(%, 'Walk Speed')", "false"},
        {"AgentSetProperty(%, 'Walk Speed', 3)", ""},
        {"AgentSetSceneProperty(%, 'Walk Speed', 3)", ""},
        {"AgentRemovePropertyKeyValues(%, 'source')", ""},
        {"AgentImportPropertyKeyValues(%, 'source')", ""},
        {"AgentImportAgentPropertyKeyValues(%, guard)", ""},
        {"AgentImportAgentPropertyKeyValues(guard, %)", ""},
        {"AgentHide(%, true, true)", ""},
        {"AgentIsHidden(%)", "nil"},
        {"AgentResetSkeletonHomogenousInfo(%, 'body')", ""},
        {"AgentSetLightingForAllTextures(%, 'night')", ""},
        {"AgentHasAlphaBlendedTexture(%)", "false"},
        {"AgentGetControllers(%)", "{}"},
        {"AgentGetPriorityOfHighestPriorityContoller(%)", lowest},
    };
    // Only the agent reader reports, for a vector and a freed agent's table, once per call.
    ExpectNeutralResults(mWorld, calls, '%');
    // The guard, visible and without keys of its own, was not touched.
    EXPECT_FALSE(mGuard->mbHidden);
    EXPECT_FLOAT_EQ(OwnFloat(kWalkSpeed), 2.5f);
}

}  // namespace
