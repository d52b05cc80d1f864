#include "dialog/runtime/DlgScriptText.h"

#include <lua.hpp>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>

#include "reflection/Console.h"
#include "resource/HandleObjectInfo.h"
#include "resource/ResourceConcreteLocation.h"
#include "resource/ResourceShippedLocations.h"
#include "script/ScriptLimits.h"
#include "script/ScriptManager.h"

namespace {
// The registry reference of the table of compiled conditions (text -> the registry reference of the chunk
// compiled from it) and the state it was made in (ScriptManager::GetStateSerial). The chunks themselves sit
// in the registry, so that a holder's chunk is pushed with one integer look-up.
struct DlgConditionTableRef {
    uint64_t mSerial = 0;
    int mRef = LUA_NOREF;
};
DlgConditionTableRef sDlgConditionTable;

// Which chunk each holder's text was compiled to, in which script state, with the text it was compiled
// from: a holder found here with the same text runs its chunk without the text being hashed. A cache of
// fixed size indexed by the holder's address (a holder that meets another's entry takes it over and finds
// its chunk by text next time); an entry of an earlier state never matches, since serials only grow.
struct DlgCompiledCondition {
    const void* mpOwner = nullptr;
    uint64_t mSerial = 0;
    int mRef = LUA_NOREF;
    std::string mText;
};
constexpr size_t kDlgConditionCacheBits = 10;
constexpr size_t kDlgConditionCacheSize = size_t(1) << kDlgConditionCacheBits;

DlgCompiledCondition sDlgConditionCache[kDlgConditionCacheSize];

DlgCompiledCondition& DlgConditionCacheEntry(const void* owner) {
    // Fibonacci hashing: the high bits of the product mix every bit of the address.
    const uint64_t mixed = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(owner)) * 0x9E3779B97F4A7C15ull;
    return sDlgConditionCache[static_cast<size_t>(mixed >> (64 - kDlgConditionCacheBits))];
}

// Conditions are short: compared here byte by byte, eight at a time, rather than through a library call.
bool DlgSameText(const std::string& kept, const String& text) {
    const size_t size = text.size();
    if (kept.size() != size) return false;
    const char* a = kept.data();
    const char* b = text.data();
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y) return false;
    }
    for (; i < size; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// Pushes the state's table of compiled conditions, making it when missing.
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
}

// The registry reference of the chunk of `text`, compiled (source text only, named by itself, as
// ScriptManager::Execute compiles it) on first use in this state; LUA_NOREF when it does not compile.
// Leaves the stack as it found it.
int DlgCompileCondition(lua_State* L, const String& text) {
    DlgPushConditionTable(L);
    lua_pushlstring(L, text.c_str(), text.size());
    lua_rawget(L, -2);
    int ref = lua_isnumber(L, -1) ? static_cast<int>(lua_tointeger(L, -1)) : LUA_NOREF;
    lua_pop(L, 1);
    if (ref == LUA_NOREF) {
        const String chunk = DlgScriptText::PrepareCondition(text);
        if (luaL_loadbufferx(L, chunk.c_str(), chunk.size(), chunk.c_str(), "t") == LUA_OK) {
            ref = luaL_ref(L, LUA_REGISTRYINDEX);
            lua_pushlstring(L, text.c_str(), text.size());
            lua_pushinteger(L, ref);
            lua_rawset(L, -3);
        } else {
            lua_pop(L, 1);  // the message
        }
    }
    lua_pop(L, 1);  // the table
    return ref;
}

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
    const uint64_t serial = ScriptManager::GetStateSerial();
    int ref = LUA_NOREF;
    DlgCompiledCondition* entry = owner != nullptr ? &DlgConditionCacheEntry(owner) : nullptr;
    if (entry != nullptr && entry->mpOwner == owner && entry->mSerial == serial && DlgSameText(entry->mText, text)) {
        ref = entry->mRef;
    } else {
        ref = DlgCompileCondition(L, text);
        if (ref == LUA_NOREF) return ConditionAnswer::eNoAnswer;
        if (entry != nullptr) {
            entry->mpOwner = owner;
            entry->mSerial = serial;
            entry->mRef = ref;
            entry->mText.assign(text.data(), text.size());
        }
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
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
