#include "script/ScriptManager.h"

#include <lua.hpp>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "animation/PlaybackController.h"
#include "core/LegacyDialogHooks.h"
#include "core/EngineSteps.h"
#include "core/GameEngine.h"
#include "foundation/Metrics.h"
#include "input/InputMapper.h"
#include "reflection/Console.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleObjectInfo.h"
#include "resource/ObjCacheMgr.h"
#include "resource/ResourceShippedLocations.h"
#include "scene/Cursor.h"
#include "scene/Scene.h"
#include "script/LuaCallback.h"
#include "script/LUAFunction.h"
#include "script/LuaFunctionRegistration.h"
#include "script/LuaHeap.h"
#include "script/LuaReference.h"
#include "script/ScriptFinalizers.h"
#include "script/ScriptLimits.h"
#include "script/ScriptPatterns.h"
#include "script/ScriptLuaEntries.h"
#include "script/ScriptObject.h"
#include "script/ScriptThread.h"
#include "subtitle/Subtitle.h"

VH_DEFINE_ENGINE_TEXTS(ScriptManager)

extern LuaFunctionCollection gLuaCollectionLuaContainer;
extern LuaFunctionCollection gLuaCollectionLuaThread;
extern LuaFunctionCollection gLuaCollectionLuaString;
extern LuaFunctionCollection gLuaCollectiontable;
extern LuaFunctionCollection gLuaCollectionLuaMisc;
extern LuaFunctionCollection gLuaCollectionLuaPropertySet;
extern LuaFunctionCollection gLuaCollectionLuaMath;
extern LuaFunctionCollection gLuaCollectionLuaMetaDescribedObject;
extern LuaFunctionCollection gLuaCollectionLuaEngine;
extern LuaFunctionCollection gLuaCollectionLuaDebug;
extern LuaFunctionCollection gLuaCollectionLuaProfiler;
extern LuaFunctionCollection gLuaCollectionLuaMiscEngine;
extern LuaFunctionCollection gLuaCollectionLuaMiscScreen;
extern LuaFunctionCollection gLuaCollectionLuaMiscWalk;
extern LuaFunctionCollection gLuaCollectionLuaGameLogic;
extern LuaFunctionCollection gLuaCollectionLuaRules;
extern LuaFunctionCollection gLuaCollectionLuaCursor;
extern LuaFunctionCollection gLuaCollectionLuaRollover;
extern LuaFunctionCollection gLuaCollectionLuaScriptLoading;
extern LuaFunctionCollection gLuaCollectionLuaTakeSheet;
extern LuaFunctionCollection gLuaCollectionLuaResource;
extern LuaFunctionCollection gLuaCollectionLuaResourceSet;
extern LuaFunctionCollection gLuaCollectionLuaResourceLocation;
extern LuaFunctionCollection gLuaCollectionLuaInput;
extern LuaFunctionCollection gLuaCollectionLuaPlatform;
extern LuaFunctionCollection gLuaCollectionLuaInstall;
extern LuaFunctionCollection gLuaCollectionLuaToolUI;
extern LuaFunctionCollection gLuaCollectionLuaXbox;
extern LuaFunctionCollection gLuaCollectionLuaSaveLoad;
extern LuaFunctionCollection gLuaCollectionLuaBundle;
extern LuaFunctionCollection gLuaCollectionLuaFile;
extern LuaFunctionCollection gLuaCollectionLuaSQL;
extern LuaFunctionCollection gLuaCollectionLuaAudio;
extern LuaFunctionCollection gLuaCollectionLuaSound;
extern LuaFunctionCollection gLuaCollectionLuaSoundEventSystem;
extern LuaFunctionCollection gLuaCollectionLuaSoundSystem;

namespace {

lua_State* spGlobalState = nullptr;
uint64_t sStateSerial = 0;
// Built before main; its destructor frees the block at the end of the program.
LuaHeap sLuaHeap;

// When collector work was last recorded, in host clock ticks. Taken at the first state rather than
// during static construction, so that it reads whichever clock the program has installed by then.
uint64_t sgGarbageCollectTime = 0;
bool sbGarbageCollectTimeSet = false;

// Registry references of the interned keys, in creation order.
struct InternedKey {
    const char* mpText;
    int mRef;
};
InternedKey sInternedKeys[] = {
    {"__ScriptObject", LUA_NOREF}, {"x", LUA_NOREF},     {"y", LUA_NOREF},     {"z", LUA_NOREF},
    {"w", LUA_NOREF},              {"r", LUA_NOREF},     {"g", LUA_NOREF},     {"b", LUA_NOREF},
    {"a", LUA_NOREF},              {"code", LUA_NOREF},  {"type", LUA_NOREF},  {"controller", LUA_NOREF},
    {"agent", LUA_NOREF},          {"agentName", LUA_NOREF}, {"yaw", LUA_NOREF}, {"pitch", LUA_NOREF},
    {"min", LUA_NOREF},            {"max", LUA_NOREF},
};
constexpr int kKeyX = 1;
constexpr int kKeyY = 2;
constexpr int kKeyZ = 3;

// The script-function collections in the order they are entered into every new state. A collection
// whose bindings live on a floor above has no object here; a slot that nothing fills (a program built
// without that floor) is skipped and named once in the start-up log.
struct CollectionSlot {
    const char* mpName;
    const LuaFunctionCollection* mpCollection;
};
const CollectionSlot kCollections[] = {
    {"table", &gLuaCollectiontable},
    {"LuaActing", nullptr},
    {"LuaAgent", nullptr},
    {"LuaAnimation", nullptr},
    {"LuaAudio", &gLuaCollectionLuaAudio},
    {"LuaEventLog", nullptr},
    {"LuaSound", &gLuaCollectionLuaSound},
    {"LuaSoundSystem", &gLuaCollectionLuaSoundSystem},
    {"LuaSoundEventSystem", &gLuaCollectionLuaSoundEventSystem},
    {"LuaCamera", nullptr},
    {"LuaChore", nullptr},
    {"LuaCursor", &gLuaCollectionLuaCursor},
    {"LuaDialog", nullptr},
    {"LuaInput", &gLuaCollectionLuaInput},
    {"LuaMail", nullptr},
    {"LuaMisc", &gLuaCollectionLuaMisc},
    {"LuaPlaybackController", nullptr},
    {"LuaPropertySet", &gLuaCollectionLuaPropertySet},
    {"LuaResource", &gLuaCollectionLuaResource},
    {"LuaResourceSet", &gLuaCollectionLuaResourceSet},
    {"LuaResourceLocation", &gLuaCollectionLuaResourceLocation},
    {"LuaRollover", &gLuaCollectionLuaRollover},
    {"LuaScene", nullptr},
    {"LuaShader", nullptr},
    {"LuaLanguage", nullptr},
    {"LuaText", nullptr},
    {"LuaThread", &gLuaCollectionLuaThread},
    {"LuaToolUI", &gLuaCollectionLuaToolUI},
    {"LuaWalkBoxes", nullptr},
    {"LuaRender", nullptr},
    {"LuaSubtitle", nullptr},
    {"LuaContainer", &gLuaCollectionLuaContainer},
    {"LuaMesh", nullptr},
    {"LuaGameLogic", &gLuaCollectionLuaGameLogic},
    {"LuaRules", &gLuaCollectionLuaRules},
    {"LuaPath", nullptr},
    {"LuaTexture", nullptr},
    {"LuaDebug", &gLuaCollectionLuaDebug},
    {"LuaSQL", &gLuaCollectionLuaSQL},
    {"LuaMath", &gLuaCollectionLuaMath},
    {"LuaInstall", &gLuaCollectionLuaInstall},
    {"LuaEngine", &gLuaCollectionLuaEngine},
    {"LuaPhysics", nullptr},
    {"LuaPlatform", &gLuaCollectionLuaPlatform},
    {"LuaLocalization", nullptr},
    {"LuaSaveLoad", &gLuaCollectionLuaSaveLoad},
    {"LuaBundle", &gLuaCollectionLuaBundle},
    {"LuaDlg", nullptr},
    {"LuaIdle", nullptr},
    {"LuaString", &gLuaCollectionLuaString},
    {"LuaFile", &gLuaCollectionLuaFile},
    {"LuaParticle", nullptr},
    {"LuaNetworkAPI", nullptr},
    {"LuaMetaDescribedObject", &gLuaCollectionLuaMetaDescribedObject},
    {"LuaOverlay", nullptr},
    {"LuaProfiler", &gLuaCollectionLuaProfiler},
    {"LuaEffect", nullptr},
    {"LuaMaterial", nullptr},
    {"LuaSyncFs", nullptr},
    {"LuaHttp", nullptr},
    {"LuaXbox", &gLuaCollectionLuaXbox},
};
static_assert(sizeof(kCollections) / sizeof(kCollections[0]) == 61);

// The miscellaneous collection spans several binding files. Records join their collection while statics
// are built, and statics of different files are built in no fixed order, so each file keeps its own
// collection object; these are entered right after the "LuaMisc" slot, in this order.
const LuaFunctionCollection* const kMiscParts[] = {
    &gLuaCollectionLuaMiscEngine,
    &gLuaCollectionLuaScriptLoading,
    &gLuaCollectionLuaTakeSheet,
    &gLuaCollectionLuaMiscScreen,
    &gLuaCollectionLuaMiscWalk,
};

// Collections entered besides the fixed table (tests register theirs here); they follow the table.
const LuaFunctionCollection* sExtraCollections[8] = {};

// The part collections installed into slots of the fixed table (the binding floor's files), per slot in
// installation order; they follow the slot's own collection and, for "LuaMisc", its parts.
constexpr size_t kSlotCount = sizeof(kCollections) / sizeof(kCollections[0]);
constexpr size_t kMaxInstalledParts = 8;
const LuaFunctionCollection* sInstalledParts[kSlotCount][kMaxInstalledParts] = {};

bool SlotIsFilled(size_t slot) {
    return kCollections[slot].mpCollection != nullptr || sInstalledParts[slot][0] != nullptr;
}

void LogCollectionLine(const std::string& text) {
    if (ConsoleBase::pgCon)
        Console_Printf("%s\n", text.c_str());
    else
        std::fprintf(stderr, "%s\n", text.c_str());
}

// Script snippets run into every new state. The function chunks are padded the way the game's own
// tools wrote them; the padding changes nothing.
const char* const kSnippets[] = {
    "_vhbCollectGlobals = true;",
    "function vhSetErrorOnGlobalCreation()                                      \n"
    "_vhbCollectGlobals = false;                                                \n"
    "end",
    "function vhAgttemptToWriteReadOnlyTable(t,k,v)                             \n"
    "Print(\"Attemp to write read only value\")                               \n"
    "end",
    "function vhDoSystemFile( file )                                            \n"
    "_vhbCollectGlobals = true;                                                 \n"
    "dofile( file );                                                             \n"
    "end",
    "function math.log10(x) return math.log(x,10) end",
};

void Skip(const char* step, const char* callee) {
    EngineSteps::Hook("ScriptManager", step, callee);
}

double SecondsSince(uint64_t ticks) {
    const uint64_t now = TimeStamp::GetCycles();
    return now > ticks ? static_cast<double>(now - ticks) * TimeStamp::SecondsPerCycle() : 0.0;
}

bool UnderMemoryPressure() {
    return ScriptManager::sLuaInMainHeap >= static_cast<int64_t>(LuaHeap::kBlockSize) ||
           sLuaHeap.GetPercentUsed() >= 0.8f;
}

// ---- Replaced globals ------------------------------------------------------------------------------

int LuaPanic(lua_State* L) {
    const char* text = lua_tostring(L, -1);
    if (ConsoleBase::pgCon) Console_Printf("Lua panic: %s\n", text ? text : "(error object is not a string)");
    return 0;
}

// print: scripts write nothing.
int LuaOutput(lua_State*) {
    return 0;
}

// error: never raises; each text argument marks the console's current line as a script error.
int LuaAlert(lua_State* L) {
    const int count = lua_gettop(L);
    for (int i = 1; i <= count; ++i) {
        if (lua_type(L, i) == LUA_TSTRING) ConsoleBase::SetTags(0, "ScriptError");
    }
    return 0;
}

int traceback_disabled(lua_State* L) {
    lua_pushstring(L, "");
    return 1;
}

// math.random on the engine generator. The width of a range is computed in 64 bits, so no range can
// make it wrap or reach zero; a width of 0 or one wider than the generator's output takes the output
// unchanged.
int LuaRandom(lua_State* L) {
    const uint32_t x = ScriptManager::sRand.Xor128();
    constexpr uint64_t kOutputRange = uint64_t{1} << 32;
    auto pick = [x](uint64_t width) -> uint64_t {
        return width == 0 || width > kOutputRange ? x : x % width;
    };
    switch (lua_gettop(L)) {
        case 0:
            lua_pushnumber(L, static_cast<lua_Number>(x) * (1.0 / 4294967296.0));
            return 1;
        case 1: {
            const lua_Integer n = luaL_checkinteger(L, 1);
            luaL_argcheck(L, n > 0, 1, "interval is empty");
            lua_pushnumber(L, static_cast<lua_Number>(pick(static_cast<uint64_t>(n))) + 1.0);
            return 1;
        }
        case 2: {
            const lua_Integer m = luaL_checkinteger(L, 1);
            const lua_Integer n = luaL_checkinteger(L, 2);
            luaL_argcheck(L, m <= n, 2, "interval is empty");
            const uint64_t width = static_cast<uint64_t>(n) - static_cast<uint64_t>(m) + 1;
            lua_pushnumber(L, static_cast<lua_Number>(m) + static_cast<lua_Number>(pick(width)));
            return 1;
        }
        default:
            return luaL_error(L, "wrong number of arguments");
    }
}

int LuaRandomSeed(lua_State* L) {
    const lua_Unsigned seed = luaL_checkunsigned(L, 1);
    if (seed != 0) {
        ScriptManager::sRand.SetSeeds(static_cast<uint32_t>(seed), 0, 0, 0);
    } else {
        ScriptManager::sRand = Random::RandomNumberGenerator();
    }
    return 0;
}

// Lua's load, text only: compiled chunks reach the state only through the resource loader.
// The environment argument keeps its presence: Lua sets a chunk's environment only when one is passed.
int LuaLoadTextOnly(lua_State* L) {
    if (lua_gettop(L) < 3) lua_settop(L, 3);
    lua_pushstring(L, "t");
    lua_replace(L, 3);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

// The state is built with raw reads and writes only: nothing here can run a metamethod.
void RawGetField(lua_State* L, int table, const char* field) {
    table = lua_absindex(L, table);
    lua_pushstring(L, field);
    lua_rawget(L, table);
}

// Sets table[field] (raw) to the value on top of L and pops that value.
void RawSetField(lua_State* L, int table, const char* field) {
    table = lua_absindex(L, table);
    lua_pushstring(L, field);
    lua_insert(L, -2);
    lua_rawset(L, table);
}

void SetField(lua_State* L, const char* table, const char* field, lua_CFunction function) {
    LuaRawGetGlobal(L, table);
    lua_pushcfunction(L, function);
    RawSetField(L, -2, field);
    lua_pop(L, 1);
}

void SetGlobal(lua_State* L, const char* name, lua_CFunction function) {
    lua_pushcfunction(L, function);
    LuaRawSetGlobal(L, name);
}

// Copies table[from] to target[to] (target null: a global).
void Alias(lua_State* L, const char* table, const char* from, const char* targetTable, const char* to) {
    LuaRawGetGlobal(L, table);
    RawGetField(L, -1, from);
    if (targetTable) {
        LuaRawGetGlobal(L, targetTable);
        lua_insert(L, -2);
        RawSetField(L, -2, to);
        lua_pop(L, 2);
    } else {
        LuaRawSetGlobal(L, to);
        lua_pop(L, 1);
    }
}

// Removes every field of the global library table except those named.
void KeepOnly(lua_State* L, const char* table, std::initializer_list<const char*> kept) {
    LuaRawGetGlobal(L, table);
    const int library = lua_gettop(L);
    if (!lua_istable(L, library)) {
        lua_pop(L, 1);
        return;
    }
    // Clearing fields during a traversal is allowed; a key is removed after lua_next has moved past it.
    lua_pushnil(L);
    while (lua_next(L, library)) {
        lua_pop(L, 1);
        bool keep = false;
        if (lua_type(L, -1) == LUA_TSTRING)
            for (const char* name : kept) keep = keep || std::strcmp(lua_tostring(L, -1), name) == 0;
        if (!keep) {
            lua_pushvalue(L, -1);
            lua_pushnil(L);
            lua_rawset(L, library);
        }
    }
    lua_pop(L, 1);
}

// The standard libraries a game script gets. A game folder may come from anyone (a mod, a download, a
// damaged install), and enciphering proves no origin, so scripts reach files, programs and native code
// only through the engine's own script functions:
// - io is never opened;
// - os keeps its clock and calendar functions (no programs, files, environment, locale or exit);
// - package keeps the module tables and the engine's searcher alone (InstallGlobals): no loadlib, no
//   C searchers, no searchpath (which probes the file system);
// - debug keeps traceback (which the engine replaces, InstallGlobals): nothing that reads or rewrites
//   locals, upvalues, metatables of other values, the registry or hooks;
// - dofile, loadfile and require read only shipped scripts through the engine's loader, and load and
//   loadstring compile text only (InstallGlobals).
void OpenSafeLibraries(lua_State* L) {
    const luaL_Reg libraries[] = {
        {"_G", luaopen_base},
        {LUA_LOADLIBNAME, luaopen_package},
        {LUA_COLIBNAME, luaopen_coroutine},
        {LUA_TABLIBNAME, luaopen_table},
        {LUA_OSLIBNAME, luaopen_os},
        {LUA_STRLIBNAME, luaopen_string},
        {LUA_BITLIBNAME, luaopen_bit32},
        {LUA_MATHLIBNAME, luaopen_math},
        {LUA_DBLIBNAME, luaopen_debug},
    };
    for (const luaL_Reg& library : libraries) {
        luaL_requiref(L, library.name, library.func, 1);
        lua_pop(L, 1);
    }
    KeepOnly(L, LUA_OSLIBNAME, {"time", "clock", "date", "difftime"});
    KeepOnly(L, LUA_DBLIBNAME, {"traceback"});
    KeepOnly(L, LUA_LOADLIBNAME, {"loaded", "preload", "searchers", "config", "path", "seeall"});
}

void InstallGlobals(lua_State* L) {
    // Lua's load becomes text-only before loadstring is made its alias.
    LuaRawGetGlobal(L, "load");
    lua_pushcclosure(L, &ScriptLimits::Entered<&LuaLoadTextOnly>, 1);
    LuaRawSetGlobal(L, "load");

    // The engine's pattern matching, which the time budget can stop, before gfind is made gmatch's alias.
    ScriptPatterns::Install(L);
    Alias(L, "string", "gmatch", "string", "gfind");
    Alias(L, "math", "fmod", "math", "mod");
    Alias(L, "table", "unpack", nullptr, "unpack");
    LuaRawGetGlobal(L, "load");
    LuaRawSetGlobal(L, "loadstring");

    // package.searchers: Lua's preload searcher (functions a script put into package.preload, already
    // loaded values), then the resource searcher; Lua's file and native-library searchers go.
    LuaRawGetGlobal(L, LUA_LOADLIBNAME);
    RawGetField(L, -1, "searchers");
    lua_rawgeti(L, -1, 1);
    const bool havePreload = lua_iscfunction(L, -1);
    lua_insert(L, -2);
    for (int i = 1;; ++i) {
        lua_rawgeti(L, -1, i);
        const bool end = lua_isnil(L, -1);
        lua_pop(L, 1);
        if (end) break;
        lua_pushnil(L);
        lua_rawseti(L, -2, i);
    }
    int slot = 1;
    if (havePreload) {
        lua_pushvalue(L, -2);
        lua_rawseti(L, -2, slot++);
    }
    lua_pushcfunction(L, &ScriptLimits::Entered<&searcher_VHG>);
    lua_rawseti(L, -2, slot);
    lua_pop(L, 3);

    // The engine's own library functions are entered through the script limits' door, as every script
    // function of the engine is (ScriptLimits::Entered).
    SetField(L, LUA_DBLIBNAME, "traceback", &ScriptLimits::Entered<&traceback_disabled>);
    SetGlobal(L, "dofile", &ScriptLimits::Entered<&dofile_VHG>);
    SetGlobal(L, "loadfile", &ScriptLimits::Entered<&loadfile_VHG>);
    SetGlobal(L, "print", &ScriptLimits::Entered<&LuaOutput>);
    SetGlobal(L, "error", &ScriptLimits::Entered<&LuaAlert>);
    SetGlobal(L, "xpcall", &ScriptLimits::Entered<&ScriptLimits::Xpcall>);
    SetField(L, LUA_MATHLIBNAME, "random", &ScriptLimits::Entered<&LuaRandom>);
    SetField(L, LUA_MATHLIBNAME, "randomseed", &ScriptLimits::Entered<&LuaRandomSeed>);
}

void RegisterCollections() {
    for (size_t slot = 0; slot < kSlotCount; ++slot)
        if (!SlotIsFilled(slot)) Skip("11", kCollections[slot].mpName);
    // Every name is entered once: a second record of the same name would silently replace the first.
    // Each duplicate is reported and the first record keeps the name.
    for (const String& duplicate : ScriptManager::FindDuplicateFunctionNames()) {
        if (ConsoleBase::pgCon)
            Console_Printf("script function registered twice: %s\n", duplicate.c_str());
        else
            std::fprintf(stderr, "script function registered twice: %s\n", duplicate.c_str());
    }
    std::set<std::pair<std::string, std::string>> entered;
    for (const ScriptManager::RegisteredCollection& collection : ScriptManager::GetRegisteredCollections()) {
        const char* table = collection.mpCollection->mpTableName;
        for (const LuaFunctionRegObject* record = collection.mpCollection->mpFirst; record; record = record->mpNext)
            if (entered.emplace(table ? table : "", record->mpName).second) record->Register(table);
    }
}

void CreateInternedKeys(lua_State* L) {
    for (InternedKey& key : sInternedKeys) {
        lua_pushstring(L, key.mpText);
        key.mRef = luaL_ref(L, LUA_REGISTRYINDEX);
    }
}

void ReleaseInternedKeys(lua_State* L) {
    for (InternedKey& key : sInternedKeys) {
        luaL_unref(L, LUA_REGISTRYINDEX, key.mRef);
        key.mRef = LUA_NOREF;
    }
}

void RunSnippets(lua_State* L) {
    for (const char* snippet : kSnippets) {
        if (luaL_loadstring(L, snippet) == LUA_OK) ScriptManager::VHPCall(L, 0, LUA_MULTRET);
    }
}

// A text preference, or the empty text.
String PreferenceText(const Symbol& key) {
    String text;
    if (PropertySet* prefs = GameEngine::GetPreferences()) prefs->GetKeyValue(key, text);
    return text;
}

bool ShippedScriptExists(const String& name) {
    const ResourceAddress address = ResourceAddress::FromDataName(name);
    return address.mKind != ResourceAddress::kEmpty && ResourceShippedLocations::Locate(name) != nullptr;
}

}  // namespace

lua_State* ScriptManager::GetState() {
    return spGlobalState;
}

LuaHeap& ScriptManager::GetLuaHeap() {
    return sLuaHeap;
}

void ScriptManager::ShutdownHeap() {
    // The state's small blocks live in the heap: the state goes first.
    if (spGlobalState) Shutdown();
    sLuaHeap.Shutdown();
}

void ScriptManager::PushKey(lua_State* L, Key key) {
    lua_checkstack(L, 1);
    lua_rawgeti(L, LUA_REGISTRYINDEX, sInternedKeys[key].mRef);
}

void ScriptManager::PushScriptObjectKey(lua_State* L) {
    lua_checkstack(L, 1);
    lua_rawgeti(L, LUA_REGISTRYINDEX, sInternedKeys[0].mRef);
}

int ScriptManager::GetRefX() {
    return sInternedKeys[kKeyX].mRef;
}
int ScriptManager::GetRefY() {
    return sInternedKeys[kKeyY].mRef;
}
int ScriptManager::GetRefZ() {
    return sInternedKeys[kKeyZ].mRef;
}

uint64_t ScriptManager::GetStateSerial() {
    return sStateSerial;
}

bool ScriptManager::AddExtraCollection(const LuaFunctionCollection* collection) {
    for (const LuaFunctionCollection*& slot : sExtraCollections) {
        if (slot == collection) return true;
        if (!slot) {
            slot = collection;
            return true;
        }
    }
    return false;
}

void ScriptManager::RemoveExtraCollection(const LuaFunctionCollection* collection) {
    for (const LuaFunctionCollection*& slot : sExtraCollections)
        if (slot == collection) slot = nullptr;
}

bool ScriptManager::InstallCollection(const char* slotName, const LuaFunctionCollection* collection) {
    const char* name = slotName ? slotName : "";
    for (size_t slot = 0; slot < kSlotCount; ++slot) {
        if (std::strcmp(kCollections[slot].mpName, name) != 0) continue;
        if (collection == nullptr) return false;
        for (const LuaFunctionCollection*& part : sInstalledParts[slot]) {
            if (part == collection) return true;
            if (!part) {
                part = collection;
                return true;
            }
        }
        LogCollectionLine(std::string("script collection slot ") + name + " is full");
        return false;
    }
    LogCollectionLine(std::string("no script collection slot is named \"") + name + "\"");
    return false;
}

void ScriptManager::UninstallCollection(const LuaFunctionCollection* collection) {
    for (auto& parts : sInstalledParts) {
        size_t kept = 0;
        for (const LuaFunctionCollection* part : parts)
            if (part && part != collection) parts[kept++] = part;
        while (kept < kMaxInstalledParts) parts[kept++] = nullptr;
    }
}

std::vector<ScriptManager::RegisteredCollection> ScriptManager::GetRegisteredCollections() {
    std::vector<RegisteredCollection> collections;
    for (size_t index = 0; index < kSlotCount; ++index) {
        const CollectionSlot& slot = kCollections[index];
        if (slot.mpCollection) collections.push_back({slot.mpName, slot.mpCollection});
        if (slot.mpCollection == &gLuaCollectionLuaMisc)
            for (const LuaFunctionCollection* part : kMiscParts) collections.push_back({slot.mpName, part});
        for (const LuaFunctionCollection* part : sInstalledParts[index])
            if (part) collections.push_back({slot.mpName, part});
    }
    for (const LuaFunctionCollection* collection : sExtraCollections)
        if (collection) collections.push_back({"(extra)", collection});
    return collections;
}

std::vector<String> ScriptManager::FindDuplicateFunctionNames() {
    // (table, name) -> the slot name of the collection that entered it first.
    std::map<std::pair<std::string, std::string>, const char*> owners;
    std::vector<String> duplicates;
    for (const RegisteredCollection& collection : GetRegisteredCollections()) {
        const char* table = collection.mpCollection->mpTableName;
        for (const LuaFunctionRegObject* record = collection.mpCollection->mpFirst; record; record = record->mpNext) {
            const auto [at, first] = owners.emplace(std::make_pair(table ? table : "", record->mpName), collection.mpName);
            if (first) continue;
            std::string text = table ? std::string(table) + "." + record->mpName : std::string(record->mpName);
            text += std::string(" (") + at->second + " and " + collection.mpName + ")";
            duplicates.emplace_back(text.c_str());
        }
    }
    return duplicates;
}

namespace {

// The object cache is deleting a resource: the tables bound to its record, to its object and to anything
// inside the object let go of them first.
void UnbindDeletedResource(HandleObjectInfo* info) {
    if (void* object = info->mpObject.load()) ScriptObject::UnbindValue(object, info->mpClassDescription);
    ScriptObject::UnbindValue(info, MetaClassDescription_Typed<HandleObjectInfo>::GetMetaClassDescription());
}

// Script tables live on the thread that runs the state; property sets built and dropped on other threads
// (loaders, jobs) hold no values a table is bound to, and must not touch the record index.
thread_local bool tlbScriptThread = false;

// A property-set key's value is about to be destroyed or overwritten: its tables let go of it.
void UnbindGoingPropertyValue(void* value, const MetaClassDescription* type) {
    if (!tlbScriptThread || ScriptObject::Index().empty()) return;
    ScriptObject::UnbindValue(value, type);
}

// A script-locked controller about to be deleted: the tables bound to it let go (which runs its script
// unlock) and are left to the collector.
void UnbindDyingController(PlaybackController* controller) {
    ScriptObject::UnbindValue(controller, MetaClassDescription_Typed<PlaybackController>::GetMetaClassDescription());
}

}  // namespace

void ScriptManager::Initialize(bool runSystemScript, bool loadEngineScript) {
    Shutdown();
    sLuaHeap.Initialize();
    LUAFunction::InstallHooks();
    PlaybackController::spUnbindScriptObject = &UnbindDyingController;
    if (!sbGarbageCollectTimeSet) {
        sgGarbageCollectTime = TimeStamp::GetCycles();
        sbGarbageCollectTimeSet = true;
    }

    lua_State* L = lua_newstate(LuaReallocFunc, nullptr);
    if (!L) {
        if (ConsoleBase::pgCon) Console_Printf("Script state could not be created\n");
        return;
    }
    spGlobalState = L;
    ++sStateSerial;
    ScriptLimits::ReadPreferences();
    ScriptLimits::Attach(L);
    lua_gc(L, LUA_GCSETPAUSE, 100);
    lua_gc(L, LUA_GCSETSTEPMUL, 400);
    lua_atpanic(L, LuaPanic);
    OpenSafeLibraries(L);
    ScriptLimits::NoteLibraries(L);
    InstallGlobals(L);
    ScriptFinalizers::Attach(L);
    RegisterCollections();
    CreateInternedKeys(L);
    LuaReference::ScriptManagerInitialize(L);
    RunSnippets(L);
    CreateScriptObjectMetatables(L);
    CreateValueMetatables(L);
    ScriptThread::Attach(L);
    lua_settop(L, 0);
    ScriptObject::Init();
    ObjCacheMgr::spDeleteHook.store(&UnbindDeletedResource, std::memory_order_release);
    ObjCacheMgr::spScriptGarbageCollect = &ScriptManager::GarbageCollect;
    tlbScriptThread = true;
    PropertySet::spValueGoingHook.store(&UnbindGoingPropertyValue, std::memory_order_release);
    smpExecutingState = nullptr;

    lua_pushboolean(L, smLoadFileFromLoadGame);
    LuaRawSetGlobal(L, "loaded");
    smLoadFileFromLoadGame = false;
    // The scene system's opened-from-tool flag, published once.
    EngineSteps::Built("ScriptManager", "18", "Scene::OpenedFromTool");
    lua_pushboolean(L, Scene::smOpenedFromTool);
    LuaRawSetGlobal(L, "sceneOpenedFromTool");
    Scene::smOpenedFromTool = false;

    if (loadEngineScript) SetEngineScript();
    if (runSystemScript) SetSystemScript();
}

void ScriptManager::Shutdown() {
    LuaCallback::Shutdown();
    EngineSteps::Built("ScriptManager", "1", "Subtitle::Shutdown");
    Subtitle::Shutdown();
    if (sLegacyDialogHooks.mpClearScriptCallbacks != nullptr) {
        EngineSteps::Built("ScriptManager", "1", "DialogUI::ClearScriptCallbacks");
        sLegacyDialogHooks.mpClearScriptCallbacks();
    } else {
        Skip("1", "DialogUI::ClearScriptCallbacks");
    }
    Execute(String("InputMapperDeactivateAll()"));
    InputMapper::ClearLuaReferences();
    LUAFunction::ClearLuaFunctions();
    // The subtitles' script callbacks hold script functions: they go before the state closes.
    Subtitle::ClearScriptCallbacks();
    EngineSteps::Built("ScriptManager", "3", "Cursor::ReleaseCursorCallbacks");
    Cursor::ReleaseCursorCallbacks();
    DeleteAllScriptObjects();
    // Controllers that only scripts held go with their tables, and again with the threads that waited on them.
    PlaybackController::GarbageCollect();
    ScriptThread::KillAll(spGlobalState);
    PlaybackController::GarbageCollect();

    if (lua_State* L = spGlobalState) {
        ScriptThread::Detach(L);
        ReleaseInternedKeys(L);
        ReleaseScriptObjectMetatables(L);
        for (int ref : sOnAgentCreateFuncId) luaL_unref(L, LUA_REGISTRYINDEX, ref);
        sOnAgentCreateFuncId.clear();
        LuaReference::ScriptManagerShutdown(L);
        ScriptFinalizers::Close(L);
        spGlobalState = nullptr;
    }
    ScriptThread::KillAll(nullptr);
    smpExecutingState = nullptr;
    DeleteGarbageCollectedScriptObjects();
    PlaybackController::GarbageCollect();
    ObjCacheMgr::spDeleteHook.store(nullptr, std::memory_order_release);
    ObjCacheMgr::spScriptGarbageCollect = nullptr;
    PropertySet::spValueGoingHook.store(nullptr, std::memory_order_release);
    tlbScriptThread = false;
    // The close's runs were the last frame's; a new state counts frames from its first update.
    ScriptLimits::EndFrames();
}

void ScriptManager::Load(const String& name, bool fromLoadGame) {
    smLoadFile = name;
    smLoadFileFromLoadGame = fromLoadGame;
}

void ScriptManager::Update(float) {
    // The frame's scripts share one time budget, from this update to the next (ScriptLimits).
    ScriptLimits::NewFrame();
    GarbageCollect(0);
    ScriptObject::Update();
    if (spGlobalState) {
        LuaCallback::CallQueued(spGlobalState);
        ScriptFinalizers::RunQueued(spGlobalState);
    }
    if (!smLoadFile.empty()) {
        const String name = smLoadFile;
        smLoadFile = String();
        Skip("Update 4", "EventLogUploader::ProcessEventLogs");
        Initialize(true, true);
        DoLoad(name);
    } else if (!spGlobalState) {
        Initialize(true, true);
    }
    ScriptThread::Update(spGlobalState);
}

void ScriptManager::GarbageCollect(int mode) {
    lua_State* L = spGlobalState;
    if (!L) return;
    if (mode == 1) {
        lua_gc(L, LUA_GCCOLLECT, 0);
        sgGarbageCollectTime = TimeStamp::GetCycles();
        return;
    }
    if (!UnderMemoryPressure() || SecondsSince(sgGarbageCollectTime) <= 1.0 / 3.0) return;
    const uint64_t start = TimeStamp::GetCycles();
    ++smPressureCollections;
    while (SecondsSince(start) < 1.0 / 30.0) {
        if (lua_gc(L, LUA_GCSTEP, 1) == 1 || !UnderMemoryPressure()) break;
    }
    sgGarbageCollectTime = TimeStamp::GetCycles();
}

void ScriptManager::SetEngineScript() {
    const String text = PreferenceText(kPropKeyLuaEngineScript);
    if (!text.empty() && ShippedScriptExists(text)) DoLoad(text);
}

void ScriptManager::SetSystemScript() {
    lua_State* L = spGlobalState;
    if (!L) return;
    {
        const String text = PreferenceText(kPropKeyLuaSystemScript);
        if (text.empty() || !ShippedScriptExists(text)) return;
        LuaRawGetGlobal(L, "vhDoSystemFile");
        lua_pushlstring(L, text.c_str(), text.size());
    }
    const ScriptLimits::Run run(L, false);
    if (lua_pcall(L, 1, 0, 0) != LUA_OK) lua_pop(L, 1);
}

void ScriptManager::SetProjectScript() {
    PropertySet* prefs = GameEngine::GetPreferences();
    if (!prefs || !prefs->ExistKey(kPropKeyLuaProjectScript, true)) return;
    const String text = PreferenceText(kPropKeyLuaProjectScript);
    Initialize(false, true);
    if (!text.empty()) DoLoad(text);
}

void LuaRawGetGlobal(lua_State* L, const char* name) {
    lua_pushglobaltable(L);
    lua_pushstring(L, name);
    lua_rawget(L, -2);
    lua_remove(L, -2);
}

void LuaRawSetGlobal(lua_State* L, const char* name) {
    lua_pushglobaltable(L);
    lua_pushstring(L, name);
    lua_pushvalue(L, -3);
    lua_rawset(L, -3);
    lua_pop(L, 2);
}

bool LuaIsNil(lua_State* L, int index) {
    return lua_type(L, index) == LUA_TNIL;
}

bool LuaIsString(lua_State* L, int index) {
    return lua_isstring(L, index) != 0;
}

const char* LuaToString(lua_State* L, int index) {
    return lua_tolstring(L, index, nullptr);
}
