#include <gtest/gtest.h>
#include <lua.hpp>

#include <cmath>
#include <limits>

#include "dialog/DlgObjID.h"
#include "foundation/math/Color.h"
#include "foundation/math/Polar.h"
#include "foundation/math/Quaternion.h"
#include "reflection/Console.h"
#include "resource/HandleBase.h"
#include "scene/Agent.h"
#include "ScriptTestSupport.h"

namespace {

class ScriptValuesTest : public ScriptConsoleTest {
protected:
    // Leaves the value of a Lua expression on top; returns its index.
    int Eval(const char* expression) {
        const std::string code = std::string("return ") + expression;
        EXPECT_EQ(luaL_loadstring(L, code.c_str()), LUA_OK);
        EXPECT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK);
        return lua_gettop(L);
    }
};

TEST(ScriptNumbers, IntegerReadsTruncateAndClamp) {
    const struct {
        double mIn;
        int32_t mOut;
    } cases[] = {
        {2.7, 2},
        {-2.7, -2},
        {16777217.0, 16777217},
        {1e12, std::numeric_limits<int32_t>::max()},
        {-1e12, std::numeric_limits<int32_t>::min()},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {std::numeric_limits<double>::infinity(), std::numeric_limits<int32_t>::max()},
    };
    for (const auto& c : cases) EXPECT_EQ(ScriptManager::NumberToInt32(c.mIn), c.mOut) << c.mIn;
}

TEST_F(ScriptValuesTest, ReadsOfTablesFillMissingFieldsWithZero) {
    Color color(9, 9, 9, 9);
    EXPECT_TRUE(ScriptManager::PopColor(L, Eval("{r = 1, g = 0.5, b = 0}"), color));
    EXPECT_EQ(color.r, 1.0f);
    EXPECT_EQ(color.g, 0.5f);
    EXPECT_EQ(color.a, 0.0f);
    EXPECT_FALSE(Reported());

    // Vectors: a table or text argument is replaced by its userdata, which a second read takes as is.
    const int slot = Eval("{x = 1, y = 2}");
    Vector3 v;
    ASSERT_TRUE(ScriptManager::PopVector3(L, slot, v));
    EXPECT_EQ(v.x, 1.0f);
    EXPECT_EQ(v.y, 2.0f);
    EXPECT_EQ(v.z, 0.0f);
    EXPECT_TRUE(ScriptManager::IsVector3(L, slot));
    EXPECT_EQ(ScriptManager::GetVector3(L, slot), ScriptManager::GetVector3(L, slot));
    ASSERT_TRUE(ScriptManager::PopVector3(L, Eval("'4,5,6'"), v));
    EXPECT_EQ(v.z, 6.0f);
    Vector2 flat;
    ScriptManager::PushVector3(L, Vector3(1, 2, 3));
    ASSERT_TRUE(ScriptManager::PopVector2(L, lua_gettop(L), flat));
    EXPECT_EQ(flat.x, 1.0f);
    EXPECT_EQ(flat.y, 2.0f);
    EXPECT_FALSE(Reported());

    const Vector3 before = v;
    EXPECT_FALSE(ScriptManager::PopVector3(L, Eval("true"), v));
    EXPECT_TRUE(Reported());
    EXPECT_EQ(v.x, before.x);
    EXPECT_EQ(lua_type(L, -1), LUA_TBOOLEAN);
}

TEST_F(ScriptValuesTest, PushedTablesReadBack) {
    Polar p(2, 0.5f, 0.25f);
    ScriptManager::PushPolar(L, p);
    lua_setglobal(L, "p");
    EXPECT_EQ(Run("assert(p.r == 2 and p.yaw == 0.5 and p.pitch == 0.25)"), "");
    Polar back;
    ASSERT_TRUE(ScriptManager::PopPolar(L, Eval("p"), back));
    EXPECT_TRUE(Polar::Equivalent(back, p));

    TRange<float> range;
    ScriptManager::PushRangeFloat(L, TRange<float>(-1, 3));
    ASSERT_TRUE(ScriptManager::PopRangeFloat(L, lua_gettop(L), range));
    EXPECT_EQ(range.min, -1.0f);
    EXPECT_EQ(range.max, 3.0f);

    Quaternion q;
    ScriptManager::PushQuaternion(L, Quaternion(0, 1, 0, 0));
    ASSERT_TRUE(ScriptManager::PopQuaternion(L, lua_gettop(L), q));
    EXPECT_EQ(q.y, 1.0f);
    EXPECT_EQ(q.w, 0.0f);
}

TEST_F(ScriptValuesTest, SymbolsAndKeyModes) {
    EXPECT_EQ(ScriptManager::PopSymbol(L, Eval("12")), Symbol("12"));
    EXPECT_EQ(ScriptManager::PopSymbol(L, Eval("'Foo'")), Symbol("foo"));
    ScriptManager::PushSymbol(L, Symbol("bar"));
    EXPECT_TRUE(ScriptManager::IsSymbol(L, -1));
    EXPECT_EQ(ScriptManager::PopSymbol(L, lua_gettop(L)), Symbol("bar"));
    EXPECT_FALSE(Reported());
    EXPECT_EQ(ScriptManager::PopSymbol(L, Eval("nil")), Symbol());
    EXPECT_TRUE(Reported());
    SetForeignUserdata("foreignUserdata");
    EXPECT_FALSE(ScriptManager::IsSymbol(L, Eval("foreignUserdata")));

    const struct {
        const char* mpValue;
        int mMode;
    } modes[] = {{"0", 1}, {"3", 4}, {"'2'", 3}, {"3.9", 4}, {"4", 0}, {"-1", 0}, {"'x'", 0}, {"nil", 0}};
    for (const auto& m : modes) {
        SCOPED_TRACE(m.mpValue);
        EXPECT_EQ(ScriptManager::PopKeyMode(L, Eval(m.mpValue)), m.mMode);
        EXPECT_EQ(Reported(), m.mMode == 0);
    }
}

TEST_F(ScriptValuesTest, DialogIdsAndEmptyHandles) {
    DlgObjID id;
    id.mID.SetCRC(42);
    ScriptManager::PushDlgObjID(L, id.mID);
    EXPECT_STREQ(lua_tostring(L, -1), "dlg_id: 42");

    const Symbol untouched("untouched");
    const struct {
        const char* mpText;
        uint64_t mId;
        Symbol mName;
    } cases[] = {
        {"'dlg_id: 42'", 42, untouched},
        {"'node_a'", 7, Symbol("node_a")},
        {"'{01234567-89ab-cdef-0123-456789abcdef}'", 7, untouched},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpText);
        DlgObjID read;
        read.mID.SetCRC(7);
        Symbol name = untouched;
        ScriptManager::PopDlgObjIdentifier(L, Eval(c.mpText), read.mID, name);
        EXPECT_EQ(read.mID.GetCRC(), c.mId);
        EXPECT_EQ(name, c.mName);
    }

    HandleBase empty;
    const int top = lua_gettop(L);
    EXPECT_EQ(ScriptManager::PushHandle(L, empty), 0);
    EXPECT_EQ(lua_gettop(L), top + 1);
    EXPECT_TRUE(lua_isnil(L, -1));
}

TEST_F(ScriptValuesTest, InputEventsReachFunctionsAndHandlersInScriptThreads) {
    ASSERT_EQ(Run("function OnEvent(e) local _, main = coroutine.running(); seen = e; seenInThread = not main end\n"
                  "handler = { Press = function(self, e)\n"
                  "    local _, main = coroutine.running()\n"
                  "    handled = (self == handler) and e; handledInThread = not main\n"
                  "end }"),
              "");
    lua_getglobal(L, "OnEvent");
    const int function = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_getglobal(L, "handler");
    const int handler = luaL_ref(L, LUA_REGISTRYINDEX);
    const int top = lua_gettop(L);
    Agent hero(String("Hero"));

    ScriptManager::PushInputEvent(L, function, 65, 1, 0.5f, 0.25f, &hero, 2);
    ScriptManager::PushInputEventToHandler(L, 66, 2, 1, 1, nullptr, 0, handler, String("Press"));
    EXPECT_EQ(lua_gettop(L), top);
    EXPECT_EQ(Run("assert(seenInThread and handledInThread)\n"
                  "assert(seen.code == 65 and seen.type == 1 and seen.x == 0.5 and seen.y == 0.25)\n"
                  "assert(seen.controller == 2 and type(seen.agent) == 'table' and seen.agentName == 'Hero')\n"
                  "assert(handled.code == 66 and handled.controller == 0 and handled.agentName == '')"),
              "");

    // The other way round: the handler with an agent, the function without one.
    ScriptManager::PushInputEvent(L, function, 67, 1, 0, 0, nullptr, 1);
    ScriptManager::PushInputEventToHandler(L, 68, 2, 0, 0, &hero, 1, handler, String("Press"));
    EXPECT_EQ(lua_gettop(L), top);
    EXPECT_EQ(Run("assert(seen.code == 67 and seen.agentName == '')\n"
                  "assert(handled.code == 68 and handled.agentName == 'Hero' and type(handled.agent) == 'table')\n"
                  "assert(seen.agent == nil)"),
              "");
    // The agent goes before the state: its table lets go of it, as freeing an agent does.
    ScriptManager::UnbindScriptObjectsOf(&hero, MetaClassDescription_Typed<Agent>::GetMetaClassDescription());
    luaL_unref(L, LUA_REGISTRYINDEX, function);
    luaL_unref(L, LUA_REGISTRYINDEX, handler);
}

TEST_F(ScriptValuesTest, TextThreads) {
    const int top = lua_gettop(L);
    EXPECT_NE(ScriptManager::CreateThread(String("ran = true")), nullptr);
    EXPECT_EQ(Global("ran"), "true");
    EXPECT_EQ(ScriptManager::CreateThread(String("this is not lua")), nullptr);
    EXPECT_EQ(lua_gettop(L), top);
}

}  // namespace
