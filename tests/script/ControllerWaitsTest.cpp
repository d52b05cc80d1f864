// Script threads waiting for playback controllers: the wait ends inside the controller update, at once.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>

#include "animation/PlaybackController.h"
#include "script/ControllerWaits.h"
#include "script/ScriptThread.h"
#include "ScriptTestSupport.h"

namespace {

PlaybackController* spWaitedController = nullptr;

int WaitOnTestController(lua_State* L) {
    lua_settop(L, 0);
    return ControllerWaits::Wait(L, spWaitedController);
}

class ControllerWaitsTest : public ScriptConsoleTest {
protected:
    void SetUp() override {
        ScriptConsoleTest::SetUp();
        lua_register(L, "WaitOnTestController", &WaitOnTestController);
        mController = new PlaybackController();
        mController->SetLength(1.0f);
        spWaitedController = mController.get();
    }
    void TearDown() override {
        spWaitedController = nullptr;
        ScriptConsoleTest::TearDown();
        mController = nullptr;
        PlaybackController::GarbageCollect();
    }
    Ptr<PlaybackController> mController;
};

TEST_F(ControllerWaitsTest, ACompletingControllerResumesItsThreadsBeforeTheScriptUpdate) {
    ScriptManager::Execute(String("trail = 'start' WaitOnTestController() trail = trail .. ' first'"));
    ScriptManager::Execute(String("WaitOnTestController() trail = trail .. ' second'"));
    ASSERT_EQ(ScriptThread::GetThreads().size(), 2u);
    for (ScriptThread* thread : ScriptThread::GetThreads()) {
        EXPECT_NE(thread->GetFlags() & ScriptThread::eFlagController, 0);
        EXPECT_EQ(std::string(thread->GetStatusDescription().c_str()).rfind("waiting on controller \"", 0), 0u);
    }
    EXPECT_EQ(ControllerWaits::CountWaitedControllers(), 1);
    // The waits hold the controller.
    PlaybackController* controller = mController.get();
    mController = nullptr;
    PlaybackController::GarbageCollect();

    controller->Play();
    for (int i = 0; i < 6 && Global("trail") == "start"; ++i) PlaybackController::UpdatePlaybackControllers(0.6f, 0.6f);
    // Resumed from the controller update: no script-thread update has run.
    EXPECT_EQ(Global("trail"), "start first second");
    EXPECT_EQ(ControllerWaits::CountWaitedControllers(), 0);
    EXPECT_FALSE(Reported());
}

// A controller that holds at its end never runs its completion: its end ends the wait. Completing without an end (a
// fade out to nothing) ends it too; a stop does not.
TEST_F(ControllerWaitsTest, TheEndOrACompletionWithoutEndResumesTheThread) {
    mController->mFlags.mFlags |= PlaybackController::eEndPause;
    mController->Play();
    ScriptManager::Execute(String("WaitOnTestController() held = true"));
    for (int i = 0; i < 6 && Global("held") == "nil"; ++i) PlaybackController::UpdatePlaybackControllers(0.6f, 0.6f);
    EXPECT_EQ(Global("held"), "true");
    EXPECT_NE(mController->mFlags.mFlags & PlaybackController::ePaused, 0) << "held at the end";
    EXPECT_TRUE(mController->IsActive()) << "its completion callbacks never ran";

    mController->mFlags.mFlags &= ~PlaybackController::eEndPause;
    mController->Play();
    ScriptManager::Execute(String("WaitOnTestController() faded = true"));
    mController->Stop();
    mController->Play();
    EXPECT_EQ(Global("faded"), "nil");
    mController->FadeOut(0.0f, PlaybackController::eFadeLinear);
    EXPECT_EQ(Global("faded"), "true");
    EXPECT_EQ(ControllerWaits::CountWaitedControllers(), 0);
    EXPECT_FALSE(Reported());
}

TEST_F(ControllerWaitsTest, AKilledThreadStopsWaitingAndNoControllerWaitsForNothing) {
    ScriptManager::Execute(String("WaitOnTestController() after = true"));
    ASSERT_EQ(ScriptThread::GetThreads().size(), 1u);
    ScriptThread::GetThreads().front()->Kill(L);
    EXPECT_EQ(ControllerWaits::CountWaitedControllers(), 0);
    mController->Play();
    for (int i = 0; i < 6; ++i) PlaybackController::UpdatePlaybackControllers(0.6f, 0.6f);
    EXPECT_EQ(Global("after"), "nil");

    // Outside a script thread the wait is reported and returns at once.
    EXPECT_EQ(Run("WaitOnTestController() outside = true"), "");
    EXPECT_EQ(Global("outside"), "true");
    EXPECT_TRUE(Reported());
}

}  // namespace
