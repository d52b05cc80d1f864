#pragma once

struct lua_State;

// The string library's pattern matching (string.find, string.match, string.gmatch, string.gsub), with Lua
// 5.2's patterns and results, as the engine's own functions: the library's matcher works inside one C call
// that no count hook sees, so a pattern that backtracks without end (many ".-" over a long subject) held
// the game thread for good. These count their steps and every kStepsPerCheck of them let the script
// limits check the run (ScriptLimits::CheckLongCall), so such a match ends in the time budget's script
// error. A plain find uses a linear search.
namespace ScriptPatterns {

constexpr unsigned kStepsPerCheck = 4096;

// Puts the four functions over the string table's own (string.gfind, an alias, is made afterwards).
void Install(lua_State* L);

int Find(lua_State* L);
int Match(lua_State* L);
int GMatch(lua_State* L);
int GSub(lua_State* L);

}  // namespace ScriptPatterns
