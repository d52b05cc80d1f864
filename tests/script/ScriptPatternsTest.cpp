#include "script/ScriptPatterns.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>

#include "foundation/Metrics.h"
#include "script/ScriptLimits.h"
#include "../support/ManualClock.h"
#include "ScriptTestSupport.h"

namespace {

// Runs the chunk in protected mode and gives all its results (or its error) as one text.
std::string Results(lua_State* L, const std::string& code) {
    const int top = lua_gettop(L);
    if (luaL_loadstring(L, code.c_str()) != LUA_OK || lua_pcall(L, 0, LUA_MULTRET, 0) != LUA_OK) {
        std::string message = std::string("error: ") + (lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
        lua_settop(L, top);
        return message;
    }
    std::string text;
    for (int i = top + 1; i <= lua_gettop(L); ++i) {
        text += luaL_typename(L, i);
        text += ':';
        text += luaL_tolstring(L, i, nullptr);
        lua_pop(L, 1);
        text += '|';
    }
    lua_settop(L, top);
    return text;
}

// A clock that moves one millisecond at every read: a check of the time budget is all that moves it.
class ReadMovedClock : public ManualClock {
public:
    uint64_t GetTicks() override { return mTicks += 1000000u; }
};

class ScriptPatternsTest : public ScriptStateTest {
protected:
    void SetUp() override {
        ScriptStateTest::SetUp();
        mpLibrary = luaL_newstate();
        luaL_openlibs(mpLibrary);
        // Shared helpers: gmatch and gsub results as one string each.
        const char* helpers =
            "function all(s, p) local t = {} "
            "for a, b in string.gmatch(s, p) do t[#t + 1] = tostring(a) .. '/' .. tostring(b) end "
            "return table.concat(t, ',') end";
        ASSERT_EQ(Results(L, helpers), "");
        ASSERT_EQ(Results(mpLibrary, helpers), "");
    }
    void TearDown() override {
        lua_close(mpLibrary);
        ScriptStateTest::TearDown();
    }
    lua_State* mpLibrary = nullptr;
};

// The engine's functions give the string library's results, errors included, for every kind of pattern item.
TEST_F(ScriptPatternsTest, ResultsAreTheLibrarys) {
    // The engine's state has its own functions in place of the library's, behind the script limits' door.
    lua_getglobal(L, "string");
    lua_getfield(L, -1, "find");
    EXPECT_EQ(lua_tocfunction(L, -1), &ScriptLimits::Entered<&ScriptPatterns::Find>);
    lua_getfield(L, -2, "gfind");
    EXPECT_EQ(lua_tocfunction(L, -1), &ScriptLimits::Entered<&ScriptPatterns::GMatch>);
    lua_settop(L, 0);

    const char* const cases[] = {
        // find: plain, positions, anchors
        "return string.find('hello world', 'o w')",
        "return string.find('hello', 'l', 1, true)",
        "return string.find('a.b', '.', 1, true)",
        "return string.find('hello', '')",
        "return string.find('hello', '', 10)",
        "return string.find('hello', '', 6)",
        "return string.find('hello', 'l', -2)",
        "return string.find('hello', 'h', -100)",
        "return string.find('hello', 'xyz')",
        "return string.find('hello', '^h')",
        "return string.find('hello', '^e')",
        "return string.find('hello', 'o$')",
        "return string.find('hel$lo', 'l$l')",
        "return string.find('a\\0b', '\\0b')",
        "return string.find('a\\0b', '%z')",
        "return string.find('  x', '^%s*()')",
        // classes and sets
        "return string.match('Hello 123 _x', '%a+'), string.match('Hello 123', '%d+'), string.match('ab  c', '%s+()')",
        "return string.match('a,b;c', '%p'), string.match('\\tA', '%c'), string.match('abCD', '%u+'), string.match('abCD', '%l+')",
        "return string.match('zz0x1F', '%x+'), string.match('a b', '%g'), string.match('__a1', '%w+'), string.match('ab12', '%D+')",
        "return string.match('hello', '[aeiou]+'), string.match('hello', '[^aeiou]+'), string.match('x-y', '[a-]+')",
        "return string.match('a]b', '[]]'), string.match('a^b', '[%^]'), string.match('09az', '[0-9a-c]+')",
        "return string.match('a-z', '[a%-z]+'), string.match('f]', '[^]]'), string.match('x%y', '%%')",
        "return string.match('abc', '.-b'), string.match('abcb', '.*b'), string.match('abc', 'x?a'), string.match('ab', 'a?b?c?')",
        "return string.match('aaa', 'a-'), string.match('aaa', 'a-$'), string.match('', 'a*'), string.match('baaa', 'a+')",
        // captures, positions, back-references, balance, frontier
        "return string.match('key = value', '(%w+)%s*=%s*(%w+)')",
        "return string.match('hello', '()ll()')",
        "return string.match('abab', '(ab)%1')",
        "return string.match('say \"hi\" now', '([\"\\'])(.-)%1')",
        "return string.match('x(a(b)c)y', '%b()')",
        "return string.match('[[x]]', '%b[]')",
        "return string.match('THE (quick) fox', '%f[%a]%a+')",
        "return string.find('THE (quick) fox', '%f[%l]%a+')",
        "return string.match('hello', '%f[%z]')",
        "return string.match('abc', '((a)(b))')",
        "return string.match('ab', '()a()b()')",
        "return string.match('aXb', '(.)X%1')",
        // gmatch
        "return all('one two three', '%a+')",
        "return all('k1=v1, k2=v2', '(%w+)=(%w+)')",
        "return all('abc', '')",
        "return all('abc', '%a*')",
        "return all('^a^a', '^a')",
        "return all('abc', '()')",
        // gsub
        "return string.gsub('hello world', 'o', '0')",
        "return string.gsub('hello world', '(%w+)', '<%1>')",
        "return string.gsub('hello', '', '-')",
        "return string.gsub('abc', '%w', '%0%0')",
        "return string.gsub('abc', '%w', '%%')",
        "return string.gsub('hello world', '%w+', '%1!')",
        "return string.gsub('abc', 'b', 5)",
        "return string.gsub('hello world', '^h', 'H')",
        "return string.gsub('hello hello', 'hello', 'bye', 1)",
        "return string.gsub('abc', '.', 'x', 0)",
        "return string.gsub('abc', '.', 'x', -1)",
        "return string.gsub('$name is $age', '%$(%w+)', {name = 'Ann', age = 7})",
        "return string.gsub('a b c', '%w', {a = false, b = 'B'})",
        "return string.gsub('a b c', '%w', function(c) if c ~= 'b' then return c:upper() end end)",
        "return string.gsub('a=1, b=2', '(%w+)=(%w+)', function(k, v) return v .. '=' .. k end)",
        "return string.gsub('abc', '()', '%1')",
        "return string.gsub('hello', 'l+', function() return 1.5 end)",
        "return ('x y'):gsub('%s', '_'), ('abc'):find('b'), ('abc'):match('(b)(c)')",
        // errors
        "return string.find('a', '%')",
        "return string.find('a', '[a')",
        "return string.find('a', '[')",
        "return string.find('a', '(a')",
        "return string.find('a', 'a)')",
        "return string.find('a', '%1')",
        "return string.find('aa', '(a)%2')",
        "return string.find('a', '%b')",
        "return string.find('a', '%bx')",
        "return string.find('a', '%fa')",
        "return string.match('a', string.rep('(', 33) .. 'a' .. string.rep(')', 33))",
        "return string.gsub('a', 'a', '%2')",
        "return string.gsub('a', 'a', '%x')",
        "return string.gsub('a', 'a', 'x%')",
        "return string.gsub('a', '(a', 'x')",
        "return string.gsub('a', 'a', true)",
        "return string.gsub('a', 'a', function() return {} end)",
        "return string.find(nil, 'a')",
        "return string.gmatch('a')",
        "return string.match(string.rep('a', 300), string.rep('a?', 300) .. string.rep('a', 300))",
        "return string.find(string.rep('a', 2000), '.-b')",
    };
    for (const char* code : cases) EXPECT_EQ(Results(L, code), Results(mpLibrary, code)) << code;
}

// A match that backtracks without end (many ".-" over a long subject, which the library's matcher works
// through in one C call no count hook sees) ends in the time budget's script error; ordinary matching
// after it goes on in the next run.
TEST_F(ScriptPatternsTest, ABacktrackingMatchEndsInTheTimeBudget) {
    ReadMovedClock clock;
    TimeStamp::SetTimeSource(&clock);
    ScriptLimits::SetTimeBudget(1.0);
    const char* const cases[] = {
        "return string.find(string.rep('a', 3000), string.rep('.-', 12) .. 'b')",
        "return string.match(string.rep('a', 3000), string.rep('a*', 12) .. 'b')",
        "return string.gsub(string.rep('a', 3000), string.rep('.-', 12) .. 'b', '')",
        "for x in string.gmatch(string.rep('a', 3000), string.rep('.-', 12) .. 'b') do end",
        "return string.find(string.rep('(', 6000), string.rep('%b()', 12) .. 'b')",
    };
    for (const char* code : cases) {
        std::string result;
        {
            const ScriptLimits::Run run(L, false);
            result = Results(L, code);
        }
        EXPECT_NE(result.find("ran past the time budget"), std::string::npos) << code << ": " << result;
        const ScriptLimits::Run run(L, false);
        EXPECT_EQ(Results(L, "return string.find('after', 't')"), "number:3|number:3|") << code;
    }
    TimeStamp::SetTimeSource(nullptr);
    ScriptLimits::SetTimeBudget(ScriptLimits::kDefaultTimeBudgetSeconds);
}

// A run's stop is reported once and ends the call that met it: a script that catches it and matches again,
// or goes on with other work, is stopped again at once without another report; the next run matches.
TEST_F(ScriptPatternsTest, AStoppedMatchIsReportedOnceAndItsRunGoesNoFurther) {
    ReadMovedClock clock;
    TimeStamp::SetTimeSource(&clock);
    ScriptLimits::SetTimeBudget(0.03);
    const int64_t stopsBefore = ScriptLimits::GetTimeStops();
    std::string result;
    {
        const ScriptLimits::Run run(L, false);
        result = Results(L,
                         "local s, p = string.rep('a', 3000), string.rep('.-', 12) .. 'b' "
                         "local ok, err = pcall(string.find, s, p) "
                         "reached = 'after the first' "
                         "local again = pcall(string.find, s, p) "
                         "reached = 'after the second' "
                         "return ok, err");
    }
    EXPECT_NE(result.find("ran past the time budget"), std::string::npos) << result;
    EXPECT_EQ(ScriptLimits::GetTimeStops(), stopsBefore + 1);
    const ScriptLimits::Run run(L, false);
    EXPECT_EQ(Results(L, "return reached"), "nil:nil|");
    EXPECT_EQ(Results(L, "return string.find('after', 't')"), "number:3|number:3|");
    TimeStamp::SetTimeSource(nullptr);
    ScriptLimits::SetTimeBudget(ScriptLimits::kDefaultTimeBudgetSeconds);
}

}  // namespace
