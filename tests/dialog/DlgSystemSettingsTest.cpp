#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "../gamelogic/GameLogicFixture.h"
#include "../resource/TestLocations.h"
#include "dialog/Dlg.h"
#include "dialog/DlgNodeChoices.h"
#include "dialog/DlgNodeChore.h"
#include "dialog/DlgNodeControl.h"
#include "dialog/DlgNodePlaying.h"
#include "dialog/DlgSystemSettings.h"
#include "dialog/DlgUtils.h"
#include "resource/HandleObjectInfo.h"
#include "resource/MetaLoadSave.h"
#include "stream/DataStreamFactory.h"
#include "stream/MetaStream.h"
#include "scene/AgentModules.h"

namespace {

class DlgSystemSettingsTest : public GameLogicFixture {
protected:
    // Handles in the cache may name the test's locations: the locations go after the cache.
    void TearDown() override {
        ResourceFinder::GetMasterLocator()->ClearSets();
        DlgUtils::ResetDialog20Enabled();
        GameLogicFixture::TearDown();
        for (ResourceConcreteLocation* location : mLocations) {
            location->ClearSets();
            delete location;
        }
        mLocations.clear();
        if (!mFolder.empty()) {
            ResourceDirectory::Shutdown();
            nftw(mFolder.c_str(), &RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
        }
    }

    template <class T>
    static Handle<T> CachedObject(const char* name, T* object) {
        const MetaClassDescription* type = MetaClassDescription_Typed<T>::GetMetaClassDescription();
        return Handle<T>(HandleObjectInfoCache::smSingleton->AddCachedObject(ResourceAddress(Symbol(name)), object, type));
    }
    // From the set type's own allocator, which the cache frees it with.
    static Handle<PropertySet> NamedSet(const char* name) {
        const MetaClassDescription* type = MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription();
        return CachedObject(name, static_cast<PropertySet*>(type->New()));
    }

    static std::vector<uint8_t> Bytes(const Ptr<DataStream>& file) {
        std::vector<uint8_t> bytes(static_cast<size_t>(file->GetSize()));
        DataStreamOp op;
        op.mpBuffer = bytes.data();
        op.mSize = static_cast<uint32_t>(bytes.size());
        EXPECT_TRUE(file->Read(op));
        return bytes;
    }
    static DlgObjectPropsMap::GroupDefinition* Define(DlgObjectPropsMap& map, int32_t category, const Handle<PropertySet>& set) {
        DlgObjectPropsMap::GroupDefinition* def = map.AddGroupDef();
        def->mGroupCat = category;
        def->mhProps = set;
        return def;
    }
    static std::vector<int32_t> Ids(const DlgObjectPropsMap& map) {
        std::vector<int32_t> ids;
        for (int i = 0; i < map.GetNumGroupDefs(); ++i) ids.push_back(map.GetGroupDefAt(i)->miUniqueID);
        return ids;
    }
    // Makes `location` the one place the finder looks (deleted after the test).
    void UseLocation(ResourceConcreteLocation* location) {
        mLocations.push_back(location);
        ResourceFinder::GetMasterLocator()->AddSet(Symbol("dlg test data"), 0, Ptr<ResourceLogicalLocation>(location));
    }

    std::vector<ResourceConcreteLocation*> mLocations;
    std::string mFolder;
};

TEST_F(DlgSystemSettingsTest, DefinitionsMatchTheirCategory) {
    DlgNodeText text;
    DlgNodeChore chore;
    DlgChoice choice;
    DlgFolder folder;
    struct Row {
        int32_t category;
        bool text, chore, child, folder;
    };
    for (const Row& row : {Row{1000, true, true, true, true}, Row{1001, true, true, false, false},
                           Row{1002, false, false, true, false}, Row{1003, false, false, false, true},
                           Row{12, true, false, false, false}, Row{100, false, false, true, false}}) {
        SCOPED_TRACE(row.category);
        DlgObjectPropsMap::GroupDefinition def;
        def.mGroupCat = row.category;
        EXPECT_EQ(def.Match(Ptr<DlgNode>(&text)), row.text);
        EXPECT_EQ(def.Match(Ptr<DlgNode>(&chore)), row.chore);
        EXPECT_EQ(def.Match(Ptr<DlgChild>(&choice)), row.child);
        EXPECT_EQ(def.Match(Ptr<DlgFolder>(&folder)), row.folder);
    }
    DlgObjectPropsMap::GroupDefinition fresh;
    EXPECT_EQ(fresh.miUniqueID, -1);
    EXPECT_EQ(fresh.mVer, 2);
    EXPECT_EQ(fresh.mGroupCat, 1000);
    EXPECT_TRUE(DlgObjectPropsMap::GetGroupCategoryString(1000).empty());
}

TEST_F(DlgSystemSettingsTest, NodesChildrenAndFoldersTakeTheSettingsMatchesAsParents) {
    auto* settings = new DlgSystemSettings();
    Handle<PropertySet> all = NamedSet("module_dlgProps_all.prop");
    Handle<PropertySet> nodes = NamedSet("module_dlgProps_allNodes.prop");
    Handle<PropertySet> texts = NamedSet("module_dlgProps_Text.prop");
    Handle<PropertySet> production = NamedSet("module_dlgProps_production_allNodes.prop");
    Define(settings->mPropsMapUser, 1000, all);
    Define(settings->mPropsMapUser, 1001, nodes);
    Define(settings->mPropsMapUser, 12, texts);
    Define(settings->mPropsMapProduction, 1001, production);
    Handle<DlgSystemSettings> handle = CachedObject("dialog_system_settings.dss", settings);
    EXPECT_EQ(DlgSystemSettings::GetSettings().GetObject(), settings);
    EXPECT_EQ(settings->GetPropsMap(DlgObjectProps::eExtraProps), nullptr);

    Ptr<DlgNode> text = DlgNodeText::GetFactory()->CreateNode();
    const PropertySet* user = text->mDlgObjectProps.GetProps(DlgObjectProps::eUserProps);
    ASSERT_NE(user, nullptr);
    std::vector<const PropertySet*> parents;
    for (const PropertySet::ParentInfo& p : user->GetParentList()) parents.push_back(p.mhParent.GetObject());
    EXPECT_EQ(parents, (std::vector<const PropertySet*>{all.GetObject(), nodes.GetObject(), texts.GetObject()}));

    DCArray<Handle<PropertySet>> matches;
    Ptr<DlgNode> chore = DlgNodeChore::GetFactory()->CreateNode();
    chore->GetSystemParentMatches(DlgObjectProps::eProductionProps, matches);
    ASSERT_EQ(matches.GetSize(), 1);
    EXPECT_EQ(matches[0].GetObject(), production.GetObject());
    DlgChoice choice;
    DCArray<Handle<PropertySet>> childMatches;
    choice.GetSystemParentMatches(DlgObjectProps::eUserProps, childMatches);
    ASSERT_EQ(childMatches.GetSize(), 1);
    EXPECT_EQ(childMatches[0].GetObject(), all.GetObject());
    DlgFolder folder;
    DCArray<Handle<PropertySet>> folderMatches;
    folder.GetSystemParentMatches(DlgObjectProps::eProductionProps, folderMatches);
    EXPECT_EQ(folderMatches.GetSize(), 0);

    // Shutdown empties both maps of the loaded settings.
    DlgSystemSettings::Shutdown();
    EXPECT_EQ(settings->mPropsMapUser.GetNumGroupDefs(), 0);
    EXPECT_EQ(settings->mPropsMapProduction.GetNumGroupDefs(), 0);
    delete text.get();
    delete chore.get();
}

// A reader's main pass gives every node and child the settings' matches as parents; without settings it
// has nothing to give and leaves them without props.
TEST_F(DlgSystemSettingsTest, TheMainPassOfAReadDialogGivesNodesAndChildrenTheSettingsParents) {
    Dlg dlg;
    Ptr<DlgFolder> folder = dlg.CreateFolder(Symbol("F"), DlgObjID("F"), false);
    auto* head = new DlgFolderChild();
    head->mDlgObjID = DlgObjID("h");
    head->AssignLink(DlgObjID("n"));
    ASSERT_TRUE(folder->AddChild(head));
    auto* node = new DlgNodeChoices();
    node->mDlgObjID = DlgObjID("n");
    node->mPrev = DlgObjID("h");
    node->mFlags.mFlags = DlgNode::kPrevIsChainHead;
    auto* choice = new DlgChoice();
    choice->mDlgObjID = DlgObjID("c");
    ASSERT_TRUE(node->mChoices.AddChild(choice));
    ASSERT_TRUE(dlg.AddNode(node));
    // A kind that adds nothing with a main pass: its nodes are passed over whole when there is nothing to do.
    ASSERT_TRUE(DlgNode::KindMainPassIsNodeBase(MetaClassDescription_Typed<DlgNodeWait>::GetMetaClassDescription()));
    auto* wait = new DlgNodeWait();
    wait->mDlgObjID = DlgObjID("w");
    wait->mPrev = DlgObjID("n");
    node->mNext = DlgObjID("w");
    ASSERT_TRUE(dlg.AddNode(wait));
    MetaStream out;
    ASSERT_TRUE(out.AttachToTempStream(ResourceAddress(), MetaStreamParams()));
    ASSERT_EQ(PerformMetaOperation(&dlg, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &out),
              eMetaOpResultSuccess);
    const std::vector<uint8_t> bytes = Bytes(out.CloseAndDetachStream());
    // The parents of the user props of the nodes and of the first child, read back in both passes.
    auto readBack = [&bytes](std::vector<const PropertySet*>& nodeParents, std::vector<const PropertySet*>& waitParents,
                             std::vector<const PropertySet*>& childParents) {
        std::vector<uint8_t> copy = bytes;
        MetaStream in;
        ASSERT_TRUE(in.Attach(DataStreamFactory::CreateMemoryStream(Symbol("settings.dlog"), copy.data(), copy.size()),
                              eMetaStream_Read, MetaStreamParams()));
        Dlg back;
        ASSERT_EQ(PerformMetaOperation(&back, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &in),
                  eMetaOpResultSuccess);
        ASSERT_EQ(PerformMetaOperation(&back, eMetaOpSerializeMain, nullptr, &in), eMetaOpResultSuccess);
        Ptr<DlgNode> read = back.FindNode(DlgObjID("n"));
        ASSERT_TRUE(read);
        Ptr<DlgChildSet> set = read->GetPrimaryChildSet();
        ASSERT_TRUE(set && set->GetNumChildren() == 1);
        auto parents = [](const DlgObjectProps& props, std::vector<const PropertySet*>& out) {
            out.clear();
            if (const PropertySet* user = props.GetProps(DlgObjectProps::eUserProps))
                for (const PropertySet::ParentInfo& p : user->GetParentList()) out.push_back(p.mhParent.GetObject());
        };
        parents(read->mDlgObjectProps, nodeParents);
        ASSERT_TRUE(back.FindNode(DlgObjID("w")));
        parents(back.FindNode(DlgObjID("w"))->mDlgObjectProps, waitParents);
        parents(set->GetChild(0)->mDlgObjectProps, childParents);
    };
    std::vector<const PropertySet*> nodeParents, waitParents, childParents;
    readBack(nodeParents, waitParents, childParents);
    EXPECT_TRUE(nodeParents.empty());
    EXPECT_TRUE(waitParents.empty());
    EXPECT_TRUE(childParents.empty());

    auto* settings = new DlgSystemSettings();
    Handle<PropertySet> all = NamedSet("module_dlgProps_all.prop");
    Handle<PropertySet> nodes = NamedSet("module_dlgProps_allNodes.prop");
    Define(settings->mPropsMapUser, 1000, all);
    Define(settings->mPropsMapUser, 1001, nodes);
    Handle<DlgSystemSettings> handle = CachedObject("dialog_system_settings.dss", settings);
    ASSERT_EQ(DlgSystemSettings::GetSettings().GetObject(), settings);
    readBack(nodeParents, waitParents, childParents);
    EXPECT_EQ(nodeParents, (std::vector<const PropertySet*>{all.GetObject(), nodes.GetObject()}));
    EXPECT_EQ(waitParents, (std::vector<const PropertySet*>{all.GetObject(), nodes.GetObject()}));
    EXPECT_EQ(childParents, (std::vector<const PropertySet*>{all.GetObject()}));
    DlgSystemSettings::Shutdown();
}

TEST_F(DlgSystemSettingsTest, WritingSortsByNameKeepsEveryDefinitionAndRewritesTheSameBytes) {
    std::vector<Handle<PropertySet>> sets = {NamedSet("zeta.prop"), NamedSet("alpha.prop"), NamedSet("mid.prop")};
    std::sort(sets.begin(), sets.end(), [](const Handle<PropertySet>& a, const Handle<PropertySet>& b) {
        return a.GetObjectName().mCrc64 > b.GetObjectName().mCrc64;
    });
    DlgObjectPropsMap map;
    Define(map, 1000, sets[0]);
    Define(map, 1001, sets[1]);
    Define(map, 1002, sets[2]);
    // The same set twice: both definitions are written and read.
    Define(map, 12, sets[0]);
    const std::vector<uint8_t> first = Bytes(Write(map));
    EXPECT_EQ(Ids(map), (std::vector<int32_t>{3, 2, 1, 4}));
    EXPECT_EQ(Bytes(Write(map)), first);

    DlgObjectPropsMap back;
    ASSERT_EQ(Read(Write(map), back), eMetaOpResultSuccess);
    ASSERT_EQ(back.GetNumGroupDefs(), 4);
    EXPECT_EQ(Ids(back), (std::vector<int32_t>{3, 2, 1, 4}));
    EXPECT_EQ(back.GetGroupDefAt(2)->mGroupCat, 1000);
    EXPECT_EQ(back.GetGroupDefAt(3)->mGroupCat, 12);
    EXPECT_EQ(back.GetGroupDefAt(3)->mhProps.GetObject(), sets[0].GetObject());
    // The generator stays above every id held.
    EXPECT_EQ(back.AddGroupDef()->miUniqueID, 5);

    back.Clear();
    EXPECT_EQ(back.AddGroupDef()->miUniqueID, 1);
}

TEST_F(DlgSystemSettingsTest, ADefinitionStoredWithoutAnIdGetsAFreshOne) {
    DlgObjectPropsMap map;
    Define(map, 1000, NamedSet("a.prop"))->miUniqueID = 7;
    Define(map, 1001, NamedSet("b.prop"))->miUniqueID = -1;
    DlgObjectPropsMap back;
    ASSERT_EQ(Read(Write(map), back), eMetaOpResultSuccess);
    std::vector<int32_t> ids = Ids(back);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<int32_t>{7, 8}));
    EXPECT_NE(back.GetGroupDef(7), nullptr);
    back.RemoveGroupDef(7);
    back.RemoveGroupDef(42);
    EXPECT_EQ(Ids(back), (std::vector<int32_t>{8}));
}

TEST_F(DlgSystemSettingsTest, ACountTheBytesCannotHoldFailsTheReadBeforeAddingAnything) {
    MetaStream out;
    ASSERT_TRUE(out.AttachToTempStream(ResourceAddress(), MetaStreamParams()));
    int count = 1000000;
    out.serialize_int32(count);
    Ptr<DataStream> file = out.CloseAndDetachStream();
    DlgObjectPropsMap map;
    Define(map, 1000, NamedSet("kept.prop"));
    MetaStream in;
    ASSERT_TRUE(in.Attach(file, eMetaStream_Read, MetaStreamParams()));
    EXPECT_EQ(PerformMetaOperation(&map, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &in),
              eMetaOpResultFailure);
    EXPECT_FALSE(in.GetErrors().empty());
    EXPECT_EQ(map.GetNumGroupDefs(), 0);
}

TEST_F(DlgSystemSettingsTest, CopiesOwnTheirDefinitions) {
    auto* original = new DlgSystemSettings();
    Define(original->mPropsMapUser, 1001, NamedSet("copied.prop"))->miUniqueID = 9;
    DlgSystemSettings copy(*original);
    DlgSystemSettings assigned;
    assigned = *original;
    ASSERT_EQ(copy.mPropsMapUser.GetNumGroupDefs(), 1);
    EXPECT_NE(copy.mPropsMapUser.GetGroupDefAt(0), original->mPropsMapUser.GetGroupDefAt(0));
    delete original;
    EXPECT_EQ(copy.mPropsMapUser.GetGroupDefAt(0)->mGroupCat, 1001);
    EXPECT_EQ(assigned.mPropsMapUser.GetGroupDefAt(0)->miUniqueID, 9);
    EXPECT_EQ(assigned.mPropsMapUser.AddGroupDef()->miUniqueID, 10);
}

TEST_F(DlgSystemSettingsTest, NewSettingsGiveChildrenThePresentationSetWhenItIsCached) {
    DlgSystemSettings without;
    EXPECT_EQ(without.mPropsMapUser.GetNumGroupDefs(), 0);
    Handle<PropertySet> presentation = NamedSet("module_dlg_choice_presentation.prop");
    DlgSystemSettings with;
    ASSERT_EQ(with.mPropsMapUser.GetNumGroupDefs(), 1);
    EXPECT_EQ(with.mPropsMapUser.GetGroupDefAt(0)->mGroupCat, 1002);
    EXPECT_EQ(with.mPropsMapUser.GetGroupDefAt(0)->mhProps.GetObject(), presentation.GetObject());
    EXPECT_EQ(with.mPropsMapProduction.GetNumGroupDefs(), 0);
}

TEST_F(DlgSystemSettingsTest, ReadingADialogLoadsTheSettingsItsPropsDependOnAndLoneOwnersToo) {
    char folder[] = "/tmp/vh-dlg-dss-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    mFolder = folder;
    Ptr<ResourceConcreteLocation> location =
        ResourceLocationFactory::CreateDirectory(Symbol("<DlgDssTest>/"), String(folder), false);
    ASSERT_TRUE(location);
    UseLocation(location.get());
    // The graph is written while no settings file exists: that load fails and is forgotten below.
    Dlg dlg;
    dlg.CreateFolder(Symbol("F"), DlgObjID("F"), false);
    const Ptr<DataStream> bytes = Write(dlg);
    DlgFolder lone;
    const Ptr<DataStream> loneBytes = Write(lone);
    {
        DlgSystemSettings settings;
        Define(settings.mPropsMapUser, 1000, NamedSet("all.prop"));
        ASSERT_TRUE(location->Create(String(DlgSystemSettings::msSysFilename), eResourceAccess_Write));
        Meta::SaveInfo save;
        save.mResourceName = Symbol(DlgSystemSettings::msSysFilename);
        save.mpLocation = location.get();
        const MetaClassDescription* type =
            MetaClassDescription_Typed<DlgSystemSettings>::GetMetaClassDescription();
        ASSERT_EQ(
            PerformMetaOperation(&settings, type, nullptr, eMetaOpSave, &Meta::MetaOperation_Save, &save),
            eMetaOpResultSuccess);
    }
    const Handle<DlgSystemSettings> handle = DlgSystemSettings::GetSettings();
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    ASSERT_NE(info, nullptr);
    for (const bool whole : {true, false}) {
        SCOPED_TRACE(whole ? "dialog" : "lone folder");
        info->ResetLoadStatus();
        ASSERT_FALSE(handle.Loaded());
        Dlg back;
        DlgFolder backFolder;
        ASSERT_EQ(whole ? Read(bytes, back) : Read(loneBytes, backFolder), eMetaOpResultSuccess);
        EXPECT_TRUE(handle.Loaded());
        ASSERT_NE(handle.GetObject(), nullptr);
        EXPECT_EQ(handle.GetObject()->mPropsMapUser.GetNumGroupDefs(), 1);
    }
}

TEST_F(DlgSystemSettingsTest, ModulePropsFilesAreCreatedWithTheirDefaults) {
    char folder[] = "/tmp/vh-dlg-props-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    mFolder = folder;
    Ptr<ResourceConcreteLocation> location =
        ResourceLocationFactory::CreateDirectory(Symbol("<DlgPropsTest>/"), String(folder), false);
    ASSERT_TRUE(location);
    mLocations.push_back(location.get());
    // An existing user file stays as it is.
    {
        PropertySet existing;
        existing.SetKeyValue<int32_t>(Symbol("Kept"), 5);
        AgentModules::GenerateProps(location, String("module_dlgProps_Jump.prop"), existing);
    }
    DlgSystemSettings::CreateModuleProps(location);
    DlgPrefs::CreatePrefs(location);
    DlgSystemSettings::CreateModuleProps(Ptr<ResourceConcreteLocation>());
    for (const char* name : DlgSystemSettings::kUserPropFiles) EXPECT_TRUE(location->HasResource(Symbol(name))) << name;
    for (const char* name : DlgSystemSettings::kProductionPropFiles) EXPECT_TRUE(location->HasResource(Symbol(name))) << name;

    auto read = [&](const char* name, PropertySet& set) {
        Ptr<DataStream> file = location->Open(Symbol(name), eResourceAccess_Read, eResourceOpen_Existing);
        ASSERT_TRUE(file) << name;
        MetaStream in;
        ASSERT_TRUE(in.Attach(file, eMetaStream_Read, MetaStreamParams()));
        ASSERT_EQ(PerformMetaOperation(&set, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &in), eMetaOpResultSuccess);
    };
    PropertySet outputIndex;
    read("module_dlgProps_OutputIndex.prop", outputIndex);
    int32_t index = 0;
    EXPECT_TRUE(outputIndex.GetKeyValue<int32_t>(Symbol("Output Index"), index));
    EXPECT_EQ(index, 10000);
    PropertySet outdated;
    read("module_dlgProps_OutdatedChore.prop", outdated);
    bool flag = true;
    EXPECT_TRUE(outdated.GetKeyValue<bool>(Symbol("Recently Updated"), flag));
    EXPECT_FALSE(flag);
    PropertySet jump;
    read("module_dlgProps_Jump.prop", jump);
    int32_t kept = 0;
    EXPECT_TRUE(jump.GetKeyValue<int32_t>(Symbol("Kept"), kept));
    EXPECT_EQ(kept, 5);
    PropertySet prefs;
    read("project_dlg.prop", prefs);
    bool enable = true;
    EXPECT_TRUE(prefs.GetKeyValue<bool>(Symbol("Enable Dialog System 2.0"), enable));
    EXPECT_FALSE(enable);
    int32_t project = -1;
    EXPECT_TRUE(prefs.GetKeyValue<int32_t>(Symbol("Dialog Project ID"), project));
    EXPECT_EQ(project, 0);
}

// ---- Dialog utilities

TEST_F(DlgSystemSettingsTest, TheDialogSystemVersionIsReadOnceAndNeverTurnsOff) {
    DlgUtils::ResetDialog20Enabled();
    EXPECT_FALSE(DlgUtils::Dialog20Enabled());
    // The info file appears later: the version was read once and stays.
    UseLocation(new MemoryLocation("dlg_info", {"dialog_system_info.prop"}));
    Handle<PropertySet> info = NamedSet("dialog_system_info.prop");
    Handle<PropertySet> parent = NamedSet("dialog_info_defaults.prop");
    parent.GetObject()->SetKeyValue<int32_t>(Symbol("Dialog System Version"), 2);
    info.GetObject()->AddParent(parent);
    EXPECT_FALSE(DlgUtils::Dialog20Enabled());

    // Read again: 2 in a parent enables the system, and it cannot be turned off.
    DlgUtils::ResetDialog20Enabled();
    EXPECT_TRUE(DlgUtils::Dialog20Enabled());
    DlgUtils::Dialog20SetEnabled(false);
    EXPECT_TRUE(DlgUtils::Dialog20Enabled());

    info.GetObject()->SetKeyValue<int32_t>(Symbol("Dialog System Version"), 3);
    DlgUtils::ResetDialog20Enabled();
    EXPECT_FALSE(DlgUtils::Dialog20Enabled());
    DlgUtils::Dialog20SetEnabled(true);
    EXPECT_TRUE(DlgUtils::Dialog20Enabled());
    info.GetObject()->ClearParents();
}

TEST_F(DlgSystemSettingsTest, NodeKindNamesAndPreferences) {
    struct Row {
        const char* name;
        int32_t id;
    };
    for (const Row& row : {Row{"StoryBoard", 18}, Row{"ALL", 21}, Row{"", 20}, Row{"cancel Choices", 15},
                           Row{"choices child", 22}, Row{"Conditional Child", 23}, Row{"exchange", 4}, Row{"jumps", 20}})
        EXPECT_EQ(DlgUtils::NodeClassIDByName(String(row.name)), row.id) << row.name;
    DlgPrefs::SetDebuggingMode(true);
    EXPECT_TRUE(DlgPrefs::msDebuggingMode);
    EXPECT_FALSE(DlgPrefs::GetDebuggingMode());
    DlgPrefs::SetDebuggingMode(false);
}

}  // namespace
