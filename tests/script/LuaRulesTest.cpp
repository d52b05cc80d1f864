// The rules script functions: rule sets named as resources, single rules reached as script objects.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>

#include "../support/ObjectCacheSupport.h"
#include "core/SaveLoadManager.h"
#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/Memory.h"
#include "gamelogic/GameLogic.h"
#include "gamelogic/Rule.h"
#include "gamelogic/Rules.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "resource/HandleObjectInfo.h"
#include "resource/ObjCacheMgr.h"
#include "script/ScriptObject.h"
#include "stream/MetaStream.h"
#include "ScriptTestSupport.h"

namespace {

const MetaClassDescription* RulesType() {
    return MetaClassDescription_Typed<Rules>::GetMetaClassDescription();
}

class LuaRulesTest : public ScriptStateTest {
protected:
    static void SetUpTestSuite() {
        Meta::MetaSerialize_InitializeIntrinsicsAsync();
        Meta::MetaEquivalence_InitializeIntrinsics();
        Meta::MetaConvertFrom_InitializeIntrinsics();
        if (!AsyncHeap::IsInitialized()) AsyncHeap::Initialize();
        if (Memory::GetAsyncHeapAllocator() == nullptr) Memory::Initialize();
    }
    void SetUp() override {
        ScriptStateTest::SetUp();
        HandleObjectInfoCache::Create();
        HandleBase::Initialize();
        mpCache = new ObjCacheMgr();
        mLogic = testsupport::CachedPropertySet("runtime_game_logic.prop");
        GameLogic::shGameLogicProps = mLogic;
        mpRules = static_cast<Rules*>(RulesType()->New());
        mpRulesInfo = HandleObjectInfo::AddEmbeddedCachedObject(Symbol("story.rules"), mpRules, RulesType());
        ASSERT_NE(mpRulesInfo, nullptr);
    }
    void TearDown() override {
        // The rules die with their set: the tables bound to them let go first, as their owner's must.
        for (const auto& entry : mpRules->GetRuleMap())
            ScriptManager::UnbindScriptObjectsOf(entry.second, MetaClassDescription_Typed<Rule>::GetMetaClassDescription());
        ScriptManager::DeleteAllScriptObjects();
        mpRulesInfo->ModifyHandleCount(-1);
        HandleObjectInfo::UncacheEmbeddedObject(Symbol("story.rules"));
        RulesType()->Delete(mpRules);
        GameLogic::shGameLogicProps = Handle<PropertySet>();
        mLogic = Handle<PropertySet>();
        SaveLoadManager::ClearRuntimeProperties(true);
        delete mpCache;
        HandleBase::Shutdown();
        testsupport::EmptyAndDestroyObjectCache();
        ScriptStateTest::TearDown();
    }

    PropertySet& Logic() { return *mLogic.GetObject(); }
    std::string LogicText(const char* key) {
        String value;
        return Logic().GetKeyValue<String>(Symbol(key), value) ? std::string(value.c_str()) : "(none)";
    }
    // An action item: `key` = value (a text).
    static void AddSet(LogicGroup& group, const char* key, const char* value) {
        LogicGroup::LogicItem* item = group.GetItem(String(), true);
        item->SetKeyValue<String>(Symbol(key), String(value));
    }
    // A condition item: `key` == value.
    static void AddTest(LogicGroup& group, const char* key, const char* value) { AddSet(group, key, value); }
    // Sets the global `name` to the script object of the rule.
    void BindRule(const char* name, Rule* rule) {
        ScriptManager::PushObject(L, rule, MetaClassDescription_Typed<Rule>::GetMetaClassDescription());
        lua_setglobal(L, name);
    }
    // The rule set's one rule after a write and a read, so that it has its runtime set (where a one-shot
    // rule keeps its inactive state).
    Rule* LoadRule(const Rule& source) {
        Rules written;
        *written.AddRule(source.mName) = source;
        MetaStream out;
        EXPECT_TRUE(out.AttachToTempStream(ResourceAddress(), MetaStreamParams()));
        PerformMetaOperation(&written, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &out);
        MetaStream in;
        EXPECT_TRUE(in.Attach(out.CloseAndDetachStream(), eMetaStream_Read, MetaStreamParams()));
        EXPECT_EQ(PerformMetaOperation(mpRules, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &in),
                  eMetaOpResultSuccess);
        return mpRules->GetRule(source.mName);
    }

    ObjCacheMgr* mpCache = nullptr;
    Handle<PropertySet> mLogic;
    Rules* mpRules = nullptr;
    HandleObjectInfo* mpRulesInfo = nullptr;
};

TEST_F(LuaRulesTest, SetActiveAlwaysActivates) {
    mpRules->Activate(false);
    ASSERT_EQ(Run("RulesSetActive('story', false)"), "");
    EXPECT_EQ(mpRules->mFlags.mFlags & 0x1, 0);
    mpRules->Activate(false);
    ASSERT_EQ(Run("RulesSetActive('story.rules', true) RulesSetActive('missing', true) RulesSetActive(nil)"), "");
    EXPECT_EQ(mpRules->mFlags.mFlags & 0x1, 0);
}

// Each rule appends its letter when the trail is what the rule before it left.
TEST_F(LuaRulesTest, ExecuteRunsTheRulesInAscendingNameOrder) {
    Logic().SetKeyValue<String>(Symbol("trail"), String(""));
    const char* steps[][3] = {{"c", "ab", "abc"}, {"a", "", "a"}, {"b", "a", "ab"}};
    for (const auto& step : steps) {
        Rule* rule = mpRules->AddRule(String(step[0]));
        AddTest(rule->mConditions, "trail", step[1]);
        AddSet(rule->mActions, "trail", step[2]);
        AddSet(rule->mElse, "trail", "out of order");
    }
    ASSERT_EQ(Run("RulesExecute('story')"), "");
    EXPECT_EQ(LogicText("trail"), "abc");
    ASSERT_EQ(Run("RulesExecute(nil) RulesExecute('missing')"), "");
    EXPECT_EQ(LogicText("trail"), "abc");
}

TEST_F(LuaRulesTest, SingleRulesTestAndPerform) {
    Logic().SetKeyValue<String>(Symbol("door"), String("shut"));
    Rule* rule = mpRules->AddRule(String("open"));
    AddTest(rule->mConditions, "door", "unlocked");
    AddSet(rule->mActions, "door", "open");
    AddSet(rule->mElse, "door", "rattled");
    BindRule("rule", rule);

    EXPECT_EQ(FirstResult("return RuleTestCondition(rule)"), "false");
    ASSERT_EQ(Run("RuleExecute(rule)"), "");
    EXPECT_EQ(LogicText("door"), "rattled");
    ASSERT_EQ(Run("RulePerformActions(rule)"), "");
    EXPECT_EQ(LogicText("door"), "open");
    Logic().SetKeyValue<String>(Symbol("door"), String("unlocked"));
    EXPECT_EQ(FirstResult("return RuleTestCondition(rule)"), "true");
    ASSERT_EQ(Run("RuleExecute(rule)"), "");
    EXPECT_EQ(LogicText("door"), "open");

    // Without a rule: true, and nothing happens.
    Logic().SetKeyValue<String>(Symbol("door"), String("shut"));
    for (const char* none : {"nil", "'open'", "{}", "GetPreferences()"}) {
        SCOPED_TRACE(none);
        EXPECT_EQ(FirstResult(std::string("return RuleTestCondition(") + none + ")"), "true");
        ASSERT_EQ(Run((std::string("RuleExecute(") + none + ") RulePerformActions(" + none + ")").c_str()), "");
        EXPECT_EQ(LogicText("door"), "shut");
    }
    EXPECT_EQ(FirstResult("return select('#', RulesEdit('open'))"), "0");
    EXPECT_EQ(FirstResult("return select('#', RulesAddAgentSelectionFilter('a', 'b'))"), "0");
}

TEST_F(LuaRulesTest, AOneShotRuleRunsItsActionsOnceThenNothing) {
    Logic().SetKeyValue<String>(Symbol("visits"), String("none"));
    Rule source;
    source.mName = "once";
    source.mRuntimePropName = "lua_rules_test_state.prop";
    source.mFlags.mFlags |= Rule::eInactiveOnExecute;
    AddSet(source.mActions, "visits", "one");
    AddSet(source.mElse, "visits", "else");
    Rule* rule = LoadRule(source);
    ASSERT_NE(rule, nullptr);
    BindRule("once", rule);

    EXPECT_EQ(FirstResult("return RuleTestCondition(once)"), "true");
    ASSERT_EQ(Run("RuleExecute(once)"), "");
    EXPECT_EQ(LogicText("visits"), "one");
    Logic().SetKeyValue<String>(Symbol("visits"), String("later"));
    EXPECT_EQ(FirstResult("return RuleTestCondition(once)"), "false");
    // Inactive: neither the actions nor the else group.
    ASSERT_EQ(Run("RuleExecute(once) RulePerformActions(once) RulesExecute('story')"), "");
    EXPECT_EQ(LogicText("visits"), "later");
}

}  // namespace
