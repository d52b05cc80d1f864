// Walking agents over walk boxes through scripts: walks and waits, stopping, facing, matching, and the
// settings and questions of the agent's path mover.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "BindingWorld.h"
#include "NeutralResults.h"
#include "skeleton/WalkPath.h"
#include "walking/PathMover.h"
#include "walking/WalkAnimator.h"

namespace {

class LuaPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mWorld.Start());
        mRoom = mWorld.MakeScene("Room");
        // A floor of 2 x 2 squares of five units: x and z from 0 to 10.
        mFloor = BindingWorld::MakeWalkBoxes("floor.wbox", 2, 5.0f);
        mRoom->SetWalkBoxes(mFloor);
        mWalker = mWorld.MakeAgent(mRoom, "Walker", Vector3(1, 0, 1));
        mWorld.SetAgentGlobal("walker", mWalker.get());
        // Walks move the agent through its node's mover.
        EXPECT_EQ(Eval("AgentEnableMover(walker, true)"), "");
    }
    void TearDown() override {
        mWalker = nullptr;
        mWorld.Stop();
    }

    std::string Eval(const std::string& chunk) { return mWorld.Eval(chunk); }
    PathMover* Mover() { return mWalker->GetNode()->GetObjData<PathMover>(Symbol(), false); }
    Vector3 WorldPos(const Ptr<Agent>& agent) { return agent->GetWorldPosition(); }

    BindingWorld mWorld;
    Scene* mRoom = nullptr;
    Handle<WalkBoxes> mFloor;
    Ptr<Agent> mWalker;
};

TEST_F(LuaPathTest, QueriesOnAFreshAgentLeaveAnUnboundMover) {
    ASSERT_EQ(Mover(), nullptr);
    EXPECT_EQ(Eval("return PathAgentIsPathing(walker), PathAgentGetSpeedScale(walker), "
                   "PathAgentGetPathDistanceRemaining(walker), PathAgentDoesPathReachDestination(walker), "
                   "PathAgentIsBlocked(walker), PathAgentSamplePath(walker, 1)"),
              "false, 1, 0, false, false, (0, 0, 0)");
    ASSERT_NE(Mover(), nullptr);
    EXPECT_FALSE(Mover()->mpAgent) << "only walking and waiting bind the mover";
    // Waiting on an agent that does not walk returns at once and binds the mover.
    EXPECT_EQ(Eval("return PathAgentWait(walker)"), "");
    EXPECT_EQ(Mover()->mpAgent.get(), mWalker.get());
    EXPECT_EQ(mWorld.TakeReports(), (std::vector<BindingReport>{}));
}

TEST_F(LuaPathTest, AWalkRunsToItsEndAndAnswersOnTheWay) {
    EXPECT_EQ(Eval("c = PathAgentTo(walker, Vector(7, 0, 1)) return c ~= nil, PathAgentIsPathing(walker)"),
              "true, true");
    EXPECT_EQ(
        Eval("return PathAgentGetPathDistanceRemaining(walker), PathAgentDoesPathReachDestination(walker), "
             "PathAgentSamplePath(walker, 2), PathAgentSamplePath(walker, 99)"),
        "6, true, (3, 0, 1), (7, 0, 1)");
    EXPECT_EQ(Eval("PathAgentSetSpeedScale(walker, 0) r = PathAgentGetSpeedScale(walker) "
                   "PathAgentSetSpeedScale(walker, -1) return r, PathAgentGetSpeedScale(walker)"),
              "1, -1");
    Eval("PathAgentSetSpeedScale(walker, 2)");
    for (int frame = 0; frame < 6; ++frame) mWorld.StepFrame(1.0f);
    EXPECT_EQ(Eval("return PathAgentIsPathing(walker), PathAgentGetPathDistanceRemaining(walker)"),
              "false, 0");
    EXPECT_NEAR(WorldPos(mWalker).x, 7.0f, 1e-4f);
    // A target that is not a vector walks towards the origin.
    EXPECT_EQ(Eval("return PathAgentTo(walker, 'nowhere') ~= nil, PathAgentSamplePath(walker, 99)"),
              "true, (0, 0, 0)");
    // No walk boxes: no walk.
    mRoom->SetWalkBoxes(Handle<WalkBoxes>());
    EXPECT_EQ(Eval("return PathAgentTo(walker, Vector(5, 0, 5)), PathAgentIsPathing(walker)"), "nil, false");
}

TEST_F(LuaPathTest, AWaitingScriptResumesWhenTheWalkStopsAndOutsideAThreadReturns) {
    ASSERT_EQ(mWorld.Run("PathAgentToAndWait(walker, Vector(9, 0, 1)) done = true"), "");
    mWorld.StepFrame(0.1f);
    mWorld.StepFrame(0.1f);
    EXPECT_EQ(Eval("return done, PathAgentIsPathing(walker)"), "nil, true");
    Eval("PathAgentStop(walker)");
    mWorld.StepFrame(0.1f);
    EXPECT_EQ(Eval("return done, PathAgentIsPathing(walker), bindingRunError"), "true, false, nil");

    // PathAgentWait joins a walk already under way.
    Eval("PathAgentTo(walker, Vector(1, 0, 9))");
    ASSERT_EQ(mWorld.Run("PathAgentWait(walker) waited = true"), "");
    mWorld.StepFrame(0.1f);
    EXPECT_EQ(Eval("return waited"), "nil");
    Eval("PathAgentTo(walker, Vector(2, 0, 2))");  // a new walk ends the old one
    mWorld.StepFrame(0.1f);
    EXPECT_EQ(Eval("return waited"), "true");
    EXPECT_EQ(mWorld.TakeReports(), (std::vector<BindingReport>{}));

    // Outside a script thread the wait is reported and the function returns at once.
    EXPECT_EQ(Eval("PathAgentToAndWait(walker, Vector(9, 0, 9)) return PathAgentIsPathing(walker)"), "true");
    EXPECT_EQ(mWorld.TakeReports().size(), 1u);
}

TEST_F(LuaPathTest, APathOverAFlaggedTriangleIsBlocked) {
    Eval("PathAgentTo(walker, Vector(9, 0, 1))");
    const WalkPath* path = Mover()->GetPath();
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(Eval("return PathAgentIsBlocked(walker)"), "false");
    const int crossed = *path->trianglesBegin();
    for (const int flag : {0x40, 0x20}) {
        mFloor.GetObject()->mTris[crossed].mFlags.mFlags = flag;
        EXPECT_EQ(Eval("return PathAgentIsBlocked(walker)"), "true") << flag;
    }
    mFloor.GetObject()->mTris[crossed].mFlags.mFlags = 0x10;
    EXPECT_EQ(Eval("return PathAgentIsBlocked(walker)"), "false");
    // Walk boxes that no longer load: not blocked.
    Mover()->mpPath->SetBoxes(Handle<WalkBoxes>());
    EXPECT_EQ(Eval("return PathAgentIsBlocked(walker)"), "false");
}

TEST_F(LuaPathTest, FacingTurnsAboutTheVerticalAxisOnly) {
    const Vector3 forward(0, 0, 1);
    Eval("PathAgentFacePos(walker, Vector(5, 40, 1))");
    const Vector3 facing = forward * mWalker->GetWorldQuaternion();
    EXPECT_NEAR(facing.x, 1.0f, 1e-5f);
    EXPECT_NEAR(facing.y, 0.0f, 1e-5f);
    Ptr<Agent> post = mWorld.MakeAgent(mRoom, "Post", Vector3(1, 0, -3));
    Eval("PathAgentFaceAgent(walker, 'Post')");
    EXPECT_NEAR((forward * mWalker->GetWorldQuaternion()).z, -1.0f, 1e-5f);
    // Without a view camera nothing turns; with one the agent faces the camera's agent.
    Eval("PathAgentFaceCamera(walker)");
    EXPECT_NEAR((forward * mWalker->GetWorldQuaternion()).z, -1.0f, 1e-5f);
    mWorld.MakeCamera(mRoom, "Cam", Vector3(-4, 10, 1));
    Eval("PathAgentFaceCamera(walker)");
    EXPECT_NEAR((forward * mWalker->GetWorldQuaternion()).x, -1.0f, 1e-5f);
}

TEST_F(LuaPathTest, MatchingTakesTheOtherAgentsWorldPlaceUnderAParent) {
    Quaternion turned;
    turned.SetEuler(0.0f, 1.5707964f, 0.0f);
    Ptr<Agent> mark = mWorld.MakeAgent(mRoom, "Mark", Vector3(3, 1, 4), turned);
    Quaternion tilted;
    tilted.SetEuler(0.3f, 0.0f, 0.2f);
    mWorld.MakeAgent(mRoom, "Cart", Vector3(-2, 0, 5), tilted);
    Eval("AgentAttach(walker, 'Cart') PathAgentMatchAgent(walker, 'Mark')");
    const Transform world = mWalker->GetWorldTransform();
    const Vector3 p = world.mTrans;
    EXPECT_NEAR(p.x, 3.0f, 1e-4f);
    EXPECT_NEAR(p.y, 1.0f, 1e-4f);
    EXPECT_NEAR(p.z, 4.0f, 1e-4f);
    EXPECT_NEAR(std::fabs(world.mRot.Dot(turned)), 1.0f, 1e-5f);
}

TEST_F(LuaPathTest, UsePositionWalkBoxesAndTheLongestPath) {
    Quaternion turned;
    turned.SetEuler(0.0f, 1.5707964f, 0.0f);  // forward becomes +x
    Ptr<Agent> chair = mWorld.MakeAgent(mRoom, "Chair", Vector3(5, 0, 5), turned);
    EXPECT_EQ(Eval("return PathAgentGetUsePosition(walker, 'Chair')"), "(5, 0, 5)");
    auto* own = new PathTo();
    own->mRadius = 0.5f;
    mWalker->GetNode()->AddObjData<PathTo>(own, Symbol());
    EXPECT_EQ(Eval("return PathAgentGetUsePosition(walker, 'Chair')"), "(5.5, 0, 5)");
    auto* theirs = new PathTo();
    theirs->mRadius = 1.0f;
    theirs->mUseDir = Vector3(0, 0, -2);  // along -x once turned; its length does not count
    chair->GetNode()->AddObjData<PathTo>(theirs, Symbol());
    EXPECT_EQ(Eval("return PathAgentGetUsePosition(walker, 'Chair')"), "(3.5, 0, 5)");

    Eval("PathAgentSetMaxPathLength(walker, 12.5)");
    float longest = 0.0f;
    EXPECT_TRUE(mWalker->GetAgentProps()->GetKeyValue<float>(PathTo::kMaxPathLength, longest));
    EXPECT_EQ(longest, 12.5f);

    // The agent's own walk boxes key first, the scene's without it.
    Eval("floorTable = PathAgentGetWalkBoxes(walker)");
    lua_getglobal(mWorld.L, "floorTable");
    EXPECT_EQ(ScriptManager::GetResourceHandle<WalkBoxes>(mWorld.L, -1).GetHandleObjectInfo(),
              mFloor.GetHandleObjectInfo());
    lua_pop(mWorld.L, 1);
    Handle<WalkBoxes> stage = BindingWorld::MakeWalkBoxes("stage.wbox");
    mWalker->GetAgentProps()->SetKeyValue<Handle<WalkBoxes>>(WalkAnimator::kWalkBoxesName, stage);
    Eval("stageTable = PathAgentGetWalkBoxes(walker)");
    lua_getglobal(mWorld.L, "stageTable");
    EXPECT_EQ(ScriptManager::GetResourceHandle<WalkBoxes>(mWorld.L, -1).GetHandleObjectInfo(),
              stage.GetHandleObjectInfo());
    lua_pop(mWorld.L, 1);
    mWalker->GetAgentProps()->SetKeyValue<Handle<WalkBoxes>>(WalkAnimator::kWalkBoxesName,
                                                             Handle<WalkBoxes>());
    mRoom->SetWalkBoxes(Handle<WalkBoxes>());
    EXPECT_EQ(Eval("return PathAgentGetWalkBoxes(walker)"), "nil");
}

TEST_F(LuaPathTest, MissingAgentsGiveNeutralResults) {
    MakeFreedAgentGlobal(mWorld, mRoom, "ghost");
    ExpectNeutralResults(mWorld,
                         {{"PathAgentTo(%, Vector(5, 0, 5))", "nil"},
                          {"PathAgentToAndWait(%, Vector(5, 0, 5))", ""},
                          {"PathAgentWait(%)", ""},
                          {"PathAgentFacePos(%, Vector(5, 0, 5))", ""},
                          {"PathAgentFaceAgent(%, walker)", ""},
                          {"PathAgentFaceCamera(%)", ""},
                          {"PathAgentMatchAgent(%, walker)", ""},
                          {"PathAgentIsPathing(%)", "false"},
                          {"PathAgentStop(%)", ""},
                          {"PathAgentGetSpeedScale(%)", "0"},
                          {"PathAgentSetSpeedScale(%, 2)", ""},
                          {"PathAgentGetUsePosition(%, walker)", "(0, 0, 0)"},
                          {"PathAgentSetMaxPathLength(%, 3)", ""},
                          {"PathAgentGetWalkBoxes(%)", "nil"},
                          {"PathAgentDoesPathReachDestination(%)", "false"},
                          {"PathAgentIsBlocked(%)", "false"},
                          {"PathAgentGetPathDistanceRemaining(%)", "0"},
                          {"PathAgentSamplePath(%, 1)", "(0, 0, 0)"}},
                         '%');
    EXPECT_EQ(Eval("return PathAgentGetUsePosition(walker, nil)"), "(0, 0, 0)");
}

}  // namespace
