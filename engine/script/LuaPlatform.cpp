// Script functions over the platform object: system, machine and user facts, the network, URLs and the
// store, the sign-in and text boxes, data shared between the maker's games, the external user space,
// statistics and achievements, play-session reports, and the features of other platforms that answer
// with fixed values here.
#include <lua.hpp>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "containers/DCArray.h"
#include "foundation/EventLogger.h"
#include "foundation/Metrics.h"
#include "platform/VHPlatform.h"
#include "render/RenderDevice.h"
#include "resource/ResourceDirectory.h"
#include "script/LuaFunctionRegistration.h"
#include "script/LuaReference.h"
#include "script/ScriptManager.h"
#include "script/ScriptThread.h"

LuaFunctionCollection gLuaCollectionLuaPlatform;

namespace {

VHPlatform* Platform() { return VHPlatform::smInstance; }

int PlatformPushText(lua_State* L, const String& text) {
    lua_pushlstring(L, text.c_str(), text.size());
    return lua_gettop(L);
}

int PlatformPushBool(lua_State* L, bool value) {
    lua_pushboolean(L, value);
    return lua_gettop(L);
}

// The end of a call that hands the calling script thread to the platform: when the platform left the
// thread sleeping, the call yields and the platform's wake supplies its results; otherwise it returns
// what is on the stack.
int FinishPlatformWait(lua_State* L, ScriptThread* thread) {
    if (thread != nullptr && thread->GetCoroutine() == L && (thread->GetFlags() & ScriptThread::eWaitFlags) != 0)
        return thread->YieldNow(L);
    return lua_gettop(L);
}

// ---- State and information ---------------------------------------------------------------------------------

int luaStartExternalPlatforms(lua_State* L) {
    lua_settop(L, 0);
    if (VHPlatform* platform = Platform()) platform->StartExternalPlatforms();
    return 0;
}

// A yes-or-no question to the platform; false without one.
template <bool (*Ask)(VHPlatform&)>
int AskPlatform(lua_State* L) {
    lua_settop(L, 0);
    VHPlatform* platform = Platform();
    return PlatformPushBool(L, platform != nullptr && Ask(*platform));
}
bool AskRunningFromPack(VHPlatform& p) { return p.IsRunningFromPack(); }
bool AskNetworkAvailable(VHPlatform& p) { return p.IsNetworkAvailable(); }
bool AskTitleUpdate(VHPlatform& p) { return p.IsTitleUpdateRequired(); }
bool AskSystemUpdate(VHPlatform& p) { return p.IsSystemUpdateRequired(); }
bool AskUserSignedIn(VHPlatform& p) { return p.IsUserSignedIn(); }
bool AskUserSpaceAvailable(VHPlatform& p) { return p.IsUserSpaceAvailable(); }
bool AskAgeRestricted(VHPlatform& p) { return p.GetAgeRestriction() != 0; }
bool AskDiscBootGame(VHPlatform& p) { return p.IsDiscBootGame(); }

// A text from the platform; empty without one.
template <String (*Ask)(VHPlatform&)>
int AskPlatformText(lua_State* L) {
    lua_settop(L, 0);
    VHPlatform* platform = Platform();
    return PlatformPushText(L, platform != nullptr ? Ask(*platform) : String());
}
String AskMachineID(VHPlatform& p) { return p.GetMachineID(); }
String AskRegion(VHPlatform& p) { return p.GetRegion(); }
String AskUserID(VHPlatform& p) { return p.GetUserID(); }
String AskOSString(VHPlatform& p) { return p.GetOSString(); }
String AskDeviceType(VHPlatform& p) {
    SystemInformation info;
    p.GetSystemInformation(info);
    return info.mDeviceType;
}
String AskDeviceModel(VHPlatform& p) {
    SystemInformation info;
    p.GetSystemInformation(info);
    return info.mDeviceModel;
}
String AskDeviceName(VHPlatform& p) {
    SystemInformation info;
    p.GetSystemInformation(info);
    return info.mDeviceName;
}

int luaPlatformGetFreeDiskSpace(lua_State* L) {
    lua_settop(L, 0);
    VHPlatform* platform = Platform();
    lua_pushnumber(L, static_cast<lua_Number>(platform != nullptr ? platform->GetFreeDiskSpace() : 0));
    return lua_gettop(L);
}

// The quality level of a GPU class: unknown classes and the low-end desktop class both count as level 2.
int GPUQualityOfClass(int gpuClass) {
    if (gpuClass <= 0) return 2;
    if (gpuClass <= 9) return 0;
    if (gpuClass <= 18) return 1;
    if (gpuClass <= 25) return 2;
    if (gpuClass <= 27) return 3;
    if (gpuClass == 28) return 2;
    if (gpuClass == 29) return 3;
    return 4;
}

int luaPlatformGetGPUQuality(lua_State* L) {
    lua_settop(L, 0);
    lua_pushinteger(L, GPUQualityOfClass(RenderDevice::sRenderGPUType));
    return lua_gettop(L);
}

int luaPlatformGetShowNetworkDisconnectMessage(lua_State* L) {
    lua_settop(L, 0);
    return PlatformPushBool(L, VHPlatform::GetShowNetworkDisconnectMessage());
}

int luaPlatformSetShowNetworkDisconnectMessage(lua_State* L) {
    const bool show = lua_toboolean(L, 1) != 0;
    lua_settop(L, 0);
    VHPlatform::SetShowNetworkDisconnectMessage(show);
    return 0;
}

// ---- Requests that may make the caller wait ----------------------------------------------------------------

int luaPlatformRequestSignIn(lua_State* L) {
    const bool request = lua_toboolean(L, 1) != 0;
    lua_settop(L, 0);
    ScriptThread* thread = ScriptThread::GetThread(L);
    if (VHPlatform* platform = Platform()) platform->SetRequestSignIn(request, Ptr<ScriptThread>(thread));
    return FinishPlatformWait(L, thread);
}

int luaPlatformOpenAccountPickerUI(lua_State* L) {
    lua_settop(L, 0);
    ScriptThread* thread = ScriptThread::GetThread(L);
    if (VHPlatform* platform = Platform()) platform->OpenAccountPickerUI(Ptr<ScriptThread>(thread));
    return FinishPlatformWait(L, thread);
}

int luaPlatformOpenHelpUI(lua_State* L) {
    lua_settop(L, 0);
    ScriptThread* thread = ScriptThread::GetThread(L);
    if (VHPlatform* platform = Platform()) platform->OpenHelpUI();
    return FinishPlatformWait(L, thread);
}

// ---- URLs, store page and presence -------------------------------------------------------------------------

// The platform opens the address without a shell and only for web schemes (docs/linux.md); the text is
// never part of a command line.
int luaPlatformOpenURL(lua_State* L) {
    const String url = ScriptManager::ArgumentText(L, 1);
    lua_settop(L, 0);
    EventLogger::BeginEvent(__FILE__, __LINE__);
    EventLogger::AddEventData(Symbol("Platform Open URL"), Symbol(url), eEventSeverity(10), EventDataUpdateType(0));
    EventLogger::AddEventData(Symbol("Time"), static_cast<int64_t>(Metrics::mTotalTime), eEventSeverity(10),
                              EventDataUpdateType(2));
    EventLogger::EndEvent();
    if (VHPlatform* platform = Platform()) platform->OpenURL(url);
    return 0;
}

int luaPlatformOpenStore(lua_State* L) {
    const String store = ScriptManager::ArgumentText(L, 1);
    lua_settop(L, 0);
    if (VHPlatform* platform = Platform()) platform->OpenStore(store);
    return 0;
}

int luaPlatformSetUserContext(lua_State* L) {
    const String key = ScriptManager::ArgumentText(L, 1);
    const String value = ScriptManager::ArgumentText(L, 2);
    lua_settop(L, 0);
    if (VHPlatform* platform = Platform()) platform->SetUserContext(key, value);
    return 0;
}

// ---- Dialog boxes ------------------------------------------------------------------------------------------

// A box that stays up across frames: the calling script thread waits for it to close while the frame loop
// goes on. Each update asks the platform whether the box is still up; once it has closed, the sign-in box's
// switch out of full screen is undone and the thread resumes with no results.
class PlatformBoxWait final : public ScriptSleepHandler {
public:
    PlatformBoxWait(bool signIn, bool leftFullScreen) : mbSignIn(signIn), mbLeftFullScreen(leftFullScreen) {}
    void Update() override {
        if (IsDone()) return;
        VHPlatform* platform = Platform();
        if (platform != nullptr && !(mbSignIn ? platform->AuthDialogReady() : platform->GenericDialogReady())) return;
        if (mbLeftFullScreen) RenderDevice::ToggleWindowed(true);
        SetDone();
    }

private:
    bool mbSignIn;
    bool mbLeftFullScreen;
};

// The end of a box function whose box is still up. A script thread waits for it (the call returns once
// the box has closed, as it would for a box that holds the frame loop); any other caller returns at once
// and reads IsPasswordBoxFinished or IsGenericTextBoxFinished, while the wait still finishes the box's
// work from the updates.
int WaitForPlatformBox(lua_State* L, PlatformBoxWait* wait) {
    ScriptThread* thread = ScriptThread::GetThread(L);
    if (thread != nullptr && thread->GetCoroutine() == L) return thread->WaitForHandler(L, wait);
    ScriptThread::ZombieHandlers().push_back(wait);
    return 0;
}

// Opens a box and tells whether it is still up; with `leftFullScreen` the sign-in box left full screen
// for its time up and returns to it here when it was answered at once or refused.
bool OpenPlatformBox(lua_State* L, bool signIn, bool& leftFullScreen) {
    const int count = lua_gettop(L);
    const String text = count >= 1 ? ScriptManager::ArgumentText(L, 1) : String();
    const String message = count >= 2 ? ScriptManager::ArgumentText(L, 2) : String();
    const bool verify = signIn && count >= 3 && lua_toboolean(L, 3) != 0;
    lua_settop(L, 0);
    leftFullScreen = false;
    VHPlatform* platform = Platform();
    if (platform == nullptr) return false;
    if (!signIn) {
        // The text box leaves full screen by itself while it is up.
        return platform->OpenGenericDialog(text, message, false) && !platform->GenericDialogReady();
    }
    // The sign-in box needs the desktop: full screen is left while it is up and entered again afterwards.
    leftFullScreen = !RenderDevice::mbWindowed;
    if (leftFullScreen) RenderDevice::ToggleWindowed(true);
    if (platform->OpenAuthDialog(text, message, verify) && !platform->AuthDialogReady()) return true;
    if (leftFullScreen) RenderDevice::ToggleWindowed(true);
    leftFullScreen = false;
    return false;
}

int luaShowPasswordBox(lua_State* L) {
    bool leftFullScreen = false;
    if (!OpenPlatformBox(L, true, leftFullScreen)) return 0;
    return WaitForPlatformBox(L, new PlatformBoxWait(true, leftFullScreen));
}

int luaIsPasswordBoxFinished(lua_State* L) {
    lua_settop(L, 0);
    VHPlatform* platform = Platform();
    return PlatformPushBool(L, platform != nullptr && platform->AuthDialogReady());
}

int luaGetPasswordBoxResults(lua_State* L) {
    lua_settop(L, 0);
    String user, password, verify;
    VHPlatform* platform = Platform();
    if (platform != nullptr && platform->AuthDialogGetResults(user, password, verify)) {
        PlatformPushText(L, user);
        PlatformPushText(L, password);
        PlatformPushText(L, verify);
    } else {
        lua_pushnil(L);
        lua_pushnil(L);
        lua_pushnil(L);
    }
    return lua_gettop(L);
}

int luaShowGenericTextBox(lua_State* L) {
    bool leftFullScreen = false;
    if (!OpenPlatformBox(L, false, leftFullScreen)) return 0;
    return WaitForPlatformBox(L, new PlatformBoxWait(false, false));
}

int luaIsGenericTextBoxFinished(lua_State* L) {
    lua_settop(L, 0);
    VHPlatform* platform = Platform();
    return PlatformPushBool(L, platform != nullptr && platform->GenericDialogReady());
}

int luaGetGenericTextBoxResults(lua_State* L) {
    lua_settop(L, 0);
    String value;
    VHPlatform* platform = Platform();
    if (platform != nullptr && platform->GenericDialogGetResults(value)) return PlatformPushText(L, value);
    lua_pushnil(L);
    return lua_gettop(L);
}

// ---- Shared game data --------------------------------------------------------------------------------------

// The platform stores the whole text or answers false (a value too long for it is refused, never cut).
int luaPlatformGlobalData_Set(lua_State* L) {
    const String group = ScriptManager::ArgumentText(L, 1);
    const String name = ScriptManager::ArgumentText(L, 2);
    const int type = lua_type(L, 3);
    const bool storable = type == LUA_TSTRING || type == LUA_TNUMBER;
    const String value = storable ? ScriptManager::ArgumentText(L, 3) : String();
    lua_settop(L, 0);
    VHPlatform* platform = Platform();
    return PlatformPushBool(L, storable && platform != nullptr && platform->GlobalData_Set(group, name, value));
}

int luaPlatformGlobalData_Get(lua_State* L) {
    const String group = ScriptManager::ArgumentText(L, 1);
    const String name = ScriptManager::ArgumentText(L, 2);
    lua_settop(L, 0);
    String value;
    if (VHPlatform* platform = Platform()) platform->GlobalData_Get(group, name, value);
    return PlatformPushText(L, value);
}

// ---- External user space -----------------------------------------------------------------------------------

// The maker's folder: the one that holds the platform's user folder, else $HOME's application-support
// folder for the maker.
String ExternalUserSpaceBase() {
    if (VHPlatform* platform = Platform()) {
        std::string user = platform->GetUserLocation(String()).c_str();
        while (!user.empty() && user.back() == '/') user.pop_back();
        const size_t slash = user.rfind('/');
        if (slash != std::string::npos && slash > 0) return String(user.substr(0, slash + 1).c_str());
    }
    const char* home = std::getenv("HOME");
    return String(home != nullptr ? home : "") + "/Library/Application Support/Vornholm Games/";
}

// A folder name that stays inside the maker's folder: relative, no "." or ".." part, no zero byte.
bool IsFolderBelowBase(const String& name) {
    if (std::strlen(name.c_str()) != name.size() || (!name.empty() && name[0] == '/')) return false;
    size_t start = 0;
    const std::string text = name.c_str();
    while (start <= text.size()) {
        size_t end = text.find('/', start);
        if (end == std::string::npos) end = text.size();
        const std::string part = text.substr(start, end - start);
        if (part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

// Calls the referenced callback, when it is a function, with the one argument true. The stack is left
// empty.
void CallWithTrue(lua_State* L, const LuaReference& callback) {
    lua_settop(L, 0);
    callback.Push(L);
    if (lua_isfunction(L, 1)) {
        lua_pushboolean(L, 1);
        ScriptManager::Execute(L, 1);
    }
    lua_settop(L, 0);
}

int luaPlatformMountExternalUserSpace(lua_State* L) {
    const Symbol name = ScriptManager::PopSymbol(L, 1);
    const LuaReference callback = LuaReference::GetFunction(L, 3);
    // A table gives its field (read raw: no script code runs here); a string has no such field. Any
    // other value mounts nothing.
    String folder;
    bool usable = lua_type(L, 2) == LUA_TSTRING;
    if (lua_type(L, 2) == LUA_TTABLE) {
        usable = true;
        lua_pushstring(L, "directory_name");
        lua_rawget(L, 2);
        folder = ScriptManager::ArgumentText(L, -1);
        lua_pop(L, 1);
    }
    lua_settop(L, 0);
    if (!usable || !IsFolderBelowBase(folder)) {
        ScriptManager::ReportScriptError();
        return PlatformPushBool(L, false);
    }
    const String path = ExternalUserSpaceBase() + folder + "/";
    // The folder must exist already; a name registered before gives its location unchanged. Another
    // game's folder is shared without its credential store and preferences (the game's own folder is
    // registered as its user data already and comes back as it is).
    const bool mounted =
        ResourceLocationFactory::CreateDirectory(name, path, false, eResourceFolder_OtherGame) != nullptr;
    if (mounted) CallWithTrue(L, callback);
    return PlatformPushBool(L, mounted);
}

// External user resources are always at hand on this platform.
int luaPlatformRequestExternalUserResource(lua_State* L) {
    ScriptManager::PopSymbol(L, 1);
    ScriptManager::ArgumentText(L, 2);
    const LuaReference callback = LuaReference::GetFunction(L, 3);
    CallWithTrue(L, callback);
    return PlatformPushBool(L, true);
}

// ---- Statistics and achievements ---------------------------------------------------------------------------

int luaPlatformUnlockAchievement(lua_State* L) {
    const String id = ScriptManager::ArgumentText(L, 1);
    lua_settop(L, 0);
    EventLogger::BeginEvent(__FILE__, __LINE__);
    EventLogger::AddEventData(Symbol("Achievement"), Symbol(id), eEventSeverity(10), EventDataUpdateType(0));
    if (VHPlatform* platform = Platform()) platform->UnlockAchievement(id);
    EventLogger::EndEvent();
    return 0;
}

// "int" (exactly) is the integer form; anything else is the decimal form, and a text other than "float"
// is reported.
bool ReadIntegerForm(lua_State* L, int index) {
    const String type = ScriptManager::ArgumentText(L, index);
    if (type == "int") return true;
    if (type != "float") ScriptManager::ReportScriptError();
    return false;
}

int luaPlatformGetStat(lua_State* L) {
    const int count = lua_gettop(L);
    const String name = ScriptManager::ArgumentText(L, 1);
    const bool integer = count >= 2 && ReadIntegerForm(L, 2);
    lua_settop(L, 0);
    VHPlatform* platform = Platform();
    if (platform != nullptr && integer) {
        int value = 0;
        if (platform->GetIntStat(name, value)) {
            lua_pushnumber(L, static_cast<lua_Number>(value));
            return lua_gettop(L);
        }
    } else if (platform != nullptr) {
        float value = 0.0f;
        if (platform->GetFloatStat(name, value)) {
            lua_pushnumber(L, static_cast<lua_Number>(value));
            return lua_gettop(L);
        }
    }
    lua_pushnil(L);
    return lua_gettop(L);
}

// A statistic's value from a number: the decimal form keeps it as a single-precision number, the integer
// form truncates it toward zero. False (nothing to set) for a value the form cannot hold: outside the
// int32 range, or not finite.
bool StatValueFromNumber(double number, bool integer, int32_t& intValue, float& floatValue) {
    if (integer) {
        if (!(number > -2147483649.0 && number < 2147483648.0)) return false;
        intValue = static_cast<int32_t>(number);
        return true;
    }
    floatValue = static_cast<float>(number);
    return std::isfinite(floatValue);
}

// A statistic's value from a text, read as the formatted-input scanner reads "%i" (decimal, 0x
// hexadecimal, leading-zero octal) or "%f": the longest leading number, 0 when there is none. False for
// a number the form cannot hold.
bool StatValueFromText(const char* text, bool integer, int32_t& intValue, float& floatValue) {
    char* end = nullptr;
    errno = 0;
    if (integer) {
        const long long value = std::strtoll(text, &end, 0);
        if (end == text) {
            intValue = 0;
            return true;
        }
        if (errno == ERANGE || value < INT32_MIN || value > INT32_MAX) return false;
        intValue = static_cast<int32_t>(value);
        return true;
    }
    const float value = std::strtof(text, &end);
    if (end == text) {
        floatValue = 0.0f;
        return true;
    }
    if (!std::isfinite(value)) return false;
    floatValue = value;
    return true;
}

int luaPlatformSetStat(lua_State* L) {
    const int count = lua_gettop(L);
    const String name = ScriptManager::ArgumentText(L, 1);
    const bool integer = count >= 3 && ReadIntegerForm(L, 3);
    int32_t intValue = 0;
    float floatValue = 0.0f;
    bool valid = false;
    if (lua_type(L, 2) == LUA_TNUMBER) {
        valid = StatValueFromNumber(lua_tonumber(L, 2), integer, intValue, floatValue);
    } else if (lua_type(L, 2) == LUA_TSTRING) {
        valid = StatValueFromText(ScriptManager::ArgumentText(L, 2).c_str(), integer, intValue, floatValue);
    } else {
        // Nothing to set; the arguments stay and come back as results.
        return lua_gettop(L);
    }
    lua_settop(L, 0);
    if (!valid) {
        ScriptManager::ReportScriptError();
        return 0;
    }
    if (VHPlatform* platform = Platform()) {
        if (integer) {
            platform->SetIntStat(name, intValue);
        } else {
            platform->SetFloatStat(name, floatValue);
        }
    }
    return 0;
}

// The platform pushes the achievements table onto the calling thread's stack; a caller that is no
// script thread of the engine's gets nil.
int AskAchievements(lua_State* L, DCArray<String>* names) {
    ScriptThread* thread = ScriptThread::GetThread(L);
    const int before = lua_gettop(L);
    if (VHPlatform* platform = Platform()) platform->GetAchievements(Ptr<ScriptThread>(thread), names);
    if (lua_gettop(L) == before) lua_pushnil(L);
    return FinishPlatformWait(L, thread);
}

int luaPlatformGetAchievements(lua_State* L) {
    DCArray<String> names;
    if (lua_gettop(L) >= 1 && lua_type(L, 1) == LUA_TTABLE) {
        const int size = static_cast<int>(lua_rawlen(L, 1));
        for (int i = 1; i <= size; ++i) {
            lua_rawgeti(L, 1, i);
            // A copy of the element is read, so its conversion to text touches nothing in the table.
            const int type = lua_type(L, -1);
            const String id = type == LUA_TSTRING || type == LUA_TNUMBER ? ScriptManager::ArgumentText(L, -1) : String();
            lua_pop(L, 1);
            names.Push_Back(id);
        }
    }
    lua_settop(L, 0);
    return AskAchievements(L, &names);
}

int luaPlatformResetStatsAndAchievements(lua_State* L) {
    const bool achievementsToo = lua_toboolean(L, 1) != 0;
    lua_settop(L, 0);
    if (VHPlatform* platform = Platform()) platform->PlatformResetStatsAndAchievements(achievementsToo);
    return 0;
}

int luaPlatformOpenAchievementUI(lua_State* L) {
    lua_settop(L, 0);
    ScriptThread* thread = ScriptThread::GetThread(L);
    if (VHPlatform* platform = Platform()) platform->OpenAchievementUI();
    return FinishPlatformWait(L, thread);
}

// Play-session reports: forwarded, no results.
template <void (*Report)(VHPlatform&, lua_State*)>
int ReportToPlatform(lua_State* L) {
    VHPlatform* platform = Platform();
    if (platform != nullptr) Report(*platform, L);
    lua_settop(L, 0);
    return 0;
}
void ReportSessionStart(VHPlatform& p, lua_State*) { p.PlayerSessionStartEnd(true); }
void ReportSessionEnd(VHPlatform& p, lua_State*) { p.PlayerSessionStartEnd(false); }
void ReportSessionPause(VHPlatform& p, lua_State*) { p.PlayerSessionPauseResume(true); }
void ReportSessionResume(VHPlatform& p, lua_State*) { p.PlayerSessionPauseResume(false); }
void ReportProgress(VHPlatform& p, lua_State* L) { p.ReportProgress(static_cast<float>(lua_tonumber(L, 1))); }
void ReportEpisodes(VHPlatform& p, lua_State* L) {
    p.ReportEpisodesCompleted(ScriptManager::NumberToInt32(lua_tonumber(L, 1)));
}
void ReportChoiceMade(VHPlatform& p, lua_State*) { p.ReportIncrementChoiceMade(); }
void ReportTimesDied(VHPlatform& p, lua_State*) { p.ReportIncrementTimesDied(); }

// ---- Fixed answers -----------------------------------------------------------------------------------------

int PlatformFixedNothing(lua_State* L) {
    lua_settop(L, 0);
    return 0;
}
int PlatformFixedNil(lua_State* L) {
    lua_settop(L, 0);
    lua_pushnil(L);
    return 1;
}
int PlatformFixedFalse(lua_State* L) {
    lua_settop(L, 0);
    return PlatformPushBool(L, false);
}
int PlatformFixedTrue(lua_State* L) {
    lua_settop(L, 0);
    return PlatformPushBool(L, true);
}
int PlatformFixedEmptyText(lua_State* L) {
    lua_settop(L, 0);
    return PlatformPushText(L, String());
}
int PlatformFixedUnknown(lua_State* L) {
    lua_settop(L, 0);
    lua_pushliteral(L, "unknown");
    return 1;
}
int PlatformFixedCountry(lua_State* L) {
    lua_settop(L, 0);
    lua_pushliteral(L, "US");
    return 1;
}

}  // namespace

#define VH_PLATFORM(function, name) \
    LuaFunctionRegObject lua##name##RegObject(gLuaCollectionLuaPlatform, function, #name)

// State and information.
VH_PLATFORM(luaStartExternalPlatforms, StartExternalPlatforms);
VH_PLATFORM(AskPlatform<AskRunningFromPack>, IsRunningFromPack);
VH_PLATFORM(AskPlatform<AskNetworkAvailable>, PlatformIsConnectedToInternet);
VH_PLATFORM(AskPlatform<AskTitleUpdate>, PlatformIsTitleUpdateRequired);
VH_PLATFORM(AskPlatform<AskSystemUpdate>, PlatformIsSystemUpdateRequired);
VH_PLATFORM(AskPlatform<AskUserSignedIn>, PlatformIsUserSignedIn);
VH_PLATFORM(AskPlatform<AskUserSpaceAvailable>, PlatformIsUserSpaceAvailable);
VH_PLATFORM(AskPlatform<AskAgeRestricted>, PlatformIsAgeRestricted);
VH_PLATFORM(AskPlatform<AskDiscBootGame>, PlatformIsDiscBootGame);
VH_PLATFORM(AskPlatformText<AskMachineID>, PlatformGetMachineID);
VH_PLATFORM(AskPlatformText<AskRegion>, PlatformGetRegion);
VH_PLATFORM(AskPlatformText<AskUserID>, PlatformGetUserID);
VH_PLATFORM(PlatformFixedEmptyText, PlatformGetUserName);
VH_PLATFORM(AskPlatformText<AskOSString>, PlatformGetOsString);
VH_PLATFORM(AskPlatformText<AskDeviceType>, PlatformGetDeviceType);
VH_PLATFORM(AskPlatformText<AskDeviceModel>, PlatformGetDeviceModel);
VH_PLATFORM(AskPlatformText<AskDeviceName>, PlatformGetDeviceName);
VH_PLATFORM(luaPlatformGetFreeDiskSpace, PlatformGetFreeDiskSpace);
VH_PLATFORM(PlatformFixedUnknown, PlatformGetTextureFormat);
VH_PLATFORM(luaPlatformGetGPUQuality, PlatformGetGPUQuality);
VH_PLATFORM(luaPlatformGetShowNetworkDisconnectMessage, PlatformGetShowNetworkDisconnectMessage);
VH_PLATFORM(luaPlatformSetShowNetworkDisconnectMessage, PlatformSetShowNetworkDisconnectMessage);
// Requests that may make the caller wait.
VH_PLATFORM(luaPlatformRequestSignIn, PlatformRequestSignIn);
VH_PLATFORM(luaPlatformOpenAccountPickerUI, PlatformOpenAccountPickerUI);
VH_PLATFORM(luaPlatformOpenHelpUI, PlatformOpenHelpUI);
// URLs, store page and presence.
VH_PLATFORM(luaPlatformOpenURL, PlatformOpenURL);
VH_PLATFORM(luaPlatformOpenStore, PlatformOpenStore);
VH_PLATFORM(luaPlatformSetUserContext, PlatformSetUserContext);
// Dialog boxes.
VH_PLATFORM(PlatformFixedTrue, IsPasswordBoxSupported);
VH_PLATFORM(luaShowPasswordBox, ShowPasswordBox);
VH_PLATFORM(luaIsPasswordBoxFinished, IsPasswordBoxFinished);
VH_PLATFORM(luaGetPasswordBoxResults, GetPasswordBoxResults);
VH_PLATFORM(luaShowGenericTextBox, ShowGenericTextBox);
VH_PLATFORM(luaIsGenericTextBoxFinished, IsGenericTextBoxFinished);
VH_PLATFORM(luaGetGenericTextBoxResults, GetGenericTextBoxResults);
// Shared game data; pgds and pgdg are short names of the same functions.
VH_PLATFORM(luaPlatformGlobalData_Set, PlatformGlobalData_Set);
VH_PLATFORM(luaPlatformGlobalData_Set, pgds);
VH_PLATFORM(luaPlatformGlobalData_Get, PlatformGlobalData_Get);
VH_PLATFORM(luaPlatformGlobalData_Get, pgdg);
// External user space.
VH_PLATFORM(luaPlatformMountExternalUserSpace, PlatformMountExternalUserSpace);
VH_PLATFORM(luaPlatformRequestExternalUserResource, PlatformRequestExternalUserResource);
// Statistics, achievements and play sessions.
VH_PLATFORM(luaPlatformUnlockAchievement, PlatformUnlockAchievement);
VH_PLATFORM(luaPlatformGetStat, PlatformGetStat);
VH_PLATFORM(luaPlatformSetStat, PlatformSetStat);
VH_PLATFORM(luaPlatformGetAchievements, PlatformGetAchievements);
VH_PLATFORM(luaPlatformResetStatsAndAchievements, PlatformResetStatsAndAchievements);
VH_PLATFORM(luaPlatformOpenAchievementUI, PlatformOpenAchievementUI);
VH_PLATFORM(luaPlatformOpenAchievementUI, PlatformOpenAchivementUI);
VH_PLATFORM(ReportToPlatform<ReportSessionStart>, PlatformPlayerSessionStart);
VH_PLATFORM(ReportToPlatform<ReportSessionEnd>, PlatformPlayerSessionEnd);
VH_PLATFORM(ReportToPlatform<ReportSessionPause>, PlatformPlayerSessionPause);
VH_PLATFORM(ReportToPlatform<ReportSessionResume>, PlatformPlayerSessionResume);
VH_PLATFORM(ReportToPlatform<ReportProgress>, PlatformReportProgress);
VH_PLATFORM(ReportToPlatform<ReportEpisodes>, PlatformReportEpisodesCompleted);
VH_PLATFORM(ReportToPlatform<ReportChoiceMade>, PlatformReportIncrementChoiceMade);
VH_PLATFORM(ReportToPlatform<ReportTimesDied>, PlatformReportIncrementTimesDied);
VH_PLATFORM(PlatformFixedNil, PlatformGetStatsByRank);
VH_PLATFORM(PlatformFixedNil, PlatformGetStatsByXUID);
VH_PLATFORM(PlatformFixedNil, PlatformGetStatsByXUIDList);
VH_PLATFORM(PlatformFixedFalse, PlatformUpdateStats);
VH_PLATFORM(PlatformFixedFalse, PlatformFlushStats);
// Features of other platforms: fixed answers, arguments ignored.
VH_PLATFORM(PlatformFixedNothing, PlatformUpdateActivityIndicator);
VH_PLATFORM(PlatformFixedNothing, PlatformShowActivityIndicator);
VH_PLATFORM(PlatformFixedNothing, PlatformHideActivityIndicator);
VH_PLATFORM(PlatformFixedNothing, PlatformEnableExternalScreenCutoff);
VH_PLATFORM(PlatformFixedNothing, PlatformSetExternalScreenCutoff);
VH_PLATFORM(PlatformFixedCountry, IOSGetCountryCode);
VH_PLATFORM(PlatformFixedNothing, PlatformRegisterNotification);
VH_PLATFORM(PlatformFixedNothing, PlatformShowKeyboard);
VH_PLATFORM(PlatformFixedNothing, PlatformHideKeyboard);
VH_PLATFORM(PlatformFixedFalse, PlatformCanOpenURL);
VH_PLATFORM(PlatformFixedEmptyText, PlatformGetLaunchURL);
VH_PLATFORM(PlatformFixedNothing, PlatformRatingSetStrings);
VH_PLATFORM(PlatformFixedNothing, PlatformRatingSetParameters);
VH_PLATFORM(PlatformFixedNothing, PlatformRatingEventNotify);
VH_PLATFORM(PlatformFixedFalse, PlatformUpdateNotification);
VH_PLATFORM(PlatformFixedNothing, ShowGamerCardUI);
VH_PLATFORM(PlatformFixedNothing, PlatformGetFriends);
VH_PLATFORM(PlatformFixedNothing, DbgPlatformForceGPUQuality);
VH_PLATFORM(PlatformFixedUnknown, PlatformGetIOSDeviceType);
VH_PLATFORM(PlatformFixedNothing, PlatformXBOneEnableKinect);
VH_PLATFORM(PlatformFixedNothing, PlatformSonyShowStoreIcon);
VH_PLATFORM(PlatformFixedNothing, PlatformStartVideoRecording);
VH_PLATFORM(PlatformFixedFalse, PlatformVideoRecordingReady);
