// Script functions that create, map and apply resource patch sets, and the one that hands an assembled
// resource-set description to the resource framer.
#include <lua.hpp>

#include "reflection/Console.h"
#include "resource/ResourceFramer.h"
#include "resource/ResourcePatchSet.h"
#include "resource/ResourceShippedLocations.h"
#include "script/LuaFunctionRegistration.h"
#include "script/ScriptManager.h"

LuaFunctionCollection gLuaCollectionLuaResourceSet;

namespace {

// The silent report with the category tag cleared.
int luaResourceSetCreate(lua_State* L) {
    const int count = lua_gettop(L);
    const Symbol name = ScriptManager::PopSymbol(L, 1);
    const int priority = count >= 2 ? static_cast<int>(lua_tointegerx(L, 2, nullptr)) : 0;
    const bool dynamic = count >= 3 ? lua_toboolean(L, 3) != 0 : true;
    const bool bootable = count >= 4 ? lua_toboolean(L, 4) != 0 : false;
    const bool sticky = count >= 5 ? lua_toboolean(L, 5) != 0 : false;
    lua_settop(L, 0);
    if (name.GetCRC() == 0) {
        ConsoleBase::SetTags(0, nullptr);
        return 0;
    }
    if (ResourcePatchSet::FindSet(name)) return 0;
    // Sets live until ResourcePatchSet::Shutdown, which deletes them.
    auto* set = new ResourcePatchSet(name, priority);
    if (dynamic) set->GetFlags() |= ResourcePatchSet::ePatchSetDynamic;
    if (bootable) set->GetFlags() |= ResourcePatchSet::ePatchSetBootable;
    if (sticky) set->GetFlags() |= ResourcePatchSet::ePatchSetSticky;
    return 0;
}

int luaResourceSetEnable(lua_State* L) {
    const int count = lua_gettop(L);
    const Symbol name = ScriptManager::PopSymbol(L, 1);
    const bool hasPriority = count >= 2;
    const int priority = hasPriority ? static_cast<int>(lua_tointegerx(L, 2, nullptr)) : 0;
    lua_settop(L, 0);
    {
        Ptr<ResourcePatchSet> set = ResourcePatchSet::FindSet(name);
        if (set && !set->IsApplied()) {
            if (hasPriority) set->SetPriority(priority);
            set->Apply(true, true);
        }
    }
    return 0;
}

// Takes the set's mappings out of the graph; unless forced, an object of the set that cannot be unloaded
// keeps the set enabled and answers false. An unknown set is reported and answers nil.
int luaResourceSetDisable(lua_State* L) {
    const int count = lua_gettop(L);
    const Symbol name = ScriptManager::PopSymbol(L, 1);
    const bool force = count >= 2 && lua_toboolean(L, 2) != 0;
    lua_settop(L, 0);
    bool removed = false;
    {
        Ptr<ResourcePatchSet> set = ResourcePatchSet::FindSet(name);
        if (!set) {
            ScriptManager::ReportScriptError();
            lua_pushnil(L);
            return 1;
        }
        removed = set->Remove(force, nullptr);
    }
    lua_pushboolean(L, removed ? 1 : 0);
    return 1;
}

int luaResourceSetMapLocation(lua_State* L) {
    const Symbol name = ScriptManager::PopSymbol(L, 1);
    const Symbol destination = ScriptManager::PopSymbol(L, 2);
    const Symbol source = ScriptManager::PopSymbol(L, 3);
    lua_settop(L, 0);
    {
        Ptr<ResourcePatchSet> set = ResourcePatchSet::FindSet(name);
        if (!set) {
            ScriptManager::ReportScriptError();
            return 0;
        }
        set->MapLocation(source, destination);
        // A shipped source is searched for scripts at the priority of the set that maps it.
        if (ResourceShippedLocations::IsShipped(source)) ResourceShippedLocations::Add(source, set->GetPriority());
    }
    return 0;
}

// The field's text: strings and numbers as Lua turns them into text, anything else empty.
String TextAt(lua_State* L, int index) {
    const int type = lua_type(L, index);
    if (type != LUA_TSTRING && type != LUA_TNUMBER) return String();
    lua_pushvalue(L, index);  // converting a copy leaves the table's number as it is
    size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    String result(text, length);
    lua_pop(L, 1);
    return result;
}

// Every value of the table at index as text, in an ordered set; empty for a non-table.
void TextSetAt(lua_State* L, int index, Set<String>& out) {
    if (!lua_istable(L, index)) return;
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        out.insert(TextAt(L, -1));
        lua_pop(L, 1);
    }
}

void ReadConfigurationField(lua_State* L, const String& key, int value,
                            ResourceFramer::ResourceLocationConfiguration& c) {
    struct TextField {
        const char* mpKey;
        String ResourceFramer::ResourceLocationConfiguration::*mpField;
    };
    using C = ResourceFramer::ResourceLocationConfiguration;
    static const TextField kTexts[] = {
        {"name", &C::mName},
        {"setName", &C::mSetName},
        {"descriptionFilenameOverride", &C::mDescriptionFilenameOverride},
        {"logicalName", &C::mLogicalName},
        {"logicalDestination", &C::mLogicalDestination},
        {"localDir", &C::mLocalDir},
        {"enableMode", &C::mEnableMode},
        {"version", &C::mVersion},
        {"gameDataName", &C::mGameDataName},
        {"gameDataEnableMode", &C::mGameDataEnableMode},
    };
    for (const TextField& field : kTexts) {
        if (key == field.mpKey) {
            c.*field.mpField = TextAt(L, value);
            return;
        }
    }
    const auto integer = [&] { return static_cast<int32_t>(lua_tointegerx(L, value, nullptr)); };
    if (key == "priority") {
        c.mPriority = integer();
    } else if (key == "descriptionPriority") {
        c.mDescriptionPriority = integer();
    } else if (key == "gameDataPriority") {
        c.mGameDataPriority = integer();
    } else if (key == "localDirIncludeBase") {
        c.mLocalDirIncludeBase = lua_toboolean(L, value) != 0;
    } else if (key == "localDirRecurse") {
        c.mLocalDirRecurse = lua_toboolean(L, value) != 0;
    } else if (key == "localDirIncludeOnly") {
        TextSetAt(L, value, c.mLocalDirIncludeOnly);
    } else if (key == "localDirExclude") {
        TextSetAt(L, value, c.mLocalDirExclude);
    } else if (key == "gameDataArchives") {
        TextSetAt(L, value, c.mGameDataArchives);
    }
}

int luaRegisterResourceDescriptionWithEngine(lua_State* L) {
    {
        ResourceFramer::ResourceLocationConfiguration configuration;
        if (lua_istable(L, 1)) {
            lua_pushnil(L);
            while (lua_next(L, 1) != 0) {
                // Only string keys name fields; converting any other key would break the traversal.
                if (lua_type(L, -2) == LUA_TSTRING) {
                    size_t length = 0;
                    const char* key = lua_tolstring(L, -2, &length);
                    ReadConfigurationField(L, String(key, length), lua_gettop(L), configuration);
                }
                lua_pop(L, 1);
            }
        }
        lua_settop(L, 0);
        if (ResourceFramer* framer = ResourceFramer::Get()) framer->PushResourceLocationConfiguration(configuration);
    }
    return 0;
}

}  // namespace

LuaFunctionRegObject luaResourceSetCreateRegObject(gLuaCollectionLuaResourceSet, luaResourceSetCreate, "ResourceSetCreate");
LuaFunctionRegObject luaResourceSetEnableRegObject(gLuaCollectionLuaResourceSet, luaResourceSetEnable, "ResourceSetEnable");
LuaFunctionRegObject luaResourceSetDisableRegObject(gLuaCollectionLuaResourceSet, luaResourceSetDisable, "ResourceSetDisable");
LuaFunctionRegObject luaResourceSetMapLocationRegObject(gLuaCollectionLuaResourceSet, luaResourceSetMapLocation,
                                                        "ResourceSetMapLocation");
LuaFunctionRegObject luaRegisterResourceDescriptionWithEngineRegObject(gLuaCollectionLuaResourceSet,
                                                                       luaRegisterResourceDescriptionWithEngine,
                                                                       "RegisterResourceDescriptionWithEngine");
