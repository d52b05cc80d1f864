#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "GameLogicFixture.h"
#include "gamelogic/LogicGroup.h"
#include "reflection/Callbacks.h"
#include "reflection/MetaClassDescription.h"
#include "resource/ResourceConcreteLocation.h"
#include "scene/AgentModules.h"

namespace {

using Item = LogicGroup::LogicItem;

// Two dialog-object items whose reads are counted: the first by name expects a count of 1, the second 0;
// every count is 0, so the first fails and the second passes.
const String kFirstObject("{00000000-0000-0000-0000-000000000001}");
const String kSecondObject("{00000000-0000-0000-0000-000000000002}");
int sCountReads = 0;
const int32_t sZeroCount = 0;
const int32_t* CountingLookup(const Symbol&) {
    ++sCountReads;
    return &sZeroCount;
}

class LogicGroupTest : public GameLogicFixture {
protected:
    void SetUp() override {
        GameLogicFixture::SetUp();
        mSavedLookup = LogicGroup::spExecutionCountLookup;
        LogicGroup::spExecutionCountLookup = &CountingLookup;
        sCountReads = 0;
    }
    void TearDown() override {
        LogicGroup::spExecutionCountLookup = mSavedLookup;
        GameLogicFixture::TearDown();
    }
    // A group of op with one game-logic item holding `key` = `value`.
    template <class T>
    static LogicGroup OneKey(const char* key, const T& value, int32_t op = LogicGroup::eOperatorAll) {
        LogicGroup group(op, LogicGroup::eTypeTest);
        group.GetItem(String(), true)->SetKeyValue<T>(Symbol(key), value);
        return group;
    }
    LogicGroup::ExecutionCountLookup mSavedLookup = nullptr;
};

TEST_F(LogicGroupTest, NewGroupsAndItemsHoldTheirDefaults) {
    const LogicGroup group;
    EXPECT_EQ(group.mOperator, 1);
    EXPECT_EQ(group.mGroupOperator, 1);
    EXPECT_EQ(group.mType, 1);
    EXPECT_STREQ(group.mName.c_str(), "0");
    EXPECT_TRUE(group.mItems.empty());
    EXPECT_EQ(group.mLogicGroups.GetSize(), 0);
    const LogicGroup actions(1, 2);
    EXPECT_STREQ(actions.mName.c_str(), "0");
    EXPECT_EQ(actions.mType, 2);

    // Made through the description: a whole item, freed where it came from (ASan watches both).
    const MetaClassDescription* type = MetaClassDescription_Typed<Item>::GetMetaClassDescription();
    auto* item = static_cast<Item*>(type->New());
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->mName.empty());
    EXPECT_NE(item->mPropertyFlags.mFlags & 0x20, 0);
    EXPECT_EQ(item->GetNumKeys(false), 0);
    EXPECT_TRUE(item->mKeyNegateList.empty() && item->mKeyComparisonList.empty() && item->mKeyActionList.empty());
    item->SetKeyValue<int32_t>(Symbol("k"), 1);
    item->mKeyActionList[Symbol("k")] = 1;
    type->Delete(item);
}

TEST_F(LogicGroupTest, OperatorsStopAtTheDecidingItem) {
    struct Case {
        int32_t mOperator;
        bool mResult;
        int mReads;
    };
    for (const Case& c : {Case{1, false, 1}, Case{2, true, 2}, Case{0, true, 2}}) {
        LogicGroup group(c.mOperator, LogicGroup::eTypeTest);
        group.GetItem(kFirstObject, true)->SetKeyValue<int32_t>(LogicGroup::msExecutionCount, 1);
        group.GetItem(kSecondObject, true)->SetKeyValue<int32_t>(LogicGroup::msExecutionCount, 0);
        sCountReads = 0;
        EXPECT_EQ(group.Test(mLogic), c.mResult) << "operator " << c.mOperator;
        EXPECT_EQ(sCountReads, c.mReads) << "operator " << c.mOperator;
    }
}

TEST_F(LogicGroupTest, AnItemWithoutKeysOrWithAMissingKeyFails) {
    Logic().SetKeyValue<int32_t>(Symbol("present"), 1);
    // No own keys: the item fails; under "any" the next item still decides.
    LogicGroup any(LogicGroup::eOperatorAny, LogicGroup::eTypeTest);
    any.GetItem(kFirstObject, true);
    EXPECT_FALSE(any.Test(mLogic));
    any.GetItem(kSecondObject, true)->SetKeyValue<int32_t>(LogicGroup::msExecutionCount, 0);
    EXPECT_TRUE(any.Test(mLogic));

    // A key held by no set ends the item at once, even under "any", whichever key comes first.
    const Symbol missing("missing_key");
    const Symbol present("present");
    LogicGroup group(LogicGroup::eOperatorAny, LogicGroup::eTypeTest);
    Item* item = group.GetItem(String(), true);
    item->SetKeyValue<int32_t>(missing, 1);
    item->SetKeyValue<int32_t>(present, 1);
    if (missing.mCrc64 < present.mCrc64) {
        EXPECT_FALSE(group.Test(mLogic));
    }
    item->RemoveKey(present);
    EXPECT_FALSE(group.Test(mLogic));
    EXPECT_FALSE(group.TestConditions(mLogic));
}

TEST_F(LogicGroupTest, AnEmptyGroupPassesOnlyOnALoadableSet) {
    const LogicGroup group;
    EXPECT_TRUE(group.IsEmpty());
    EXPECT_TRUE(group.TestConditions(mLogic));
    EXPECT_FALSE(group.TestConditions(Handle<PropertySet>()));
    EXPECT_FALSE(group.Test(mLogic));
    EXPECT_TRUE(group.PerformActions(mLogic));
}

TEST_F(LogicGroupTest, ComparisonCodesAndNegation) {
    struct Case {
        int32_t mCode;  // -1: no entry
        int mNegate;    // -1: no entry, 0 false, 1 true
        int32_t mCurrent;
        int32_t mExpected;
        bool mPass;
    };
    const Case cases[] = {
        {-1, -1, 5, 5, true}, {0, -1, 5, 4, false}, {0, 1, 5, 4, true},  {0, 0, 5, 5, true},
        {1, -1, 4, 5, true},  {1, -1, 5, 5, false}, {1, 1, 5, 5, true},  // 1 negated is 4
        {2, -1, 6, 5, true},  {2, 1, 5, 5, true},   {3, -1, 5, 5, true}, {3, 1, 5, 5, false},
        {4, -1, 4, 5, false}, {4, 1, 4, 5, true},   {7, -1, 5, 5, false}, {7, 1, 5, 5, false},
    };
    const Symbol key("value");
    for (const Case& c : cases) {
        Logic().SetKeyValue<int32_t>(key, c.mCurrent);
        LogicGroup group = OneKey<int32_t>("value", c.mExpected);
        Item* item = group.GetItem(String(), false);
        if (c.mCode >= 0) item->mKeyComparisonList[key] = c.mCode;
        if (c.mNegate >= 0) item->mKeyNegateList[key] = c.mNegate == 1;
        EXPECT_EQ(group.Test(mLogic), c.mPass)
            << "code " << c.mCode << " negate " << c.mNegate << " " << c.mCurrent << " vs " << c.mExpected;
    }
}

TEST_F(LogicGroupTest, AddingAndSubtractingWriteTheTargetKey) {
    const Symbol key("counter");
    Logic().SetKeyValue<int32_t>(key, 3);
    LogicGroup add = OneKey<int32_t>("counter", 2);
    add.GetItem(String(), false)->mKeyActionList[key] = LogicGroup::eActionAdd;
    EXPECT_TRUE(add.PerformActions(mLogic));
    EXPECT_EQ(LogicInt("counter"), 5);
    EXPECT_TRUE(add.PerformActions(mLogic));
    EXPECT_EQ(LogicInt("counter"), 7);
    add.GetItem(String(), false)->mKeyActionList[key] = LogicGroup::eActionSubtract;
    EXPECT_TRUE(add.PerformActions(mLogic));
    EXPECT_EQ(LogicInt("counter"), 5);
}

TEST_F(LogicGroupTest, AnEqualValueIsNotWritten) {
    const Symbol key("flag");
    Logic().SetKeyValue<int32_t>(key, 4);
    Logic().RemoveFromModifiedList();
    Logic().ClearModifiedFlags();
    LogicGroup set = OneKey<int32_t>("flag", 4);
    EXPECT_TRUE(set.PerformActions(mLogic));
    EXPECT_FALSE(Logic().IsMemberOfModifiedList());
    EXPECT_EQ(Logic().GetModifiedFlags() & PropertySet::eModValueChanged, 0u);
    LogicGroup change = OneKey<int32_t>("flag", 9);
    EXPECT_TRUE(change.PerformActions(mLogic));
    EXPECT_EQ(LogicInt("flag"), 9);
}

// A set of many keys finds its own keys through its hash index, where numbers and bools take the plain key
// write: the value lands and the change is recorded as any write records it; an equal value records nothing.
TEST_F(LogicGroupTest, NumbersAndBoolsInALargeSetAreWrittenAndRecorded) {
    for (int i = 0; i < 20; ++i) Logic().SetKeyValue<int32_t>(Symbol(("filler " + std::to_string(i)).c_str()), i);
    Logic().SetKeyValue<int32_t>(Symbol("count"), 3);
    Logic().SetKeyValue<float>(Symbol("speed"), 1.5f);
    Logic().SetKeyValue<bool>(Symbol("open"), false);
    LogicGroup act(LogicGroup::eOperatorAll, LogicGroup::eTypeAction);
    Item* item = act.GetItem(String(), true);
    item->SetKeyValue<int32_t>(Symbol("count"), 2);
    item->mKeyActionList[Symbol("count")] = LogicGroup::eActionAdd;
    item->SetKeyValue<float>(Symbol("speed"), 0.25f);
    item->mKeyActionList[Symbol("speed")] = LogicGroup::eActionSubtract;
    item->SetKeyValue<bool>(Symbol("open"), true);
    struct Follower {
        std::vector<int32_t> seen;
        void OnInt(int32_t value) { seen.push_back(value); }
    } follower;
    ASSERT_TRUE(Logic().AddCallbackBase(
        Symbol("count"), new MethodOptimizedImpl<Follower, void(int32_t)>(&follower, &Follower::OnInt)));
    Logic().RemoveFromModifiedList();
    Logic().ClearModifiedFlags();
    EXPECT_TRUE(act.PerformActions(mLogic));
    EXPECT_EQ(LogicInt("count"), 5);
    // The change is recorded as any write's: the followed key reaches its callback at the next update.
    EXPECT_NE(Logic().GetModifiedFlags() & PropertySet::eModValueChanged, 0u);
    EXPECT_TRUE(Logic().IsMemberOfModifiedList());
    PropertySet::UpdatePropertyChanges();
    EXPECT_EQ(follower.seen, std::vector<int32_t>{5});
    EXPECT_TRUE(Logic().RemoveAllCallbacks(&follower, Symbol("count")));
    float speed = 0;
    bool open = false;
    ASSERT_TRUE(Logic().GetKeyValue<float>(Symbol("speed"), speed));
    ASSERT_TRUE(Logic().GetKeyValue<bool>(Symbol("open"), open));
    EXPECT_EQ(speed, 1.25f);
    EXPECT_TRUE(open);
    // Setting what is already there records nothing.
    LogicGroup same = OneKey<bool>("open", true);
    Logic().ClearModifiedFlags();
    EXPECT_TRUE(same.PerformActions(mLogic));
    EXPECT_EQ(Logic().GetModifiedFlags() & PropertySet::eModValueChanged, 0u);
}

TEST_F(LogicGroupTest, AnInheritedKeyIsWrittenIntoTheTarget) {
    const Symbol key("inherited");
    Defaults().SetKeyValue<int32_t>(key, 1);
    LogicGroup add = OneKey<int32_t>("inherited", 10);
    add.GetItem(String(), false)->mKeyActionList[key] = LogicGroup::eActionAdd;
    EXPECT_TRUE(add.PerformActions(mLogic));
    int32_t own = 0;
    ASSERT_TRUE(Logic().GetKeyValue<int32_t>(key, own, PropertySet::eSearchOwn));
    EXPECT_EQ(own, 11);
    int32_t parent = 0;
    ASSERT_TRUE(Defaults().GetKeyValue<int32_t>(key, parent, PropertySet::eSearchOwn));
    EXPECT_EQ(parent, 1);
}

// A group run once is run again after each change: every change between the runs is seen, whether it moved
// where the key is found or only changed a value.
TEST_F(LogicGroupTest, ASecondRunSeesEveryChangeSinceTheFirst) {
    const Symbol key("watched");
    Handle<PropertySet> front = Cached("logic_front.prop");
    front.GetObject()->SetKeyValue<int32_t>(key, 7);
    // The sets a change works on: the logic set, its parent of defaults, the tested item and a set that
    // also holds the key (7).
    struct Sets {
        PropertySet& mLogic;
        PropertySet& mDefaults;
        Item& mItem;
        const Handle<PropertySet>& mFront;
    };
    struct Case {
        const char* mName;
        void (*mChange)(const Sets& sets);
        bool mPasses;
    };
    const Case cases[] = {
        {"the logic set gains the key",
         [](const Sets& s) { s.mLogic.SetKeyValue<int32_t>(Symbol("watched"), 2); }, false},
        {"the parent's value changes",
         [](const Sets& s) { s.mDefaults.SetKeyValue<int32_t>(Symbol("watched"), 3); }, false},
        {"the parent loses the key", [](const Sets& s) { s.mDefaults.RemoveKey(Symbol("watched")); }, false},
        {"the logic set loses its parent", [](const Sets& s) { s.mLogic.ClearParents(); }, false},
        {"a parent holding the key comes first",
         [](const Sets& s) { s.mLogic.AddParent(s.mFront, false, true, true); }, false},
        {"a later parent moves to the front", [](const Sets& s) {
             s.mLogic.AddParent(s.mFront);
             s.mLogic.MoveParentToFront(s.mFront);
         }, false},
        {"the item expects another value",
         [](const Sets& s) { s.mItem.SetKeyValue<int32_t>(Symbol("watched"), 4); }, false},
        {"the item gains a key no set holds",
         [](const Sets& s) { s.mItem.SetKeyValue<int32_t>(Symbol("unheld"), 1); }, false},
        {"nothing changes", [](const Sets&) {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        Logic().ClearKeys(false);
        Logic().ClearParents();
        Logic().AddParent(mDefaults);
        Defaults().SetKeyValue<int32_t>(key, 1);
        LogicGroup group = OneKey<int32_t>("watched", 1);
        ASSERT_TRUE(group.Test(mLogic));
        c.mChange(Sets{Logic(), Defaults(), *group.GetItem(String(), false), front});
        EXPECT_EQ(group.Test(mLogic), c.mPasses);
    }
    Logic().ClearParents();
    Logic().AddParent(mDefaults);
}

// Counters the logic set inherits are created in it by the first run (the first key's creation comes
// before the second key is written); the next runs add to those keys.
TEST_F(LogicGroupTest, RunsAfterTheFirstAddToTheKeysItCreated) {
    const Symbol key("runs");
    const Symbol laps("laps");
    Defaults().SetKeyValue<int32_t>(key, 0);
    Defaults().SetKeyValue<int32_t>(laps, 0);
    LogicGroup add(LogicGroup::eOperatorAll, LogicGroup::eTypeAction);
    Item* item = add.GetItem(String(), true);
    item->SetKeyValue<int32_t>(key, 1);
    item->SetKeyValue<int32_t>(laps, 2);
    item->mKeyActionList[key] = LogicGroup::eActionAdd;
    item->mKeyActionList[laps] = LogicGroup::eActionAdd;
    for (int run = 1; run <= 3; ++run) {
        EXPECT_TRUE(add.PerformActions(mLogic));
        EXPECT_EQ(LogicInt("runs"), run);
        EXPECT_EQ(LogicInt("laps"), 2 * run);
    }
    // A copy of the group works on its own.
    LogicGroup copy = add;
    EXPECT_TRUE(copy.PerformActions(mLogic));
    EXPECT_EQ(LogicInt("runs"), 4);
    int32_t parent = -1;
    ASSERT_TRUE(Defaults().GetKeyValue<int32_t>(key, parent, PropertySet::eSearchOwn));
    EXPECT_EQ(parent, 0);
    // The same group on another set works there.
    Handle<PropertySet> other = Cached("logic_other.prop");
    other.GetObject()->SetKeyValue<int32_t>(key, 10);
    other.GetObject()->SetKeyValue<int32_t>(laps, 0);
    EXPECT_TRUE(add.PerformActions(other));
    int32_t there = 0;
    ASSERT_TRUE(other.GetObject()->GetKeyValue<int32_t>(key, there));
    EXPECT_EQ(there, 11);
    EXPECT_EQ(LogicInt("runs"), 4);
}

TEST_F(LogicGroupTest, AnItemNamingAMissingAgentWorksOnTheHandedInSet) {
    LogicGroup group;
    Item* item = group.GetItem(String("nobody_here"), true);
    EXPECT_TRUE(item->IsAgentItem());
    item->SetKeyValue<int32_t>(Symbol("agentless"), 2);
    Logic().SetKeyValue<int32_t>(Symbol("agentless"), 2);
    EXPECT_TRUE(group.Test(mLogic));
    item->SetKeyValue<int32_t>(Symbol("agentless"), 6);
    EXPECT_TRUE(group.PerformActions(mLogic));
    EXPECT_EQ(LogicInt("agentless"), 6);
}

TEST_F(LogicGroupTest, ValuesOfAnotherTypeAreConvertedOrFailTheKey) {
    // An int32 item against a bool key: the expected value is converted to bool for the test.
    const Symbol flag("door_open");
    Logic().SetKeyValue<bool>(flag, true);
    EXPECT_TRUE(OneKey<int32_t>("door_open", 1).Test(mLogic));
    EXPECT_FALSE(OneKey<int32_t>("door_open", 0).Test(mLogic));
    // A bool item set on an int32 key: the current value is converted to the item's type to compare (1 is
    // true, so nothing is written); a different value is written with the item's type.
    const Symbol count("visits");
    Logic().SetKeyValue<int32_t>(count, 1);
    EXPECT_TRUE(OneKey<bool>("visits", true).PerformActions(mLogic));
    EXPECT_EQ(Logic().GetKeyMetaClassDescription(count), GetMetaClassDescription_int32());
    EXPECT_TRUE(OneKey<bool>("visits", false).PerformActions(mLogic));
    bool visits = true;
    ASSERT_TRUE(Logic().GetKeyValue<bool>(count, visits));
    EXPECT_FALSE(visits);

    // A text against an int32 key does not convert: the test fails, the action fails and writes nothing.
    const Symbol number("number");
    Logic().SetKeyValue<int32_t>(number, 5);
    EXPECT_FALSE(OneKey<String>("number", String("5")).Test(mLogic));
    LogicGroup addText = OneKey<String>("number", String("1"));
    addText.GetItem(String(), false)->mKeyActionList[number] = LogicGroup::eActionAdd;
    EXPECT_FALSE(addText.PerformActions(mLogic));
    EXPECT_EQ(LogicInt("number"), 5);
}

TEST_F(LogicGroupTest, ValidateDropsSubGroupsBesideItems) {
    LogicGroup top;
    top.GetItem(String(), true)->SetKeyValue<int32_t>(Symbol("a"), 1);
    top.mLogicGroups.Push_Back(LogicGroup());
    bool changed = false;
    top.Validate(changed);
    EXPECT_TRUE(changed);
    EXPECT_EQ(top.mLogicGroups.GetSize(), 0);
    EXPECT_EQ(top.mItems.size(), 1u);

    // Only a nested group has both: it loses its sub-groups, the top keeps its own.
    LogicGroup outer;
    LogicGroup inner;
    inner.GetItem(String(), true);
    inner.mLogicGroups.Push_Back(LogicGroup());
    outer.mLogicGroups.Push_Back(inner);
    outer.mLogicGroups.Push_Back(LogicGroup());
    changed = false;
    outer.Validate(changed);
    EXPECT_TRUE(changed);
    ASSERT_EQ(outer.mLogicGroups.GetSize(), 2);
    EXPECT_EQ(outer.mLogicGroups[0].mLogicGroups.GetSize(), 0);

    LogicGroup clean;
    clean.mLogicGroups.Push_Back(LogicGroup());
    changed = false;
    clean.Validate(changed);
    EXPECT_FALSE(changed);
}

TEST_F(LogicGroupTest, TheGameLogicItemGetsTheLogicSetAsItsOnlyParent) {
    LogicGroup outer;
    LogicGroup inner;
    Item* named = inner.GetItem(String(), true);
    EXPECT_STREQ(named->mName.c_str(), "Game Logic");
    EXPECT_EQ(inner.GetItem(String("Game Logic"), false), named);
    inner.GetItem(String("some_agent"), true);
    outer.mLogicGroups.Push_Back(inner);
    outer.SetLogicProps(mLogic);
    LogicGroup& copy = outer.mLogicGroups[0];
    EXPECT_TRUE(copy.GetItem(String(), false)->IsMyParent(mLogic, false));
    EXPECT_EQ(copy.GetItem(String("some_agent"), false)->GetNumParents(), 0);
    // An inherited key counts for the logic-key check.
    Defaults().SetKeyValue<int32_t>(Symbol("known"), 1);
    copy.GetItem(String(), false)->SetKeyValue<int32_t>(Symbol("known"), 1);
    EXPECT_TRUE(outer.CheckForLogicKeys(mLogic));
    copy.GetItem(String(), false)->SetKeyValue<int32_t>(Symbol("unknown"), 1);
    EXPECT_FALSE(outer.CheckForLogicKeys(mLogic));
    outer.ClearParents();
    EXPECT_EQ(copy.GetItem(String(), false)->GetNumParents(), 0);
}

TEST_F(LogicGroupTest, ImportingPropsResetsTheKeyTables) {
    LogicGroup group;
    PropertySet source;
    source.SetKeyValue<int32_t>(Symbol("x"), 3);
    group.ImportProps(source, String("agent_a"));
    Item* item = group.GetItem(String("agent_a"), false);
    ASSERT_NE(item, nullptr);
    item->mKeyComparisonList[Symbol("x")] = 2;
    group.ImportProps(source, String("agent_a"));
    EXPECT_EQ(item->mKeyComparisonList[Symbol("x")], 0);
    EXPECT_EQ(item->mKeyActionList[Symbol("x")], 0);
    EXPECT_FALSE(item->mKeyNegateList[Symbol("x")]);
    PropertySet empty;
    group.ImportProps(empty, String("agent_b"));
    EXPECT_EQ(group.GetItem(String("agent_b"), false), nullptr);
}

}  // namespace

namespace {

// The module files written, by name, with their "Execution Count" (-1 when absent).
std::vector<std::pair<std::string, int32_t>> sWritten;
void CaptureProps(const Ptr<ResourceConcreteLocation>&, const String& fileName, const PropertySet& defaults) {
    int32_t count = -1;
    const_cast<PropertySet&>(defaults).GetKeyValue<int32_t>(LogicGroup::msExecutionCount, count);
    sWritten.emplace_back(fileName.c_str(), count);
}

TEST(LogicGroupModuleProps, TheModuleFilesIncludeTheLogicItemDefaults) {
    const AgentModules::GeneratePropsFunction saved = AgentModules::spGenerateProps;
    AgentModules::spGenerateProps = &CaptureProps;
    sWritten.clear();
    CreateModuleProps(Ptr<ResourceConcreteLocation>());
    AgentModules::spGenerateProps = saved;
    const std::pair<std::string, int32_t> expected{"module_logicGroup_logicItem_dlgNode.prop", 0};
    EXPECT_NE(std::find(sWritten.begin(), sWritten.end(), expected), sWritten.end());
}

}  // namespace
