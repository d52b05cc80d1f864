// The argument kit every binding reads with, and the world the binding tests run in.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "BindingWorld.h"
#include "bindings/BindingArguments.h"
#include "chore/Chore.h"
#include "script/LuaFunctionRegistration.h"

namespace {

class BindingArgumentsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(mWorld.Start()); }
    void TearDown() override { mWorld.Stop(); }
    // Leaves exactly the values the chunk returns on the stack.
    void Arguments(const char* chunk) {
        lua_settop(mWorld.L, 0);
        ASSERT_EQ(luaL_dostring(mWorld.L, chunk), LUA_OK) << lua_tostring(mWorld.L, -1);
    }
    BindingWorld mWorld;
};

TEST_F(BindingArgumentsTest, NumbersTextsAndTruthReadEveryKindOfValue) {
    lua_State* L = mWorld.L;
    struct Case {
        const char* mpValue;
        int32_t mInt;
        float mFloat;
        const char* mpText;
        bool mbTruth;
    };
    const Case cases[] = {
        {"nil", 0, 0.0f, "", false},
        {"false", 0, 0.0f, "", false},
        {"true", 0, 0.0f, "", true},
        {"5.75", 5, 5.75f, "5.75", true},
        {"-5.75", -5, -5.75f, "-5.75", true},
        {"0/0", 0, std::numeric_limits<float>::quiet_NaN(), nullptr, true},  // "nan" or "-nan"
        {"1e20", INT32_MAX, 1e20f, "1e+20", true},
        {"-1e20", INT32_MIN, -1e20f, "-1e+20", true},
        {"1/3", 0, 1.0f / 3.0f, "0.33333333333333", true},
        {"'12'", 12, 12.0f, "12", true},
        {"'abc'", 0, 0.0f, "abc", true},
        {"{}", 0, 0.0f, "", true},
    };
    for (const Case& c : cases) {
        Arguments((std::string("return ") + c.mpValue).c_str());
        SCOPED_TRACE(c.mpValue);
        EXPECT_EQ(BindingArguments::Int32(L, 1), c.mInt);
        if (std::isnan(c.mFloat))
            EXPECT_TRUE(std::isnan(BindingArguments::Float(L, 1)));
        else
            EXPECT_FLOAT_EQ(BindingArguments::Float(L, 1), c.mFloat);
        if (c.mpText) {
            EXPECT_EQ(std::string(BindingArguments::Text(L, 1).c_str()), c.mpText);
        }
        EXPECT_EQ(BindingArguments::Truth(L, 1), c.mbTruth);
        // Reading a number as text leaves it a number.
        EXPECT_EQ(lua_type(L, 1), lua_type(L, -1));
    }
    // A missing argument reads as nil does.
    Arguments("return 1");
    EXPECT_EQ(BindingArguments::Int32(L, 2), 0);
    EXPECT_EQ(BindingArguments::Text(L, 2), String());
    EXPECT_FALSE(BindingArguments::Truth(L, 2));
    EXPECT_TRUE(mWorld.TakeReports().empty());
}

// A number computed from script numbers becomes an int32 by the readers' rule.
TEST_F(BindingArgumentsTest, AComputedNumberBecomesAnInt32ByTheSameRule) {
    struct Case {
        double mValue;
        int32_t mInt;
    };
    const Case cases[] = {
        {2.9, 2},          {-2.9, -2},         {1.92e12, INT32_MAX},
        {-1e300, INT32_MIN}, {2147483647.5, INT32_MAX}, {std::nan(""), 0},
        {INFINITY, INT32_MAX}, {-INFINITY, INT32_MIN},
    };
    for (const Case& c : cases) EXPECT_EQ(BindingArguments::ToInt32(c.mValue), c.mInt) << c.mValue;
}

TEST_F(BindingArgumentsTest, AnOptionalFlagIsItsDefaultOnlyWhenAbsent) {
    lua_State* L = mWorld.L;
    Arguments("return 1, nil");
    EXPECT_TRUE(BindingArguments::FlagOr(L, 3, true));
    EXPECT_FALSE(BindingArguments::FlagOr(L, 2, true));  // given as nil: its truth
    EXPECT_EQ(BindingArguments::Count(L), 2);
}

TEST_F(BindingArgumentsTest, RemapPairsFollowTheirTwoCountRules) {
    lua_State* L = mWorld.L;
    using Pairs = std::vector<std::pair<String, String>>;
    const Pairs abcd = {{"a", "b"}, {"c", "d"}};
    struct Case {
        const char* mpArguments;
        int mFirst;
        Pairs mFrom;
        Pairs mEven;
    };
    const Case cases[] = {
        {"return 'a', 'b', 'c', 'd'", 1, abcd, abcd},
        {"return 'a', 'b', 'c', 'd', 'e'", 1, abcd, {}},  // the odd one is left out, or nothing at all
        {"return 'x', 'a', 'b', 'c', 'd'", 2, abcd, {}},
        {"return 'a'", 1, {}, {}},
        {"return 'a', 2", 1, {{"a", "2"}}, {{"a", "2"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpArguments);
        Arguments(c.mpArguments);
        EXPECT_EQ(BindingArguments::RemapPairsFrom(L, c.mFirst), c.mFrom);
        EXPECT_EQ(BindingArguments::RemapPairsOfEvenCount(L), c.mEven);
    }
}

TEST_F(BindingArgumentsTest, AgentsAreReadByNameOrTableAndAFreedAgentsTableFindsNothing) {
    lua_State* L = mWorld.L;
    Scene* room = mWorld.MakeScene("Room");
    Ptr<Agent> guard = mWorld.MakeAgent(room, "Guard");
    Ptr<Agent> ghost = mWorld.MakeAgent(room, "Ghost");
    mWorld.SetAgentGlobal("guard", guard.get());
    mWorld.SetAgentGlobal("ghost", ghost.get());
    mWorld.FreeAgent(ghost);

    Arguments("return 'Guard', guard, ghost, 'Nobody', nil");
    EXPECT_EQ(BindingArguments::AgentArgument(L, 1).get(), guard.get());
    EXPECT_EQ(BindingArguments::AgentArgument(L, 2).get(), guard.get());
    EXPECT_EQ(BindingArguments::AgentArgument(L, 3).get(), nullptr);
    EXPECT_EQ(BindingArguments::AgentArgument(L, 4).get(), nullptr);
    EXPECT_EQ(BindingArguments::AgentArgument(L, 5).get(), nullptr);
    mWorld.TakeReports();

    lua_settop(L, 0);
    EXPECT_EQ(BindingArguments::PushAgentTable(L, nullptr), 0);
    EXPECT_EQ(lua_gettop(L), 0);
    ASSERT_EQ(BindingArguments::PushAgentTable(L, guard.get()), 1);
    lua_getglobal(L, "guard");
    EXPECT_TRUE(lua_rawequal(L, 1, 2));  // one table per agent
    lua_settop(L, 0);
}

TEST_F(BindingArgumentsTest, ReportsGoToTheirChannel) {
    BindingArguments::ReportScriptError();
    BindingArguments::ReportScriptError(BindingArguments::ReportChannel::eNone);
    EXPECT_EQ(mWorld.TakeReports(), (std::vector<BindingReport>{{0, "ScriptError"}, {0, ""}}));
}

// The world: bindings installed once however often it starts, threads that wait go on in later frames.
TEST_F(BindingArgumentsTest, TheWorldRunsThreadsFrameByFrame) {
    ScriptBindings::Install();
    int agentSlotParts = 0;
    for (const ScriptManager::RegisteredCollection& collection : ScriptManager::GetRegisteredCollections())
        agentSlotParts += std::string(collection.mpName) == "LuaAgent" ? 1 : 0;
    int agentParts = 0;
    for (const ScriptBindings::Part& part : ScriptBindings::Parts())
        agentParts += std::string(part.mpSlot) == "LuaAgent" ? 1 : 0;
    EXPECT_EQ(agentSlotParts, agentParts);

    EXPECT_EQ(mWorld.Run("steps = 1 WaitForNextFrame() steps = 2 WaitForNextFrame() steps = 3"), "");
    EXPECT_EQ(mWorld.Eval("return steps"), "1");
    mWorld.StepFrame(0.1f);
    EXPECT_EQ(mWorld.Eval("return steps"), "2");
    mWorld.StepFrame(0.1f);
    EXPECT_EQ(mWorld.Eval("return steps, bindingRunError"), "3, nil");
    EXPECT_EQ(mWorld.Run("local t = nil return t.boom"), "");
    EXPECT_NE(mWorld.Eval("return bindingRunError").find("attempt to index"), std::string::npos);
    EXPECT_NE(mWorld.Run("this is not lua"), "");
}

// What the world makes in memory is what script arguments name: a set or a chore by its name.
TEST_F(BindingArgumentsTest, TheWorldsResourcesAreFoundByName) {
    lua_State* L = mWorld.L;
    Handle<PropertySet> set = BindingWorld::MakePropertySet("p.prop");
    Handle<Chore> chore = BindingWorld::MakeResource<Chore>("walk.chore");
    lua_settop(L, 0);
    lua_pushstring(L, "p.prop");
    lua_pushstring(L, "walk");
    EXPECT_EQ(ScriptManager::GetResourceHandle<PropertySet>(L, 1).GetObject(), set.GetObject());
    EXPECT_EQ(ScriptManager::GetResourceHandle<Chore>(L, 2).GetObject(), chore.GetObject());
    lua_settop(L, 0);
    ASSERT_TRUE(mWorld.StartDialogs());
    mWorld.StepFrame(0.1f);  // the manager's frame with no runs
}

// The strip setting is true unless the preferences hold the key as the boolean false.
TEST_F(BindingArgumentsTest, CommentsAreStrippedUnlessThePreferenceSaysFalse) {
    EXPECT_TRUE(BindingArguments::StripCommentsSetting()) << "no preferences";
    PropertySet* preferences = mWorld.Preferences();
    EXPECT_TRUE(BindingArguments::StripCommentsSetting()) << "no key";
    const Symbol key("Strip director's comments");
    preferences->SetKeyValue(key, false);
    EXPECT_FALSE(BindingArguments::StripCommentsSetting());
    preferences->SetKeyValue(key, 0);
    EXPECT_TRUE(BindingArguments::StripCommentsSetting()) << "a value that is no boolean";
    // A parent's value counts.
    preferences->RemoveKey(key);
    Handle<PropertySet> parent = BindingWorld::MakePropertySet("prefparent.prop");
    BindingWorld::SetOf(parent)->SetKeyValue(key, false);
    preferences->AddParent(parent);
    EXPECT_FALSE(BindingArguments::StripCommentsSetting());
}

}  // namespace
