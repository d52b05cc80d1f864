#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "../scene/SceneTestSupport.h"
#include "foundation/Metrics.h"
#include "gamelogic/Physics.h"
#include "reflection/Callbacks.h"
#include "reflection/Console.h"

namespace physics_test {

// Records the names the done-callbacks hand over; optionally runs a reaction inside the callback.
struct DoneListener {
    std::vector<std::string> mNames;
    void (*mpReaction)(const String& name) = nullptr;
    void OnDone(const String& name) {
        mNames.push_back(name.c_str());
        if (mpReaction != nullptr) mpReaction(name);
    }
};

struct PhysicsConsoleLines {
    std::vector<std::string> mLines;
    void OnLine(const TextBuffer::Line& line) { mLines.push_back(line.GetText()); }
};

class PhysicsTest : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        mRoom = MakeScene("Room");
        Metrics::mTotalTime = 100.0f;
        Physics::msAgentDoneCallback.AddCallbackBase(
            new MethodOptimizedImpl<DoneListener, void(const String&)>(&mDone, &DoneListener::OnDone));
    }
    void TearDown() override {
        Physics::StopAllMovingAgents(false);
        Physics::msAgentDoneCallback.Clear();
        SceneFixture::TearDown();
    }
    Ptr<Agent> Make(const char* name, const Vector3& at = Vector3()) {
        Ptr<Agent> agent = mRoom->CreateAgent(name, Handle<PropertySet>());
        agent->GetNode()->mLocalXform.mTrans = at;
        agent->GetNode()->Invalidate();
        return agent;
    }
    // One frame: the engine clock advances and every periodic object steps (the states, then the manager).
    static void Frame(float dt) {
        Metrics::mTotalTime += dt;
        Periodic::CallAll();
    }
    static Vector3 NodePos(const Ptr<Agent>& agent) { return agent->GetNode()->mLocalXform.mTrans; }

    Scene* mRoom = nullptr;
    DoneListener mDone;
};

TEST_F(PhysicsTest, AGravityMoveToTheSameHeightArcsAndLandsOnTheTargetAtItsTime) {
    Ptr<Agent> ball = Make("Ball");
    Physics::MoveAgentToByTime(ball, Vector3(2, 0, 0), 1.0f, true, true);
    ASSERT_NE(Physics::GetState(ball.get()), nullptr);
    EXPECT_EQ(Physics::msAgents.GetSize(), 1);
    float apex = 0.0f;
    for (int i = 0; i < 9; ++i) {
        Frame(0.1f);
        apex = std::max(apex, NodePos(ball).y);
    }
    EXPECT_NEAR(apex, 1.225f, 1e-3f);  // reached at t = 0.5
    EXPECT_TRUE(mDone.mNames.empty());
    // The frame that reaches the end time, a little past it, places the agent exactly on the target.
    Frame(0.13f);
    ExpectNear(NodePos(ball), 2, 0, 0);
    ASSERT_EQ(mDone.mNames, std::vector<std::string>{"Ball"});
    EXPECT_EQ(Physics::GetState(ball.get()), nullptr);  // the manager freed it in the same frame
    EXPECT_EQ(Physics::msAgents.GetSize(), 0);
    Frame(0.1f);
    EXPECT_EQ(mDone.mNames.size(), 1u);
}

TEST_F(PhysicsTest, MovesToTheCurrentPositionAndStopping) {
    Ptr<Agent> a = Make("A", Vector3(1, 0, 0));
    Physics::MoveAgentToByTime(a, Vector3(11, 0, 0), 10.0f, true, false);
    Frame(1.0f);
    ExpectNear(NodePos(a), 2, 0, 0);
    // By speed to where it stands: nothing at all, the move goes on.
    Physics::MoveAgentToBySpeed(a, Vector3(2, 0, 0), 1.0f, true, false);
    Frame(1.0f);
    ExpectNear(NodePos(a), 3, 0, 0);
    // By time to where it stands: the running move stops, without a callback.
    Physics::MoveAgentToByTime(a, Vector3(3, 0, 0), 1.0f, true, false);
    EXPECT_EQ(Physics::GetState(a.get()), nullptr);
    EXPECT_EQ(Physics::msAgents.GetSize(), 0);
    Frame(1.0f);
    ExpectNear(NodePos(a), 3, 0, 0);
    EXPECT_TRUE(mDone.mNames.empty());

    // Without update node the node stays, the computed position moves; a stop with callback reports it.
    Physics::MoveAgentToByTime(a, Vector3(3, 0, 10), 10.0f, false, false);
    Frame(2.0f);
    ExpectNear(NodePos(a), 3, 0, 0);
    ExpectNear(Physics::GetMovingAgentPos(a), 3, 0, 2);
    Physics::StopMovingAgent(a, true);
    EXPECT_EQ(mDone.mNames, std::vector<std::string>{"A"});
    EXPECT_EQ(Physics::GetState(a.get()), nullptr);
    ExpectNear(Physics::GetMovingAgentPos(a), 0, 0, 0);
}

TEST_F(PhysicsTest, AMoveThatMustComeToRestAndDoesNotMoveEndsOnItsFirstStep) {
    Ptr<Agent> a = Make("Still", Vector3(0, 5, 0));
    Physics::MoveAgent(a, Vector3(), Vector3(), true, Physics::eCondStopped, Physics::TParam(), nullptr, 0.0f);
    ASSERT_NE(Physics::GetState(a.get()), nullptr);
    Frame(0.1f);
    EXPECT_EQ(mDone.mNames, std::vector<std::string>{"Still"});
    EXPECT_EQ(Physics::GetState(a.get()), nullptr);
}

TEST_F(PhysicsTest, BouncesLoseHalfTheirSpeedUntilTheyComeFasterThanATenthOfASecond) {
    // Dropped from 1.225: it lands after 0.5 s at 4.9 per second.
    Ptr<Agent> ball = Make("Ball", Vector3(0, 1.225f, 0));
    const Plane ground{Vector3(0, 1, 0), 0.0f};
    Physics::TParam param;
    param.mTime = 3.0f;
    Physics::MoveAgent(ball, Vector3(), Vector3(0, Physics::msAG, 0), true, Physics::eCondTime, param, &ground,
                       Physics::msDefReboundAbsorb);
    Physics::State* state = Physics::GetState(ball.get());
    ASSERT_NE(state, nullptr);
    EXPECT_NEAR(state->mTimeToNextBounce, 0.5f, 1e-5f);
    std::vector<float> speeds;
    float lowest = 1.0f;
    for (int i = 0; i < 280 && Physics::GetState(ball.get()) != nullptr; ++i) {
        const float before = state->mTimeSinceBounce;
        Frame(0.01f);
        lowest = std::min(lowest, NodePos(ball).y);
        if (state->mTimeSinceBounce < before) speeds.push_back(state->mV.y);  // a bounce restarted the curve
    }
    ASSERT_GE(speeds.size(), 6u);
    EXPECT_NEAR(speeds[0], 2.45f, 1e-3f);
    EXPECT_NEAR(speeds[1], 1.225f, 1e-3f);
    EXPECT_NEAR(speeds[2], 0.6125f, 1e-3f);
    EXPECT_NEAR(speeds[3], 0.30625f, 1e-3f);  // its next bounce is 0.0625 s away: absorb becomes 1
    EXPECT_EQ(state->mAbsorb, 1.0f);
    for (size_t i = 4; i < speeds.size(); ++i) EXPECT_NEAR(speeds[i], 0.30625f, 1e-3f);
    EXPECT_GT(lowest, -1e-3f);  // never below the ground
}

TEST_F(PhysicsTest, WithoutVerticalAccelerationTheBounceComesOnTheStraightLine) {
    struct Case {
        float mHeight, mSpeed;
        bool mBounces;
        float mNext;
    };
    const Case cases[] = {
        {2.0f, -4.0f, true, 0.5f},  // down onto the plane
        {2.0f, 4.0f, false, -1.0f},  // away from it
        {2.0f, 0.0f, false, -1.0f},  // level
    };
    for (const Case& c : cases) {
        Ptr<Agent> ball = Make(("Ball " + std::to_string(c.mSpeed)).c_str(), Vector3(0, c.mHeight, 0));
        const Plane ground{Vector3(0, 1, 0), 0.0f};
        Physics::TParam param;
        param.mTime = 3.0f;
        Physics::MoveAgent(ball, Vector3(1, c.mSpeed, 0), Vector3(), true, Physics::eCondTime, param, &ground,
                           Physics::msDefReboundAbsorb);
        Physics::State* state = Physics::GetState(ball.get());
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(state->mbBounce, c.mBounces) << c.mSpeed;
        EXPECT_NEAR(state->mTimeToNextBounce, c.mNext, 1e-6f) << c.mSpeed;
        if (c.mBounces) {
            // Past the bounce it rises from the plane at half the speed; no second bounce comes.
            for (int i = 0; i < 75; ++i) Frame(0.01f);
            EXPECT_NEAR(state->mV.y, 2.0f, 1e-5f);
            EXPECT_NEAR(NodePos(ball).y, 0.5f, 1e-3f);
            EXPECT_FALSE(state->mbBounce);
        }
        Physics::StopAllMovingAgents(false);
    }
}

TEST_F(PhysicsTest, TheSceneTimeScaleScalesTheMove) {
    struct Case {
        float scale, expectedX;
    } const kCases[] = {{0.0f, 0.0f}, {1.0f, 1.0f}, {2.0f, 2.0f}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.scale);
        Ptr<Agent> a = Make(c.scale == 0.0f ? "Frozen" : c.scale == 1.0f ? "Normal" : "Fast");
        mRoom->mTimeScale = c.scale;
        Physics::MoveAgentToByTime(a, Vector3(10, 0, 0), 10.0f, true, false);
        for (int i = 0; i < 4; ++i) Frame(0.25f);
        ExpectNear(NodePos(a), c.expectedX, 0, 0);
        Physics::StopMovingAgent(a, false);
    }
    mRoom->mTimeScale = 1.0f;
}

TEST_F(PhysicsTest, StoppingAllWithCallbacksReportsEachAgentOnceNewestFirst) {
    Ptr<Agent> a = Make("A"), b = Make("B"), c = Make("C");
    for (const Ptr<Agent>& agent : {a, b, c}) Physics::MoveAgentToByTime(agent, Vector3(0, 0, 5), 5.0f, true, false);
    Physics::StopAllMovingAgents(true);
    EXPECT_EQ(mDone.mNames, (std::vector<std::string>{"C", "B", "A"}));
    EXPECT_EQ(Physics::msAgents.GetSize(), 0);
    for (const Ptr<Agent>& agent : {a, b, c}) EXPECT_EQ(Physics::GetState(agent.get()), nullptr);
}

TEST_F(PhysicsTest, ADoneCallbackMayRestartOrStopItsOwnAgent) {
    Ptr<Agent> a = Make("Hopper");
    mDone.mpReaction = [](const String& name) {
        Ptr<Agent> agent = Agent::FindAgent(Symbol(name));
        if (Physics::msAgents.GetSize() < 2) Physics::MoveAgentToByTime(agent, Vector3(0, 0, 9), 1.0f, true, false);
        Physics::StopMovingAgent(agent, false);
        Physics::MoveAgentToByTime(agent, Vector3(0, 0, 9), 1.0f, true, false);
    };
    Physics::MoveAgentToByTime(a, Vector3(0, 0, 1), 0.5f, true, false);
    Frame(0.6f);  // ends; the callback stops and restarts the move while its state is stepping
    EXPECT_EQ(mDone.mNames.size(), 1u);
    ASSERT_NE(Physics::GetState(a.get()), nullptr);
    EXPECT_EQ(Physics::msAgents.GetSize(), 1);
    mDone.mpReaction = nullptr;
    Frame(0.5f);
    ExpectNear(NodePos(a), 0, 0, 5);
    Frame(0.6f);
    ExpectNear(NodePos(a), 0, 0, 9);
    EXPECT_EQ(mDone.mNames.size(), 2u);
    EXPECT_EQ(Physics::msAgents.GetSize(), 0);
}

TEST_F(PhysicsTest, TimesAndSpeedsThatAreNotPositiveNumbersAreRefusedBeforeAnythingChanges) {
    Ptr<Agent> a = Make("A");
    Physics::MoveAgentToByTime(a, Vector3(10, 0, 0), 10.0f, true, false);
    Physics::State* running = Physics::GetState(a.get());
    ConsoleBase console;
    PhysicsConsoleLines sink;
    console.mLineCallbacks.AddCallbackBase(new MethodOptimizedImpl<PhysicsConsoleLines, void(const TextBuffer::Line&)>(
        &sink, &PhysicsConsoleLines::OnLine));
    ConsoleBase* const previous = ConsoleBase::pgCon;
    ConsoleBase::pgCon = &console;
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    const float kInf = std::numeric_limits<float>::infinity();
    for (float bad : {0.0f, -1.0f, kNaN, kInf}) {
        Physics::MoveAgentToBySpeed(a, Vector3(5, 0, 0), bad, true, true);
        Physics::MoveAgentToByTime(a, Vector3(5, 0, 0), bad, true, true);
        Physics::MoveAgentThroughBySpeed(a, Vector3(5, 0, 0), bad, true, true, Physics::eCondTime, Physics::TParam(),
                                         nullptr, 0.5f);
        Physics::MoveAgentThroughByTime(a, Vector3(5, 0, 0), bad, true, true, Physics::eCondTime, Physics::TParam(),
                                        nullptr, 0.5f);
    }
    ConsoleBase::pgCon = previous;
    EXPECT_EQ(sink.mLines.size(), 16u);
    EXPECT_EQ(Physics::GetState(a.get()), running);
    Frame(1.0f);
    ExpectNear(NodePos(a), 1, 0, 0);
    EXPECT_TRUE(std::isfinite(NodePos(a).x));
}

}  // namespace physics_test
