// The engine's pattern matching (string.find, match, gmatch, gsub with their step count for the time budget)
// against the string library's own, on one workload of ordinary patterns over a 64 KB text: words, key and
// value captures, a set, an anchored match, a plain find and a replacement.
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include "script/ScriptPatterns.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

const char kPatternWorkload[] =
    "local text = string.rep('name = value; the quick brown fox, 42 jumps [over] the lazy dog\\n', 1024)\n"
    "local n = 0\n"
    "for word in string.gmatch(text, '%a+') do n = n + #word end\n"
    "for k, v in string.gmatch(text, '(%w+)%s*=%s*(%w+)') do n = n + #k + #v end\n"
    "local s, count = string.gsub(text, '[aeiou]', '%0%0')\n"
    "n = n + count + (string.find(text, 'lazy cat', 1, true) or 0) + #(string.match(text, '^(%w+)'))\n"
    "local at = 1\n"
    "while true do local a, b = string.find(text, '%[(%a+)%]', at) if not a then break end at = b + 1 n = n + 1 end\n"
    "return n\n";

void RunPatternWorkload(benchmark::State& state, bool engine) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    if (engine) ScriptPatterns::Install(L);
    for (auto _ : state) {
        if (luaL_loadstring(L, kPatternWorkload) != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK)
            state.SkipWithError("pattern workload failed");
        benchmark::DoNotOptimize(lua_tointeger(L, -1));
        lua_settop(L, 0);
    }
    lua_close(L);
}

void BM_ScriptPatternsEngine(benchmark::State& state) {
    RunPatternWorkload(state, true);
}
BENCHMARK(BM_ScriptPatternsEngine)->Unit(benchmark::kMillisecond);

void BM_BaselinePatternsLibrary(benchmark::State& state) {
    RunPatternWorkload(state, false);
}
BENCHMARK(BM_BaselinePatternsLibrary)->Unit(benchmark::kMillisecond);
// Counting steps for the time budget costs little: at least 0.8x the library's speed.
VH_BENCH_RATIO("BM_ScriptPatternsEngine", "BM_BaselinePatternsLibrary", 0.8);

}  // namespace VH_BENCH_UNIT
