#include "ScriptTestSupport.h"

using LuaStringTest = ScriptStateTest;

TEST_F(LuaStringTest, StringAndTableFunctions) {
    struct Case {
        const char* expression;
        const char* expected;
    };
    const Case cases[] = {
        {"StringPath('a\\\\b/c.txt')", "a\\"},
        {"StringPath('a/b/c.txt')", "a/b/"},
        {"StringPath('c.txt')", ""},
        {"StringPath()", ""},
        {"StringFilename('x/y!in/side\\\\f.txt')", "in/side\\f.txt"},
        {"StringFilename('x\\\\y/f.txt')", "y/f.txt"},
        {"StringFilename('f.txt')", "f.txt"},
        {"StringFilename('a/b\\0c/d')", "b"},
        {"tostring(SymbolStringCompare('Hello', 'hELLO'))", "true"},
        {"tostring(SymbolStringCompare('Hello', 'Hell'))", "false"},
        {"tostring(SymbolCompare('ABC', 'abc'))", "true"},
        {"tostring(SymbolCompare('ABC', 'abd'))", "false"},
        {"UTF8Length('\\xC3\\xA9a')", "2"},
        {"UTF8Length('\\x80')", "1"},
        {"UTF8Length('\\xE2\\x82')", "1"},
        {"UTF8Length()", "0"},
        {"UTF8Truncate('\\xE2\\x82\\xACab', 1)", "\xE2\x82\xAC"},
        {"UTF8Truncate('\\xE2\\x82\\xACab', 2)", "\xE2\x82\xAC" "a"},
        {"UTF8Truncate('abc', 10)", "abc"},
        {"UTF8Truncate('abc', -1)", ""},
        {"UTF8Truncate('abc', 'x')", ""},
        {"table.getn({1, 2, 3})", "3"},
        {"table.getn({a = 1, b = 2})", "0"},
        {"tostring(table.find({10, 20, 20}, 20) >= 2)", "true"},
        {"tostring(table.find({10, 20}, 30))", "nil"},
        {"tostring(table.find({10, 20}))", "nil"},
        {"tostring(table.contains({a = 'x'}, 'x'))", "true"},
        {"tostring(table.contains({a = 'x'}, 'y'))", "false"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Run((std::string("result = ") + c.expression).c_str()), "") << c.expression;
        EXPECT_EQ(Global("result"), c.expected) << c.expression;
    }
}

TEST_F(LuaStringTest, TableFunctionsCompareWithEqMetamethod) {
    ASSERT_EQ(Run("local mt = {__eq = function() return true end}\n"
                  "local a, b = setmetatable({}, mt), setmetatable({}, mt)\n"
                  "result = table.find({x = a}, b)"),
              "");
    EXPECT_EQ(Global("result"), "x");
}

TEST_F(LuaStringTest, TableFunctionsRaiseArgumentErrorForNonTable) {
    for (const char* call : {"table.find(1)", "table.contains('t', 1)", "table.getn()"}) {
        const std::string error = Run(call);
        EXPECT_NE(error.find("bad argument #1"), std::string::npos) << call << ": " << error;
    }
    EXPECT_EQ(lua_gettop(L), 0);
}
