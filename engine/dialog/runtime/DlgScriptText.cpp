#include "dialog/runtime/DlgScriptText.h"

#include <lua.hpp>
#include <set>
#include <string>
#include <unordered_map>

#include "reflection/Console.h"
#include "resource/HandleObjectInfo.h"
#include "resource/ResourceConcreteLocation.h"
#include "resource/ResourceShippedLocations.h"
#include "script/ScriptLimits.h"
#include "script/ScriptManager.h"

namespace {
// The registry reference of the table of compiled conditions (text -> slot, slot -> function) and the
// state it was made in (ScriptManager::GetStateSerial). A new script state has no table yet, which empties
// the table of owners below.
struct DlgConditionTableRef {
    uint64_t mSerial = 0;
    int mRef = LUA_NOREF;
};
DlgConditionTableRef sDlgConditionTable;

// The slot of each holder's text in the current state's table, with the text it was compiled from.
struct DlgCompiledCondition {
    std::string mText;
    int mSlot = 0;
};
std::unordered_map<const void*, DlgCompiledCondition>& DlgConditionOwners() {
    static std::unordered_map<const void*, DlgCompiledCondition> owners;
    return owners;
}
// At most this many holders are remembered; beyond it the table starts again.
constexpr size_t kDlgMaxConditionOwners = 4096;

// Pushes the state's table of compiled conditions, making it (and forgetting every holder) when missing.
// Conditions run for every visibility test, so the table is found by its integer reference.
void DlgPushConditionTable(lua_State* L) {
    const uint64_t serial = ScriptManager::GetStateSerial();
    if (sDlgConditionTable.mSerial == serial && sDlgConditionTable.mRef != LUA_NOREF) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, sDlgConditionTable.mRef);
        if (lua_istable(L, -1)) return;
        lua_pop(L, 1);
    }
    lua_newtable(L);
    lua_pushvalue(L, -1);
    sDlgConditionTable.mRef = luaL_ref(L, LUA_REGISTRYINDEX);
    sDlgConditionTable.mSerial = serial;
    DlgConditionOwners().clear();
}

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

bool IsConditionCompiled(const String& text) {
    lua_State* L = ScriptManager::GetState();
    if (L == nullptr) return false;
    const int top = lua_gettop(L);
    DlgPushConditionTable(L);
    lua_pushlstring(L, text.c_str(), text.size());
    lua_rawget(L, -2);
    const bool compiled = lua_isnumber(L, -1) != 0;
    lua_settop(L, top);
    return compiled;
}

ConditionAnswer RunCondition(const String& text, const void* owner) {
    lua_State* L = ScriptManager::smpExecutingState ? ScriptManager::smpExecutingState : ScriptManager::GetState();
    if (L == nullptr || !lua_checkstack(L, 8)) return ConditionAnswer::eNoAnswer;
    const int top = lua_gettop(L);
    DlgPushConditionTable(L);
    auto& owners = DlgConditionOwners();
    auto known = owner != nullptr ? owners.find(owner) : owners.end();
    if (known != owners.end() && known->second.mText.size() == text.size() &&
        known->second.mText.compare(0, std::string::npos, text.c_str(), text.size()) == 0) {
        lua_rawgeti(L, -1, known->second.mSlot);
    } else {
        // By text: text -> slot, slot -> the compiled chunk.
        lua_pushlstring(L, text.c_str(), text.size());
        lua_rawget(L, -2);
        int slot = lua_isnumber(L, -1) ? static_cast<int>(lua_tointeger(L, -1)) : 0;
        lua_pop(L, 1);
        if (slot == 0) {
            // Source text only, named by itself, as ScriptManager::Execute compiles it.
            const String chunk = PrepareCondition(text);
            if (luaL_loadbufferx(L, chunk.c_str(), chunk.size(), chunk.c_str(), "t") != LUA_OK) {
                lua_settop(L, top);
                return ConditionAnswer::eNoAnswer;
            }
            slot = static_cast<int>(lua_rawlen(L, -2)) + 1;
            lua_rawseti(L, -2, slot);
            lua_pushlstring(L, text.c_str(), text.size());
            lua_pushinteger(L, slot);
            lua_rawset(L, -3);
        }
        if (owner != nullptr) {
            if (owners.size() >= kDlgMaxConditionOwners) owners.clear();
            owners[owner] = DlgCompiledCondition{std::string(text.c_str(), text.size()), slot};
        }
        lua_rawgeti(L, -1, slot);
    }
    lua_remove(L, top + 1);
    bool ran = false;
    {
        const ScriptLimits::Run run(L, false);
        ran = lua_pcall(L, 0, LUA_MULTRET, 0) == LUA_OK;
    }
    if (!ran) {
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
