// Script functions that ask how the product was installed, and the (empty) collection of tool
// user-interface functions. This platform keeps no installer record: every answer is empty, pushed as nil.
#include <lua.hpp>

#include "script/LuaFunctionRegistration.h"
#include "script/ScriptManager.h"

LuaFunctionCollection gLuaCollectionLuaInstall;
// Registered like every collection; it holds no function.
LuaFunctionCollection gLuaCollectionLuaToolUI;

namespace {

// The installer's answer for one question about the named product: nothing on this platform.
String InstallRecordValue(const String& product) {
    (void)product;
    return String();
}

int PushInstallAnswer(lua_State* L) {
    const String product = ScriptManager::ArgumentText(L, 1);
    lua_settop(L, 0);
    const String answer = InstallRecordValue(product);
    if (answer.empty()) {
        lua_pushnil(L);
    } else {
        lua_pushlstring(L, answer.c_str(), answer.size());
    }
    return lua_gettop(L);
}

int luaInstallGetPath(lua_State* L) { return PushInstallAnswer(L); }
int luaInstallGetLanguage(lua_State* L) { return PushInstallAnswer(L); }
int luaInstallGetManual(lua_State* L) { return PushInstallAnswer(L); }
int luaInstallGetReadme(lua_State* L) { return PushInstallAnswer(L); }
int luaInstallGetUninstaller(lua_State* L) { return PushInstallAnswer(L); }

}  // namespace

LuaFunctionRegObject luaInstallGetPathRegObject(gLuaCollectionLuaInstall, luaInstallGetPath, "InstallGetPath");
LuaFunctionRegObject luaInstallGetLanguageRegObject(gLuaCollectionLuaInstall, luaInstallGetLanguage,
                                                    "InstallGetLanguage");
LuaFunctionRegObject luaInstallGetManualRegObject(gLuaCollectionLuaInstall, luaInstallGetManual, "InstallGetManual");
LuaFunctionRegObject luaInstallGetReadmeRegObject(gLuaCollectionLuaInstall, luaInstallGetReadme, "InstallGetReadme");
LuaFunctionRegObject luaInstallGetUninstallerRegObject(gLuaCollectionLuaInstall, luaInstallGetUninstaller,
                                                       "InstallGetUninstaller");
