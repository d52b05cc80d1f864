#include <gtest/gtest.h>
#include <lua.hpp>

#include "containers/DCArray.h"
#include "reflection/Console.h"
#include "script/ScriptObject.h"
#include "ScriptTestSupport.h"

namespace {

class ScriptMetatablesTest : public ScriptStateTest {
protected:
    void SetUp() override {
        ScriptStateTest::SetUp();
        ScriptManager::PushVector3(L, Vector3(1, 2, 3));
        lua_setglobal(L, "v");
    }
    // The value of an expression as text ("error: ..." when it raises).
    std::string Value(const char* expression) { return FirstResult(std::string("return tostring(") + expression + ")"); }
};

TEST_F(ScriptMetatablesTest, VectorOperators) {
    const struct {
        const char* mpExpression;
        const char* mpValue;
    } cases[] = {
        {"v.x", "1"},
        {"v.xy", "nil"},
        {"v.w", "nil"},
        {"(function() v.w = 5; return v.w end)()", "nil"},
        {"(v * 2).z", "6"},
        {"(2 * v).y", "4"},
        {"(v * '2').x", "2"},
        {"v * v", "14"},
        {"v * {}", "0"},
        {"(v + {x = 1, y = 1, z = 1}).z", "4"},
        {"({x = 1, y = 1, z = 1} + v).x", "2"},
        {"(v - v).y", "0"},
        {"(-v).x", "-1"},
        {"v", "1.000000,2.000000,3.000000"},
    };
    for (const auto& c : cases) EXPECT_EQ(Value(c.mpExpression), c.mpValue) << c.mpExpression;

    const std::string error = Value("v * true");
    EXPECT_NE(error.find("bad argument #2"), std::string::npos) << error;
    EXPECT_NE(error.find("Vector3 expected, got boolean"), std::string::npos) << error;

    ScriptManager::PushVector3(L, Vector3(1, 2, 3.00001f));
    lua_setglobal(L, "near");
    ScriptManager::PushVector3(L, Vector3(1, 2, 3.001f));
    lua_setglobal(L, "far");
    EXPECT_EQ(Value("v == near"), "true");
    EXPECT_EQ(Value("v == far"), "false");
}

TEST_F(ScriptMetatablesTest, ContainerIndexing) {
    DCArray<String> texts;
    texts.SetSize(3);
    texts[0] = String("a");
    texts[1] = String("b");
    texts[2] = String("c");
    ScriptManager::PushObject(L, &texts, MetaClassDescription_Typed<DCArray<String>>::GetMetaClassDescription());
    lua_setglobal(L, "c");
    const struct {
        const char* mpExpression;
        const char* mpValue;
    } cases[] = {
        {"c[0]", "a"}, {"c[-1]", "nil"}, {"c[3]", "nil"}, {"c[1.9]", "b"}, {"c:size()", "3"},
        {"(function() c[0] = 'z'; return c[0] end)()", "a"},
    };
    for (const auto& cs : cases) EXPECT_EQ(Value(cs.mpExpression), cs.mpValue) << cs.mpExpression;
    EXPECT_EQ(Run("joined = ''; for e in c:iterator() do joined = joined .. e end"), "");
    EXPECT_EQ(Global("joined"), "abc");
    DCArray<String> empty;
    ScriptManager::PushObject(L, &empty, MetaClassDescription_Typed<DCArray<String>>::GetMetaClassDescription());
    lua_setglobal(L, "none");
    EXPECT_EQ(Run("count = 0; for e in none:iterator() do count = count + 1 end; none = nil"), "");
    EXPECT_EQ(Global("count"), "0");

    // Inserting appends a converted element and returns it; a value that does not convert changes nothing.
    lua_pushnil(L);
    lua_setglobal(L, "c");
    ScriptManager::PushObject(L, &texts, MetaClassDescription_Typed<DCArray<String>>::GetMetaClassDescription());
    lua_setglobal(L, "c");
    EXPECT_EQ(Value("c:insert('d')"), "d");
    EXPECT_EQ(Value("c:insert(12)"), "12");
    EXPECT_EQ(Value("c:insert({})"), "nil");
    EXPECT_EQ(texts.GetNumberOfElements(), 5);
    EXPECT_EQ(texts[4], String("12"));
    EXPECT_EQ(Run("c = nil; collectgarbage()"), "");
    // The container's table dies with the script's reference; the container outlives it here.
    EXPECT_EQ(Run("c = nil; collectgarbage()"), "");
    EXPECT_EQ(ScriptObject::msGarbageCollectedObjectList.mCount, 0);
}

TEST_F(ScriptMetatablesTest, Symbols) {
    ScriptManager::PushSymbol(L, Symbol("Foo"));
    lua_setglobal(L, "s");
    ScriptManager::PushSymbol(L, Symbol("FooBar"));
    lua_setglobal(L, "joined");
    EXPECT_EQ(Value("s .. 'Bar' == joined"), "true");
    EXPECT_EQ(Value("s == joined"), "false");
    EXPECT_NE(Value("'Bar' .. s").rfind("error: ", 0), std::string::npos);
    EXPECT_EQ(Value("s"), "symbol: \"\"");
}

}  // namespace
