// Creating, copying, finding, restoring and destroying agents through scripts.
#include <gtest/gtest.h>

#include "BindingWorld.h"
#include "reflection/MetaDescribe.h"
#include "reflection/ObjData.h"
#include "scene/LocationInfo.h"

// A module that counts the preloads it is asked for and keeps the weight it was given.
struct LuaAgentPreloadProbe {
    static constexpr char kMetaTypeName[] = "LuaAgentPreloadProbe";
    static inline int sPreloads = 0;
    static inline float sWeight = -1.0f;
    int32_t mValue = 0;
    static MetaOpResult Preload(void*, const MetaClassDescription*, const MetaMemberDescription*, void* weight) {
        ++sPreloads;
        sWeight = weight != nullptr ? *static_cast<float*>(weight) : -1.0f;
        return eMetaOpResultSuccess;
    }
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<LuaAgentPreloadProbe>(d, {}, META_MEMBER(LuaAgentPreloadProbe, mValue, 0),
                                           MetaOp{eMetaOpPreloadDependantResources, &Preload});
    }
};

namespace {

class LuaAgentTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mWorld.Start());
        mRoom = mWorld.MakeScene("Room");
        mUpper = mWorld.MakeScene("Upper", 5);
        mProps = BindingWorld::MakePropertySet("p.prop");
        mGuard = mWorld.MakeAgent(mRoom, "Guard", Vector3(1, 0, 0));
        mHat = mWorld.MakeAgent(mRoom, "Hat", Vector3(0, 2, 0));
        mWorld.SetAgentGlobal("guard", mGuard.get());
        mWorld.SetAgentGlobal("hat", mHat.get());
        // A scene argument is a scene resource's name or table, or an agent's table for the agent's scene.
        mLodger = mWorld.MakeAgent(mUpper, "Lodger");
        mWorld.SetAgentGlobal("lodger", mLodger.get());
    }
    void TearDown() override { mWorld.Stop(); }

    std::string Eval(const std::string& chunk) { return mWorld.Eval(chunk); }
    static std::string Text(const Vector3& v) { return BindingWorld::VectorText(v); }
    static bool RecordFlag(Scene* scene, const char* name, const Symbol& key) {
        Scene::AgentInfo* info = scene->FindAgentInfo(Symbol(name));
        bool value = false;
        if (info != nullptr) info->mAgentSceneProps.GetKeyValue<bool>(key, value);
        return value;
    }
    int Reports() { return static_cast<int>(mWorld.TakeReports().size()); }

    BindingWorld mWorld;
    Scene* mRoom = nullptr;
    Scene* mUpper = nullptr;
    Handle<PropertySet> mProps;
    Ptr<Agent> mGuard, mHat, mLodger;
};

// The optional arguments count only for 3 to 7 arguments, and only vector values place and turn.
TEST_F(LuaAgentTest, CreatingTakesTheBottomSceneAndTheArgumentsTheCountAllows) {
    struct Case {
        const char* mpCall;
        const char* mpName;
        bool mUpperScene;
        const char* mpAt;
        float mYaw;
        bool mVisible;
        bool mTransient;
    };
    const Case cases[] = {
        {"AgentCreate('A', 'p.prop')", "A", false, "(0, 0, 0)", 0, true, true},
        {"AgentCreate('B', 'p.prop', Vector(1, 2, 3), Vector(0, 90, 0), lodger, true, false, 1)", "B",
         false, "(0, 0, 0)", 0, true, true},
        {"AgentCreate('C', 'p.prop', {x = 1, y = 2, z = 3})", "C", false, "(0, 0, 0)", 0, true, true},
        {"AgentCreate('D', 'p.prop', Vector(1, 2, 3), Vector(0, 90, 0))", "D", false, "(1, 2, 3)", 90,
         true, true},
        {"AgentCreate('E', 'p.prop', Vector(1, 2, 3), 'turned', lodger, true, false)", "E", true,
         "(1, 2, 3)", 0, false, false},
        {"AgentCreate('F', 'p.prop', nil, nil, 'NoSuchScene')", "F", false, "(0, 0, 0)", 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpCall);
        EXPECT_EQ(Eval(std::string("return ") + c.mpCall), std::string("agent ") + c.mpName);
        Ptr<Agent> agent = Agent::FindAgent(Symbol(c.mpName));
        ASSERT_TRUE(agent);
        Scene* scene = c.mUpperScene ? mUpper : mRoom;
        EXPECT_EQ(agent->GetScene(), scene);
        EXPECT_EQ(Text(agent->GetWorldPosition()), c.mpAt);
        Quaternion turned;
        turned.SetEuler(0, c.mYaw * 0.017453292f, 0);
        const Quaternion q = agent->GetWorldQuaternion();
        EXPECT_NEAR(std::fabs(q.x * turned.x + q.y * turned.y + q.z * turned.z + q.w * turned.w), 1.0f, 1e-5f);
        EXPECT_EQ(RecordFlag(scene, c.mpName, Scene::kSceneStartVisibilityKey), c.mVisible);
        EXPECT_EQ(RecordFlag(scene, c.mpName, Scene::kSceneTransientKey), c.mTransient);
        EXPECT_EQ(Reports(), 0);
    }
    // A name the scene has already gives its agent.
    EXPECT_EQ(Eval("return AgentCreate('Guard', 'p.prop') == guard"), "true");
    EXPECT_EQ(Text(mGuard->GetWorldPosition()), "(1, 0, 0)");
}

TEST_F(LuaAgentTest, CreatingWithoutPropertiesOrSceneIsReportedOnce) {
    EXPECT_EQ(Eval("return AgentCreate('A', 'none.prop')"), "nil");
    EXPECT_EQ(Reports(), 1);
    EXPECT_FALSE(Agent::FindAgent(Symbol("A")));
    mRoom->SetHidden(true);
    mUpper->SetHidden(true);
    EXPECT_EQ(Eval("return AgentCreate('A', 'p.prop')"), "nil");
    EXPECT_EQ(Reports(), 1);
    EXPECT_FALSE(Agent::FindAgent(Symbol("A")));
}

TEST_F(LuaAgentTest, CopiesWithoutANameTakeTheSourceNameMadeUnique) {
    EXPECT_EQ(Eval("return AgentDuplicate('', 'Hat')"), "agent _Hat");
    EXPECT_EQ(Eval("return AgentDuplicate(nil, hat)"), "agent _Hat1");
    EXPECT_EQ(Eval("return AgentDuplicate('', 'Hat')"), "agent _Hat2");
    EXPECT_EQ(Reports(), 0);
    Ptr<Agent> copy = Agent::FindAgent(Symbol("_Hat2"));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->GetScene(), mRoom);
    EXPECT_EQ(Text(copy->GetWorldPosition()), "(0, 2, 0)");
    EXPECT_TRUE(RecordFlag(mRoom, "_Hat2", Scene::kSceneTransientKey));

    // A name that is taken, and no source, are refused with a report.
    EXPECT_EQ(Eval("return AgentDuplicate('Guard', hat)"), "nil");
    EXPECT_EQ(Reports(), 1);
    EXPECT_EQ(Eval("return AgentDuplicate('Copy', 'Nobody')"), "nil");
    EXPECT_EQ(Reports(), 1);
}

TEST_F(LuaAgentTest, CopyingChildrenSkipsAgentsOnTheSourcesOwnNodes) {
    // The hat hangs on the guard itself; a pin hangs on a bone of Bob's, and Bob hangs on the guard.
    Ptr<Agent> bob = mWorld.MakeAgent(mRoom, "Bob", Vector3(0, 0, 5), Quaternion::kIdentity, mWorld.BodyKind());
    Ptr<Agent> pin = mWorld.MakeAgent(mRoom, "Pin", Vector3(0, 2, 5));
    mHat->AttachTo(mGuard->GetNode(), true);
    bob->AttachTo(mGuard->GetNode(), true);
    pin->AttachTo(bob->GetChildNode(Symbol("head")).get(), true);
    PropertySet::UpdatePropertyChanges();
    ASSERT_EQ(pin->GetNode()->mpParent->mpAgent, bob.get());

    EXPECT_EQ(Eval("return AgentDuplicate('Copy', guard, true)"), "agent Copy");
    Ptr<Agent> copy = Agent::FindAgent(Symbol("Copy"));
    Ptr<Agent> copiedHat = Agent::FindAgent(Symbol("Copy_Hat"));
    Ptr<Agent> copiedBob = Agent::FindAgent(Symbol("Copy_Bob"));
    ASSERT_TRUE(copy && copiedHat && copiedBob);
    EXPECT_EQ(copiedHat->GetNode()->mpParent, copy->GetNode());
    EXPECT_EQ(copiedBob->GetNode()->mpParent, copy->GetNode());
    EXPECT_EQ(Text(copiedHat->GetWorldPosition()), "(0, 2, 0)");
    EXPECT_FALSE(Agent::FindAgent(Symbol("Copy_Pin")));
    EXPECT_EQ(Reports(), 0);
}

// Argument 9 names copies only when it is a function that gives text; otherwise the prefix rule holds.
TEST_F(LuaAgentTest, ANamingFunctionNamesCopiesUnlessItGivesNoText) {
    mHat->AttachTo(mGuard->GetNode(), true);
    PropertySet::UpdatePropertyChanges();
    ASSERT_EQ(Eval("function Named(n) return 'New' .. n end "
                   "function Broken(n) error('no name') end "
                   "function Table(n) return {n} end "
                   "function Empty(n) return '' end"),
              "");
    struct Case {
        const char* mpCall;
        const char* mpCopy;
        const char* mpChild;
    };
    const Case cases[] = {
        {"AgentDuplicate('', guard, true, false, false, false, false, nil, Named)", "NewGuard", "NewHat"},
        {"AgentDuplicate('', hat, false, false, false, false, false, nil, 5)", "_Hat", nullptr},
        {"AgentDuplicate('', hat, false, false, false, false, false, nil, Broken)", "_Hat1", nullptr},
        {"AgentDuplicate('', hat, false, false, false, false, false, nil, Table)", "_Hat2", nullptr},
        {"AgentDuplicate('', hat, false, false, false, false, false, nil, Empty)", "_Hat3", nullptr},
        {"AgentDuplicate('Given', hat, false, false, false, false, false, nil, Named)", "Given", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpCall);
        EXPECT_EQ(Eval(std::string("return ") + c.mpCall), std::string("agent ") + c.mpCopy);
        if (c.mpChild != nullptr) {
            EXPECT_TRUE(Agent::FindAgent(Symbol(c.mpChild)));
        }
        mWorld.TakeReports();
    }
}

TEST_F(LuaAgentTest, CopyingAttachedToTheParentOnlyInTheSourcesScene) {
    mHat->AttachTo(mGuard->GetNode(), true);
    PropertySet::UpdatePropertyChanges();
    EXPECT_EQ(Eval("return AgentDuplicate('Near', hat, false, true)"), "agent Near");
    Ptr<Agent> near = Agent::FindAgent(Symbol("Near"));
    ASSERT_TRUE(near);
    EXPECT_EQ(near->GetNode()->mpParent, mGuard->GetNode());
    EXPECT_EQ(Text(near->GetWorldPosition()), "(0, 2, 0)");

    // Into another scene the copy stands alone, at the source's world place.
    EXPECT_EQ(Eval("return AgentDuplicate('Far', hat, false, true, false, false, false, lodger)"), "agent Far");
    Ptr<Agent> far = Agent::FindAgent(Symbol("Far"));
    ASSERT_TRUE(far);
    EXPECT_EQ(far->GetScene(), mUpper);
    EXPECT_EQ(far->GetNode()->mpParent, nullptr);
    EXPECT_EQ(Text(far->GetWorldPosition()), "(0, 2, 0)");
    EXPECT_EQ(Reports(), 0);
}

// Without n both parts; n of 1 or less (NaN too) the location; 2 or more the visibility.
TEST_F(LuaAgentTest, RestoringPutsBackWhatTheMaskSays) {
    struct Case {
        const char* mpCall;
        bool mLocation;
        bool mVisibility;
    };
    const Case cases[] = {
        {"AgentRestore(guard)", true, true},   {"AgentRestore(guard, 0)", true, false},
        {"AgentRestore(guard, 1)", true, false}, {"AgentRestore(guard, 2)", false, true},
        {"AgentRestore(guard, 7)", false, true}, {"AgentRestore(guard, 0/0)", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpCall);
        // Moved and hidden since the scene placed it.
        LocationInfo moved;
        moved.mInitialLocalTransform.mTrans = Vector3(4, 4, 4);
        mGuard->GetRuntimeProps()->SetKeyValue<LocationInfo>(Scene::kSceneLocationInfo, moved);
        mGuard->GetRuntimeProps()->ProcessModifications(true);
        mGuard->GetAgentProps()->SetKeyValue<bool>(Agent::kRuntimeVisibilityKeySymbol, false);
        ASSERT_EQ(Text(mGuard->GetWorldPosition()), "(4, 4, 4)");

        EXPECT_EQ(Eval(c.mpCall), "");
        EXPECT_EQ(Text(mGuard->GetWorldPosition()), c.mLocation ? "(1, 0, 0)" : "(4, 4, 4)");
        bool visible = false;
        mGuard->GetAgentProps()->GetKeyValue<bool>(Agent::kRuntimeVisibilityKeySymbol, visible);
        EXPECT_EQ(visible, c.mVisibility);
        EXPECT_EQ(Reports(), 0);
    }
}

TEST_F(LuaAgentTest, DestroyingWaitsForTheSceneAndFreesOnce) {
    ASSERT_EQ(Eval("destroyed = 0 destroyedName = nil "
                   "AgentAddOnDestroyCallback(guard, function(a) destroyed = destroyed + 1 "
                   "destroyedName = AgentGetName(a) end)"),
              "");
    // A function's name is no function: reported, nothing added.
    EXPECT_EQ(Eval("AgentAddOnDestroyCallback(guard, 'print')"), "");
    EXPECT_EQ(Reports(), 1);

    EXPECT_EQ(Eval("AgentDestroy(guard) AgentDestroy('Guard') return AgentIsValid(guard)"), "true");
    EXPECT_EQ(Eval("return destroyed"), "0");
    mWorld.StepFrame(0.1f);
    EXPECT_EQ(Eval("return destroyed, destroyedName, AgentIsValid(guard), AgentExists('Guard')"),
              "1, Guard, nil, false");
    EXPECT_EQ(Reports(), 1) << "the reader reports the freed agent's table";
    EXPECT_FALSE(Agent::FindAgent(Symbol("Guard")));
    mWorld.StepFrame(0.1f);
    EXPECT_EQ(Eval("return destroyed"), "1");
    EXPECT_EQ(Reports(), 0);
}

TEST_F(LuaAgentTest, FindingAndNaming) {
    ScriptManager::PushSymbol(mWorld.L, Symbol("Hat"));
    lua_setglobal(mWorld.L, "hatSymbol");
    EXPECT_EQ(Eval("return AgentFind('Guard'), AgentFind(hatSymbol), AgentExists(hatSymbol), AgentGetName(hat)"),
              "agent Guard, agent Hat, true, Hat");
    EXPECT_EQ(Eval("return AgentIsValid('Hat'), AgentIsReferenced(hat)"), "true, false");
    EXPECT_EQ(Reports(), 0);
    // Finding nothing is reported; asking whether it exists is not, unless the name is no name at all.
    EXPECT_EQ(Eval("return AgentFind('Nobody'), AgentFind('')"), "nil, nil");
    EXPECT_EQ(Reports(), 2);
    EXPECT_EQ(Eval("return AgentExists('Nobody')"), "false");
    EXPECT_EQ(Reports(), 0);
    EXPECT_EQ(Eval("return AgentExists({})"), "false");
    EXPECT_EQ(Reports(), 1);

    // Renaming renames the scene's record; the scene's own agent renames the scene.
    EXPECT_EQ(Eval("AgentSetName(hat, 'Cap') return AgentGetName(hat), AgentExists('Hat')"), "Cap, false");
    EXPECT_NE(mRoom->FindAgentInfo(Symbol("Cap")), nullptr);
    Ptr<Agent> own = mWorld.MakeAgent(mUpper, "Upper");
    EXPECT_EQ(Eval("AgentSetName('Upper', 'Attic')"), "");
    EXPECT_EQ(mUpper->GetName(), String("Attic"));
    EXPECT_EQ(own->GetName(), String("Attic"));
    EXPECT_EQ(Reports(), 0);
    EXPECT_EQ(Eval("AgentSetName('Nobody', 'Someone')"), "");
    EXPECT_EQ(Reports(), 1);
}

TEST_F(LuaAgentTest, InsertingMovesTheRecordBeforeTheOther) {
    auto order = [this] {
        std::string names;
        for (Scene::AgentInfo* r = mRoom->mAgentList.GetHead(); r; r = LinkedList<Scene::AgentInfo, 0>::Next(r))
            names += std::string(r->mAgentName.c_str()) + " ";
        return names;
    };
    ASSERT_EQ(order(), "Guard Hat ");
    EXPECT_EQ(Eval("AgentInsert(hat, guard)"), "");
    EXPECT_EQ(order(), "Hat Guard ");
    EXPECT_EQ(Eval("AgentInsert(hat, 'Nobody') AgentInsert(nil, hat)"), "");
    EXPECT_EQ(order(), "Hat Guard ");
}

TEST_F(LuaAgentTest, TheMoverSwitchMakesTheMoverAndSetsItsFlag) {
    ASSERT_EQ(mGuard->GetNode()->GetObjData<Mover>(Symbol(), false), nullptr);
    EXPECT_EQ(Eval("AgentEnableMover(guard, false)"), "");
    Mover* mover = mGuard->GetNode()->GetObjData<Mover>(Symbol(), false);
    ASSERT_NE(mover, nullptr);
    EXPECT_EQ(mover->mpAgent.get(), mGuard.get());
    EXPECT_NE(mover->mMoverFlags & Mover::eMoverDisabled, 0u);
    EXPECT_EQ(Eval("AgentEnableMover(guard, true)"), "");
    EXPECT_EQ(mGuard->GetNode()->GetObjData<Mover>(Symbol(), false), mover);
    EXPECT_EQ(mover->mMoverFlags & Mover::eMoverDisabled, 0u);
    EXPECT_EQ(Eval("AgentEnableMover(guard)"), "");
    EXPECT_NE(mover->mMoverFlags & Mover::eMoverDisabled, 0u);
    EXPECT_EQ(Reports(), 0);
}

TEST_F(LuaAgentTest, PreloadingAsksEveryModuleOnceWithWeightZero) {
    LuaAgentPreloadProbe::sPreloads = 0;
    mGuard->GetNode()->AddObjData(new LuaAgentPreloadProbe(), Symbol("one"));
    mGuard->GetNode()->AddObjData(new LuaAgentPreloadProbe(), Symbol("two"));
    EXPECT_EQ(Eval("AgentPreLoad(guard) AgentPreLoad('Nobody')"), "");
    EXPECT_EQ(LuaAgentPreloadProbe::sPreloads, 2);
    EXPECT_EQ(LuaAgentPreloadProbe::sWeight, 0.0f);
}

TEST_F(LuaAgentTest, TheSceneAndItsViewCamera) {
    // A scene with a resource record gives its handle's table.
    Handle<Scene> hall = BindingWorld::MakeResource<Scene>("Hall.scene");
    Scene* scene = hall.GetObject();
    scene->mName = "Hall";
    scene->mPriority = 10;
    scene->Initialize();
    scene->CreateCameraLayer("Hall", 0);
    Handle<PropertySet> kind = BindingWorld::MakePropertySet("hall_camera.prop");
    BindingWorld::SetOf(kind)->AddParent(mWorld.mCameraModule);
    BindingWorld::SetOf(kind)->SetKeyValue<bool>(Symbol("Camera Push"), true);
    Ptr<Agent> camera = scene->CreateAgent("HallCamera", kind);
    Ptr<Agent> lamp = mWorld.MakeAgent(scene, "Lamp");
    ASSERT_TRUE(scene->GetViewCamera());

    EXPECT_EQ(Eval("hallTable = AgentGetScene('Lamp') return AgentGetCamera('Lamp'), AgentGetCamera(guard)"),
              "agent HallCamera, nil");
    lua_getglobal(mWorld.L, "hallTable");
    EXPECT_EQ(ScriptManager::GetSceneObject(mWorld.L, -1).get(), scene);
    lua_pop(mWorld.L, 1);
    // A scene made without a resource record has no handle to give.
    EXPECT_EQ(Eval("return AgentGetScene(guard)"), "nil");
    EXPECT_EQ(Reports(), 0);
}

// Every function given nil, a number, a vector or a freed agent's table: its neutral result, never a Lua
// error; reports only where the function reports a missing agent, and the reader's for a vector or a freed
// agent's table (neither names an agent).
TEST_F(LuaAgentTest, MissingAgentsGiveNeutralResults) {
    Ptr<Agent> ghost = mWorld.MakeAgent(mRoom, "Ghost");
    mWorld.SetAgentGlobal("ghost", ghost.get());
    BindingWorld::FreeAgent(ghost);
    struct Case {
        const char* mpCall;  // "%" stands for the value
        const char* mpResult;
        int mReportsForNil, mReportsForNumber, mReportsForVector, mReportsForFreed;
    };
    const Case cases[] = {
        {"AgentCreate('New', %)", "nil", 1, 1, 2, 2},
        {"AgentDuplicate('New', %)", "nil", 1, 1, 2, 2},
        {"AgentDestroy(%)", "", 0, 0, 1, 1},
        {"AgentPreLoad(%)", "", 0, 0, 1, 1},
        {"AgentFind(%)", "nil", 2, 1, 2, 2},
        {"AgentExists(%)", "false", 1, 0, 1, 1},
        {"AgentIsValid(%)", "nil", 0, 0, 1, 1},
        {"AgentIsReferenced(%)", "nil", 0, 0, 1, 1},
        {"AgentInsert(%, %)", "", 0, 0, 2, 2},
        {"AgentRestore(%)", "", 0, 0, 1, 1},
        {"AgentGetName(%)", "", 0, 0, 1, 1},
        {"AgentSetName(%, 'New')", "", 1, 1, 2, 2},
        {"AgentGetScene(%)", "nil", 0, 0, 1, 1},
        {"AgentGetCamera(%)", "nil", 0, 0, 1, 1},
        {"AgentEnableMover(%, true)", "", 1, 1, 2, 2},
        {"AgentAddOnDestroyCallback(%, function() end)", "", 0, 0, 1, 1},
    };
    const char* const values[] = {"nil", "5", "Vector(1, 2, 3)", "ghost"};
    for (const Case& c : cases) {
        const int reports[] = {c.mReportsForNil, c.mReportsForNumber, c.mReportsForVector, c.mReportsForFreed};
        for (int v = 0; v < 4; ++v) {
            std::string call = c.mpCall;
            for (size_t at; (at = call.find('%')) != std::string::npos;) call.replace(at, 1, values[v]);
            SCOPED_TRACE(call);
            EXPECT_EQ(Eval("return " + call), c.mpResult);
            EXPECT_EQ(Reports(), reports[v]);
        }
    }
    // Nothing was made: the guard's, the hat's and the freed ghost's records.
    EXPECT_EQ(mRoom->mAgentList.GetCount(), 3);
}

}  // namespace
