#include <ftw.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "../support/RemoveEntry.h"
#include "SceneTestSupport.h"
#include "foundation/math/Color.h"
#include "resource/ResourceConcreteLocation.h"
#include "resource/ResourceDirectory.h"
#include "scene/Cursor.h"
#include "scene/Rollover.h"
#include "stream/DataStream.h"
#include "stream/MetaStream.h"

namespace {

class AgentModulesTest : public SceneFixture {};

std::vector<std::string>* gSetUp = nullptr;

// Stand-in modules that record their row and attach an object, the way module set-ups do.
struct RecordedModule {
    static constexpr char kMetaTypeName[] = "AgentModulesTest::RecordedModule";
    int mRow = 0;
};
template <int Row>
void RecordRow(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps) {
    if (!AgentModules::AgentWantsModule(agent.get(), moduleProps)) return;
    gSetUp->push_back(AgentModules::GetSetupRowName(Row));
    auto* module = new RecordedModule;
    module->mRow = Row;
    agent->GetNode()->AddObjData(module, Symbol());
}

TEST_F(AgentModulesTest, HandlesAreNamedInTableOrderAndClearedAtShutdown) {
    InitializeAgentModules();
    EXPECT_EQ(AgentModules::GetModulePropsName(0), String("module_scene.prop"));
    EXPECT_EQ(AgentModules::GetModulePropsName(21), String("module_sound_3d.prop"));
    EXPECT_EQ(AgentModules::GetModulePropsName(35), String("module_lightprobe.prop"));
    for (int i = 0; i < AgentModules::kNumModuleProps; ++i)
        EXPECT_EQ(AgentModules::GetModuleProps(i).GetObjectName(), Symbol(AgentModules::GetModulePropsName(i))) << i;
    ShutdownAgentModules();
    for (int i = 0; i < AgentModules::kNumModuleProps; ++i) EXPECT_TRUE(AgentModules::GetModuleProps(i).IsEmpty());
}

TEST_F(AgentModulesTest, ModulesAreMadeInRowOrderForAgentsThatInheritTheirSets) {
    std::vector<std::string> setUp;
    gSetUp = &setUp;
    Handle<PropertySet> camera = ModuleSet(kCameraPropName);
    Handle<PropertySet> trigger = ModuleSet(kTriggerPropName);
    InitializeAgentModules();
    AgentModules::SetSetupFunction(12, &RecordRow<12>);  // Trigger
    AgentModules::SetSetupFunction(2, &RecordRow<2>);    // Camera

    // The camera set as a grandparent: a class set whose parent it is.
    Handle<PropertySet> kind = Cached("kind.prop");
    SetOf(kind)->AddParent(trigger);
    SetOf(kind)->AddParent(camera);
    Scene* room = MakeScene("Room");
    Ptr<Agent> both = room->CreateAgent("Both", kind);
    Ptr<Agent> none = room->CreateAgent("None", Handle<PropertySet>());
    EXPECT_EQ(setUp, (std::vector<std::string>{"Camera", "Trigger"}));
    EXPECT_EQ(both->GetNode()->GetNumOwnedObjects(), 2);
    EXPECT_EQ(none->GetNode()->GetNumOwnedObjects(), 0);

    setUp.clear();
    Agent::RebuildAgent(both);
    EXPECT_EQ(setUp, (std::vector<std::string>{"Camera", "Trigger"}));
    EXPECT_EQ(both->GetNode()->GetNumOwnedObjects(), 2);
    ASSERT_NE(both->GetNode()->mpOldest, nullptr);
    EXPECT_EQ(static_cast<RecordedModule*>(both->GetNode()->mpOldest->mpObject)->mRow, 2);
    gSetUp = nullptr;
}

TEST_F(AgentModulesTest, TheAfterEffectMirrorsSelectableAndLeavesTheListWithItsAgent) {
    Handle<PropertySet> module = ModuleSet(kAfterEffectPropName);
    SetOf(module)->SetKeyValue<bool>(Symbol(AfterEffect::kSelectable), false);
    InitializeAgentModules();
    Handle<PropertySet> selectable = Cached("selectable_kind.prop");
    SetOf(selectable)->AddParent(module);
    SetOf(selectable)->SetKeyValue<bool>(Symbol(AfterEffect::kSelectable), true);

    Scene* room = MakeScene("Room");
    const int before = AfterEffect::msSelectableList.GetCount();
    Ptr<Agent> yes = room->CreateAgent("Yes", selectable);
    Ptr<Agent> plain = room->CreateAgent("Plain", module);
    AfterEffect* on = yes->GetNode()->GetObjData<AfterEffect>(Symbol(), false);
    AfterEffect* off = plain->GetNode()->GetObjData<AfterEffect>(Symbol(), false);
    ASSERT_TRUE(on && off);
    EXPECT_TRUE(on->mSelectable);
    EXPECT_FALSE(off->mSelectable);
    EXPECT_EQ(AfterEffect::msSelectableList.GetCount(), before + 2);

    plain->GetAgentProps()->SetKeyValue<bool>(Symbol(AfterEffect::kSelectable), true);
    PropertySet::UpdatePropertyChanges();
    EXPECT_TRUE(off->mSelectable);

    {
        AfterEffect copy(*on);  // a copy joins the list too, and leaves it
        EXPECT_EQ(AfterEffect::msSelectableList.GetCount(), before + 3);
        EXPECT_TRUE(copy.mSelectable);
    }
    for (const char* name : {"Plain", "Yes"}) {
        Scene::AgentInfo* info = room->FindAgentInfo(Symbol(name));
        Ptr<Agent> agent = info->mpAgent;
        info->mpAgent = nullptr;
        Agent::FreeAgent(agent);
    }
    EXPECT_EQ(AfterEffect::msSelectableList.GetCount(), before);
}

std::vector<std::string>* gWritten = nullptr;

TEST_F(AgentModulesTest, ModuleFilesStartWithTheEmptyOne) {
    std::vector<std::string> written;
    gWritten = &written;
    AgentModules::GeneratePropsFunction saved = AgentModules::spGenerateProps;
    AgentModules::spGenerateProps = [](const Ptr<ResourceConcreteLocation>&, const String& name,
                                       const PropertySet& defaults) {
        gWritten->push_back(std::string(name.c_str()) + ":" + std::to_string(defaults.GetNumKeys(false)));
    };
    CreateModuleProps(Ptr<ResourceConcreteLocation>());
    AgentModules::spGenerateProps = saved;
    gWritten = nullptr;
    // The rollover's file holds its mesh handle and the cursor's its texture handle with the other keys.
    EXPECT_EQ(written, (std::vector<std::string>{"module_null.prop:0", "module_light.prop:38", "module_camera.prop:45",
                                                 "module_selectable.prop:5", "module_renderable.prop:65",
                                                 "module_text.prop:36", "module_text2.prop:42",
                                                 "module_rollover.prop:5",
                                                 "module_trigger.prop:8", "module_dialog_choice.prop:3",
                                                 "module_dialog.prop:3", "module_walk_animator.prop:18",
                                                 "module_path_to.prop:6", "module_vfx_group.prop:36",
                                                 "module_nav_cam.prop:22",
                                                 "module_footsteps.prop:11",
                                                 "module_footsteps2.prop:7",
                                                 "module_cursor.prop:5", "module_style.prop:22", "module_lipsync.prop:6",
                                                 "project_lipsync2.prop:1", "module_movieplayer.prop:5",
                                                 "module_after_effect.prop:1", "module_viewport.prop:4",
                                                 "module_animation.prop:0",
                                                 "module_procedual_look_at.prop:11",
                                                 "module_sound_data.prop:11",
                                                 "module_sound_3d_params.prop:3",
                                                 "module_sound_3d.prop:6",
                                                 "module_soundsnapshot.prop:3",
                                                 "module_soundevent_emitter.prop:10",
                                                 "module_sound_ambience_interface.prop:4",
                                                 "module_sound_listener_interface.prop:3",
                                                 "module_sound_music_interface.prop:7",
                                                 "module_sound_reverb_interface.prop:2",
                                                 "module_sound_sfx_interface.prop:0",
                                                 "module_sound_event_preload_interface.prop:2",
                                                 "module_voicespeaker.prop:3",
                                                 "module_particleemitter.prop:93", "module_particleaffector.prop:11",
                                                 "module_inversekinematics.prop:3",
                                                 "module_inversekinematicsattach.prop:4", "module_transitionmap.prop:0",
                                                 "module_lightprobe.prop:4",
                                                 "module_logicGroup_logicItem_dlgNode.prop:1"}));
}

// Folders registered as locations for one test; they go after the handle cache, whose records point to them.
class ModuleFilesTest : public AgentModulesTest {
protected:
    void TearDown() override {
        AgentModulesTest::TearDown();
        for (Ptr<ResourceConcreteLocation>& location : mLocations) {
            location->ClearSets();
            ResourceConcreteLocation* raw = location.get();
            location = nullptr;
            delete raw;
        }
        ResourceDirectory::Shutdown();
        for (const std::string& folder : mFolders) nftw(folder.c_str(), &RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
    Ptr<ResourceConcreteLocation> Folder(const char* name) {
        char folder[] = "/tmp/vh-module-props-XXXXXX";
        if (mkdtemp(folder) == nullptr) return Ptr<ResourceConcreteLocation>();
        mFolders.emplace_back(folder);
        mLocations.push_back(ResourceLocationFactory::CreateDirectory(Symbol(name), String(folder), false));
        return mLocations.back();
    }
    std::vector<Ptr<ResourceConcreteLocation>> mLocations;
    std::vector<std::string> mFolders;
};

// The cursor's file holds its texture handle and the rollover's its mesh handle, both empty: written so into a
// folder without the files, and added to earlier files that lack them, whose own values stay.
TEST_F(ModuleFilesTest, CursorAndRolloverFilesHoldTheirHandleKeysNewOrMerged) {
    struct Row {
        String mFile;
        void (*mWrite)(const Ptr<ResourceConcreteLocation>&);
        const char* mHandleKey;
        const char* mHandleType;
        const char* mKeptKey;  // a key the earlier file had, with a value of its own
    };
    const Row rows[] = {
        {kCursorPropName, &Cursor::CreateModuleProps, "Cursor Texture", "Handle<ZqTexture>", "Cursor Color"},
        {kRolloverPropName, &Rollover::CreateModuleProps, "Rollover Mesh", "Handle<D3DMesh>", "Rollover Text Color"},
    };
    const Color own(0.25f, 0.5f, 0.75f, 1.0f);
    for (const bool earlier : {false, true}) {
        Ptr<ResourceConcreteLocation> location = Folder(earlier ? "<ModulePropsMerged>/" : "<ModulePropsNew>/");
        ASSERT_TRUE(location);
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.mFile.c_str()) + (earlier ? " merged" : " new"));
            if (earlier) {
                // An earlier file without the handle key, holding one of the others with a value of its own.
                PropertySet older;
                older.SetKeyValue<Color>(Symbol(row.mKeptKey), own);
                AgentModules::GenerateProps(location, row.mFile, older);
            }
            row.mWrite(location);
            Ptr<DataStream> file = location->Open(Symbol(row.mFile.c_str()), eResourceAccess_Read, eResourceOpen_Existing);
            ASSERT_TRUE(file);
            MetaStream in;
            ASSERT_TRUE(in.Attach(file, eMetaStream_Read, MetaStreamParams()));
            PropertySet set;
            ASSERT_EQ(PerformMetaOperation(&set, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &in),
                      eMetaOpResultSuccess);
            EXPECT_EQ(set.GetNumKeys(false), 5);
            const MetaClassDescription* type = set.GetKeyMetaClassDescription(Symbol(row.mHandleKey));
            ASSERT_NE(type, nullptr);
            EXPECT_STREQ(type->mpTypeName, row.mHandleType);
            const auto* handle = static_cast<const HandleBase*>(set.GetBlindKeyValue(Symbol(row.mHandleKey), false));
            ASSERT_NE(handle, nullptr);
            EXPECT_TRUE(handle->IsEmpty());
            Color kept;
            EXPECT_TRUE(set.GetKeyValue<Color>(Symbol(row.mKeptKey), kept));
            EXPECT_EQ(kept == own, earlier);
        }
    }
}

}  // namespace
