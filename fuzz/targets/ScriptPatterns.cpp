// The engine's pattern matching against the string library's, on patterns and subjects from the input: both
// give the same results and the same errors, and the engine's never reads outside its pattern or subject.
// Byte 0 picks the call (find, plain find, match, gmatch, gsub with a string, a function or a table), byte 1
// an init position or a count (signed), byte 2 the pattern's length and byte 3 the replacement's; the
// pattern, the replacement and the subject follow. A match the time budget stops (a pattern that backtracks
// without end; the library would not stop) is not compared: the budget is a few hundredths of a second, so
// such an input costs little more than one that matches.
//
// Each input leaves both states as it found them (their garbage collected): libFuzzer runs an input a second
// time, to look for a leak, when it ended holding more blocks than it began with, and a stopped match ran
// past the budget twice so. For the same reason the libFuzzer build makes both states before the first input.
#include <lua.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "script/ScriptLimits.h"
#include "script/ScriptPatterns.h"

namespace {

const char kPatternFuzzCall[] = R"lua(
local mode, s, p, n, repl = ...
local out = {}
local function put(...)
  for i = 1, select('#', ...) do local v = select(i, ...) out[#out + 1] = type(v) .. ':' .. tostring(v) end
end
local ok, err = pcall(function()
  if mode == 0 then put(string.find(s, p, n))
  elseif mode == 1 then put(string.find(s, p, n, true))
  elseif mode == 2 then put(string.match(s, p, n))
  elseif mode == 3 then
    local count = 0
    for a, b in string.gmatch(s, p) do put(a, b) count = count + 1 if count > 1000 then break end end
  elseif mode == 4 then put(string.gsub(s, p, repl, n))
  elseif mode == 5 then put(string.gsub(s, p, function(...) return table.concat({...}, '|') end))
  else put(string.gsub(s, p, { a = 'A', b = false, [1] = 'one' })) end
end)
if not ok then put('error', err) end
return table.concat(out, ',')
)lua";

lua_State* NewPatternFuzzState(bool engine) {
    lua_State* L = luaL_newstate();
    Check(L != nullptr);
    luaL_openlibs(L);
    if (engine) {
        ScriptPatterns::Install(L);
        ScriptLimits::Attach(L);
    }
    Check(luaL_loadstring(L, kPatternFuzzCall) == LUA_OK);
    lua_setglobal(L, "fuzzCall");
    return L;
}

std::string RunPatternFuzzCall(lua_State* L, int mode, const std::string& subject, const std::string& pattern,
                               int n, const std::string& replacement) {
    lua_getglobal(L, "fuzzCall");
    lua_pushinteger(L, mode);
    lua_pushlstring(L, subject.data(), subject.size());
    lua_pushlstring(L, pattern.data(), pattern.size());
    lua_pushinteger(L, n);
    lua_pushlstring(L, replacement.data(), replacement.size());
    std::string result;
    if (lua_pcall(L, 5, 1, 0) == LUA_OK) {
        size_t length = 0;
        const char* text = lua_tolstring(L, -1, &length);
        result.assign(text, length);
    } else {
        result = "stopped";
    }
    lua_settop(L, 0);
    return result;
}

constexpr double kPatternFuzzBudgetSeconds = 0.03;

struct PatternFuzzStates {
    lua_State* mpEngine;
    lua_State* mpLibrary;
};

PatternFuzzStates& States() {
    static PatternFuzzStates states = [] {
        ScriptLimits::SetTimeBudget(kPatternFuzzBudgetSeconds);
        PatternFuzzStates made{NewPatternFuzzState(true), NewPatternFuzzState(false)};
        std::atexit([] {
            lua_close(States().mpEngine);
            lua_close(States().mpLibrary);
        });
        return made;
    }();
    return states;
}

}  // namespace

#ifndef LLVMFuzzerTestOneInput  // the libFuzzer build (the replay program renames the entry point)
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    States();
    return 0;
}
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lua_State* const engine = States().mpEngine;
    lua_State* const library = States().mpLibrary;
    struct Collect {
        lua_State* mpEngine;
        lua_State* mpLibrary;
        ~Collect() {
            lua_gc(mpEngine, LUA_GCCOLLECT, 0);
            lua_gc(mpLibrary, LUA_GCCOLLECT, 0);
        }
    } collect{engine, library};
    if (size < 4 || size > 1024) return 0;
    const int mode = data[0] % 7;
    const int n = static_cast<int8_t>(data[1]);
    const size_t patternLength = data[2] % 64;
    const size_t replacementLength = data[3] % 16;
    if (size < 4 + patternLength + replacementLength) return 0;
    const char* bytes = reinterpret_cast<const char*>(data + 4);
    const std::string pattern(bytes, patternLength);
    const std::string replacement(bytes + patternLength, replacementLength);
    const size_t subjectStart = patternLength + replacementLength;
    const std::string subject(bytes + subjectStart, size - 4 - subjectStart);

    std::string own;
    {
        const ScriptLimits::Run run(engine, false);
        own = RunPatternFuzzCall(engine, mode, subject, pattern, n, replacement);
    }
    if (own == "stopped") return 0;
    Check(own == RunPatternFuzzCall(library, mode, subject, pattern, n, replacement));
    return 0;
}
