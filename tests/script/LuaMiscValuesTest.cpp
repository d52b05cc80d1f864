#include "ScriptTestSupport.h"

#include "foundation/math/Polar.h"
#include "script/ScriptHashKey.h"
#include "script/ScriptObject.h"

class LuaMiscValuesTest : public ScriptStateTest {
protected:
    std::string Eval(const char* expression) {
        const std::string error = Run((std::string("result = ") + expression).c_str());
        return error.empty() ? Global("result") : "error: " + error;
    }
};

TEST_F(LuaMiscValuesTest, SymbolAndTextConversions) {
    struct Case {
        const char* expression;
        const char* expected;
    };
    const Case cases[] = {
        {"SymbolToCRC(CRCToSymbol('1'))", "1"},
        {"SymbolToCRC(CRCToSymbol('18446744073709551615'))", "18446744073709551615"},
        {"SymbolToCRC(CRCToSymbol('99999999999999999999'))", "18446744073709551615"},
        {"SymbolToCRC(CRCToSymbol('x'))", "0"},
        {"SymbolToCRC(Base64ToSymbol('AAECAwQFBgc='))", "283686952306183"},  // 0x0001020304050607
        {"tostring(Base64ToSymbol('AAECAwQF'))", "nil"},
        {"tostring(Base64ToSymbol('!!'))", "nil"},
        {"tostring(Base64ToSymbol())", "nil"},
        {"Hex64ToDec('ff')", "255"},
        {"Hex64ToDec('0xff')", "255"},
        {"Hex64ToDec('zz')", "0"},
        {"Hex64ToDec()", "0"},
        {"Hex64ToDec({})", "0"},
        {"SymbolToCRC(StringToSymbol())", "0"},
        {"tostring(SymbolToCRC(StringToSymbol('Abc')) == SymbolToCRC(StringToSymbol('aBC')))", "true"},
        {"SymbolToString(StringToSymbol('abc'))", ""},
        {"TypeName()", ""},
        {"TypeName({})", "table"},
        {"TypeName(1)", "number"},
        {"TypeName(nil)", "nil"},
        {"TypeName(print)", "function"},
        {"TypeName(coroutine.create(print))", "thread"},
        {"tostring(IsScriptObject({}))", "false"},
        {"tostring(ValidateZqObject({}))", "false"},
        {"tostring(ValidateZqObject(3))", "false"},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(c.expression), c.expected) << c.expression;
}

TEST_F(LuaMiscValuesTest, ColorFillsMissingComponents) {
    ASSERT_EQ(Run("local c = Color(0.5, 0.25)\nresult = c.r .. ',' .. c.g .. ',' .. c.b .. ',' .. c.a"), "");
    EXPECT_EQ(Global("result"), "0.5,0.25,0,1");
    ASSERT_EQ(Run("local c = Color(1, 1, 1, 0.5)\nresult = c.a"), "");
    EXPECT_EQ(Global("result"), "0.5");
}

TEST_F(LuaMiscValuesTest, RandomNumbers) {
    EXPECT_EQ(Eval("RandomInt(5, 5)"), "5");
    ASSERT_EQ(Run("seen = {}\nfor i = 1, 2000 do local v = RandomInt(10, 1)\n"
                  "  if v < 1 or v > 10 or v ~= math.floor(v) then error('out of range ' .. v) end\n"
                  "  seen[v] = true end\n"
                  "result = 0 for k in pairs(seen) do result = result + 1 end"),
              "");
    EXPECT_EQ(Global("result"), "10");
    // The full 32-bit range: the width is 2^32 and the output is taken as it stands.
    ASSERT_EQ(Run("for i = 1, 100 do local v = RandomInt(-2147483648, 2147483647)\n"
                  "  if v < -2147483648 or v > 2147483647 then error('out of range') end end"),
              "");
    ASSERT_EQ(Run("RandomSeed(7) a = {RandomInt(0, 1000000), RandomFloat(0, 1), RandomInt(0, 1000000)}\n"
                  "RandomSeed(7) b = {RandomInt(0, 1000000), RandomFloat(0, 1), RandomInt(0, 1000000)}\n"
                  "result = tostring(a[1] == b[1] and a[2] == b[2] and a[3] == b[3])"),
              "");
    EXPECT_EQ(Global("result"), "true");
    ASSERT_EQ(Run("for i = 1, 1000 do local v = RandomFloat(3, -2)\n"
                  "  if v < -2 or v > 3 then error('out of range ' .. v) end end"),
              "");
}

TEST_F(LuaMiscValuesTest, PennantHashUsesTheKeySetting) {
    EXPECT_FALSE(ScriptHashKey::Set("short"));
    EXPECT_FALSE(ScriptHashKey::Set("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdeg"));
    ASSERT_TRUE(ScriptHashKey::Set("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"));
    EXPECT_EQ(Eval("PennantHashString('hello')"), "ee77e5eeb5357a2c224c65bbd8251cca360ee28fcc0d922581c3020b721fb1e8");
    ScriptHashKey::Reset();
    const std::string withDefault = Eval("PennantHashString('hello')");
    EXPECT_EQ(withDefault.size(), 64u);
    EXPECT_NE(withDefault, "ee77e5eeb5357a2c224c65bbd8251cca360ee28fcc0d922581c3020b721fb1e8");
    EXPECT_EQ(Eval("PennantHashString()"), Eval("PennantHashString('')"));
}

TEST_F(LuaMiscValuesTest, TypeNameOfAScriptObjectIsItsLabel) {
    Polar object;
    {
        Ptr<ScriptObject> record =
            ScriptManager::RetrieveScriptObject(&object, MetaClassDescription_Typed<Polar>::GetMetaClassDescription());
        ASSERT_TRUE(record);
        record->PushTable(L, false);
        lua_setglobal(L, "obj");
    }
    EXPECT_EQ(Eval("TypeName(obj)"), "Polar");
    EXPECT_EQ(Eval("tostring(IsScriptObject(obj))"), "true");
    EXPECT_EQ(Eval("tostring(ValidateZqObject(obj))"), "true");
    ScriptObject* record = ScriptManager::FindScriptObject(&object).get();
    ScriptManager::DestroyScriptObject(record);
}
