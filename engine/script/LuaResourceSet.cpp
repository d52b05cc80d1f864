// Script functions that create, map, apply and ask about resource patch sets, and the one that hands an
// assembled resource-set description to the resource framer. Unknown set names are reported silently and give
// the answer each function names; nothing raises a script error.
#include <lua.hpp>

#include <algorithm>
#include <vector>

#include "reflection/Console.h"
#include "resource/ResourceConcreteLocation.h"
#include "resource/ResourceFinder.h"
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

int luaResourceSetChangePriority(lua_State* L) {
    const Symbol name = ScriptManager::PopSymbol(L, 1);
    const int priority = static_cast<int>(lua_tointegerx(L, 2, nullptr));
    lua_settop(L, 0);
    {
        // An applied set keeps its entries at the old priority until it is removed and applied again.
        Ptr<ResourcePatchSet> set = ResourcePatchSet::FindSet(name);
        if (set) set->SetPriority(priority);
    }
    return 0;
}

int luaResourceSetExists(lua_State* L) {
    const Symbol name = ScriptManager::PopSymbol(L, 1);
    lua_settop(L, 0);
    const bool exists = static_cast<bool>(ResourcePatchSet::FindSet(name));
    lua_pushboolean(L, exists ? 1 : 0);
    return 1;
}

// Unknown: the report with the category tag cleared, and false.
int luaResourceSetEnabled(lua_State* L) {
    const Symbol name = ScriptManager::PopSymbol(L, 1);
    lua_settop(L, 0);
    int enabled = -1;
    {
        Ptr<ResourcePatchSet> set = ResourcePatchSet::FindSet(name);
        if (set) enabled = set->IsApplied() ? 1 : 0;
    }
    if (enabled < 0) {
        ConsoleBase::SetTags(0, nullptr);
        enabled = 0;
    }
    lua_pushboolean(L, enabled);
    return 1;
}

// One flag of the named set; an unknown set is reported and gives no value.
int PushSetFlag(lua_State* L, uint32_t flag) {
    const Symbol name = ScriptManager::PopSymbol(L, 1);
    lua_settop(L, 0);
    int value = -1;
    {
        Ptr<ResourcePatchSet> set = ResourcePatchSet::FindSet(name);
        if (set) value = (set->GetFlags() & flag) != 0 ? 1 : 0;
    }
    if (value < 0) {
        ScriptManager::ReportScriptError();
        return 0;
    }
    lua_pushboolean(L, value);
    return 1;
}

int luaResourceSetIsBootable(lua_State* L) { return PushSetFlag(L, ResourcePatchSet::ePatchSetBootable); }
int luaResourceSetIsDynamic(lua_State* L) { return PushSetFlag(L, ResourcePatchSet::ePatchSetDynamic); }
int luaResourceSetIsSticky(lua_State* L) { return PushSetFlag(L, ResourcePatchSet::ePatchSetSticky); }

// Whether one of the set's sources holds the resource; an unknown set is reported and answers true.
int luaResourceSetResourceExists(lua_State* L) {
    const Symbol setName = ScriptManager::PopSymbol(L, 1);
    const Symbol resource = ScriptManager::PopSymbol(L, 2);
    lua_settop(L, 0);
    int exists = -1;
    {
        Ptr<ResourcePatchSet> set = ResourcePatchSet::FindSet(setName);
        if (set) exists = set->GetSourceResourceURL(resource) != ResourceAddress() ? 1 : 0;
    }
    if (exists < 0) {
        ScriptManager::ReportScriptError();
        exists = 1;
    }
    lua_pushboolean(L, exists);
    return 1;
}

// The name of the first source, in mapping order, that holds the resource; nil (reported) when none does or
// the set is unknown.
int luaResourceSetResourceGetLocationID(lua_State* L) {
    const Symbol setName = ScriptManager::PopSymbol(L, 1);
    const Symbol resource = ScriptManager::PopSymbol(L, 2);
    lua_settop(L, 0);
    Symbol found;
    {
        Ptr<ResourcePatchSet> set = ResourcePatchSet::FindSet(setName);
        if (set) {
            Ptr<ResourceConcreteLocation> location = set->LocateSourceResource(resource);
            if (location) found = location->GetName();
        }
    }
    if (found == Symbol()) {
        ScriptManager::ReportScriptError();
        lua_pushnil(L);
        return 1;
    }
    ScriptManager::PushSymbol(L, found);
    return 1;
}

int luaResourceSetResourceGetURL(lua_State* L) {
    lua_settop(L, 0);
    lua_pushnil(L);
    return 1;
}

// The names of the sets that have every flag whose filter is true, in ascending order of their 64-bit names;
// a mask that is not empty lists none (no name filter is offered).
int luaResourceSetGetAll(lua_State* L) {
    const int count = lua_gettop(L);
    const String mask = count >= 1 ? ScriptManager::ArgumentText(L, 1) : String();
    const bool dynamic = count >= 2 && lua_toboolean(L, 2) != 0;
    const bool bootable = count >= 3 && lua_toboolean(L, 3) != 0;
    const bool sticky = count >= 4 && lua_toboolean(L, 4) != 0;
    lua_settop(L, 0);
    std::vector<Symbol> names;
    if (mask.empty()) {
        Map<Symbol, Ptr<ResourcePatchSet>> sets;
        ResourcePatchSet::_GetSetsImpl(sets, nullptr);
        uint32_t wanted = 0;
        if (dynamic) wanted |= ResourcePatchSet::ePatchSetDynamic;
        if (bootable) wanted |= ResourcePatchSet::ePatchSetBootable;
        if (sticky) wanted |= ResourcePatchSet::ePatchSetSticky;
        for (const auto& [name, set] : sets)
            if (set && (set->GetFlags() & wanted) == wanted) names.push_back(name);
        std::sort(names.begin(), names.end(),
                  [](const Symbol& a, const Symbol& b) { return a.GetCRC() < b.GetCRC(); });
    }
    lua_createtable(L, static_cast<int>(std::min<size_t>(names.size(), 1u << 20)), 0);
    int key = 0;
    for (const Symbol& name : names) {
        ScriptManager::PushSymbol(L, name);
        lua_rawseti(L, -2, ++key);
    }
    return 1;
}

// Makes the concrete location of that name (back slashes read as forward ones) the finder's default one.
int luaResourceSetDefaultLocation(lua_State* L) {
    String name = ScriptManager::ArgumentText(L, 1);
    lua_settop(L, 0);
    std::replace(name.begin(), name.end(), '\\', '/');
    {
        Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation::Find(Symbol(name));
        if (location) ResourceFinder::SetDefaultLocation(location);
    }
    return 0;
}

// Kept for older descriptors: they change nothing and hand their arguments back.
int luaResourceInitializeLegacySubproject(lua_State* L) { return lua_gettop(L); }
int luaResourceInitializeSubprojects(lua_State* L) { return lua_gettop(L); }
int luaResourceInitializeWritebackCache(lua_State* L) { return lua_gettop(L); }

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
LuaFunctionRegObject luaResourceSetChangePriorityRegObject(gLuaCollectionLuaResourceSet, luaResourceSetChangePriority,
                                                           "ResourceSetChangePriority");
LuaFunctionRegObject luaResourceSetExistsRegObject(gLuaCollectionLuaResourceSet, luaResourceSetExists, "ResourceSetExists");
LuaFunctionRegObject luaResourceSetEnabledRegObject(gLuaCollectionLuaResourceSet, luaResourceSetEnabled, "ResourceSetEnabled");
LuaFunctionRegObject luaResourceSetIsBootableRegObject(gLuaCollectionLuaResourceSet, luaResourceSetIsBootable,
                                                       "ResourceSetIsBootable");
LuaFunctionRegObject luaResourceSetIsDynamicRegObject(gLuaCollectionLuaResourceSet, luaResourceSetIsDynamic,
                                                      "ResourceSetIsDynamic");
LuaFunctionRegObject luaResourceSetIsStickyRegObject(gLuaCollectionLuaResourceSet, luaResourceSetIsSticky,
                                                     "ResourceSetIsSticky");
LuaFunctionRegObject luaResourceSetResourceExistsRegObject(gLuaCollectionLuaResourceSet, luaResourceSetResourceExists,
                                                           "ResourceSetResourceExists");
LuaFunctionRegObject luaResourceSetResourceGetLocationIDRegObject(gLuaCollectionLuaResourceSet,
                                                                  luaResourceSetResourceGetLocationID,
                                                                  "ResourceSetResourceGetLocationID");
LuaFunctionRegObject luaResourceSetResourceGetURLRegObject(gLuaCollectionLuaResourceSet, luaResourceSetResourceGetURL,
                                                           "ResourceSetResourceGetURL");
LuaFunctionRegObject luaResourceSetGetAllRegObject(gLuaCollectionLuaResourceSet, luaResourceSetGetAll, "ResourceSetGetAll");
LuaFunctionRegObject luaResourceSetDefaultLocationRegObject(gLuaCollectionLuaResourceSet, luaResourceSetDefaultLocation,
                                                            "ResourceSetDefaultLocation");
LuaFunctionRegObject luaResourceInitializeLegacySubprojectRegObject(gLuaCollectionLuaResourceSet,
                                                                    luaResourceInitializeLegacySubproject,
                                                                    "ResourceInitializeLegacySubproject");
LuaFunctionRegObject luaResourceInitializeSubprojectsRegObject(gLuaCollectionLuaResourceSet,
                                                               luaResourceInitializeSubprojects,
                                                               "ResourceInitializeSubprojects");
LuaFunctionRegObject luaResourceInitializeWritebackCacheRegObject(gLuaCollectionLuaResourceSet,
                                                                  luaResourceInitializeWritebackCache,
                                                                  "ResourceInitializeWritebackCache");
LuaFunctionRegObject luaRegisterResourceDescriptionWithEngineRegObject(gLuaCollectionLuaResourceSet,
                                                                       luaRegisterResourceDescriptionWithEngine,
                                                                       "RegisterResourceDescriptionWithEngine");
