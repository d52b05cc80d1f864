// The engine collection: the frame counter, flushing the object cache, and the list of script functions
// called whenever an agent is set up.
#include <lua.hpp>

#include <algorithm>

#include "foundation/Metrics.h"
#include "resource/ObjCacheMgr.h"
#include "script/LuaFunctionRegistration.h"
#include "script/ScriptEngineFunctions.h"
#include "script/ScriptManager.h"

LuaFunctionCollection gLuaCollectionLuaEngine;

namespace {

int luaEngineGetFrameNumber(lua_State* L) {
    lua_settop(L, 0);
    lua_pushinteger(L, Metrics::mFrameNum);
    return 1;
}

int luaEngineFlushCache(lua_State* L) {
    if (ObjCacheMgr* cache = ObjCacheMgr::spGlobalObjCache) cache->FlushAll();
    return lua_gettop(L);
}

// References the topmost argument (nil, or no argument at all, appends the empty reference -1).
int luaEngineAddOnAgentSetupCallback(lua_State* L) {
    if (lua_gettop(L) == 0) lua_pushnil(L);
    const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    ScriptManager::sOnAgentCreateFuncId.push_back(ref);
    lua_settop(L, 0);
    return 0;
}

int luaEngineRemoveOnAgentSetupCallback(lua_State* L) {
    // The argument is slot 1 (nil when none was given, which matches only an entry added without one).
    lua_settop(L, 1);
    std::vector<int>& list = ScriptManager::sOnAgentCreateFuncId;
    bool removed = false;
    for (size_t i = 0; i < list.size(); ++i) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, list[i]);
        const bool same = lua_rawequal(L, -1, 1) != 0;
        lua_pop(L, 1);
        if (same) {
            const int ref = list[i];
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
            luaL_unref(L, LUA_REGISTRYINDEX, ref);
            removed = true;
            break;
        }
    }
    lua_settop(L, 0);
    lua_pushboolean(L, removed);
    return 1;
}

LuaFunctionRegObject luaEngineGetFrameNumberRegObject(gLuaCollectionLuaEngine, luaEngineGetFrameNumber,
                                                      "EngineGetFrameNumber");
LuaFunctionRegObject luaEngineFlushCacheRegObject(gLuaCollectionLuaEngine, luaEngineFlushCache, "EngineFlushCache");
LuaFunctionRegObject luaEngineAddOnAgentSetupCallbackRegObject(gLuaCollectionLuaEngine,
                                                               luaEngineAddOnAgentSetupCallback,
                                                               "EngineAddOnAgentSetupCallback");
LuaFunctionRegObject luaEngineRemoveOnAgentSetupCallbackRegObject(gLuaCollectionLuaEngine,
                                                                  luaEngineRemoveOnAgentSetupCallback,
                                                                  "EngineRemoveOnAgentSetupCallback");

}  // namespace

int ScriptEngineFunctions::CallOnAgentSetupFunctions(lua_State* L, int agentTable) {
    agentTable = lua_absindex(L, agentTable);
    const int top = lua_gettop(L);
    int called = 0;
    // A copy: a set-up function may add or remove entries.
    const std::vector<int> list = ScriptManager::sOnAgentCreateFuncId;
    for (int ref : list) {
        if (ref == LUA_REFNIL || ref == LUA_NOREF) continue;
        // An entry an earlier function removed has released its registry slot (which may already hold
        // another value): it is not called.
        const std::vector<int>& live = ScriptManager::sOnAgentCreateFuncId;
        if (std::find(live.begin(), live.end(), ref) == live.end()) continue;
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        lua_pushvalue(L, agentTable);
        ScriptManager::ExecuteNoThread(L, top + 1);
        lua_settop(L, top);
        ++called;
    }
    return called;
}
