#include "dialog/runtime/DlgScriptText.h"

#include <lua.hpp>
#include <set>

#include "reflection/Console.h"
#include "resource/HandleObjectInfo.h"
#include "resource/ResourceConcreteLocation.h"
#include "resource/ResourceShippedLocations.h"
#include "script/ScriptManager.h"
#include "script/ScriptThread.h"

namespace {
// The registry field of the table of compiled conditions (text -> function).
constexpr const char* kDlgConditionCacheKey = "vh.dlg.compiled_conditions";
}  // namespace

namespace DlgScriptText {

bool MayRun(const Handle<Dlg>& dlg) {
    HandleObjectInfo* info = dlg.GetHandleObjectInfo();
    if (info != nullptr) {
        Ptr<ResourceConcreteLocation> location = info->GetLocation();
        if (location && ResourceShippedLocations::IsShipped(location->GetName())) return true;
    }
    static std::set<Symbol> named;
    const Symbol name = info != nullptr ? info->mObjectName : Symbol();
    if (named.insert(name).second && ConsoleBase::pgCon != nullptr) {
        const Dlg* object = dlg.GetObject();
        Console_Printf("dialog %s: its script text is skipped (not from the shipped game data)\n",
                       object != nullptr ? object->mName.c_str() : "(none)");
    }
    return false;
}

std::vector<String> RunCondition(const String& text) {
    std::vector<String> texts;
    lua_State* L = ScriptManager::smpExecutingState ? ScriptManager::smpExecutingState : ScriptManager::GetState();
    if (L == nullptr || !lua_checkstack(L, 4)) return texts;
    const int top = lua_gettop(L);
    lua_getfield(L, LUA_REGISTRYINDEX, kDlgConditionCacheKey);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setfield(L, LUA_REGISTRYINDEX, kDlgConditionCacheKey);
    }
    lua_pushlstring(L, text.c_str(), text.size());
    lua_rawget(L, -2);
    if (!lua_isfunction(L, -1)) {
        lua_pop(L, 1);
        // Source text only, named by itself, as ScriptManager::Execute compiles it.
        if (luaL_loadbufferx(L, text.c_str(), text.size(), text.c_str(), "t") != LUA_OK) {
            lua_settop(L, top);
            texts.push_back(String("FAILED"));
            return texts;
        }
        lua_pushlstring(L, text.c_str(), text.size());
        lua_pushvalue(L, -2);
        lua_rawset(L, -4);
    }
    lua_remove(L, top + 1);
    ScriptThread* thread = ScriptManager::CreateThread(L, -1, -1);
    if (thread == nullptr) {
        lua_settop(L, top);
        return texts;
    }
    const int count = lua_gettop(L) - top;
    for (int i = 1; i <= count; ++i) texts.push_back(ScriptManager::ConvertToString(L, top + i));
    if (count > 0) thread->Kill(L);
    lua_settop(L, top);
    return texts;
}

}  // namespace DlgScriptText
