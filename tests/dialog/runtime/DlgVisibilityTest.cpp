#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "DlgRuntimeFixture.h"
#include "dialog/runtime/DlgScriptText.h"
#include "gamelogic/Rule.h"
#include "script/ScriptLimits.h"

namespace {

class DlgVisibilityTest : public DlgRuntimeFixture {
protected:
    void SetUp() override {
        DlgRuntimeFixture::SetUp();
        Ship();
        mpNode = AddNode<DlgNodeMarker>("v");
    }
    bool Visible(DlgNode* node = nullptr) {
        if (node == nullptr) node = mpNode;
        Ptr<DlgNodeInstance> instance = node->CreateInstance(Root(), Handle<Dlg>());
        return instance->IsVisible(*node, Ptr<DlgContext>(instance.get()));
    }
    static bool Compiled(const char* text) { return DlgScriptText::IsConditionCompiled(String(text)); }
    DlgNodeMarker* mpNode = nullptr;
};

TEST_F(DlgVisibilityTest, ScriptConditionsDecideByTheirResults) {
    Lua("x = 1");
    struct Case {
        const char* mScript;
        bool mVisible;
    };
    const Case cases[] = {
        {"", true},          {"   ", true},        {"x == 1", true},      {"x == 2", false},
        {"nil", false},      {"'FALSE'", false},   {"'Nil'", false},      {"0", true},
        {"return 1, false", false}, {"return", true}, {"this is not lua", true}, {"  x == 1  ", true},
        {"error('no')", true},      {"x.y == 1", true},
    };
    const int top = lua_gettop(L);
    for (const Case& c : cases) {
        mpNode->mVisCond.mScriptVisCond = c.mScript;
        EXPECT_EQ(Visible(), c.mVisible) << c.mScript;
        EXPECT_EQ(Visible(), c.mVisible) << c.mScript << " (kept)";
        EXPECT_EQ(lua_gettop(L), top) << c.mScript;
    }
    // Each condition text is compiled once and kept.
    EXPECT_TRUE(Compiled("x == 1"));
    EXPECT_TRUE(Compiled("  x == 1  "));
    EXPECT_FALSE(Compiled("x == 3"));
}

// A condition's result is converted to text in a run of its own: a looping or an allocating __tostring is
// stopped within its budget, gives an empty text (so no false), and the next condition runs.
TEST_F(DlgVisibilityTest, AResultsTextIsBoundedByTheScriptBudgets) {
    constexpr int64_t kMB = 1024 * 1024;
    ScriptLimits::SetTimeBudget(0.2);
    lua_gc(L, LUA_GCCOLLECT, 0);
    ScriptLimits::SetMemoryBudget(ScriptLimits::GetLuaBytes() + 16 * kMB);
    const int64_t stops = ScriptLimits::GetTimeStops();
    const int64_t refusals = ScriptLimits::GetMemoryRefusals();
    for (const char* body :
         {"while true do end", "local keep = {} for i = 1, 1e8 do keep[i] = string.rep('a', 1048576) .. i end"}) {
        const std::string text = std::string("return setmetatable({}, {__tostring = function() ") + body + " return 'false' end})";
        EXPECT_EQ(DlgScriptText::RunCondition(String(text.c_str())), DlgScriptText::ConditionAnswer::eTrue) << body;
    }
    EXPECT_EQ(ScriptLimits::GetTimeStops() - stops, 1);
    EXPECT_GT(ScriptLimits::GetMemoryRefusals(), refusals);
    EXPECT_EQ(DlgScriptText::RunCondition(String("1 == 2")), DlgScriptText::ConditionAnswer::eFalse);
    ScriptLimits::SetTimeBudget(ScriptLimits::kDefaultTimeBudgetSeconds);
    ScriptLimits::SetMemoryBudget(ScriptLimits::kDefaultMemoryBudgetMB * kMB);
}

TEST(DlgScriptText, ConditionsWithoutAReturnGetOneAndALineFeed) {
    const std::pair<const char*, const char*> cases[] = {
        {"x == 1", "return x == 1\n"},
        {"  \tx == 1 \n", "return x == 1\n"},
        {"return x", "return x"},
        {"local y = 2 return y", "local y = 2 return y"},
        {"returned", "return returned\n"},
    };
    for (const auto& c : cases) EXPECT_STREQ(DlgScriptText::PrepareCondition(c.first).c_str(), c.second) << c.first;
    EXPECT_FALSE(DlgScriptText::HasText(" \t\n"));
    EXPECT_TRUE(DlgScriptText::HasText(" 0 "));
}

TEST_F(DlgVisibilityTest, KeptChunksFollowTheTextAndANewScriptState) {
    Lua("x = 1");
    DlgNodeMarker* other = AddNode<DlgNodeMarker>("w");
    mpNode->mVisCond.mScriptVisCond = "x == 1";
    other->mVisCond.mScriptVisCond = "x == 1";
    EXPECT_TRUE(Visible());
    EXPECT_TRUE(Visible(other));
    mpNode->mVisCond.mScriptVisCond = "x == 2";  // the same holder, another text
    EXPECT_FALSE(Visible());
    EXPECT_TRUE(Visible(other));
    mpNode->mVisCond.mScriptVisCond = "x == 1";
    EXPECT_TRUE(Visible());

    ScriptManager::Initialize(false, false);  // every global and kept chunk is gone
    L = ScriptManager::GetState();
    EXPECT_FALSE(Compiled("x == 1"));
    EXPECT_FALSE(Visible());  // x is nil now
    Lua("x = 2");
    EXPECT_FALSE(Visible());
    mpNode->mVisCond.mScriptVisCond = "x == 2";
    EXPECT_TRUE(Visible());
}

TEST_F(DlgVisibilityTest, MoreHoldersThanTheCacheKeepsEachRunTheirOwnText) {
    // Holders outnumber the kept entries, so many share one: each must still run its own text, equal in
    // length to its neighbours'.
    Lua("x = 2345");
    std::vector<String> holders;
    for (int i = 0; i < 3000; ++i) holders.push_back(String(("x == " + std::to_string(1000 + i)).c_str()));
    for (int pass = 0; pass < 2; ++pass) {
        int shown = 0;
        for (const String& text : holders) {
            const auto answer = DlgScriptText::RunCondition(text, &text);
            if (answer == DlgScriptText::ConditionAnswer::eTrue) {
                ++shown;
                EXPECT_STREQ(text.c_str(), "x == 2345");
            } else {
                EXPECT_EQ(answer, DlgScriptText::ConditionAnswer::eFalse) << text.c_str();
            }
        }
        EXPECT_EQ(shown, 1) << "pass " << pass;
    }
}

TEST_F(DlgVisibilityTest, EveryTestIsMadeAndAFalseRuleStillRunsTheScript) {
    mpNode->mVisCond.GetVisRule()->mConditions.GetItem(String(), true)->SetKeyValue<int32_t>(Symbol("door"), 1);
    Logic().SetKeyValue<int32_t>(Symbol("door"), 0);
    Lua("function bump() runs = (runs or 0) + 1 return true end");
    mpNode->mVisCond.mScriptVisCond = "bump()";
    EXPECT_FALSE(Visible());
    EXPECT_EQ(Lua("return runs"), "1");
    Logic().SetKeyValue<int32_t>(Symbol("door"), 1);
    EXPECT_TRUE(Visible());
    EXPECT_EQ(Lua("return runs"), "2");
}

TEST_F(DlgVisibilityTest, ADiesOffNodeHidesAfterItRanUntilItsKeyGoes) {
    mpNode->mVisCond.mbDiesOff = true;
    Ptr<DlgNodeInstance> instance = mpNode->CreateInstance(Root(), Handle<Dlg>());
    const Symbol key = mpNode->GetPropKey(DlgVisibilityConditionsOwnerInstance::kPropKeyVisDiedOff);
    EXPECT_EQ(key, DlgStatePropKeyOwner::MakePropKey(DlgObjID("v"), String("vis died off")));
    EXPECT_TRUE(instance->IsVisible(*mpNode, Ptr<DlgContext>(instance.get())));
    instance->OnExecute(*mpNode, *instance);
    bool diedOff = false;
    EXPECT_TRUE(mState.GetKeyValue<bool>(key, diedOff) && diedOff);
    EXPECT_FALSE(Visible());
    EXPECT_FALSE(Visible());
    mpNode->ResetRuntimeState(mState);
    EXPECT_TRUE(Visible());

    // Without dies-off, executing changes nothing.
    mpNode->mVisCond.mbDiesOff = false;
    instance->OnExecute(*mpNode, *instance);
    EXPECT_FALSE(mState.ExistKey(key, true));
}

TEST_F(DlgVisibilityTest, ScriptTextOfADialogFromElsewhereDoesNotRun) {
    mDlg.GetHandleObjectInfo()->SetLocation(nullptr);
    mpNode->mVisCond.mScriptVisCond = "ran = true return false";
    EXPECT_TRUE(Visible());
    EXPECT_EQ(Lua("return ran"), "nil");
}

TEST_F(DlgVisibilityTest, DownstreamConditionsHideUntilAnEvaluationCanFindTheirKinds) {
    int32_t budget = 4;
    DlgDownstreamVisibilityConditions downstream;
    EXPECT_TRUE(downstream.TestConditions(nullptr, budget, nullptr, nullptr));
    downstream.SetNodeType(DlgConstants::eNodeExchange, true);
    EXPECT_EQ(downstream.mNodeTypeFlags, 1 << 3);
    EXPECT_FALSE(downstream.TestConditions(Root(), budget, Ptr<DlgNode>(mpNode), nullptr));
    EXPECT_EQ(budget, 4);
    mpNode->mVisCond.mDownstreamVisCond = downstream;
    EXPECT_FALSE(Visible());
}

}  // namespace
