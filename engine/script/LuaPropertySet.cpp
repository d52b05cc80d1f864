// Script functions over property sets: keys and values, parents (called globals in the script names),
// where a key lives, copying keys, script functions as key callbacks, and the saved-game flags.
//
// Every function reads its arguments, does its work, empties the stack and pushes at most one result. A
// set argument that does not resolve makes it do nothing; nothing raises a script error.
#include <lua.hpp>

#include <cstdint>

#include "containers/Set.h"
#include "reflection/Console.h"
#include "reflection/MetaClassDescription.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleBase.h"
#include "script/LUAFunction.h"
#include "script/LuaFunctionRegistration.h"
#include "script/ScriptManager.h"
#include "script/ScriptStoredValues.h"

LuaFunctionCollection gLuaCollectionLuaPropertySet;

namespace {

// mPropertyFlags bits that scripts read and write.
constexpr int32_t kRuntimeSet = 0x10;
constexpr int32_t kChangedByScript = 0x100;
constexpr int32_t kNeverSaved = 0x200;

// PropertySet::MarkModified reason of a change that concerns the whole set.
constexpr uint32_t kWholeSetModified = 8;

void Report(const char* category) {
    ConsoleBase::SetTags(0, category);
}

// A set argument: its handle, and the set when the handle names a loaded (or loadable) property set.
struct SetArgument {
    Handle<PropertySet> mHandle;
    PropertySet* mpSet = nullptr;
};

SetArgument ReadSet(lua_State* L, int index) {
    SetArgument argument;
    argument.mHandle = ScriptManager::GetResourceHandle<PropertySet>(L, index);
    argument.mpSet = argument.mHandle.GetObject();
    return argument;
}

// Pushes the set's script object, or nil when the handle does not resolve.
int PushSet(lua_State* L, const Handle<PropertySet>& handle) {
    if (handle.GetObject() == nullptr) {
        lua_pushnil(L);
        return 1;
    }
    HandleBase copy(handle);
    ScriptManager::PushHandle(L, copy);
    return 1;
}

// An optional boolean argument: Lua truth when present, else the default.
bool OptionalBool(lua_State* L, int index, bool defaultValue) {
    return lua_gettop(L) < index ? defaultValue : lua_toboolean(L, index) != 0;
}

// A function argument: a non-empty text (a number counts) names a global function, looked up when a
// callback is made from it; anything else is the function value itself.
struct FunctionArgument {
    lua_State* mpState = nullptr;
    int mIndex = 0;
    String mName;
    bool mbByName = false;
};

FunctionArgument ReadFunction(lua_State* L, int index) {
    FunctionArgument function;
    function.mpState = L;
    function.mIndex = lua_absindex(L, index);
    if (lua_isstring(L, index)) {
        size_t length = 0;
        const char* text = lua_tolstring(L, index, &length);
        function.mName = String(text, static_cast<String::size_type>(length));
        function.mbByName = !function.mName.empty();
    }
    return function;
}

// Fills a key callback with the function, the key and the owning set (which SetProps marks as watched).
void SetUpCallback(LUAPropertyKeyCallback& callback, const FunctionArgument& function, const Symbol& key,
                   PropertySet* set) {
    if (function.mbByName) callback.SetLuaFunction(function.mName);
    else callback.SetLuaFunction(function.mpState, function.mIndex);
    callback.mKey = key;
    callback.SetProps(set);
}

// A callback made only to be compared with the registered ones (has and remove). It lives on the stack,
// releases its script reference when it goes, and leaves the set's watched flag as it found it.
class ComparisonCallback {
public:
    ComparisonCallback(const FunctionArgument& function, const Symbol& key, PropertySet* set)
        : mpSet(set), mbWasWatched((set->mPropertyFlags.mFlags & PropertySet::eScriptReferenced) != 0) {
        SetUpCallback(mCallback, function, key, set);
    }
    ~ComparisonCallback() {
        if (!mbWasWatched) mpSet->mPropertyFlags.mFlags &= ~static_cast<int32_t>(PropertySet::eScriptReferenced);
    }
    ComparisonCallback(const ComparisonCallback&) = delete;
    ComparisonCallback& operator=(const ComparisonCallback&) = delete;

    LUAPropertyKeyCallback* Get() { return &mCallback; }

private:
    PropertySet* mpSet;
    bool mbWasWatched;
    LUAPropertyKeyCallback mCallback;
};

// A new key callback from the callback pool, with the key's current type (parents searched; none when
// the key does not exist yet). Null when the pool has no block.
LUAPropertyKeyCallback* NewCallback(const FunctionArgument& function, const Symbol& key, PropertySet* set) {
    auto* callback = new LUAPropertyKeyCallback();
    if (callback == nullptr) return nullptr;
    SetUpCallback(*callback, function, key, set);
    callback->mpArg1Description = set->GetKeyMetaClassDescription(key);
    return callback;
}

// Pushes an array of the keys as Symbol values (ascending hash order: the order of the set).
void PushKeyArray(lua_State* L, const Set<Symbol>& keys) {
    lua_createtable(L, static_cast<int>(keys.size()), 0);
    int position = 0;
    for (const Symbol& key : keys) {
        ScriptManager::PushSymbol(L, key);
        lua_rawseti(L, -2, ++position);
    }
}

// The type named by a script: internal type names ("int32", "float", ...), with "int" in any letter case
// standing for "int32". Null when no registered type has the name.
const MetaClassDescription* TypeFromName(lua_State* L, int index) {
    String name;
    const int type = lua_type(L, index);
    if (type == LUA_TSTRING || type == LUA_TNUMBER) {
        size_t length = 0;
        const char* text = lua_tolstring(L, index, &length);
        name = String(text, static_cast<String::size_type>(length));
    }
    if (name == "int") name = "int32";
    Symbol symbol(name);
    if (symbol == Symbol("int")) symbol = Symbol("int32");
    return MetaClassDescription::FindMetaClassDescription(symbol);
}

// ---- Keys and values.

int luaPropertyCreate(lua_State* L) {
    const int count = lua_gettop(L);
    {
        SetArgument set = ReadSet(L, 1);
        const Symbol key = ScriptManager::PopSymbol(L, 2);
        const MetaClassDescription* type = TypeFromName(L, 3);
        if (type == nullptr) {
            Report("ScriptError");
        } else if (set.mpSet != nullptr && key != Symbol() &&
                   !ScriptManager::RefuseStartOnlyPreference(set.mpSet, key, "PropertyCreate") &&
                   (set.mpSet->ExistKey(key, false) || ScriptStoredValues::AdmitNewKey(set.mpSet))) {
            // The empty Symbol names no key: nothing is created under it. A key made for a value that is
            // refused goes again.
            const bool made = !set.mpSet->ExistKey(key, false);
            set.mpSet->CreateKey(key, type);
            if (count > 3 && !ScriptManager::SetPropertyValue(L, set.mHandle, key, 4) && made &&
                ScriptStoredValues::HasRefusal())
                set.mpSet->RemoveKey(key);
        }
    }
    lua_settop(L, 0);
    return ScriptStoredValues::RaiseIfRefused(L, 0);
}

int luaPropertyGet(lua_State* L) {
    SetArgument set = ReadSet(L, 1);
    const Symbol key = ScriptManager::PopSymbol(L, 2);
    lua_settop(L, 0);
    if (set.mpSet == nullptr) {
        lua_pushnil(L);
        return 1;
    }
    ScriptManager::PushPropertyValue(L, set.mHandle, key, true);
    return 1;
}

int luaPropertySet(lua_State* L) {
    {
        SetArgument set = ReadSet(L, 1);
        const Symbol key = ScriptManager::PopSymbol(L, 2);
        if (set.mpSet != nullptr) ScriptManager::SetPropertyValue(L, set.mHandle, key, 3);
    }
    lua_settop(L, 0);
    return ScriptStoredValues::RaiseIfRefused(L, 0);
}

int luaPropertyExists(lua_State* L) {
    bool exists = false;
    {
        SetArgument set = ReadSet(L, 1);
        const Symbol key = ScriptManager::PopSymbol(L, 2);
        const bool searchParents = OptionalBool(L, 3, true);
        if (set.mpSet != nullptr) exists = set.mpSet->ExistKey(key, searchParents);
    }
    lua_settop(L, 0);
    lua_pushboolean(L, exists);
    return 1;
}

int luaPropertyRemove(lua_State* L) {
    {
        SetArgument set = ReadSet(L, 1);
        const Symbol key = ScriptManager::PopSymbol(L, 2);
        if (set.mpSet != nullptr && !ScriptManager::RefuseStartOnlyPreference(set.mpSet, key, "PropertyRemove"))
            set.mpSet->RemoveKey(key);
    }
    lua_settop(L, 0);
    return 0;
}

int luaPropertyGetKeyType(lua_State* L) {
    Symbol typeName;
    bool found = false;
    {
        SetArgument set = ReadSet(L, 1);
        const Symbol key = ScriptManager::PopSymbol(L, 2);
        const MetaClassDescription* type = set.mpSet ? set.mpSet->GetKeyMetaClassDescription(key) : nullptr;
        if (type != nullptr) {
            typeName = Symbol(type->GetToolDescriptionName());
            found = true;
        }
    }
    lua_settop(L, 0);
    if (found) ScriptManager::PushSymbol(L, typeName);
    else lua_pushnil(L);
    return 1;
}

// The keys of the set and all its ancestors; nil (reported when asked) when the set does not resolve.
int PushAllKeys(lua_State* L, bool reportMissingSet) {
    SetArgument set = ReadSet(L, 1);
    lua_settop(L, 0);
    if (set.mpSet == nullptr) {
        if (reportMissingSet) Report("ScriptError");
        lua_pushnil(L);
        return 1;
    }
    Set<Symbol> keys;
    set.mpSet->GetKeys(keys, true);
    PushKeyArray(L, keys);
    return 1;
}

int luaPropertyKeys(lua_State* L) { return PushAllKeys(L, true); }

int luaPropertyGetKeys(lua_State* L) { return PushAllKeys(L, false); }

int luaPropertyNumKeys(lua_State* L) {
    SetArgument set = ReadSet(L, 1);
    const bool includeParents = OptionalBool(L, 2, false);
    lua_settop(L, 0);
    if (set.mpSet == nullptr) lua_pushnil(L);
    else lua_pushinteger(L, set.mpSet->GetNumKeys(includeParents));
    return 1;
}

int luaPropertyClearKeys(lua_State* L) {
    {
        SetArgument set = ReadSet(L, 1);
        if (set.mpSet != nullptr) set.mpSet->ClearKeys(true);
    }
    lua_settop(L, 0);
    return 0;
}

// The key is read and not used: the whole set is marked. The set is named as the change's source, since
// only a change from the set itself raises a runtime set's changed-since-saved mark; its children get the
// reason.
int luaPropertySetModified(lua_State* L) {
    {
        SetArgument set = ReadSet(L, 1);
        static_cast<void>(ScriptManager::PopSymbol(L, 2));
        if (set.mpSet != nullptr) set.mpSet->MarkModified(kWholeSetModified, set.mpSet, nullptr);
    }
    lua_settop(L, 0);
    return 0;
}

// ---- Parents.

int luaPropertyAddGlobal(lua_State* L) {
    {
        SetArgument set = ReadSet(L, 1);
        SetArgument parent = ReadSet(L, 2);
        if (set.mpSet != nullptr && parent.mpSet != nullptr) set.mpSet->AddParent(parent.mHandle, true, true, false, false);
    }
    lua_settop(L, 0);
    return 0;
}

int luaPropertyMoveGlobalToFront(lua_State* L) {
    {
        SetArgument set = ReadSet(L, 1);
        SetArgument parent = ReadSet(L, 2);
        if (set.mpSet != nullptr && parent.mpSet != nullptr) set.mpSet->MoveParentToFront(parent.mHandle);
    }
    lua_settop(L, 0);
    return 0;
}

int luaPropertyHasGlobal(lua_State* L) {
    bool has = false;
    {
        SetArgument set = ReadSet(L, 1);
        SetArgument parent = ReadSet(L, 2);
        const bool recursive = OptionalBool(L, 3, true);
        if (set.mpSet != nullptr && parent.mpSet != nullptr) has = set.mpSet->IsMyParent(parent.mHandle, recursive);
    }
    lua_settop(L, 0);
    lua_pushboolean(L, has);
    return 1;
}

// The loaded direct parents in ascending order of their names' hashes (not search order).
int luaPropertyGetGlobals(lua_State* L) {
    SetArgument set = ReadSet(L, 1);
    lua_settop(L, 0);
    if (set.mpSet == nullptr) {
        Report("ScriptError");
        return 0;
    }
    Set<Handle<PropertySet>> parents;
    set.mpSet->GetParents(parents, false);
    lua_createtable(L, static_cast<int>(parents.size()), 0);
    int position = 0;
    for (const Handle<PropertySet>& parent : parents) {
        PushSet(L, parent);
        lua_rawseti(L, -2, ++position);
    }
    return 1;
}

// Mode 1 keeps the set's own keys; any other mode also removes the own keys the parent introduced.
int luaPropertyRemoveGlobal(lua_State* L) {
    {
        SetArgument set = ReadSet(L, 1);
        SetArgument parent = ReadSet(L, 2);
        const int32_t mode = ScriptManager::NumberToInt32(lua_tonumber(L, 3));
        PropertySet::PropertyLocalKeyOptions option = PropertySet::eRemoveIntroducedKeys2;
        if (mode == 1) option = PropertySet::eKeepLocalKeys;
        else if (mode == 2) option = PropertySet::eRemoveIntroducedKeys;
        if (set.mpSet != nullptr && parent.mpSet != nullptr) set.mpSet->RemoveParent(parent.mHandle, option, false);
    }
    lua_settop(L, 0);
    return 0;
}

int luaPropertyClearGlobals(lua_State* L) {
    {
        SetArgument set = ReadSet(L, 1);
        if (set.mpSet != nullptr) set.mpSet->ClearParents(PropertySet::eClearNormal);
    }
    lua_settop(L, 0);
    return 0;
}

// ---- Where a key lives.

int luaPropertyGetKeyPropertySet(lua_State* L) {
    SetArgument set = ReadSet(L, 1);
    const Symbol key = ScriptManager::PopSymbol(L, 2);
    lua_settop(L, 0);
    Handle<PropertySet> introducer;
    if (set.mpSet != nullptr) introducer = set.mpSet->GetPropertySetKeyIsIntroducedFrom(key);
    return PushSet(L, introducer);
}

int luaPropertyGetValuePropertySet(lua_State* L) {
    SetArgument set = ReadSet(L, 1);
    const Symbol key = ScriptManager::PopSymbol(L, 2);
    lua_settop(L, 0);
    Handle<PropertySet> supplier;
    if (set.mpSet != nullptr) supplier = set.mpSet->GetPropertySetKeyValueIsRetrievedFrom(key, true);
    return PushSet(L, supplier);
}

int luaPropertyIsLocal(lua_State* L) {
    bool local = false;
    {
        SetArgument set = ReadSet(L, 1);
        const Symbol key = ScriptManager::PopSymbol(L, 2);
        if (set.mpSet != nullptr) {
            const Handle<PropertySet> supplier = set.mpSet->GetPropertySetKeyValueIsRetrievedFrom(key, true);
            local = !supplier.IsEmpty() && supplier.EqualTo(set.mHandle);
        }
    }
    lua_settop(L, 0);
    lua_pushboolean(L, local);
    return 1;
}

// Copies an inherited value into the set as its own key; false for a key the set holds already, a key
// no set in the chain holds (reported), or a set that does not resolve.
int luaPropertyMakeLocal(lua_State* L) {
    bool promoted = false;
    {
        SetArgument set = ReadSet(L, 1);
        const Symbol key = ScriptManager::PopSymbol(L, 2);
        if (set.mpSet != nullptr && !ScriptManager::RefuseStartOnlyPreference(set.mpSet, key, "PropertyMakeLocal")) {
            const Handle<PropertySet> supplier = set.mpSet->GetPropertySetKeyValueIsRetrievedFrom(key, true);
            if (supplier.GetObject() == nullptr) {
                Report("ScriptError");
            } else if (!supplier.EqualTo(set.mHandle)) {
                set.mpSet->PromoteKeyToLocal(key);
                // The own copy is charged as a store of the script's; one that does not fit goes again.
                promoted = ScriptStoredValues::ChargePromoted(set.mpSet, key);
                if (promoted && (set.mpSet->mPropertyFlags.mFlags & kNeverSaved) == 0)
                    set.mpSet->mPropertyFlags.mFlags |= kChangedByScript;
            }
        }
    }
    lua_settop(L, 0);
    lua_pushboolean(L, promoted);
    return ScriptStoredValues::RaiseIfRefused(L, 1);
}

// ---- Copying keys.

// An import into the engine preferences from a set that holds a start-only key is refused whole.
void Import(lua_State* L, bool withParents, const char* function) {
    SetArgument set = ReadSet(L, 1);
    SetArgument source = ReadSet(L, 2);
    Handle<PropertySet> filter;
    if (lua_gettop(L) >= 3) filter = ScriptManager::GetResourceHandle<PropertySet>(L, 3);
    // The copies are charged as the script's stores; an import that does not fit copies nothing.
    if (set.mpSet != nullptr && source.mpSet != nullptr &&
        !ScriptManager::RefuseStartOnlyPreferenceImport(set.mpSet, *source.mpSet, withParents, function) &&
        ScriptStoredValues::AdmitImport(set.mpSet, *source.mpSet, withParents)) {
        set.mpSet->ImportKeysValuesAndParents(*source.mpSet, withParents, withParents, filter, true);
        ScriptStoredValues::ChargeImport(set.mpSet, *source.mpSet, withParents);
    }
}

int luaPropertyImportKeyValues(lua_State* L) {
    Import(L, true, "PropertyImportKeyValues");
    lua_settop(L, 0);
    return ScriptStoredValues::RaiseIfRefused(L, 0);
}

int luaPropertyImportLocalKeyValues(lua_State* L) {
    Import(L, false, "PropertyImportLocalKeyValues");
    lua_settop(L, 0);
    return ScriptStoredValues::RaiseIfRefused(L, 0);
}

// ---- Key callbacks.

int luaPropertyAddKeyCallback(lua_State* L) {
    {
        SetArgument set = ReadSet(L, 1);
        const Symbol key = ScriptManager::PopSymbol(L, 2);
        const FunctionArgument function = ReadFunction(L, 3);
        if (set.mpSet != nullptr && key != Symbol()) {
            if (LUAPropertyKeyCallback* callback = NewCallback(function, key, set.mpSet)) {
                if (set.mpSet->HasCallback(key, callback)) delete callback;
                else set.mpSet->AddCallbackBase(key, callback, true);
            }
        }
    }
    lua_settop(L, 0);
    return 0;
}

int luaPropertyHasKeyCallback(lua_State* L) {
    bool has = false;
    {
        const int count = lua_gettop(L);
        SetArgument set = ReadSet(L, 1);
        const Symbol key = ScriptManager::PopSymbol(L, 2);
        if (set.mpSet != nullptr) {
            if (count < 3) {
                has = set.mpSet->HasCallback(key, nullptr);
            } else {
                ComparisonCallback like(ReadFunction(L, 3), key, set.mpSet);
                has = set.mpSet->HasCallback(key, like.Get());
            }
        }
    }
    lua_settop(L, 0);
    lua_pushboolean(L, has);
    return 1;
}

int luaPropertyRemoveKeyCallback(lua_State* L) {
    {
        SetArgument set = ReadSet(L, 1);
        const Symbol key = ScriptManager::PopSymbol(L, 2);
        if (set.mpSet != nullptr) {
            ComparisonCallback like(ReadFunction(L, 3), key, set.mpSet);
            set.mpSet->RemoveCallbackBase(key, like.Get());
        }
    }
    lua_settop(L, 0);
    return 0;
}

// Kept for scripts that call it: the callbacks stay (PropertyClearKeys removes them with the keys).
int luaPropertyClearKeyCallbacks(lua_State* L) {
    lua_settop(L, 0);
    return 0;
}

// The keys a multi-key call covers: those of the key source when it is given and resolves, else the
// set's own; with its ancestors' keys when asked.
void MultiKeys(lua_State* L, PropertySet* set, bool includeParents, Set<Symbol>& keys) {
    PropertySet* source = set;
    if (!lua_isnil(L, 2)) {
        SetArgument given = ReadSet(L, 2);
        if (given.mpSet != nullptr) source = given.mpSet;
    }
    source->GetKeys(keys, includeParents);
}

int luaPropertyAddMultiKeyCallback(lua_State* L) {
    {
        SetArgument set = ReadSet(L, 1);
        const FunctionArgument function = ReadFunction(L, 3);
        const bool includeParents = OptionalBool(L, 4, true);
        if (set.mpSet != nullptr) {
            Set<Symbol> keys;
            MultiKeys(L, set.mpSet, includeParents, keys);
            for (const Symbol& key : keys) {
                LUAPropertyKeyCallback* callback = NewCallback(function, key, set.mpSet);
                if (callback == nullptr) continue;
                if (set.mpSet->HasCallback(key, callback)) {
                    Report("ScriptError");
                    delete callback;
                } else {
                    set.mpSet->AddCallbackBase(key, callback, true);
                }
            }
        }
    }
    lua_settop(L, 0);
    return 0;
}

int luaPropertyRemoveMultiKeyCallback(lua_State* L) {
    {
        SetArgument set = ReadSet(L, 1);
        const FunctionArgument function = ReadFunction(L, 3);
        const bool includeParents = OptionalBool(L, 4, true);
        if (set.mpSet != nullptr) {
            Set<Symbol> keys;
            MultiKeys(L, set.mpSet, includeParents, keys);
            for (const Symbol& key : keys) {
                ComparisonCallback like(function, key, set.mpSet);
                set.mpSet->RemoveCallbackBase(key, like.Get());
            }
        }
    }
    lua_settop(L, 0);
    return 0;
}

// ---- Saved games.

int luaPropertyDontSaveInSaveGames(lua_State* L) {
    {
        SetArgument set = ReadSet(L, 1);
        if (set.mpSet != nullptr) {
            set.mpSet->mPropertyFlags.mFlags &= ~kChangedByScript;
            set.mpSet->mPropertyFlags.mFlags |= kNeverSaved;
        }
    }
    lua_settop(L, 0);
    return 0;
}

int luaPropertySetIsRuntime(lua_State* L) {
    SetArgument set = ReadSet(L, 1);
    lua_settop(L, 0);
    if (set.mpSet == nullptr || (set.mpSet->mPropertyFlags.mFlags & kRuntimeSet) == 0) {
        lua_pushnil(L);
        return 1;
    }
    return PushSet(L, set.mHandle);
}

}  // namespace

LuaFunctionRegObject luaPropertyCreateRegObject(gLuaCollectionLuaPropertySet, luaPropertyCreate, "PropertyCreate");
LuaFunctionRegObject luaPropertyGetRegObject(gLuaCollectionLuaPropertySet, luaPropertyGet, "PropertyGet");
LuaFunctionRegObject luaPropertySetRegObject(gLuaCollectionLuaPropertySet, luaPropertySet, "PropertySet");
LuaFunctionRegObject luaPropertyExistsRegObject(gLuaCollectionLuaPropertySet, luaPropertyExists, "PropertyExists");
LuaFunctionRegObject luaPropertyRemoveRegObject(gLuaCollectionLuaPropertySet, luaPropertyRemove, "PropertyRemove");
LuaFunctionRegObject luaPropertyGetKeyTypeRegObject(gLuaCollectionLuaPropertySet, luaPropertyGetKeyType,
                                                    "PropertyGetKeyType");
LuaFunctionRegObject luaPropertyKeysRegObject(gLuaCollectionLuaPropertySet, luaPropertyKeys, "PropertyKeys");
LuaFunctionRegObject luaPropertyGetKeysRegObject(gLuaCollectionLuaPropertySet, luaPropertyGetKeys, "PropertyGetKeys");
LuaFunctionRegObject luaPropertyNumKeysRegObject(gLuaCollectionLuaPropertySet, luaPropertyNumKeys, "PropertyNumKeys");
LuaFunctionRegObject luaPropertyClearKeysRegObject(gLuaCollectionLuaPropertySet, luaPropertyClearKeys,
                                                   "PropertyClearKeys");
LuaFunctionRegObject luaPropertySetModifiedRegObject(gLuaCollectionLuaPropertySet, luaPropertySetModified,
                                                     "PropertySetModified");
LuaFunctionRegObject luaPropertyAddGlobalRegObject(gLuaCollectionLuaPropertySet, luaPropertyAddGlobal,
                                                   "PropertyAddGlobal");
LuaFunctionRegObject luaPropertyMoveGlobalToFrontRegObject(gLuaCollectionLuaPropertySet, luaPropertyMoveGlobalToFront,
                                                           "PropertyMoveGlobalToFront");
LuaFunctionRegObject luaPropertyHasGlobalRegObject(gLuaCollectionLuaPropertySet, luaPropertyHasGlobal,
                                                   "PropertyHasGlobal");
LuaFunctionRegObject luaPropertyGetGlobalsRegObject(gLuaCollectionLuaPropertySet, luaPropertyGetGlobals,
                                                    "PropertyGetGlobals");
LuaFunctionRegObject luaPropertyRemoveGlobalRegObject(gLuaCollectionLuaPropertySet, luaPropertyRemoveGlobal,
                                                      "PropertyRemoveGlobal");
LuaFunctionRegObject luaPropertyClearGlobalsRegObject(gLuaCollectionLuaPropertySet, luaPropertyClearGlobals,
                                                      "PropertyClearGlobals");
LuaFunctionRegObject luaPropertyGetKeyPropertySetRegObject(gLuaCollectionLuaPropertySet, luaPropertyGetKeyPropertySet,
                                                           "PropertyGetKeyPropertySet");
LuaFunctionRegObject luaPropertyGetValuePropertySetRegObject(gLuaCollectionLuaPropertySet,
                                                             luaPropertyGetValuePropertySet,
                                                             "PropertyGetValuePropertySet");
LuaFunctionRegObject luaPropertyIsLocalRegObject(gLuaCollectionLuaPropertySet, luaPropertyIsLocal, "PropertyIsLocal");
LuaFunctionRegObject luaPropertyMakeLocalRegObject(gLuaCollectionLuaPropertySet, luaPropertyMakeLocal,
                                                   "PropertyMakeLocal");
LuaFunctionRegObject luaPropertyImportKeyValuesRegObject(gLuaCollectionLuaPropertySet, luaPropertyImportKeyValues,
                                                         "PropertyImportKeyValues");
LuaFunctionRegObject luaPropertyImportLocalKeyValuesRegObject(gLuaCollectionLuaPropertySet,
                                                              luaPropertyImportLocalKeyValues,
                                                              "PropertyImportLocalKeyValues");
LuaFunctionRegObject luaPropertyAddKeyCallbackRegObject(gLuaCollectionLuaPropertySet, luaPropertyAddKeyCallback,
                                                        "PropertyAddKeyCallback");
LuaFunctionRegObject luaPropertyHasKeyCallbackRegObject(gLuaCollectionLuaPropertySet, luaPropertyHasKeyCallback,
                                                        "PropertyHasKeyCallback");
LuaFunctionRegObject luaPropertyRemoveKeyCallbackRegObject(gLuaCollectionLuaPropertySet, luaPropertyRemoveKeyCallback,
                                                           "PropertyRemoveKeyCallback");
LuaFunctionRegObject luaPropertyClearKeyCallbacksRegObject(gLuaCollectionLuaPropertySet, luaPropertyClearKeyCallbacks,
                                                           "PropertyClearKeyCallbacks");
LuaFunctionRegObject luaPropertyAddMultiKeyCallbackRegObject(gLuaCollectionLuaPropertySet,
                                                             luaPropertyAddMultiKeyCallback,
                                                             "PropertyAddMultiKeyCallback");
LuaFunctionRegObject luaPropertyRemoveMultiKeyCallbackRegObject(gLuaCollectionLuaPropertySet,
                                                                luaPropertyRemoveMultiKeyCallback,
                                                                "PropertyRemoveMultiKeyCallback");
LuaFunctionRegObject luaPropertyDontSaveInSaveGamesRegObject(gLuaCollectionLuaPropertySet,
                                                             luaPropertyDontSaveInSaveGames,
                                                             "PropertyDontSaveInSaveGames");
LuaFunctionRegObject luaPropertySetIsRuntimeRegObject(gLuaCollectionLuaPropertySet, luaPropertySetIsRuntime,
                                                      "PropertySetIsRuntime");
