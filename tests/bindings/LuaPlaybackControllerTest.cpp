// The controller functions through real Lua: neutral results without a controller, flags, time, fades,
// finding, parents, chores and waiting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BindingWorld.h"
#include "bindings/BindingArguments.h"
#include "chore/Chore.h"
#include "chore/ChoreInst.h"
#include "reflection/ObjData.h"
#include "script/ControllerWaits.h"

namespace {

class LuaPlaybackControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mWorld.Start());
        mRoom = BindingWorld::MakeCachedScene("Room", true);
        mGuard = mWorld.MakeAgent(mRoom, "Guard");
        Chore* walk = BindingWorld::MakeResource<Chore>("walk.chore").GetObject();
        walk->mName = "walk.chore";
        walk->mLength = 4.0f;
        walk->AddAgent("Guard");
    }
    void TearDown() override {
        mWorld.Stop();
        mHeld.clear();
    }
    // A new controller of that name and length, its table in the global `global`; the test holds it too, to
    // look at it after it ends.
    PlaybackController* MakeController(const char* global, const char* name = "clip", float length = 4.0f) {
        auto* controller = new PlaybackController();
        mHeld.emplace_back(controller);
        controller->SetName(Symbol(name));
        controller->SetLength(length);
        BindingArguments::PushControllerTable(mWorld.L, controller);
        lua_setglobal(mWorld.L, global);
        return controller;
    }
    int32_t Flags(PlaybackController* controller) { return controller->mFlags.mFlags; }

    BindingWorld mWorld;
    Scene* mRoom = nullptr;
    Ptr<Agent> mGuard;
    std::vector<Ptr<PlaybackController>> mHeld;
};

TEST_F(LuaPlaybackControllerTest, WithoutAControllerEachFunctionGivesItsNeutralResult) {
    const char* const calls[][2] = {
        {"ControllerGetTime(@)", "0"},
        {"ControllerGetContribution(@)", "0"},
        {"ControllerGetLength(@)", "nil"},
        {"ControllerGetPriority(@)", "nil"},
        {"ControllerIsPlaying(@)", "false"},
        {"ControllerIsPaused(@)", "false"},
        {"ControllerGetParent(@)", "nil"},
        {"ControllerGetChore(@)", "nil"},
        {"ControllerPlay(@)", ""},
        {"ControllerKill(@)", ""},
        {"ControllerSetTime(@, 2)", ""},
        {"ControllerFadeTo(@, 1, 0)", ""},
        {"ControllerSetLooping(@, true)", ""},
        {"ControllerWait(@)", ""},
    };
    // nil is silent; a number and a plain table are reported by the reader; a chore's handle table is no
    // controller (reported only while the engine runs a script, below).
    struct Argument {
        const char* mpText;
        size_t mReports;
    };
    const Argument arguments[] = {{"nil", 0}, {"5", 1}, {"{}", 1}, {"ChoreGetBaseChore('walk')", 0}};
    for (const auto& call : calls) {
        for (const Argument& argument : arguments) {
            std::string text = call[0];
            text.replace(text.find('@'), 1, argument.mpText);
            SCOPED_TRACE(text);
            EXPECT_EQ(mWorld.Eval("return " + text), call[1]);
            EXPECT_EQ(mWorld.TakeReports().size(), argument.mReports);
        }
    }
    EXPECT_EQ(mWorld.Eval("return ControllerFind('nothing')"), "nil");
    EXPECT_EQ(mWorld.TakeReports(), (std::vector<BindingReport>{}));
    ASSERT_EQ(mWorld.Run("r = ControllerGetLength(ChoreGetBaseChore('walk'))"), "");
    EXPECT_EQ(mWorld.Eval("return r, bindingRunError"), "nil, nil");
    EXPECT_EQ(mWorld.TakeReports(), (std::vector<BindingReport>{{0, "ScriptError"}}));
}

TEST_F(LuaPlaybackControllerTest, FlagSwitchesSetAndClearTheirBits) {
    PlaybackController* c = MakeController("c");
    struct Case {
        const char* mpFunction;
        int32_t mBit;
    };
    const Case cases[] = {
        {"ControllerSetLooping", 0x40},     {"ControllerSetMirrored", 0x8000000},
        {"ControllerSetEndPause", 0x20000}, {"ControllerDisableTimeSync", 0x8000},
        {"ControllerSetVoice", 0x2000},     {"ControllerSetLanguage", 0x2000},
        {"ControllerSetMusic", 0x10000},    {"ControllerSetAmbient", 0x80000},
        {"ControllerDrift", 0x40000},
    };
    for (const Case& k : cases) {
        mWorld.Eval(std::string(k.mpFunction) + "(c, 1)");
        EXPECT_EQ(Flags(c) & k.mBit, k.mBit) << k.mpFunction;
        mWorld.Eval(std::string(k.mpFunction) + "(c, nil)");
        EXPECT_EQ(Flags(c) & k.mBit, 0) << k.mpFunction;
    }
    mWorld.Eval("ControllerSetVoice(c, true) ControllerSetLanguage(c, false)");
    EXPECT_EQ(Flags(c) & 0x2000, 0) << "one flag under two names";
}

TEST_F(LuaPlaybackControllerTest, TimeLengthWeightsPriorityAndName) {
    PlaybackController* c = MakeController("c");
    mWorld.Eval("ControllerSetTimePercent(c, 0.5)");
    EXPECT_EQ(mWorld.Eval("return ControllerGetTime(c), ControllerGetLength(c)"), "2, 4");
    EXPECT_EQ(Flags(c) & PlaybackController::eTimeJumped, 0);
    mWorld.Eval("ControllerSetTime(c, 3)");
    EXPECT_EQ(mWorld.Eval("return ControllerGetTime(c)"), "3");
    EXPECT_NE(Flags(c) & PlaybackController::eTimeJumped, 0);

    mWorld.Eval(
        "ControllerSetVolume(c, 0.5) ControllerSetSoundVolume(c, 0.25) ControllerSetTimeScale(c, 2)"
        "ControllerSetLength(c, 6) ControllerSetPriority(c, -7.9) ControllerSetName(c, 12)");
    EXPECT_EQ(c->mContribution, 0.5f);
    EXPECT_EQ(c->mSoundVolume, 0.25f);
    EXPECT_EQ(c->mTimeScale, 2.0f);
    EXPECT_EQ(c->mName, Symbol("12"));
    EXPECT_EQ(
        mWorld.Eval("return ControllerGetContribution(c), ControllerGetLength(c), ControllerGetPriority(c)"),
        "0.5, 6, -7");
    mWorld.Eval("ControllerSetContribution(c, 0.75)");
    EXPECT_EQ(c->mSoundVolume, 0.25f);
    EXPECT_EQ(mWorld.Eval("return ControllerGetContribution(c)"), "0.75");

    mWorld.Eval("ControllerSetScene(c, 'Room') ControllerSetScene(c, 'Nowhere')");
    EXPECT_EQ(c->GetScene().get(), mRoom);
}

TEST_F(LuaPlaybackControllerTest, PlayPauseStopAndFades) {
    PlaybackController* c = MakeController("c");
    EXPECT_EQ(mWorld.Eval("return ControllerIsPlaying(c)"), "false");
    mWorld.Eval("ControllerPause(c)");
    EXPECT_EQ(mWorld.Eval("return ControllerIsPlaying(c), ControllerIsPaused(c)"), "true, true");
    mWorld.Eval("ControllerPlay(c)");
    EXPECT_EQ(mWorld.Eval("return ControllerIsPaused(c)"), "false");
    mWorld.Eval("ControllerStop(c)");
    EXPECT_EQ(mWorld.Eval("return ControllerIsPlaying(c)"), "false");

    // Smooth fade in over 2 s, read at 0.5 s: 0.25 * (1.25 * 0.25 + 0.5).
    // The first frame after a start only clears the just-started flag.
    mWorld.Eval("ControllerFadeIn(c, 2, true)");
    mWorld.StepFrame(0.5f);
    mWorld.StepFrame(0.5f);
    EXPECT_EQ(mWorld.Eval("return ControllerGetContribution(c)"), "0.20313");
    EXPECT_NEAR(c->mCachedContribution, 0.203125f, 1e-6f);
    PlaybackController* d = MakeController("d");
    mWorld.Eval("ControllerFadeIn(d, 2)");
    mWorld.StepFrame(0.5f);
    mWorld.StepFrame(0.5f);
    EXPECT_NEAR(d->mCachedContribution, 0.25f, 1e-6f) << "linear without the third argument";

    // To 0.25 over one second from the current contribution, then paused.
    mWorld.Eval("ControllerSetContribution(d, 1) ControllerFadeTo(d, 1, 0.25, true)");
    for (int i = 0; i < 6; ++i) mWorld.StepFrame(0.25f);
    EXPECT_NEAR(d->mCachedContribution, 0.25f, 1e-6f);
    EXPECT_EQ(mWorld.Eval("return ControllerIsPaused(d)"), "true");
    mWorld.Eval("ControllerFadeOut(d, 0)");
    EXPECT_NE(Flags(d) & PlaybackController::eCompleted, 0);
}

TEST_F(LuaPlaybackControllerTest, FindParentAndChore) {
    MakeController("older", "clip");
    PlaybackController* newer = MakeController("newer", "clip");
    EXPECT_EQ(mWorld.Eval("return ControllerFind('clip') == newer, ControllerFind(12)"), "true, nil");
    PlaybackController* child = MakeController("child", "part");
    child->SetParent(Ptr<PlaybackController>(newer));
    MakeController("grandchild", "bit")->SetParent(Ptr<PlaybackController>(child));
    EXPECT_EQ(
        mWorld.Eval(
            "return ControllerGetParent(older) == older, ControllerGetParent(older, false),"
            "ControllerGetParent(grandchild) == newer, ControllerGetParent(grandchild, false) == child"),
        "true, nil, true, true");
    mWorld.Eval("ControllerPause(newer)");
    EXPECT_EQ(mWorld.Eval("return ControllerIsPaused(grandchild)"), "true")
        << "the top-most controller's pause";

    EXPECT_EQ(mWorld.Eval("local c = ChorePlay('walk', 3) return ChoreGetLength(ControllerGetChore(c)),"
                          "ControllerGetChore(older), ControllerGetPriority(c)"),
              "4, nil, 3");
}

// The three wait functions wait the same way; each is started in a thread by `start`.
TEST_F(LuaPlaybackControllerTest, WaitsEndWhenTheControllerIsKilledNotWhenStopped) {
    Animation* wave = BindingWorld::MakeResource<Animation>("wave.anm").GetObject();
    wave->mName = Symbol("wave.anm");
    wave->mLength = 4.0f;
    const char* const starts[] = {"ChorePlayAndWait('walk')", "PlayAnimationAndWait('Guard', 'wave')",
                                  "c = ChorePlay('walk') ControllerWait(c)"};
    const char* const names[] = {"walk.chore", "wave.anm", "walk.chore"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(starts[i]);
        mWorld.Eval("done = nil");
        ASSERT_EQ(mWorld.Run(std::string(starts[i]) + " done = true"), "");
        mWorld.StepFrame(0.1f);
        const std::string find = std::string("ControllerFind('") + names[i] + "')";
        EXPECT_EQ(mWorld.Eval("return done, ControllerIsPlaying(" + find + ")"), "nil, true");
        EXPECT_EQ(ControllerWaits::CountWaitedControllers(), 1);
        mWorld.Eval("ControllerStop(" + find + ")");
        mWorld.StepFrame(0.1f);
        EXPECT_EQ(mWorld.Eval("return done"), "nil");
        mWorld.Eval("ControllerKill(" + find + ")");
        EXPECT_EQ(mWorld.Eval("return done, bindingRunError"), "true, nil") << "resumed by the kill itself";
        EXPECT_EQ(ControllerWaits::CountWaitedControllers(), 0);
        mWorld.Eval("c = nil");
        mWorld.StepFrame(0.1f);
    }
    // A controller that never played, or has ended, is not waited for.
    MakeController("idle");
    ASSERT_EQ(mWorld.Run("ControllerWait(idle) ControllerWait(c) done = 'idle'"), "");
    EXPECT_EQ(mWorld.Eval("return done"), "idle");
    // Outside a thread each reports and goes on.
    mWorld.TakeReports();
    MakeController("playing")->Play();
    EXPECT_EQ(mWorld.Eval("ControllerWait(playing) PlayAnimationAndWait('Guard', 'wave') return 1"), "1");
    EXPECT_EQ(mWorld.TakeReports(), (std::vector<BindingReport>{{0, "ScriptError"}, {0, "ScriptError"}}));
    EXPECT_EQ(ControllerWaits::CountWaitedControllers(), 0);
}

// A table counts no reference: once nothing else holds a looping controller, the frame's collection
// unbinds its table (the script unlock completes it) and deletes it; the table then finds nothing.
// A controller's table holds it: a controller nothing else holds plays on while the script keeps the table,
// and is collected when it ends while the table is still held (which then finds no controller). Nothing
// dangles behind a table.
TEST_F(LuaPlaybackControllerTest, ATableKeepsItsControllerUntilDroppedOrEnded) {
    const int before = PlaybackController::msPlaybackControllerList.mCount;
    for (const char* name : {"loose", "once"}) {
        auto* loose = new PlaybackController();
        loose->SetName(Symbol(name));
        loose->SetLength(1.0f);
        BindingArguments::PushControllerTable(mWorld.L, loose);
        lua_setglobal(mWorld.L, name);
    }
    mWorld.Eval("ControllerSetLooping(loose, true) ControllerPlay(loose) ControllerPlay(once)");
    PlaybackController* drifting = MakeController("d");
    mWorld.Eval("ControllerSetLooping(d, true) ControllerPlay(d) ControllerDrift(d, true)");
    for (int i = 0; i < 3; ++i) mWorld.StepFrame(0.1f);
    EXPECT_EQ(mWorld.Eval("return ControllerIsPlaying(loose), ControllerGetLength(loose), ControllerFind('loose') ~= nil"),
              "true, 1, true");
    EXPECT_EQ(PlaybackController::msPlaybackControllerList.mCount, before + 3);

    // The one that plays once ends: collected with its table still held.
    for (int i = 0; i < 10; ++i) mWorld.StepFrame(0.1f);
    EXPECT_EQ(mWorld.Eval("return ControllerIsPlaying(once), ControllerGetLength(once), ControllerFind('once')"),
              "false, nil, nil");
    EXPECT_EQ(PlaybackController::msPlaybackControllerList.mCount, before + 2);
    EXPECT_EQ(mWorld.Eval("return ControllerIsPlaying(loose)"), "true");

    // Killing the looping one ends it: collected too.
    mWorld.Eval("ControllerKill(loose)");
    mWorld.StepFrame(0.1f);
    EXPECT_EQ(mWorld.Eval("return ControllerFind('loose')"), "nil");
    EXPECT_EQ(PlaybackController::msPlaybackControllerList.mCount, before + 1);

    mWorld.Eval("ControllerKill(once) ControllerSetTime(once, 1) ControllerWait(once)");
    EXPECT_TRUE(drifting->IsActive());
    EXPECT_NE(drifting->mFlags.mFlags & PlaybackController::eScriptLocked, 0);
    mWorld.Eval("ControllerKill(d) d = nil");
}

// A chore instance holds its controller while the chore plays: a chore that nothing else holds plays to its
// end and is collected then.
TEST_F(LuaPlaybackControllerTest, AChoreInstanceHoldsItsControllerUntilItEnds) {
    const int before = PlaybackController::msPlaybackControllerList.mCount;
    auto* controller = new PlaybackController();
    controller->SetLength(1.0f);
    {
        Ptr<PlaybackController> hold(controller);
        auto* inst = new ChoreInst();
        controller->AddObjData<ChoreInst>(inst, Symbol());
        inst->SetController(hold);
        controller->Play();
    }
    mWorld.StepFrame(0.1f);
    PlaybackController::GarbageCollect();
    ASSERT_EQ(PlaybackController::msPlaybackControllerList.mCount, before + 1);
    EXPECT_TRUE(controller->IsActive());
    for (int i = 0; i < 12; ++i) mWorld.StepFrame(0.1f);
    PlaybackController::GarbageCollect();
    EXPECT_EQ(PlaybackController::msPlaybackControllerList.mCount, before);
}

}  // namespace
