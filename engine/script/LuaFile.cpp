// Script functions over files, reached through the resource system rather than raw paths: listing a
// folder location by mask, testing, deleting and copying resources, changing a resource's access, and
// pure edits of file names. A few functions stand for features this platform lacks and answer fixed
// values.
#include <lua.hpp>

#include <memory>
#include <set>
#include <string>

#include "containers/Set.h"
#include "foundation/text/StringMask.h"
#include "resource/address/ResourceAddress.h"
#include "resource/HandleBase.h"
#include "resource/ResourceConcreteLocation.h"
#include "resource/ResourceFinder.h"
#include "reflection/Console.h"
#include "script/LuaFixedAnswers.h"
#include "script/LuaFunctionRegistration.h"
#include "script/ScriptManager.h"
#include "script/ScriptWrites.h"

LuaFunctionCollection gLuaCollectionLuaFile;

namespace {

// The one folder listing of the program: the names found, ordered byte by byte, and the mask that
// started it, which every "FileFindNext" must repeat. Null while no listing is under way.
struct FileListing {
    std::set<std::string> mNames;
    std::set<std::string>::const_iterator mNext;
    String mMask;
};
std::unique_ptr<FileListing> sgFileListing;

// Scripts write and delete only in the user's own folders, never the engine's own files nor a file start-up
// reads, and never through a name that reaches a file of another name by its symbol (ScriptWrites).

void PushFileText(lua_State* L, const String& text) {
    lua_pushlstring(L, text.c_str(), text.size());
}

void PushNextListedName(lua_State* L) {
    const std::string& name = *sgFileListing->mNext;
    lua_pushlstring(L, name.data(), name.size());
    ++sgFileListing->mNext;
}

int luaFileFindFirst(lua_State* L) {
    const String mask = ScriptManager::ArgumentText(L, 1);
    const String folder = ScriptManager::ArgumentText(L, 2);
    lua_settop(L, 0);
    if (!sgFileListing) sgFileListing = std::make_unique<FileListing>();
    sgFileListing->mNames.clear();
    const ResourceAddress address = ResourceAddress::Create(folder, ResourceAddress::kFile, false);
    if (!address.IsEmpty()) {
        if (Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation::FindLocationByResourceAddress(address)) {
            Set<String> names;
            const StringMask filter(mask);
            location->GetResourceNames(names, &filter);
            for (const String& name : names) sgFileListing->mNames.emplace(name.c_str(), name.size());
        }
    }
    sgFileListing->mNext = sgFileListing->mNames.begin();
    sgFileListing->mMask = mask;
    if (sgFileListing->mNames.empty()) {
        sgFileListing.reset();
        lua_pushnil(L);
    } else {
        PushNextListedName(L);
    }
    return lua_gettop(L);
}

int luaFileFindNext(lua_State* L) {
    const String mask = ScriptManager::ArgumentText(L, 1);
    lua_settop(L, 0);
    if (sgFileListing && sgFileListing->mMask == mask && sgFileListing->mNext != sgFileListing->mNames.end()) {
        PushNextListedName(L);
    } else {
        sgFileListing.reset();
        lua_pushnil(L);
    }
    return lua_gettop(L);
}

int luaFileExists(lua_State* L) {
    const String name = ScriptManager::ArgumentText(L, 1).FileName();
    lua_settop(L, 0);
    lua_pushboolean(L, !name.empty() && ResourceFinder::HasValidLocation(Symbol(name)));
    return lua_gettop(L);
}

int luaFileDelete(lua_State* L) {
    const String name = ScriptManager::ArgumentText(L, 1);
    lua_settop(L, 0);
    if (!name.empty()) {
        const Symbol symbol(name);
        Ptr<ResourceConcreteLocation> location = ResourceFinder::LocateResource(symbol);
        if (location && ScriptWrites::MayWrite("FileDelete", location.get(), name)) location->Delete(symbol);
    }
    return lua_gettop(L);
}

// The source is opened first: a source that cannot be read changes nothing. The copy is written through
// the location's replacing write (in a folder: a temporary file renamed over the target once complete), so
// a copy that fails part-way leaves an existing target as it was. The target must be a plain name inside
// the source's location.
int luaFileCopy(lua_State* L) {
    const String source = ScriptManager::ArgumentText(L, 1);
    const String target = ScriptManager::ArgumentText(L, 2);
    lua_settop(L, 0);
    if (source.empty() || ResourceAddress::FromDataName(target).IsEmpty()) return lua_gettop(L);
    const Symbol sourceName(source);
    // A copy onto itself would empty the source in a location that writes in place.
    if (Symbol(target) == sourceName) return lua_gettop(L);
    // The engine's own files are not copied out either (the credential store under a plain name could be
    // uploaded).
    if (ResourceConcreteLocation::IsEngineFileSymbol(sourceName) && ScriptWrites::RefuseName("FileCopy", source))
        return lua_gettop(L);
    Ptr<ResourceConcreteLocation> location = ResourceFinder::LocateResource(sourceName);
    if (!location || !ScriptWrites::MayWrite("FileCopy", location.get(), target)) return lua_gettop(L);
    // The source is the file of the script's text: a text sharing a held file's symbol reads nothing.
    Ptr<DataStream> stream = location->OpenNamed(source, eResourceAccess_Read, eResourceOpen_Existing);
    if (!stream) return lua_gettop(L);
    ResourceLocationUtil::WriteResource(location, target, *stream, stream->GetSize());
    return lua_gettop(L);
}

void SetAccessOfArgument(lua_State* L, ResourceAccessType access) {
    HandleBase handle = ScriptManager::GetResourceHandle(L, 1);
    lua_settop(L, 0);
    if (handle.IsEmpty() || handle.IsNotFound()) return;
    if (Ptr<ResourceConcreteLocation> location = handle.GetLocation())
        location->SetAccess(handle.GetObjectName(), access);
}

int luaFileMakeWriteable(lua_State* L) {
    SetAccessOfArgument(L, eResourceAccess_ReadWrite);
    return lua_gettop(L);
}

int luaFileMakeReadOnly(lua_State* L) {
    SetAccessOfArgument(L, eResourceAccess_Read);
    return lua_gettop(L);
}

int luaFileGetFileName(lua_State* L) {
    const String path = ScriptManager::ArgumentText(L, 1);
    lua_settop(L, 0);
    PushFileText(L, path.FileName());
    return lua_gettop(L);
}

int luaFileGetExtension(lua_State* L) {
    const String name = ScriptManager::ArgumentText(L, 1);
    lua_settop(L, 0);
    PushFileText(L, name.Extension());
    return lua_gettop(L);
}

// Registered under both spellings of the name.
int luaFileSetExtension(lua_State* L) {
    String name = ScriptManager::ArgumentText(L, 1);
    const String extension = ScriptManager::ArgumentText(L, 2);
    lua_settop(L, 0);
    PushFileText(L, name.SetExtension(extension.c_str()));
    return lua_gettop(L);
}

// Registered under both spellings of the name.
int luaFileStripExtension(lua_State* L) {
    String name = ScriptManager::ArgumentText(L, 1);
    lua_settop(L, 0);
    PushFileText(L, name.RemoveExtension());
    return lua_gettop(L);
}

}  // namespace

LuaFunctionRegObject luaFileFindFirstRegObject(gLuaCollectionLuaFile, luaFileFindFirst, "FileFindFirst");
LuaFunctionRegObject luaFileFindNextRegObject(gLuaCollectionLuaFile, luaFileFindNext, "FileFindNext");
LuaFunctionRegObject luaFileExistsRegObject(gLuaCollectionLuaFile, luaFileExists, "FileExists");
LuaFunctionRegObject luaFileDeleteRegObject(gLuaCollectionLuaFile, luaFileDelete, "FileDelete");
LuaFunctionRegObject luaFileCopyRegObject(gLuaCollectionLuaFile, luaFileCopy, "FileCopy");
LuaFunctionRegObject luaFileMakeWriteableRegObject(gLuaCollectionLuaFile, luaFileMakeWriteable, "FileMakeWriteable");
LuaFunctionRegObject luaFileMakeReadOnlyRegObject(gLuaCollectionLuaFile, luaFileMakeReadOnly, "FileMakeReadOnly");
LuaFunctionRegObject luaFileGetFileNameRegObject(gLuaCollectionLuaFile, luaFileGetFileName, "FileGetFileName");
LuaFunctionRegObject luaFileGetExtensionRegObject(gLuaCollectionLuaFile, luaFileGetExtension, "FileGetExtension");
LuaFunctionRegObject luaFileSetExtensionRegObject(gLuaCollectionLuaFile, luaFileSetExtension, "FileSetExtension");
LuaFunctionRegObject luaFileSetExtentionRegObject(gLuaCollectionLuaFile, luaFileSetExtension, "FileSetExtention");
LuaFunctionRegObject luaFileStripExtensionRegObject(gLuaCollectionLuaFile, luaFileStripExtension,
                                                    "FileStripExtension");
LuaFunctionRegObject luaFileStripExtentionRegObject(gLuaCollectionLuaFile, luaFileStripExtension,
                                                    "FileStripExtention");

// Features of other platforms: registered so that shared scripts run, answering the same every time.
LuaFunctionRegObject gLuaFileFixedAnswers[] = {
    {gLuaCollectionLuaFile, LuaAnswerFixed<LuaFixedAnswer::eFalse>, "FileIsLastErrorCorruptSaveFile"},
    {gLuaCollectionLuaFile, LuaAnswerFixed<LuaFixedAnswer::eNothing>, "FileClearLastErrorCorruptSaveFile"},
    {gLuaCollectionLuaFile, LuaAnswerFixed<LuaFixedAnswer::eNothing>, "FileSetCWD"},
    {gLuaCollectionLuaFile, LuaAnswerFixed<LuaFixedAnswer::eEmptyString>, "FileGetHomeDirectory"},
};
