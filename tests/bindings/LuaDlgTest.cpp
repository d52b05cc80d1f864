// The node-graph dialog functions that run dialogs: the dialog object argument and node table, runs and
// waits, stops, the user table, choices, callbacks, preloads, and every function without a dialog manager.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BindingWorld.h"
#include "dialog/DlgCondition.h"
#include "dialog/DlgNodeChoices.h"
#include "dialog/DlgNodeControl.h"
#include "dialog/DlgNodeExchange.h"
#include "dialog/runtime/DlgEvent.h"
#include "dialog/runtime/DlgInstance.h"
#include "resource/preload/PreloadPackage.h"
#include "script/LuaFunctionRegistration.h"

extern LuaFunctionCollection gLuaCollectionLuaDlg;
extern LuaFunctionCollection gLuaCollectionLuaDlgNavigate;
extern LuaFunctionCollection gLuaCollectionLuaDlgContent;

namespace {

class LuaDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mWorld.Start());
        ASSERT_TRUE(mWorld.StartDialogs());
        mWorld.TakeReports();
        mDlg = BindingWorld::MakeDialog("talk");
        // A chore long enough that an exchange playing it keeps its run going.
        Chore* chore = BindingWorld::MakeResource<Chore>("long.chore").GetObject();
        chore->mName = "long.chore";
        chore->mLength = 100.0f;
        mLong = chore->GetHandle();
    }
    void TearDown() override { mWorld.Stop(); }

    // An exchange that plays the long chore.
    DlgNodeExchange* LongExchange(uint64_t id, const char* name = nullptr) {
        auto* node = BindingWorld::AddDlgNode<DlgNodeExchange>(mDlg, id, name);
        node->mhChore = mLong;
        return node;
    }
    std::string Eval(const std::string& chunk) { return mWorld.Eval(chunk); }

    BindingWorld mWorld;
    Dlg* mDlg = nullptr;
    Handle<Chore> mLong;
};

TEST_F(LuaDlgTest, TheObjectArgumentNamesANodeByIdTextNameOrSymbolAndANodeBeforeAChild) {
    BindingWorld::AddDlgNode<DlgNodeExchange>(mDlg, 123, "alpha");
    BindingWorld::AddDlgNode<DlgNodeLogic>(mDlg, 5);
    BindingWorld::AddDlgNode<DlgNodeLogic>(mDlg, 7, "123");
    BindingWorld::AddDlgNode<DlgNodeLogic>(mDlg, 18446744073709551615ull);
    BindingWorld::AddDlgNode<DlgNodeLogic>(mDlg, 9, "{01234567-89AB-CDEF-0123-456789ABCDEF}");
    auto* menu = BindingWorld::AddDlgNode<DlgNodeChoices>(mDlg, 40, "menu");
    auto* shared = BindingWorld::AddDlgNode<DlgNodeLogic>(mDlg, 41, "shared");
    BindingWorld::AddDlgChild<DlgChoice>(menu->mChoices, menu, 42, shared, "shared");
    BindingWorld::AddDlgChild<DlgChoice>(menu->mChoices, menu, 43, nullptr, "onlychild");
    mDlg->UpdateChildLookupMap();

    struct Case {
        const char* mpIdentifier;
        const char* mpFound;  // the "NodeID" of the table, or "nil"
    };
    const Case cases[] = {
        {"'dlg_id: 123'", "dlg_id: 123"},
        {"'123'", "dlg_id: 7"},  // digits alone are a name
        {"123", "dlg_id: 7"},
        {"'dlg_id: dlg_id: 5'", "dlg_id: 5"},  // every prefix is removed
        {"'alpha'", "dlg_id: 123"},
        {"'shared'", "dlg_id: 41"},  // a node before a child of the same name
        {"'onlychild'", "dlg_id: 43"},
        {"'dlg_id: 18446744073709551615'", "dlg_id: 18446744073709551615"},
        {"'{01234567-89AB-CDEF-0123-456789ABCDEF}'", "nil"},  // GUID text names nothing
        {"'DLG_ID: 123'", "nil"},
        {"'missing'", "nil"},
        {"{}", "nil"},
    };
    for (const Case& c : cases) {
        const std::string chunk = std::string("local t = DlgFindNode('talk', ") + c.mpIdentifier +
                                  ") return t and t.NodeID or 'nil'";
        EXPECT_EQ(Eval(chunk), c.mpFound) << c.mpIdentifier;
    }
    // The node table: both id keys, the dialog, the kind as a symbol; a child's kind is its own.
    EXPECT_EQ(Eval("local t = DlgFindNode('talk', 'alpha') return t['Node ID'], t.Type, t.Dlog ~= nil"),
              "dlg_id: 123, " + BindingWorld::SymbolText(Symbol("Exchange")) + ", true");
    EXPECT_EQ(Eval("return DlgFindNode('talk', 'onlychild').Type"), BindingWorld::SymbolText(Symbol("Choice")));
    EXPECT_EQ(Eval("return DlgRun('talk', '{01234567-89AB-CDEF-0123-456789ABCDEF}'), DlgRun('nodialog', 'alpha')"),
              "-1, -1");
    EXPECT_EQ(mWorld.TakeReports(), (std::vector<BindingReport>{}));
}

TEST_F(LuaDlgTest, RunsStartAtANodeOrAChildAndWaitsEndOnStopWithOrWithoutNotify) {
    LongExchange(10, "speak");
    auto* menu = BindingWorld::AddDlgNode<DlgNodeChoices>(mDlg, 20, "menu");
    auto* after = LongExchange(21);
    BindingWorld::AddDlgChild<DlgChoice>(menu->mChoices, menu, 22, after, "pick");
    mDlg->UpdateChildLookupMap();

    EXPECT_EQ(Eval("first = DlgRun('talk', 'speak') return first >= 1, DlgIsRunning(first)"), "true, true");
    EXPECT_EQ(Eval("fromChild = DlgRun('talk', 'pick') return fromChild > first, DlgIsRunning(fromChild)"),
              "true, true");
    mWorld.StepFrame(0.1f);
    EXPECT_EQ(Eval("return DlgGetCurrentNode(fromChild)"), "dlg_id: 21") << "the run went on into the choice's chain";

    // A missing node starts nothing and does not wait.
    ASSERT_EQ(mWorld.Run("DlgRunAndWait('talk', 'missing') missingReturned = true"), "");
    EXPECT_EQ(Eval("return missingReturned"), "true");

    // Threads waiting on runs resume when they are stopped, with notify and without.
    for (const char* stop : {"DlgStop(waitedOn)", "DlgStop(waitedOn, false)"}) {
        ASSERT_EQ(mWorld.Run("waitedOn = DlgRun('talk', 'speak') resumed = false DlgWait(waitedOn) resumed = true"), "");
        mWorld.StepFrame(0.1f);
        mWorld.StepFrame(0.1f);
        EXPECT_EQ(Eval("return resumed, DlgIsRunning(waitedOn)"), "false, true") << stop;
        Eval(stop);
        mWorld.StepFrame(0.1f);
        EXPECT_EQ(Eval("return resumed, DlgIsRunning(waitedOn), bindingRunError"), "true, false, nil") << stop;
    }
    // DlgRunAndWait waits for the run it starts.
    ASSERT_EQ(mWorld.Run("DlgRunAndWait('talk', 'speak') ranAndWaited = true"), "");
    mWorld.StepFrame(0.1f);
    EXPECT_EQ(Eval("return ranAndWaited"), "nil");
    DlgManager::GetManager()->StopAllDlgs();
    mWorld.StepFrame(0.1f);
    EXPECT_EQ(Eval("return ranAndWaited"), "true");
    EXPECT_EQ(Eval("return DlgWait(12345)"), "") << "no run: no wait, no result";
}

TEST_F(LuaDlgTest, ARunTellsItsNodeDialogControllerAndKeepsItsUserTable) {
    LongExchange(10, "speak");
    Eval("run = DlgRun('talk', 'speak')");
    mWorld.StepFrame(0.1f);
    EXPECT_EQ(Eval("return DlgGetCurrentNode(run), DlgGetCurrentDialog(run) ~= nil, "
                   "DlgGetCurPlaybackController(run) ~= nil"),
              "dlg_id: 10, true, true");
    EXPECT_EQ(Eval("DlgGetUserTable(run).mood = 'calm' return DlgGetUserTable(run).mood"), "calm");
    // Pausing pauses the node's controller; resuming plays it again.
    EXPECT_EQ(Eval("DlgPause(run) return ControllerIsPaused(DlgGetCurPlaybackController(run))"), "true");
    mWorld.StepFrame(0.5f);
    EXPECT_EQ(Eval("DlgResume(run) return ControllerIsPaused(DlgGetCurPlaybackController(run))"), "false");

    Eval("DlgStop(run)");
    EXPECT_EQ(Eval("return DlgGetCurrentNode(run), DlgGetCurrentDialog(run), DlgGetCurPlaybackController(run), "
                   "DlgGetUserTable(run), DlgIsRunning(run)"),
              "nil, nil, nil, nil, false");
}

TEST_F(LuaDlgTest, ChoicesAreListedByInputOrByTimeAndSelectedByInputId) {
    LanguageDB& db = mWorld.MakeLanguageDB(1);
    BindingWorld::CurrentLine(db, 55, "[smile] Hello {wave}").mFlags.mFlags = 8;
    BindingWorld::CurrentLine(db, 56, "Say hello");
    auto* start = BindingWorld::AddDlgNode<DlgNodeStart>(mDlg, 1, "start");
    auto* menu = BindingWorld::AddDlgNode<DlgNodeChoices>(mDlg, 2, "menu");
    // The run waits in an exchange while the choices are on offer.
    BindingWorld::ChainDlgNodes({start, menu, LongExchange(4)});
    auto* hello = LongExchange(3);
    hello->GetLineCollection()->mLines[1].mLangResProxy.mID = 55;
    hello->mEntries.Push_Back(DlgNodeExchange::Entry{1, DlgNodeExchange::eLine});
    // Input only, time only, both. (A choice with neither condition holds at once: the next pass takes it.)
    const bool inputs[] = {true, false, true};
    const bool times[] = {false, true, true};
    for (int i = 0; i < 3; ++i) {
        DlgNode* target = i == 0 ? static_cast<DlgNode*>(hello) : BindingWorld::AddDlgNode<DlgNodeLogic>(mDlg, 10 + i);
        auto* choice = BindingWorld::AddDlgChild<DlgChoice>(menu->mChoices, menu, 100 + i, target);
        if (inputs[i]) choice->AddCondition(new DlgConditionInput());
        if (i == 0)
            choice->mDlgObjectProps.GetProps(DlgObjectProps::eUserProps)
                ->SetKeyValue<LanguageResProxy>(Symbol("Choice Display Text"), LanguageResProxy(56));
        if (times[i]) {
            auto* time = new DlgConditionTime();
            time->mSeconds = 30.0f;
            choice->AddCondition(time);
        }
    }
    mDlg->UpdateChildLookupMap();

    Eval("run = DlgRun('talk', 'start')");
    mWorld.StepFrame(0.1f);
    const char* list =
        "local ids = {} for i, c in ipairs(DlgGetChoices(run, ...)) do ids[i] = c['Choice Object ID'] end return ids";
    EXPECT_EQ(Eval(std::string("return (function(...) ") + list + " end)()"), "{dlg_id: 100, dlg_id: 102}");
    EXPECT_EQ(Eval(std::string("return (function(...) ") + list + " end)(true)"), "{dlg_id: 101, dlg_id: 102}");
    EXPECT_EQ(Eval(std::string("return (function(...) ") + list + " end)(true, 'x')"), "{dlg_id: 100, dlg_id: 102}")
        << "the timed flag counts only as the second of exactly two arguments";
    EXPECT_EQ(Eval("local c = DlgGetChoices(run)[1] return c['First Line'], c.Dlog ~= nil, c.Total, c.Remaining, "
                   "c['Choice Display Text']"),
              "Hello, true, nil, nil, Say hello");
    EXPECT_EQ(Eval("return DlgGetChoices(run)[2]['Choice Display Text']"), "nil") << "only a choice's own key";
    EXPECT_EQ(Eval("local c = DlgGetChoices(run, true)[1] return c.Total, c.Remaining <= 30 and c.Remaining > 29"),
              "30, true");
    EXPECT_EQ(Eval("return #DlgGetChoices(4711)"), "0");

    // A choice id no offered choice has: a report without a channel, nothing taken.
    EXPECT_EQ(Eval("DlgSelectChoice(run, 99) return #DlgGetChoices(run)"), "2");
    EXPECT_EQ(mWorld.TakeReports(), (std::vector<BindingReport>{{0, ""}}));
    // The first choice's input: the run goes on into its chain.
    Eval("DlgSelectChoice(run, DlgGetChoices(run)[1]['Choice ID'])");
    for (int i = 0; i < 3; ++i) mWorld.StepFrame(0.1f);
    EXPECT_EQ(Eval("return DlgGetCurrentNode(run)"), "dlg_id: 3");
    EXPECT_EQ(mWorld.TakeReports(), (std::vector<BindingReport>{}));
}

TEST_F(LuaDlgTest, CallbacksGetTheRunAndNodeCallbacksTheirFourValues) {
    // The dialog's name would end the statement if callbacks were built as text.
    mDlg->mName = "x\", os.exit(), \"";
    auto* start = BindingWorld::AddDlgNode<DlgNodeStart>(mDlg, 1, "start");
    auto* say = BindingWorld::AddDlgNode<DlgNodeExchange>(mDlg, 2);
    BindingWorld::ChainDlgNodes({start, say});
    ASSERT_EQ(Eval("calls = {} "
                   "function F(...) calls[#calls + 1] = 'F' end "
                   "function G(name, id, run, count) calls[#calls + 1] = table.concat({'G', name, id, run, count}, '|') end "
                   "function Began(run) calls[#calls + 1] = 'begin ' .. run end "
                   "function Ended(run) calls[#calls + 1] = 'end ' .. run end "
                   "DlgSetCallbackNodeBegin('F', 'ALL') DlgSetCallbackNodeBegin('G', 'all') "
                   "DlgSetCallbackNodeEnd('F', 'no such kind') "
                   "DlgAddCallbackDialogBegin('Began') DlgAddCallbackDialogEnd('Ended')"),
              "");
    EXPECT_EQ(DlgCallbacks::luaCBDlgNodeBegin[DlgCallbacks::kKindAll], String("G")) << "a second call replaces";
    EXPECT_TRUE(DlgCallbacks::luaCBDlgNodeEnd.empty()) << "an unknown kind sets nothing";
    Eval("run = DlgRun('talk', 'start')");
    for (int i = 0; i < 3; ++i) mWorld.StepFrame(0.1f);
    const std::string run = Eval("return run");
    const std::string name = "x\", os.exit(), \"";
    EXPECT_EQ(Eval("return table.concat(calls, ';')"),
              "begin " + run + ";G|" + name + "|dlg_id: 1|" + run + "|0;G|" + name + "|dlg_id: 2|" + run +
                  "|0;end " + run);
}

TEST_F(LuaDlgTest, FlagAndStateFunctionsHandTheirArgumentsBack) {
    auto* start = BindingWorld::AddDlgNode<DlgNodeStart>(mDlg, 1, "start");
    Eval("DlgRun('talk', 'start')");
    mWorld.StepFrame(0.1f);
    PropertySet* state = DlgManager::GetAllDlgState().GetObject();
    ASSERT_NE(state, nullptr);
    Set<Symbol> keys;
    state->GetKeys(keys, false);
    EXPECT_FALSE(keys.empty()) << "the run counted its start node";
    (void)start;

    EXPECT_EQ(DlgManager::GetManager()->mBehaviorFlags, 0);
    EXPECT_EQ(Eval("return DlgSetBehaviorAllowEndlessLangAliasChain(1, 2)"), "1, 2");
    EXPECT_EQ(DlgManager::GetManager()->mBehaviorFlags, DlgManager::eBehaviorAllowEndlessLangAliasChain);
    EXPECT_EQ(Eval("return DlgClearRuntimeState(1, 2)"), "1, 2");
    keys.clear();
    state->GetKeys(keys, false);
    EXPECT_TRUE(keys.empty());
    EXPECT_EQ(Eval("return DlgSetTrace(1, 2)"), "");
}

TEST_F(LuaDlgTest, PreloadsRunAtOnceOrBehindTheLoadsAndReportWhatTheyLack) {
    BindingWorld::AddDlgNode<DlgNodeStart>(mDlg, 1, "start");
    // Without a preload package each way ends in one report when it runs (both handles are loaded: the
    // background action runs during the call).
    for (const char* call : {"DlgPreload('talk', 'start', 1, 0, 0, false, true)", "DlgPreload('talk', 'start', 1)",
                             "DlgPreload('talk', 'missing', 1, 0, 0, false, true)"}) {
        EXPECT_EQ(Eval(call), "") << call;
        EXPECT_EQ(mWorld.TakeReports(), (std::vector<BindingReport>{{0, ""}})) << call;
    }
    // With its package the start node is preloaded quietly; an empty dialog argument does nothing at all.
    Handle<PreloadPackage::RuntimeDataDialog> package =
        BindingWorld::MakeResource<PreloadPackage::RuntimeDataDialog>("talk.preloadpackagertd");
    mDlg->mPreloadData = package;
    for (const char* call : {"DlgPreload('talk', 'start', 1)", "DlgPreload('talk', 'start', 1, 2, 3, true, true)",
                             "DlgPreload(nil, 'start', 1)"}) {
        EXPECT_EQ(Eval(call), "") << call;
        EXPECT_EQ(mWorld.TakeReports(), (std::vector<BindingReport>{})) << call;
    }
    // A child is no start node.
    auto* menu = BindingWorld::AddDlgNode<DlgNodeChoices>(mDlg, 2);
    BindingWorld::AddDlgChild<DlgChoice>(menu->mChoices, menu, 3, nullptr, "pick");
    mDlg->UpdateChildLookupMap();
    Eval("DlgPreload('talk', 'pick', 1)");
    EXPECT_EQ(mWorld.TakeReports(), (std::vector<BindingReport>{{0, ""}}));
}

// The preload requests the start node's package makes: their batch offsets and delays.
std::vector<std::pair<int32_t, float>> sPreloadLoads;
void RecordPreloadBatch(PreloadPackage::Batch& batch) {
    for (const PreloadPackage::Request& request : batch.mRequests) sPreloadLoads.emplace_back(request.mBatchOffset, request.mDelay);
}
void SkipPreloadWait(PreloadPackage::Batch&) {}

TEST_F(LuaDlgTest, APreloadPassesTheLeadTimeAndTheBatchOffsetLessOne) {
    BindingWorld::AddDlgNode<DlgNodeStart>(mDlg, 1, "start");
    BindingWorld::AddDlgNode<DlgNodeStart>(mDlg, 2, "again");
    Handle<PreloadPackage::RuntimeDataDialog> package =
        BindingWorld::MakeResource<PreloadPackage::RuntimeDataDialog>("talk.preloadpackagertd");
    for (uint64_t node : {1, 2}) {
        auto* list = package->mDialogResourceVectors.Push_Back();
        list->mID = BindingWorld::DlgID(node);
        auto* resource = list->mVector.Push_Back();
        resource->mResourceKey.mResourceName = Symbol("talk_props.prop");
        resource->mResourceKey.mMetaClassDescriptionCrc =
            MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription()->mHash;
    }
    mDlg->mPreloadData = package;
    PreloadPackage::Services services;
    services.mpSubmitBatch = &RecordPreloadBatch;
    services.mpWaitBatch = &SkipPreloadWait;
    PreloadPackage::SetServices(services);
    sPreloadLoads.clear();

    Eval("DlgPreload('talk', 'start', 1.5)");            // background, offset 0
    Eval("DlgPreload('talk', 'again', 2, 0, 5, false, true)");  // at once, offset 5
    PreloadPackage::SetServices(PreloadPackage::Services());
    PreloadPackage::RuntimeDataDialog::sPreloadedStartNodeCache.clear();
    EXPECT_EQ(sPreloadLoads, (std::vector<std::pair<int32_t, float>>{{-1, 1.5f}, {4, 2.0f}}));
    EXPECT_EQ(mWorld.TakeReports(), (std::vector<BindingReport>{}));
}

TEST_F(LuaDlgTest, TheCollectionHoldsSeventyNineNames) {
    int count = 0;
    for (const LuaFunctionCollection* collection :
         {&gLuaCollectionLuaDlg, &gLuaCollectionLuaDlgNavigate, &gLuaCollectionLuaDlgContent})
        for (const LuaFunctionRegObject* record = collection->mpFirst; record; record = record->mpNext) ++count;
    EXPECT_EQ(count, 79);
}

// Without a manager (the system not enabled when the project script ended) nothing crashes and every
// function that needs one gives its neutral result; the console says so once.
TEST(LuaDlgWithoutManagerTest, EveryFunctionGivesItsNeutralResult) {
    BindingWorld world;
    ASSERT_TRUE(world.Start());
    Dlg* dlg = BindingWorld::MakeDialog("talk");
    BindingWorld::AddDlgNode<DlgNodeStart>(dlg, 1, "start");
    BindingWorld::AddDlgNode<DlgNodeChoices>(dlg, 2, "menu");
    const struct {
        const char* mpCall;
        const char* mpResult;
    } cases[] = {
        {"DlgRun('talk', 'start')", "-1"},
        {"DlgIsRunning(1)", "false"},
        {"DlgGetUserTable(1)", "nil"},
        {"#DlgGetChoices(1)", "0"},
        {"DlgGetCurrentNode(1)", "nil"},
        {"DlgEvaluateToNode('talk', 'start', 'all')", "nil"},
        {"DlgCollectNodesOfType('talk', 'start', 'start')", "nil"},
        {"DlgObjectLeadsToUnplayedNode('start', 'talk', 'start')", "false"},
        {"DlgChoicesGetDisplayProps('talk', 'menu')", "nil"},
        {"DlgSetBehaviorAllowEndlessLangAliasChain(1, 2)", "1, 2"},
        {"DlgIs20SystemEnabled()", "false"},
    };
    for (const auto& c : cases) EXPECT_EQ(world.Eval(std::string("return ") + c.mpCall), c.mpResult) << c.mpCall;
    // Every function with a few argument lists: no Lua error.
    for (const LuaFunctionCollection* collection :
         {&gLuaCollectionLuaDlg, &gLuaCollectionLuaDlgNavigate, &gLuaCollectionLuaDlgContent})
        for (const LuaFunctionRegObject* record = collection->mpFirst; record; record = record->mpNext) {
            if (std::string(record->mpName).find("Wait") != std::string::npos) continue;
            for (const char* arguments : {"", "'talk', 'start', 'exchange', 1", "1, 2, 3", "nil, {}, true"}) {
                const std::string call = std::string(record->mpName) + "(" + arguments + ")";
                EXPECT_EQ(world.Eval(call).rfind("error", 0), std::string::npos) << call;
            }
        }
    EXPECT_EQ(world.CountConsoleLines("node-graph dialog system was not enabled"), 1);
    world.Stop();
}

}  // namespace
