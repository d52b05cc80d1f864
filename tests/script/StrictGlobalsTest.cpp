// A game may make its globals strict (reading or writing an undeclared global raises, a common idiom).
// The engine reaches globals and script tables from outside any protected call, where a raising
// metamethod would be a Lua panic and end the process; each of those entry points must read and write
// raw, or inside a protected call, and come back with the stack as it was.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <functional>

#include "foundation/math/Vector.h"
#include "reflection/Console.h"
#include "script/LUAFunction.h"
#include "script/LuaReference.h"
#include "ScriptTestSupport.h"

namespace {

class StrictGlobalsTest : public ScriptConsoleTest {};

TEST_F(StrictGlobalsTest, EngineEntryPointsSurviveMetamethodsThatRaise) {
    Ship("plain.lua", "rawset(_G, 'plainRan', true)");
    ASSERT_EQ(Run("function Defined() rawset(_G, 'definedCalls', (rawget(_G, 'definedCalls') or 0) + 1) end\n"
                  // (the engine's error never raises; assert does)
                  "strict = {__index = function(_, k) assert(false, 'undeclared ' .. tostring(k)) end,\n"
                  "          __newindex = function(_, k) assert(false, 'undeclared ' .. tostring(k)) end}\n"
                  "strictTable = setmetatable({}, strict)\n"
                  "setmetatable(_G, strict)"),
              "");
    // A rich error whose fields are gone and whose metatable (scripts reach it) raises on reads.
    ScriptManager::PushRichError(L, String("m"), String("f"), 3);
    ASSERT_EQ(luaL_loadstring(L, "local e = ... getmetatable(e).__index = rawget(_G, 'strict').__index "
                                 "rawset(e, 'message', nil) rawset(e, 'line', nil) return e"),
              LUA_OK);
    lua_insert(L, -2);
    ASSERT_EQ(lua_pcall(L, 1, 1, 0), LUA_OK);
    const int richErrorRef = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pushglobaltable(L);
    lua_pushstring(L, "strictTable");
    lua_rawget(L, -2);
    const int strictTableRef = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pop(L, 1);
    ASSERT_EQ(lua_gettop(L), 0);

    auto pushStrictTable = [&] {
        lua_rawgeti(L, LUA_REGISTRYINDEX, strictTableRef);
        return lua_gettop(L);
    };
    struct Case {
        const char* mpName;
        std::function<void()> mRun;
    };
    const Case cases[] = {
        {"DoLoad reads OnSetupAgent", [&] { EXPECT_TRUE(ScriptManager::DoLoad(String("plain.lua"))); }},
        {"ExistFunction", [&] { EXPECT_FALSE(ScriptManager::ExistFunction(String("Missing"))); }},
        {"CallFunction by name", [&] { ScriptManager::CallFunction(String("Missing")); }},
        {"CallFunctionNoThread by name", [&] { ScriptManager::CallFunctionNoThread(String("Defined")); }},
        {"ReferenceFunction of a missing global",
         [&] { EXPECT_EQ(ScriptManager::ReferenceFunction(String("Missing")), 0); }},
        {"ReferenceFunction of a function",
         [&] {
             const int ref = ScriptManager::ReferenceFunction(String("Defined"));
             EXPECT_NE(ref, 0);
             ScriptManager::UnReferenceFunction(ref);
         }},
        {"LUAFunction by name",
         [&] {
             LUAFunction missing{String("Missing")};
             EXPECT_FALSE(missing.HasFunction());
             LUAFunction defined{String("Defined")};
             defined.Call(nullptr, nullptr);
         }},
        {"LuaReference::GetFunction by name",
         [&] {
             lua_pushstring(L, "Missing");
             EXPECT_FALSE(LuaReference::GetFunction(L, -1).IsValid());
             lua_pushstring(L, "Defined");
             EXPECT_TRUE(LuaReference::GetFunction(L, -1).IsValid());
             lua_pop(L, 2);
         }},
        {"a script function that stores a global",
         [&] { EXPECT_EQ(Run("RegisterSuspendCallback(function() end)"), ""); }},
        {"an input handler whose method lookup raises",
         [&] {
             ScriptManager::PushInputEventToHandler(L, 1, 2, 0.0f, 0.0f, nullptr, 0, strictTableRef,
                                                    String("OnKey"));
         }},
        {"IsScriptObject",
         [&] {
             EXPECT_FALSE(ScriptManager::IsScriptObject(L, pushStrictTable()));
             lua_pop(L, 1);
         }},
        {"a vector read from a table",
         [&] {
             Vector3 v(5, 5, 5);
             EXPECT_TRUE(ScriptManager::PopVector3(L, pushStrictTable(), v));
             EXPECT_EQ(v.x, 0.0f);
             lua_pop(L, 1);
         }},
        {"GetRichErrorInfo",
         [&] {
             lua_rawgeti(L, LUA_REGISTRYINDEX, richErrorRef);
             String message, file;
             int line = -1;
             EXPECT_TRUE(ScriptManager::GetRichErrorInfo(L, -1, message, file, line));
             EXPECT_EQ(file, String("f"));
             EXPECT_EQ(message, String());
             EXPECT_EQ(line, 0);
             lua_pop(L, 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        c.mRun();
        EXPECT_EQ(lua_gettop(L), 0);
    }
    EXPECT_EQ(FirstResult("return rawget(_G, 'plainRan')"), "true");
    EXPECT_EQ(FirstResult("return rawget(_G, 'definedCalls')"), "2");
    luaL_unref(L, LUA_REGISTRYINDEX, richErrorRef);
    luaL_unref(L, LUA_REGISTRYINDEX, strictTableRef);
}

}  // namespace
