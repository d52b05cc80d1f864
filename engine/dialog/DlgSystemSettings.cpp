#include "dialog/DlgSystemSettings.h"

#include <algorithm>
#include <vector>

#include "dialog/DlgNodeChoices.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/ResourceConcreteLocation.h"
#include "scene/AgentModules.h"
#include "stream/MetaStream.h"

// ---- Group definitions

MetaClassDescription* DlgObjectPropsMap::GroupDefinition::GetMetaClassDescription() const {
    return MetaClassDescription_Typed<GroupDefinition>::GetMetaClassDescription();
}

bool DlgObjectPropsMap::GroupDefinition::Match(const Ptr<DlgNode>& node) const {
    if (mGroupCat == kCategoryAll || mGroupCat == kCategoryNodes) return true;
    return node && node->GetClassID() == mGroupCat;
}

bool DlgObjectPropsMap::GroupDefinition::Match(const Ptr<DlgChild>& child) const {
    if (mGroupCat == kCategoryAll || mGroupCat == kCategoryChildren) return true;
    return child && child->GetClassID() == mGroupCat;
}

bool DlgObjectPropsMap::GroupDefinition::Match(const Ptr<DlgFolder>&) const {
    return mGroupCat == kCategoryAll || mGroupCat == kCategoryFolders;
}

namespace {
MetaOpResult GroupDefinitionAddToPanel(void*, const MetaClassDescription*, const MetaMemberDescription*, void*) {
    return eMetaOpResultSuccess;
}

// A stored definition holds at least its id, category and version.
constexpr uint64_t kMinStoredGroupDefinitionBytes = 12;
}  // namespace

void DlgObjectPropsMap::GroupDefinition::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<GroupDefinition>(
        d, {.mClassFlags = 0x8, .mpTypedOps = MetaClassDescription_Typed<GroupDefinition>::GetVirtualVTable()},
        META_BASE_CLASS(GroupDefinition, UID::Owner), META_MEMBER(GroupDefinition, mGroupCat, 0x20),
        META_MEMBER(GroupDefinition, mVer, 0x20), META_MEMBER(GroupDefinition, mhProps, 0x20),
        MetaOp{eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync},
        MetaOp{eMetaOpAddToPanel, &GroupDefinitionAddToPanel});
}

// ---- The map

DlgObjectPropsMap::DlgObjectPropsMap(const DlgObjectPropsMap& other) : UID::Generator() { *this = other; }

DlgObjectPropsMap& DlgObjectPropsMap::operator=(const DlgObjectPropsMap& other) {
    if (this == &other) return *this;
    Clear();
    for (int i = 0; i < other.mGroupDefs.GetSize(); ++i) {
        const GroupDefinition* source = other.mGroupDefs[i].get();
        if (source == nullptr) continue;
        auto* copy = new (std::nothrow) GroupDefinition(*source);
        if (copy == nullptr) break;
        if (!mGroupDefs.Push_Back(Ptr<GroupDefinition>(copy))) {
            delete copy;
            break;
        }
    }
    miNextUniqueID = other.miNextUniqueID;
    RaiseGeneratorAboveIDs();
    return *this;
}

void DlgObjectPropsMap::RaiseGeneratorAboveIDs() {
    for (int i = 0; i < mGroupDefs.GetSize(); ++i) {
        const int32_t id = mGroupDefs[i]->miUniqueID;
        if (id >= miNextUniqueID && id < 2147483647) miNextUniqueID = id + 1;
    }
}

DlgObjectPropsMap::GroupDefinition* DlgObjectPropsMap::AddGroupDef() {
    auto* def = new (std::nothrow) GroupDefinition();
    if (def == nullptr) return nullptr;
    if (!mGroupDefs.Push_Back(Ptr<GroupDefinition>(def))) {
        delete def;
        return nullptr;
    }
    def->miUniqueID = GetNextUniqueID(true);
    return def;
}

void DlgObjectPropsMap::RemoveGroupDef(int32_t id) {
    for (int i = 0; i < mGroupDefs.GetSize(); ++i) {
        if (mGroupDefs[i]->miUniqueID != id) continue;
        delete mGroupDefs[i].get();
        mGroupDefs.DoRemoveElement(i);
        return;
    }
}

DlgObjectPropsMap::GroupDefinition* DlgObjectPropsMap::GetGroupDef(int32_t id) const {
    for (int i = 0; i < mGroupDefs.GetSize(); ++i)
        if (mGroupDefs[i]->miUniqueID == id) return mGroupDefs[i].get();
    return nullptr;
}

template <class Object>
bool DlgObjectPropsMap::AppendMatches(const Object& object, DCArray<Handle<PropertySet>>& matches) const {
    bool appended = false;
    for (int i = 0; i < mGroupDefs.GetSize(); ++i) {
        if (!mGroupDefs[i]->Match(object)) continue;
        matches.Push_Back(mGroupDefs[i]->mhProps);
        appended = true;
    }
    return appended;
}

bool DlgObjectPropsMap::GetMatches(const Ptr<DlgNode>& node, DCArray<Handle<PropertySet>>& matches) const {
    return AppendMatches(node, matches);
}
bool DlgObjectPropsMap::GetMatches(const Ptr<DlgChild>& child, DCArray<Handle<PropertySet>>& matches) const {
    return AppendMatches(child, matches);
}
bool DlgObjectPropsMap::GetMatches(const Ptr<DlgFolder>& folder, DCArray<Handle<PropertySet>>& matches) const {
    return AppendMatches(folder, matches);
}

void DlgObjectPropsMap::Clear() {
    for (int i = 0; i < mGroupDefs.GetSize(); ++i) delete mGroupDefs[i].get();
    mGroupDefs.Clear(0);
    Reset();
}

MetaClassDescription* DlgObjectPropsMap::GetMetaClassDescription() const {
    return MetaClassDescription_Typed<DlgObjectPropsMap>::GetMetaClassDescription();
}

MetaOpResult DlgObjectPropsMap::MetaOperation_SerializeAsync(void* obj, const MetaClassDescription*,
                                                             const MetaMemberDescription*, void* userData) {
    auto* map = static_cast<DlgObjectPropsMap*>(obj);
    auto* stream = static_cast<MetaStream*>(userData);
    if (map == nullptr || stream == nullptr) return eMetaOpResultFailure;
    const bool reading = stream->IsRead();
    if (reading) map->Clear();
    int32_t count = map->mGroupDefs.GetSize();
    const MetaStream::ReadMark markBefore = stream->MarkRead();
    stream->serialize_int32(count);
    if (stream->ReadFailedSince(markBefore, "a dialog property map")) return eMetaOpResultFailure;
    if (reading) {
        if (count < 0 || static_cast<uint64_t>(count) * kMinStoredGroupDefinitionBytes > stream->GetBytesLeftToRead()) {
            stream->Error(eMetaStreamError_Error, String("a dialog property map's definition count exceeds the stream"));
            return eMetaOpResultFailure;
        }
    } else {
        // Stable order by the name symbol of the set: definitions naming the same set keep their order and
        // every one is written, so the count written above stays true.
        std::vector<Ptr<GroupDefinition>> sorted;
        sorted.reserve(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) sorted.push_back(map->mGroupDefs[i]);
        std::stable_sort(sorted.begin(), sorted.end(), [](const Ptr<GroupDefinition>& a, const Ptr<GroupDefinition>& b) {
            return a->mhProps.GetObjectName().mCrc64 < b->mhProps.GetObjectName().mCrc64;
        });
        for (int i = 0; i < count; ++i) map->mGroupDefs[i] = sorted[static_cast<size_t>(i)];
    }
    const MetaClassDescription* defType = MetaClassDescription_Typed<GroupDefinition>::GetMetaClassDescription();
    for (int32_t i = 0; i < count; ++i) {
        GroupDefinition* def = nullptr;
        if (reading) {
            def = map->AddGroupDef();
            if (def == nullptr) return eMetaOpResultOutOfMemory;
        } else {
            def = map->mGroupDefs[i].get();
        }
        const MetaOpResult result = PerformMetaOperation(def, defType, nullptr, eMetaOpSerializeAsync,
                                                         &Meta::MetaOperation_SerializeAsync, stream);
        if (result != eMetaOpResultSuccess) return eMetaOpResultFailure;
    }
    if (reading) {
        // Read ids replaced the ones AddGroupDef gave out: hand out ids above every held one, first to the
        // definitions stored without an id.
        map->Reset();
        map->RaiseGeneratorAboveIDs();
        for (int i = 0; i < map->mGroupDefs.GetSize(); ++i)
            if (map->mGroupDefs[i]->miUniqueID == UID::Generator::UninitUID())
                map->mGroupDefs[i]->miUniqueID = map->GetNextUniqueID(true);
    }
    return eMetaOpResultSuccess;
}

void DlgObjectPropsMap::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<DlgObjectPropsMap>(d, {}, MetaOp{eMetaOpSerializeAsync, &DlgObjectPropsMap::MetaOperation_SerializeAsync});
}

// ---- The settings

const char* const DlgSystemSettings::kUserPropFiles[28] = {
    "module_dlgProps_all.prop",          "module_dlgProps_allNodes.prop",   "module_dlgProps_allChildren.prop",
    "module_dlgProps_CancelChoices.prop", "module_dlgProps_Choices.prop",    "module_dlgProps_Chore.prop",
    "module_dlgProps_Conditional.prop",  "module_dlgProps_Exchange.prop",   "module_dlgProps_Exit.prop",
    "module_dlgProps_Idle.prop",         "module_dlgProps_Jump.prop",       "module_dlgProps_Logic.prop",
    "module_dlgProps_Notes.prop",        "module_dlgProps_Script.prop",     "module_dlgProps_Sequence.prop",
    "module_dlgProps_Start.prop",        "module_dlgProps_Text.prop",       "module_dlgProps_Wait.prop",
    "module_dlgProps_Marker.prop",       "module_dlgProps_Parallel.prop",   "module_dlgProps_StoryBoard.prop",
    "module_dlgProps_Choice.prop",       "module_dlgProps_PreChoice.prop",  "module_dlgProps_PostChoice.prop",
    "module_dlgProps_Case.prop",         "module_dlgProps_Element.prop",    "module_dlgProps_PElement.prop",
    "module_dlgProps_Folder.prop",
};

const char* const DlgSystemSettings::kProductionPropFiles[4] = {
    "module_dlgProps_ScriptOutput.prop",
    "module_dlgProps_OutputIndex.prop",
    "module_dlgProps_OutdatedChore.prop",
    "module_dlgProps_production_allNodes.prop",
};

DlgSystemSettings::DlgSystemSettings() {
    HandleObjectInfoCache* cache = HandleObjectInfoCache::smSingleton;
    if (cache == nullptr || !cache->ExistObject(ResourceAddress(Symbol(DlgNodeChoices::kPresentationPropsName)))) return;
    if (DlgObjectPropsMap::GroupDefinition* def = mPropsMapUser.AddGroupDef()) {
        def->mGroupCat = DlgObjectPropsMap::kCategoryChildren;
        def->mhProps = DlgNodeChoices::GetProjectPresentationProps();
    }
}

Handle<DlgSystemSettings> DlgSystemSettings::GetSettings() {
    // Every node read asks for the settings: the name is hashed once.
    static const Symbol sName(msSysFilename);
    Handle<DlgSystemSettings> settings;
    settings = sName;
    return settings;
}

DlgObjectPropsMap* DlgSystemSettings::GetPropsMap(DlgObjectProps::PropsTypeT type) {
    if (type == DlgObjectProps::eUserProps) return &mPropsMapUser;
    if (type == DlgObjectProps::eProductionProps) return &mPropsMapProduction;
    return nullptr;
}

void DlgSystemSettings::Shutdown() {
    Handle<DlgSystemSettings> settings = GetSettings();
    if (DlgSystemSettings* object = settings.GetObject()) {
        object->mPropsMapUser.Clear();
        object->mPropsMapProduction.Clear();
    }
}

void DlgSystemSettings::CreateModuleProps(const Ptr<ResourceConcreteLocation>& location) {
    if (!location) return;
    const PropertySet empty;
    for (const char* name : kUserPropFiles)
        if (!location->HasResource(Symbol(name))) AgentModules::GenerateProps(location, String(name), empty);

    PropertySet scriptOutput;
    scriptOutput.SetKeyValue<bool>(DlgConstants::strPPIncludeInScriptOutput, true);
    AgentModules::GenerateProps(location, String(kProductionPropFiles[0]), scriptOutput);
    PropertySet outputIndex;
    outputIndex.SetKeyValue<int32_t>(DlgConstants::strPPOutputIndex, DlgConstants::kMaxOutputIndex, false);
    AgentModules::GenerateProps(location, String(kProductionPropFiles[1]), outputIndex);
    PropertySet outdatedChore;
    outdatedChore.SetKeyValue<bool>(DlgConstants::strPPOutOfDateChore, false);
    outdatedChore.SetKeyValue<bool>(DlgConstants::strPPExchRecentlyEdited, false);
    AgentModules::GenerateProps(location, String(kProductionPropFiles[2]), outdatedChore);
    AgentModules::GenerateProps(location, String(kProductionPropFiles[3]), empty);
}

void DlgSystemSettings::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<DlgSystemSettings>(d, {.mpExtension = "dss"}, META_MEMBER(DlgSystemSettings, mPropsMapUser, 0),
                                    META_MEMBER(DlgSystemSettings, mPropsMapProduction, 0));
}

// ---- Matches of dialog objects

namespace {
template <class Object>
void AppendSettingsMatches(const Object& object, DlgObjectProps::PropsTypeT type, DCArray<Handle<PropertySet>>& matches) {
    if (HandleObjectInfoCache::smSingleton == nullptr) return;
    Handle<DlgSystemSettings> settings = DlgSystemSettings::GetSettings();
    DlgSystemSettings* object_settings = settings.GetObject();
    if (object_settings == nullptr) return;
    if (const DlgObjectPropsMap* map = object_settings->GetPropsMap(type)) map->GetMatches(object, matches);
}
}  // namespace

void DlgSystemSettingsMatches(const Ptr<DlgNode>& node, DlgObjectProps::PropsTypeT type,
                              DCArray<Handle<PropertySet>>& matches) {
    AppendSettingsMatches(node, type, matches);
}
void DlgSystemSettingsMatches(const Ptr<DlgChild>& child, DlgObjectProps::PropsTypeT type,
                              DCArray<Handle<PropertySet>>& matches) {
    AppendSettingsMatches(child, type, matches);
}
void DlgSystemSettingsMatches(const Ptr<DlgFolder>& folder, DlgObjectProps::PropsTypeT type,
                              DCArray<Handle<PropertySet>>& matches) {
    AppendSettingsMatches(folder, type, matches);
}
