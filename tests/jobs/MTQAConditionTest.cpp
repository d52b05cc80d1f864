#include <gtest/gtest.h>

#include "foundation/Metrics.h"
#include "jobs/MainThreadActions.h"
#include "jobs/MTQACondition.h"
#include "../support/ManualClock.h"

namespace {

// A condition with a fixed answer that counts how often it was asked.
class CountingCondition : public MTQACondition {
public:
    explicit CountingCondition(bool answer) : mAnswer(answer) {}
    bool IsTrue() const override {
        ++mAsked;
        return mAnswer;
    }
    bool mAnswer;
    mutable int mAsked = 0;
};

TEST(MTQACondition, CombinedConditionsAskTheSecondPartOnlyWhenItDecides) {
    struct Case {
        const char* name;
        bool first, second;
        bool isAnd;
        bool expected;
        int secondAsked;
    };
    const Case cases[] = {
        {"AND false,true", false, true, true, false, 0}, {"AND true,false", true, false, true, false, 1},
        {"AND true,true", true, true, true, true, 1},    {"OR true,false", true, false, false, true, 0},
        {"OR false,true", false, true, false, true, 1},  {"OR false,false", false, false, false, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ptr<CountingCondition> first(new CountingCondition(c.first));
        Ptr<CountingCondition> second(new CountingCondition(c.second));
        Ptr<MTQACondition> combined = c.isAnd ? MainThreadActions::CreateANDCondition(first, second)
                                              : MainThreadActions::CreateORCondition(first, second);
        EXPECT_EQ(combined->IsTrue(), c.expected);
        EXPECT_EQ(first->mAsked, 1);
        EXPECT_EQ(second->mAsked, c.secondAsked);
    }
}

TEST(MTQACondition, NotInvertsAndCombinedConditionsKeepTheirParts) {
    Ptr<MTQACondition> inner(new CountingCondition(false));
    Ptr<MTQACondition> notCondition = MainThreadActions::CreateNOTCondition(inner);
    EXPECT_TRUE(notCondition->IsTrue());
    EXPECT_FALSE(
        MainThreadActions::CreateNOTCondition(MainThreadActions::CreateAlwaysTrueCondition())->IsTrue());
    // The combined condition holds its own reference: the part outlives the caller's.
    EXPECT_EQ(inner->mRefCount, 2);
    inner = nullptr;
    EXPECT_TRUE(notCondition->IsTrue());
}

TEST(MTQACondition, TimerCountsFromItsCreationOnTheEngineClock) {
    ManualClock clock;
    TimeStamp::SetTimeSource(&clock);
    EXPECT_TRUE(MainThreadActions::CreateTimerCondition(0.0f)->IsTrue());
    Ptr<MTQACondition> timer = MainThreadActions::CreateTimerCondition(2.0f);
    EXPECT_FALSE(timer->IsTrue());
    clock.mTicks += 1999999999u;
    EXPECT_FALSE(timer->IsTrue());
    clock.mTicks += 1;
    EXPECT_TRUE(timer->IsTrue());
    TimeStamp::SetTimeSource(nullptr);
}

}  // namespace
