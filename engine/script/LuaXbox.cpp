// Script functions named after a game console's online services (playing state, storage, sign-in,
// marketplace, presence, achievements, statistics, profile, friends, joystick settings). Scripts shared
// with console versions call them; here most answer with fixed values, and the rest forward to the same
// platform operations as the platform functions.
#include <lua.hpp>

#include "containers/DCArray.h"
#include "platform/VHPlatform.h"
#include "script/LuaFunctionRegistration.h"
#include "script/ScriptManager.h"
#include "script/ScriptThread.h"

LuaFunctionCollection gLuaCollectionLuaXbox;

namespace {

// The end of a call that hands the calling script thread to the platform (see the platform functions):
// yields when the platform left the thread sleeping.
int FinishConsoleWait(lua_State* L, ScriptThread* thread) {
    if (thread != nullptr && thread->GetCoroutine() == L && (thread->GetFlags() & ScriptThread::eWaitFlags) != 0)
        return thread->YieldNow(L);
    return lua_gettop(L);
}

int RequestSignIn(lua_State* L, bool request) {
    lua_settop(L, 0);
    ScriptThread* thread = ScriptThread::GetThread(L);
    if (VHPlatform* platform = VHPlatform::smInstance) platform->SetRequestSignIn(request, Ptr<ScriptThread>(thread));
    return FinishConsoleWait(L, thread);
}

int luaStartPlayingGame(lua_State* L) { return RequestSignIn(L, true); }
int luaStopPlayingGame(lua_State* L) { return RequestSignIn(L, false); }

int luaUserSpaceAvailable(lua_State* L) {
    lua_settop(L, 0);
    VHPlatform* platform = VHPlatform::smInstance;
    lua_pushboolean(L, platform != nullptr && platform->IsUserSpaceAvailable());
    return 1;
}

int luaIsUserSignedIn(lua_State* L) {
    lua_settop(L, 0);
    VHPlatform* platform = VHPlatform::smInstance;
    lua_pushboolean(L, platform != nullptr && platform->IsUserSignedIn());
    return 1;
}

int luaShowAchievementsUI(lua_State* L) {
    lua_settop(L, 0);
    ScriptThread* thread = ScriptThread::GetThread(L);
    if (VHPlatform* platform = VHPlatform::smInstance) platform->OpenAchievementUI();
    return FinishConsoleWait(L, thread);
}

// The product text is read only from a call with one or two arguments.
int luaShowMarketplaceUI(lua_State* L) {
    const int count = lua_gettop(L);
    const String product = count == 1 || count == 2 ? ScriptManager::ArgumentText(L, 1) : String();
    lua_settop(L, 0);
    if (VHPlatform* platform = VHPlatform::smInstance) platform->OpenStore(product);
    return 0;
}

int luaSetRichPresenceGameState(lua_State* L) {
    const String state = ScriptManager::ArgumentText(L, 1);
    lua_settop(L, 0);
    if (VHPlatform* platform = VHPlatform::smInstance) platform->SetUserContext(String("GameState"), state);
    return 0;
}

// Unlocks without the event that the platform function records.
int luaWriteAchievement(lua_State* L) {
    const String id = ScriptManager::ArgumentText(L, 1);
    lua_settop(L, 0);
    if (VHPlatform* platform = VHPlatform::smInstance) platform->UnlockAchievement(id);
    return 0;
}

// The achievements table, as the platform function gives it without a list of names.
int luaGetAchievements(lua_State* L) {
    lua_settop(L, 0);
    ScriptThread* thread = ScriptThread::GetThread(L);
    if (VHPlatform* platform = VHPlatform::smInstance) platform->GetAchievements(Ptr<ScriptThread>(thread), nullptr);
    if (lua_gettop(L) == 0) lua_pushnil(L);
    return FinishConsoleWait(L, thread);
}

int ConsoleFixedNothing(lua_State* L) {
    lua_settop(L, 0);
    return 0;
}
int ConsoleFixedNil(lua_State* L) {
    lua_settop(L, 0);
    lua_pushnil(L);
    return 1;
}
int ConsoleFixedFalse(lua_State* L) {
    lua_settop(L, 0);
    lua_pushboolean(L, 0);
    return 1;
}
int ConsoleFixedTrue(lua_State* L) {
    lua_settop(L, 0);
    lua_pushboolean(L, 1);
    return 1;
}
int ConsoleFixedEmptyText(lua_State* L) {
    lua_settop(L, 0);
    lua_pushliteral(L, "");
    return 1;
}
int ConsoleFixedConnected(lua_State* L) {
    lua_settop(L, 0);
    lua_pushliteral(L, "Connected");
    return 1;
}

}  // namespace

#define VH_CONSOLE(function, name) \
    LuaFunctionRegObject lua##name##RegObject(gLuaCollectionLuaXbox, function, #name)

VH_CONSOLE(luaStartPlayingGame, StartPlayingGame);
VH_CONSOLE(luaStopPlayingGame, StopPlayingGame);
VH_CONSOLE(ConsoleFixedNothing, SetMessagesWhileLoading);
VH_CONSOLE(luaUserSpaceAvailable, IsStorageSelected);
VH_CONSOLE(luaIsUserSignedIn, IsUserSignedIn);
VH_CONSOLE(ConsoleFixedTrue, IsUserOnline);
VH_CONSOLE(ConsoleFixedConnected, GetConnectionStatus);
VH_CONSOLE(ConsoleFixedNothing, SetContentName);
VH_CONSOLE(ConsoleFixedNothing, SetContentSize);
VH_CONSOLE(ConsoleFixedEmptyText, GetCurrentUserXUID);
VH_CONSOLE(ConsoleFixedNothing, StorageDeviceErrorOnRemoval);
VH_CONSOLE(ConsoleFixedFalse, IsSaveGameCorrupt);
VH_CONSOLE(ConsoleFixedFalse, IsSystemUIShowing);
VH_CONSOLE(luaUserSpaceAvailable, GetPrefsLoaded);
VH_CONSOLE(ConsoleFixedNothing, ShowStorageDeviceSelectionUI);
VH_CONSOLE(luaShowAchievementsUI, ShowAchievementsUI);
VH_CONSOLE(luaShowMarketplaceUI, ShowMarketplaceUI);
VH_CONSOLE(ConsoleFixedNothing, ShowSignInUI);
VH_CONSOLE(ConsoleFixedFalse, GameRelaunched);
VH_CONSOLE(luaSetRichPresenceGameState, SetRichPresenceGameState);
VH_CONSOLE(ConsoleFixedNothing, SetNotifyPositionUI);
VH_CONSOLE(luaWriteAchievement, WriteAchievement);
VH_CONSOLE(ConsoleFixedNothing, WriteGamerPicture);
VH_CONSOLE(ConsoleFixedNothing, InputEnableJoystick);
VH_CONSOLE(ConsoleFixedTrue, InputIsJoystickEnabled);
VH_CONSOLE(ConsoleFixedNothing, InputSetJoystickDeadzone);
VH_CONSOLE(ConsoleFixedNothing, InputSetCursorLimits);
VH_CONSOLE(ConsoleFixedNothing, UpdateStatsAndWait);
VH_CONSOLE(ConsoleFixedNil, GetStats);
VH_CONSOLE(ConsoleFixedNil, GetStatsMeta);
VH_CONSOLE(ConsoleFixedNothing, UpdateStatInt64);
VH_CONSOLE(ConsoleFixedNothing, UpdateAchievementsAndWait);
VH_CONSOLE(luaGetAchievements, GetAchievements);
VH_CONSOLE(ConsoleFixedNothing, UpdateProfileAndWait);
VH_CONSOLE(ConsoleFixedNil, GetProfile);
VH_CONSOLE(ConsoleFixedNothing, UpdateFriendsAndWait);
VH_CONSOLE(ConsoleFixedNil, GetFriends);
VH_CONSOLE(ConsoleFixedFalse, ShowSystemMessageUI);
