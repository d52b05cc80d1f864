// The idle slot defaults functions through real Lua, over defaults kept in the engine preferences: the
// table is the preference value itself, the transitions are chosen by name without case, and a table whose
// value was replaced reports and changes nothing. Reports have no channel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BindingWorld.h"
#include "gamelogic/IdleSettings.h"

namespace {

class LuaIdleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mWorld.Start());
        mWorld.Preferences()->SetKeyValue<IdleSlotDefaults>(Symbol("background"), IdleSlotDefaults());
        ASSERT_EQ(mWorld.Eval("d = IdleGetSlotDefaults('background') return d"), "table");
    }
    void TearDown() override { mWorld.Stop(); }
    IdleSlotDefaults& Stored() {
        return *mWorld.Preferences()->GetKeyValuePtr<IdleSlotDefaults>(Symbol("background"));
    }

    BindingWorld mWorld;
};

TEST_F(LuaIdleTest, TransitionsAndStylesAreChosenByNameWithoutCase) {
    const struct {
        const char* mpCall;
        int mIn, mBetween, mOut;
    } cases[] = {
        {"IdleSetSlotDefaultsTransitionStyle(d, 'IN', 'Linear')", 3, 4, 4},
        {"IdleSetSlotDefaultsTransitionStyle(d, 'middle', 'ease')", 3, 4, 4},
        {"IdleSetSlotDefaultsTransitionStyle(d, 'out', 'sudden')", 3, 4, 4},
        {"IdleSetSlotDefaultsTransitionStyle(d, 'Transition', 'IMMEDIATE')", 3, 2, 4},
        {"IdleSetSlotDefaultsTransitionStyle(d, 'in', 'ease')", 4, 2, 4},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(mWorld.Eval(c.mpCall), "") << c.mpCall;
        const IdleSlotDefaults& d = Stored();
        EXPECT_EQ(d.mTransitionInDefault.mTransitionStyle, c.mIn) << c.mpCall;
        EXPECT_EQ(d.mTransitionDefault.mTransitionStyle, c.mBetween) << c.mpCall;
        EXPECT_EQ(d.mTransitionOutDefault.mTransitionStyle, c.mOut) << c.mpCall;
        EXPECT_EQ(d.mTransitionDefault.mTransitionStyleDummy, c.mBetween) << "the stored copy follows";
    }
    EXPECT_EQ(mWorld.TakeReports(), (std::vector<BindingReport>{}));
}

TEST_F(LuaIdleTest, SettersChangeThePreferenceValueUntilItIsReplaced) {
    EXPECT_EQ(
        mWorld.Eval(
            "IdleSetSlotDefaultsTransitionTime(d, 'out', 0.5) IdleSetSlotDefaultsTransitionTime(d, 'in') "
            "IdleSetSlotDefaultsBasePriority(d, 7.9) IdleSetSlotDefaultsFriendlyName(d, 'Back')"),
        "");
    EXPECT_EQ(Stored().mTransitionOutDefault.mTransitionTime, 0.5f);
    EXPECT_EQ(Stored().mTransitionInDefault.mTransitionTime, 0.0f) << "a missing number sets 0";
    EXPECT_EQ(Stored().mTransitionDefault.mTransitionTime, 0.25f);
    EXPECT_EQ(Stored().mBasePriority, 7);
    EXPECT_EQ(Stored().mSlotFriendlyName, Symbol("Back"));
    // A second look finds the same value, not a copy.
    EXPECT_EQ(mWorld.Eval("IdleSetSlotDefaultsTransitionTime(IdleGetSlotDefaults('background'), 'out', 2)"),
              "");
    EXPECT_EQ(Stored().mTransitionOutDefault.mTransitionTime, 2.0f);
    EXPECT_EQ(mWorld.TakeReports(), (std::vector<BindingReport>{}));

    // The key's value replaced: the old table finds nothing, reports, and the new value stays as it is.
    IdleSlotDefaults fresh;
    fresh.mBasePriority = 60;
    mWorld.Preferences()->SetKeyValue<IdleSlotDefaults>(Symbol("background"), fresh);
    EXPECT_EQ(mWorld.Eval("IdleSetSlotDefaultsBasePriority(d, 50)"), "");
    EXPECT_EQ(Stored().mBasePriority, 60);
    EXPECT_EQ(mWorld.TakeReports(), (std::vector<BindingReport>{{0, ""}}));
    EXPECT_EQ(mWorld.Eval("IdleSetSlotDefaultsTransitionStyle(d, 'in', 'linear')"), "");
    EXPECT_EQ(Stored().mTransitionInDefault.mTransitionStyle, IdleConstants::eTransitionEase);
    EXPECT_EQ(mWorld.TakeReports(), (std::vector<BindingReport>{{0, ""}}));
    // Nil is no defaults, silently.
    EXPECT_EQ(mWorld.Eval("IdleSetSlotDefaultsBasePriority(nil, 50)"), "");
    EXPECT_EQ(mWorld.TakeReports(), (std::vector<BindingReport>{}));
}

TEST_F(LuaIdleTest, ASlotWithoutDefaultsIsNilWithAReportWithoutChannel) {
    mWorld.Preferences()->SetKeyValue<float>(Symbol("other"), 1.0f);
    for (const char* call :
         {"IdleGetSlotDefaults('none')", "IdleGetSlotDefaults('other')", "IdleGetSlotDefaults()"}) {
        EXPECT_EQ(mWorld.Eval(std::string("return ") + call), "nil") << call;
        EXPECT_EQ(mWorld.TakeReports(), (std::vector<BindingReport>{{0, ""}})) << call;
    }
}

}  // namespace
