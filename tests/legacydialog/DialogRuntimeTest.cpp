#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DialogRuntimeSupport.h"
#include "acting/Style.h"
#include "animation/PlaybackController.h"
#include "chore/Chore.h"
#include "font/Font.h"
#include "gamelogic/choreplay/LineChoreInst.h"
#include "scene/AgentModules.h"
#include "subtitle/Subtitle.h"

namespace {

using DialogManagerTest = LegacyRuntimeTest;

TEST_F(DialogManagerTest, IdsStartAtOneAndWrapPastTheLargest) {
    DialogManager& m = Manager();
    EXPECT_EQ(m.GenerateNextInstanceID(), 1);
    EXPECT_EQ(m.GenerateNextInstanceID(), 2);

    // The largest id running: the search wraps to 1.
    m.mInstances[2147483647] = nullptr;
    m.miNextInstanceID = 2147483647;
    EXPECT_EQ(m.GenerateNextInstanceID(), 1);
    EXPECT_EQ(m.miNextInstanceID, 2);
    m.mInstances.clear();
    // The largest id free: handed out, and the next is 1, never negative.
    m.miNextInstanceID = 2147483647;
    EXPECT_EQ(m.GenerateNextInstanceID(), 2147483647);
    EXPECT_EQ(m.miNextInstanceID, 1);

    // After a wrap, the ids of waiting instances are not handed out again.
    m.miNextInstanceID = 1;
    const int solo = m.RunDialog(mhResource, String("Hint"), String());
    const int dialog = m.RunDialog(mhResource, String("Intro"), String());
    m.miNextInstanceID = 1;
    const int next = m.RunDialog(mhResource, String("Quiet"), String());
    EXPECT_EQ(std::vector<int>({solo, dialog, next}), std::vector<int>({1, 2, 3}));
    EXPECT_TRUE(m.IsPendingSoloItemInstance(1) && m.IsPendingSoloItemInstance(3));
}

TEST_F(DialogManagerTest, RunDialogRefusesWhatItCannotResolve) {
    struct Case {
        const char* what;
        Handle<DialogResource> resource;
        const char* name;
    };
    Handle<DialogResource> missing;
    missing = ResourceAddress(Symbol("absent.dlg"));
    const Case cases[] = {{"no resource", missing, "Intro"},
                          {"unknown name", mhResource, "Nobody"},
                          {"dialog and solo item", mhResource, "Both"}};
    for (const Case& c : cases) {
        const size_t before = mLines.mLines.size();
        EXPECT_EQ(Manager().RunDialog(c.resource, String(c.name), String()), -1) << c.what;
        EXPECT_EQ(DialogLines(before).size(), 1u) << c.what;
        EXPECT_FALSE(Manager().IsInstanceActive()) << c.what;
    }
    EXPECT_EQ(Manager().miNextInstanceID, 1) << "no id was taken";
}

TEST_F(DialogManagerTest, ARunWaitsForTheNextFrame) {
    ASSERT_EQ(Lua("begun = {} function OnBegin(id) begun[#begun + 1] = id end"), "nil");
    ASSERT_TRUE(DialogUI::msDialogUI.SetCallback(DialogUI::eDlgBegin, String("OnBegin")));
    const int id = Manager().RunDialog(mhResource, String("intro"), String());
    ASSERT_EQ(id, 1);
    DialogInstance* instance = Manager().GetDialogInstance(id);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(Manager().GetInstanceID(instance), id);
    EXPECT_TRUE(Manager().IsInstanceActive());
    EXPECT_EQ(Manager().GetCurrentDialog(), nullptr);
    EXPECT_TRUE(instance->GetShowSubtitles());

    Manager().PeriodicCall();
    EXPECT_EQ(Manager().GetCurrentDialog(), instance);
    EXPECT_EQ(Lua("return #begun .. ':' .. tostring(begun[1])"), "1:1");
    ASSERT_NE(instance->GetActiveDlgDlgInstance(), nullptr);
    DialogBranchInstance* start = instance->GetActiveBranch();
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(Str(start->mpElement->mName), "START");
    EXPECT_EQ(start->mBGChorePriority, -978);

    // A solo item starts with the begin callback only when it is spoken.
    const int hint = Manager().RunDialog(mhResource, String("Hint"), String());
    const int quiet = Manager().RunDialog(mhResource, String("Quiet"), String());
    EXPECT_TRUE(Manager().IsPendingSoloItemInstance(hint));
    EXPECT_EQ(Manager().GetCurrentDialog(), instance) << "solo items stop nothing";
    Manager().PeriodicCall();
    EXPECT_EQ(Lua("return #begun .. ':' .. tostring(begun[2])"), "2:" + std::to_string(hint));
    DArray<int> solos;
    Manager().GetAllSoloInstanceIDs(solos);
    ASSERT_EQ(solos.GetSize(), 2);
    EXPECT_EQ(solos[0], hint);
    EXPECT_EQ(solos[1], quiet);
    EXPECT_EQ(Manager().GetCurrentSingleDialogInstanceID(), id);
}

TEST_F(DialogManagerTest, ANewDialogEndsTheCurrentOneFirst) {
    ASSERT_EQ(Lua("log = {} function OnBegin(id) log[#log + 1] = 'begin' .. id end "
                  "function OnEnd(id) log[#log + 1] = 'end' .. id end"),
              "nil");
    DialogUI::msDialogUI.SetCallback(DialogUI::eDlgBegin, String("OnBegin"));
    DialogUI::msDialogUI.SetCallback(DialogUI::eDlgEnd, String("OnEnd"));
    const int first = Manager().RunDialog(mhResource, String("Intro"), String());
    Manager().PeriodicCall();
    Watch(Manager().GetDialogInstance(first));
    // Timed texts of the old instance end with it.
    auto* text = new TimedText(first, Ptr<DialogExchange>());
    DialogUI::msDialogUI.AddTimedText(text);

    const int second = Manager().RunDialog(mhResource, String("Intro"), String());
    EXPECT_EQ(sCompleted, std::vector<int>{first}) << "exited at once";
    ASSERT_NE(Manager().GetDialogInstance(first), nullptr);
    EXPECT_TRUE(Manager().GetDialogInstance(first)->mbExited);
    Manager().PeriodicCall();
    EXPECT_EQ(Manager().GetDialogInstance(first), nullptr);
    text->PeriodicCall();  // the frame's periodic objects come after the manager
    EXPECT_TRUE(text->mbFinished);
    EXPECT_EQ(
        Lua("return table.concat(log, ',')"),
        "begin" + std::to_string(first) + ",end" + std::to_string(first) + ",begin" + std::to_string(second));

    // Without subtitles the end callbacks stay silent; the timed texts still end.
    Manager().GetDialogInstance(second)->SetShowSubtitles(false);
    Manager().StopDialog(second);
    Manager().PeriodicCall();
    EXPECT_EQ(Manager().GetDialogInstance(second), nullptr);
    EXPECT_EQ(Manager().GetCurrentDialog(), nullptr);
    EXPECT_EQ(Lua("return #log"), "3");
    DialogUI::msDialogUI.PeriodicCall();
    EXPECT_EQ(DialogUI::msDialogUI.FindTimedText(first).get(), nullptr);
}

TEST_F(DialogManagerTest, StopsExitNowAndDeleteAtTheNextFrame) {
    const int id = Manager().RunDialog(mhResource, String("Intro"), String());
    Manager().PeriodicCall();
    Watch(Manager().GetDialogInstance(id));
    EXPECT_TRUE(Manager().StopDialog(id));
    ASSERT_NE(Manager().GetDialogInstance(id), nullptr);
    EXPECT_TRUE(Manager().GetDialogInstance(id)->mbExited);
    EXPECT_EQ(Manager().GetDialogInstance(id)->GetNumItemChoices(), 0);
    Manager().PeriodicCall();
    EXPECT_EQ(Manager().GetDialogInstance(id), nullptr);
    EXPECT_FALSE(Manager().StopDialog(id));
    EXPECT_EQ(sCompleted, std::vector<int>{id});

    // A pending instance exits (a script waiting on it resumes) and goes at once; nothing starts.
    sCompleted.clear();
    const int pending = Manager().RunDialog(mhResource, String("Intro"), String());
    Watch(Manager().GetDialogInstance(pending));
    EXPECT_TRUE(Manager().StopDialog(pending));
    EXPECT_EQ(sCompleted, std::vector<int>{pending});
    EXPECT_EQ(Manager().GetDialogInstance(pending), nullptr);
    Manager().PeriodicCall();
    EXPECT_FALSE(Manager().IsInstanceActive());

    // A dialog waiting in the slot that a second request takes over exits and goes.
    sCompleted.clear();
    const int a = Manager().RunDialog(mhResource, String("Intro"), String());
    Watch(Manager().GetDialogInstance(a));
    const int b = Manager().RunDialog(mhResource, String("Intro"), String());
    EXPECT_EQ(sCompleted, std::vector<int>{a});
    EXPECT_EQ(Manager().GetDialogInstance(a), nullptr);
    Manager().PeriodicCall();
    EXPECT_EQ(Manager().GetCurrentDialog(), Manager().GetDialogInstance(b));
}

TEST_F(DialogManagerTest, AContinuationStoppedInItsFrameNeverRuns) {
    for (const bool deleteAll : {false, true}) {
        sCompleted.clear();
        const int id = Manager().RunDialog(mhResource, String("Intro"), String());
        const int solo = Manager().RunDialog(mhResource, String("Hint"), String());
        Manager().PeriodicCall();
        DialogInstance* instance = Manager().GetDialogInstance(id);
        Watch(instance);
        Watch(Manager().GetDialogInstance(solo));
        EXPECT_TRUE(Manager().ContinueDialog(id, String("Intro"), String("Hall")))
            << "the active dialog again: nothing changes";
        EXPECT_EQ(Manager().miPendingDialogID, -1);
        // A dialog of another name continues at the next frame...
        EXPECT_TRUE(Manager().ContinueDialog(id, String("Both"), String()));
        EXPECT_EQ(Manager().miPendingDialogID, id);
        // ...unless the instance goes first.
        const int pending = Manager().RunDialog(mhResource, String("Hint"), String());
        if (deleteAll) {
            Manager().DeleteAll();
            EXPECT_TRUE(sCompleted.empty()) << "deleted without exiting";
        } else {
            Manager().StopAll();
            EXPECT_EQ(sCompleted, (std::vector<int>{id, solo})) << "each running instance exits once";
        }
        EXPECT_EQ(Manager().GetDialogInstance(pending), nullptr);
        EXPECT_EQ(Manager().miPendingDialogID, -1);
        Manager().PeriodicCall();
        Manager().PeriodicCall();
        EXPECT_FALSE(Manager().IsInstanceActive()) << (deleteAll ? "DeleteAll" : "StopAll");
        EXPECT_EQ(Manager().GetCurrentDialog(), nullptr);
    }
}

TEST_F(DialogManagerTest, ACallbackThatDeletesEverythingWaitsForTheCallerToReturn) {
    void (*deleteAll)(int) = +[](int) { DialogManager::msDialogManager.DeleteAll(); };
    // From a completion callback: the instance still calls the callbacks after the first one.
    const int id = Manager().RunDialog(mhResource, String("Intro"), String());
    Manager().PeriodicCall();
    DialogInstance* instance = Manager().GetDialogInstance(id);
    instance->mCompletionCallbacks.AddCallbackBase(new FunctionImpl<void(int)>(deleteAll));
    Watch(instance);
    EXPECT_TRUE(Manager().StopDialog(id));
    EXPECT_EQ(sCompleted, std::vector<int>{id});
    EXPECT_FALSE(Manager().IsInstanceActive());

    // From a dialog-begin callback, inside the frame: the starting instance is not run once deleted.
    DialogUI::msDialogUI.mDlgBeginCallbacks.AddCallbackBase(new FunctionImpl<void(int)>(deleteAll));
    Manager().RunDialog(mhResource, String("Intro"), String());
    Manager().RunDialog(mhResource, String("Hint"), String());
    Manager().PeriodicCall();
    DialogUI::msDialogUI.mDlgBeginCallbacks.Clear();
    EXPECT_FALSE(Manager().IsInstanceActive());
}

TEST_F(DialogManagerTest, DeleteAllKeepsTheSwitchesAndEmptiesTheRemap) {
    DialogManager& m = Manager();
    m.mBehaviorFlags = DialogManager::eBCEnterItemBehavior | DialogManager::eBGChoreBehaviorVersion2;
    m.SetExchangeRepeatedCallback(String("OnRepeat"));
    Map<String, String> remap;
    remap[String("Guard")] = String("Guard2");
    m.SetChoreAgentRemap(remap);
    m.RunDialog(mhResource, String("Intro"), String());
    m.DeleteAll();
    EXPECT_EQ(m.mBehaviorFlags, 5);
    EXPECT_EQ(Str(m.mExchangeRepeatedCallback), "OnRepeat");
    EXPECT_TRUE(m.mChoreAgentRemap.empty());
    EXPECT_EQ(m.miNextInstanceID, 2);
    // A shutdown is a first start.
    m.Shutdown();
    EXPECT_EQ(m.mBehaviorFlags, 0);
    EXPECT_EQ(m.miNextInstanceID, 1);
}

TEST_F(DialogManagerTest, NothingStartsWhileTheNewerSystemIsOn) {
    DlgUtils::Dialog20SetEnabled(true);
    const int id = Manager().RunDialog(mhResource, String("Intro"), String());
    Manager().PeriodicCall();
    EXPECT_EQ(Manager().miPendingDialogID, id);
    EXPECT_EQ(Manager().GetCurrentDialog(), nullptr);
}

TEST_F(DialogManagerTest, TheRepeatedCallbackCallsABareGlobalWithTheId) {
    ASSERT_EQ(Lua("calls = {} function OnRepeat(id) calls[#calls + 1] = id end ran = false"), "nil");
    Manager().SetExchangeRepeatedCallback(String("OnRepeat"));
    Manager().DoExchangeRepeatedCallback(42);
    EXPECT_EQ(Lua("return #calls .. ':' .. type(calls[1]) .. ':' .. calls[1]"), "1:number:42");

    const size_t before = mLines.mLines.size();
    Manager().SetExchangeRepeatedCallback(String("f()ran=true"));
    EXPECT_EQ(DialogLines(before).size(), 1u);
    Manager().DoExchangeRepeatedCallback(7);
    EXPECT_EQ(Lua("return #calls .. ':' .. tostring(ran)"), "2:false") << "the earlier name stays";
    Manager().SetExchangeRepeatedCallback(String());
    Manager().DoExchangeRepeatedCallback(7);
    EXPECT_EQ(Lua("return #calls"), "2");
}

using DialogInstanceTest = LegacyRuntimeTest;

TEST_F(DialogInstanceTest, MissingDialogsAndBranchesBuildNothing) {
    const int id = Manager().RunDialog(mhResource, String("Intro"), String());
    Manager().PeriodicCall();
    DialogInstance* instance = Manager().GetDialogInstance(id);
    Watch(instance);

    size_t before = mLines.mLines.size();
    instance->SetActiveBranch(String("Gone"), String("START"));
    EXPECT_EQ(DialogLines(before),
              std::vector<std::string>{"SetActiveBranch could not find dialog \"Gone\""});
    before = mLines.mLines.size();
    instance->SetActiveBranch(String("intro"), String("Cellar"));
    EXPECT_EQ(
        DialogLines(before),
        std::vector<std::string>{"SetActiveBranch could not find branch \"Cellar\" in dialog \"Intro\""});
    DialogDialogInstance* intro = instance->GetDlgDlgInstance(String("INTRO"));
    ASSERT_NE(intro, nullptr);
    EXPECT_EQ(intro->CurrentBranchInstance(), nullptr) << "the stack was cleared and nothing built";
    EXPECT_EQ(sCompleted, (std::vector<int>{id, id})) << "each error exits the instance";
    sCompleted.clear();
    instance->SetActiveBranch(String("Intro"), String("hall"));
    ASSERT_NE(intro->CurrentBranchInstance(), nullptr);
    EXPECT_EQ(Str(intro->CurrentBranchInstance()->mpElement->mName), "Hall");
    EXPECT_EQ(intro->CurrentBranchInstance()->mBGChorePriority, -978);
    EXPECT_TRUE(sCompleted.empty());

    Manager().PeriodicCall();
    EXPECT_EQ(Manager().GetDialogInstance(id), nullptr) << "the exited instance is retired";

    const int next = Manager().RunDialog(mhResource, String("Intro"), String());
    Manager().PeriodicCall();
    DialogInstance* running = Manager().GetDialogInstance(next);
    Watch(running);
    before = mLines.mLines.size();
    ASSERT_TRUE(Manager().ContinueDialog(next, String("D"), String()));
    Manager().PeriodicCall();
    EXPECT_EQ(DialogLines(before), std::vector<std::string>{"Error, unable to find dialog \"D\""});
    EXPECT_EQ(sCompleted, std::vector<int>{next}) << "the instance exits";
    EXPECT_EQ(running->mDlgDlgInstances.count(String("D")), 0u);
    Manager().PeriodicCall();
    EXPECT_EQ(Manager().GetDialogInstance(next), nullptr);
}

TEST_F(DialogInstanceTest, BranchStacksJumpPopAndEnd) {
    Ptr<DialogDialog> intro = mpResource->GetDialog(String("Intro"));
    intro->AddBranch()->mName = "Cellar";
    const int id = Manager().RunDialog(mhResource, String("Intro"), String());
    Manager().PeriodicCall();
    DialogDialogInstance* dialog = Manager().GetDialogInstance(id)->GetActiveDlgDlgInstance();
    ASSERT_NE(dialog, nullptr);
    auto jump = [&](const char* to) {
        dialog->CurrentBranchInstance()->mState = DialogBranchInstance::eBranchJumping;
        dialog->CurrentBranchInstance()->mJumpToBranch = to;
        dialog->PeriodicUpdate();
    };
    jump("Hall");
    jump("cellar");
    ASSERT_EQ(dialog->mBranchStack.size(), 3u);
    EXPECT_EQ(dialog->mBranchStack[0]->mBGChorePriority, -978);
    EXPECT_EQ(dialog->mBranchStack[1]->mBGChorePriority, -958);
    EXPECT_EQ(dialog->mBranchStack[2]->mBGChorePriority, -938);

    // Exit trigger 1 returns to the branch below; a missing jump target pops the jumping branch.
    dialog->CurrentBranchInstance()->mFinalExitTrigger = 1;
    dialog->PeriodicUpdate();
    ASSERT_EQ(dialog->mBranchStack.size(), 2u);
    EXPECT_EQ(Str(dialog->CurrentBranchInstance()->mpElement->mName), "Hall");
    const size_t before = mLines.mLines.size();
    jump("Nowhere");
    EXPECT_EQ(DialogLines(before).size(), 1u);
    ASSERT_EQ(dialog->mBranchStack.size(), 1u);

    // Exit trigger 2 from any depth ends the dialog, and the instance with it.
    jump("Hall");
    dialog->CurrentBranchInstance()->mFinalExitTrigger = 2;
    Manager().PeriodicCall();
    EXPECT_EQ(Manager().GetDialogInstance(id), nullptr);
}

int sEnds = 0;
void CountEnd(PlaybackController*) {
    ++sEnds;
}

TEST_F(DialogInstanceTest, BackgroundChoresStackTheirRequests) {
    struct Case {
        int flags;
        bool loop;
        bool fades;
    };
    for (const Case c : {Case{0, false, false}, Case{Chore::eBackgroundLoop, true, false},
                         Case{Chore::eBackgroundFade, false, true}}) {
        auto* chore = new Chore();
        chore->mFlags.mFlags = c.flags;
        const std::string name = "bg" + std::to_string(c.flags) + ".chore";
        Handle<Chore> handle(HandleObjectInfoCache::smSingleton->AddCachedObject(
            ResourceAddress(Symbol(name.c_str())), chore,
            MetaClassDescription_Typed<Chore>::GetMetaClassDescription()));
        DialogInstance instance(mhResource, nullptr);
        const Symbol key(name.c_str());
        EXPECT_FALSE(instance.IsBGChorePlaying(key));
        instance.AddPlayingBGChore(key, 5);
        Ptr<PlaybackController> controller = instance.mBGChores[key].mChorePBC;
        ASSERT_TRUE(controller) << c.flags;
        EXPECT_EQ(controller->mPriority, 5);
        EXPECT_EQ((controller->mFlags.mFlags & PlaybackController::eLoop) != 0, c.loop) << c.flags;
        EXPECT_EQ((controller->mFlags.mFlags & PlaybackController::eFadingIn) != 0, c.fades) << c.flags;
        instance.AddPlayingBGChore(key, 7);
        EXPECT_EQ(controller->mPriority, 7);
        instance.RemovePlayingBGChore(key);
        EXPECT_TRUE(instance.IsBGChorePlaying(key));
        EXPECT_EQ(controller->mPriority, 5);
        sEnds = 0;
        controller->mEndCallbacks.AddCallbackBase(new FunctionImpl<void(PlaybackController*)>(&CountEnd));
        instance.RemovePlayingBGChore(key);
        EXPECT_FALSE(instance.IsBGChorePlaying(key));
        // Without the fade flag the chore ends at once (its end callbacks run); with it, it fades out.
        EXPECT_EQ(sEnds, c.fades ? 0 : 1) << c.flags;
        controller->Stop();
    }
}

TEST_F(DialogInstanceTest, ElementStateLivesUnderTheUniqueIdWithTheDefaultsAsParent) {
    Ptr<DialogItem> item = mpResource->GetSoloItem(String("Hint"), false);
    item->mUID = 0;
    Handle<PropertySet> state = Manager().GetAllDlgState();
    {
        DialogItemInstance instance(item, String(), -1, 0);
        EXPECT_EQ(Str(instance.mName), "0");
        EXPECT_FALSE(instance.PropsExist());
        PropertySet* props = instance.GetProps();
        ASSERT_NE(props, nullptr);
        EXPECT_TRUE(state->ExistKey(Symbol("0"), false));
        EXPECT_TRUE(props->IsMyParent(DialogItem::GetDefaultProps(), false));
        bool visible = false;
        EXPECT_TRUE(props->GetKeyValue<bool>(DialogItem::VisibleSymbol(), visible) && visible)
            << "the default";
        // A value equal to the default leaves no trace after the next frame.
        props->SetKeyValue<bool>(DialogItem::VisibleSymbol(), true);
    }
    EXPECT_TRUE(state->ExistKey(Symbol("0"), false));
    Manager().PeriodicCall();
    EXPECT_FALSE(state->ExistKey(Symbol("0"), false));
    {
        DialogItemInstance instance(item, String(), -1, 0);
        instance.GetProps()->SetKeyValue<bool>(DialogItem::VisibleSymbol(), false);
    }
    Manager().PeriodicCall();
    EXPECT_TRUE(state->ExistKey(Symbol("0"), false)) << "a changed value stays";
}

TEST_F(DialogInstanceTest, ElementScriptsRunOnlyFromShippedData) {
    ASSERT_EQ(Lua("ran = 0"), "nil");
    const int id = Manager().RunDialog(mhResource, String("Intro"), String());
    Manager().PeriodicCall();
    DialogBranchInstance* branch = Manager().GetDialogInstance(id)->GetActiveBranch();
    ASSERT_NE(branch, nullptr);
    branch->RunScript(String("ran = ran + 1"));
    EXPECT_EQ(Lua("return ran"), "0");
    Ship();
    branch->RunScript(String("ran = ran + 1"));
    EXPECT_EQ(Lua("return ran"), "1");
    branch->RunScript(String("\x1bLua"));  // compiled chunks never load
    EXPECT_EQ(Lua("return ran"), "1");
}

TEST_F(DialogInstanceTest, TheHooksAnswerForTheInstance) {
    ASSERT_NE(Subtitle::spDialogInstanceShowsSubtitles, nullptr);
    ASSERT_NE(LineChoreInst::spCurrentLegacyDialogInstanceID, nullptr);
    const int id = Manager().RunDialog(mhResource, String("Intro"), String());
    EXPECT_EQ(Subtitle::spDialogInstanceShowsSubtitles(id), 1);
    Manager().GetDialogInstance(id)->SetShowSubtitles(false);
    EXPECT_EQ(Subtitle::spDialogInstanceShowsSubtitles(id), 0);
    EXPECT_EQ(Subtitle::spDialogInstanceShowsSubtitles(id + 1), -1);

    // A line chore made for it reads its id.
    EXPECT_EQ(LineChoreInst::spCurrentLegacyDialogInstanceID(), -1);
    Manager().miBGChoreInstanceID = id;
    EXPECT_EQ(LineChoreInst::spCurrentLegacyDialogInstanceID(), id);
    Manager().miBGChoreInstanceID = -1;

    // Style idles ask for the one running dialog: none while it waits for its frame, then this one.
    EXPECT_EQ(Style::GetCurrentSingleDialogInstanceID(), -1);
    Manager().PeriodicCall();
    EXPECT_EQ(Style::GetCurrentSingleDialogInstanceID(), id);
}

using DialogUITest = LegacyRuntimeTest;

TEST_F(DialogUITest, ThreeListsReplaceAndSixAppend) {
    ASSERT_EQ(
        Lua("log = {} function f(id) log[#log + 1] = 'f' .. id end "
            "function a(id) log[#log + 1] = 'a' .. id end function b(id) log[#log + 1] = 'b' .. id end"),
        "nil");
    DialogUI& ui = DialogUI::msDialogUI;
    ui.SetCallback(DialogUI::eItemBegin, String("f"));
    ui.SetCallback(DialogUI::eItemBegin, String("f"));
    ui.SetCallback(DialogUI::eDlgBegin, String("a"));
    ui.SetCallback(DialogUI::eDlgBegin, String("b"));
    EXPECT_EQ(ui.DoItemBeginCallback(3), 2);
    EXPECT_EQ(ui.DoDlgBeginCallback(4), 1);
    EXPECT_EQ(ui.DoBranchEndCallback(5), 0);
    EXPECT_EQ(Lua("return table.concat(log, ',')"), "f3,f3,b4");

    // The test callback and the free functions pass their values as text.
    ASSERT_EQ(Lua("seen = {} function t(x, y) seen[#seen + 1] = x .. '|' .. y end "
                  "function v(x) seen[#seen + 1] = type(x) .. ':' .. x end"),
              "nil");
    EXPECT_FALSE(ui.DoDlgTestCallback(String("p"), String("q")));
    ui.SetDialogTestCallback(String("t"));
    EXPECT_TRUE(ui.DoDlgTestCallback(String("p"), String("q")));
    int reference = 0;
    EXPECT_FALSE(DoDlgCallback(reference, 5));
    SetLuaCallback(String("v"), reference, String("test"));
    EXPECT_TRUE(DoDlgCallback(reference, 5));
    ScriptManager::UnReferenceFunction(reference);
    EXPECT_EQ(Lua("return table.concat(seen, ',')"), "p|q,string:5");
}

TEST_F(DialogUITest, TimedTextsAreFoundEndedAndSwept) {
    DialogUI& ui = DialogUI::msDialogUI;
    auto* first = new TimedText(7, Ptr<DialogExchange>());
    auto* second = new TimedText(7, Ptr<DialogExchange>());
    auto* other = new TimedText(8, Ptr<DialogExchange>());
    ui.AddTimedText(first);
    ui.AddTimedText(second);
    ui.AddTimedText(other);
    EXPECT_EQ(ui.FindTimedText(7).get(), first);
    EXPECT_EQ(ui.FindTimedText(9).get(), nullptr);
    ui.EndUI(7);
    first->PeriodicCall();
    second->PeriodicCall();
    EXPECT_TRUE(first->mbFinished && second->mbFinished);
    EXPECT_FALSE(other->mbFinished);
    ui.PeriodicCall();
    ASSERT_EQ(ui.mTimedTexts.size(), 1u);
    EXPECT_EQ(ui.mTimedTexts[0], other);
}

TEST_F(DialogUITest, ARestartedScriptRuntimeStartsWithEmptyLists) {
    ASSERT_EQ(Lua("function f(id) end"), "nil");
    DialogUI& ui = DialogUI::msDialogUI;
    for (int list = 0; list < DialogUI::kNumCallbackLists; ++list)
        ASSERT_TRUE(ui.SetCallback(static_cast<DialogUI::CallbackList>(list), String("f"))) << list;
    ui.SetDialogTestCallback(String("f"));
    ScriptManager::Shutdown();
    ScriptManager::Initialize(false, false);
    L = ScriptManager::GetState();
    for (int list = 0; list < DialogUI::kNumCallbackLists; ++list) {
        int32_t id = 1;
        EXPECT_EQ(ui.GetCallbacks(static_cast<DialogUI::CallbackList>(list))
                      .Call(&id, MetaClassDescription_Typed<int32_t>::GetMetaClassDescription()),
                  0)
            << list;
    }
    EXPECT_EQ(ui.miDlgTestCallbackRef, 0);
}

TEST_F(DialogUITest, TheModuleDefaults) {
    PropertySet dialog;
    Dialog::FillModuleDefaults(dialog);
    EXPECT_EQ(dialog.GetNumKeys(false), 3);
    String name;
    EXPECT_TRUE(dialog.GetKeyValue<String>(Symbol("Dialog Name"), name));
    EXPECT_EQ(Str(name), "default");
    EXPECT_NE(dialog.GetKeyValuePtr<Handle<DialogResource>>(Symbol("Dialog Resource")), nullptr);

    // A stored file holding only the name gains the other two keys and keeps its name.
    PropertySet stored;
    stored.SetKeyValue<String>(Symbol("Dialog Name"), String("kept"));
    EXPECT_TRUE(stored.ImportNewKeysAndUpdateTypes(dialog));
    EXPECT_EQ(stored.GetNumKeys(false), 3);
    EXPECT_TRUE(stored.GetKeyValue<String>(Symbol("Dialog Name"), name));
    EXPECT_EQ(Str(name), "kept");

    PropertySet choice;
    DialogUI::FillModuleDefaults(choice);
    EXPECT_EQ(choice.GetNumKeys(false), 3);
    const Handle<Font>* font =
        choice.GetKeyValuePtr<Handle<Font>>(Symbol("Text Font"), PropertySet::eSearchOwn);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->GetHandleObjectInfo(), nullptr) << "no font named";
    EXPECT_NE(AgentModules::spDialogPropsWriter, nullptr);
    EXPECT_NE(AgentModules::spDialogUIPropsWriter, nullptr);
}

}  // namespace
