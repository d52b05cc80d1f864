#include "dialog/runtime/DlgScriptText.h"

#include <lua.hpp>
#include <set>

#include "reflection/Console.h"
#include "resource/HandleObjectInfo.h"
#include "resource/ResourceConcreteLocation.h"
#include "resource/ResourceShippedLocations.h"
#include "script/ScriptManager.h"

namespace {
// The registry field of the table of compiled conditions (condition text -> function).
constexpr const char* kDlgConditionCacheKey = "vh.dlg.compiled_conditions";

bool DlgIsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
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

bool HasText(const String& text) {
    for (char c : text)
        if (!DlgIsSpace(c)) return true;
    return false;
}

String PrepareCondition(const String& text) {
    String script = text;
    script.RemoveSurroundingWhitespace();
    if (script.find("return ") == String::npos) script = String("return ") + script + String("\n");
    return script;
}

ConditionAnswer RunCondition(const String& text) {
    lua_State* L = ScriptManager::smpExecutingState ? ScriptManager::smpExecutingState : ScriptManager::GetState();
    if (L == nullptr || !lua_checkstack(L, 8)) return ConditionAnswer::eNoAnswer;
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
        const String chunk = PrepareCondition(text);
        if (luaL_loadbufferx(L, chunk.c_str(), chunk.size(), chunk.c_str(), "t") != LUA_OK) {
            lua_settop(L, top);
            return ConditionAnswer::eNoAnswer;
        }
        lua_pushlstring(L, text.c_str(), text.size());
        lua_pushvalue(L, -2);
        lua_rawset(L, -4);
    }
    lua_remove(L, top + 1);
    if (lua_pcall(L, 0, LUA_MULTRET, 0) != LUA_OK) {
        lua_settop(L, top);
        return ConditionAnswer::eNoAnswer;
    }
    const int count = lua_gettop(L) - top;
    ConditionAnswer answer = count > 0 ? ConditionAnswer::eTrue : ConditionAnswer::eNoAnswer;
    for (int i = top + 1; i <= top + count && answer == ConditionAnswer::eTrue; ++i) {
        const int type = lua_type(L, i);
        if (type == LUA_TNIL || (type == LUA_TBOOLEAN && !lua_toboolean(L, i))) {
            answer = ConditionAnswer::eFalse;
        } else if (type == LUA_TSTRING || type == LUA_TTABLE || type == LUA_TUSERDATA) {
            // A text, or a value whose text form (its __tostring) might read "nil" or "false".
            const String value = ScriptManager::ConvertToString(L, i);
            if (value.IsEquivalentTo("false") || value.IsEquivalentTo("nil")) answer = ConditionAnswer::eFalse;
        }
    }
    lua_settop(L, top);
    return answer;
}

}  // namespace DlgScriptText
