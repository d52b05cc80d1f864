// Script functions over saved games: saving into a bundle in the user's folder, filling a given bundle,
// asking for a load, a new game or a reset on the next frame, save book-ends and the save-finished
// callback, and the runtime property sets that travel with saves. The save indicator, save images and
// the other storage features of consoles answer fixed values here.
#include <lua.hpp>

#include <algorithm>

#include "containers/List.h"
#include "containers/Map.h"
#include "core/SaveLoadManager.h"
#include "platform/linux/LinuxSystem.h"
#include "platform/VHPlatform.h"
#include "render/RenderDevice.h"
#include "resource/address/ResourceAddress.h"
#include "resource/HandleBase.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/ResourceBundle.h"
#include "resource/ResourceConcreteLocation.h"
#include "resource/ResourcePatchSet.h"
#include "script/LuaFixedAnswers.h"
#include "script/LuaFunctionRegistration.h"
#include "script/ScriptManager.h"
#include "script/ScriptWrites.h"

LuaFunctionCollection gLuaCollectionLuaSaveLoad;

namespace {

// Frames left unrendered after a load is asked for, so the torn-down game is never drawn.
constexpr int32_t kLoadRenderDelayFrames = 3;

// A save with no user folder to go to: the line names where the folder should be and why it is not there
// (as the system says), when the platform knows.
void ReportNoUserFolder(const String& name) {
    VHPlatform* platform = VHPlatform::Get();
    String folder = platform != nullptr ? platform->GetUserLocation(String()) : String();
    if (folder.empty()) {
        SaveLoadManager::ReportNotSaved(name, "there is no user folder to save in");
        return;
    }
    const std::string why = LinuxSystem::WhyNoFolder(folder.c_str());
    if (!folder.EndsWith("/")) folder += '/';
    const std::string reason = "there is no user folder to save in: " + (why.empty() ? std::string("it could not be made") : why);
    SaveLoadManager::ReportNotSaved(folder + name, reason.c_str());
}

int luaSaveGame(lua_State* L) {
    String name = ScriptManager::ArgumentText(L, 1).FileName();
    lua_settop(L, 0);
    // Only a plain file name reaches the user's folder: no path, scheme or separator of any kind.
    if (!name.empty()) name.SetExtension("bundle");
    Ptr<ResourceConcreteLocation> user = ResourceConcreteLocation::Find(Symbol("<User>/"));
    if (name.empty() || ResourceAddress::FromDataName(name).IsEmpty() || !user) {
        if (!name.empty() && !user) ReportNoUserFolder(name);
        lua_pushnil(L);
        return lua_gettop(L);
    }
    // A name whose symbol the user's folder holds under another text would reach that file.
    if (!ScriptWrites::MayTakeName("SaveGame", *user, name)) {
        lua_pushnil(L);
        return lua_gettop(L);
    }
    const ResourceAddressString address = user->GetResourceAddress().CreateChildAddressString(name);
    if (SaveLoadManager::Save(address))
        lua_pushlstring(L, name.c_str(), name.size());
    else
        lua_pushnil(L);
    return lua_gettop(L);
}

int luaIsSaving(lua_State* L) {
    lua_settop(L, 0);
    lua_pushboolean(L, ResourceBundle::sAsyncWriteCount.load() != 0);
    return lua_gettop(L);
}

int luaSaveGameToBundle(lua_State* L) {
    HandleLock<ResourceBundle> bundle;
    bundle = ScriptManager::GetResourceHandle<ResourceBundle>(L, 1);
    lua_settop(L, 0);
    lua_pushboolean(L, bundle.GetObject() != nullptr && SaveLoadManager::Save(Handle<ResourceBundle>(bundle)));
    return lua_gettop(L);
}

int luaSaveGameIncremental(lua_State* L) {
    lua_settop(L, 0);
    lua_pushlstring(L, "", 0);
    return lua_gettop(L);
}

// A save of the user's folder named plainly (as SaveGame answers it, or without its extension): the bundle at
// its address there, the one SaveGame fills and writes. Found by name through the resource sets it would be
// a second copy, which keeps the file as it was when first read: a load after a later save brought the older
// save back. Empty when the argument names no such save.
Handle<ResourceBundle> UserSave(lua_State* L) {
    if (lua_type(L, 1) != LUA_TSTRING) return Handle<ResourceBundle>();
    const String argument = ScriptManager::ArgumentText(L, 1);
    String name = argument.FileName();
    if (name.empty() || name != argument) return Handle<ResourceBundle>();
    if (name.Extension().empty()) name.SetExtension("bundle");
    if (name.Extension() != String("bundle") || ResourceAddress::FromDataName(name).IsEmpty()) return Handle<ResourceBundle>();
    Ptr<ResourceConcreteLocation> user = ResourceConcreteLocation::Find(Symbol("<User>/"));
    HandleObjectInfoCache* cache = HandleObjectInfoCache::smSingleton;
    if (!user || cache == nullptr || !user->HasResource(Symbol(name))) return Handle<ResourceBundle>();
    const ResourceAddress address(user->GetResourceAddress().CreateChildAddressString(name));
    HandleBase found = cache->FindCachedObject(address);
    if (found.IsEmpty() || found.IsNotFound())
        found = cache->RetrieveObject(address, MetaClassDescription_Typed<ResourceBundle>::GetMetaClassDescription());
    return Handle<ResourceBundle>(found);
}

int luaLoadGame(lua_State* L) {
    Handle<ResourceBundle> bundle = UserSave(L);
    if (bundle.IsEmpty()) bundle = ScriptManager::GetResourceHandle<ResourceBundle>(L, 1);
    lua_settop(L, 0);
    if (!bundle.IsEmpty()) {
        RenderDevice::mRenderDelayFrames = std::max(RenderDevice::mRenderDelayFrames, kLoadRenderDelayFrames);
        SaveLoadManager::Load(bundle);
    }
    return lua_gettop(L);
}

int luaNewGame(lua_State* L) {
    const String file = ScriptManager::ArgumentText(L, 1);
    lua_settop(L, 0);
    // The new game keeps the bootable sets that are applied now.
    List<Symbol> keep;
    Map<Symbol, Ptr<ResourcePatchSet>> sets;
    ResourcePatchSet::_GetSetsImpl(sets, nullptr);
    for (const auto& [name, set] : sets)
        if (set && (set->GetFlags() & ResourcePatchSet::ePatchSetBootable) && set->IsApplied()) keep.push_back(name);
    SaveLoadManager::NewGame(file, keep);
    return lua_gettop(L);
}

int luaResetGame(lua_State* L) {
    const String file = ScriptManager::ArgumentText(L, 1);
    List<Symbol> keep;
    if (lua_type(L, 2) == LUA_TTABLE) {
        lua_pushnil(L);
        while (lua_next(L, 2) != 0) {
            // Read from a copy: the key below it must stay as lua_next left it.
            lua_pushvalue(L, -1);
            keep.push_back(ScriptManager::PopSymbol(L, -1));
            lua_pop(L, 2);
        }
    }
    lua_settop(L, 0);
    SaveLoadManager::NewGame(file, keep);
    return lua_gettop(L);
}

int luaSaveLoadClearRuntimeProperties(lua_State* L) {
    lua_settop(L, 0);
    SaveLoadManager::ClearRuntimeProperties(false);
    return lua_gettop(L);
}

int luaSaveLoadGetRuntimeProperties(lua_State* L) {
    const String name = ScriptManager::ArgumentText(L, 1);
    lua_settop(L, 0);
    Handle<PropertySet> set;
    if (!name.empty()) set = SaveLoadManager::GetRuntimeProperties(Symbol(name));
    if (set.GetObject() != nullptr)
        ScriptManager::PushHandle(L, static_cast<HandleBase&>(set));
    else
        lua_pushnil(L);
    return lua_gettop(L);
}

int luaSaveLoadPreSave(lua_State* L) {
    lua_settop(L, 0);
    SaveLoadManager::OnPreSave();
    return lua_gettop(L);
}

int luaSaveLoadPostSave(lua_State* L) {
    lua_settop(L, 0);
    SaveLoadManager::OnPostSave();
    return lua_gettop(L);
}

// The callback is the name of a global function, called with no arguments once the outermost save
// book-end closes. A text that is not a plain name is refused (and no callback is left); nil, a missing
// argument or the empty text turn the callback off.
int luaSetSaveFinishedCallback(lua_State* L) {
    const String function = ScriptManager::ArgumentText(L, 1);
    lua_settop(L, 0);
    if (!SaveLoadManager::SetSaveFinishedCallback(function)) ScriptManager::ReportScriptError();
    return lua_gettop(L);
}

}  // namespace

LuaFunctionRegObject luaSaveGameRegObject(gLuaCollectionLuaSaveLoad, luaSaveGame, "SaveGame");
LuaFunctionRegObject luaIsSavingRegObject(gLuaCollectionLuaSaveLoad, luaIsSaving, "IsSaving");
LuaFunctionRegObject luaSaveGameToBundleRegObject(gLuaCollectionLuaSaveLoad, luaSaveGameToBundle, "SaveGameToBundle");
LuaFunctionRegObject luaSaveGameIncrementalRegObject(gLuaCollectionLuaSaveLoad, luaSaveGameIncremental,
                                                     "SaveGameIncremental");
LuaFunctionRegObject luaLoadGameRegObject(gLuaCollectionLuaSaveLoad, luaLoadGame, "LoadGame");
LuaFunctionRegObject luaNewGameRegObject(gLuaCollectionLuaSaveLoad, luaNewGame, "NewGame");
LuaFunctionRegObject luaResetGameRegObject(gLuaCollectionLuaSaveLoad, luaResetGame, "ResetGame");
LuaFunctionRegObject luaSaveLoadClearRuntimePropertiesRegObject(gLuaCollectionLuaSaveLoad,
                                                                luaSaveLoadClearRuntimeProperties,
                                                                "SaveLoadClearRuntimeProperties");
LuaFunctionRegObject luaSaveLoadGetRuntimePropertiesRegObject(gLuaCollectionLuaSaveLoad,
                                                              luaSaveLoadGetRuntimeProperties,
                                                              "SaveLoadGetRuntimeProperties");
LuaFunctionRegObject luaSaveLoadPreSaveRegObject(gLuaCollectionLuaSaveLoad, luaSaveLoadPreSave, "SaveLoadPreSave");
LuaFunctionRegObject luaSaveLoadPostSaveRegObject(gLuaCollectionLuaSaveLoad, luaSaveLoadPostSave, "SaveLoadPostSave");
LuaFunctionRegObject luaSetSaveFinishedCallbackRegObject(gLuaCollectionLuaSaveLoad, luaSetSaveFinishedCallback,
                                                         "SetSaveFinishedCallback");

// Features of other platforms: registered so that shared scripts run, answering the same every time.
LuaFunctionRegObject gLuaSaveLoadFixedAnswers[] = {
    {gLuaCollectionLuaSaveLoad, LuaAnswerFixed<LuaFixedAnswer::eFalse>, "SetupSaveIndicatorFlipBook"},
    {gLuaCollectionLuaSaveLoad, LuaAnswerFixed<LuaFixedAnswer::eFalse>, "SetupSaveIndicatorSpinner"},
    {gLuaCollectionLuaSaveLoad, LuaAnswerFixed<LuaFixedAnswer::eFalse>, "SetSaveIndicatorColors"},
    {gLuaCollectionLuaSaveLoad, LuaAnswerFixed<LuaFixedAnswer::eFalse>, "SetupSaveIndicatorDisplay"},
    {gLuaCollectionLuaSaveLoad, LuaAnswerFixed<LuaFixedAnswer::eFalse>, "SaveLoadCreateBanner"},
    {gLuaCollectionLuaSaveLoad, LuaAnswerFixed<LuaFixedAnswer::eTrue>, "SaveLoadHasAvailableSpace"},
    {gLuaCollectionLuaSaveLoad, LuaAnswerFixed<LuaFixedAnswer::eNil>, "GetSaveGameImage"},
    {gLuaCollectionLuaSaveLoad, LuaAnswerFixed<LuaFixedAnswer::eEmptyString>, "SaveLoadGetSystemWriteOpUnderwayMessage"},
    {gLuaCollectionLuaSaveLoad, LuaAnswerFixed<LuaFixedAnswer::eNothing>, "DbgListSaveData"},
    {gLuaCollectionLuaSaveLoad, LuaAnswerFixed<LuaFixedAnswer::eNothing>, "CacheSaveGameImage"},
    {gLuaCollectionLuaSaveLoad, LuaAnswerFixed<LuaFixedAnswer::eNothing>, "SaveLoadSetSaveDisplayName"},
    {gLuaCollectionLuaSaveLoad, LuaAnswerFixed<LuaFixedAnswer::eNothing>, "SaveLoadRemoveUserFiles"},
};
