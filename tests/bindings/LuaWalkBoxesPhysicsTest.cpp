// Walk boxes and ballistic moves through scripts: switching triangles, point queries, moving vertices; moves
// to and through targets, free moves, stopping, and the done callbacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "BindingWorld.h"
#include "NeutralResults.h"

namespace {

class LuaWalkBoxesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mWorld.Start());
        mRoom = mWorld.MakeScene("Room");
        // 4 x 4 squares of one unit: square (x, z) holds triangles 2 (4z + x) and 2 (4z + x) + 1.
        mFloor = BindingWorld::MakeWalkBoxes("floor.wbox", 4, 1.0f);
        mRoom->SetWalkBoxes(mFloor);
    }
    void TearDown() override { mWorld.Stop(); }

    std::string Eval(const std::string& chunk) { return mWorld.Eval(chunk); }
    WalkBoxes& Floor() { return *mFloor.GetObject(); }
    std::vector<int> Disabled() {
        std::vector<int> tris;
        for (int i = 0; i < Floor().mTris.GetSize(); ++i)
            if (Floor().mTris[i].mFlags.mFlags & WalkBoxes::eDisabled) tris.push_back(i);
        return tris;
    }

    BindingWorld mWorld;
    Scene* mRoom = nullptr;
    Handle<WalkBoxes> mFloor;
};

TEST_F(LuaWalkBoxesTest, SwitchingSingleTrianglesByTruncatedIndex) {
    const int count = Floor().mTris.GetSize();
    Eval("WalkBoxesDisableTri('floor', 2.9)");
    EXPECT_EQ(Disabled(), std::vector<int>{2});
    for (const std::string& index : std::vector<std::string>{"-1", std::to_string(count), "-1e9"}) {
        Eval("WalkBoxesDisableTri('floor.wbox', " + index + ")");
        EXPECT_EQ(Disabled(), std::vector<int>{2}) << index;
    }
    Eval("WalkBoxesDisableTri('floor', 5, true) WalkBoxesDisableTri('floor', 2, false)");
    EXPECT_EQ(Disabled(), std::vector<int>{5});
    EXPECT_EQ(Eval("return WalkBoxesValidatePosition('floor', Vector(2.8, 3, 0.2)), "
                   "WalkBoxesValidatePosition('floor', Vector(2.2, -1, 0.8)), "
                   "WalkBoxesValidatePosition('floor', Vector(9, 0, 9))"),
              "true, false, false");  // square (2, 0): triangle 4 below its diagonal, 5 above
    Eval("WalkBoxesEnableAll('floor')");
    EXPECT_EQ(Disabled(), std::vector<int>{});
    EXPECT_EQ(mWorld.TakeReports(), (std::vector<BindingReport>{}));
}

TEST_F(LuaWalkBoxesTest, TheAreaAroundAnAgentGrowsByANumberOrAVector) {
    Ptr<Agent> crate = mWorld.MakeAgent(
        mRoom, "Crate", Vector3(1.5f, 0, 1.5f), Quaternion::kIdentity,
        mWorld.BoxKind(mRoom, "Crate", Vector3(-0.2f, -0.2f, -0.2f), Vector3(0.2f, 0.2f, 0.2f)));
    Eval("WalkBoxesDisableAreaAroundAgent('floor', 'Crate')");
    const std::vector<int> tight = Disabled();
    EXPECT_EQ(tight, (std::vector<int>{10, 11}));
    Eval("WalkBoxesEnableAll('floor') WalkBoxesDisableAreaAroundAgent('floor', 'Crate', 0.5)");
    const std::vector<int> grown = Disabled();
    EXPECT_GT(grown.size(), tight.size());
    Eval(
        "WalkBoxesEnableAll('floor') WalkBoxesDisableAreaAroundAgent('floor', 'Crate', Vector(0.5, 0.5, "
        "0.5))");
    EXPECT_EQ(Disabled(), grown);
    Eval("WalkBoxesEnableAreaAroundAgent('floor', 'Crate')");
    for (int tri : Disabled()) EXPECT_TRUE(std::find(tight.begin(), tight.end(), tri) == tight.end()) << tri;
    // An agent without a selection box switches nothing.
    Eval("WalkBoxesEnableAll('floor')");
    Ptr<Agent> ghost = mWorld.MakeAgent(mRoom, "Plain", Vector3(1.5f, 0, 1.5f), Quaternion::kIdentity,
                                        BindingWorld::MakePropertySet("plain.prop"));
    Eval("WalkBoxesDisableAreaAroundAgent('floor', 'Plain', 3)");
    EXPECT_EQ(Disabled(), std::vector<int>{});
}

TEST_F(LuaWalkBoxesTest, PointsOnTheWalkBoxesAndMovedVertices) {
    EXPECT_EQ(
        Eval(
            "return WalkBoxesPosOnWalkBoxes(Vector(2, 5, 2)), WalkBoxesPosOnWalkBoxes(Vector(2, 5, 2), 100), "
            "WalkBoxesPosOnWalkBoxes(Vector(9, 0, 2), 100, 'floor'), WalkBoxesPosOnWalkBoxes(Vector(2, 5, "
            "2), 100, nil)"),
        "(0, 0, 0), (2, 0, 2), (4, 0, 2), (0, 0, 0)");
    // With a height offset: the walk-box point straight below the position raised by the offset (a ray cast
    // down from there), so a position a little under the floor still finds the floor point above it.
    EXPECT_EQ(Eval("return WalkBoxesPosOnWalkBoxes(Vector(2.5, 5, 9), 100, 'floor', 0.5)"), "(2.5, 0, 4)");
    EXPECT_EQ(Eval("return WalkBoxesPosOnWalkBoxes(Vector(2, -0.25, 2), 0.1, 'floor', 0.5),"
                   "WalkBoxesPosOnWalkBoxes(Vector(2, -0.75, 2), 0.1, 'floor', 0.5)"),
              "(2, 0, 2), (0, 0, 0)");
    const int count = Floor().mVerts.GetSize();
    Eval("WalkBoxesSetVertexPos('floor', " + std::to_string(count) +
         ", Vector(7, 7, 7)) WalkBoxesSetVertexPos('floor', 0, Vector(0, 1, 0))");
    EXPECT_EQ(Floor().mVerts[0].mPos, Vector3(0, 1, 0));
    EXPECT_EQ(Floor().mVerts[count - 1].mPos, Vector3(4, 0, 4));
}

TEST_F(LuaWalkBoxesTest, TheClickPositionIsUnderTheCursorFromTheViewCamera) {
    // No view camera yet: nil, without a report.
    EXPECT_EQ(Eval("return WalkBoxesGetClickPos()"), "nil");
    EXPECT_EQ(mWorld.TakeReports(), (std::vector<BindingReport>{}));
    // A camera above (2, 0, 2) looking straight down; the cursor in the middle of the game area.
    Quaternion down;
    down.SetEuler(1.5707964f, 0.0f, 0.0f);
    if ((Vector3::Forward * down).y > 0.0f) down.SetEuler(-1.5707964f, 0.0f, 0.0f);
    Ptr<Agent> cam = mWorld.MakeCamera(mRoom, "Cam", Vector3(2, 10, 2), 60.0f, down);
    mWorld.SetAgentGlobal("cam", cam.get());
    mWorld.mpWindow->SetCursor(BindingWorld::kDeviceWidth / 2, BindingWorld::kDeviceHeight / 2);
    EXPECT_EQ(
        Eval("return WalkBoxesGetClickPos(), WalkBoxesGetClickPos('floor'), WalkBoxesGetClickPos(1, cam), "
             "WalkBoxesGetClickPos(1, 2, 3)"),
        "(2, 0, 2), (2, 0, 2), (2, 0, 2), (2, 0, 2)");
    EXPECT_EQ(mWorld.TakeReports(), (std::vector<BindingReport>{}));
    // Walk boxes that do not load, or no scene: reported.
    for (const char* call : {"WalkBoxesGetClickPos('nothing')", "WalkBoxesGetClickPos(1, 'Nowhere')"}) {
        EXPECT_EQ(Eval(std::string("return ") + call), "nil") << call;
        EXPECT_EQ(mWorld.CountReports("ScriptError"), 1) << call;
        mWorld.TakeReports();
    }
}

TEST_F(LuaWalkBoxesTest, MissingWalkBoxesDoNothing) {
    for (const char* call : {"WalkBoxesEnableAll(nil)", "WalkBoxesDisableTri('nothing', 1)",
                             "WalkBoxesDisableAreaAroundAgent('nothing', 'Nobody', 1)",
                             "WalkBoxesEnableAreaAroundAgent(nil, nil)",
                             "WalkBoxesSetVertexPos('nothing', 0, Vector(1, 1, 1))"}) {
        EXPECT_EQ(Eval(call), "") << call;
    }
    EXPECT_EQ(Eval("return WalkBoxesValidatePosition('nothing', Vector(1, 0, 1))"), "false");
    EXPECT_EQ(mWorld.TakeReports(), (std::vector<BindingReport>{}));
}

class LuaPhysicsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mWorld.Start());
        mRoom = mWorld.MakeScene("Room");
        mBall = mWorld.MakeAgent(mRoom, "Ball");
        mWorld.SetAgentGlobal("ball", mBall.get());
        Eval("ended = {} function onDone(name) ended[#ended + 1] = name end");
    }
    void TearDown() override { mWorld.Stop(); }

    std::string Eval(const std::string& chunk) { return mWorld.Eval(chunk); }
    Vector3 Pos() { return mBall->GetNode()->mLocalXform.mTrans; }

    BindingWorld mWorld;
    Scene* mRoom = nullptr;
    Ptr<Agent> mBall;
};

TEST_F(LuaPhysicsTest, AThrowUnderGravityLandsOnItsTargetInTime) {
    Eval(
        "PhysicsSetDoneMovingCallback('onDone') PhysicsMoveAgentToByTime(ball, Vector(2, 0, 0), 1, true, "
        "true)");
    const Physics::State* state = Physics::GetState(mBall.get());
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->mV, Vector3(2, 4.9f, 0));
    mWorld.StepFrame(0.5f);
    EXPECT_EQ(Eval("return PhysicsGetMovingAgentPos(ball)"), "(1, 1.225, 0)");
    EXPECT_EQ(Eval("return AgentGetPos(ball)"), "(1, 1.225, 0)");
    mWorld.StepFrame(0.5f);
    mWorld.StepFrame(0.5f);
    EXPECT_EQ(Eval("return AgentGetPos(ball), ended, PhysicsGetMovingAgentPos(ball)"),
              "(2, 0, 0), {Ball}, (0, 0, 0)");
    // Without moving the node only the computed position changes.
    Eval("PhysicsMoveAgentToBySpeed(ball, Vector(2, 0, 4), 2, false, false)");
    mWorld.StepFrame(1.0f);
    EXPECT_EQ(Eval("return PhysicsGetMovingAgentPos(ball), AgentGetPos(ball)"), "(2, 0, 2), (2, 0, 0)");
}

TEST_F(LuaPhysicsTest, TimesAndSpeedsThatAreNotPositiveAreReportedAndStartNothing) {
    Eval("PhysicsMoveAgentToByTime(ball, Vector(0, 0, 8), 2, true, false)");
    const Physics::State* moving = Physics::GetState(mBall.get());
    ASSERT_NE(moving, nullptr);
    for (const char* call :
         {"PhysicsMoveAgentToByTime(ball, Vector(2, 0, 0), 0, true, true)",
          "PhysicsMoveAgentToBySpeed(ball, Vector(2, 0, 0), -1, true, true)",
          "PhysicsMoveAgentThroughByTime(ball, Vector(2, 0, 0), 0 / 0, true, true, 'time', 1)",
          "PhysicsMoveAgentThroughBySpeed(ball, Vector(2, 0, 0), 1 / 0, true, true, 'time', 1)"}) {
        SCOPED_TRACE(call);
        EXPECT_EQ(Eval(call), "");
        EXPECT_EQ(mWorld.TakeReports(), (std::vector<BindingReport>{{0, "ScriptError"}}));
        EXPECT_EQ(Physics::GetState(mBall.get()), moving) << "the move under way goes on";
    }
    // A target where the agent stands ends the move and starts none; no callback runs.
    Eval(
        "PhysicsSetDoneMovingCallback('onDone') PhysicsMoveAgentToByTime(ball, Vector(0, 0, 0), 1, true, "
        "true)");
    EXPECT_EQ(Physics::GetState(mBall.get()), nullptr);
    EXPECT_EQ(Eval("return ended"), "{}");
}

TEST_F(LuaPhysicsTest, ConditionNamesIgnoreCaseAndAnyOtherMeansStopped) {
    const struct {
        const char* mpName;
        Physics::TCond mCondition;
    } cases[] = {{"'TIME'", Physics::eCondTime},       {"'time'", Physics::eCondTime},
                 {"'Stopped'", Physics::eCondStopped}, {"'foo'", Physics::eCondStopped},
                 {"nil", Physics::eCondStopped},       {"7", Physics::eCondStopped}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpName);
        Eval(std::string("PhysicsMoveAgentThroughByTime(ball, Vector(4, 0, 0), 1, true, false, ") + c.mpName +
             ", 3)");
        const Physics::State* state = Physics::GetState(mBall.get());
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(state->mCondition, c.mCondition);
        EXPECT_EQ(state->mParam.mTime, 3.0f);
        Eval("PhysicsStopMovingAgent(ball)");
    }
    // Bouncing on the floor, with the default and a given rebound factor.
    Eval("PhysicsMoveAgent(ball, Vector(0, 1, 0), Vector(0, -9.8, 0), true, 'stopped', 0, true)");
    EXPECT_TRUE(Physics::GetState(mBall.get())->mbBounce);
    EXPECT_EQ(Physics::GetState(mBall.get())->mAbsorb, 0.5f);
    Eval("PhysicsMoveAgent(ball, Vector(0, 1, 0), Vector(0, -9.8, 0), true, 'time', 2, true, 0.25)");
    EXPECT_EQ(Physics::GetState(mBall.get())->mAbsorb, 0.25f);
    EXPECT_EQ(Physics::GetState(mBall.get())->mCondition, Physics::eCondTime);
    Eval("PhysicsMoveAgentThroughByTime(ball, Vector(1, 0, 0), 1, true, true, 'stopped', 0, true, 0 / 0)");
    EXPECT_EQ(Physics::GetState(mBall.get())->mAbsorb, 0.5f) << "a rebound that is not a number";
}

TEST_F(LuaPhysicsTest, DoneCallbacksAddUpAndStoppingCallsThemOnlyWhenAsked) {
    Eval("PhysicsSetDoneMovingCallback('onDone') PhysicsSetDoneMovingCallback('onDone')");
    Eval("PhysicsMoveAgent(ball, Vector(1, 0, 0), Vector(0, 0, 0), true, 'time', 0.5)");
    mWorld.StepFrame(0.5f);
    mWorld.StepFrame(0.5f);
    EXPECT_EQ(Eval("return ended, AgentGetPos(ball)"), "{Ball, Ball}, (0.5, 0, 0)");
    Eval(
        "ended = {} PhysicsMoveAgent(ball, Vector(1, 0, 0), Vector(), true, 'time', 5) "
        "PhysicsStopMovingAgent(ball)");
    EXPECT_EQ(Eval("return ended"), "{}");
    Ptr<Agent> bat = mWorld.MakeAgent(mRoom, "Bat");
    Eval(
        "PhysicsMoveAgent(ball, Vector(1, 0, 0), Vector(), true, 'time', 5) PhysicsStopMovingAgent(ball, "
        "true)");
    EXPECT_EQ(Eval("return ended"), "{Ball, Ball}");
    Eval(
        "ended = {} PhysicsMoveAgent(ball, Vector(1, 0, 0), Vector(), true, 'time', 5) "
        "PhysicsMoveAgent('Bat', Vector(1, 0, 0), Vector(), true, 'time', 5) "
        "PhysicsStopAllMovingAgents(true)");
    EXPECT_EQ(Eval("return #ended, PhysicsGetMovingAgentPos('Bat')"), "4, (0, 0, 0)");
    EXPECT_EQ(Physics::msAgents.GetSize(), 0);
}

TEST_F(LuaPhysicsTest, MissingAgentsGiveNeutralResults) {
    MakeFreedAgentGlobal(mWorld, mRoom, "ghost");
    ExpectNeutralResults(
        mWorld,
        {{"PhysicsMoveAgentToByTime(%, Vector(1, 0, 0), 1, true, true)", ""},
         {"PhysicsMoveAgentToBySpeed(%, Vector(1, 0, 0), 1, true, true)", ""},
         {"PhysicsMoveAgentThroughByTime(%, Vector(1, 0, 0), 1, true, true, 'time', 1)", ""},
         {"PhysicsMoveAgentThroughBySpeed(%, Vector(1, 0, 0), 1, true, true, 'time', 1)", ""},
         {"PhysicsMoveAgent(%, Vector(1, 0, 0), Vector(), true, 'time', 1)", ""},
         {"PhysicsStopMovingAgent(%, true)", ""},
         {"PhysicsGetMovingAgentPos(%)", "(0, 0, 0)"}},
        '%');
    EXPECT_EQ(Physics::msAgents.GetSize(), 0);
}

}  // namespace
