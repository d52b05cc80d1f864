// Moving and turning agents through scripts: local and world places, bones, increments, directions, frame
// conversions, distances, angles and stepwise turning.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "BindingWorld.h"
#include "NeutralResults.h"
#include "skeleton/SkeletonInstance.h"

namespace {

constexpr double kTight = 1e-6;

class LuaAgentTransformTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mWorld.Start());
        mRoom = mWorld.MakeScene("Room");
        // Guard is a box at (1, 0, 0); Bob has a skeleton (root, spine one up, head one more) at (0, 0, 5).
        mGuard = mWorld.MakeAgent(mRoom, "Guard", Vector3(1, 0, 0));
        mBob = mWorld.MakeAgent(mRoom, "Bob", Vector3(0, 0, 5), Quaternion::kIdentity, mWorld.BodyKind());
        mHat = mWorld.MakeAgent(mRoom, "Hat", Vector3(0, 3, 5));
        for (const auto& [global, agent] : {std::pair{"guard", mGuard}, {"bob", mBob}, {"hat", mHat}})
            mWorld.SetAgentGlobal(global, agent.get());
    }
    void TearDown() override { mWorld.Stop(); }

    std::string Eval(const std::string& chunk) { return mWorld.Eval(chunk); }

    // Runs a chunk and gives its results as plain numbers, unrounded: a number as itself, a vector as its
    // x, y and z, a table as its fields x, y, z and w. Empty when the chunk raises.
    std::vector<double> Numbers(const std::string& chunk) {
        lua_State* L = mWorld.L;
        const int top = lua_gettop(L);
        std::vector<double> numbers;
        if (luaL_loadbufferx(L, chunk.c_str(), chunk.size(), "=numbers", "t") != LUA_OK ||
            lua_pcall(L, 0, LUA_MULTRET, 0) != LUA_OK) {
            ADD_FAILURE() << chunk << ": " << (lua_tostring(L, -1) ? lua_tostring(L, -1) : "");
            lua_settop(L, top);
            return numbers;
        }
        for (int i = top + 1; i <= lua_gettop(L); ++i) {
            if (ScriptManager::IsVector3(L, i)) {
                const Vector3* v = ScriptManager::GetVector3(L, i);
                numbers.insert(numbers.end(), {v->x, v->y, v->z});
            } else if (lua_istable(L, i)) {
                for (const char* key : {"x", "y", "z", "w"}) {
                    lua_getfield(L, i, key);
                    numbers.push_back(lua_tonumber(L, -1));
                    lua_pop(L, 1);
                }
            } else {
                numbers.push_back(lua_tonumber(L, i));
            }
        }
        lua_settop(L, top);
        return numbers;
    }
    static void ExpectNear(const std::vector<double>& actual, const std::vector<double>& expected,
                           double tolerance, const std::string& what) {
        ASSERT_EQ(actual.size(), expected.size()) << what;
        for (size_t i = 0; i < actual.size(); ++i)
            EXPECT_NEAR(actual[i], expected[i], tolerance) << what << " [" << i << "]";
    }
    void ExpectNumbers(const std::string& chunk, const std::vector<double>& expected,
                       double tolerance = 1e-5) {
        ExpectNear(Numbers(chunk), expected, tolerance, chunk);
    }
    static std::vector<double> Of(const Vector3& v) { return {v.x, v.y, v.z}; }
    static std::vector<double> Of(const Quaternion& q) { return {q.x, q.y, q.z, q.w}; }
    Node* Bone(const char* name) {
        SkeletonInstance* skeleton = SkeletonAgent::Find(mBob.get());
        SklNodeData* node = skeleton ? skeleton->GetNode(Symbol(name)) : nullptr;
        return node ? &node->mNode : nullptr;
    }
    static Quaternion Yaw(float degrees) { return Quaternion(Vector3::Up, degrees * 0.017453292f); }

    BindingWorld mWorld;
    Scene* mRoom = nullptr;
    Ptr<Agent> mGuard, mBob, mHat;
};

TEST_F(LuaAgentTransformTest, IncrementsTurnAboutTheNodesOwnAxes) {
    ExpectNumbers("return AgentGetRightVec(bob)", {-1, 0, 0}, kTight);
    ExpectNumbers("AgentIncYRot(guard, 90) return AgentGetForwardVec(guard)", {1, 0, 0}, kTight);

    // The increment multiplies on the right: after the yaw, a turn about the local x axis tips the
    // forward vector down along the new local frame, not about the world's x.
    ExpectNumbers("AgentIncRot(guard, Vector(1, 0, 0), 90) return AgentGetForwardVec(guard)", {0, -1, 0},
                  kTight);
    // The axis is not normalized first; a zero axis leaves the rotation as it was.
    const Quaternion before = mGuard->GetNode()->mLocalXform.mRot;
    EXPECT_EQ(Eval("AgentIncRot(guard, Vector(0, 0, 0), 45)"), "");
    ExpectNear(Of(mGuard->GetNode()->mLocalXform.mRot), Of(before), kTight, "zero axis");
    // An axis of length 5 turns by 2 atan(5 tan 45), not by 90 degrees.
    ExpectNumbers(
        "AgentSetRot(hat, Vector(0, 0, 0)) AgentIncRot(hat, Vector(0, 5, 0), 90) "
        "return AgentGetForwardVec(hat)",
        {10.0 / 26.0, 0, -24.0 / 26.0}, kTight);
    EXPECT_TRUE(mWorld.TakeReports().empty());
}

TEST_F(LuaAgentTransformTest, DirectionsAreLocalUnlessTheWorldFlagIsTheOnlyExtraArgument) {
    // The hat hangs on Bob, who is turned a quarter about up; the hat itself is not turned.
    mBob->GetNode()->mLocalXform.mRot = Yaw(90);
    mBob->GetNode()->Invalidate();
    ASSERT_EQ(Eval("AgentAttach(hat, bob)"), "");
    EXPECT_EQ(Eval("AgentSetRot(hat, Vector(0, 0, 0))"), "");
    struct Case {
        const char* mpCall;
        Vector3 mExpected;
    };
    const Case cases[] = {
        {"AgentGetForwardVec(hat)", Vector3(0, 0, 1)},
        {"AgentGetForwardVec(hat, true)", Vector3(1, 0, 0)},
        {"AgentGetForwardVec(hat, false)", Vector3(0, 0, 1)},
        {"AgentGetForwardVec(hat, true, true)", Vector3(0, 0, 1)},  // three arguments: the flag is not read
        {"AgentGetRightVec(hat)", Vector3(-1, 0, 0)},
        {"AgentGetRightVec(hat, true)", Vector3(0, 0, 1)},
    };
    for (const Case& c : cases) ExpectNumbers(std::string("return ") + c.mpCall, Of(c.mExpected));
}

// A rate of 90 degrees a second over a frame of 0.1 s: a target 30 degrees away takes a 9 degree step
// towards it; one 5 degrees away is reached in one step.
TEST_F(LuaAgentTransformTest, TurningTowardsATargetStepsByTheFramesShareOfTheRate) {
    Metrics::mFrameTime = 0.1f;
    const auto at = [](float degrees) {
        const float radians = degrees * 0.017453292f;
        return "Vector(" + std::to_string(1 + 10 * std::sin(radians)) + ", 0, " +
               std::to_string(10 * std::cos(radians)) + ")";
    };
    struct Case {
        float mTarget;  // degrees from where the guard looks now
        const char* mpResult;
        float mTurned;
    };
    const Case cases[] = {{30, "false", 9}, {5, "true", 5}, {-30, "false", -9}, {0, "true", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mTarget);
        mGuard->GetNode()->mLocalXform.mRot = Yaw(40);
        mGuard->GetNode()->Invalidate();
        EXPECT_EQ(Eval("return AgentTurnTowards(guard, 90, " + at(40 + c.mTarget) + ")"), c.mpResult);
        ExpectNumbers("return AgentGetRot(guard)", {0, 40 + c.mTurned, 0}, 1e-3);
    }
    // Under a turned parent the target is taken into the agent's own frame.
    mBob->GetNode()->mLocalXform.mRot = Yaw(90);
    mBob->GetNode()->Invalidate();
    ASSERT_EQ(Eval("AgentAttach(hat, bob) AgentSetRot(hat, Vector(0, 0, 0))"), "");
    EXPECT_EQ(Eval("return AgentTurnTowards(hat, 90, Vector(10, 3, 5))"), "true");  // straight ahead
    EXPECT_EQ(Eval("return AgentTurnTowards(hat, 90, Vector(0, 3, 15))"), "false");
    ExpectNumbers("return AgentGetRot(hat)", {0, -9, 0}, 1e-3);
    EXPECT_TRUE(mWorld.TakeReports().empty());
}

TEST_F(LuaAgentTransformTest, LocalPlaceAndRotationRoundTrip) {
    ExpectNumbers("AgentSetPos(guard, Vector(1, 2, 3)) return AgentGetPos(guard)", {1, 2, 3});
    ExpectNumbers("AgentSetPos(guard, {x = 4, y = 5, z = 6}) return AgentGetWorldPos(guard)", {4, 5, 6});
    ExpectNumbers("AgentSetRot(guard, Vector(10, 20, 30)) return AgentGetRot(guard)", {10, 20, 30}, 1e-3);
    Quaternion expected;
    expected.SetEuler(10 * 0.017453292f, 20 * 0.017453292f, 30 * 0.017453292f);
    ExpectNumbers("return AgentGetQuat(guard)", Of(expected));
    // A quaternion is used as given, not normalized.
    ExpectNumbers("AgentSetRotFromQuat(guard, {x = 0, y = 0, z = 0, w = 2}) return AgentGetQuat(guard)",
                  {0, 0, 0, 2});
    EXPECT_TRUE(mWorld.TakeReports().empty());

    // A value that is no vector leaves the default after the reader's report: the origin of the frame.
    EXPECT_EQ(Eval("AgentSetPos(guard, true) return AgentGetPos(guard)"), "(0, 0, 0)");
    EXPECT_EQ(mWorld.TakeReports(), (std::vector<BindingReport>{{0, "ScriptError"}}));
}

TEST_F(LuaAgentTransformTest, BonesAreAddressedByNameAndUnknownNamesAreReported) {
    ExpectNumbers("return AgentGetPos(bob, 'spine')", {0, 1, 0});
    ExpectNumbers("return AgentGetPos(bob, '')", {0, 0, 5});  // the empty name is the agent's own node
    ExpectNumbers("return AgentGetWorldPos(bob, 'head')", {0, 2, 5});
    EXPECT_EQ(Eval("AgentSetRot(bob, Vector(0, 90, 0), 'spine')"), "");
    ExpectNumbers("return AgentGetRot(bob, 'spine')", {0, 90, 0}, 1e-3);
    ExpectNumbers("return AgentGetRot(bob)", {0, 0, 0}, 1e-3);
    ExpectNumbers(
        "AgentSetRotFromQuat(bob, {x = 0, y = 0, z = 0, w = 1}, 'spine') return AgentGetQuat(bob, 'spine')",
        {0, 0, 0, 1});
    EXPECT_EQ(Eval("return AgentHasNode(bob, 'head'), AgentHasNode(bob, 'tail'), AgentHasNode(bob, ''), "
                   "AgentHasNode(guard, 'head')"),
              "true, false, false, false");
    EXPECT_TRUE(mWorld.TakeReports().empty());

    // A name the skeleton lacks, or any name on an agent without one.
    struct Case {
        const char* mpCall;
        const char* mpResult;
    };
    const Case cases[] = {
        {"AgentGetRot(bob, 'tail')", "(0, 0, 0)"}, {"select('#', AgentGetQuat(bob, 'tail'))", "0"},
        {"AgentGetPos(bob, 'tail')", "nil"},       {"AgentGetWorldPos(bob, 'tail')", "nil"},
        {"AgentGetPos(guard, 'head')", "nil"},     {"AgentGetWorldPos(guard, 'head')", "nil"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpCall);
        EXPECT_EQ(Eval(std::string("return ") + c.mpCall), c.mpResult);
        EXPECT_EQ(mWorld.TakeReports(), (std::vector<BindingReport>{{0, "ScriptError"}}));
    }
    // Setting through an unknown name changes nothing.
    const Transform spine = Bone("spine")->mLocalXform;
    const Transform own = mBob->GetNode()->mLocalXform;
    EXPECT_EQ(Eval("AgentSetRot(bob, Vector(0, 45, 0), 'tail') AgentSetRotFromQuat(bob, {x = 1, y = 0, z = "
                   "0, w = 0}, 'tail')"),
              "");
    EXPECT_EQ(mWorld.TakeReports().size(), 2u);
    EXPECT_EQ(Bone("spine")->mLocalXform.mRot, spine.mRot);
    EXPECT_EQ(mBob->GetNode()->mLocalXform.mRot, own.mRot);

    // An additional node counts for the world position only, which needs no bone of that name.
    SkeletonInstance* skeleton = SkeletonAgent::Find(mBob.get());
    SklNodeAdditionalData* grip = skeleton->GetAddAdditionalNode(Symbol("grip"), true);
    ASSERT_NE(grip, nullptr);
    grip->mNode.mLocalXform.mTrans = Vector3(0.5f, 0, 0);
    grip->mNode.Invalidate();
    ExpectNumbers("return AgentGetWorldPos(bob, 'grip')", {0.5, 0, 5});
    EXPECT_EQ(Eval("return AgentGetPos(bob, 'grip'), AgentHasNode(bob, 'grip')"), "nil, false");
    EXPECT_EQ(mWorld.TakeReports().size(), 1u);
}

TEST_F(LuaAgentTransformTest, WorldSettersKeepTheParentAndChangeTheLocalTransform) {
    mBob->GetNode()->mLocalXform.mRot = Yaw(90);
    mBob->GetNode()->Invalidate();
    ASSERT_EQ(Eval("AgentAttach(hat, bob)"), "");

    EXPECT_EQ(Eval("AgentSetWorldPos(hat, Vector(1, 2, 3))"), "");
    EXPECT_EQ(mHat->GetNode()->mpParent, mBob->GetNode());
    ExpectNumbers("return AgentGetWorldPos(hat)", {1, 2, 3});
    // Bob looks along +x: world +x is his local +z, world -z his local +x.
    ExpectNumbers("return AgentGetPos(hat)", {2, 2, 1});

    ExpectNumbers("AgentSetWorldRot(hat, Vector(0, 45, 0)) return AgentGetWorldRot(hat)", {0, 45, 0}, 1e-3);
    ExpectNumbers("return AgentGetRot(hat)", {0, -45, 0}, 1e-3);
    const Quaternion tipped(Vector3(1, 0, 0), 0.5f);
    ExpectNumbers("AgentSetWorldRotFromQuat(hat, {x = " + std::to_string(tipped.x) + ", y = 0, z = 0, w = " +
                      std::to_string(tipped.w) + "}) return AgentGetWorldRotQuat(hat)",
                  Of(tipped));

    // Facing a world point turns the forward vector onto it, in the parent's frame.
    EXPECT_EQ(Eval("AgentFacePos(hat, Vector(1, 2, 13))"), "");
    ExpectNumbers("return AgentGetForwardVec(hat, true)", {0, 0, 1});
    EXPECT_TRUE(mWorld.TakeReports().empty());
}

// Facing the point the agent stands on, or a quaternion of length 0, gives no rotation: the agent keeps the
// one it has (a zero quaternion is reported).
TEST_F(LuaAgentTransformTest, NoDirectionAndNoRotationKeepTheRotation) {
    const Quaternion turned = Yaw(90);
    const char* const calls[] = {
        "AgentFacePos(guard, Vector(1, 0, 0))",
        "AgentSetRotFromQuat(guard, {x = 0, y = 0, z = 0, w = 0})",
        "AgentSetWorldRotFromQuat(guard, {x = 0, y = 0, z = 0, w = 0})",
    };
    for (const char* call : calls) {
        SCOPED_TRACE(call);
        mGuard->GetNode()->mLocalXform.mRot = turned;
        mGuard->GetNode()->Invalidate();
        EXPECT_EQ(Eval(call), "");
        ExpectNumbers("return AgentGetQuat(guard)", Of(turned));
        mWorld.TakeReports();
    }
    EXPECT_EQ(Eval("AgentSetRotFromQuat(guard, {x = 0, y = 0, z = 0, w = 0})"), "");
    EXPECT_EQ(mWorld.TakeReports(), (std::vector<BindingReport>{{0, "ScriptError"}}));
}

TEST_F(LuaAgentTransformTest, FramesDistancesAndAngles) {
    // The guard at (1, 0, 0) looks along +x: its local +z is world +x, its local +x is world -z.
    mGuard->GetNode()->mLocalXform.mRot = Yaw(90);
    mGuard->GetNode()->Invalidate();
    struct Case {
        const char* mpCall;
        std::vector<double> mExpected;
    };
    const Case cases[] = {
        {"AgentLocalToWorld(guard, Vector(0, 0, 1))", {2, 0, 0}},
        {"AgentLocalToWorld(guard, Vector(1, 2, 0))", {1, 2, -1}},
        {"AgentWorldToLocal(guard, Vector(2, 0, 0))", {0, 0, 1}},
        {"AgentWorldToLocal(guard, Vector(1, 2, -1))", {1, 2, 0}},
        {"AgentRotateToWorld(guard, Vector(0, 0, 1))", {1, 0, 0}},
        {"AgentRotateToLocal(guard, Vector(1, 0, 0))", {0, 0, 1}},
        {"AgentDistanceToAgent(guard, bob)", {std::sqrt(26.0)}},
        {"AgentDistanceToAgent('Bob', 'Guard')", {std::sqrt(26.0)}},
        {"AgentGetAnglesTo(guard, Vector(6, 0, 0))", {0, 0}},                   // straight ahead
        {"AgentGetAnglesTo(guard, Vector(1, 4, 0))", {0, -90}},                 // straight above
        {"AgentGetAnglesTo(guard, Vector(1, 0, 5))", {-90, 0}},                 // to its right
        {"AgentGetAnglesTo(guard, Vector(2, 1, 0))", {0, -45}},                 // ahead and up
        {"AgentGetAnglesTo(guard, Vector(2, 1, 0), Vector(0, 1, 0))", {0, 0}},  // the offset is taken off
    };
    for (const Case& c : cases) ExpectNumbers(std::string("return ") + c.mpCall, c.mExpected, 1e-4);
    EXPECT_TRUE(mWorld.TakeReports().empty());
    // The point defaults to the origin after the reader's report.
    ExpectNumbers("return AgentLocalToWorld(guard)", {1, 0, 0});
    EXPECT_EQ(mWorld.TakeReports().size(), 1u);
}

// Nil, a number, a vector and a freed agent's table name no agent: each function gives its neutral result,
// changes nothing and raises nothing. Only the agent reader reports (the vector and the freed agent's table).
TEST_F(LuaAgentTransformTest, ArgumentsThatNameNoAgentGiveNeutralResults) {
    MakeFreedAgentGlobal(mWorld, mRoom, "ghost");
    const std::vector<NeutralCall> calls = {
        {"AgentGetPos(X)", "nil"},
        {"AgentGetPos(X, 'head')", "nil"},
        {"AgentSetPos(X, Vector(1, 2, 3))", ""},
        {"AgentGetRot(X, 'head')", "nil"},
        {"AgentGetQuat(X)", "nil"},
        {"AgentSetRot(X, Vector(0, 90, 0), 'head')", ""},
        {"AgentSetRotFromQuat(X, {x = 0, y = 1, z = 0, w = 0})", ""},
        {"AgentIncYRot(X, 90)", ""},
        {"AgentIncRot(X, Vector(0, 1, 0), 90)", ""},
        {"AgentGetForwardVec(X, true)", "nil"},
        {"AgentGetRightVec(X)", "nil"},
        {"AgentHasNode(X, 'head')", "false"},
        {"AgentGetWorldPos(X)", "nil"},
        {"AgentGetWorldPos(X, 'head')", "nil"},
        {"AgentSetWorldPos(X, Vector(1, 2, 3))", ""},
        {"AgentGetWorldRot(X)", "nil"},
        {"AgentGetWorldRotQuat(X)", "nil"},
        {"AgentSetWorldRot(X, Vector(0, 90, 0))", ""},
        {"AgentSetWorldRotFromQuat(X, {x = 0, y = 1, z = 0, w = 0})", ""},
        {"AgentFacePos(X, Vector(1, 2, 3))", ""},
        {"AgentLocalToWorld(X, Vector(1, 2, 3))", "nil"},
        {"AgentWorldToLocal(X, Vector(1, 2, 3))", "nil"},
        {"AgentRotateToWorld(X, Vector(1, 2, 3))", "nil"},
        {"AgentRotateToLocal(X, Vector(1, 2, 3))", "nil"},
        {"AgentDistanceToAgent(X, bob)", "0"},
        {"AgentDistanceToAgent(bob, X)", "0"},
        {"AgentGetAnglesTo(X, Vector(1, 2, 3))", "0, 0"},
        {"AgentTurnTowards(X, 90, Vector(1, 2, 3))", "false"},
    };
    Metrics::mFrameTime = 0.1f;
    const Transform bob = mBob->GetNode()->mLocalXform;
    ExpectNeutralResults(mWorld, calls, 'X');
    EXPECT_EQ(mBob->GetNode()->mLocalXform.mRot, bob.mRot);
    EXPECT_EQ(mBob->GetNode()->mLocalXform.mTrans, bob.mTrans);
}

}  // namespace
