// Script functions of the synchronized file systems: named folders of downloadable content mirrored from a
// manifest on the back end, refreshed, measured and erased on request through the one SyncFs manager. Plain
// globals. A file system name becomes a folder, so only bare names (one path component, no scheme) reach
// the manager; any other name does nothing.
#include <lua.hpp>

#include "bindings/BindingArguments.h"
#include "eventlog/syncfs/SyncFsManager.h"
#include "net/CloudLocation.h"
#include "script/LuaFunctionRegistration.h"

LuaFunctionCollection gLuaCollectionLuaSyncFs;

namespace {

// One path component, not "." or "..", no separator, control byte or ":" (so no scheme), at most 255 bytes.
bool SyncFsBareName(const String& name) {
    if (!CloudLocation::IsPlainName(name.c_str(), name.length())) return false;
    return name.find(':') == String::npos;
}

int luaSyncFsLoad(lua_State* L) {
    lua_settop(L, 0);
    return 0;
}

int luaSyncFsCancel(lua_State* L) {
    lua_settop(L, 0);
    SyncFs::GetManager().Cancel();
    return 0;
}

int luaSyncFsSize(lua_State* L) {
    const String name = BindingArguments::Text(L, 1);
    lua_settop(L, 0);
    uint64_t size = 0;
    if (SyncFsBareName(name)) size = SyncFs::GetManager().GetLocalSize(name);
    lua_pushnumber(L, static_cast<lua_Number>(static_cast<float>(size)));
    return 1;
}

// "SyncFsAsync" and "SyncFsRefreshAsync": queue a refresh with its completion and progress function names.
int luaSyncFsAsync(lua_State* L) {
    const int count = BindingArguments::Count(L);
    const String name = BindingArguments::Text(L, 1);
    const String callback = count >= 2 ? BindingArguments::Text(L, 2) : String();
    const String progress = count >= 3 ? BindingArguments::Text(L, 3) : String();
    lua_settop(L, 0);
    if (SyncFsBareName(name)) SyncFs::GetManager().RefreshFileSystem(name, callback, progress);
    return 0;
}

int luaSyncFsErase(lua_State* L) {
    const String name = BindingArguments::Text(L, 1);
    lua_settop(L, 0);
    if (SyncFsBareName(name)) SyncFs::GetManager().EraseFileSystem(name);
    return 0;
}

}  // namespace

LuaFunctionRegObject gLuaSyncFsFunctions[] = {
    {gLuaCollectionLuaSyncFs, luaSyncFsLoad, "SyncFsLoad"},
    {gLuaCollectionLuaSyncFs, luaSyncFsCancel, "SyncFsCancel"},
    {gLuaCollectionLuaSyncFs, luaSyncFsSize, "SyncFsSize"},
    {gLuaCollectionLuaSyncFs, luaSyncFsAsync, "SyncFsAsync"},
    {gLuaCollectionLuaSyncFs, luaSyncFsAsync, "SyncFsRefreshAsync"},
    {gLuaCollectionLuaSyncFs, luaSyncFsErase, "SyncFsErase"},
};
