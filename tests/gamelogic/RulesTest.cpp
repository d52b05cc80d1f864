#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "GameLogicFixture.h"
#include "containers/Set.h"
#include "gamelogic/Rule.h"
#include "gamelogic/Rules.h"
#include "jobs/MainThreadActions.h"
#include "reflection/MetaClassDescription.h"
#include "reflection/properties/EngineProperties.h"

namespace {

class RulesTest : public GameLogicFixture {
protected:
    // An action item on the game-logic set: `key` += 1.
    static void AddIncrement(LogicGroup& group, const char* key) {
        LogicGroup::LogicItem* item = group.GetItem(String(), true);
        item->SetKeyValue<int32_t>(Symbol(key), 1);
        item->mKeyActionList[Symbol(key)] = LogicGroup::eActionAdd;
    }
    // A rule of a one-rule set after a write and a read, so that it has its runtime set.
    static Rule* Loaded(Rules& target, const Rule& source) {
        Rules written;
        *written.AddRule(source.mName) = source;
        const Ptr<DataStream> file = Write(written);
        EXPECT_EQ(Read(file, target), eMetaOpResultSuccess);
        return target.GetRule(source.mName);
    }
    static bool RuntimeInactive(const Rule& rule) {
        PropertySet* runtime = rule.GetRuntimeProps().GetObject();
        bool inactive = false;
        return runtime != nullptr && runtime->GetKeyValue<bool>(Rule::kInactiveKey, inactive) && inactive;
    }
};

TEST_F(RulesTest, ANewRuleAndItsDescription) {
    const Rule rule;
    EXPECT_EQ(rule.mFlags.mFlags, 0x3);
    EXPECT_EQ(rule.mConditions.mType, 1);
    EXPECT_EQ(rule.mActions.mType, 2);
    EXPECT_EQ(rule.mElse.mType, 2);
    EXPECT_EQ(rule.GetLogicProps().GetHandleObjectInfo(), mLogic.GetHandleObjectInfo());
    EXPECT_TRUE(rule.GetRuntimeProps().IsEmpty());
    EXPECT_TRUE(rule.IsActive());

    const MetaClassDescription* d = MetaClassDescription_Typed<Rule>::GetMetaClassDescription();
    EXPECT_EQ(d->mClassFlags.load() & 0x804u, 0x804u);
    std::vector<std::string> names;
    for (const MetaMemberDescription* m = d->mpFirstMember; m != nullptr; m = m->mpNextMember) names.push_back(m->mpName);
    EXPECT_EQ(names, (std::vector<std::string>{"mName", "mRuntimePropName", "mFlags", "mConditions", "mActions", "mElse",
                                               "mAgentCategory"}));
    for (int op : {eMetaOpSerializeAsync, eMetaOpSerializeMain, eMetaOpScriptLock, eMetaOpScriptUnlock})
        EXPECT_NE(d->GetOperationSpecialization(op), nullptr) << op;
    const MetaClassDescription* set = MetaClassDescription_Typed<Rules>::GetMetaClassDescription();
    const MetaMemberDescription* map = set->GetMemberDescription("mRuleMap");
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->mFlags & eMemberFlagNotSerialized, static_cast<uint32_t>(eMemberFlagNotSerialized));
    EXPECT_NE(set->GetOperationSpecialization(eMetaOpSetObjectName), nullptr);

    Rule locked;
    PerformMetaOperation(&locked, eMetaOpScriptLock, nullptr, nullptr);
    EXPECT_EQ(Rule(locked).GetScriptLockCount(), 1);
}

TEST_F(RulesTest, ARuleWithoutConditionsRunsItsActionEveryTime) {
    Rules rules;
    AddIncrement(rules.AddRule(String("always"))->mActions, "count");
    Logic().SetKeyValue<int32_t>(Symbol("count"), 0);
    rules.Activate(false);  // the set's flag is not consulted
    rules.Execute();
    rules.Execute();
    EXPECT_EQ(LogicInt("count"), 2);
}

TEST_F(RulesTest, AOneShotRuleRunsOnceThenStaysInactive) {
    Rule source;
    source.mName = "once";
    source.mRuntimePropName = "rules_test_state.prop";
    source.mFlags.mFlags |= Rule::eInactiveOnExecute;
    AddIncrement(source.mActions, "count");
    AddIncrement(source.mElse, "else_count");
    Logic().SetKeyValue<int32_t>(Symbol("count"), 0);
    Logic().SetKeyValue<int32_t>(Symbol("else_count"), 0);
    Rules rules;
    Rule* rule = Loaded(rules, source);
    ASSERT_NE(rule, nullptr);
    ASSERT_FALSE(rule->GetRuntimeProps().IsEmpty());
    EXPECT_FALSE(RuntimeInactive(*rule));  // the loader's default
    for (int i = 0; i < 3; ++i) rules.Execute();
    EXPECT_EQ(LogicInt("count"), 1);
    EXPECT_EQ(LogicInt("else_count"), 0);
    EXPECT_TRUE(RuntimeInactive(*rule));
    EXPECT_FALSE(rule->TestConditions());
    EXPECT_TRUE(rule->PerformActions());
    EXPECT_EQ(LogicInt("count"), 1);
}

TEST_F(RulesTest, AFailedActionDoesNotMakeTheRuleInactive) {
    Rule source;
    source.mName = "broken";
    source.mRuntimePropName = "rules_test_broken.prop";
    source.mFlags.mFlags |= Rule::eInactiveOnExecute;
    AddIncrement(source.mActions, "count");
    AddIncrement(source.mActions, "no_such_key");
    Logic().SetKeyValue<int32_t>(Symbol("count"), 0);
    Rules rules;
    Rule* rule = Loaded(rules, source);
    ASSERT_NE(rule, nullptr);
    EXPECT_FALSE(rule->PerformActions());
    EXPECT_EQ(LogicInt("count"), 1);  // the other key was performed
    EXPECT_FALSE(RuntimeInactive(*rule));
    EXPECT_TRUE(rule->IsActive());
}

TEST_F(RulesTest, RulesSharingARuntimeSetGoInactiveTogether) {
    // The saved-game manager keeps no runtime set under the empty name: such rules get none and stay active.
    for (const char* name : {"rules_test_shared.prop", ""}) {
        const bool shared = name[0] != '\0';
        Rule first;
        first.mName = "a";
        first.mRuntimePropName = name;
        first.mFlags.mFlags |= Rule::eInactiveOnExecute;
        Rule second = first;
        second.mName = "b";
        Rules written;
        *written.AddRule(String("a")) = first;
        *written.AddRule(String("b")) = second;
        Rules rules;
        ASSERT_EQ(Read(Write(written), rules), eMetaOpResultSuccess);
        Rule* a = rules.GetRule(String("a"));
        Rule* b = rules.GetRule(String("b"));
        ASSERT_TRUE(a != nullptr && b != nullptr);
        EXPECT_EQ(a->GetRuntimeProps().GetHandleObjectInfo(), b->GetRuntimeProps().GetHandleObjectInfo()) << "'" << name << "'";
        EXPECT_EQ(a->GetRuntimeProps().IsEmpty(), !shared);
        EXPECT_TRUE(a->PerformActions());
        EXPECT_EQ(a->IsActive(), !shared) << "'" << name << "'";
        EXPECT_EQ(b->IsActive(), !shared) << "'" << name << "'";
    }
}

TEST_F(RulesTest, ALoadedRuleWithoutRuntimeSetStaysActive) {
    Rule source;
    source.mName = "free";
    source.mRuntimePropName = "rules_test_free.prop";
    source.mFlags.mFlags |= Rule::eInactiveOnExecute | Rule::eNoRuntimeProps;
    Rules rules;
    Rule* rule = Loaded(rules, source);
    ASSERT_NE(rule, nullptr);
    EXPECT_TRUE(rule->GetRuntimeProps().IsEmpty());
    EXPECT_TRUE(rule->PerformActions());
    EXPECT_TRUE(rule->IsActive());
}

TEST_F(RulesTest, RenamesRemovalsAndCopiesKeepOneOwnerPerRule) {
    Rules rules;
    Rule* x = rules.AddRule(String("x"));
    EXPECT_EQ(rules.AddRule(String("x")), x);
    EXPECT_EQ(x->GetLogicProps().GetHandleObjectInfo(), mLogic.GetHandleObjectInfo());
    rules.RenameRule(String("x"), String("x"));
    EXPECT_EQ(rules.GetNumRules(), 1);
    EXPECT_EQ(rules.GetRule(String("x")), x);
    rules.RenameRule(String("nothing"), String("y"));
    EXPECT_EQ(rules.GetNumRules(), 1);
    rules.AddRule(String("y"));
    rules.RenameRule(String("x"), String("y"));  // the rule named y goes (LeakSanitizer would see it stay)
    EXPECT_EQ(rules.GetNumRules(), 1);
    EXPECT_EQ(rules.GetRule(String("y")), x);
    EXPECT_STREQ(x->mName.c_str(), "y");
    rules.ToggleRuleInactiveOnExecute(String("y"));
    EXPECT_NE(x->mFlags.mFlags & Rule::eInactiveOnExecute, 0);

    // Copies through the description and by value own their rules (ASan sees any double free).
    rules.AddRule(String("z"));
    const MetaClassDescription* type = MetaClassDescription_Typed<Rules>::GetMetaClassDescription();
    void* copy = type->New();
    ASSERT_NE(copy, nullptr);
    type->Destroy(copy);
    type->CopyConstruct(copy, &rules);
    auto* copied = static_cast<Rules*>(copy);
    EXPECT_EQ(copied->GetNumRules(), 2);
    EXPECT_NE(copied->GetRule(String("y")), x);
    Rules assigned;
    assigned.AddRule(String("old"));
    assigned = *copied;
    type->Delete(copy);
    EXPECT_EQ(assigned.GetNumRules(), 2);
    rules.RemoveRule(String("z"));
    rules.RemoveRule(String("z"));
    EXPECT_EQ(rules.GetNumRules(), 1);
}

TEST_F(RulesTest, TheStoredFormIsTheMembersThenOneBlockOfNamesAndRules) {
    Rules rules;
    rules.mFlags.mFlags = 0x10;
    rules.AddRule(String("beta"))->mAgentCategory = "second";
    rules.AddRule(String("alpha"))->mAgentCategory = "first";
    const Ptr<DataStream> file = Write(rules);

    // Read back piece by piece: the member pass, then the block.
    MetaStream in;
    ASSERT_TRUE(in.Attach(file, eMetaStream_Read, MetaStreamParams()));
    Rules members;
    ASSERT_EQ(Meta::MetaOperation_SerializeAsync(&members, MetaClassDescription_Typed<Rules>::GetMetaClassDescription(),
                                                 nullptr, &in),
              eMetaOpResultSuccess);
    EXPECT_EQ(members.mFlags.mFlags, 0x10);
    EXPECT_EQ(members.GetNumRules(), 0);
    in.BeginBlock();
    Set<String> names;
    ASSERT_EQ(PerformMetaOperation(&names, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &in),
              eMetaOpResultSuccess);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_STREQ(names.begin()->c_str(), "alpha");
    for (const char* category : {"first", "second"}) {
        Rule rule;
        ASSERT_EQ(PerformMetaOperation(&rule, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &in),
                  eMetaOpResultSuccess);
        EXPECT_STREQ(rule.mAgentCategory.c_str(), category);
    }
    const uint64_t atEnd = in.GetPos();
    in.EndBlock();
    EXPECT_EQ(in.GetPos(), atEnd);
    EXPECT_EQ(in.GetPos(), in.GetSize());

    // And whole: the flag 0x1 is set after reading.
    Rules again;
    ASSERT_EQ(Read(file, again), eMetaOpResultSuccess);
    EXPECT_EQ(again.mFlags.mFlags, 0x11);
    ASSERT_NE(again.GetRule(String("beta")), nullptr);
    EXPECT_STREQ(again.GetRule(String("beta"))->mAgentCategory.c_str(), "second");
    EXPECT_EQ(again.GetRule(String("beta"))->GetLogicProps().GetHandleObjectInfo(), mLogic.GetHandleObjectInfo());
}

TEST_F(RulesTest, AStoredGroupWithItemsAndSubGroupsLoadsWithoutTheSubGroups) {
    // Written by hand: the rule's own writer would drop the sub-groups before they reach a file.
    Rule source;
    source.mConditions.GetItem(String(), true)->SetKeyValue<int32_t>(Symbol("a"), 1);
    source.mConditions.mLogicGroups.Push_Back(LogicGroup());
    MetaStream out;
    ASSERT_TRUE(out.AttachToTempStream(ResourceAddress(), MetaStreamParams()));
    source.mConditions.ClearParents();
    ASSERT_EQ(Meta::MetaOperation_SerializeAsync(&source, MetaClassDescription_Typed<Rule>::GetMetaClassDescription(),
                                                 nullptr, &out),
              eMetaOpResultSuccess);
    const Ptr<DataStream> file = out.CloseAndDetachStream();
    Rule rule;
    uint32_t flags = 0;
    ASSERT_EQ(Read(file, rule, &flags), eMetaOpResultSuccess);
    EXPECT_EQ(rule.mConditions.mLogicGroups.GetSize(), 0);
    EXPECT_EQ(rule.mConditions.mItems.size(), 1u);
    EXPECT_NE(flags & MetaStream::eStreamFlag_MembersConverted, 0u);
    EXPECT_TRUE(rule.mConditions.GetItem(String(), false)->IsMyParent(mLogic, false));

    Rule clean;
    flags = 0;
    ASSERT_EQ(Read(Write(clean), rule, &flags), eMetaOpResultSuccess);
    EXPECT_EQ(flags & MetaStream::eStreamFlag_MembersConverted, 0u);
}

TEST_F(RulesTest, ARuleReadOnAWorkerFetchesItsRuntimeSetOnTheMainThread) {
    Rule source;
    source.mRuntimePropName = "rules_test_worker.prop";
    source.mConditions.GetItem(String(), true)->SetKeyValue<int32_t>(Symbol("a"), 1);
    const Ptr<DataStream> file = Write(source);
    Rule rule;
    rule.SetLogicProps(Handle<PropertySet>());
    std::atomic<bool> done{false};
    MetaOpResult result = eMetaOpResultFailure;
    std::thread worker([&] {
        MetaStream in;
        if (in.Attach(file, eMetaStream_Read, MetaStreamParams()))
            result = PerformMetaOperation(&rule, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &in);
        done = true;
    });
    while (!done) MainThreadActions::UpdateMainQueue(6);
    worker.join();
    EXPECT_EQ(result, eMetaOpResultSuccess);
    EXPECT_EQ(rule.GetRuntimeProps().GetHandleObjectInfo(),
              EngineProperties::GetRuntimeProperties(Symbol("rules_test_worker.prop")).GetHandleObjectInfo());
    EXPECT_FALSE(rule.GetRuntimeProps().IsEmpty());
    EXPECT_EQ(rule.GetLogicProps().GetHandleObjectInfo(), mLogic.GetHandleObjectInfo());
    EXPECT_TRUE(rule.mConditions.GetItem(String(), false)->IsMyParent(mLogic, false));
}

}  // namespace
