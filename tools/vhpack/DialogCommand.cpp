// vhpack dialog: the dialog system's project files written into a game-data folder.
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "StoredObjectFile.h"
#include "VhpackTool.h"
#include "dialog/DlgConstants.h"
#include "dialog/DlgSystemSettings.h"
#include "dialog/DlgUtils.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "reflection/MetaOperations.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/ResourceDirectory.h"
#include "resource/ResourceFinder.h"
#include "scene/AgentModules.h"
#include "stream/MetaStream.h"

namespace vhpack {

namespace {

// The folder the files go to: the module property writers reach it through the hook below.
std::string sFolder;
bool sWriteFailed = false;

// Writes one object of type T to FOLDER/NAME in its stored form (replacing the file only when `replace`).
template <class T>
bool WriteObject(const std::string& name, T& object, bool replace) {
    const std::string path = sFolder + "/" + name;
    struct stat info;
    if (!replace && stat(path.c_str(), &info) == 0) return true;
    return WriteStoredObjectFile(path, object);
}

// The module property writer of the engine's dialog code: a file that exists is kept.
void WriteDefaults(const Ptr<ResourceConcreteLocation>&, const String& fileName, const PropertySet& defaults) {
    PropertySet copy(defaults);
    if (!WriteObject(fileName.c_str(), copy, false)) sWriteFailed = true;
}

struct CategoryFile {
    int32_t mCategory;
    const char* mpName;
};

// The user files by the category they feed: all objects, all nodes, all children, folders, then each
// node kind and child kind by its class id.
constexpr CategoryFile kUserCategories[] = {
    {1000, "module_dlgProps_all.prop"},        {1001, "module_dlgProps_allNodes.prop"},
    {1002, "module_dlgProps_allChildren.prop"}, {1003, "module_dlgProps_Folder.prop"},
    {15, "module_dlgProps_CancelChoices.prop"}, {1, "module_dlgProps_Choices.prop"},
    {3, "module_dlgProps_Chore.prop"},         {2, "module_dlgProps_Conditional.prop"},
    {4, "module_dlgProps_Exchange.prop"},      {5, "module_dlgProps_Exit.prop"},
    {6, "module_dlgProps_Idle.prop"},          {7, "module_dlgProps_Jump.prop"},
    {8, "module_dlgProps_Logic.prop"},         {14, "module_dlgProps_Notes.prop"},
    {9, "module_dlgProps_Script.prop"},        {10, "module_dlgProps_Sequence.prop"},
    {11, "module_dlgProps_Start.prop"},        {12, "module_dlgProps_Text.prop"},
    {13, "module_dlgProps_Wait.prop"},         {17, "module_dlgProps_Marker.prop"},
    {16, "module_dlgProps_Parallel.prop"},     {18, "module_dlgProps_StoryBoard.prop"},
    {100, "module_dlgProps_Choice.prop"},      {101, "module_dlgProps_PreChoice.prop"},
    {102, "module_dlgProps_PostChoice.prop"},  {104, "module_dlgProps_Case.prop"},
    {103, "module_dlgProps_Element.prop"},     {106, "module_dlgProps_PElement.prop"},
};
// The production files: every node, start nodes (output index), exchanges (chore state), every node's
// script output switch.
constexpr CategoryFile kProductionCategories[] = {
    {1001, "module_dlgProps_production_allNodes.prop"},
    {1001, "module_dlgProps_ScriptOutput.prop"},
    {11, "module_dlgProps_OutputIndex.prop"},
    {4, "module_dlgProps_OutdatedChore.prop"},
};

int Dialog(const char* folder) {
    struct stat info;
    if (stat(folder, &info) != 0 || !S_ISDIR(info.st_mode)) return Fail("%s: not a folder", folder);
    sFolder = folder;
    Meta::MetaSerialize_InitializeIntrinsicsAsync();
    Meta::MetaEquivalence_InitializeIntrinsics();
    ResourceFinder::Initialize();
    HandleObjectInfoCache::Create();
    HandleBase::Initialize();
    Ptr<ResourceConcreteLocation> location = ResourceLocationFactory::CreateDirectory(Symbol("<DialogContent>/"), String(folder), false);
    if (!location) return Fail("%s: cannot be opened as a location", folder);
    AgentModules::spGenerateProps = &WriteDefaults;

    PropertySet version;
    version.SetKeyValue<int32_t>(DlgUtils::kDlgSystemInfoVersionKey, DlgUtils::kDialogSystemVersion20);
    if (!WriteObject(DlgUtils::kDlgSystemInfoPropName, version, true)) sWriteFailed = true;
    DlgPrefs::CreatePrefs(location);
    DlgSystemSettings::CreateModuleProps(location);

    DlgSystemSettings settings;
    settings.mPropsMapUser.Clear();
    for (const CategoryFile& file : kUserCategories) {
        DlgObjectPropsMap::GroupDefinition* def = settings.mPropsMapUser.AddGroupDef();
        def->mGroupCat = file.mCategory;
        def->mhProps = Symbol(file.mpName);
    }
    for (const CategoryFile& file : kProductionCategories) {
        DlgObjectPropsMap::GroupDefinition* def = settings.mPropsMapProduction.AddGroupDef();
        def->mGroupCat = file.mCategory;
        def->mhProps = Symbol(file.mpName);
    }
    if (!WriteObject(DlgSystemSettings::msSysFilename, settings, true)) sWriteFailed = true;
    AgentModules::spGenerateProps = nullptr;
    location = nullptr;
    if (sWriteFailed) return Fail("%s: a dialog project file could not be written", folder);
    return kExitOk;
}

}  // namespace

int RunDialog(const Arguments& arguments) { return Dialog(arguments.mOperands[0].c_str()); }

}  // namespace vhpack
