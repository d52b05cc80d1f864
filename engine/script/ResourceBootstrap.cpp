#include "script/ResourceBootstrap.h"

#include <lua.hpp>

#include "script/ScriptManager.h"

namespace {

// Descriptors describe resource sets through the functions defined here; the framer calls
// AssembleResources once they have all run. Only the engine's resource script functions are used.
const char kBootstrap[] = R"lua(
_resourceRegistry = {}

local function IsEmpty(text)
  return text == nil or text == ""
end

-- Lines for the quiet channel: the engine's Print keeps nothing.
local function Quiet(text)
  if type(Print) == "function" then Print(text) end
end

function AssembleResourcesStart()
end

function AssembleResourcesEnd()
end

function CreateResourceLocationConfiguration(name)
  if IsEmpty(name) then
    print("cannot create set descriptions, missing name")
  end
  local set = {}
  set.name = name
  set.setName = name
  set.descriptionFilenameOverride = nil
  set.logicalName = "<" .. name .. ">"
  set.logicalDestination = nil
  set.priority = 0
  set.localDir = _currentDirectory
  set.enableMode = "bootable"
  set.version = "trunk"
  set.descriptionPriority = 0
  set.gameDataName = name .. " Game Data"
  set.gameDataPriority = 0
  set.gameDataEnableMode = "constant"
  set.localDirIncludeBase = true
  set.localDirRecurse = true
  set.localDirIncludeOnly = nil
  set.localDirExclude = { "_dev/" }
  set.gameDataArchives = {}
  return set
end

-- The development variant of a set: only "_dev" folders below the base folder, at the lowest priority,
-- into the base set's logical location.
function CreateDevConfigFromBaseConfig(baseSet)
  local set = CreateSetDescription(baseSet.name .. " Dev")
  set.setName = "Dev"
  set.logicalDestination = nil
  set.priority = -9999
  set.enableMode = "localization"
  set.gameDataName = "Dev"
  set.gameDataEnableMode = "localization"
  set.logicalName = baseSet.logicalName
  set.localDir = baseSet.localDir
  set.localDirIncludeBase = false
  set.localDirIncludeOnly = { "_dev/" }
  set.localDirExclude = nil
  return set
end

function RegisterResourceLocationConfiguration(set)
  if IsEmpty(set.name) or not rawget(_G, "_registerCollections") then
    return
  end
  local held = _resourceRegistry[set.name]
  if held == nil or (held.descriptionPriority or 0) < (set.descriptionPriority or 0) then
    _resourceRegistry[set.name] = set
    return
  end
  Quiet("Cannot apply set " .. tostring(set.name) .. " from " .. tostring(_currentDirectory) ..
        tostring(_currentFile) .. " at priority " .. tostring(set.priority))
  Quiet("The existing resource set from " .. tostring(held.localDir) .. " is applied at higher priority " ..
        tostring(held.priority))
end

function UnRegisterResourceLocationConfiguration(name)
  if not IsEmpty(name) then
    _resourceRegistry[name] = nil
  end
end

function CreateSetDescription(name)
  return CreateResourceLocationConfiguration(name)
end

function CreateDevSetDescriptionFromBaseSet(baseSet)
  return CreateDevConfigFromBaseConfig(baseSet)
end

function RegisterSetDescription(set)
  return RegisterResourceLocationConfiguration(set)
end

function UnRegisterResourceDescription(name)
  return UnRegisterResourceLocationConfiguration(name)
end

function RegisterDescriptionWithResourceAssembler(set)
  print("Using legacy description file '" .. tostring(_currentDirectory) .. tostring(_currentFile) ..
        "'. Please remove and update _Project directory")
end

-- Whether the lower-cased path ends in "/" and one of the list's entries (lower-cased).
local function EndsWithEntry(lowerPath, list)
  for _, entry in pairs(list) do
    local tail = "/" .. string.lower(tostring(entry))
    if #lowerPath >= #tail and string.sub(lowerPath, -#tail) == tail then
      return true
    end
  end
  return false
end

-- Every occurrence of `find` in `text` replaced by `replacement`, both taken literally.
local function ReplaceLiteral(text, find, replacement)
  if find == "" then
    return text
  end
  local parts = {}
  local from = 1
  while true do
    local first, last = string.find(text, find, from, true)
    if not first then
      break
    end
    parts[#parts + 1] = string.sub(text, from, first - 1)
    parts[#parts + 1] = replacement
    from = last + 1
  end
  parts[#parts + 1] = string.sub(text, from)
  return table.concat(parts)
end

-- The dynamic, bootable and sticky flags of a main set; nothing for a mode that makes no main set.
local function MainSetFlags(mode)
  if mode == "constant" then
    return false, false, false
  elseif mode == "bootable" then
    return true, true, false
  elseif mode == "localization" then
    return true, false, true
  end
  return nil
end

local function GameDataSetFlags(mode)
  if mode == "bootable" then
    return true, true, false
  elseif mode == "localization" then
    return true, false, true
  end
  return false, false, false
end

local function ArchiveCacheMode(resource)
  local lower = string.lower(resource)
  if string.find(lower, "_mem", 1, true) then
    return "mem"
  elseif string.find(lower, "_sync", 1, true) then
    return "hddsync"
  elseif not string.find(lower, "_disc", 1, true) then
    return "hdd"
  end
  return "none"
end

local function MountFolder(set, logicalBase)
  local path = set.localDir
  if IsEmpty(path) then
    return
  end
  local lowerPath = string.lower(path)
  if type(set.localDirIncludeOnly) == "table" and not EndsWithEntry(lowerPath, set.localDirIncludeOnly) then
    return
  end
  if type(set.localDirExclude) == "table" and EndsWithEntry(lowerPath, set.localDirExclude) then
    return
  end
  local logicalPath = ReplaceLiteral(path, set.localDir, logicalBase)
  if logicalPath == logicalBase and not set.localDirIncludeBase then
    return
  end
  if ResourceCreateConcreteDirectoryLocation(logicalPath, path) then
    ResourceSetMapLocation(set.gameDataName, set.logicalName, logicalPath)
  else
    print("Attempting to create concrete location " .. logicalPath .. " from directory " .. path ..
          " but it already has been defined.  Ignoring this assignment. Please fix!")
  end
end

local function MountArchives(set)
  if type(set.gameDataArchives) ~= "table" then
    return
  end
  for _, entry in ipairs(set.gameDataArchives) do
    local location = ResourceResolveAddressToConcreteLocationID(entry)
    local resource = ResourceAddressGetResourceName(entry)
    if location ~= nil and tostring(location) ~= "" and resource ~= nil then
      local archiveName = location .. resource .. "/"
      ResourceCreateConcreteArchiveLocation(archiveName, resource, location, ArchiveCacheMode(resource))
      ResourceSetMapLocation(set.gameDataName, set.logicalName, archiveName)
    end
  end
end

-- Registered sets are assembled in the byte order of their names, so the creation order (and which of
-- two sets sharing a patch-set name gives it its priority) is the same on every run.
function AssembleResources()
  AssembleResourcesStart()
  local names = {}
  for name in pairs(_resourceRegistry) do
    names[#names + 1] = name
  end
  table.sort(names, function(a, b) return tostring(a) < tostring(b) end)
  local toEnable = {}
  for _, name in ipairs(names) do
    local set = _resourceRegistry[name]
    ResourceCreateLogicalLocation(set.logicalName)
    local dynamic, bootable, sticky = MainSetFlags(set.enableMode)
    local hasMainSet = dynamic ~= nil
    if hasMainSet then
      ResourceSetCreate(set.setName, set.priority, dynamic, bootable, sticky)
      if not IsEmpty(set.logicalDestination) then
        ResourceSetMapLocation(set.setName, set.logicalDestination, set.logicalName)
      end
    end
    local logicalBase = set.logicalName .. "/"
    ResourceSetCreate(set.gameDataName, set.gameDataPriority, GameDataSetFlags(set.gameDataEnableMode))
    MountFolder(set, logicalBase)
    MountArchives(set)
    toEnable[#toEnable + 1] = set.gameDataName
    if hasMainSet and set.enableMode == "constant" then
      toEnable[#toEnable + 1] = set.setName
    end
    RegisterResourceDescriptionWithEngine(set)
  end
  for _, name in ipairs(toEnable) do
    ResourceSetEnable(name)
  end
  AssembleResourcesEnd()
end
)lua";

}  // namespace

bool ResourceBootstrap::IsRunning() {
    return ScriptManager::IsInitialized();
}

void ResourceBootstrap::Start() {
    ScriptManager::Initialize(false, false);
}

void ResourceBootstrap::Stop() {
    ScriptManager::Shutdown();
}

void ResourceBootstrap::RunBootstrap() {
    ScriptManager::Execute(String(kBootstrap));
}

void ResourceBootstrap::RunDescriptor(const String& folder, const String& file, const Symbol& location) {
    lua_State* L = ScriptManager::GetState();
    if (!L) return;
    const int top = lua_gettop(L);
    // Values only: nothing is compiled from the folder or file name.
    lua_pushlstring(L, folder.c_str(), folder.size());
    LuaRawSetGlobal(L, "_currentDirectory");
    lua_pushlstring(L, file.c_str(), file.size());
    LuaRawSetGlobal(L, "_currentFile");
    lua_pushboolean(L, 1);
    LuaRawSetGlobal(L, "_registerCollections");
    lua_settop(L, top);
    ScriptManager::DoLoad(file, location);
}

void ResourceBootstrap::AssembleResources() {
    ScriptManager::CallFunction(String("AssembleResources"));
}

const char* ResourceBootstrap::GetText() {
    return kBootstrap;
}

void ResourceBootstrap::Install() {
    static ResourceBootstrap host;
    ResourceFramer::SetScriptHost(&host);
}
