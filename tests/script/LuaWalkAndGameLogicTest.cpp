// The walk-animator, skeleton, game-logic and note-category script functions, over a bare agent whose node
// carries the walk animator and skeleton instance the test gives it.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>

#include "animation/PlaybackController.h"
#include "core/GameEngine.h"
#include "gamelogic/GameLogic.h"
#include "dialog/NoteCategory.h"
#include "reflection/ObjData.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleObjectInfo.h"
#include "resource/ObjCacheMgr.h"
#include "scene/Agent.h"
#include "scene/Scene.h"
#include "script/ScriptObject.h"
#include "skeleton/SkeletonInstance.h"
#include "walking/WalkAnimator.h"
#include "ScriptTestSupport.h"

namespace {

const MetaClassDescription* WalkSetType() {
    return MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription();
}

class LuaWalkAndGameLogicTest : public ScriptStateTest {
protected:
    void SetUp() override {
        ScriptStateTest::SetUp();
        HandleObjectInfoCache::Create();
        HandleBase::Initialize();
        mpCache = new ObjCacheMgr();
        for (const char* name : {"hero.prop", "logic.prop", "defaults.prop", "other.prop"}) {
            auto* set = static_cast<PropertySet*>(WalkSetType()->New());
            HandleObjectInfo* info = HandleObjectInfo::AddEmbeddedCachedObject(Symbol(name), set, WalkSetType());
            ASSERT_NE(info, nullptr);
            mSets.push_back({name, set, info});
        }
        mScene.mName = "Town";
        mHero = Agent::AllocateAgent("hero", &mScene);
        mHero->mhAgentProps.SetObject(mSets[0].mpInfo);
        mSavedLogic = GameLogic::shGameLogicProps;
        GameLogic::shGameLogicProps.SetObject(mSets[1].mpInfo);
    }
    void TearDown() override {
        GameLogic::shGameLogicProps = mSavedLogic;
        ScriptManager::DeleteAllScriptObjects();
        mHero->mhAgentProps.Clear();
        Agent::FreeAgent(mHero);
        mHero = nullptr;
        PlaybackController::GarbageCollect();
        for (const Entry& entry : mSets) {
            entry.mpSet->ClearParents();
            entry.mpSet->ClearKeys(true);
        }
        for (const Entry& entry : mSets) {
            entry.mpInfo->ModifyHandleCount(-1);
            HandleObjectInfo::UncacheEmbeddedObject(Symbol(entry.mName));
            WalkSetType()->Delete(entry.mpSet);
        }
        delete mpCache;
        HandleBase::Shutdown();
        HandleObjectInfoCache::Destroy();
        WalkAnimator::kWalkAnimatorFlags = 0;
        WalkAnimator::kForwardPriority = WalkAnimator::kForwardPriority1;
        WalkAnimator::kEyePriority = WalkAnimator::kEyePriority1;
        ScriptStateTest::TearDown();
    }

    WalkAnimator* GiveWalkAnimator() {
        return mHero->GetNode()->AddObjData<WalkAnimator>(new WalkAnimator(), Symbol());
    }
    SkeletonInstance* GiveSkeleton() {
        return mHero->GetNode()->AddObjData<SkeletonInstance>(new SkeletonInstance(), Symbol());
    }
    PropertySet* HeroProps() { return mSets[0].mpSet; }

    struct Entry {
        const char* mName;
        PropertySet* mpSet;
        HandleObjectInfo* mpInfo;
    };
    std::vector<Entry> mSets;
    ObjCacheMgr* mpCache = nullptr;
    Scene mScene;
    Ptr<Agent> mHero;
    Handle<PropertySet> mSavedLogic;
};

TEST_F(LuaWalkAndGameLogicTest, LookAtPositionNeedsTheKeyAndNamesItsNode) {
    EXPECT_EQ(FirstResult("return AgentGetLookAtPosition('hero')"), "nil");  // no skeleton
    SkeletonInstance* skeleton = GiveSkeleton();
    SklNodeAdditionalData* lookHere = skeleton->GetAddAdditionalNode(Symbol("LookHere"), true);
    lookHere->mNode.mLocalXform.mTrans = Vector3(1.0f, 2.0f, 3.0f);
    lookHere->mNode.Invalidate();
    // Without the key, even the node named "LookHere" is not looked at.
    EXPECT_EQ(FirstResult("return AgentGetLookAtPosition('hero')"), "nil");

    const char* position = "local v = AgentGetLookAtPosition('HERO') return v.x .. ',' .. v.y .. ',' .. v.z";
    // A key that holds no text: the node "LookHere".
    HeroProps()->SetKeyValue<int32_t>(WalkAnimator::kLookAtNodeKeyName, 7);
    EXPECT_EQ(FirstResult(position), "1,2,3");
    // A text names the node; an empty text names the node of the empty name, made on demand at the agent.
    HeroProps()->SetKeyValue<String>(WalkAnimator::kLookAtNodeKeyName, String());
    EXPECT_EQ(skeleton->GetAddAdditionalNode(Symbol(String()), false), nullptr);
    EXPECT_EQ(FirstResult(position), "0,0,0");
    EXPECT_NE(skeleton->GetAddAdditionalNode(Symbol(String()), false), nullptr);
    EXPECT_EQ(skeleton->GetNumAdditionalNodes(), 2);
    // The key is found through a parent as well.
    HeroProps()->RemoveKey(WalkAnimator::kLookAtNodeKeyName);
    mSets[3].mpSet->SetKeyValue<String>(WalkAnimator::kLookAtNodeKeyName, String("LookHere"));
    Handle<PropertySet> parent;
    parent.SetObject(mSets[3].mpInfo);
    HeroProps()->AddParent(parent, false, true, false, false);
    EXPECT_EQ(FirstResult(position), "1,2,3");
}

TEST_F(LuaWalkAndGameLogicTest, ControllerGettersAnswerNothingNilOrTheControllersTable) {
    struct Case {
        const char* mCode;
        const char* mWant;
    };
    // An unknown agent gives no value at all; an agent without a walk animator gives nil.
    const Case before[] = {
        {"return select('#', AgentGetWalkAnimatorIdleController('nobody'))", "0"},
        {"return select('#', AgentGetWalkAnimatorForwardController('nobody'))", "0"},
        {"local c = AgentGetWalkAnimatorIdleController('hero') return select('#', c) .. tostring(c)", "1nil"},
        {"return AgentGetForwardAnimVelocity('nobody')", "0"},
        {"return AgentGetForwardAnimVelocity('hero')", "0"},
    };
    for (const Case& c : before) EXPECT_EQ(FirstResult(c.mCode), c.mWant) << c.mCode;

    WalkAnimator* walker = GiveWalkAnimator();
    EXPECT_EQ(FirstResult("return tostring(AgentGetWalkAnimatorForwardController('hero'))"), "nil");
    walker->mpIdleController = new PlaybackController();
    walker->mpIdleController->mName = Symbol("idle");
    ASSERT_EQ(Run("idle = AgentGetWalkAnimatorIdleController('hero')"), "");
    lua_getglobal(L, "idle");
    Ptr<ScriptObject> record = ScriptManager::GetScriptObject(L, -1, false);
    lua_settop(L, 0);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->mpObject, walker->mpIdleController.get());
    EXPECT_EQ(FirstResult("return AgentGetWalkAnimatorIdleController('hero') == idle"), "true");
    ASSERT_EQ(Run("idle = nil"), "");
    record = nullptr;

    // Standing still, then moved 3 across and 4 along in one second.
    walker->mpAgent = mHero;
    walker->Update(1.0f);
    EXPECT_EQ(FirstResult("return AgentGetForwardAnimVelocity('hero')"), "0");
    mHero->GetNode()->mLocalXform.mTrans = Vector3(3.0f, 0.0f, 4.0f);
    mHero->GetNode()->Invalidate();
    walker->Update(1.0f);
    EXPECT_EQ(FirstResult("return AgentGetForwardAnimVelocity('hero')"), "5");
    walker->mpAgent = nullptr;

    ASSERT_EQ(Run("AgentSetWalkAnimatorPrevPos('hero', Vector(7, 8, 9)) AgentSetWalkAnimatorPrevPos('hero', 'x')"), "");
    EXPECT_EQ(walker->mPrevPos, Vector3(0.0f, 0.0f, 0.0f));
    ASSERT_EQ(Run("AgentSetWalkAnimatorPrevPos('hero', Vector(7, 8, 9))"), "");
    EXPECT_EQ(walker->mPrevPos, Vector3(7.0f, 8.0f, 9.0f));
}

TEST_F(LuaWalkAndGameLogicTest, PrioritySwitchesKeepTheirArgumentsAndChangeTheScheme) {
    EXPECT_EQ(FirstResult("return WalkAnimatorUseCurrentPriorities('kept')"), "kept");
    EXPECT_EQ(WalkAnimator::kWalkAnimatorFlags, uint32_t(WalkAnimator::eFlagForwardPriority | WalkAnimator::eFlagEyePriority));
    EXPECT_EQ(WalkAnimator::kForwardPriority, WalkAnimator::kForwardPriority1);
    EXPECT_EQ(FirstResult("return select('#', WalkAnimatorUsePrioritiesVer2(1, 2, 3))"), "3");
    EXPECT_EQ(WalkAnimator::kForwardPriority, WalkAnimator::kForwardPriority2);
    EXPECT_EQ(WalkAnimator::kEyePriority, WalkAnimator::kEyePriority2);
}

TEST_F(LuaWalkAndGameLogicTest, GameLogicSetMakesTheSetTheOnlyParent) {
    PropertySet* logic = mSets[1].mpSet;
    logic->SetKeyValue<int32_t>(Symbol("stale"), 1);
    ASSERT_EQ(Run("GameLogicSet('other') GameLogicSet('defaults')"), "");
    ASSERT_EQ(logic->GetNumParents(), 1);
    EXPECT_EQ(logic->GetParentList().front().mhParent.GetHandleObjectInfo(), mSets[2].mpInfo);
    EXPECT_FALSE(logic->ExistKey(Symbol("stale"), false));
    // The set scripts get is the game-logic set itself.
    logic->SetKeyValue<int32_t>(Symbol("seen"), 3);
    EXPECT_EQ(FirstResult("return PropertyGet(GameLogicGet(), 'seen')"), "3");

    ASSERT_EQ(Run("GameLogicClear()"), "");
    EXPECT_EQ(logic->GetNumParents(), 0);

    ASSERT_EQ(Run("GameLogicSetAgent('nobody')"), "");
    EXPECT_EQ(GameLogic::shGameLogicProps.GetHandleObjectInfo(), mSets[1].mpInfo);
    ASSERT_EQ(Run("GameLogicSetAgent('hero') GameLogicSetChangedCallback('OnChanged')"), "");
    EXPECT_EQ(GameLogic::shGameLogicProps.GetHandleObjectInfo(), mSets[0].mpInfo);
}

TEST_F(LuaWalkAndGameLogicTest, NoteCategoriesDefaultToOpaqueBlackAndAreAddedOnce) {
    NoteCategory::msCategories.clear();
    ASSERT_EQ(Run("NoteAddCategory('plot') NoteAddCategory('art', Color(1, 0.5, 0, 0.25)) "
                  "NoteAddCategory('plot', Color(1, 1, 1, 1))"),
              "");
    ASSERT_EQ(NoteCategory::msCategories.size(), 2u);
    const NoteCategory* plot = NoteCategory::FindCategory("plot");
    const NoteCategory* art = NoteCategory::FindCategory("art");
    ASSERT_TRUE(plot && art);
    EXPECT_EQ(plot->mColor.r, 0.0f);
    EXPECT_EQ(plot->mColor.a, 1.0f);
    EXPECT_EQ(art->mColor.g, 0.5f);
    EXPECT_EQ(art->mColor.a, 0.25f);
    EXPECT_NE(plot->miUniqueID, art->miUniqueID);
    NoteCategory::ClearCategories();
    EXPECT_TRUE(NoteCategory::msCategories.empty());
}

}  // namespace
