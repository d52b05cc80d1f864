// Branches and items at play: playback modes, shuffle draws, choices and fallbacks, enter and exit items,
// exit triggers, jumps, used exchanges and the choices scripts make while an item runs.
#include <algorithm>
#include <set>

#include "DialogRuntimeSupport.h"
#include "animation/PlaybackController.h"
#include "chore/Chore.h"
#include "core/LegacyDialogHooks.h"
#include "foundation/Periodic.h"
#include "foundation/math/Vector.h"
#include "gamelogic/Rule.h"
#include "legacydialog/DialogExchange.h"
#include "legacydialog/DialogLine.h"
#include "reflection/properties/PropertySet.h"
#include "script/LuaFunctionRegistration.h"
#include "sound/SoundData.h"
#include "reflection/ObjData.h"
#include "subtitle/Subtitle.h"

// The legacy dialog script functions (one of them picks the choice below).
extern LuaFunctionCollection gLuaCollectionLuaDialog;

namespace {

// Every callback list's calls, in order, as "<list>:<id>".
std::vector<std::string> sCalls;
template <int List>
void Record(int id) {
    static const char* const kNames[] = {"choice", "dlg+", "dlg-", "branch+", "branch-",
                                         "item+",  "item-", "xchg+", "xchg-"};
    sCalls.push_back(std::string(kNames[List]) + ":" + std::to_string(id));
}

// The legacy runtime with the item instance's own visibility and the global generator at its published
// seeds (the state it had is put back). Every callback list records into sCalls.
class LegacyPlayTest : public LegacyRuntimeTest {
protected:
    void SetUp() override {
        LegacyRuntimeTest::SetUp();
        LegacyDialogRuntime::InstallItemVisibility();
        mSavedRandom = Random::Global::gtRand.GetState();
        Random::Global::gtRand.SetState({123456789u, 362436069u, 521288629u, 88675123u});
        sCalls.clear();
        DialogUI& ui = DialogUI::msDialogUI;
        ui.GetCallbacks(DialogUI::eNewChoice).AddCallbackBase(new FunctionImpl<void(int)>(&Record<0>));
        ui.GetCallbacks(DialogUI::eBranchBegin).AddCallbackBase(new FunctionImpl<void(int)>(&Record<3>));
        ui.GetCallbacks(DialogUI::eBranchEnd).AddCallbackBase(new FunctionImpl<void(int)>(&Record<4>));
        ui.GetCallbacks(DialogUI::eItemBegin).AddCallbackBase(new FunctionImpl<void(int)>(&Record<5>));
        ui.GetCallbacks(DialogUI::eItemEnd).AddCallbackBase(new FunctionImpl<void(int)>(&Record<6>));
        ui.GetCallbacks(DialogUI::eExchangeBegin).AddCallbackBase(new FunctionImpl<void(int)>(&Record<7>));
        ui.GetCallbacks(DialogUI::eExchangeEnd).AddCallbackBase(new FunctionImpl<void(int)>(&Record<8>));
        mLogic->SetKeyValue<int32_t>(Symbol("door"), 0);
    }
    void TearDown() override {
        for (int list = 0; list < DialogUI::kNumCallbackLists; ++list)
            DialogUI::msDialogUI.GetCallbacks(static_cast<DialogUI::CallbackList>(list)).Clear();
        DialogManager::msDialogManager.mBehaviorFlags = 0;
        Random::Global::gtRand.SetState(mSavedRandom);
        LegacyRuntimeTest::TearDown();
    }

    // Makes an element visible only while the game-logic key "door" is 1.
    static void OnlyWithDoorOpen(DialogBase& element) {
        element.GetRule()->mConditions.GetItem(String(), true)->SetKeyValue<int32_t>(Symbol("door"), 1);
    }
    void OpenDoor(bool open) { mLogic->SetKeyValue<int32_t>(Symbol("door"), open ? 1 : 0); }

    // A solo item with `count` exchanges (unique ids from 300 + 10 * uid) in the playback mode.
    Ptr<DialogItem> Item(int mode, int count, uint32_t uid) {
        Ptr<DialogItem> item = mpResource->AddSoloItem();
        item->mName = ("item" + std::to_string(uid)).c_str();
        item->mUID = uid;
        item->mPlaybackMode.mVal = mode;
        for (int i = 0; i < count; ++i) item->AddNewExchange()->mUID = 300 + 10 * uid + i;
        return item;
    }

    // Plays the item `times` times, each run taken to its end: the exchange each run played (-1 when the
    // item was not visible and so played nothing).
    std::vector<int> Play(const Ptr<DialogItem>& item, int times) {
        std::vector<int> played;
        for (int t = 0; t < times; ++t) {
            DialogItemInstance instance(item, String(), -1, 0);
            const bool visible = instance.IsVisible();
            const int index = instance.GetCurrentExchangeIndex();
            instance.Run();
            instance.SetGameExecutionComplete(true);
            instance.PeriodicUpdate();
            played.push_back(visible ? index : -1);
            DialogUI::msDialogUI.DeleteAll();
        }
        return played;
    }

    // Runs "Intro" and its first frame; the instance.
    DialogInstance* StartIntro(int& id) {
        id = Manager().RunDialog(mhResource, String("Intro"), String());
        Manager().PeriodicCall();
        return Manager().GetDialogInstance(id);
    }
    Ptr<DialogBranch> Start() { return mpResource->GetDialog(String("Intro"))->GetStartBranch(); }
    Ptr<DialogItem> StartItem() { return Start()->GetItemAt(0); }

    Random::RandomNumberGenerator::State mSavedRandom{};
};

TEST_F(LegacyPlayTest, PlaybackModesPlayTheirExchangesInOrder) {
    struct Case {
        int mode;
        int count;
        int hidden;  // an exchange shown only with the door open, or -1
        std::vector<int> played;
    };
    const Case cases[] = {
        {0, 3, -1, {0, 1, 2, 0, 1}},
        {0, 3, 1, {0, 2, 0, 2}},
        {1, 3, -1, {0, 1, 2, 2, 2}},
        {2, 3, -1, {0, 1, 2, -1, -1}},
        {4, 1, -1, {0, 0, 0}},
        {6, 3, -1, {0, 0, 0, 0}},
    };
    uint32_t uid = 1;
    for (const Case& c : cases) {
        Ptr<DialogItem> item = Item(c.mode, c.count, uid++);
        if (c.hidden >= 0) OnlyWithDoorOpen(*item->GetExchangeAt(c.hidden));
        EXPECT_EQ(Play(item, static_cast<int>(c.played.size())), c.played) << "mode " << c.mode;
    }
}

TEST_F(LegacyPlayTest, ShuffleModesDrawEachExchangeOncePerCycle) {
    // The published seeds give 3701687786 first: the first look at a shuffled item of three takes 2.
    Ptr<DialogItem> all = Item(3, 3, 1);
    const std::vector<int> cycles = Play(all, 9);
    EXPECT_EQ(cycles[0], 2);
    for (int cycle = 0; cycle < 3; ++cycle) {
        const std::set<int> drawn(cycles.begin() + 3 * cycle, cycles.begin() + 3 * cycle + 3);
        EXPECT_EQ(drawn, (std::set<int>{0, 1, 2})) << "cycle " << cycle;
        if (cycle > 0) {
            EXPECT_NE(cycles[3 * cycle], cycles[3 * cycle - 1]) << "cycle " << cycle;
        }
    }
    {
        DialogItemInstance look(all, String(), -1, 0);
        String key;
        look.GenerateShufflePlayedKey(12, key);
        EXPECT_EQ(Str(key), "sp_12");
        EXPECT_TRUE(look.GetProps()->ExistKey(Symbol("sp_0"), false));
    }

    // Repeat-final draws the others first, then keeps the last; die-off switches the item off.
    const std::vector<int> final = Play(Item(4, 4, 2), 6);
    EXPECT_EQ(std::set<int>(final.begin(), final.begin() + 3), (std::set<int>{0, 1, 2}));
    EXPECT_EQ(std::vector<int>(final.begin() + 3, final.end()), (std::vector<int>{3, 3, 3}));
    const std::vector<int> dies = Play(Item(5, 3, 3), 5);
    EXPECT_EQ(std::set<int>(dies.begin(), dies.begin() + 3), (std::set<int>{0, 1, 2}));
    EXPECT_EQ(std::vector<int>(dies.begin() + 3, dies.end()), (std::vector<int>{-1, -1}));
}

TEST_F(LegacyPlayTest, AnItemRunsItsCallbacksAndRecordsItsExchanges) {
    ASSERT_EQ(Lua("repeats = {} function again(id) repeats[#repeats + 1] = id end"), "nil");
    Manager().SetExchangeRepeatedCallback(String("again"));
    Ptr<DialogItem> item = Item(6, 1, 1);
    Play(item, 2);
    EXPECT_EQ(sCalls, (std::vector<std::string>{"item+:-1", "xchg+:-1", "xchg-:-1", "item-:-1", "item+:-1",
                                                "xchg+:-1", "xchg-:-1", "item-:-1"}));
    EXPECT_EQ(Lua("return table.concat(repeats, ',')"), "310") << "the second play repeats";
    DialogItemInstance look(item, String(), -1, 0);
    DCArray<unsigned int> used;
    ASSERT_TRUE(look.GetProps()->GetKeyValue(DialogItem::UsedExchangeIDsSymbol(), used));
    ASSERT_EQ(used.GetSize(), 1) << "not added again";

    // An invisible item completes without its begin work; with the execute flag it still does its exit
    // work (here the item-end callback and the advance of a looping item).
    Ptr<DialogItem> hidden = Item(0, 2, 2);
    OnlyWithDoorOpen(*hidden);
    sCalls.clear();
    EXPECT_EQ(Play(hidden, 1), std::vector<int>{-1});
    EXPECT_TRUE(sCalls.empty());
    Manager().mBehaviorFlags = DialogManager::eBCItemExecuteBehavior;
    Play(hidden, 1);
    EXPECT_EQ(sCalls, std::vector<std::string>{"item-:-1"});
    EXPECT_EQ(DialogItemInstance(hidden, String(), -1, 0).GetCurrentExchangeIndex(), 1);
}

TEST_F(LegacyPlayTest, AMissingExchangeCompletesAtTheFirstUpdate) {
    Ptr<DialogItem> item = Item(0, 0, 1);
    item->mExchanges.Push_Back(999);
    DialogItemInstance instance(item, String(), -1, 0);
    instance.Run();
    String link;
    EXPECT_FALSE(instance.IsFinished(link));
    instance.PeriodicUpdate();
    EXPECT_TRUE(instance.IsFinished(link));
}

TEST_F(LegacyPlayTest, ASoloItemThatIsNotVisibleExitsAndGoes) {
    OnlyWithDoorOpen(*mpResource->GetSoloItem(String("Hint"), false));
    const int id = Manager().RunDialog(mhResource, String("Hint"), String());
    ASSERT_NE(id, -1) << "present, so it is queued";
    Watch(Manager().GetDialogInstance(id));
    Manager().PeriodicCall();
    EXPECT_EQ(sCompleted, std::vector<int>{id}) << "it exits at its start";
    EXPECT_NE(Manager().GetDialogInstance(id), nullptr);
    Manager().PeriodicCall();
    EXPECT_EQ(Manager().GetDialogInstance(id), nullptr) << "and goes at the next frame";
}

TEST_F(LegacyPlayTest, AnItemDependingOnItsOwnBranchIsNotVisible) {
    Ptr<DialogItem> item = StartItem();
    item->mDependentVisBranch = "start";
    const size_t before = mLines.mLines.size();
    EXPECT_FALSE(item->IsInstanceVisible());
    EXPECT_EQ(DialogLines(before).size(), 1u) << "one report";

    // Two branches that depend on each other answer too.
    Ptr<DialogBranch> hall = mpResource->GetDialog(String("Intro"))->GetBranch(String("Hall"));
    item->mDependentVisBranch = "Hall";
    hall->GetItemAt(0)->mDependentVisBranch = "START";
    EXPECT_FALSE(item->IsInstanceVisible());
    EXPECT_EQ(DialogLines(before).size(), 2u);
}

// Forty branches in a row, each with two items that depend on the next branch: walked once per path, the
// question would take 2^40 steps; each item is decided once per question, and a new question sees the
// state as it now is.
TEST_F(LegacyPlayTest, AChainOfDependentBranchesIsDecidedOncePerItem) {
    Ptr<DialogDialog> intro = mpResource->GetDialog(String("Intro"));
    constexpr int kBranches = 40;
    for (int k = 0; k < kBranches; ++k) {
        Ptr<DialogBranch> branch = intro->AddBranch();
        branch->mName = ("chain" + std::to_string(k)).c_str();
        for (int i = 0; i < 2; ++i) {
            Ptr<DialogItem> item = branch->AddNewItem();
            if (k + 1 < kBranches)
                item->mDependentVisBranch = ("chain" + std::to_string(k + 1)).c_str();
            else
                OnlyWithDoorOpen(*item);
        }
    }
    Ptr<DialogItem> item = StartItem();
    item->mDependentVisBranch = "chain0";
    EXPECT_FALSE(item->IsInstanceVisible());
    OpenDoor(true);
    EXPECT_TRUE(item->IsInstanceVisible());
}

TEST_F(LegacyPlayTest, FallbackItemsStandInForTheRegularOnes) {
    Ptr<DialogItem> regular = StartItem();
    OnlyWithDoorOpen(*regular);
    Ptr<DialogItem> fallback = Start()->AddNewItem();
    fallback->mbFallbackModeOn = true;
    fallback->mName = "fallback";
    Ptr<DialogItem> enterOnly = Start()->AddNewItem();
    enterOnly->mbFallbackModeOn = true;
    enterOnly->mFallbackInput = DialogItem::eFallbackEnter;
    enterOnly->mName = "enter only";
    Ptr<DialogItem> enter = Start()->AddEnterItem();
    OnlyWithDoorOpen(*enter);

    int id = 0;
    DialogInstance* instance = StartIntro(id);
    ASSERT_EQ(instance->GetNumItemChoices(), 2) << "no regular item is visible";
    EXPECT_EQ(Str(instance->ItemNameAtIndex(0)), "fallback");
    EXPECT_EQ(Str(instance->ItemNameAtIndex(1)), "enter only") << "no visible enter item either";
    EXPECT_EQ(Str(instance->ItemNameAtIndex(5)), "") << "outside the choices";

    // With the door open the regular item (and the enter item) are visible: the fallbacks go.
    OpenDoor(true);
    DialogBranchInstance* branch = instance->GetActiveBranch();
    branch->SelectItem(0);
    Manager().PeriodicCall();
    ASSERT_EQ(instance->GetNumItemChoices(), 1);
    EXPECT_EQ(instance->ItemUserDataAtIndex(0), regular->mUserData);
    EXPECT_EQ(Str(instance->ItemNameAtIndex(0)), Str(regular->mName));
    EXPECT_FALSE(branch->FallbackCategorySatisfied(DialogItem::eFallbackEnter));
    EXPECT_FALSE(branch->FallbackCategorySatisfied(7));
}

TEST_F(LegacyPlayTest, TheEnterItemPlaysOncePerEntry) {
    Ptr<DialogItem> enter = Start()->AddEnterItem();
    enter->mUID = 110;
    int id = 0;
    DialogInstance* instance = StartIntro(id);
    DialogBranchInstance* branch = instance->GetActiveBranch();
    ASSERT_NE(branch->mpExecutingItem, nullptr);
    EXPECT_EQ(branch->mpExecutingItem->mpElement, enter);
    EXPECT_EQ(instance->GetNumItemChoices(), 0) << "no choice while it plays";
    Manager().PeriodicCall();  // the item (no exchanges) finishes; the choices follow
    EXPECT_EQ(instance->GetNumItemChoices(), 1);
    const std::string id_ = std::to_string(id);
    EXPECT_EQ(sCalls, (std::vector<std::string>{"branch+:" + id_, "item+:" + id_, "item-:" + id_,
                                                "choice:" + id_}));

    // Offered again after a choice: no enter item.
    branch->SelectItem(0);
    Manager().PeriodicCall();
    EXPECT_EQ(branch->mpExecutingItem, nullptr);
    EXPECT_EQ(instance->GetNumItemChoices(), 1);

    // A new entry (a new branch instance) plays it again.
    instance->SetActiveBranch(String("Intro"), String("START"));
    instance->GetActiveDlgDlgInstance()->Run();
    ASSERT_NE(instance->GetActiveBranch()->mpExecutingItem, nullptr);
    EXPECT_EQ(instance->GetActiveBranch()->mpExecutingItem->mpElement, enter);
}

TEST_F(LegacyPlayTest, ExitTriggersLeaveThroughTheExitItem) {
    struct Case {
        bool exitItem;
        int exitItemTrigger;
        int finalTrigger;
    };
    for (const Case c : {Case{true, 0, 0}, Case{true, 2, 2}, Case{false, 0, 1}}) {
        Ptr<DialogItem> chosen = StartItem();
        chosen->mExitTrigger = 1;
        Ptr<DialogItem> exit;
        if (c.exitItem) {
            exit = Start()->AddExitItem();
            exit->mExitTrigger = c.exitItemTrigger;
        }
        int id = 0;
        DialogInstance* instance = StartIntro(id);
        DialogBranchInstance* branch = instance->GetActiveBranch();
        branch->SelectItem(0);
        branch->PeriodicUpdate();
        if (c.exitItem) {
            ASSERT_NE(branch->mpExecutingItem, nullptr);
            EXPECT_EQ(branch->mpExecutingItem->mpElement, exit);
            EXPECT_EQ(branch->mState, DialogBranchInstance::eBranchRunning);
            branch->PeriodicUpdate();
        }
        EXPECT_EQ(branch->mState, DialogBranchInstance::eBranchExited) << c.exitItem;
        // The exit item's own trigger is the one handed on (0 when it has none: the branch still exits).
        EXPECT_EQ(branch->mFinalExitTrigger, c.finalTrigger) << c.exitItem << c.exitItemTrigger;
        Manager().StopAll();
        Manager().PeriodicCall();
        if (exit) Start()->RemoveExitItem(exit.get());
    }
}

TEST_F(LegacyPlayTest, TheExchangeLinkWinsAndJumpsChainUp) {
    Ptr<DialogDialog> intro = mpResource->GetDialog(String("Intro"));
    Ptr<DialogBranch> cellar = intro->AddBranch();
    cellar->mName = "Cellar";
    cellar->AddNewItem();
    Ptr<DialogItem> first = StartItem();
    first->mBranchLink = "Cellar";
    first->AddNewExchange()->mBranchLink = "Hall";
    intro->GetBranch(String("Hall"))->GetItemAt(0)->mBranchLink = "Cellar";

    int id = 0;
    DialogInstance* instance = StartIntro(id);
    DialogDialogInstance* dialog = instance->GetActiveDlgDlgInstance();
    std::vector<int> itemPriorities;
    for (int level = 0; level < 2; ++level) {
        DialogBranchInstance* top = dialog->CurrentBranchInstance();
        top->SelectItem(0);
        itemPriorities.push_back(top->mpExecutingItem->mBGChorePriority);
        instance->SetExecutingItemComplete();
        Manager().PeriodicCall();
    }
    ASSERT_EQ(dialog->mBranchStack.size(), 3u);
    EXPECT_EQ(Str(dialog->mBranchStack[1]->mpElement->mName), "Hall") << "the exchange's link";
    EXPECT_EQ(Str(dialog->mBranchStack[2]->mpElement->mName), "Cellar");
    dialog->CurrentBranchInstance()->SelectItem(0);
    itemPriorities.push_back(dialog->CurrentBranchInstance()->mpExecutingItem->mBGChorePriority);
    EXPECT_EQ(dialog->mBranchStack[0]->mBGChorePriority, -978);
    EXPECT_EQ(dialog->mBranchStack[1]->mBGChorePriority, -958);
    EXPECT_EQ(dialog->mBranchStack[2]->mBGChorePriority, -938);
    EXPECT_EQ(itemPriorities, (std::vector<int>{-968, -948, -928}));

    // A jump asked from outside overrides the item's link when the item finishes.
    dialog->CurrentBranchInstance()->mPendingJumpToBranch = "Hall";
    Manager().PeriodicCall();
    ASSERT_EQ(dialog->mBranchStack.size(), 4u);
    EXPECT_EQ(Str(dialog->CurrentBranchInstance()->mpElement->mName), "Hall");

    // Trigger 2 from the top ends the dialog; its background chore stops with it.
    auto* chore = new Chore();
    Handle<Chore> handle(HandleObjectInfoCache::smSingleton->AddCachedObject(
        ResourceAddress(Symbol("intro_bg.chore")), chore, MetaClassDescription_Typed<Chore>::GetMetaClassDescription()));
    instance->AddPlayingBGChore(Symbol("intro_bg.chore"), -998);
    Ptr<PlaybackController> bg = instance->mBGChores[Symbol("intro_bg.chore")].mChorePBC;
    ASSERT_TRUE(bg && bg->IsActive());
    intro->GetBranch(String("Hall"))->GetItemAt(0)->mExitTrigger = 2;
    dialog->CurrentBranchInstance()->SelectItem(0);
    Manager().PeriodicCall();
    EXPECT_EQ(Manager().GetDialogInstance(id), nullptr) << "ended and retired";
    EXPECT_FALSE(bg->IsActive());
}

TEST_F(LegacyPlayTest, SuspendTwiceRestoresTheChoreOnce) {
    auto* chore = new Chore();
    Handle<Chore> handle(HandleObjectInfoCache::smSingleton->AddCachedObject(
        ResourceAddress(Symbol("start_bg.chore")), chore, MetaClassDescription_Typed<Chore>::GetMetaClassDescription()));
    Start()->mhBackgroundChore = handle;
    int id = 0;
    DialogInstance* instance = StartIntro(id);
    const Symbol key("start_bg.chore");
    ASSERT_TRUE(instance->IsBGChorePlaying(key));
    DialogDialogInstance* dialog = instance->GetActiveDlgDlgInstance();
    dialog->Suspend();
    dialog->Suspend();
    EXPECT_FALSE(instance->IsBGChorePlaying(key));
    dialog->Reanimate();
    dialog->Reanimate();
    ASSERT_TRUE(instance->IsBGChorePlaying(key));
    EXPECT_EQ(instance->mBGChores[key].mPriorityStack.GetSize(), 1);
}

// Selects the first choice of the instance from inside a callback.
void SelectFirst(int id) {
    if (DialogInstance* instance = DialogManager::msDialogManager.GetDialogInstance(id)) instance->SelectItem(0);
}

TEST_F(LegacyPlayTest, AChoiceMadeWhileAnItemRunsWaitsForTheOffer) {
    StartItem()->AddNewExchange();
    DialogUI& ui = DialogUI::msDialogUI;
    ui.GetCallbacks(DialogUI::eItemEnd).AddCallbackBase(new FunctionImpl<void(int)>(&SelectFirst));
    ui.GetCallbacks(DialogUI::eExchangeEnd).AddCallbackBase(new FunctionImpl<void(int)>(&SelectFirst));
    ui.GetCallbacks(DialogUI::eItemBegin).AddCallbackBase(new FunctionImpl<void(int)>(&SelectFirst));
    int id = 0;
    DialogInstance* instance = StartIntro(id);
    DialogBranchInstance* branch = instance->GetActiveBranch();
    branch->SelectItem(0);
    DialogItemInstance* first = branch->mpExecutingItem;
    ASSERT_NE(first, nullptr) << "the begin callback's choice waited";
    for (int frame = 0; frame < 3; ++frame) {
        instance->SetExecutingItemComplete();
        Manager().PeriodicCall();
        // Each finished item's callbacks chose again: the next run of the item follows the offer.
        ASSERT_NE(branch->mpExecutingItem, nullptr) << frame;
    }
    EXPECT_EQ(std::count(sCalls.begin(), sCalls.end(), "choice:" + std::to_string(id)), 4);
}

class TimedTextTest : public LegacyPlayTest {
protected:
    void TearDown() override {
        *TimedText::GetFlags() = 0;
        LegacyPlayTest::TearDown();
    }
    // An exchange with one line per text, spoken by `prefixes[i]` (records from id 500 up).
    Ptr<DialogExchange> Exchange(const std::vector<std::string>& texts,
                                 const std::vector<std::string>& prefixes = {}) {
        Ptr<DialogExchange> exchange = Item(0, 1, mNextUID++)->GetExchangeAt(0);
        for (size_t i = 0; i < texts.size(); ++i) {
            const int id = mNextRecord++;
            const std::string prefix = i < prefixes.size() ? prefixes[i] : "HERO";
            AddRecord(id, prefix.c_str(), texts[i].c_str());
            Ptr<DialogLine> line = exchange->AddNewLine();
            line->mLangResProxy.mLangID = id;
            line->mLangResProxy.RefreshFromDB();
        }
        return exchange;
    }
    // The line the timed text shows now: its record's id, or -1 for none.
    static int Shown(const TimedText& text) {
        if (text.mpSubtitle == nullptr) return -1;
        const Symbol name = text.mpSubtitle->mhLanguageResource.GetObjectName();
        for (int id = 500; id < 1000; ++id)
            if (name == LanguageResource::ResourceName(id)) return id;
        return -1;
    }
    // The current line ends (its controller completes) and the next frame's step runs.
    static void NextLine(TimedText& text) {
        text.TimedTextComplete(nullptr);
        text.PeriodicCall();
    }

    uint32_t mNextUID = 50;
    int mNextRecord = 500;
};

TEST_F(TimedTextTest, ALineShowsForItsTextTimeOrItsVoice) {
    auto* voice = new SoundData();
    voice->_SetCachedLength(0.4f);
    Handle<SoundData> voiceHandle(HandleObjectInfoCache::smSingleton->AddCachedObject(
        ResourceAddress(Symbol("line.wav")), voice, MetaClassDescription_Typed<SoundData>::GetMetaClassDescription()));
    struct Case {
        const char* text;
        bool voiced;
        float seconds;
    };
    for (const Case c : {Case{"0123456789", false, 1.0f}, Case{"01234567890123456789", false, 1.5f},
                         Case{"", false, 1.0f}, Case{"0123456789", true, 0.4f}}) {
        Ptr<DialogExchange> exchange = Exchange({c.text});
        if (c.voiced) mpDatabase->mLanguageResources[mNextRecord - 1].SetVoiceData(voiceHandle);
        TimedText text(-1, exchange);
        text.PeriodicCall();
        ASSERT_TRUE(text.mpTextController);
        EXPECT_FLOAT_EQ(text.mpTextController->mLength, c.seconds) << c.text << c.voiced;
        EXPECT_EQ(Shown(text), mNextRecord - 1);
        EXPECT_FALSE(text.mbFinished);
    }
}

TEST_F(TimedTextTest, ActionLinesAreSkippedAndTheSequenceIsMarked) {
    TimedText text(-1, Exchange({"first", "waves", "last"}, {"HERO", "ACTION", "EMMA"}));
    EXPECT_EQ(text.miNumLangResources, 2);
    text.PeriodicCall();
    EXPECT_EQ(Shown(text), 500);
    EXPECT_EQ(text.mpSubtitle->mSequenceFlags, Subtitle::eSequenceBegin);
    NextLine(text);
    EXPECT_EQ(Shown(text), 502);
    EXPECT_EQ(text.mpSubtitle->mSequenceFlags, Subtitle::eSequenceEnd);
    NextLine(text);
    EXPECT_TRUE(text.mbFinished);
    EXPECT_EQ(Shown(text), -1) << "the blank subtitle is never displayed";
}

TEST_F(TimedTextTest, EndingTheInterfaceCutsTheLinesShort) {
    int id = 0;
    DialogInstance* instance = StartIntro(id);
    Ptr<DialogItem> item = StartItem();
    Ptr<DialogExchange> exchange = Exchange({"one", "two", "three", "four"});
    item->mExchanges.Push_Back(exchange->ToResourceID());
    instance->SelectItem(0);
    DialogItemInstance* running = instance->GetActiveDlgItemInstance();
    ASSERT_NE(running, nullptr);
    TimedText* text = DialogUI::msDialogUI.FindTimedText(id).get();
    ASSERT_NE(text, nullptr) << "an exchange without a chore plays as timed text";
    text->PeriodicCall();
    NextLine(*text);
    EXPECT_EQ(Shown(*text), 501);
    DialogUI::msDialogUI.EndUI(id);
    EXPECT_TRUE(text->mpSubtitle->mbAdvanceToEnd);
    NextLine(*text);
    EXPECT_TRUE(text->mbFinished) << "lines three and four are not shown";
    EXPECT_TRUE(running->mbGameExecutionComplete) << "the item completes";
    DialogUI::msDialogUI.PeriodicCall();
    EXPECT_EQ(DialogUI::msDialogUI.FindTimedText(id).get(), nullptr);
}

void ShutTheInterfaceDown(int) {
    DialogUI::msDialogUI.ShutDown();
}

TEST_F(TimedTextTest, TheInterfaceShutDownFromTheItemsCallbacksFreesNothingInUse) {
    int id = 0;
    DialogInstance* instance = StartIntro(id);
    StartItem()->mExchanges.Push_Back(Exchange({"one"})->ToResourceID());
    DialogUI::msDialogUI.GetCallbacks(DialogUI::eExchangeEnd)
        .AddCallbackBase(new FunctionImpl<void(int)>(&ShutTheInterfaceDown));
    instance->SelectItem(0);
    TimedText* text = DialogUI::msDialogUI.FindTimedText(id).get();
    ASSERT_NE(text, nullptr);
    text->PeriodicCall();
    NextLine(*text);  // the last line ends: the item completes, its callback shuts the interface down
    EXPECT_TRUE(text->mbFinished);
    EXPECT_EQ(DialogUI::msDialogUI.FindTimedText(id).get(), nullptr);
    DialogUI::msDialogUI.PeriodicCall();  // now it goes
    EXPECT_TRUE(DialogUI::msDialogUI.mDeferredTexts.empty());
}

TEST_F(TimedTextTest, ChoreModePlaysAGeneratedChore) {
    Ptr<DialogExchange> exchange = Exchange({"one"});
    {
        TimedText text(-1, exchange);
        EXPECT_FALSE(text.GetPlaybackController()) << "text mode";
    }
    *TimedText::GetFlags() |= TimedText::kChoreMode;
    TimedText text(-1, exchange);
    Ptr<PlaybackController> controller = text.GetPlaybackController();
    ASSERT_TRUE(controller);
    Chore* chore = controller->GetObjData<Chore>(Symbol(TimedText::kGeneratedChoreName), false);
    ASSERT_NE(chore, nullptr) << "its controller owns the chore";
    EXPECT_EQ(controller->mPriority, DialogManager::kDialogChorePriority);
    EXPECT_FALSE(text.mbAdvance);
    text.EarlyTerminate();
    text.PeriodicCall();
    EXPECT_TRUE(text.mbFinished);

    // A null exchange plays as one without lines.
    TimedText empty(-1, Ptr<DialogExchange>());
    empty.PeriodicCall();
    EXPECT_TRUE(empty.mbFinished);
}

}  // namespace

namespace {

// The script function that picks a choice (numbered from 1), from the dialog functions' collection.
lua_CFunction DialogScriptFunction(const char* name) {
    for (const LuaFunctionRegObject* record = gLuaCollectionLuaDialog.mpFirst; record; record = record->mpNext)
        if (std::string(record->mpName) == name) return record->mpFunction;
    return nullptr;
}

// A stored ".dlg" (written and read back through its file) runs through the frame's steps: the playback
// controllers (6), the dialog manager (7.8, through the engine's hook) and the periodic objects (7.11). A
// script's new-choice callback picks the second item; its lines show one after another for their voice's
// length, and the dialog ends.
TEST_F(TimedTextTest, ADialogRunsThroughTheFramesAndAScriptChooses) {
    auto* voice = new SoundData();
    voice->_SetCachedLength(0.5f);
    Handle<SoundData> voiceHandle(HandleObjectInfoCache::smSingleton->AddCachedObject(
        ResourceAddress(Symbol("voice.wav")), voice, MetaClassDescription_Typed<SoundData>::GetMetaClassDescription()));
    {
        DialogResource source;
        Ptr<DialogDialog> dialog = source.AddDialog();
        dialog->mName = "Chat";
        dialog->mUID = 900;
        Ptr<DialogBranch> start = dialog->GetStartBranch();
        start->mUID = 901;
        int record = 800;
        for (int i = 0; i < 2; ++i) {
            Ptr<DialogItem> item = start->AddNewItem();
            item->mUID = 902 + 10 * i;
            item->mExitTrigger = i == 1 ? 2 : 0;
            Ptr<DialogExchange> exchange = item->AddNewExchange();
            exchange->mUID = 903 + 10 * i;
            for (int l = 0; l < 2; ++l) {
                AddRecord(record, "HERO", "line").SetVoiceData(voiceHandle);
                Ptr<DialogLine> line = exchange->AddNewLine();
                line->mUID = 904 + 10 * i + l;
                line->mLangResProxy.mLangID = record++;
            }
        }
        Ptr<DataStream> file = Write(source);
        ASSERT_TRUE(file);
        ASSERT_EQ(Read(file, *mpResource), eMetaOpResultSuccess);
    }
    ASSERT_TRUE(mpResource->GetDialog(String("Chat")));
    lua_CFunction select = DialogScriptFunction("DialogSelectChoice");
    ASSERT_NE(select, nullptr);
    lua_register(L, "DialogSelectChoice", select);
    ASSERT_EQ(Lua("offers = 0 function OnChoices(id) offers = offers + 1 DialogSelectChoice(id, 2) end"), "nil");
    ASSERT_TRUE(DialogUI::msDialogUI.SetCallback(DialogUI::eNewChoice, String("OnChoices")));
    ASSERT_NE(sLegacyDialogHooks.mpPeriodicCall, nullptr);

    const int id = Manager().RunDialog(mhResource, String("Chat"), String());
    std::vector<int> shown;
    std::vector<float> lengths;
    int frames = 0;
    for (; frames < 40 && Manager().GetDialogInstance(id) != nullptr; ++frames) {
        PlaybackController::UpdatePlaybackControllers(0.25f, 0.25f);
        sLegacyDialogHooks.mpPeriodicCall();
        Periodic::CallAll();
        if (TimedText* text = DialogUI::msDialogUI.FindTimedText(id).get()) {
            const int line = Shown(*text);
            if (line != -1 && (shown.empty() || shown.back() != line)) {
                shown.push_back(line);
                lengths.push_back(text->mpTextController->mLength);
            }
        }
    }
    EXPECT_EQ(shown, (std::vector<int>{802, 803})) << "the second item's lines, in order";
    EXPECT_EQ(lengths, (std::vector<float>{0.5f, 0.5f})) << "each for its voice";
    EXPECT_EQ(Lua("return offers"), "1");
    EXPECT_EQ(Manager().GetDialogInstance(id), nullptr) << "its exit trigger ended the dialog";
    EXPECT_LT(frames, 40);
}

}  // namespace
