#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "../gamelogic/GameLogicFixture.h"
#include "dialog/DlgStatePropKeyOwner.h"
#include "dialog/DlgVisibilityConditions.h"
#include "gamelogic/Rule.h"
#include "reflection/MetaDefaultOperations.h"

namespace {

class DlgVisibilityConditionsTest : public GameLogicFixture {
protected:
    // A rule with one condition, so that it is not empty.
    static void FillRule(Rule& rule, const char* key) {
        rule.mConditions.GetItem(String(), true)->SetKeyValue<int32_t>(Symbol(key), 1);
    }
};

TEST(DlgStatePropKeyOwner, KeysContinueTheIdOverTheTextAndTheFirstKeyOfASlotWins) {
    const DlgObjID id{Symbol(0x1234ull)};
    DlgStatePropKeyOwner owner;
    owner.AddPropKey(id, 256, String("vis died off"));
    EXPECT_EQ(owner.GetPropKey(256).GetCRC(), 0x0C3EC535EEB89CB8ull);
    owner.AddPropKey(DlgObjID{Symbol(0x99ull)}, 256, String("other"));
    EXPECT_EQ(owner.GetPropKey(256).GetCRC(), 0x0C3EC535EEB89CB8ull);
    EXPECT_EQ(owner.GetPropKey(1), Symbol::EmptySymbol);
    EXPECT_NE(DlgStatePropKeyOwner::MakePropKey(DlgObjID{Symbol(0x1235ull)}, String("vis died off")),
              owner.GetPropKey(256));
}

TEST_F(DlgVisibilityConditionsTest, RemoveKeysTakesEveryStoredKeyOutOfTheSet) {
    DlgStatePropKeyOwner owner;
    const DlgObjID id{String("node")};
    owner.AddPropKey(id, 2, String("current"));
    owner.AddPropKey(id, 1, String("cycle"));
    Logic().SetKeyValue<int32_t>(owner.GetPropKey(1), 5);
    Logic().SetKeyValue<int32_t>(owner.GetPropKey(2), 6);
    Logic().SetKeyValue<int32_t>(Symbol("unrelated"), 7);
    owner.RemoveKeys(Logic());
    EXPECT_FALSE(Logic().ExistKey(owner.GetPropKey(1), false));
    EXPECT_FALSE(Logic().ExistKey(owner.GetPropKey(2), false));
    EXPECT_TRUE(Logic().ExistKey(Symbol("unrelated"), false));
}

TEST_F(DlgVisibilityConditionsTest, AFreshRuleIsOnTheGameLogicSetAndAnEmptyOneIsNotStored) {
    DlgVisibilityConditions cond;
    EXPECT_FALSE(cond.HasVisRule(false));
    Rule* rule = cond.GetVisRule();
    ASSERT_NE(rule, nullptr);
    EXPECT_EQ(cond.GetVisRule(), rule);
    EXPECT_EQ(rule->GetLogicProps().GetHandleObjectInfo(), mLogic.GetHandleObjectInfo());
    EXPECT_EQ(rule->mFlags.mFlags & 0x6, 0x4);
    EXPECT_TRUE(cond.HasVisRule(false));
    EXPECT_FALSE(cond.HasVisRule(true));

    cond.mbDiesOff = true;
    cond.mScriptVisCond = "return seen";
    DlgVisibilityConditions read;
    ASSERT_EQ(Read(Write(cond), read), eMetaOpResultSuccess);
    EXPECT_EQ(read.mFlags.mFlags & DlgVisibilityConditions::kHasVisRule, 0);
    EXPECT_EQ(read.GetVisRulePointer(), nullptr);
    EXPECT_TRUE(read.mbDiesOff);
    EXPECT_STREQ(read.mScriptVisCond.c_str(), "return seen");
    // The writer keeps its rule and flag.
    EXPECT_EQ(cond.GetVisRulePointer(), rule);
    EXPECT_TRUE(cond.HasVisRule(false));

    // A rule that holds a condition is stored after the members and read back.
    FillRule(*rule, "door_open");
    cond.mDownstreamVisCond.mNodeTypeFlags = 8;
    DlgVisibilityConditions full;
    ASSERT_EQ(Read(Write(cond), full), eMetaOpResultSuccess);
    EXPECT_TRUE(full.HasVisRule(true));
    EXPECT_EQ(full.mDownstreamVisCond.mNodeTypeFlags, 8);
    EXPECT_EQ(full.mDownstreamVisCond.mMaxNumNodeEvals, -999);
}

TEST_F(DlgVisibilityConditionsTest, AugmentMergesAndNeverClearsDiesOffAndCopiesOwnTheirRule) {
    DlgVisibilityConditions target;
    target.mbDiesOff = true;
    target.mScriptVisCond = "return a";
    target.mDownstreamVisCond.mNodeTypeFlags = 0x1;
    target.mDownstreamVisCond.mMaxNumNodeEvals = 5;
    DlgVisibilityConditions source;
    source.mDownstreamVisCond.mNodeTypeFlags = 0x8;
    source.mDownstreamVisCond.mMaxNumNodeEvals = 9;
    source.GetVisRule();  // empty: not taken
    target.Augment(source);
    EXPECT_TRUE(target.mbDiesOff);
    EXPECT_STREQ(target.mScriptVisCond.c_str(), "return a");
    EXPECT_EQ(target.mDownstreamVisCond.mNodeTypeFlags, 0x9);
    EXPECT_EQ(target.mDownstreamVisCond.mMaxNumNodeEvals, 5);
    EXPECT_FALSE(target.HasVisRule(false));

    FillRule(*source.GetVisRule(), "door_open");
    source.mScriptVisCond = "return b";
    target.Augment(source);
    EXPECT_TRUE(target.HasVisRule(true));
    EXPECT_NE(target.GetVisRulePointer(), source.GetVisRulePointer());
    EXPECT_STREQ(target.mScriptVisCond.c_str(), "return b");

    {
        DlgVisibilityConditions copy(target);
        EXPECT_TRUE(copy.HasVisRule(true));
        EXPECT_NE(copy.GetVisRulePointer(), target.GetVisRulePointer());
    }
    EXPECT_TRUE(target.HasVisRule(true));
    target.ClearVisRule();
    EXPECT_FALSE(target.HasVisRule(false));
    EXPECT_EQ(target.GetVisRulePointer(), nullptr);
}

// The conditions' main pass returns at once without a rule: that is only sound while none of their members has
// a main pass of its own.
TEST(DlgVisibilityConditions, TheMembersHaveNoMainPassOfTheirOwn) {
    EXPECT_FALSE(
        Meta::MembersHaveSerializeMain(MetaClassDescription_Typed<DlgVisibilityConditions>::GetMetaClassDescription()));
    // The owner's member does: the conditions' own pass serves their rule.
    EXPECT_TRUE(Meta::MembersHaveSerializeMain(
        MetaClassDescription_Typed<DlgVisibilityConditionsOwner>::GetMetaClassDescription()));
}

TEST(DlgDownstreamVisibilityConditions, NodeKindsHaveBitsOnlyAfterInitializeAndWithinTheTable) {
    DlgDownstreamVisibilityConditions cond;
    int32_t saved[DlgConstants::kMaxNodeTypes];
    std::copy(std::begin(DlgDownstreamVisibilityConditions::msNodeIDToFlagMap),
              std::end(DlgDownstreamVisibilityConditions::msNodeIDToFlagMap), saved);
    std::fill(std::begin(DlgDownstreamVisibilityConditions::msNodeIDToFlagMap),
              std::end(DlgDownstreamVisibilityConditions::msNodeIDToFlagMap), 0);
    cond.SetNodeType(4, true);
    EXPECT_EQ(cond.mNodeTypeFlags, 0);

    DlgDownstreamVisibilityConditions::Initialize();
    struct Case {
        int32_t mClassID;
        int32_t mBit;
    };
    for (const Case& c : {Case{1, 0x1}, Case{4, 0x8}, Case{18, 0x20000}, Case{0, 0}, Case{19, 0}, Case{31, 0},
                          Case{32, 0}, Case{-1, 0}, Case{1000, 0}}) {
        DlgDownstreamVisibilityConditions one;
        one.SetNodeType(c.mClassID, true);
        EXPECT_EQ(one.mNodeTypeFlags, c.mBit) << c.mClassID;
        EXPECT_EQ(one.IsNodeTypeSet(c.mClassID), c.mBit != 0) << c.mClassID;
        one.mNodeTypeFlags = -1;
        one.SetNodeType(c.mClassID, false);
        EXPECT_EQ(one.mNodeTypeFlags, ~c.mBit) << c.mClassID;
    }
    std::copy(std::begin(saved), std::end(saved), DlgDownstreamVisibilityConditions::msNodeIDToFlagMap);
}

}  // namespace
