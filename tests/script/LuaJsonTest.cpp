#include "ScriptTestSupport.h"

#include <cmath>

#include "script/LuaJson.h"
#include "foundation/math/Polar.h"
#include "script/ScriptObject.h"

class LuaJsonTest : public ScriptStateTest {
protected:
    // The JSON of the value the expression gives ("<failed>" when writing failed).
    std::string Write(const char* expression) {
        EXPECT_EQ(Run((std::string("value = ") + expression).c_str()), "") << expression;
        lua_getglobal(L, "value");
        LuaJsonGenerator generator;
        const String& text = generator.Generate(L, lua_gettop(L));
        std::string result = generator.Failed() ? "<failed>" : std::string(text.c_str(), text.size());
        EXPECT_EQ(lua_gettop(L), 1);
        lua_settop(L, 0);
        return result;
    }
    // Reads the text into the global "value"; "" on success, else the parser's error.
    std::string Read(const std::string& text) {
        LuaJsonParser parser(L);
        if (!parser.Read(text.data(), text.size())) {
            EXPECT_EQ(lua_gettop(L), 0);
            return std::string("error: ") + parser.GetError().c_str();
        }
        EXPECT_EQ(lua_gettop(L), 1);
        lua_setglobal(L, "value");
        return "";
    }
    std::string Check(const char* condition) {
        return Run((std::string("result = tostring(") + condition + ")").c_str()).empty() ? Global("result")
                                                                                         : "error";
    }
};

TEST_F(LuaJsonTest, WritesScriptValues) {
    struct Case {
        const char* expression;
        const char* json;
    };
    const Case cases[] = {
        {"{}", "[]"},
        {"{'a', 'b', 'c'}", "[\"a\",\"b\",\"c\"]"},
        {"{x = 1}", "{\"x\":1}"},
        {"1234567", "1.23457e+06"},
        {"0.1", "0.1"},
        {"true", "true"},
        {"'q\"\\\\\\n'", "\"q\\\"\\\\\\n\""},
        {"'a\\0b'", "\"a\\u0000b\""},
        {"print", "null"},
        {"nil", "null"},
        {"0/0", "null"},
        {"{1/0}", "[null]"},
        {"CRCToSymbol('255')", "\"#symbol:00000000000000FF\""},
        {"(function() local s = {1} return {s, s} end)()", "[[1],null]"},
        {"(function() local t = {} t[1] = t return t end)()", "[null]"},
        // Number keys as their text, other keys left out: always valid JSON.
        {"{[2] = 'a'}", "{\"2\":\"a\"}"},
        {"{[1.5] = true}", "{\"1.5\":true}"},
        {"{[true] = 1}", "{}"},
        {"{[1/0] = 1}", "{}"},
    };
    for (const Case& c : cases) EXPECT_EQ(Write(c.expression), c.json) << c.expression;
}

TEST_F(LuaJsonTest, ScriptObjectIsWrittenAsItsMarker) {
    Polar object;
    {
        Ptr<ScriptObject> record =
            ScriptManager::RetrieveScriptObject(&object, MetaClassDescription_Typed<Polar>::GetMetaClassDescription());
        ASSERT_TRUE(record);
        record->PushTable(L, false);
        lua_setglobal(L, "obj");
    }
    EXPECT_EQ(Write("{obj}"), "[\"#scriptObject:1\"]");
    EXPECT_EQ(Write("{obj = obj}"), "{\"obj\":\"#scriptObject:1\"}");
    ScriptObject* record = ScriptManager::FindScriptObject(&object).get();
    ScriptManager::DestroyScriptObject(record);
}

TEST_F(LuaJsonTest, ReadsJsonText) {
    struct Case {
        const char* json;
        const char* check;
    };
    const Case cases[] = {
        {"[]", "type(value) == 'table' and next(value) == nil"},
        {"[1, null, 3]", "#value == 2 and value[1] == 1 and value[2] == 3"},
        {"{\"10\": \"s\", \"b\": null}", "value[10] == 's' and next(value, next(value)) == nil"},
        {"{\"007\": 1, \"\": 2}", "value[7] == 1 and value[0] == 2"},
        {"{\"9007199254740993\": 1}", "value['9007199254740993'] == 1"},
        {"{\"9007199254740992\": 1}", "value[9007199254740992] == 1"},
        {"\"#symbol:00000000000000FF\"", "SymbolToCRC(value) == '255'"},
        {"\"#symbol:\"", "SymbolToCRC(value) == '0'"},
        {"\"#symbol:12G4\"", "value == '#symbol:12G4'"},
        {"16777217", "value == 16777217"},
        {"[1, /* note */ 2] // end", "#value == 2"},
        {"{\"a\": {\"b\": [true, false]}}", "value.a.b[1] == true and value.a.b[2] == false"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Read(c.json), "") << c.json;
        EXPECT_EQ(Check(c.check), "true") << c.json;
    }
}

TEST_F(LuaJsonTest, ReadFailuresLeaveTheStackAsItWas) {
    for (const char* bad : {"[1, 2", "", "{\"a\" 1}", "\"\xff\"", "[1] 2"}) {
        EXPECT_NE(Read(bad), "") << bad;
    }
    // The parser's own message, quoting the text around the error.
    const std::string unterminated = Read("[1, 2");
    EXPECT_NE(unterminated.find("premature EOF"), std::string::npos) << unterminated;
    EXPECT_NE(unterminated.find("[1, 2"), std::string::npos) << unterminated;
    const std::string deep(100000, '[');
    const std::string error = Read(deep + std::string(100000, ']'));
    EXPECT_NE(error.find("nested too deeply"), std::string::npos) << error;
    std::string limit;
    for (int i = 0; i < LuaJsonParser::kMaxDepth; ++i) limit += "[";
    for (int i = 0; i < LuaJsonParser::kMaxDepth; ++i) limit += "]";
    EXPECT_EQ(Read(limit), "");
}

TEST_F(LuaJsonTest, WrittenTextReadsBack) {
    for (const char* expression : {"{[1] = 'a', x = 'b'}", "{a = {1, 2, {b = 'c'}}, s = CRCToSymbol('7'), n = 0.5}",
                                   "{[3] = 'x', [10] = 'y'}"}) {
        const std::string json = Write(expression);
        ASSERT_EQ(Read(json), "") << expression << " -> " << json;
        ASSERT_EQ(Run((std::string("original = ") + expression).c_str()), "");
        // Compare the read table with the original member by member.
        EXPECT_EQ(Check("(function()\n"
                        "  local function same(a, b)\n"
                        "    if type(a) ~= 'table' then\n"
                        "      if type(a) == 'userdata' then return SymbolToCRC(a) == SymbolToCRC(b) end\n"
                        "      return a == b end\n"
                        "    for k, v in pairs(a) do if not same(v, b[k]) then return false end end\n"
                        "    for k in pairs(b) do if a[k] == nil then return false end end\n"
                        "    return true end\n"
                        "  return same(original, value) end)()"),
                  "true")
            << json;
    }
}

TEST_F(LuaJsonTest, TooDeepToWriteFailsWithEmptyText) {
    ASSERT_EQ(Run("deep = {} local t = deep for i = 1, 5000 do t[1] = {} t = t[1] end"), "");
    EXPECT_EQ(Write("deep"), "<failed>");
}
