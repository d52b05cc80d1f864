// Camera agents through scripts: the view camera, the field of view, world and screen positions and the
// navigation camera's settings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BindingWorld.h"
#include "NeutralResults.h"
#include "animation/AnimOrChore.h"
#include "chore/Chore.h"
#include "gamelogic/NavCam.h"

namespace {

class LuaCameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mWorld.Start());
        mRoom = mWorld.MakeScene("Room");
        mCam = mWorld.MakeCamera(mRoom, "Cam", Vector3(), 120.0f);
        mGuard = mWorld.MakeAgent(mRoom, "Guard");
        mWorld.SetAgentGlobal("cam", mCam.get());
        mWorld.SetAgentGlobal("guard", mGuard.get());
    }
    void TearDown() override { mWorld.Stop(); }

    std::string Eval(const std::string& chunk) { return mWorld.Eval(chunk); }
    Camera* CameraOf(const Ptr<Agent>& agent) { return BindingWorld::CameraOf(agent.get()); }
    template <class T>
    T Key(const Symbol& key) {
        T value{};
        mCam->GetAgentProps()->GetKeyValue<T>(key, value);
        return value;
    }

    BindingWorld mWorld;
    Scene* mRoom = nullptr;
    Ptr<Agent> mCam, mGuard;
};

TEST_F(LuaCameraTest, WorldAndLogicalScreenPositions) {
    RenderDevice::mGameWidth = 800, RenderDevice::mGameHeight = 450;
    CameraOf(mCam)->SetNearClip(0.25f);
    EXPECT_EQ(Eval("return CameraGetScreenPosFromWorldPos(cam, Vector(1, 0, 10)), "
                   "CameraGetLogicalScreenPos('Cam', Vector(1, 0, 10))"),
              "(0.47188, 0.5, 10), (0.47188, 0.5, 10)");  // 0.471875 written to 1e-5
    EXPECT_EQ(Eval("return CameraGetWorldPosFromLogicalScreenPos(cam, {x = 0.471875, y = 0.5}, 10)"),
              "(1, 0, 10)");
    EXPECT_EQ(Eval("return CameraGetWorldPosFromLogicalScreenPos(cam, {x = 0.5, y = 0.5}), "
                   "CameraGetWorldPosFromLogicalScreenPos(cam, {x = 0.5, y = 0.5}, 0.1)"),
              "(0, 0, 0.25), (0, 0, 0.25)");
    EXPECT_EQ(mWorld.TakeReports(), (std::vector<BindingReport>{}));

    // An agent without a camera: only the screen position reports.
    EXPECT_EQ(Eval("return CameraGetScreenPosFromWorldPos(guard, Vector(1, 0, 10))"), "nil");
    EXPECT_EQ(mWorld.TakeReports(), (std::vector<BindingReport>{{0, "ScriptError"}}));
    EXPECT_EQ(Eval("return CameraGetLogicalScreenPos(guard, Vector(1, 0, 10)), "
                   "CameraGetWorldPosFromLogicalScreenPos(guard, {x = 0.5, y = 0.5}, 3)"),
              "(0, 0, 0), (0, 0, 0)");
    EXPECT_EQ(mWorld.TakeReports(), (std::vector<BindingReport>{}));
}

TEST_F(LuaCameraTest, TheFieldOfViewIsScaledAndOnlyAPositiveValueSetsIt) {
    Camera* camera = CameraOf(mCam);
    camera->SetHFOV(60.0f);
    camera->SetHFOVScale(1.5f);
    EXPECT_EQ(Eval("return CameraGetFOV(cam)"), "90");
    EXPECT_EQ(Eval("CameraSetFOV(cam, 50) return CameraGetFOV(cam)"), "75");
    EXPECT_EQ(camera->mHFOVScale, 1.5f);
    for (const char* bad :
         {"CameraSetFOV(cam)", "CameraSetFOV(cam, 0)", "CameraSetFOV(cam, -20)", "CameraSetFOV(cam, 0 / 0)",
          "CameraSetFOV(cam, 1 / 0)", "CameraSetFOV(cam, 'wide')"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(Eval(bad), "");
        EXPECT_EQ(mWorld.TakeReports(), (std::vector<BindingReport>{{0, "ScriptError"}}));
        EXPECT_EQ(camera->mHFOV, 50.0f);
    }
    EXPECT_EQ(Eval("CameraSetFOV(cam, '40') return CameraGetFOV(cam)"), "60");
}

TEST_F(LuaCameraTest, ActivatePushAndPopOnTheBaseLayer) {
    Ptr<Agent> other = mWorld.MakeCamera(mRoom, "Other");
    mWorld.SetAgentGlobal("other", other.get());
    EXPECT_EQ(mRoom->GetViewCamera().get(), CameraOf(other));
    Eval("CameraActivate(cam)");
    EXPECT_EQ(mRoom->GetViewCamera().get(), CameraOf(mCam));
    EXPECT_EQ(RenderDevice::mRenderDelayFrames, 1);
    // Already the only camera of the layer: nothing changes, the delay is still raised.
    RenderDevice::mRenderDelayFrames = 0;
    Eval("CameraActivate(cam)");
    EXPECT_EQ(RenderDevice::mRenderDelayFrames, 1);
    RenderDevice::mRenderDelayFrames = 3;
    Eval("CameraActivate(cam)");
    EXPECT_EQ(RenderDevice::mRenderDelayFrames, 3);

    Eval("CameraPush(other)");
    EXPECT_EQ(mRoom->GetViewCamera().get(), CameraOf(other));
    Eval("CameraPop(other)");
    EXPECT_EQ(mRoom->GetViewCamera().get(), CameraOf(mCam));
    EXPECT_EQ(mWorld.TakeReports(), (std::vector<BindingReport>{}));

    // The six functions that need a camera report an agent without one, and nothing for a missing agent.
    for (const char* call : {"CameraActivate(%)", "CameraPush(%)", "CameraPop(%)", "CameraGetFOV(%)",
                             "CameraSetFOV(%, 30)", "CameraGetScreenPosFromWorldPos(%, Vector(0, 0, 1))"}) {
        for (const auto& [agent, reports] : {std::pair{"guard", 1}, {"'Nobody'", 0}, {"nil", 0}}) {
            std::string text = call;
            text.replace(text.find('%'), 1, agent);
            SCOPED_TRACE(text);
            Eval(text);
            EXPECT_EQ(static_cast<int>(mWorld.TakeReports().size()), reports);
        }
    }
    EXPECT_EQ(mRoom->GetViewCamera().get(), CameraOf(mCam));
}

TEST_F(LuaCameraTest, NavigationModesMatchOnlyTheSixNamesExactly) {
    const struct {
        const char* mpName;
        int32_t mStored;
    } cases[] = {{"eOrbit", 3},
                 {"eLookAt ", 3},
                 {"elookat", 3},
                 {"eScenePosition", 3},
                 {"eDynamicConversationCamera", 3},
                 {"eNone", 1},
                 {"eLookAt", 2},
                 {"eAnimation_Track", 4},
                 {"eAnimation_Time", 5},
                 {"eAnimation_Pos_ProceduralLookAt", 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpName);
        Eval(std::string("CameraSetNavMode(cam, '") + c.mpName + "')");
        EXPECT_EQ(Key<NavCam::EnumMode>(NavCam::kNavModeKeyName).mVal, c.mStored);
    }
}

TEST_F(LuaCameraTest, NavigationSettingsAreKeysOfTheCamerasOwnSet) {
    Handle<Chore> pan = BindingWorld::MakeResource<Chore>("pan.chore");
    Eval(
        "CameraSetNavTarget(cam, guard) CameraSetNavTargetOffset(cam, 1, 2) CameraSetNavHome(cam, 4, 5, 6) "
        "CameraSetNavResetOnActivate(cam, 1) CameraSetNavChore(cam, 'pan')");
    EXPECT_EQ(Key<String>(NavCam::kTargetAgentName), String("Guard"));
    EXPECT_EQ(Key<Vector3>(NavCam::kTargetAgentOffset), Vector3(1, 2, 0));
    EXPECT_EQ(Key<Vector3>(NavCam::kHomePos), Vector3(4, 5, 6));
    EXPECT_TRUE(Key<bool>(NavCam::kResetOnActivate));
    EXPECT_EQ(Key<AnimOrChore>(NavCam::kAnimationName).mhChore.GetHandleObjectInfo(),
              pan.GetHandleObjectInfo());
    // A missing target changes nothing; reset without a value is false; no chore an empty reference.
    Eval("CameraSetNavTarget(cam, 'Nobody') CameraSetNavResetOnActivate(cam) CameraSetNavChore(cam, nil)");
    EXPECT_EQ(Key<String>(NavCam::kTargetAgentName), String("Guard"));
    EXPECT_FALSE(Key<bool>(NavCam::kResetOnActivate));
    EXPECT_EQ(Key<AnimOrChore>(NavCam::kAnimationName).mhChore.GetHandleObjectInfo(), nullptr);
    // The keys go to the agent's own set even without a navigation camera; a missing agent writes nothing.
    EXPECT_EQ(NavCam::Find(mCam.get()), nullptr);
    Eval("CameraSetNavHome('Nobody', 1, 1, 1) CameraSetNavMode(nil, 'eOrbit')");
    EXPECT_EQ(Key<Vector3>(NavCam::kHomePos), Vector3(4, 5, 6));
}

TEST_F(LuaCameraTest, SettleIsTrueUnlessExactlyTwoArgumentsAndSettledFollowsMoving) {
    EXPECT_EQ(Eval("CameraSettle(cam) return CameraGetSettled(cam), CameraGetSettled('Nobody')"),
              "true, true");
    auto* nav = new NavCam();
    nav->mMode.mVal = NavCam::eNone;  // an update that only stops its controller
    mCam->GetNode()->AddObjData<NavCam>(nav, Symbol());
    const struct {
        const char* mpCall;
        bool mPending;
    } cases[] = {{"CameraSettle(cam, false)", false},
                 {"CameraSettle(cam)", true},
                 {"CameraSettle(cam, nil)", false},
                 {"CameraSettle(cam, false, 1)", true},
                 {"CameraSettle(cam, 0)", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpCall);
        Eval(c.mpCall);
        EXPECT_EQ(nav->mbResetPending, c.mPending);
    }
    nav->mbMoving = true;
    EXPECT_EQ(Eval("return CameraGetSettled(cam)"), "false");
}

TEST_F(LuaCameraTest, MissingAgentsGiveNeutralResults) {
    MakeFreedAgentGlobal(mWorld, mRoom, "ghost");
    ExpectNeutralResults(mWorld,
                         {{"CameraGetFOV(%)", "0"},
                          {"CameraGetScreenPosFromWorldPos(%, Vector(0, 0, 1))", "nil"},
                          {"CameraGetLogicalScreenPos(%, Vector(0, 0, 1))", "(0, 0, 0)"},
                          {"CameraGetWorldPosFromLogicalScreenPos(%, {x = 0, y = 0}, 1)", "(0, 0, 0)"},
                          {"CameraGetSettled(%)", "true"},
                          {"CameraSettle(%)", ""},
                          {"CameraSetNavMode(%, 'eOrbit')", ""},
                          {"CameraSetNavTarget(%, guard)", ""},
                          {"CameraSetNavChore(%, nil)", ""}},
                         '%');
}

}  // namespace
