// Script functions over resources: making, finding, listing, loading and unloading them, saving, copying,
// deleting and reverting them, and asking for names and addresses. Each reads its arguments, asks the
// object cache, the resource finder or a concrete location, and pushes a result; a failure is a report and
// a neutral result, never a script error.
//
// A game's scripts may be hostile, so what they reach is bounded: they write, create, copy into and delete
// only in locations inside the user's writable folders (ResourceFolderRoots), never the engine's own files, a
// file start-up reads or a file of another name reached through a shared symbol (ScriptWrites, the one
// judgement of every write by name), they learn about folders only
// inside the game's and the user's folders, and address kinds this platform has no location for ("http",
// "winexe", "ps3save", "memory") answer as missing without anything being asked of the network or the disk.
// What they add to the user's folders is bounded by the disk budget, which the folders' own writes check
// (resource/UserFolderBudget.h): a refused write answers as a failed one.
#include <lua.hpp>

#include <string_view>

#include <algorithm>
#include <cstring>
#include <cstdint>
#include <set>
#include <string>

#include "containers/Set.h"
#include "core/GameEngine.h"
#include "dialog/Dlg.h"
#include "foundation/text/StringMask.h"
#include "reflection/Console.h"
#include "reflection/MetaClassDescription.h"
#include "reflection/MetaOperations.h"
#include "resource/address/ResourceAddress.h"
#include "resource/AsyncLoadManager.h"
#include "resource/HandleBase.h"
#include "resource/ObjCacheMgr.h"
#include "resource/ResourceConcreteLocation.h"
#include "resource/ResourceDirectory.h"
#include "resource/ResourceFinder.h"
#include "resource/ResourceFolderRoots.h"
#include "script/LuaFixedAnswers.h"
#include "script/LuaFunctionRegistration.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"
#include "script/ScriptStoredValues.h"
#include "script/ScriptWrites.h"
#include "stream/Blowfish.h"

LuaFunctionCollection gLuaCollectionLuaResource;

namespace {

// Most functions here report with the category tag cleared; Create and the location listings report as
// script errors.
void ResReport() { ConsoleBase::SetTags(0, nullptr); }

// Kinds with no location on this platform: a remote path is never fetched, and executables, console save
// data and memory streams hold no resources a script can name.
bool ResKindHasNoLocation(int kind) {
    return kind == ResourceAddress::kHttp || kind == ResourceAddress::kWinExe || kind == ResourceAddress::kSaveData ||
           kind == ResourceAddress::kMemory;
}

// A folder location must lie inside the game's or the user's folders for a script to learn what it holds;
// other kinds of location (archives, bundles, logical locations) are the engine's own.
bool ResMayScriptRead(ResourceConcreteLocation* location) {
    if (location == nullptr) return false;
    ResourceDirectory* folder = ResourceConcreteLocation_Directory::FolderOf(location);
    return folder == nullptr || ResourceFolderRoots::IsInside(folder->GetPath(), ResourceFolderRoots::Use::kRead);
}

// Scripts write only in the user's folders: anything else gets one console line and stays as it was.
bool ResMayScriptWrite(const char* function, ResourceConcreteLocation* location) {
    if (location != nullptr && ResourceFolderRoots::MayScriptWrite(location)) return true;
    Console_Printf("%s: refused: scripts write only in the user's folders\n", function);
    return false;
}

// The resource name a script wrote for a handle argument (empty for a table or a Symbol): the writes through
// a handle judge that text as well as the file its symbol found (ScriptWrites::MayWriteThrough).
String ResArgumentName(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TSTRING) return String();
    return ResourceAddressString(ScriptManager::ArgumentText(L, index)).GetResource();
}

// The concrete location that holds what the address names (resolving a bare name through the resource
// finder and a logical step through the location registry); null when none does or the kind has none.
Ptr<ResourceConcreteLocation> ResHoldingLocation(const ResourceAddress& address) {
    if (address.IsEmpty() || ResKindHasNoLocation(address.mKind)) return Ptr<ResourceConcreteLocation>();
    const ResourceAddress resolved = address.IsFullyResolved() ? address : address.CreateResolvedAddress();
    const ResourceAddress* where = resolved.GetLocationAddress();
    if (where == nullptr || where->IsEmpty()) return Ptr<ResourceConcreteLocation>();
    return ResourceConcreteLocation::FindLocationByResourceAddress(*where);
}

// A "file" address names a folder outright, so it is answered only inside the game's and the user's
// folders; other kinds reach only locations the engine mounted.
bool ResAddressExists(const ResourceAddress& address) {
    // A bare name: the location the resource finder answers is the one that holds it.
    if (address.mKind == ResourceAddress::kLocator) return ResourceFinder::LocateResource(address.mName) != nullptr;
    Ptr<ResourceConcreteLocation> location = ResHoldingLocation(address);
    if (!location || (address.mKind == ResourceAddress::kFile && !ResMayScriptRead(location.get()))) return false;
    return location->HasResource(address.GetResource());
}

// The dereference of a handle argument: stamps its use and loads a named object that is due; the object
// or null.
void* ResDereference(const HandleBase& handle) {
    if (handle.IsEmpty() || handle.IsNotFound()) return nullptr;
    return handle.GetHandleObjectPointer();
}

// Whether the record's object may be destroyed now: nothing locks it (a playing chore, a drawing in the
// current render frame, a load under way). A record without an object has nothing to destroy.
bool ResObjectMayGo(HandleObjectInfo* info) {
    if (info->mpObject.load(std::memory_order_acquire) == nullptr) return true;
    return info->mLockCount.load(std::memory_order_acquire) == 0 &&
           info->mLockFrame != HandleObjectInfo::smCurrentLockFrame.load(std::memory_order_relaxed) &&
           !info->HasFlags(HandleObjectInfo::eLoading);
}

// Whether a revert may replace the record's object: it can be read again from a stored resource, and it
// may go. An object that exists only in memory would be lost for good, and one in use would be freed
// under its user.
bool ResMayRevert(HandleObjectInfo* info) {
    if (info->mpObject.load(std::memory_order_acquire) == nullptr) return true;
    if (!info->GetLocation()) info->RefreshLocation();
    return info->GetLocation() && ResObjectMayGo(info);
}

void ResPushText(lua_State* L, const String& text) { lua_pushlstring(L, text.c_str(), text.size()); }

// ---- Creating and finding.

int luaCreate(lua_State* L) {
    bool made = false;
    {
        const String text = ScriptManager::ArgumentText(L, 1);
        lua_settop(L, 0);
        ObjCacheMgr* cache = ObjCacheMgr::spGlobalObjCache;
        const ResourceAddressString addressText(text, ResourceAddress::kCache);
        const ResourceAddress address(addressText);
        const String& name = addressText.GetResource();
        const MetaClassDescription* type =
            name.empty() ? nullptr : MetaClassDescription::FindMetaClassDescriptionByExtension(name.Extension().c_str());
        Ptr<ResourceConcreteLocation> location;
        // A name holding a NUL is refused as it enters, with its line, whatever its address would parse to.
        const bool holdsNul = std::string_view(text.data(), text.size()).find('\0') != std::string_view::npos;
        // Not even in memory under the name of one of the engine's files or of a file start-up reads (which
        // no address of a script finds).
        bool refused = (holdsNul && ScriptWrites::RefuseName("Create", text)) ||
                       (!name.empty() && ScriptWrites::RefuseName("Create", name)) || cache == nullptr ||
                       address.IsEmpty() || address.mKind == ResourceAddress::kLocator ||
                       cache->ExistObject(address) || type == nullptr;
        if (!refused && address.mKind != ResourceAddress::kCache) {
            const ResourceAddress* where = ResKindHasNoLocation(address.mKind) ? nullptr : address.GetLocationAddress();
            if (where != nullptr && !where->IsEmpty()) location = ResourceConcreteLocation::FindLocationByResourceAddress(*where);
            // A name that would reach a file of another name through its symbol makes nothing.
            refused = !location || !ScriptWrites::MayWrite("Create", location.get(), name);
        }
        // An object held only in memory stays until it is deleted: the budget must have room for it first
        // (its memory is then charged as it is made, and given back by ResourceDelete).
        if (!refused && !location)
            refused = !ScriptStoredValues::Charge(nullptr, nullptr,
                                                  type->mClassSize + static_cast<int64_t>(name.size()) +
                                                      ScriptStoredValues::kCreatedResourceBytes);
        if (!refused) {
            void* object = type == MetaClassDescription_Typed<Dlg>::GetDescriptionAddress() ? new Dlg(true) : type->New();
            if (object != nullptr) {
                String objectName = name;
                PerformMetaOperation(object, type, nullptr, eMetaOpSetObjectName, nullptr, &objectName);
                bool created = true;
                if (location) {
                    Ptr<DataStream> stream = location->Create(name, eResourceAccess_Write);
                    created = stream != nullptr;
                }
                // A stored object is registered under its concrete place, found again by that address.
                const ResourceAddress registered =
                    location ? location->GetResourceAddress().CreateChildAddress(Symbol(name)) : address;
                HandleBase handle = cache->AddCachedObject(registered, object, type);
                if (handle.IsEmpty() || handle.IsNotFound()) {
                    type->Delete(object);
                } else if (!location) {
                    // Held only in memory: the cache must never unload what it could not load again.
                    handle.GetHandleObjectInfo()->LockAsNotUnloadable(true);
                    made = true;
                } else {
                    made = created && handle.QuickSave();
                }
            }
        }
        if (!made && refused) ScriptManager::ReportScriptError();
    }
    lua_pushboolean(L, made);
    return ScriptStoredValues::RaiseIfRefused(L, lua_gettop(L));
}

int luaResourceExists(lua_State* L) {
    bool exists = false;
    if (lua_istable(L, 1)) {
        Ptr<ScriptObject> record = ScriptManager::GetScriptObject(L, 1, true);
        exists = record && record->mpObject != nullptr;
    } else if (lua_isstring(L, 1)) {
        size_t length = 0;
        const char* text = lua_tolstring(L, 1, &length);
        // The common case, a bare name (no scheme, container or path), is looked up without building an
        // address first: it parses to the locator kind with the whole text as its name.
        if (length != 0 && text[0] != '/' && text[0] != '\\' && std::memchr(text, ':', length) == nullptr &&
            std::memchr(text, '!', length) == nullptr) {
            exists = ResAddressExists(ResourceAddress(Symbol(text)));
        } else {
            const ResourceAddress address(ScriptManager::ArgumentText(L, 1));
            exists = address.mKind == ResourceAddress::kCache
                         ? ObjCacheMgr::spGlobalObjCache && ObjCacheMgr::spGlobalObjCache->ExistObject(address)
                         : ResAddressExists(address);
        }
    } else if (ScriptManager::IsSymbol(L, 1)) {
        exists = ResAddressExists(ResourceAddress(ScriptManager::PopSymbol(L, 1)));
    }
    lua_settop(L, 0);
    lua_pushboolean(L, exists);
    return lua_gettop(L);
}

int luaResourceGetName(lua_State* L) {
    HandleBase handle = ScriptManager::GetResourceHandle(L, 1);
    lua_settop(L, 0);
    String name;
    if (ResDereference(handle) != nullptr) {
        if (Ptr<ResourceConcreteLocation> location = handle.GetLocation())
            name = location->GetResourceName(handle.GetObjectName());
    }
    if (name.empty()) {
        ResReport();
        lua_pushnil(L);
    } else {
        ResPushText(L, name);
    }
    return lua_gettop(L);
}

// Names in ascending byte order at keys 1..n.
void ResPushNameTable(lua_State* L, const Set<String>& names) {
    std::set<std::string> ordered;
    for (const String& name : names) ordered.emplace(name.c_str(), name.size());
    lua_createtable(L, static_cast<int>(ordered.size()), 0);
    int key = 0;
    for (const std::string& name : ordered) {
        lua_pushlstring(L, name.data(), name.size());
        lua_rawseti(L, -2, ++key);
    }
}

// Symbols in ascending order of their values at keys 1..n.
void ResPushSymbolTable(lua_State* L, const Set<Symbol>& symbols) {
    std::set<uint64_t> ordered;
    for (const Symbol& symbol : symbols) ordered.insert(symbol.mCrc64);
    lua_createtable(L, static_cast<int>(ordered.size()), 0);
    int key = 0;
    for (uint64_t value : ordered) {
        Symbol symbol;
        symbol.SetCRC(value);
        ScriptManager::PushSymbol(L, symbol);
        lua_rawseti(L, -2, ++key);
    }
}

int luaResourceGetNames(lua_State* L) {
    const StringMask mask(ScriptManager::ArgumentText(L, 1));
    lua_settop(L, 0);
    Set<String> names;
    ResourceFinder::GetResourceNames(names, &mask);
    ResPushNameTable(L, names);
    return lua_gettop(L);
}

int luaResourceGetSymbols(lua_State* L) {
    const StringMask mask(ScriptManager::ArgumentText(L, 1));
    lua_settop(L, 0);
    Set<Symbol> symbols;
    ResourceFinder::GetResources(symbols, &mask);
    ResPushSymbolTable(L, symbols);
    return lua_gettop(L);
}

// The logical or concrete location of that name, when a script may list it; else a script-error report.
Ptr<ResourceLogicalLocation> ResListedLocation(const Symbol& name) {
    Ptr<ResourceLogicalLocation> location = ResourceLogicalLocation::Find(name);
    if (location) {
        auto* concrete = dynamic_cast<ResourceConcreteLocation*>(location.get());
        if (concrete == nullptr || ResMayScriptRead(concrete)) return location;
    }
    ScriptManager::ReportScriptError();
    return Ptr<ResourceLogicalLocation>();
}

int luaResourceLocationGetNames(lua_State* L) {
    const Symbol locationName = ScriptManager::PopSymbol(L, 1);
    const StringMask mask(ScriptManager::ArgumentText(L, 2));
    lua_settop(L, 0);
    Set<String> names;
    if (Ptr<ResourceLogicalLocation> location = ResListedLocation(locationName)) location->GetResourceNames(names, &mask);
    ResPushNameTable(L, names);
    return lua_gettop(L);
}

int luaResourceLocationGetSymbols(lua_State* L) {
    const Symbol locationName = ScriptManager::PopSymbol(L, 1);
    const StringMask mask(ScriptManager::ArgumentText(L, 2));
    lua_settop(L, 0);
    Set<Symbol> symbols;
    if (Ptr<ResourceLogicalLocation> location = ResListedLocation(locationName)) location->GetResources(symbols, &mask);
    ResPushSymbolTable(L, symbols);
    return lua_gettop(L);
}

// ---- Loading and unloading.

// The script table of a dereferenced handle's record, or nil after a report.
void ResPushLoaded(lua_State* L, HandleBase& handle) {
    if (ResDereference(handle) != nullptr && ScriptManager::PushHandle(L, handle) == 1) return;
    ResReport();
    lua_settop(L, 0);
    lua_pushnil(L);
}

int luaLoad(lua_State* L) {
    HandleBase handle = ScriptManager::GetResourceHandle(L, 1);
    lua_settop(L, 0);
    ResPushLoaded(L, handle);
    return lua_gettop(L);
}

int luaLoadAsync(lua_State* L) {
    HandleBase handle = ScriptManager::GetResourceHandle(L, 1);
    const float delay = lua_gettop(L) >= 2 ? static_cast<float>(lua_tonumberx(L, 2, nullptr)) : 0.0f;
    lua_settop(L, 0);
    AsyncLoadManager* loader = AsyncLoadManager::smSingleton;
    if (loader != nullptr && !handle.IsEmpty() && !handle.IsNotFound())
        loader->LoadAsync(handle.GetHandleObjectInfo(), static_cast<DataStreamPriority>(-1), delay, -1.0f, -1);
    return 0;
}

// The key goes from the script's own string straight into a cipher object made for this call, which is
// released (its key-derived tables overwritten first) before the function returns: the engine keeps no
// copy of the key. A wrong key deciphers to bytes the checked readers refuse, and the load fails.
int luaLoadWithEncryptionKey(lua_State* L) {
    HandleBase handle = ScriptManager::GetResourceHandle(L, 1);
    const bool ownCipher = lua_isstring(L, 2) != 0;
    Ptr<Blowfish> cipher(ownCipher ? new Blowfish(lua_tostring(L, 2)) : Blowfish::Get());
    lua_settop(L, 0);
    if (!handle.IsEmpty() && !handle.IsNotFound()) handle.GetHandleObjectInfo()->Load(cipher);
    if (ownCipher) cipher->Init(nullptr);
    cipher = nullptr;
    ResPushLoaded(L, handle);
    return lua_gettop(L);
}

// The preload request of a handle always succeeds and does nothing else.
int ResPreload(lua_State* L) {
    HandleBase handle = ScriptManager::GetResourceHandle(L, 1);
    const float time = static_cast<float>(lua_tonumberx(L, 2, nullptr));
    lua_settop(L, 0);
    lua_pushboolean(L, !handle.IsEmpty() && handle.GetHandleObjectInfo()->Preload(time));
    return lua_gettop(L);
}

int luaPreLoad(lua_State* L) { return ResPreload(L); }
int luaPreloadAsync(lua_State* L) { return ResPreload(L); }

int luaResourceIsLoaded(lua_State* L) {
    HandleBase handle = ScriptManager::GetResourceHandle(L, 1);
    lua_settop(L, 0);
    lua_pushboolean(L, handle.Loaded());
    return lua_gettop(L);
}

int luaUnload(lua_State* L) {
    HandleBase handle = ScriptManager::GetResourceHandle(L, 1);
    lua_settop(L, 0);
    ObjCacheMgr* cache = ObjCacheMgr::spGlobalObjCache;
    if (handle.IsEmpty() || cache == nullptr || !cache->UnloadCachedObject(handle)) ResReport();
    return 0;
}

int luaUnloadAll(lua_State* L) {
    lua_settop(L, 0);
    if (ObjCacheMgr* cache = ObjCacheMgr::spGlobalObjCache) cache->FlushAll();
    return 0;
}

int luaResourceSetNonPurgable(lua_State* L) {
    HandleBase handle = ScriptManager::GetResourceHandle(L, 1);
    const bool on = lua_toboolean(L, 2) != 0;
    lua_settop(L, 0);
    if (ResDereference(handle) != nullptr)
        handle.GetHandleObjectInfo()->LockAsNotUnloadable(on);
    else
        ResReport();
    return 0;
}

// The batch number stays within 1 .. INT32_MAX whatever a script adds: a number that wrapped would make
// every loaded object look as if it belonged to a later batch than the current one.
int luaResourceAdvancePreloadBatch(lua_State* L) {
    int64_t count = 1;
    if (lua_gettop(L) >= 1) count = lua_isnumber(L, 1) ? ScriptManager::NumberToInt32(lua_tonumberx(L, 1, nullptr)) : 0;
    lua_settop(L, 0);
    std::atomic<int32_t>& batch = HandleObjectInfo::smCurrentPreloadBatch;
    int32_t old = batch.load(std::memory_order_relaxed);
    int32_t next = 0;
    do {
        next = static_cast<int32_t>(std::clamp<int64_t>(old + count, 1, INT32_MAX));
    } while (!batch.compare_exchange_weak(old, next, std::memory_order_relaxed));
    return 0;
}

// ---- Saving, copying, deleting, reverting.

int luaSave(lua_State* L) {
    const String text = ResArgumentName(L, 1);
    HandleBase handle = ScriptManager::GetResourceHandle(L, 1);
    lua_settop(L, 0);
    bool saved = false;
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    if (info == nullptr) {
        // A name no script's handle reaches (one of the engine's own files) says why.
        if (text.empty() || !ScriptWrites::RefuseName("Save", text)) ResReport();
    } else if (ResDereference(handle) != nullptr) {
        // The preferences save themselves into the user's folder, through the master set (whose start-only
        // keys no script sets); anything else is written into its own location, which must be one of the
        // user's, under a name that is neither the engine's nor start-up's and is the file the script named.
        if (info == HandleObjectInfo::spMasterPreferences) {
            saved = handle.QuickSave();
        } else if (!ScriptWrites::MayWriteThrough("Save", info, text)) {
            // Refused with the script's error.
        } else if (ResMayScriptWrite("Save", handle.GetLocation().get())) {
            saved = handle.QuickSave();
        } else {
            ResReport();
        }
    }
    lua_pushboolean(L, saved);
    return lua_gettop(L);
}

// Leaves the caller's arguments where they are, ahead of the result.
int luaSavePrefs(lua_State* L) {
    lua_pushboolean(L, GameEngine::SavePrefs());
    return lua_gettop(L);
}

int luaResourceDelete(lua_State* L) {
    const String text = ResArgumentName(L, 1);
    HandleBase handle = ScriptManager::GetResourceHandle(L, 1);
    lua_settop(L, 0);
    bool deleted = false;
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    ObjCacheMgr* cache = ObjCacheMgr::spGlobalObjCache;
    const bool present = info != nullptr && !handle.IsNotFound() &&
                         (info->mpObject.load(std::memory_order_acquire) != nullptr || handle.Loaded() ||
                          (!handle.LoadFailed() && info->CheckResourceExists()));
    bool refused = false;
    if (present && cache != nullptr) {
        // An object held only in memory has nothing on disk to lose; a stored one goes only from the
        // user's folders, and only as the file the script named. A record that forgot where its resource
        // lies finds it again first (MayWriteThrough), so that the deletion reaches the resource it
        // reports on.
        refused = !ScriptWrites::MayWriteThrough("ResourceDelete", info, text);
        if (!refused && ResObjectMayGo(info)) deleted = cache->DeleteCachedObject(handle);
    }
    if (!deleted && !refused) ResReport();
    lua_pushboolean(L, deleted);
    return lua_gettop(L);
}

// The location a copy would write into: none for a cache-only destination.
Ptr<ResourceConcreteLocation> ResCopyTarget(const ResourceAddressString& destination) {
    if (ResKindHasNoLocation(destination.mKind)) return Ptr<ResourceConcreteLocation>();
    const ResourceAddress* where = destination.GetLocationAddress();
    if (where == nullptr || where->IsEmpty()) return Ptr<ResourceConcreteLocation>();
    return ResourceConcreteLocation::FindLocationByResourceAddress(*where);
}

// A raw copy of a resource no reflected type claims. The bytes go through the location's replacing write
// (in a folder: a temporary file renamed into place once complete), so a copy that fails part-way leaves
// the destination as it was; an empty source copies nothing and makes nothing.
bool ResCopyBytes(const ResourceAddressString& source, const ResourceAddressString& destination) {
    const ResourceAddress sourceAddress(source);
    Ptr<ResourceConcreteLocation> from = ResHoldingLocation(sourceAddress);
    Ptr<ResourceConcreteLocation> to = ResCopyTarget(destination);
    if (from.get() == to.get() && Symbol(destination.GetResource()) == Symbol(source.GetResource())) return true;
    if (!from || !to || destination.mKind == ResourceAddress::kCache) return false;
    if (!ResMayScriptRead(from.get()) || !ScriptWrites::MayWrite("ResourceCopy", to.get(), destination.GetResource()))
        return false;
    Ptr<DataStream> stream = from->Open(sourceAddress.GetResource(), eResourceAccess_Read, eResourceOpen_Existing);
    if (!stream) return false;
    const uint64_t size = stream->GetSize();
    return size != 0 && ResourceLocationUtil::WriteResource(to, destination.GetResource(), *stream, size);
}

int luaResourceCopy(lua_State* L) {
    const ResourceAddressString source(ScriptManager::ArgumentText(L, 1), ResourceAddress::kLocator);
    const ResourceAddressString destination(ScriptManager::ArgumentText(L, 2), ResourceAddress::kLocator);
    lua_settop(L, 0);
    bool copied = false;
    {
        const String& name = source.GetResource();
        const MetaClassDescription* type =
            name.empty() ? nullptr : MetaClassDescription::FindMetaClassDescriptionByExtension(name.Extension().c_str());
        ObjCacheMgr* cache = ObjCacheMgr::spGlobalObjCache;
        // The engine's files are never a source (the credential store copied under a plain name could be
        // uploaded) nor, with start-up's files, a destination, even in memory.
        const bool refused = (ResourceConcreteLocation::IsEngineFileSymbol(Symbol(name)) &&
                              ScriptWrites::RefuseName("ResourceCopy", name)) ||
                             ScriptWrites::RefuseName("ResourceCopy", destination.GetResource());
        // A name no file can have copies nothing, even onto the source's own symbol (which stops at a zero
        // byte): the copy answers what it did.
        const String& to = destination.GetResource();
        const bool nameless = to.empty() || std::strlen(to.c_str()) != to.size();
        if (refused || nameless) {
            // Refused whole (with the script's error when judged so), or nothing to copy to.
        } else if (type == nullptr) {
            copied = ResCopyBytes(source, destination);
        } else if (cache != nullptr) {
            HandleBase handle = cache->RetrieveObject(ResourceAddress(source), type);
            HandleObjectInfo* info = handle.IsNotFound() ? nullptr : handle.GetHandleObjectInfo();
            if (info != nullptr) {
                Ptr<ResourceConcreteLocation> target = ResCopyTarget(destination);
                const bool ontoItself = target && target.get() == info->GetLocation().get() &&
                                        Symbol(destination.GetResource()) == info->mObjectName;
                // A copy kept in memory writes nothing; any other goes only into the user's folders, under a
                // name whose symbol finds no file of another name (the copy is saved into what it finds).
                if (destination.mKind == ResourceAddress::kCache || ontoItself ||
                    (target && ScriptWrites::MayWrite("ResourceCopy", target.get(), destination.GetResource())))
                    copied = cache->CopyCachedObject(handle, destination);
            }
        }
    }
    lua_pushboolean(L, copied);
    return lua_gettop(L);
}

int luaRevert(lua_State* L) {
    const int count = lua_gettop(L);
    HandleBase handle = ScriptManager::GetResourceHandle(L, 1);
    const String locationText = count == 2 ? ScriptManager::ArgumentText(L, 2) : String();
    lua_settop(L, 0);
    bool reverted = false;
    if (handle.IsEmpty()) {
        ResReport();
    } else {
        bool gate = locationText.empty();
        if (!gate) {
            // The location only gates the revert: the object reloads from wherever its resource is found.
            const ResourceAddress address(locationText);
            gate = !ResourceAddress::IsNameKind(address.mKind) && !ResKindHasNoLocation(address.mKind) &&
                   ResourceConcreteLocation::FindLocationByResourceAddress(address);
        }
        if (gate && !ResMayRevert(handle.GetHandleObjectInfo())) {
            ResReport();
        } else if (gate) {
            reverted = handle.Revert(String());
        }
    }
    lua_pushboolean(L, reverted);
    return lua_gettop(L);
}

// ---- Stand-ins of other platforms' features.

int luaResourceGetURLAsLocal(lua_State* L) {
    lua_settop(L, 0);
    ResReport();
    lua_pushnil(L);
    return lua_gettop(L);
}

// Answers its arguments as they came.
int luaResourceOpenUser(lua_State* L) { return lua_gettop(L); }

// ---- Addresses.

// Addresses here only find registered locations; nothing is opened, so the full address syntax
// (a folder path in front of an archive's name) is accepted.
int luaResourceResolveAddressToConcreteLocationID(lua_State* L) {
    const String text = ScriptManager::ArgumentText(L, 1);
    lua_settop(L, 0);
    Symbol found;
    bool ok = false;
    {
        ResourceAddress address(text);
        if (!address.IsFullyResolved()) address = address.CreateResolvedAddress();
        if (const ResourceAddress* container = address.GetLocationAddress()) {
            if (Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation::FindLocationByResourceAddress(*container)) {
                found = location->GetName();
                ok = true;
            }
        }
    }
    if (ok) {
        ScriptManager::PushSymbol(L, found);
    } else {
        ResReport();
        lua_pushnil(L);
    }
    return lua_gettop(L);
}

int luaResourceAddressGetResourceName(lua_State* L) {
    const String text = ScriptManager::ArgumentText(L, 1);
    lua_settop(L, 0);
    String name;
    {
        const ResourceAddressString address(text);
        name = address.GetResource();
    }
    if (name.empty()) {
        ResReport();
        lua_pushnil(L);
    } else {
        lua_pushlstring(L, name.c_str(), name.size());
    }
    return lua_gettop(L);
}

}  // namespace

LuaFunctionRegObject gLuaResourceFunctions[] = {
    {gLuaCollectionLuaResource, luaCreate, "Create"},
    {gLuaCollectionLuaResource, luaResourceExists, "ResourceExists"},
    {gLuaCollectionLuaResource, luaResourceGetName, "ResourceGetName"},
    {gLuaCollectionLuaResource, luaResourceGetNames, "ResourceGetNames"},
    {gLuaCollectionLuaResource, luaResourceGetSymbols, "ResourceGetSymbols"},
    {gLuaCollectionLuaResource, luaResourceLocationGetNames, "ResourceLocationGetNames"},
    {gLuaCollectionLuaResource, luaResourceLocationGetSymbols, "ResourceLocationGetSymbols"},
    {gLuaCollectionLuaResource, luaResourceResolveAddressToConcreteLocationID,
     "ResourceResolveAddressToConcreteLocationID"},
    {gLuaCollectionLuaResource, luaResourceAddressGetResourceName, "ResourceAddressGetResourceName"},
    {gLuaCollectionLuaResource, luaLoad, "Load"},
    {gLuaCollectionLuaResource, luaLoadAsync, "_LoadAsync"},
    {gLuaCollectionLuaResource, luaLoadWithEncryptionKey, "LoadWithEncryptionKey"},
    {gLuaCollectionLuaResource, luaPreLoad, "PreLoad"},
    {gLuaCollectionLuaResource, luaPreloadAsync, "PreloadAsync"},
    {gLuaCollectionLuaResource, luaResourceIsLoaded, "ResourceIsLoaded"},
    {gLuaCollectionLuaResource, luaUnload, "Unload"},
    {gLuaCollectionLuaResource, luaUnloadAll, "UnloadAll"},
    {gLuaCollectionLuaResource, luaResourceSetNonPurgable, "ResourceSetNonPurgable"},
    {gLuaCollectionLuaResource, luaResourceAdvancePreloadBatch, "ResourceAdvancePreloadBatch"},
    {gLuaCollectionLuaResource, luaSave, "Save"},
    {gLuaCollectionLuaResource, luaSavePrefs, "SavePrefs"},
    {gLuaCollectionLuaResource, luaResourceDelete, "ResourceDelete"},
    {gLuaCollectionLuaResource, luaResourceCopy, "ResourceCopy"},
    {gLuaCollectionLuaResource, luaRevert, "Revert"},
};

// Features of other platforms: registered so that shared scripts run, answering the same every time.
LuaFunctionRegObject gLuaResourceFixedAnswers[] = {
    {gLuaCollectionLuaResource, LuaAnswerFixed<LuaFixedAnswer::eFalse>, "SaveAsJSON"},
    {gLuaCollectionLuaResource, LuaAnswerFixed<LuaFixedAnswer::eNothing>, "ResourceSetLoadingCall"},
    {gLuaCollectionLuaResource, LuaAnswerFixed<LuaFixedAnswer::eEmptyString>, "ResourceGetLoadingCall"},
    {gLuaCollectionLuaResource, LuaAnswerFixed<LuaFixedAnswer::eNil>, "ResourceResolveURLToConcrete"},
    {gLuaCollectionLuaResource, LuaAnswerFixed<LuaFixedAnswer::eNil>, "ResourceGetURL"},
    {gLuaCollectionLuaResource, luaResourceGetURLAsLocal, "ResourceGetURLAsLocal"},
    {gLuaCollectionLuaResource, LuaAnswerFixed<LuaFixedAnswer::eNothing>, "ResourceSaveManifest"},
    {gLuaCollectionLuaResource, LuaAnswerFixed<LuaFixedAnswer::eNothing>, "ResourceLoadManifest"},
    {gLuaCollectionLuaResource, luaResourceOpenUser, "ResourceOpenUser"},
};
