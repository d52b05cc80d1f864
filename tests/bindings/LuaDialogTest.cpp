// The legacy dialog functions through real Lua: runs, waits, continues and stops; choices and their texts;
// the content of a resource (names, notes, exchanges, missing chores) and of running items; the user
// interface's callbacks, the behaviour switches, the chore remap and the exchange-repeated callback.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "BindingWorld.h"
#include "chore/Chore.h"
#include "dialog/Note.h"
#include "legacydialog/DialogBranch.h"
#include "legacydialog/DialogDialog.h"
#include "legacydialog/DialogExchange.h"
#include "legacydialog/DialogItem.h"
#include "legacydialog/DialogLine.h"
#include "legacydialog/DialogResource.h"
#include "legacydialog/DialogText.h"

namespace {

class LuaDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mWorld.Start());
        mPreviousVisible = DialogItem::spInstanceVisible;
        DialogItem::spInstanceVisible = +[](DialogItem&) { return true; };
        LanguageDatabase* db = mWorld.MakeLegacyDatabase("lines.langdb", true);
        BindingWorld::LegacyLine(*db, 11, "[note] Hi {nod}");
        BindingWorld::LegacyLine(*db, 12, "  [aside] Hello there {wave} ");
        BindingWorld::LegacyLine(*db, 13, "Welcome [loud]");
        MakeTalk();
    }
    void TearDown() override {
        DialogItem::spInstanceVisible = mPreviousVisible;
        mWorld.Stop();
    }

    // "talk.dlg": the dialog "Intro" (branches START and "Hall"), START offering "Ask" (display text 11, one
    // exchange with the line 12, user data "ask") and "Bye" (exit trigger 2, no exchanges); "Hall" offers
    // "Wait"; solo items "Hint" and "Both", and a dialog "Both"; the text "Sign" (13).
    void MakeTalk() {
        mpTalk = BindingWorld::MakeResource<DialogResource>("talk.dlg").GetObject();
        ASSERT_NE(mpTalk, nullptr);
        mpTalk->mObjectName = "talk.dlg";
        Ptr<DialogDialog> intro = mpTalk->AddDialog();
        intro->mName = "Intro";
        intro->mUID = 100;
        Ptr<DialogBranch> start = intro->GetStartBranch();
        start->mUID = 101;
        Ptr<DialogBranch> hall = intro->AddBranch();
        hall->mName = "Hall";
        hall->mUID = 102;
        Ptr<DialogItem> ask = start->AddNewItem();
        ask->mName = "Ask";
        ask->mUID = 103;
        ask->mUserData = Symbol("ask");
        ask->mDispTextProxy.mLangID = 11;
        Ptr<DialogExchange> asked = ask->AddNewExchange();
        asked->mUID = 104;
        Ptr<DialogLine> line = asked->AddNewLine();
        line->mUID = 105;
        line->mLangResProxy.mLangID = 12;
        Ptr<DialogItem> bye = start->AddNewItem();
        bye->mName = "Bye";
        bye->mUID = 106;
        bye->mExitTrigger = 2;
        Ptr<DialogItem> wait = hall->AddNewItem();
        wait->mName = "Wait";
        wait->mUID = 107;
        Ptr<DialogItem> hint = mpTalk->AddSoloItem();
        hint->mName = "Hint";
        hint->mUID = 200;
        hint->mUserData = Symbol("hint");
        mpTalk->AddDialog()->mName = "Both";
        mpTalk->AddSoloItem()->mName = "Both";
        Ptr<DialogText> sign = mpTalk->AddText();
        sign->mName = "Sign";
        sign->mLangResProxy.mLangID = 13;
    }

    std::string Eval(const std::string& chunk) { return mWorld.Eval(chunk); }
    // Runs a chunk as a script thread; it must start.
    void Run(const std::string& chunk) { ASSERT_EQ(mWorld.Run(chunk), ""); }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) mWorld.StepFrame(0.1f);
    }

    BindingWorld mWorld;
    DialogResource* mpTalk = nullptr;
    bool (*mPreviousVisible)(DialogItem&) = nullptr;
};

TEST_F(LuaDialogTest, RunsStartAtTheDialogsStartBranchAndRefuseWhatNamesNothingOrBoth) {
    const struct {
        const char* mpCall;
        const char* mpID;
        const char* mpBranch;  // the active branch after a frame, "" for none
    } cases[] = {
        {"DialogRun('talk.dlg', 'Both')", "-1", ""},
        {"DialogRun('talk.dlg', 'Nobody')", "-1", ""},
        {"DialogRun('missing.dlg', 'Intro')", "-1", ""},
        {"DialogRun('talk', 'intro')", "1", "START"},
        {"DialogRun('talk.dlg', 'Intro', '')", "1", "START"},
        {"DialogRun('talk.dlg', 'Intro', 'Hall', 'ignored')", "1", "Hall"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpCall);
        DialogManager::msDialogManager.Shutdown();
        EXPECT_EQ(Eval(std::string("return ") + c.mpCall), c.mpID);
        Frames(1);
        EXPECT_EQ(Eval("return DialogGetChoiceName(1, 1)"), std::string(c.mpBranch) == "Hall" ? "Wait"
                                                            : *c.mpBranch != '\0'             ? "Ask"
                                                                                              : "");
        // The name as it was asked for.
        EXPECT_EQ(Eval("return DialogGetInstanceActiveDlgName(1)"),
                  *c.mpBranch == '\0'                                          ? ""
                  : std::string(c.mpCall).find("'intro'") != std::string::npos ? "intro"
                                                                               : "Intro");
    }
    mWorld.TakeReports();
}

TEST_F(LuaDialogTest, WaitsResumeWhenTheInstanceEndsIsStoppedOrIsDiscarded) {
    // A resource that does not load: no wait, one yield, resumed at the next update.
    Run("DialogRunAndWait('missing.dlg', 'Intro') afterBad = true");
    EXPECT_EQ(Eval("return afterBad"), "nil");
    Frames(1);
    EXPECT_EQ(Eval("return afterBad"), "true");

    // Continuing an id no instance has returns at once; DialogContinue says false.
    Run("local r = {DialogContinueAndWait(99, 'Intro')} afterContinue = #r");
    EXPECT_EQ(Eval("return afterContinue, DialogContinue(99, 'Intro'), DialogWait(99)"), "0, false");

    // A wait on a pending dialog that is then stopped with the rest.
    Run("DialogRunAndWait('talk.dlg', 'Intro') afterStop = true");
    EXPECT_EQ(Eval("return DialogIsRunning(1), DialogIsRunning(), DialogGetNumChoices(1)"), "true, true, 0");
    Frames(1);
    EXPECT_EQ(Eval("return afterStop, DialogGetNumChoices(1), DialogGetCurrentID()"), "nil, 2, 1");
    EXPECT_EQ(Eval("DialogStopAll() return afterStop"), "true");
    Frames(1);
    EXPECT_EQ(Eval("return DialogIsRunning(1), DialogGetCurrentID()"), "false, nil");

    // A wait on a pending instance discarded before it starts.
    Run("local id = DialogRun('talk.dlg', 'Intro') DialogWait(id) afterDiscard = true");
    EXPECT_EQ(Eval("DialogStopAll() return afterDiscard"), "true");
    EXPECT_EQ(ScriptThread::Count(), 0);

    // A running instance deleted without exiting (a load): the thread goes on at the next update, not inside
    // the deletion.
    Run("DialogRunAndWait('talk.dlg', 'Intro') afterDelete = true");
    Frames(1);
    ASSERT_EQ(Eval("return afterDelete, DialogGetNumChoices(DialogGetCurrentID())"), "nil, 2");
    DialogManager::msDialogManager.DeleteAll();
    EXPECT_EQ(Eval("return afterDelete"), "nil");
    Frames(1);
    EXPECT_EQ(Eval("return afterDelete, bindingRunError"), "true, nil");
}

TEST_F(LuaDialogTest, ChoicesAreNumberedFromOneAndTheirTextsLoseTheirComments) {
    ASSERT_EQ(Eval("return DialogRun('talk.dlg', 'Intro')"), "1");
    Frames(1);
    const struct {
        const char* mpCall;
        const char* mpResult;
    } cases[] = {
        {"DialogGetNumChoices(1)", "2"},
        {"DialogGetNumChoices(99)", "-1"},
        {"DialogGetChoiceName(1, 1.9)", "Ask"},
        {"DialogGetChoiceName(1, 2)", "Bye"},
        {"DialogGetChoiceName(1, 3)", ""},
        {"DialogGetChoiceDispText(1, 1)", "Hi"},
        {"DialogGetChoiceFirstLine(1, 1)", "Hello there"},
        {"DialogGetChoiceDispText(1, 0)", ""},
        {"DialogGetChoiceFirstLine(1, 2)", ""},
        {"DialogGetChoiceUserdata(1, 1) == DialogGetSoloItemUserdata('talk.dlg', 'Hint')", "false"},
        {"DialogGetChoiceUserdata(1, 0)", "nil"},
        {"DialogGetChoiceTexture(1, 1)", "nil"},
        {"DialogSelectChoice(1, 0)", "false"},
        {"DialogSelectChoice(99, 1)", "false"},
        {"DialogJumpToBranch(1, '')", "false"},
        {"DialogJumpToBranch(99, 'Hall')", "false"},
    };
    for (const auto& c : cases) EXPECT_EQ(Eval(std::string("return ") + c.mpCall), c.mpResult) << c.mpCall;
    EXPECT_EQ(Eval("return DialogGetChoiceUserdata(1, 1)"), BindingWorld::SymbolText(Symbol("ask")));

    mWorld.Preferences()->SetKeyValue<bool>(Symbol("Strip director's comments"), false);
    EXPECT_EQ(Eval("return DialogGetChoiceDispText(1, 1), DialogGetChoiceName(1, 1)"),
              "[note] Hi {nod}, Ask");

    // Jumping: the branch goes to Hall at its next update, as no item runs.
    EXPECT_EQ(Eval("return DialogJumpToBranch(nil, 'Hall')"), "true");
    Frames(2);
    EXPECT_EQ(Eval("return DialogGetChoiceName(1, 1)"), "Wait");
    // Setting the branch replaces Hall by a new START instance, which runs nothing by itself.
    Eval("DialogSetBranch(nil, 'Intro', 'START')");
    Frames(1);
    EXPECT_EQ(Eval("return DialogGetNumChoices(1), DialogGetChoiceName(1, 1)"), "0, ");
}

TEST_F(LuaDialogTest, SoloItemsAreRunningAndHaveNoChoices) {
    ASSERT_EQ(Eval("return DialogRun('talk.dlg', 'Hint')"), "1");
    EXPECT_EQ(
        Eval("return DialogIsSoloItemRunning(1), DialogIsSoloItemCutscene(1), DialogIsSoloItemRunning(2)"),
        "true, false, false");
    Frames(1);
    EXPECT_EQ(Eval("return DialogGetNumChoices(1), DialogGetInstanceActiveDlgName(1), DialogGetCurrentID()"),
              "0, , nil");
    EXPECT_EQ(
        Eval("return DialogGetSoloItemChore(1), DialogItemExitsDialog(1), DialogExchangeExitsDialog(1)"),
        "nil, false, nil");
}

TEST_F(LuaDialogTest, ContentQueriesReadTheResource) {
    // Notes 7 and 3 of Hint's only exchange; an exchange of two lines.
    Ptr<DialogItem> hint = mpTalk->GetSoloItem(String("Hint"), false);
    Ptr<DialogExchange> exchange = hint->AddNewExchange();
    exchange->mUID = 300;
    exchange->AddNewLine();
    exchange->AddNewLine();
    for (int id : {7, 3}) {
        Ptr<Note> note(new Note());
        exchange->mNotes.mNotes[id] = note;
        Ptr<Note::Entry> entry = note->AddEntry();
        entry->mCategory = id == 7 ? "seven" : "three";
        entry->mText = "t";
    }
    const struct {
        const char* mpCall;
        const char* mpResult;
    } cases[] = {
        {"DialogGetAllNames('talk.dlg', 'SOLO')", "{Hint, Both}"},
        {"DialogGetAllNames('talk.dlg', 'dialog')", "{}"},
        {"DialogGetAllNames('talk.dlg', 'a', 'b')", "{Intro, Both, Hint, Both, Sign}"},
        {"DialogGetAllNames('missing.dlg')", "nil"},
        {"DialogGetText('talk.dlg', 'sign')", "Welcome"},
        {"DialogGetText('talk.dlg', 'none')", ""},
        {"DialogExists('talk.dlg', 'HINT'), DialogExists('talk.dlg', 'Hall')", "true, false"},
        {"DialogGetSoloItemNumExchanges('talk.dlg', 'Hint')", "1"},
        {"DialogGetSoloItemNumExchanges('talk.dlg', 'Ask')", "nil"},
        {"DialogExchangeGetNumLines('talk.dlg', 300.7)", "2"},
        {"DialogExchangeGetNumLines('talk.dlg', 101)", "nil"},
        {"DialogExchangeGetChore('talk.dlg', 300)", "nil"},
        {"(function() local n = DialogGetSoloItemNotes('talk.dlg', 'Hint') return #n, n[1].category, "
         "n[2].category end)()",
         "2, three, seven"},
        {"DialogGetSoloItemNotes('talk.dlg', 'Nobody')", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Eval(std::string("return ") + c.mpCall), c.mpResult) << c.mpCall;
    mWorld.TakeReports();
}

TEST_F(LuaDialogTest, MissingChoresNameTheirPlaceAndSkipWhatDoesNotResolve) {
    BindingWorld::MakeResource<Chore>("greet.chore");
    DialogResource* file = BindingWorld::MakeResource<DialogResource>("f.dlg").GetObject();
    file->mObjectName = "F";
    Ptr<DialogDialog> intro = file->AddDialog();
    intro->mName = "Intro";
    Ptr<DialogItem> greet = intro->GetStartBranch()->AddEnterItem();
    greet->mName = "Greet";
    greet->AddNewExchange()->mhChore = ResourceAddress(Symbol("greet.chore"));
    greet->AddNewExchange();            // no chore
    greet->mExchanges.Push_Back(9999);  // an id the resource lacks
    intro->GetStartBranch()->mItems.Push_Back(8888);
    EXPECT_EQ(Eval("local t = DialogGetMissingChores('f.dlg') return #t, t[1]"),
              "1, FILE: F\t DIALOG: Intro\t BRANCH: START\t ENTER ITEM: Greet\t EXCHANGE NUMBER: 2");
    EXPECT_EQ(Eval("return DialogGetMissingChores('missing.dlg')"), "");
    mWorld.TakeReports();
}

TEST_F(LuaDialogTest, CallbacksReplaceOrAppendAndRepeatsCallOnlyABareName) {
    ASSERT_EQ(Eval("began, items = '', 0 "
                   "function A(id) began = began .. 'a' end function B(id) began = began .. 'b' .. id end "
                   "function F(id) items = items + 1 end "
                   "function OnChoice(id) DialogSelectChoice(id, 2) end "
                   "DialogUISetDlgBeginCallback('A') DialogUISetDlgBeginCallback('B') "
                   "DialogUISetItemBeginCallback('F') DialogUISetItemBeginCallback('F') "
                   "DialogUISetNewChoiceCallback('OnChoice') "
                   "return DialogRun('talk.dlg', 'Intro')"),
              "1");
    Frames(6);
    EXPECT_EQ(Eval("return began, items, DialogIsRunning(1)"), "b1, 2, false");

    // The repeat callback: a bare name gets the id; anything else is reported and nothing runs.
    EXPECT_EQ(Eval("function R(id) repeated = id end DialogSetExchangeRepeatedCallback('R')"), "");
    DialogManager::msDialogManager.DoExchangeRepeatedCallback(104);
    EXPECT_EQ(Eval("return repeated, math.type and math.type(repeated) or 'n'"), "104, n");
    mWorld.TakeReports();
    EXPECT_EQ(Eval("DialogSetExchangeRepeatedCallback('R()os.exit()')"), "");
    EXPECT_FALSE(mWorld.TakeReports().empty());
    EXPECT_EQ(DialogManager::msDialogManager.mExchangeRepeatedCallback, "R");
}

TEST_F(LuaDialogTest, SwitchesKeepTheStackAndTheRemapTakesEvenPairs) {
    EXPECT_EQ(Eval("return TimedTextUseCreateChores(7, 'x')"), "7, x");
    EXPECT_EQ(*TimedText::GetFlags(), 1u);
    const struct {
        const char* mpName;
        int32_t mBit;
    } switches[] = {{"DialogSetBCEnterItemBehavior", 1},
                    {"DialogSetBCItemExecuteBehavior", 2},
                    {"DialogSetBGChoreBehaviorVersion2", 4},
                    {"DialogSetAllowDispTextForEmptyExchangesBehavior", 8}};
    int32_t expected = 0;
    for (const auto& s : switches) {
        expected |= s.mBit;
        EXPECT_EQ(Eval(std::string("return ") + s.mpName + "(1)"), "1") << s.mpName;
        EXPECT_EQ(DialogManager::msDialogManager.mBehaviorFlags, expected) << s.mpName;
    }
    EXPECT_EQ(Eval("return DialogClearRuntimeState(true), DialogSanityCheck(5)"), "true");

    Eval("DialogSetChoreAgentRemap('a', 'b', 'a', 'c')");
    ASSERT_EQ(DialogManager::msDialogManager.mChoreAgentRemap.size(), 1u);
    EXPECT_EQ(DialogManager::msDialogManager.mChoreAgentRemap[String("a")], "c");
    Eval("DialogSetChoreAgentRemap('a', 'b', 'c')");
    EXPECT_TRUE(DialogManager::msDialogManager.mChoreAgentRemap.empty());
}

TEST_F(LuaDialogTest, BackgroundChoresAreSetOnlyWithALoadingChore) {
    BindingWorld::MakeResource<Chore>("bg.chore");
    Eval("DialogSetBranchBackgroundChore('talk.dlg', 'intro', 'hall', 'missing.chore')");
    Ptr<DialogDialog> intro = mpTalk->GetDialog(String("Intro"));
    EXPECT_TRUE(intro->GetBranch(String("Hall"))->mhBackgroundChore.IsEmpty());
    Eval(
        "DialogSetBranchBackgroundChore('talk.dlg', 'intro', 'hall', 'bg.chore') "
        "DialogSetDialogBackgroundChore('talk.dlg', 'Intro', 'bg')");
    EXPECT_FALSE(intro->GetBranch(String("Hall"))->mhBackgroundChore.IsEmpty());
    EXPECT_FALSE(intro->mhBackgroundChore.IsEmpty());
    mWorld.TakeReports();
}

// The legacy variant of the end-to-end script: a script thread runs a dialog and waits on it while the
// new-choice callback picks the farewell by its first line; the farewell exits the dialog and the script goes
// on.
TEST_F(LuaDialogTest, AScriptWaitsOnADialogWhoseChoiceItsCallbackTakes) {
    LanguageDatabase* db = LanguageDatabase::GetGameLangDB().GetObject();
    ASSERT_NE(db, nullptr);
    BindingWorld::LegacyLine(*db, 21, "Farewell.", "GUARD");
    BindingWorld::LegacyLine(*db, 22, "Stay a while.", "GUARD");
    DialogResource* talk = BindingWorld::MakeResource<DialogResource>("guard_talk.dlg").GetObject();
    talk->mObjectName = "guard_talk.dlg";
    Ptr<DialogDialog> dialog = talk->AddDialog();
    dialog->mName = "Talk";
    dialog->mUID = 600;
    Ptr<DialogBranch> start = dialog->GetStartBranch();
    start->mUID = 601;
    uint32_t uid = 602;
    for (int record : {22, 21}) {
        Ptr<DialogItem> item = start->AddNewItem();
        item->mName = record == 21 ? "Leave" : "Stay";
        item->mUID = uid++;
        item->mExitTrigger = record == 21 ? 2 : 0;
        Ptr<DialogExchange> exchange = item->AddNewExchange();
        exchange->mUID = uid++;
        Ptr<DialogLine> line = exchange->AddNewLine();
        line->mUID = uid++;
        line->mLangResProxy.mLangID = record;
    }
    std::ifstream in(std::string(VH_TEST_DATA_DIR) + "/EndToEndLegacy.lua");
    std::stringstream script;
    script << in.rdbuf();
    ASSERT_FALSE(script.str().empty());
    ASSERT_EQ(mWorld.Run(script.str()), "");
    EXPECT_EQ(Eval("return stage"), "talking");
    int frames = 0;
    for (; frames < 80 && Eval("return stage") != "talked"; ++frames) mWorld.StepFrame(0.25f);
    EXPECT_EQ(Eval("return stage, offered, chosen, #items, items[1], talkedWhileRunning, bindingRunError"),
              "talked, 2, Leave, 1, current, false, nil");
    EXPECT_LT(frames, 80);
    EXPECT_EQ(ScriptThread::Count(), 0);
}

}  // namespace
