// Script functions that make locations (folders, archives, logical locations, whole game-data folders)
// and look after archive locations.
#include <lua.hpp>
#include <sys/stat.h>

#include <cstdio>

#include "foundation/text/StringMask.h"
#include "reflection/Console.h"
#include "resource/ResourceConcreteLocation.h"
#include "resource/ResourceDirectory.h"
#include "resource/ResourceFolderRoots.h"
#include "resource/ResourceFramer.h"
#include "resource/ResourceLogicalLocation.h"
#include "resource/ResourceShippedLocations.h"
#include "script/LuaFunctionRegistration.h"
#include "script/ScriptManager.h"
#include "script/ScriptThread.h"
#include "stream/DataStreamCacheManager.h"
#include "stream/DataStreamContainer.h"

LuaFunctionCollection gLuaCollectionLuaResourceLocation;

namespace {

// A folder a script names must lie inside the game's own folders or the user's (after links, "." and ".."
// are resolved); anything else is refused with one line and changes nothing.
bool IsReachableFolder(const char* function, const String& path, ResourceFolderRoots::Use use) {
    if (ResourceFolderRoots::IsInside(path, use)) return true;
    Console_Printf("%s: refused the folder \"%s\": it is outside the game's and the user's folders\n", function,
                   path.c_str());
    return false;
}

// Folder levels below the root that a script may name for a game-data folder.
constexpr size_t kMaxInjectedDepth = 64;

bool IsInjectablePath(const String& path) {
    size_t depth = 0;
    for (String::size_type i = 0; i < path.size(); ++i)
        if (path[i] != '/' && (i == 0 || path[i - 1] == '/')) ++depth;
    if (depth <= kMaxInjectedDepth && ResourceDirectory::IsWithinSystemLimits(path)) return true;
    std::fprintf(
        stderr,
        "ResourceLocationInjectIntoResourceSystem: refused a folder of %zu bytes and %zu levels: at most %zu "
        "levels and the system's path limits\n",
        static_cast<size_t>(path.size()), depth, kMaxInjectedDepth);
    return false;
}

bool IsFolder(const String& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// "mem" 0, "hddsync" 1, "hddasync" 2 (compared as symbols, so without regard to case); -1 otherwise.
int CacheModeOf(const Symbol& word) {
    if (word == Symbol("mem")) return eDataStreamCache_Memory;
    if (word == Symbol("hddsync")) return eDataStreamCache_DiskSync;
    if (word == Symbol("hddasync")) return eDataStreamCache_DiskAsync;
    return eDataStreamCache_None;
}

int luaResourceCreateConcreteDirectoryLocation(lua_State* L) {
    const String name = ScriptManager::ArgumentText(L, 1);
    const String path = ScriptManager::ArgumentText(L, 2);
    lua_settop(L, 0);
    bool made = false;
    {
        const Symbol locationName(name);
        // No folder text names no folder (an empty path would otherwise stand for the root).
        if (path.empty()) {
            made = false;
        } else if (ResourceConcreteLocation::Find(locationName)) {
            made = true;
        } else if (!IsReachableFolder("ResourceCreateConcreteDirectoryLocation", path,
                                      ResourceFolderRoots::Use::kRead)) {
            made = false;
        } else if (Ptr<ResourceConcreteLocation> location =
                       ResourceLocationFactory::CreateDirectory(locationName, path, false)) {
            made = true;
            // A location over a folder that was mounted as shipped game data is shipped as well.
            auto* folder = dynamic_cast<ResourceConcreteLocation_Directory*>(location.get());
            ResourceFramer* framer = ResourceFramer::Get();
            if (folder && framer && framer->IsShippedFolder(*folder->GetDirectory()))
                ResourceShippedLocations::Add(locationName, 0);
        }
    }
    lua_pushboolean(L, made);
    return lua_gettop(L);
}

int luaResourceCreateConcreteArchiveLocation(lua_State* L) {
    const int count = lua_gettop(L);
    const Symbol name = ScriptManager::PopSymbol(L, 1);
    const String file = ScriptManager::ArgumentText(L, 2);
    const Symbol holderName = ScriptManager::PopSymbol(L, 3);
    const int mode = count >= 4 ? CacheModeOf(ScriptManager::PopSymbol(L, 4)) : eDataStreamCache_None;
    lua_settop(L, 0);
    {
        if (ResourceConcreteLocation::Find(name)) {
            ConsoleBase::SetTags(0, nullptr);
            return 0;
        }
        Ptr<ResourceConcreteLocation> holder = ResourceConcreteLocation::Find(holderName);
        if (!holder) {
            ConsoleBase::SetTags(0, nullptr);
            return 0;
        }
        Ptr<DataStream> stream = holder->Open(Symbol(file), eResourceAccess_Read, eResourceOpen_Existing);
        if (!stream) {
            ConsoleBase::SetTags(0, nullptr);
            return 0;
        }
        // Only memory caching is recorded here; disk modes are set later by ResourceArchiveSetCacheMode.
        const auto recorded = mode == eDataStreamCache_Memory ? eDataStreamCache_Memory : eDataStreamCache_None;
        Ptr<ResourceConcreteLocation> archive = ResourceLocationFactory::CreateVHArchive(name, stream, recorded);
        // An archive held by shipped game data is shipped as well.
        if (archive && ResourceShippedLocations::IsShipped(holderName)) ResourceShippedLocations::Add(name, 0);
    }
    return 0;
}

int luaResourceAchiveFind(lua_State* L) {
    const String mask = ScriptManager::ArgumentText(L, 1);
    lua_settop(L, 0);
    Set<String> names;
    ResourceLocationUtil::FindArchives(names, StringMask(mask));
    lua_createtable(L, static_cast<int>(names.size()), 0);
    int key = 0;
    for (const String& archive : names) {
        lua_pushlstring(L, archive.c_str(), archive.size());
        lua_rawseti(L, -2, ++key);
    }
    return lua_gettop(L);
}

int luaResourceArchiveIsActive(lua_State* L) {
    const String file = ScriptManager::ArgumentText(L, 1);
    lua_settop(L, 0);
    bool active = false;
    {
        Ptr<ResourceConcreteLocation> archive = ResourceLocationUtil::FindArchive(file);
        active = archive && archive->IsActive();
    }
    lua_pushboolean(L, active);
    return lua_gettop(L);
}

// Wakes its thread at the first update in which the archive no longer caches.
class ArchiveCachingWait : public ScriptSleepHandler {
public:
    explicit ArchiveCachingWait(const Ptr<ResourceConcreteLocation>& archive) : mpArchive(archive) {}
    void Update() override {
        if (!mpArchive || !mpArchive->IsCaching()) SetDone();
    }
    void Abort() override { SetDone(); }

private:
    Ptr<ResourceConcreteLocation> mpArchive;
};

int luaResourceArchiveWaitForCaching(lua_State* L) {
    ScriptThread* thread = ScriptThread::GetThread(L);
    ScriptSleepHandler* wait = nullptr;
    {
        const String file = ScriptManager::ArgumentText(L, 1);
        Ptr<ResourceConcreteLocation> archive = ResourceLocationUtil::FindArchive(file);
        if (archive && thread) wait = new ArchiveCachingWait(archive);
    }
    lua_settop(L, 0);
    if (!wait) return 0;
    // Nothing of the engine's is alive past here: the wait yields by longjmp.
    return thread->WaitForHandler(L, wait);
}

int luaResourceArchiveSetCacheMode(lua_State* L) {
    const String file = ScriptManager::ArgumentText(L, 1);
    const int mode = CacheModeOf(ScriptManager::PopSymbol(L, 2));
    lua_settop(L, 0);
    if (mode == eDataStreamCache_None) {
        ScriptManager::ReportScriptError();
        return 0;
    }
    {
        Ptr<ResourceConcreteLocation> archive = ResourceLocationUtil::FindArchive(file);
        if (!archive) {
            ScriptManager::ReportScriptError();
            return 0;
        }
        archive->SetCachingMode(static_cast<DataStreamCacheMode>(mode));
    }
    if (DataStreamCacheManager* cache = DataStreamCache()) cache->Update();
    return 0;
}

int luaResourceCreateLogicalLocation(lua_State* L) {
    const Symbol name(ScriptManager::ArgumentText(L, 1));
    lua_settop(L, 0);
    // Locations register themselves and live until ResourceLogicalLocation::Shutdown deletes them.
    if (!ResourceLogicalLocation::Find(name)) new ResourceLogicalLocation(name);
    return 0;
}

int luaResourceLocationInjectIntoResourceSystem(lua_State* L) {
    const String path = ScriptManager::ArgumentText(L, 1);
    lua_settop(L, 0);
    bool ok = false;
    {
        ResourceFramer* framer = ResourceFramer::Get();
        // No folder text names no folder (an empty path would otherwise stand for the root). An existing
        // folder may lie in any of the game's folders; a missing one is made only in the user's. A path
        // past the system's limits or deeper than a game needs is refused before anything is looked at.
        const bool reachable = framer && !path.empty() && IsInjectablePath(path) &&
                               IsReachableFolder("ResourceLocationInjectIntoResourceSystem", path,
                                                 IsFolder(path) ? ResourceFolderRoots::Use::kRead
                                                                : ResourceFolderRoots::Use::kWrite);
        Ptr<ResourceDirectory> directory = reachable ? ResourceDirectory::Create(path, true) : Ptr<ResourceDirectory>();
        if (directory) {
            // Queued by the game's own (shipped) script: its descriptors run like the platform's, unless it
            // is a folder scripts or servers write, which the framer mounts as downloaded content only.
            framer->QueueGameDataDirectory(directory, ResourceFramer::FolderOrigin::kShippedScript);
            framer->ConstructResourceSystemFromGameDataDirectories();
            ok = true;
        }
    }
    lua_pushboolean(L, ok);
    return lua_gettop(L);
}

// Whether a logical location of that name exists; concrete locations count, being logical ones too.
int luaResourceExistsLogicalLocation(lua_State* L) {
    const Symbol name = ScriptManager::PopSymbol(L, 1);
    lua_settop(L, 0);
    const bool exists = static_cast<bool>(ResourceLogicalLocation::Find(name));
    lua_pushboolean(L, exists ? 1 : 0);
    return 1;
}

}  // namespace

LuaFunctionRegObject luaResourceCreateConcreteDirectoryLocationRegObject(
    gLuaCollectionLuaResourceLocation, luaResourceCreateConcreteDirectoryLocation,
    "ResourceCreateConcreteDirectoryLocation");
LuaFunctionRegObject luaResourceCreateConcreteArchiveLocationRegObject(gLuaCollectionLuaResourceLocation,
                                                                       luaResourceCreateConcreteArchiveLocation,
                                                                       "ResourceCreateConcreteArchiveLocation");
LuaFunctionRegObject luaResourceAchiveFindRegObject(gLuaCollectionLuaResourceLocation, luaResourceAchiveFind,
                                                    "ResourceAchiveFind");
LuaFunctionRegObject luaResourceArchiveIsActiveRegObject(gLuaCollectionLuaResourceLocation,
                                                         luaResourceArchiveIsActive, "ResourceArchiveIsActive");
LuaFunctionRegObject luaResourceArchiveWaitForCachingRegObject(gLuaCollectionLuaResourceLocation,
                                                               luaResourceArchiveWaitForCaching,
                                                               "ResourceArchiveWaitForCaching");
LuaFunctionRegObject luaResourceArchiveSetCacheModeRegObject(gLuaCollectionLuaResourceLocation,
                                                             luaResourceArchiveSetCacheMode,
                                                             "ResourceArchiveSetCacheMode");
LuaFunctionRegObject luaResourceCreateLogicalLocationRegObject(gLuaCollectionLuaResourceLocation,
                                                               luaResourceCreateLogicalLocation,
                                                               "ResourceCreateLogicalLocation");
LuaFunctionRegObject luaResourceLocationInjectIntoResourceSystemRegObject(
    gLuaCollectionLuaResourceLocation, luaResourceLocationInjectIntoResourceSystem,
    "ResourceLocationInjectIntoResourceSystem");
LuaFunctionRegObject luaResourceExistsLogicalLocationRegObject(gLuaCollectionLuaResourceLocation,
                                                               luaResourceExistsLogicalLocation,
                                                               "ResourceExistsLogicalLocation");
