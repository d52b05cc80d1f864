// The legacy dialog acts through the engine's acting: its lines' acting commands are read by the command
// parser, its speakers are the game's actors played by agents, and a dialog's end ends the idles it started.
#include <memory>

#include "DialogRuntimeSupport.h"
#include "acting/ActingPaletteClass.h"
#include "acting/PaletteClassStatus.h"
#include "acting/Style.h"
#include "acting/StyleGuide.h"
#include "animation/Animation.h"
#include "animation/AnimationMixer.h"
#include "animation/ComputedValue.h"
#include "animation/PlaybackController.h"
#include "foundation/math/Node.h"
#include "legacydialog/DialogExchange.h"
#include "legacydialog/DialogLine.h"
#include "legacydialog/TimedText.h"
#include "localization/LocalizationHooks.h"
#include "reflection/ObjData.h"
#include "scene/Agent.h"
#include "scene/AnimationManager.h"
#include "scene/Scene.h"
#include "sound/SoundData.h"

namespace {

std::vector<std::string> TabColumns(const String& row) {
    std::vector<std::string> columns;
    std::string text = Str(row);
    size_t from = 0;
    for (size_t tab = text.find('\t'); tab != std::string::npos; tab = text.find('\t', from)) {
        columns.push_back(text.substr(from, tab - from));
        from = tab + 1;
    }
    columns.push_back(text.substr(from));
    return columns;
}

// The legacy runtime with the agents Emma and Hero (who play EMMA and HERO) in the active scene "Room", and
// the solo item "Greet" whose one exchange holds three lines with acting commands:
//   701 HERO "{look at emma} Halt! {act Intensity:2}", 702 EMMA "{pause 2}Who? {stop}",
//   703 HERO "{dance wildly} Go."
class LegacyActingTest : public LegacyRuntimeTest {
protected:
    void SetUp() override {
        LegacyRuntimeTest::SetUp();
        Meta::MetaCreateAnimMixer_InitializeIntrinsics();
        Meta::MetaCreateComputedValue_InitializeIntrinsics();
        mRoom = std::make_unique<Scene>();
        mRoom->mName = "Room";
        mRoom->mbActive = true;
        Scene::msActiveSceneList.PushBack(mRoom.get());
        mRoom->SetPriority(0);
        for (const char* name : {"Emma", "Hero"})
            mRoom->CreateAgent(String(name), Handle<PropertySet>(), Vector3(), Quaternion::kIdentity, false,
                               false, {});

        Ptr<DialogItem> greet = mpResource->AddSoloItem();
        greet->mName = "Greet";
        greet->mUID = 700;
        mpExchange = greet->AddNewExchange();
        mpExchange->mUID = 710;
        const char* const lines[][2] = {{"HERO", "{look at emma} Halt! {act Intensity:2}"},
                                        {"EMMA", "{pause 2}Who? {stop}"},
                                        {"HERO", "{dance wildly} Go."}};
        int id = 701;
        for (const auto& line : lines) {
            AddRecord(id, line[0], line[1]);
            Ptr<DialogLine> added = mpExchange->AddNewLine();
            added->mUID = static_cast<uint32_t>(id + 10);
            added->mLangResProxy.mLangID = id++;
            added->mLangResProxy.RefreshFromDB();
        }
    }
    void TearDown() override {
        ActingPaletteClass::ResetStatusMaps();
        for (Ptr<PlaybackController>& controller : mControllers)
            if ((controller->mFlags.mFlags & PlaybackController::eCompleted) == 0)
                controller->DoPlaybackEndAndComplete();
        mControllers.clear();
        Scene::ShutdownAll();
        mRoom.reset();
        PlaybackController::GarbageCollect();
        PropertySet::UpdatePropertyChanges();
        LegacyRuntimeTest::TearDown();
    }

    static Agent* AgentNamed(const char* name) { return Agent::FindAgent(Symbol(name)).get(); }
    // The agent's animation manager, made on first use.
    static AnimationManager* ManagerOf(const char* name) {
        Agent* agent = AgentNamed(name);
        auto* manager = agent->GetNode()->GetObjData<AnimationManager>(Symbol(), true);
        manager->mpAgent = Ptr<Agent>(agent);
        return manager;
    }
    // A clip of `length` seconds under a cache name; the cache owns it.
    static Handle<Animation> Clip(const char* name, float length) {
        const MetaClassDescription* type = MetaClassDescription_Typed<Animation>::GetMetaClassDescription();
        auto* clip = static_cast<Animation*>(type->New());
        clip->mName = Symbol(name);
        clip->mLength = length;
        return Handle<Animation>(
            HandleObjectInfoCache::smSingleton->AddCachedObject(ResourceAddress(Symbol(name)), clip, type));
    }
    Ptr<PlaybackController> NewController() {
        Ptr<PlaybackController> controller(new PlaybackController());
        mControllers.push_back(controller);
        return controller;
    }
    Ptr<DialogLine> LineAt(int i) const { return mpExchange->GetLineAt(i); }

    std::unique_ptr<Scene> mRoom;
    Ptr<DialogExchange> mpExchange;
    std::vector<Ptr<PlaybackController>> mControllers;
};

TEST_F(LegacyActingTest, TheLinesCommandsAreCheckedAndExportedThroughTheParser) {
    String report("unset");
    EXPECT_TRUE(LineAt(0)->Validate(report)) << Str(report);
    EXPECT_EQ(Str(report), "");
    EXPECT_TRUE(LineAt(1)->Validate(report)) << Str(report);
    EXPECT_FALSE(LineAt(2)->Validate(report));
    EXPECT_EQ(Str(report), "The following acting commands failed to parse:\n" + std::string(53, '-') +
                               "\n- dance wildly\n");

    // A command of thousands of words the parser cannot place is refused unread (it would take the parser
    // minutes): it fails, and it stays in the text of the row.
    std::string words;
    while (words.size() < 16000) words += "xq ";
    AddRecord(704, "HERO", ("{" + words + "} Go.").c_str());
    Ptr<DialogLine> stalling = mpExchange->AddNewLine();
    stalling->mLangResProxy.mLangID = 704;
    stalling->mLangResProxy.RefreshFromDB();
    EXPECT_FALSE(stalling->Validate(report));
    EXPECT_EQ(Str(report), "The following acting commands failed to parse:\n" + std::string(53, '-') +
                               "\n- " + words + "\n");

    // Rows only for the game's actors; the look and the act go to their columns and out of the text, a stop
    // only leaves the text with both, and a command the parser cannot sort stays.
    DialogUtils::TabbedOptions set;
    set.mbVoiceFileColumn = false;
    for (DialogUtils::TabbedOptions::ElemOptions* o : {&set.mActCommands, &set.mLookCommands})
        o->mbExportColumn = o->mbRemoveFromText = true;
    DCArray<String> rows;
    mpResource->GenerateTabbedContents(rows, Ptr<DialogUtils::TabbedOptions>(&set));
    ASSERT_EQ(rows.GetSize(), 4);
    using Row = std::vector<std::string>;
    EXPECT_EQ(TabColumns(rows[0]), (Row{"701", "talk.dlg", "HERO", " Halt! ", "000010", "false",
                                        "{act Intensity:2}", "{look at emma}"}));
    EXPECT_EQ(TabColumns(rows[1]),
              (Row{"702", "talk.dlg", "EMMA", "{pause 2}Who? ", "000020", "false", "", ""}));
    EXPECT_EQ(TabColumns(rows[2]),
              (Row{"703", "talk.dlg", "HERO", "{dance wildly} Go.", "000030", "false", "", ""}));
    EXPECT_EQ(TabColumns(rows[3])[3], "{" + words + "} Go.");
    DialogResource::kSequence = DialogResource::kSequenceBegin;
}

// A palette class status requested while a dialog runs carries the dialog's instance; when the manager
// retires the dialog, the status ends (its idle fades out and completes) and the agent's style keys are
// emptied. A status made outside any dialog plays on.
TEST_F(LegacyActingTest, ADialogsEndEndsThePaletteClassStatusesItStarted) {
    auto* guide = new StyleGuide();
    ActingPaletteClass* calm = guide->AddPaletteClass(true);
    calm->mName = "Calm";
    AnimOrChore idle;
    idle.SetAnimation(Clip("calm.anm", 2.0f));
    calm->GetDefaultActingPaletteGroup()->mIdle = idle;
    Handle<StyleGuide> guideHandle(HandleObjectInfoCache::smSingleton->AddCachedObject(
        ResourceAddress(Symbol("emma.style")), guide,
        MetaClassDescription_Typed<StyleGuide>::GetMetaClassDescription()));
    using Status = ActingPaletteClass::PaletteClassStatus;
    auto active = [](const char* agent) {
        Status* status = nullptr;
        ActingPaletteClass::GetAgentActivePaletteClassStatus(1, String(agent), &status);
        return status;
    };

    ASSERT_TRUE(ActingPaletteClass::AgentTransitionPaletteClass(1, String("Hero"), guideHandle,
                                                                Ptr<ActingPaletteClass>(calm), false, -1,
                                                                Style::GetCurrentSingleDialogInstanceID()));
    // An instance that never ran under an id ends nothing.
    delete new DialogInstance(mhResource, nullptr);
    ASSERT_NE(active("Hero"), nullptr);
    const int id = Manager().RunDialog(mhResource, String("Intro"), String());
    Manager().PeriodicCall();
    ASSERT_NE(Manager().GetDialogInstance(id), nullptr);
    ASSERT_EQ(Style::GetCurrentSingleDialogInstanceID(), id);
    ASSERT_TRUE(ActingPaletteClass::AgentTransitionPaletteClass(1, String("Emma"), guideHandle,
                                                                Ptr<ActingPaletteClass>(calm), false, -1,
                                                                Style::GetCurrentSingleDialogInstanceID()));
    Status* started = active("Emma");
    ASSERT_NE(started, nullptr);
    Ptr<PlaybackController> emmaIdle = started->mpController;
    ASSERT_TRUE(emmaIdle);
    PropertySet* emma = AgentNamed("Emma")->GetAgentProps();
    emma->SetKeyValue<bool>(styleIdlesOnKey, true);
    emma->SetKeyValue<String>(styleIdleKey1, String("Calm"));
    emma->SetKeyValue<String>(styleGuideKey1, String("emma"));

    ASSERT_TRUE(Manager().StopDialog(id));
    Manager().PeriodicCall();
    ASSERT_EQ(Manager().GetDialogInstance(id), nullptr);
    EXPECT_EQ(active("Emma"), nullptr) << "the dialog's status has ended";
    for (int frame = 0; frame < 40 && (emmaIdle->mFlags.mFlags & PlaybackController::eCompleted) == 0;
         ++frame)
        PlaybackController::UpdatePlaybackControllers(0.1f, 0.1f);
    EXPECT_NE(emmaIdle->mFlags.mFlags & PlaybackController::eCompleted, 0) << "its idle does not loop on";
    bool on = true;
    EXPECT_TRUE(emma->GetKeyValue<bool>(styleIdlesOnKey, on));
    EXPECT_FALSE(on);
    for (const Symbol* key : {&styleIdleKey1, &styleGuideKey1}) {
        String value("x");
        emma->GetKeyValue<String>(*key, value);
        EXPECT_EQ(Str(value), "");
    }
    Status* outside = active("Hero");
    ASSERT_NE(outside, nullptr) << "a status made outside the dialog stays";
    EXPECT_EQ(outside->mDialogInstanceID, -1);
}

// The preview finds the speaker's agent through the game's mapper (and the manager's remap); a speaker
// without an agent in the scene previews nothing.
TEST_F(LegacyActingTest, TheLipSyncPreviewPlaysOnTheSpeakersAgent) {
    struct Case {
        const char* speaker;
        const char* remapFrom;  // the manager's remap of an agent name, or null
        const char* remapTo;
        const char* playsOn;  // null: nothing plays
    };
    const Case cases[] = {
        {"HERO", nullptr, nullptr, "Hero"},
        {"EMMA", nullptr, nullptr, "Emma"},
        {"HERO", "Hero", "Emma", "Emma"},
        {"GUARD", nullptr, nullptr, nullptr},   // mapped, but Guard is not in the scene
        {"NOBODY", nullptr, nullptr, nullptr},  // no actor of the game
    };
    for (const char* agent : {"Emma", "Hero"}) ASSERT_NE(ManagerOf(agent), nullptr);
    int id = 750;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.speaker) + (c.remapFrom != nullptr ? " remapped" : ""));
        LanguageResource& record = AddRecord(id, c.speaker, "Lips.");
        record.SetAnimation(Clip((std::to_string(id) + ".anm").c_str(), 1.0f));
        ++id;
        Manager().mChoreAgentRemap.clear();
        if (c.remapFrom != nullptr) Manager().mChoreAgentRemap[String(c.remapFrom)] = String(c.remapTo);
        Ptr<PlaybackController> controller = NewController();
        EXPECT_EQ(TimedText::PreviewLipSync(Ptr<LanguageResource>(&record), String(), controller),
                  c.playsOn != nullptr);
        for (const char* agent : {"Emma", "Hero"}) {
            const bool expected = c.playsOn != nullptr && std::string(agent) == c.playsOn;
            EXPECT_EQ(ManagerOf(agent)->mpControllers.count(controller), expected ? 1u : 0u) << agent;
        }
    }
    Manager().mChoreAgentRemap.clear();
}

// A line's voice preview plays the voice and moves its speaker's mouth under the voice's controller; a
// speaker with no agent in the scene still hears the voice.
TEST_F(LegacyActingTest, AVoicePreviewStartsTheSpeakersLipSyncUnderTheVoice) {
    const LocalizationHooks saved = LocalizationHooks::Get();
    static Ptr<PlaybackController> sVoice;
    LocalizationHooks::Get().mpPlayVoice = [](const HandleBase&, float, int32_t) { return sVoice.get(); };
    for (const char* agent : {"Emma", "Hero"}) ASSERT_NE(ManagerOf(agent), nullptr);
    const MetaClassDescription* soundType = MetaClassDescription_Typed<SoundData>::GetMetaClassDescription();
    struct Case {
        const char* speaker;
        const char* playsOn;  // null: no mouth moves
    };
    int id = 760;
    for (const Case& c : {Case{"EMMA", "Emma"}, Case{"HERO", "Hero"}, Case{"GUARD", nullptr}}) {
        SCOPED_TRACE(c.speaker);
        LanguageResource& record = AddRecord(id, c.speaker, "Listen.");
        const std::string name = std::to_string(id++);
        record.SetAnimation(Clip((name + ".anm").c_str(), 1.0f));
        HandleObjectInfoCache::smSingleton->AddCachedObject(ResourceAddress(Symbol((name + ".wav").c_str())),
                                                            soundType->New(), soundType);
        sVoice = NewController();
        EXPECT_EQ(record.PreviewVoice(1.0f), sVoice.get());
        for (const char* agent : {"Emma", "Hero"}) {
            const bool expected = c.playsOn != nullptr && std::string(agent) == c.playsOn;
            EXPECT_EQ(ManagerOf(agent)->mpControllers.count(sVoice), expected ? 1u : 0u) << agent;
        }
    }
    sVoice = nullptr;
    LocalizationHooks::Install(saved);
}

}  // namespace
