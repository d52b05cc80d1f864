// Script functions that tell scripts what they run on and which game they are, keep build-version texts,
// read and write values shared between the maker's games, read the frame clocks, time stretches of script
// code, reclaim memory, and end or restart the engine and register its callbacks. All are plain globals of
// the miscellaneous collection.
#include <lua.hpp>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/GameEngine.h"
#include "core/GameEngineEntry.h"
#include "foundation/memory/MacHeap.h"
#include "foundation/Metrics.h"
#include "foundation/PlaybackStateSignal.h"
#include "input/InputMapper.h"
#include "platform/Steam.h"
#include "platform/VHPlatform.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleBase.h"
#include "resource/ObjCacheMgr.h"
#include "resource/ResourcePatchSet.h"
#include "script/LuaFunctionRegistration.h"
#include "script/ScriptEngineFunctions.h"
#include "script/ScriptManager.h"

// Part of the miscellaneous collection (entered with it, see ScriptManager.cpp).
LuaFunctionCollection gLuaCollectionLuaMiscEngine;

namespace {

constinit const Symbol kKeyUsageSessionExecutionTime("Usage Session Execution Time");
// Where a suspend callback given as a function value is kept: the engine calls its suspend callback by
// global name.
constexpr char kSuspendCallbackGlobal[] = "__EngineSuspendCallback";

// The performance mark: taken while the program starts, so the first PerfElapsed measures from there.
uint64_t sPerfMark = TimeStamp::GetCycles();

// ---- Platform queries the platform object answers once it has them; each is called from here only.
String PlatformSystemLanguage() {
    VHPlatform* platform = VHPlatform::Get();
    return platform != nullptr ? platform->GetSystemLanguageString() : String();
}

// The folder of user data for `name`; empty without a platform object.
String PlatformUserLocation(const String& name) {
    VHPlatform* platform = VHPlatform::Get();
    return platform != nullptr ? platform->GetUserLocation(name) : String();
}

void PlatformReset() {
    if (VHPlatform* platform = VHPlatform::Get()) platform->Reset();
}

int32_t ArgInt(lua_State* L, int index) {
    return ScriptManager::NumberToInt32(lua_tonumberx(L, index, nullptr));
}

int PushBool(lua_State* L, bool value) {
    lua_settop(L, 0);
    lua_pushboolean(L, value);
    return 1;
}

// ---- Build, platform and engine state ----------------------------------------------------------------------

int luaIsTrue(lua_State* L) { return PushBool(L, true); }
int luaIsFalse(lua_State* L) { return PushBool(L, false); }
int luaIsSafeMode(lua_State* L) { return PushBool(L, GameEngine::sbSafeMode); }
int luaIsRunningFromCommandLine(lua_State* L) { return PushBool(L, GameEngine::GetRunningFromCommandLine()); }
int luaIsRunningSteam(lua_State* L) { return PushBool(L, SteamPlatform::sbIsLoaded); }

int luaToolModeSet(lua_State* L) { return lua_gettop(L); }

int luaClearNil(lua_State* L) {
    lua_settop(L, 0);
    lua_pushnil(L);
    return 1;
}

int PushText(lua_State* L, const String& text) {
    lua_settop(L, 0);
    lua_pushlstring(L, text.c_str(), text.size());
    return 1;
}

int luaGetExecutable(lua_State* L) { return PushText(L, GameEngine::GetExecutable()); }
int luaGetProjectName(lua_State* L) { return PushText(L, String(GameEngine::GetProjectName())); }

int luaGetPreferences(lua_State* L) {
    lua_settop(L, 0);
    ScriptManager::PushHandle(L, GameEngine::GetPreferencesHandle());
    return lua_gettop(L);
}

int luaGetUserSystemLanguage(lua_State* L) {
    const String language = PlatformSystemLanguage();
    lua_settop(L, 0);
    if (language.empty()) {
        lua_pushnil(L);
    } else {
        lua_pushlstring(L, language.c_str(), language.size());
    }
    return 1;
}

int luaGetDateTimeWii(lua_State* L) { return PushText(L, String()); }

// ---- Game, project and files ----------------------------------------------------------------------------

int luaGameGetName(lua_State* L) {
    lua_settop(L, 0);
    lua_pushstring(L, GameEngine::GetGameName());
    return 1;
}

int luaGameSetName(lua_State* L) {
    GameEngine::SetGameName(ScriptManager::ArgumentText(L, 1).c_str());
    lua_settop(L, 0);
    return 0;
}

int luaGameSetPermitsManualSaves(lua_State* L) {
    GameEngine::mbGamePermitsManualSaves = lua_toboolean(L, 1) != 0;
    lua_settop(L, 0);
    return 0;
}

int luaProjectSetID(lua_State* L) {
    GameEngine::mProjectID = ArgInt(L, 1);
    lua_settop(L, 0);
    return 0;
}

int luaGetSubProjectExists(lua_State* L) {
    const String folder = ScriptManager::ArgumentText(L, 1).DirName();
    return PushBool(L, ResourcePatchSet::FindSet(Symbol(folder.c_str())) != nullptr);
}

int luaGetSynchFSLocation(lua_State* L) {
    String location = PlatformUserLocation(GameEngine::GetExecutable().FileName());
    location += "SyncFs/";
    return PushText(L, location);
}

int luaGameEngine_AddBuildVersionInfo(lua_State* L) {
    String text = ScriptManager::ArgumentText(L, 1);
    text.ReplaceAllOccurrences("episode_number not specified", "101*");
    GameEngine_AddBuildVersionInfo(text.c_str());
    lua_settop(L, 0);
    return 0;
}

int luaGameEngine_GetBuildVersionInfo(lua_State* L) {
    int count = 0;
    const char** texts = GameEngine_GetBuildVersionInfo(&count);
    lua_settop(L, 0);
    lua_createtable(L, count, 0);
    for (int i = 0; i < count; ++i) {
        lua_pushstring(L, texts[i]);
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}

// ---- Values shared between the maker's games -------------------------------------------------------------

int luaRegistryGetValue(lua_State* L) {
    const String key = ScriptManager::ArgumentText(L, 1);
    const String name = ScriptManager::ArgumentText(L, 2);
    String value;
    if (VHPlatform* platform = VHPlatform::Get()) {
        if (!platform->GlobalData_Get(key, name, value)) value = String();
    }
    lua_settop(L, 0);
    ScriptEngineFunctions::PushStoredText(L, value.c_str(), value.size());
    return 1;
}

int luaRegistrySetValue(lua_State* L) {
    const String key = ScriptManager::ArgumentText(L, 1);
    const String name = ScriptManager::ArgumentText(L, 2);
    String value;
    if (lua_type(L, 3) == LUA_TBOOLEAN) {
        value = lua_toboolean(L, 3) ? "true" : "false";
    } else {
        value = ScriptManager::ArgumentText(L, 3);
    }
    if (VHPlatform* platform = VHPlatform::Get()) platform->GlobalData_Set(key, name, value);
    lua_settop(L, 0);
    return 0;
}

// ---- Frames, clocks and time scale -------------------------------------------------------------------------

int PushNumber(lua_State* L, double value) {
    lua_settop(L, 0);
    lua_pushnumber(L, value);
    return 1;
}

int luaGetFrameNumber(lua_State* L) {
    lua_settop(L, 0);
    lua_pushinteger(L, Metrics::mFrameNum);
    return 1;
}

int luaGetFrameTime(lua_State* L) { return PushNumber(L, Metrics::mFrameTime); }
int luaGetAverageFrameTime(lua_State* L) { return PushNumber(L, Metrics::mAverageFrameTime); }
int luaGetTotalTime(lua_State* L) { return PushNumber(L, Metrics::mTotalTime); }
int luaGetTimeScale(lua_State* L) { return PushNumber(L, Metrics::mScale); }

int luaSetTimeScale(lua_State* L) {
    const auto scale = static_cast<float>(lua_tonumberx(L, 1, nullptr));
    // Written so that NaN gives 0 as well.
    Metrics::mScale = scale >= 10.0f ? 10.0f : (scale > 0.0f ? scale : 0.0f);
    PlaybackStateSignal::Raise();
    Metrics::mbReset = true;
    lua_settop(L, 0);
    return 0;
}

int luaEnableControllerTimeCheats(lua_State* L) {
    InputMapper::EnableTimeScaleCheats(lua_toboolean(L, 1) != 0);
    lua_settop(L, 0);
    return 0;
}

double SecondsSince(uint64_t mark, uint64_t now) {
    return static_cast<double>(now - mark) * TimeStamp::SecondsPerCycle();
}

int luaPerfReset(lua_State* L) {
    sPerfMark = TimeStamp::GetCycles();
    return lua_gettop(L);
}

int luaPerfElapsed(lua_State* L) {
    lua_pushnumber(L, SecondsSince(sPerfMark, TimeStamp::GetCycles()));
    return lua_gettop(L);
}

int luaPerfElapsedAndReset(lua_State* L) {
    const uint64_t now = TimeStamp::GetCycles();
    lua_pushnumber(L, SecondsSince(sPerfMark, now));
    sPerfMark = now;
    return lua_gettop(L);
}

// ---- Memory ----------------------------------------------------------------------------------------------

int luaGetHeapSizeMB(lua_State* L) {
    return PushNumber(L, static_cast<double>(MacHeap::GetHeapSize()) * (1.0 / 1048576.0));
}

void ReclaimHeapFromCache(uint32_t bytes) {
    if (ObjCacheMgr* cache = ObjCacheMgr::spGlobalObjCache) cache->ReclaimMemory(bytes, HeapType(-1), nullptr, true);
}

void ReclaimVramFromCache(uint32_t bytes) {
    if (ObjCacheMgr* cache = ObjCacheMgr::spGlobalObjCache) cache->ReclaimVram(bytes, true);
}

ScriptEngineFunctions::ReclaimFunction sReclaimHeap = &ReclaimHeapFromCache;
ScriptEngineFunctions::ReclaimFunction sReclaimVram = &ReclaimVramFromCache;

int luaMemoryReclaimHeap(lua_State* L) {
    sReclaimHeap(ScriptEngineFunctions::ReclaimByteCount(lua_tonumberx(L, 1, nullptr)));
    lua_settop(L, 0);
    return 0;
}

int luaMemoryReclaimVram(lua_State* L) {
    sReclaimVram(ScriptEngineFunctions::ReclaimByteCount(lua_tonumberx(L, 1, nullptr)));
    lua_settop(L, 0);
    return 0;
}

int luaGarbageCollect(lua_State* L) {
    ScriptManager::GarbageCollect(1);
    return lua_gettop(L);
}

int luaUpdateUsagePrefs(lua_State* L) {
    const float total = Metrics::mTotalTime;
    if (PropertySet* prefs = GameEngine::GetPreferences()) prefs->SetKeyValue(kKeyUsageSessionExecutionTime, total);
    return lua_gettop(L);
}

// ---- Ending and restarting ------------------------------------------------------------------------------

int luaEngineQuit(lua_State* L) {
    GameEngine::mbRequestedQuit = true;
    return lua_gettop(L);
}

int luaResetEngine(lua_State* L) {
    GameEngine::SetResetCode(GameEngine::kResetKindEngine, true);
    GameEngine::Reset();
    lua_settop(L, 0);
    return 0;
}

int luaResetSystemHardware(lua_State* L) {
    GameEngine::SetResetCode(GameEngine::kResetKindEngine, true);
    PlatformReset();
    lua_settop(L, 0);
    return 0;
}

int luaGetNeedResetEngine(lua_State* L) { return PushBool(L, GameEngine::GetNeedResetEngine()); }

int luaGetResetCode(lua_State* L) {
    const GameEngine::ResetCode code = GameEngine::GetResetCode();
    lua_settop(L, 0);
    lua_pushinteger(L, (code & 0x20) ? 2 : ((code & 0x40) ? 3 : 1));
    return 1;
}

int luaSetResetUserBit(lua_State* L) {
    GameEngine::SetResetUserBit(ArgInt(L, 1), lua_toboolean(L, 2) != 0);
    lua_settop(L, 0);
    return 0;
}

int luaGetResetUserBit(lua_State* L) { return PushBool(L, GameEngine::GetResetUserBit(ArgInt(L, 1))); }

// ---- Callbacks and hooks -----------------------------------------------------------------------------------

int luaRegisterShutdownCallback(lua_State* L) {
    GameEngine::SetShutdownLuaCallback(ScriptManager::ArgumentText(L, 1));
    lua_settop(L, 0);
    return 0;
}

int luaRegisterSuspendCallback(lua_State* L) {
    String name;
    if (lua_isfunction(L, 1)) {
        lua_pushvalue(L, 1);
        LuaRawSetGlobal(L, kSuspendCallbackGlobal);
        name = kSuspendCallbackGlobal;
    } else if (lua_type(L, 1) == LUA_TSTRING) {
        name = ScriptManager::ArgumentText(L, 1);
        if (!ScriptManager::ExistFunction(name)) name = String();
    }
    GameEngine::SetSuspendLuaCallback(name);
    lua_settop(L, 0);
    return 0;
}

int luaSetDoPostUpdateScriptCall(lua_State* L) {
    GameEngine::SetDoPostUpdateScriptCall(lua_toboolean(L, 1) != 0);
    lua_settop(L, 0);
    return 0;
}

int luaSystemInterruptionEnable(lua_State* L) {
    GameEngine::mbSystemInterruptionsEnabled = lua_toboolean(L, 1) != 0;
    lua_settop(L, 0);
    return 0;
}

// The functions without an effect here.
constexpr lua_CFunction luaMiscClearNothing = ScriptEngineFunctions::ClearStack;

#define VH_MISC(fn, name) LuaFunctionRegObject fn##name##RegObject(gLuaCollectionLuaMiscEngine, fn, #name)

// Build, platform and engine state.
VH_MISC(luaIsTrue, IsEngineMac);
VH_MISC(luaIsFalse, IsEnginePC);
VH_MISC(luaIsFalse, IsEngineWin10);
VH_MISC(luaIsFalse, IsEngineWii);
VH_MISC(luaIsFalse, IsEngineXbox360);
VH_MISC(luaIsFalse, IsEngineXBOne);
VH_MISC(luaIsFalse, IsEnginePS3);
VH_MISC(luaIsFalse, IsEngineIPhone);
VH_MISC(luaIsFalse, IsEngineAndroid);
VH_MISC(luaIsFalse, IsEngineAndroidTV);
VH_MISC(luaIsFalse, IsEngineVita);
VH_MISC(luaIsFalse, IsEnginePS4);
VH_MISC(luaIsFalse, IsEngineWiiU);
VH_MISC(luaIsTrue, IsShipping);
VH_MISC(luaIsFalse, IsToolBuild);
VH_MISC(luaIsFalse, IsToolBuildRaw);
VH_MISC(luaIsFalse, IsEditorMode);
VH_MISC(luaIsFalse, IsRunningFromMaya);
VH_MISC(luaIsSafeMode, IsSafeMode);
VH_MISC(luaIsRunningFromCommandLine, IsRunningFromCommandLine);
VH_MISC(luaIsRunningSteam, IsRunningSteam);
VH_MISC(luaToolModeSet, ToolModeSet);
VH_MISC(luaGetExecutable, GetExecutable);
VH_MISC(luaClearNil, GetInstallPath);
VH_MISC(luaGetProjectName, GetProjectName);
VH_MISC(luaGetPreferences, GetPreferences);
VH_MISC(luaGetUserSystemLanguage, GetUserSystemLanguage);
VH_MISC(luaClearNil, RegionGetGeo);
VH_MISC(luaClearNil, RegionGetLocale);
VH_MISC(luaGetDateTimeWii, GetDateTimeWii);
// Game, project and files.
VH_MISC(luaGameGetName, GameGetName);
VH_MISC(luaGameSetName, GameSetName);
VH_MISC(luaGameSetPermitsManualSaves, GameSetPermitsManualSaves);
VH_MISC(luaProjectSetID, ProjectSetID);
VH_MISC(luaGetSubProjectExists, GetSubProjectExists);
VH_MISC(luaMiscClearNothing, SetSubProject);
VH_MISC(luaGetSynchFSLocation, GetSynchFSLocation);
VH_MISC(luaGameEngine_AddBuildVersionInfo, GameEngine_AddBuildVersionInfo);
VH_MISC(luaGameEngine_GetBuildVersionInfo, GameEngine_GetBuildVersionInfo);
// Shared values.
VH_MISC(luaIsFalse, RegistryKeyExists);
VH_MISC(luaRegistryGetValue, RegistryGetValue);
VH_MISC(luaRegistrySetValue, RegistrySetValue);
// Frames, clocks, memory.
VH_MISC(luaGetFrameNumber, GetFrameNumber);
VH_MISC(luaGetFrameTime, GetFrameTime);
VH_MISC(luaGetAverageFrameTime, GetAverageFrameTime);
VH_MISC(luaGetTotalTime, GetTotalTime);
VH_MISC(luaGetTimeScale, GetTimeScale);
VH_MISC(luaSetTimeScale, SetTimeScale);
VH_MISC(luaMiscClearNothing, DbgSetFixedTimeStep);
VH_MISC(luaMiscClearNothing, DbgSetMinFrameTime);
VH_MISC(luaEnableControllerTimeCheats, EnableControllerTimeCheats);
VH_MISC(luaPerfReset, PerfReset);
VH_MISC(luaPerfElapsed, PerfElapsed);
VH_MISC(luaPerfElapsedAndReset, PerfElapsedAndReset);
VH_MISC(luaGetHeapSizeMB, GetHeapSizeMB);
VH_MISC(luaMemoryReclaimHeap, MemoryReclaimHeap);
VH_MISC(luaMemoryReclaimVram, MemoryReclaimVram);
VH_MISC(luaGarbageCollect, GarbageCollect);
VH_MISC(luaUpdateUsagePrefs, UpdateUsagePrefs);
// Ending, restarting, callbacks, system integration.
VH_MISC(luaEngineQuit, EngineQuit);
VH_MISC(luaResetEngine, ResetEngine);
VH_MISC(luaResetSystemHardware, ResetSystemHardware);
VH_MISC(luaGetNeedResetEngine, GetNeedResetEngine);
VH_MISC(luaGetResetCode, GetResetCode);
VH_MISC(luaSetResetUserBit, SetResetUserBit);
VH_MISC(luaGetResetUserBit, GetResetUserBit);
VH_MISC(luaRegisterShutdownCallback, RegisterShutdownCallback);
VH_MISC(luaRegisterSuspendCallback, RegisterSuspendCallback);
VH_MISC(luaSetDoPostUpdateScriptCall, SetDoPostUpdateScriptCall);
VH_MISC(luaSystemInterruptionEnable, SystemInterruptionEnable);
VH_MISC(luaMiscClearNothing, SetSystemInterruptionDelayTime);
VH_MISC(luaKeepArguments, SetSystemInterruptionDelayTimeToDefault);
VH_MISC(luaMiscClearNothing, SuspendSystemExits);
VH_MISC(luaMiscClearNothing, ActivateSystemHUD);
VH_MISC(luaMiscClearNothing, SystemHUDSetBGTexture);
VH_MISC(luaMiscClearNothing, CanActivateSystemHUD);

#undef VH_MISC

}  // namespace

namespace ScriptEngineFunctions {

int ClearStack(lua_State* L) {
    lua_settop(L, 0);
    return 0;
}

void PushStoredText(lua_State* L, const char* text, size_t length) {
    if (length == 4 && std::memcmp(text, "true", 4) == 0) {
        lua_pushboolean(L, 1);
        return;
    }
    if (length == 5 && std::memcmp(text, "false", 5) == 0) {
        lua_pushboolean(L, 0);
        return;
    }
    bool numeric = true;
    bool point = false;
    for (size_t i = 0; i < length && numeric; ++i) {
        const char c = text[i];
        point = point || c == '.';
        numeric = (c >= '0' && c <= '9') || c == '-' || c == '.';
    }
    if (!numeric) {
        lua_pushlstring(L, text, length);
    } else if (point) {
        lua_pushnumber(L, std::atof(String(text, length).c_str()));
    } else {
        // The text comes from a file other programs write: a number past the int range is clamped
        // rather than converted with undefined result.
        const long long value = std::strtoll(String(text, length).c_str(), nullptr, 10);
        lua_pushinteger(L, static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX)));
    }
}

uint32_t ReclaimByteCount(double megabytes) {
    const int64_t whole = ScriptManager::NumberToInt32(megabytes);
    if (whole <= 0) return 0;
    const int64_t bytes = whole * 1048576;
    return bytes >= 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(bytes);
}

void SetReclaimFunctions(ReclaimFunction heap, ReclaimFunction vram) {
    sReclaimHeap = heap != nullptr ? heap : &ReclaimHeapFromCache;
    sReclaimVram = vram != nullptr ? vram : &ReclaimVramFromCache;
}

uint64_t GetPerfMark() { return sPerfMark; }
void SetPerfMark(uint64_t ticks) { sPerfMark = ticks; }

}  // namespace ScriptEngineFunctions
