// The demo's keeper conversation ("keeper.dlog" of the built game folder), read through the engine's loader
// and played by the dialog manager: the answers it offers and their texts, the chore each answer plays, the
// nodes each run begins, the answers that die off once asked, the rule the offer of help sets through the
// game-logic set, and the farewell the conditional node picks by that rule.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../dialog/runtime/DlgRunFixture.h"
#include "animation/PlaybackController.h"
#include "chore/Chore.h"
#include "core/SaveLoadManager.h"
#include "dialog/DlgCondition.h"
#include "dialog/DlgNodeChoices.h"
#include "dialog/DlgNodeConditional.h"
#include "dialog/DlgNodeControl.h"
#include "dialog/DlgNodeExchange.h"
#include "dialog/DlgUtils.h"
#include "dialog/runtime/DlgManager.h"
#include "dialog/runtime/DlgNodeInstanceChoices.h"
#include "localization/LanguageDB.h"
#include "stream/DataStreamFactory.h"

#ifndef VH_DEMO_STORY_DIR
#error "VH_DEMO_STORY_DIR names the built game folder of the demo"
#endif

namespace {

// Every object of the dialog by the text of its id.
const char* const kKeeperObjects[] = {"talk",     "listen",     "who",        "door",      "help",
                                      "helped",   "farewell",   "end_helped", "end_alone", "ask_who",
                                      "ask_door", "offer_help", "if_helped",  "otherwise"};
const char* const kKeeperChores[] = {"keeper_who.chore", "keeper_door.chore", "keeper_help.chore",
                                     "keeper_end_helped.chore", "keeper_end_alone.chore"};

std::string ReadDemoFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Reads a stored file of the built folder into `object` as the loader does (SerializeAsync, then
// SerializeMain).
template <class T>
bool LoadDemoStored(const char* name, T& object, std::string& bytes) {
    bytes = ReadDemoFile(std::string(VH_DEMO_STORY_DIR) + "/" + name);
    if (bytes.empty()) return false;
    Ptr<DataStream> input = DataStreamFactory::CreateMemoryStream(Symbol(), bytes.data(), bytes.size());
    MetaStream in;
    if (!input || !in.Attach(input, eMetaStream_Read, MetaStreamParams())) return false;
    const MetaClassDescription* type = MetaClassDescription_Typed<T>::GetMetaClassDescription();
    const MetaOpResult a = PerformMetaOperation(&object, type, nullptr, eMetaOpSerializeAsync,
                                                &Meta::MetaOperation_SerializeAsync, &in);
    const MetaOpResult b = PerformMetaOperation(&object, type, nullptr, eMetaOpSerializeMain,
                                                &Meta::MetaOperation_SerializeMain, &in);
    return a == eMetaOpResultSuccess && b == eMetaOpResultSuccess;
}

}  // namespace

class DemoDialogTest : public DlgRunFixture {
protected:
    // The kinds the stored dialog names, known to the reader by their descriptions.
    static void SetUpTestSuite() {
        DlgRunFixture::SetUpTestSuite();
        MetaClassDescription_Typed<DlgNodeChoices>::GetMetaClassDescription();
        MetaClassDescription_Typed<DlgNodeExchange>::GetMetaClassDescription();
        MetaClassDescription_Typed<DlgNodeLogic>::GetMetaClassDescription();
        MetaClassDescription_Typed<DlgNodeConditional>::GetMetaClassDescription();
        MetaClassDescription_Typed<DlgFolderChild>::GetMetaClassDescription();
        MetaClassDescription_Typed<DlgChoice>::GetMetaClassDescription();
        MetaClassDescription_Typed<DlgConditionalCase>::GetMetaClassDescription();
        MetaClassDescription_Typed<DlgConditionInput>::GetMetaClassDescription();
        MetaClassDescription_Typed<DlgNodeWait>::GetMetaClassDescription();
        MetaClassDescription_Typed<DlgConditionTime>::GetMetaClassDescription();
    }
    void SetUp() override {
        DlgRunFixture::SetUp();
        SaveLoadManager::Initialize();
        DlgUtils::Dialog20SetEnabled(true);
        DlgManager::Initialize();
        ASSERT_NE(DlgManager::GetManager(), nullptr);
        ASSERT_EQ(Lua("begun = {} function on_node(name, id, instance, count) begun[#begun + 1] = id end"),
                  "nil");
        DlgCallbacks::SetNodeBeginLuaCallback(DlgCallbacks::kKindAll, "on_node");
        // The story keeps the rule in the game-logic set from its start; the dialog's logic node sets it.
        Logic().SetKeyValue(Symbol("Demo Helped"), false);
        // Stand-ins of the line chores the exchanges play (the chores themselves play lines on the scene's
        // characters, which this test has none of).
        for (const char* name : kKeeperChores) MakeChore(name);

        mEnglish = std::make_unique<LanguageDB>();
        ASSERT_TRUE(LoadDemoStored("language/english/demo_english.landb", *mEnglish, mEnglishBytes));
        mEnglish->AddToGlobalList();
        ASSERT_TRUE(LoadDemoStored("keeper.dlog", *mDlg, mDlgBytes));
        ASSERT_EQ(mDlg->mName, String("keeper.dlog"));
    }
    void TearDown() override {
        DlgManager::Shutdown();
        PlaybackController::TerminateAll();
        mEnglish.reset();
        for (Handle<Chore>& chore : mChores) {
            if (Chore* object = chore.GetObject()) object->SetHandle(Handle<Chore>());
        }
        mChores.clear();
        DlgUtils::ResetDialog20Enabled();
        SaveLoadManager::ClearRuntimeProperties(true);
        SaveLoadManager::Shutdown();
        DlgRunFixture::TearDown();
    }

    void MakeChore(const char* name) {
        auto* chore = new Chore();
        chore->mName = name;
        chore->mLength = 0.5f;
        chore->AddAgent("Keeper");
        Handle<Chore> handle(HandleObjectInfoCache::smSingleton->AddCachedObject(
            ResourceAddress(Symbol(name), ResourceAddress::kCache), chore,
            MetaClassDescription_Typed<Chore>::GetMetaClassDescription()));
        chore->SetHandle(handle);
        mChores.push_back(handle);
    }

    static DlgManager& Manager() { return *DlgManager::GetManager(); }
    static PropertySet& State() { return *DlgManager::GetAllDlgState().GetObject(); }
    static int Count(const char* id) {
        const int* count = DlgContext::GetExecutionCountForIDAsPointer(&State(), DlgObjID(id));
        return count != nullptr ? *count : 0;
    }
    static std::string NameOf(const DlgObjID& id) {
        for (const char* name : kKeeperObjects)
            if (DlgObjID(name) == id) return name;
        return "?";
    }

    int32_t Run(const char* start) {
        Ptr<DlgContext> context(new DlgContext(mDlg, DlgContext::eModeRun, nullptr, nullptr));
        return Manager().RunDlg(context, Symbol(start), false);
    }
    // A frame of a quarter second; the chores that started playing in it are added to `mPlayed`.
    void Frame() {
        Manager().PeriodicCall();
        PlaybackController::UpdatePlaybackControllers(0.25f, 0.25f);
        for (PlaybackController* c = PlaybackController::msPlaybackControllerList.mpHead; c != nullptr;
             c = c->mpNextInList) {
            for (const char* name : kKeeperChores) {
                if (c->mName != Symbol(name) || (!mPlayed.empty() && mPlayed.back() == name)) continue;
                mPlayed.push_back(name);
            }
        }
    }
    static DlgNodeInstanceChoices::ChoiceArray Offered(int32_t run) {
        DlgNodeInstanceChoices::ChoiceArray offered;
        Ptr<DlgInstance> instance = Manager().FindDlg(run);
        if (instance) DlgNodeInstanceChoices::GetActiveChoices(Ptr<DlgContext>(instance.get()), offered);
        return offered;
    }
    // Plays frames until the run offers its answers or ends (at most 40); the answers as "id: first line".
    std::vector<std::string> PlayToChoices(int32_t run) {
        for (int frame = 0; frame < 40 && Manager().FindDlg(run) && Offered(run).GetSize() == 0; ++frame)
            Frame();
        std::vector<std::string> answers;
        DlgNodeInstanceChoices::ChoiceArray offered = Offered(run);
        for (int i = 0; i < offered.GetSize(); ++i)
            answers.push_back(NameOf(offered[i]->mChoiceID) + ": " + offered[i]->GetFirstLineText().c_str());
        return answers;
    }
    // Takes the offered answer and plays until the run ends (at most 40 frames).
    void Take(int32_t run, const char* name) {
        DlgNodeInstanceChoices::ChoiceArray offered = Offered(run);
        bool taken = false;
        for (int i = 0; i < offered.GetSize() && !taken; ++i) {
            if (offered[i]->mChoiceID != DlgObjID(name)) continue;
            int32_t input = -1;
            ASSERT_TRUE(offered[i]->HasConditionInstanceInput(input));
            DlgConditionInstanceInput::SetSatisfied(input, true);
            taken = true;
        }
        ASSERT_TRUE(taken) << name << " is not offered";
        PlayToEnd(run);
    }
    void PlayToEnd(int32_t run) {
        for (int frame = 0; frame < 40 && Manager().FindDlg(run); ++frame) Frame();
        EXPECT_FALSE(Manager().FindDlg(run)) << "the run did not end";
    }
    // The nodes begun since the last call, in order.
    std::string Begun() {
        std::string ids = Lua("return table.concat(begun, ',')");
        Lua("begun = {}");
        std::string names;
        for (size_t at = 0; at < ids.size();) {
            size_t end = ids.find(',', at);
            if (end == std::string::npos) end = ids.size();
            const std::string entry = ids.substr(at, end - at);
            at = end + 1;
            std::string name = "?";
            for (const char* object : kKeeperObjects)
                if (entry == "dlg_id: " + std::to_string(DlgObjID(object).mID.GetCRC())) name = object;
            names += (names.empty() ? "" : ",") + name;
        }
        return names;
    }
    bool Helped() {
        bool helped = false;
        return Logic().GetKeyValue<bool>(Symbol("Demo Helped"), helped) && helped;
    }
    std::vector<std::string> TakePlayed() { return std::exchange(mPlayed, {}); }

    std::vector<Handle<Chore>> mChores;
    std::unique_ptr<LanguageDB> mEnglish;
    std::string mEnglishBytes, mDlgBytes;
    std::vector<std::string> mPlayed;
};

TEST_F(DemoDialogTest, EachAnswerPlaysItsExchangeDiesOffAndTheOfferOfHelpPicksTheFarewell) {
    const std::vector<std::string> all = {"ask_who: Who are you?", "ask_door: Where does that door lead?",
                                          "offer_help: Can I help you light the lamp tonight?"};
    const struct {
        const char* answer;
        const char* exchange;
        const char* begun;  // the nodes the run begins after the answers are offered
        const char* chore;
        bool helped;
        std::vector<std::string> left;  // the answers a second run offers
        const char* farewell;
    } cases[] = {
        {"ask_who", "who", "who", "keeper_who.chore", false, {all[1], all[2]}, "end_alone"},
        {"ask_door", "door", "door", "keeper_door.chore", false, {all[0], all[2]}, "end_alone"},
        {"offer_help", "help", "help,helped", "keeper_help.chore", true, {all[0], all[1]}, "end_helped"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        DlgManager::ClearAllDlgState();
        Logic().SetKeyValue(Symbol("Demo Helped"), false);
        Begun();
        TakePlayed();

        const int32_t run = Run("talk");
        ASSERT_GT(run, 0);
        EXPECT_EQ(PlayToChoices(run), all)
            << "each answer shows the hero's question, its exchange's first line";
        EXPECT_EQ(Begun(), "talk,listen");
        Take(run, c.answer);
        EXPECT_EQ(Begun(), c.begun);
        EXPECT_EQ(TakePlayed(), std::vector<std::string>{c.chore});
        EXPECT_EQ(Helped(), c.helped);
        EXPECT_EQ(Count("talk"), 1);
        EXPECT_EQ(Count(c.exchange), 1);
        EXPECT_EQ(Count("helped"), c.helped ? 1 : 0);

        // Asked once, the answer drops out of the next run.
        const int32_t again = Run("talk");
        EXPECT_EQ(PlayToChoices(again), c.left);
        Manager().StopDlg(again, true, false);
        PlayToEnd(again);
        Begun();
        TakePlayed();

        const int32_t farewell = Run("farewell");
        PlayToEnd(farewell);
        EXPECT_EQ(Begun(), std::string("farewell,") + c.farewell);
        EXPECT_EQ(TakePlayed(), std::vector<std::string>{std::string("keeper_") +
                                                         (c.helped ? "end_helped" : "end_alone") + ".chore"});
        EXPECT_EQ(Count(c.farewell), 1);
        EXPECT_EQ(Count(c.helped ? "end_alone" : "end_helped"), 0);
    }
}

// With every answer asked the run offers nothing and holds in its wait: the story does not start the
// conversation then, or stops the run.
TEST_F(DemoDialogTest, AllThreeAnswersAskedInTurnLeaveNothingToOffer) {
    for (const char* answer : {"offer_help", "ask_who", "ask_door"}) {
        const int32_t run = Run("talk");
        ASSERT_FALSE(PlayToChoices(run).empty()) << answer;
        Take(run, answer);
    }
    EXPECT_EQ(TakePlayed(),
              (std::vector<std::string>{"keeper_help.chore", "keeper_who.chore", "keeper_door.chore"}));
    EXPECT_TRUE(Helped());
    EXPECT_EQ(Count("talk"), 3);
    for (const char* exchange : {"who", "door", "help", "helped"}) EXPECT_EQ(Count(exchange), 1) << exchange;

    Begun();
    const int32_t run = Run("talk");
    EXPECT_EQ(PlayToChoices(run), std::vector<std::string>{});
    EXPECT_EQ(Begun(), "talk,listen");
    EXPECT_TRUE(Manager().FindDlg(run));
    Manager().StopDlg(run, true, false);
    PlayToEnd(run);
    EXPECT_EQ(TakePlayed(), std::vector<std::string>{}) << "nothing is spoken";
}
