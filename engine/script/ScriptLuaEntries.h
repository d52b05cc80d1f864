#pragma once

struct lua_State;

// The resource-system versions of Lua's module searcher, dofile and loadfile, installed into every new
// state. They take bare resource names and load only through ScriptManager::LoadResource.
int searcher_VHG(lua_State* L);
int dofile_VHG(lua_State* L);
int loadfile_VHG(lua_State* L);
