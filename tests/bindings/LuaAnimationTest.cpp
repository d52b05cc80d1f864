// The animation functions through real Lua: the resource queries and edits, script-defined values and
// playing an animation on an agent's animation manager.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BindingWorld.h"
#include "script/LuaAnimatedValue.h"

namespace {

class LuaAnimationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mWorld.Start());
        mRoom = mWorld.MakeScene("Room");
        mGuard = mWorld.MakeAgent(mRoom, "Guard");
        mWave = BindingWorld::MakeResource<Animation>("wave.anm").GetObject();
        mWave->mName = Symbol("wave.anm");
        mWave->mLength = 1.0f;
    }
    void TearDown() override { mWorld.Stop(); }
    PlaybackController* ControllerOf(const char* global) {
        lua_getglobal(mWorld.L, global);
        Ptr<ScriptObject> record = ScriptManager::GetScriptObject(mWorld.L, -1, true);
        lua_pop(mWorld.L, 1);
        return record ? record->GetObjectPtr<PlaybackController>() : nullptr;
    }
    AnimationManager* Manager() { return mGuard->GetNode()->GetObjData<AnimationManager>(Symbol(), false); }

    BindingWorld mWorld;
    Scene* mRoom = nullptr;
    Ptr<Agent> mGuard;
    Animation* mWave = nullptr;
};

TEST_F(LuaAnimationTest, ResourceQueriesAndEdits) {
    EXPECT_EQ(mWorld.Eval("return AnimationCreate('a', 'b')"), "a, b, false");
    EXPECT_EQ(mWorld.Eval("return AnimationCreate()"), "false");
    EXPECT_EQ(mWorld.Eval("return AnimationGetName('wave')"), BindingWorld::SymbolText(Symbol("wave.anm")));
    EXPECT_EQ(mWorld.Eval("return AnimationGetLength('wave.anm'), AnimationGetLength('none')"), "1, 0");
    EXPECT_EQ(mWorld.Eval("return AnimationGetName('none'), AnimationClear('none')"), "nil, false");

    // A value described by a table; a second argument that is no table, or an unknown type, appends nothing.
    EXPECT_EQ(mWorld.Eval("return AnimationAddLuaEntry('wave', {name = 'Walk Speed', data_type = 'float',"
                          "type = 5, behaviour = 2})"),
              "true");
    ASSERT_EQ(mWave->mValues.GetSize(), 1);
    auto* value = dynamic_cast<LuaAnimatedValueBase*>(mWave->mValues[0].get());
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->mName, Symbol("Walk Speed"));
    EXPECT_EQ(value->GetType(), 5);
    EXPECT_EQ(value->mFlags & 0x180000, 0x100000);
    mWorld.TakeReports();
    const char* const refused[] = {"AnimationAddLuaEntry('wave', 5)", "AnimationAddLuaEntry('wave')",
                                   "AnimationAddLuaEntry('wave', {name = 'x', data_type = 'NoSuchType'})"};
    for (const char* call : refused) {
        EXPECT_EQ(mWorld.Eval(std::string("return ") + call), "false") << call;
        EXPECT_EQ(mWorld.TakeReports(), (std::vector<BindingReport>{{0, "ScriptError"}})) << call;
    }
    EXPECT_EQ(mWorld.Eval("return AnimationAddLuaEntry('none', {data_type = 'float'})"), "false");
    EXPECT_EQ(mWave->mValues.GetSize(), 1);
    EXPECT_EQ(mWorld.Eval("return AnimationClear('wave')"), "true");
    EXPECT_EQ(mWave->mValues.GetSize(), 0);
}

TEST_F(LuaAnimationTest, PlayFunctionsSetPriorityLoopingAndMirroring) {
    EXPECT_EQ(Manager(), nullptr);
    struct Case {
        const char* mpCall;
        int mPriority;
        int32_t mFlags;  // of 0x40 and 0x8000000
    };
    const Case cases[] = {
        {"PlayAnimation(guard, 'wave')", 0, 0},
        {"PlayAnimation('Guard', 'wave', 7.9, true, true)", 7, 0x8000040},
        {"PlayAnimation('Guard', 'wave', 2, false)", 2, 0},
        {"PlayAnimationLooping('Guard', 'wave')", 0, 0x40},
        {"PlayAnimationLooping('Guard', 'wave', true)", 0, 0x8000040},
        {"PlayAnimationMirrored('Guard', 'wave')", 0, 0x8000000},
        {"PlayAnimationMirrored('Guard', 'wave', 1)", 0, 0x8000040},
    };
    mWorld.SetAgentGlobal("guard", mGuard.get());
    AnimationManager* first = nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpCall);
        mWorld.Eval(std::string("c = ") + c.mpCall);
        PlaybackController* controller = ControllerOf("c");
        ASSERT_NE(controller, nullptr);
        EXPECT_EQ(controller->mPriority, c.mPriority);
        EXPECT_EQ(controller->mFlags.mFlags & 0x8000040, c.mFlags);
        EXPECT_EQ(controller->mName, Symbol("wave.anm"));
        EXPECT_EQ(controller->mLength, 1.0f);
        EXPECT_TRUE(controller->IsActive());
        ASSERT_NE(Manager(), nullptr);
        if (first == nullptr) first = Manager();
        EXPECT_EQ(Manager(), first) << "one manager, made on the first play";
        EXPECT_EQ(Manager()->mpAgent.get(), mGuard.get());
        EXPECT_EQ(Manager()->FindAnimation(Symbol("wave.anm")).get() != nullptr, true);
        mWorld.Eval("ControllerKill(c) c = nil");
    }
    EXPECT_EQ(mWorld.Eval("return PlayAnimation('Nobody', 'wave'), PlayAnimation('Guard', 'none'),"
                          "PlayAnimationLooping(nil, 'wave'), PlayAnimationMirrored('Guard', nil)"),
              "nil, nil, nil, nil");
    EXPECT_EQ(mWorld.Run("r = {PlayAnimationAndWait('Nobody', 'wave')} done = true"), "");
    EXPECT_EQ(mWorld.Eval("return done, #r"), "true, 0") << "nil comes back, no wait";
}

TEST_F(LuaAnimationTest, ALoopingAnimationPlaysOnPastItsLengthAndAWaitEndsWithIt) {
    mWorld.Eval("looping = PlayAnimationLooping('Guard', 'wave') once = PlayAnimation('Guard', 'wave')");
    PlaybackController* looping = ControllerOf("looping");
    PlaybackController* once = ControllerOf("once");
    ASSERT_NE(looping, nullptr);
    ASSERT_NE(once, nullptr);
    // A table holds its controller only until it ends: the test keeps both to look at them after they end.
    Ptr<PlaybackController> holdLooping(looping), holdOnce(once);
    // The priority counts with exactly three arguments.
    ASSERT_EQ(mWorld.Run("PlayAnimationAndWait('Guard', 'wave', 3, true) four = true"), "");
    EXPECT_EQ(mWorld.Eval("return ControllerGetPriority(ControllerFind('wave.anm'))"), "0");
    ASSERT_EQ(mWorld.Run("PlayAnimationAndWait('Guard', 'wave', 3) done = true"), "");
    EXPECT_EQ(mWorld.Eval("return ControllerGetPriority(ControllerFind('wave.anm'))"), "3");
    for (int i = 0; i < 8; ++i) mWorld.StepFrame(0.2f);
    EXPECT_TRUE(looping->IsActive());
    EXPECT_EQ(looping->mFlags.mFlags & PlaybackController::eCompleted, 0);
    EXPECT_NE(once->mFlags.mFlags & PlaybackController::eCompleted, 0);
    EXPECT_EQ(mWorld.Eval("return done, four, bindingRunError"), "true, true, nil") << "the waits end with the animation";
}

// A wait on a controller whose scene is paused (time scale 0) is said on the console (no text) and still
// waits, until the scene runs again and the animation ends.
TEST_F(LuaAnimationTest, AWaitInAPausedSceneIsReportedAndStillWaits) {
    mRoom->mTimeScale = 0.0f;
    mWorld.TakeReports();
    ASSERT_EQ(mWorld.Run("PlayAnimationAndWait('Guard', 'wave') done = true"), "");
    EXPECT_EQ(mWorld.TakeReports(), (std::vector<BindingReport>{{0, ""}}));
    for (int i = 0; i < 8; ++i) mWorld.StepFrame(0.2f);
    EXPECT_EQ(mWorld.Eval("return done"), "nil");
    mRoom->mTimeScale = 1.0f;
    for (int i = 0; i < 8; ++i) mWorld.StepFrame(0.2f);
    EXPECT_EQ(mWorld.Eval("return done, bindingRunError"), "true, nil");
    // A running scene says nothing.
    ASSERT_EQ(mWorld.Run("PlayAnimationAndWait('Guard', 'wave') again = true"), "");
    EXPECT_TRUE(mWorld.TakeReports().empty());
    for (int i = 0; i < 8; ++i) mWorld.StepFrame(0.2f);
    EXPECT_EQ(mWorld.Eval("return again"), "true");
}

}  // namespace
