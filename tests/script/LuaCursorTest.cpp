// The cursor and rollover script functions over the engine's cursors, a game window of 1000 x 500 device
// pixels showing a game image of the same size, and a bare agent.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>
#include <vector>

#include "core/GameWindow.h"
#include "input/InputMapper.h"
#include "reflection/properties/PropertySet.h"
#include "render/RenderDevice.h"
#include "resource/HandleObjectInfo.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/ObjCacheMgr.h"
#include "scene/Agent.h"
#include "scene/Cursor.h"
#include "scene/Scene.h"
#include "ScriptTestSupport.h"

namespace {

// A game window that records what the cursor functions ask of it.
class CursorTestWindow : public GameWindow {
public:
    void ConfineCursor(bool confine) override { mCalls.push_back(confine ? "confine" : "free"); }
    void ConfineCursor(Vector2I min, Vector2I max) override {
        mCalls.push_back("corners " + std::to_string(min.x) + "," + std::to_string(min.y) + " " + std::to_string(max.x) +
                         "," + std::to_string(max.y));
    }
    std::vector<std::string> mCalls;
};

const MetaClassDescription* CursorTestSetType() {
    return MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription();
}

class LuaCursorTest : public ScriptConsoleTest {
protected:
    void SetUp() override {
        ScriptConsoleTest::SetUp();
        HandleObjectInfoCache::Create();
        HandleBase::Initialize();
        mpCache = new ObjCacheMgr();
        mSaved = {RenderDevice::mDeviceWidth, RenderDevice::mDeviceHeight, RenderDevice::mGameWidth,
                  RenderDevice::mGameHeight,  RenderDevice::mbWindowed,    RenderDevice::mWindowSize};
        RenderDevice::mDeviceWidth = RenderDevice::mGameWidth = 1000;
        RenderDevice::mDeviceHeight = RenderDevice::mGameHeight = 500;
        RenderDevice::mbWindowed = true;
        RenderDevice::mWindowSize = Vector2(1000.0f, 500.0f);
        mpWindow = new CursorTestWindow();
        mpWindow->mDeviceRect.right = 1000;
        mpWindow->mDeviceRect.bottom = 500;
        Cursor::Initialize();
        for (const char* name : {"hero.prop", "hero_runtime.prop", "hero_scene.prop"}) {
            auto* set = static_cast<PropertySet*>(CursorTestSetType()->New());
            HandleObjectInfo* info = HandleObjectInfo::AddEmbeddedCachedObject(Symbol(name), set, CursorTestSetType());
            ASSERT_NE(info, nullptr);
            mSets.push_back({name, set, info});
        }
        mScene.mName = "Town";
        mHero = Agent::AllocateAgent("hero", &mScene);
        mHero->mhAgentProps.SetObject(mSets[0].mpInfo);
        // The scene's values of the agent are the first parent of its runtime set.
        mHero->mhRuntimeProps.SetObject(mSets[1].mpInfo);
        Handle<PropertySet> sceneProps;
        sceneProps.SetObject(mSets[2].mpInfo);
        mSets[1].mpSet->AddParent(sceneProps, false, true, false, false);
    }
    void TearDown() override {
        ScriptManager::DeleteAllScriptObjects();
        mHero->mhAgentProps.Clear();
        mHero->mhRuntimeProps.Clear();
        Agent::FreeAgent(mHero);
        mHero = nullptr;
        for (const Entry& entry : mSets) {
            entry.mpSet->ClearParents();
            entry.mpSet->ClearKeys(true);
        }
        for (const Entry& entry : mSets) {
            entry.mpInfo->ModifyHandleCount(-1);
            HandleObjectInfo::UncacheEmbeddedObject(Symbol(entry.mName));
            CursorTestSetType()->Delete(entry.mpSet);
        }
        Cursor::Shutdown();
        Cursor::EnableMultipleCursorSupport(false);
        delete mpWindow;
        RenderDevice::mDeviceWidth = mSaved.mDeviceWidth;
        RenderDevice::mDeviceHeight = mSaved.mDeviceHeight;
        RenderDevice::mGameWidth = mSaved.mGameWidth;
        RenderDevice::mGameHeight = mSaved.mGameHeight;
        RenderDevice::mbWindowed = mSaved.mbWindowed;
        RenderDevice::mWindowSize = mSaved.mWindowSize;
        delete mpCache;
        HandleBase::Shutdown();
        HandleObjectInfoCache::Destroy();
        ScriptConsoleTest::TearDown();
    }
    std::string Vec(const char* expression) {
        return FirstResult(std::string("local v = ") + expression +
                           " if v == nil then return nil end return v.x .. ',' .. v.y .. ',' .. v.z");
    }

    struct Entry {
        const char* mName;
        PropertySet* mpSet;
        HandleObjectInfo* mpInfo;
    };
    struct Saved {
        int32_t mDeviceWidth, mDeviceHeight, mGameWidth, mGameHeight;
        bool mbWindowed;
        Vector2 mWindowSize;
    } mSaved{};
    std::vector<Entry> mSets;
    ObjCacheMgr* mpCache = nullptr;
    CursorTestWindow* mpWindow = nullptr;
    Scene mScene;
    Ptr<Agent> mHero;
};

TEST_F(LuaCursorTest, MoreCursorsAreMadeUpToTheCapAndNeverRemoved) {
    ASSERT_EQ(Run("CursorEnableMultiple(true, 3)"), "");
    EXPECT_EQ(Cursor::GetCursorCount(), 3);
    EXPECT_TRUE(Cursor::IsMultipleCursorSupportEnabled());
    // A new cursor follows the pointer but is not drawn until shown.
    EXPECT_EQ(FirstResult("return CursorHidden(2)"), "true");
    EXPECT_EQ(FirstResult("return CursorIsEnabled(2)"), "true");
    ASSERT_EQ(Run("CursorHide(false, 2)"), "");
    EXPECT_EQ(FirstResult("return CursorHidden(2)"), "false");
    ASSERT_EQ(Run("CursorEnableMultiple(false)"), "");
    EXPECT_EQ(Cursor::GetCursorCount(), 3);
    EXPECT_FALSE(Reported());
    ASSERT_EQ(Run("CursorEnableMultiple(true, 1000000)"), "");
    EXPECT_EQ(Cursor::GetCursorCount(), 16);
    EXPECT_TRUE(Reported());
}

TEST_F(LuaCursorTest, AMissingCursorIsReportedExceptByCursorHidden) {
    struct Case {
        const char* mCode;
        const char* mWant;
        bool mReported;
    };
    const Case cases[] = {
        {"return CursorHidden(5)", "nil", false},
        {"return CursorIsEnabled(5)", "nil", true},
        {"return select('#', CursorSetSize(40, 5))", "0", true},
        {"return CursorGetPos(5)", "nil", true},
        {"return CursorGetAgent(5)", "nil", false},
        {"return CursorIsEnabled()", "true", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FirstResult(c.mCode), c.mWant) << c.mCode;
        EXPECT_EQ(Reported(), c.mReported) << c.mCode;
    }
    EXPECT_EQ(Cursor::GetCursor(0)->mSize, 24.0f);
}

TEST_F(LuaCursorTest, PositionsAreClampedAndWholePixels) {
    ASSERT_EQ(Run("CursorEnable(false) CursorSetPos({x = 1.5, y = -0.2})"), "");
    EXPECT_EQ(Vec("CursorGetPos()"), "1,0,0");
    ASSERT_EQ(Run("CursorSetPos({x = 0.3337, y = 0.5})"), "");
    EXPECT_EQ(Vec("CursorGetDevicePos()"), "333,250,0");
    EXPECT_EQ(FirstResult("local v = CursorGetPos() return math.abs(v.x - 0.333) < 1e-6 and v.y == 0.5"), "true");
    ASSERT_EQ(Run("CursorSetPos({x = 0, y = 0}) CursorSetAtScreenCenter()"), "");
    EXPECT_EQ(Vec("CursorGetDevicePos()"), "500,250,0");
    ASSERT_EQ(Run("CursorSetAtScreenCenter(3)"), "");
    EXPECT_TRUE(Reported());
}

TEST_F(LuaCursorTest, ConfinementNeedsABooleanOrTwoCorners) {
    const char* calls[] = {
        "CursorConfine()",
        "CursorConfine(false)",
        "CursorConfine('yes')",
        "CursorConfine({x = 0.1, y = 0.2}, {x = 0.5, y = 1})",
        "CursorConfine(true, true, true)",
        "CursorConfine({x = 0.1, y = 0.2}, 3)",
    };
    for (const char* call : calls) ASSERT_EQ(Run(call), "") << call;
    EXPECT_EQ(mpWindow->mCalls, (std::vector<std::string>{"confine", "free", "corners 100,100 500,500"}));
}

TEST_F(LuaCursorTest, WithoutASceneTheCameraQueriesReportAndGiveZero) {
    for (const char* call : {"CursorGet3DOrigin()", "CursorGet3DDirection()", "ScreenPosToWorldDir({x = 0.5, y = 0.5})"}) {
        EXPECT_EQ(Vec(call), "0,0,0") << call;
        EXPECT_TRUE(Reported()) << call;
    }
    // An agent without a selection module: (0, 0, 0), silently.
    EXPECT_EQ(Vec("CursorGetPointOnAgent('hero')"), "0,0,0");
    EXPECT_FALSE(Reported());
}

TEST_F(LuaCursorTest, TexturesSizesColoursAndProperties) {
    ASSERT_EQ(Run("CursorSetTexture(nil)"), "");
    EXPECT_EQ(FirstResult("return CursorGetTexture()"), "nil");
    ASSERT_EQ(Run("CursorSetSize(40) CursorSetOffset(3, 4) CursorSetColor(0.5, 0.25)"), "");
    Cursor* cursor = Cursor::GetCursor(0).get();
    EXPECT_EQ(cursor->mSize, 40.0f);
    EXPECT_EQ(cursor->mOffsetX, 3.0f);
    EXPECT_EQ(cursor->mOffsetY, 4.0f);
    EXPECT_EQ(cursor->mColor.g, 0.25f);
    EXPECT_EQ(cursor->mColor.a, 0.0f);
    // A set that resolves becomes the base and current properties and is applied.
    mSets[0].mpSet->SetKeyValue<float>(Symbol("Cursor Size"), 12.0f);
    ASSERT_EQ(Run("CursorSet('hero') CursorSet('missing')"), "");
    EXPECT_EQ(cursor->mSize, 12.0f);
    EXPECT_EQ(cursor->GetCurrentProps().GetHandleObjectInfo(), mSets[0].mpInfo);
    EXPECT_EQ(cursor->mhProps.GetHandleObjectInfo(), mSets[0].mpInfo);
    ASSERT_EQ(Run("CursorSetSize(30) CursorReset()"), "");
    EXPECT_EQ(cursor->mSize, 12.0f);
}

TEST_F(LuaCursorTest, RolloverNamesGoToTheirCursor) {
    ASSERT_EQ(Run("CursorEnableMultiple(true, 2)"), "");
    ASSERT_EQ(Run("RolloverSetRolledOnCallback('OnRoll') RolloverSetRolledOffCallback('OffRoll', 1)"), "");
    EXPECT_EQ(Cursor::GetCursor(0)->mRolledOnCallback, String("OnRoll"));
    EXPECT_EQ(Cursor::GetCursor(0)->mRolledOffCallback, String());
    EXPECT_EQ(Cursor::GetCursor(1)->mRolledOffCallback, String("OffRoll"));
    ASSERT_EQ(Run("RolloverSetRolledOffCallback('Lost', 4)"), "");
    EXPECT_TRUE(Reported());
    ASSERT_EQ(Run("RolloverSetRolledOnCallback(nil)"), "");
    EXPECT_EQ(Cursor::GetCursor(0)->mRolledOnCallback, String());

    Cursor::GetCursor(1)->mpRollOverAgent = mHero.get();
    InputMapper::smMouseOverAgent = mHero.get();
    ASSERT_EQ(Run("RolloverResetStatus()"), "");
    EXPECT_EQ(Cursor::GetCursor(1)->GetRollOverAgent(), nullptr);
    EXPECT_EQ(InputMapper::smMouseOverAgent.get(), nullptr);
}

TEST_F(LuaCursorTest, RolloverTextAndColoursComeFromTheAgentsSets) {
    PropertySet* own = mSets[0].mpSet;
    PropertySet* scene = mSets[2].mpSet;
    own->SetKeyValue<int32_t>(Symbol("Rollover Text"), 5);
    EXPECT_EQ(FirstResult("return RolloverGetText('hero')"), "nil");
    own->SetKeyValue<String>(Symbol("Rollover Text"), String("Open"));
    EXPECT_EQ(FirstResult("return RolloverGetText('hero')"), "Open");
    EXPECT_EQ(FirstResult("return RolloverGetText('nobody')"), "nil");

    // No rollover colour anywhere: nothing changes.
    ASSERT_EQ(Run("RolloverEnableTextColor('hero', true)"), "");
    EXPECT_FALSE(own->ExistKey(Symbol("Text Color"), true));
    own->SetKeyValue<Color>(Symbol("Rollover Text Color"), Color(1, 0, 0, 1));
    scene->SetKeyValue<Color>(Symbol("Text Color"), Color(0, 0, 1, 1));
    scene->SetKeyValue<Color>(Symbol("Text Background Color"), Color(0, 1, 0, 1));
    Color color;
    ASSERT_EQ(Run("RolloverEnableTextColor('hero', true)"), "");
    ASSERT_TRUE(own->GetKeyValue<Color>(Symbol("Text Color"), color, PropertySet::eSearchOwn));
    EXPECT_EQ(color.r, 1.0f);
    ASSERT_EQ(Run("RolloverEnableTextColor('hero', false) RolloverEnableTextBackgroundColor('hero', false)"), "");
    ASSERT_TRUE(own->GetKeyValue<Color>(Symbol("Text Color"), color, PropertySet::eSearchOwn));
    EXPECT_EQ(color.b, 1.0f);
    ASSERT_TRUE(own->GetKeyValue<Color>(Symbol("Text Background Color"), color, PropertySet::eSearchOwn));
    EXPECT_EQ(color.g, 1.0f);
    // The scene's values are never written.
    ASSERT_TRUE(scene->GetKeyValue<Color>(Symbol("Text Color"), color));
    EXPECT_EQ(color.b, 1.0f);
    EXPECT_FALSE(scene->ExistKey(Symbol("Rollover Text Color"), false));
}

}  // namespace
