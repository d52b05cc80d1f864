#include <gtest/gtest.h>

#include <memory>

#include "DlgRuntimeFixture.h"
#include "dialog/runtime/DlgConditionInstance.h"
#include "foundation/Metrics.h"
#include "scene/Scene.h"
#include "../../support/ManualClock.h"

namespace {

// The set instance is only a base: the runtime choices and the wait node derive from it.
class DlgTestConditionSet : public DlgConditionSetInstance {
public:
    using DlgConditionSetInstance::DlgConditionSetInstance;
};

class DlgConditionInstanceTest : public DlgRuntimeFixture {
protected:
    void SetUp() override {
        DlgRuntimeFixture::SetUp();
        TimeStamp::SetTimeSource(&mClock);
        mSavedScale = Metrics::mScale;
    }
    void TearDown() override {
        Metrics::mScale = mSavedScale;
        mScene.reset();
        TimeStamp::SetTimeSource(nullptr);
        DlgRuntimeFixture::TearDown();
    }
    DlgConditionTime* Time(float seconds, int32_t duration = DlgConditionTime::eTimed) {
        auto* condition = new DlgConditionTime();
        condition->mSeconds = seconds;
        condition->mDurationClass = duration;
        mSet.AddCondition(condition);
        return condition;
    }
    // A rule that holds while the logic key "door" is 1 (it is 0).
    void FalseRule() {
        auto* condition = new DlgConditionRule();
        condition->mRule.mConditions.GetItem(String(), true)->SetKeyValue<int32_t>(Symbol("door"), 1);
        Logic().SetKeyValue<int32_t>(Symbol("door"), 0);
        mSet.AddCondition(condition);
    }
    void Input() { mSet.AddCondition(new DlgConditionInput()); }
    // Seconds of real time after which the set first holds, checking every 0.25 s.
    double FirstHoldingAfter(DlgConditionSetInstance& instance, double limit = 10.0) {
        for (double t = 0.0; t <= limit; t += 0.25) {
            if (instance.EvaluateConditions(Root())) return t;
            mClock.Advance(0.25);
        }
        return -1.0;
    }
    void BottomSceneScale(float scale) {
        mScene = std::make_unique<Scene>();
        mScene->mName = "room";
        mScene->mTimeScale = scale;
        mScene->mbActive = true;
        Scene::msActiveSceneList.PushBack(mScene.get());
    }

    StillClock mClock;
    DlgConditionSet mSet;
    std::unique_ptr<Scene> mScene;
    float mSavedScale = 1.0f;
};

TEST_F(DlgConditionInstanceTest, ATimedConditionHoldsOnceItsScaledSecondsHavePassed) {
    Time(2.0f);
    {
        DlgTestConditionSet instance(&mSet);
        EXPECT_EQ(FirstHoldingAfter(instance), 2.0);
    }
    {
        Metrics::mScale = 2.0f;
        DlgTestConditionSet instance(&mSet);
        EXPECT_EQ(FirstHoldingAfter(instance), 1.0);
        Metrics::mScale = 1.0f;
    }
    {
        BottomSceneScale(2.0f);
        DlgTestConditionSet instance(&mSet);
        EXPECT_EQ(FirstHoldingAfter(instance), 1.0);
    }
}

TEST_F(DlgConditionInstanceTest, WithinAFrameTimeIsReadOnceAtItsStartAndANestedFrameKeepsThatReading) {
    Time(1.0f);
    DlgTestConditionSet instance(&mSet);
    mClock.Advance(0.5);
    {
        const DlgConditionInstanceTime::FrameClock frame;
        mClock.Advance(2.0);
        EXPECT_FALSE(instance.EvaluateConditions(nullptr)) << "half a second up to the frame's start";
        {
            const DlgConditionInstanceTime::FrameClock nested;
            EXPECT_FALSE(instance.EvaluateConditions(nullptr));
        }
        EXPECT_FALSE(instance.EvaluateConditions(nullptr)) << "the frame is still open";
    }
    EXPECT_TRUE(instance.EvaluateConditions(nullptr)) << "after the frame the clock counts again";
}

TEST_F(DlgConditionInstanceTest, APauseDoesNotCount) {
    Time(2.0f);
    DlgTestConditionSet instance(&mSet);
    mClock.Advance(1.0);
    instance.PauseAllConditions();
    mClock.Advance(10.0);
    EXPECT_FALSE(instance.EvaluateConditions(Root()));  // paused: never holds
    instance.ResumeAllConditions();
    EXPECT_EQ(FirstHoldingAfter(instance), 1.0);
}

TEST_F(DlgConditionInstanceTest, AFalseRuleAheadStopsTheEvaluationWithoutCostingTheTimeAnything) {
    FalseRule();
    Time(2.0f);
    DlgTestConditionSet instance(&mSet);
    mClock.Advance(1.5);
    EXPECT_FALSE(instance.EvaluateConditions(Root()));
    auto* time = static_cast<DlgConditionInstanceTime*>(instance.mConditionInstances[1].get());
    EXPECT_EQ(time->mElapsed, 0.0f);  // not evaluated
    // The time skipped counts at its next evaluation.
    Logic().SetKeyValue<int32_t>(Symbol("door"), 1);
    mClock.Advance(0.5);
    EXPECT_TRUE(instance.EvaluateConditions(Root()));
}

TEST_F(DlgConditionInstanceTest, AnEmptySetHoldsAndAnIndefiniteTimeNeverDoes) {
    DlgTestConditionSet empty(nullptr);
    EXPECT_TRUE(empty.EvaluateConditions(Root()));
    int32_t id = 5;
    float remainder = 3.0f;
    float total = 3.0f;
    EXPECT_FALSE(empty.HasConditionInstanceTimeData(id, remainder, total));
    EXPECT_EQ(id, -1);
    EXPECT_EQ(remainder, 3.0f);

    Time(0.0f, DlgConditionTime::eIndefinitely);
    DlgTestConditionSet instance(&mSet);
    mClock.Advance(100.0);
    EXPECT_FALSE(instance.EvaluateConditions(Root()));
    EXPECT_TRUE(instance.HasConditionInstanceTimeData(id, remainder, total));
    EXPECT_EQ(id, -1);
    EXPECT_EQ(remainder, 10000.0f);
    EXPECT_EQ(total, -1.0f);
}

TEST_F(DlgConditionInstanceTest, TimeDataReportsTheLastTimeConditionLeftAfterOneIsGone) {
    Time(4.0f);
    DlgConditionTime* second = Time(6.0f);
    DlgTestConditionSet instance(&mSet);
    mClock.Advance(1.0);
    instance.EvaluateConditions(Root());
    int32_t id = 0;
    float remainder = 0.0f;
    float total = 0.0f;
    ASSERT_TRUE(instance.HasConditionInstanceTimeData(id, remainder, total));
    EXPECT_EQ(id, -1);
    EXPECT_FLOAT_EQ(remainder, 6.0f);  // not measured: the first condition failed ahead of it
    EXPECT_EQ(total, 6.0f);
    mSet.mConditions[1] = nullptr;
    delete second;
    ASSERT_TRUE(instance.HasConditionInstanceTimeData(id, remainder, total));
    EXPECT_EQ(total, 4.0f);
}

TEST_F(DlgConditionInstanceTest, InputIdsGrowAndOnlyLivingInputsHaveFlags) {
    Input();
    Input();
    int32_t firstID = -1;
    int32_t secondID = -1;
    {
        DlgTestConditionSet instance(&mSet);
        EXPECT_TRUE(instance.HasConditionInstanceInput(secondID));
        firstID = static_cast<DlgConditionInstanceInput*>(instance.mConditionInstances[0].get())->miUniqueID;
        EXPECT_EQ(secondID, firstID + 1);

        DCArray<int32_t> ids;
        DlgConditionInstanceInput::GetAllIDs(ids, false);
        ASSERT_GE(ids.GetSize(), 2);
        EXPECT_EQ(ids[ids.GetSize() - 2], firstID);
        EXPECT_EQ(ids[ids.GetSize() - 1], secondID);

        EXPECT_FALSE(instance.EvaluateConditions(Root()));
        DlgConditionInstanceInput::SetSatisfied(firstID, true);
        EXPECT_FALSE(instance.EvaluateConditions(Root()));
        DlgConditionInstanceInput::SetSatisfied(secondID, true);
        EXPECT_TRUE(instance.EvaluateConditions(Root()));
        DlgConditionInstanceInput::GetAllIDs(ids, true);
        EXPECT_EQ(ids.GetSize(), 2);

        // An instance that removed itself never holds again.
        static_cast<DlgConditionInstanceInput*>(instance.mConditionInstances[0].get())->RemoveSelf();
        EXPECT_FALSE(instance.EvaluateConditions(Root()));
    }
    // Gone with their instances; a dead id gets no entry.
    DlgConditionInstanceInput::SetSatisfied(secondID, true);
    EXPECT_EQ(DlgConditionInstanceInput::msInputSatisfiedMap.count(firstID), 0u);
    EXPECT_EQ(DlgConditionInstanceInput::msInputSatisfiedMap.count(secondID), 0u);
}

}  // namespace
