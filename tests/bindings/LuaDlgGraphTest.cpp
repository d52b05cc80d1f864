// The node-graph dialog functions that walk, evaluate and read a dialog without running it, and the edit
// functions that change nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BindingWorld.h"
#include "dialog/DlgCondition.h"
#include "dialog/DlgNodeChoices.h"
#include "dialog/DlgNodeControl.h"
#include "dialog/DlgNodeExchange.h"
#include "dialog/DlgNodeJump.h"
#include "dialog/DlgNodeConditional.h"
#include "dialog/DlgNodePlaying.h"
#include "dialog/DlgNodeSequence.h"
#include "dialog/runtime/DlgInstance.h"
#include "dialog/runtime/DlgNodeInstanceConditional.h"
#include "dialog/runtime/DlgNodeInstanceSequence.h"

namespace {

// "talk": start (1) -> exchange "hello" (2) -> wait (3) -> jump (4, to "aside", and back).
// A choices node "menu" (10): pre-choice 11 -> logic "aside" 12, post-choice 13 -> logic 14, choices 15 -> exchange
// 16, 17 -> logic 18, and 19 with an empty chain. Folders "main" (its chain at 1), "cut" (at 10) and
// "side" (at 12).
class LuaDlgGraphTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mWorld.Start());
        ASSERT_TRUE(mWorld.StartDialogs());
        mWorld.TakeReports();
        mDlg = BindingWorld::MakeDialog("talk");
        auto* start = BindingWorld::AddDlgNode<DlgNodeStart>(mDlg, 1, "start");
        mHello = BindingWorld::AddDlgNode<DlgNodeExchange>(mDlg, 2, "hello");
        auto* wait = BindingWorld::AddDlgNode<DlgNodeWait>(mDlg, 3, "wait");
        mJump = BindingWorld::AddDlgNode<DlgNodeJump>(mDlg, 4, "jump");
        mJump->mJumpToName = Symbol("aside");
        mJump->mJumpBehavior = DlgNodeJump::eJumpExecuteAndReturn;
        BindingWorld::ChainDlgNodes({start, mHello, wait, mJump});

        mMenu = BindingWorld::AddDlgNode<DlgNodeChoices>(mDlg, 10, "menu");
        BindingWorld::AddDlgChild<DlgChoicesChildPre>(mMenu->mPreChoice, mMenu, 11,
                                                      BindingWorld::AddDlgNode<DlgNodeLogic>(mDlg, 12, "aside"));
        BindingWorld::AddDlgChild<DlgChoicesChildPost>(mMenu->mPostChoice, mMenu, 13,
                                                       BindingWorld::AddDlgNode<DlgNodeLogic>(mDlg, 14));
        mChoices[0] = BindingWorld::AddDlgChild<DlgChoice>(mMenu->mChoices, mMenu, 15,
                                                           BindingWorld::AddDlgNode<DlgNodeExchange>(mDlg, 16), "first");
        mChoices[1] = BindingWorld::AddDlgChild<DlgChoice>(mMenu->mChoices, mMenu, 17,
                                                           BindingWorld::AddDlgNode<DlgNodeLogic>(mDlg, 18));
        mChoices[2] = BindingWorld::AddDlgChild<DlgChoice>(mMenu->mChoices, mMenu, 19);
        const struct {
            const char* mpName;
            uint64_t mFirst;
        } folders[] = {{"main", 1}, {"cut", 10}, {"side", 12}};
        for (const auto& f : folders) {
            Ptr<DlgFolder> folder = mDlg->CreateFolder(Symbol(f.mpName), DlgObjID::msNULL, true);
            auto* head = new DlgFolderChild();
            head->mDlgObjID.Generate();
            head->AssignLink(BindingWorld::DlgID(f.mFirst));
            folder->AddChild(head);
        }
        mDlg->UpdateChildLookupMap();
    }
    void TearDown() override { mWorld.Stop(); }
    std::string Eval(const std::string& chunk) { return mWorld.Eval(chunk); }
    // Hides the choices: each needs an exit node downstream, and none has one.
    void HideChoices() {
        for (DlgChoice* choice : mChoices)
            choice->mVisCond.mDownstreamVisCond.mNodeTypeFlags = 1 << (DlgConstants::eNodeExit - 1);
    }
    // A line of the current database with these flags.
    LanguageRes& Line(uint32_t id, const char* text, const char* prefix, int32_t flags) {
        if (mpDB == nullptr) mpDB = &mWorld.MakeLanguageDB(1);
        LanguageRes& line = BindingWorld::CurrentLine(*mpDB, id, text, prefix);
        line.mFlags.mFlags = flags;
        return line;
    }
    static void AddLine(DlgNodeExchange* exchange, int entry, uint32_t line) {
        exchange->GetLineCollection()->mLines[entry].mLangResProxy.mID = line;
        exchange->mEntries.Push_Back(DlgNodeExchange::Entry{entry, DlgNodeExchange::eLine});
    }

    BindingWorld mWorld;
    Dlg* mDlg = nullptr;
    DlgNodeExchange* mHello = nullptr;
    DlgNodeJump* mJump = nullptr;
    DlgNodeChoices* mMenu = nullptr;
    DlgChoice* mChoices[3] = {};
    LanguageDB* mpDB = nullptr;
};

// Each step's "NodeID", or "nil".
TEST_F(LuaDlgGraphTest, StepsFollowTheLinksOfNodesAndChildren) {
    const struct {
        const char* mpCall;
        const char* mpFound;
    } cases[] = {
        {"DlgNodeGetNextNode('talk', 'start')", "dlg_id: 2"},
        {"DlgNodeGetNextNode('talk', 'jump')", "nil"},          // the end of the chain
        {"DlgNodeGetNextNode('talk', 'first')", "dlg_id: 16"},  // a child: its chain, not its parent
        {"DlgNodeGetNextNode('talk', 'dlg_id: 19')", "nil"},    // an empty chain
        {"DlgNodeGetPrevNode('talk', 'hello')", "dlg_id: 1"},
        {"DlgNodeGetPrevNode('talk', 'dlg_id: 16')", "dlg_id: 15"},  // the child heading the chain
        {"DlgNodeGetPrevNode('talk', 'start')", "nil"},
        {"DlgNodeGetPrevNode('talk', 'first')", "nil"},
        {"DlgNodeGetParentNode('talk', 'first')", "dlg_id: 10"},
        {"DlgNodeGetParentNode('talk', 'hello')", "nil"},
        {"DlgNodeGetJumpTarget('talk', 'jump')", "dlg_id: 12"},
        {"DlgNodeGetJumpTarget('talk', 'hello')", "nil"},
        {"DlgNodeGetNextNode('nodialog', 'start')", "nil"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Eval(std::string("local t = ") + c.mpCall + " return t and t.NodeID or 'nil'"), c.mpFound)
            << c.mpCall;
    }
    // A jump into another dialog names the node there, with that dialog.
    Handle<Dlg> other = BindingWorld::MakeResource<Dlg>("other.dlog");
    other->mName = "other";
    BindingWorld::AddDlgNode<DlgNodeLogic>(other.GetObject(), 50, "aside");
    mJump->mhJumpToDlg = other;
    EXPECT_EQ(Eval("local t = DlgNodeGetJumpTarget('talk', 'jump') "
                   "return t.NodeID, rawequal(t.Dlog, DlgFindNode('other', 'aside').Dlog)"),
              "dlg_id: 50, true");
    EXPECT_EQ(mWorld.TakeReports(), (std::vector<BindingReport>{}));
}

TEST_F(LuaDlgGraphTest, ChildNodesAreKeyedPreAndPostChoiceAndNumberedAndCanBeOnlyTheVisible) {
    const char* list =
        "local t = DlgNodeGetChildNodes('talk', 'menu', ...) if not t then return 'nil' end "
        "local s = (t.PreChoice and t.PreChoice.NodeID or '-') .. ' ' .. (t.PostChoice and t.PostChoice.NodeID or '-') "
        "for i, c in ipairs(t) do s = s .. ' ' .. i .. '=' .. c.NodeID end return s";
    auto listed = [&](const char* arguments) {
        return Eval(std::string("return (function(...) ") + list + " end)(" + arguments + ")");
    };
    const std::string all = "dlg_id: 11 dlg_id: 13 1=dlg_id: 15 2=dlg_id: 17 3=dlg_id: 19";
    EXPECT_EQ(listed(""), all);
    EXPECT_EQ(listed("true"), all);
    HideChoices();
    EXPECT_EQ(listed("true"), "dlg_id: 11 dlg_id: 13");
    EXPECT_EQ(listed("true, 'x'"), all) << "the flag counts only as the third of exactly three arguments";
    EXPECT_EQ(Eval("return DlgNodeGetChildNodes('talk', 'hello'), DlgNodeGetChildNodes('talk', 'first')"), "nil, nil");
    // Visibility of single objects: a hidden choice, a shown one, a folder's child (no parent node).
    EXPECT_EQ(Eval("return DlgIsObjVisible('talk', 'first'), DlgIsObjVisible('talk', 'menu'), "
                   "DlgIsObjVisible('talk', 'dlg_id: 11'), DlgIsObjVisible('talk', 'missing')"),
              "false, true, true, false");
}

TEST_F(LuaDlgGraphTest, ChainHeadsLeaveOutTheCutFolderUnlessItIsNamed) {
    EXPECT_EQ(Eval("return DlgGetChainHeadNodes('talk')"), "{dlg_id: 1, dlg_id: 12}");
    EXPECT_EQ(Eval("return DlgGetChainHeadNodes('talk', 'cut')"), "{dlg_id: 10}");
    EXPECT_EQ(Eval("return DlgGetChainHeadNodes('talk', 'nowhere')"), "{}");
    EXPECT_EQ(Eval("return DlgGetChainHeadNodes('nodialog')"), "");
    EXPECT_EQ(Eval("return DlgCollectAllNodesInChain('talk', 'start')"), "nil");
}

TEST_F(LuaDlgGraphTest, EvaluationsFindTheFirstNodeOfTheKindsAndCollectAllOfOne) {
    const struct {
        const char* mpCall;
        const char* mpFound;
    } cases[] = {
        {"DlgEvaluateToNodeMultiType('talk', 'start')", "nil"},  // no kinds
        {"DlgEvaluateToNodeMultiType('talk', 'start', 'Exchange')", "dlg_id: 2"},
        {"DlgEvaluateToNodeMultiType('talk', 'start', 'exchange')", "dlg_id: 2"},
        {"DlgEvaluateToNodeMultiType('talk', 'start', 'wait', 'exchange')", "dlg_id: 2"},
        {"DlgEvaluateToNodeMultiType('talk', 'start', 'bogus')", "nil"},
        {"DlgEvaluateToNode('talk', 'start', 'WAIT')", "dlg_id: 3"},
        {"DlgEvaluateToNode('talk', 'first', 'exchange')", "dlg_id: 16"},  // a child: through it
        {"DlgEvaluateToNode('talk', 'missing', 'exchange')", "nil"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Eval(std::string("local t = ") + c.mpCall + " return t and t.NodeID or 'nil'"), c.mpFound)
            << c.mpCall;
    const char* collect = "local t = DlgCollectNodesOfType('talk', ...) if not t then return 'nil' end "
                          "local s = {} for i, n in ipairs(t) do s[i] = n.NodeID end return table.concat(s, ',')";
    auto collected = [&](const char* arguments) {
        return Eval(std::string("return (function(...) ") + collect + " end)(" + arguments + ")");
    };
    EXPECT_EQ(collected("'start', 'wait'"), "dlg_id: 3");
    EXPECT_EQ(collected("'first', 'exchange'"), "dlg_id: 16");
    EXPECT_EQ(collected("'start', 'bogus'"), "nil");
    EXPECT_EQ(collected("'start', 'choices'"), "nil");
}

TEST_F(LuaDlgGraphTest, LeadsToUnplayedNodeUntilTheNodeHasRun) {
    EXPECT_EQ(Eval("return DlgObjectLeadsToUnplayedNode('exchange', 'talk', 'start'), "
                   "DlgObjectLeadsToUnplayedNode('exchange', 'talk', 'start', -1), "
                   "DlgObjectLeadsToUnplayedNode('bogus', 'talk', 'start'), "
                   "DlgObjectLeadsToUnplayedNode('exchange', 'talk', 'missing')"),
              "true, false, false, false");
    // The run plays the exchange (it has nothing to play: it finishes at once) and waits in the wait node.
    Eval("run = DlgRun('talk', 'start')");
    for (int i = 0; i < 3; ++i) mWorld.StepFrame(0.1f);
    EXPECT_EQ(Eval("return DlgObjectLeadsToUnplayedNode('exchange', 'talk', 'start')"), "false");
    // No such run or choice: a report without a channel.
    EXPECT_EQ(Eval("return DlgChoiceLeadsToUnplayedNode('exchange', run, 77)"), "false");
    EXPECT_EQ(mWorld.TakeReports(), (std::vector<BindingReport>{{0, ""}}));
}

TEST_F(LuaDlgGraphTest, ExchangeLinesAreSelectedByTheirVoicedAndSilentFlags) {
    Line(61, "[x] Hi", "BOB", 8 | 16);  // voiced and silent
    AddLine(mHello, 1, 61);
    auto* many = BindingWorld::AddDlgNode<DlgNodeExchange>(mDlg, 30, "many");
    Line(62, "one", "zed", 8);
    Line(63, "two", "Amy", 8 | 1);
    Line(64, "three", "", 0);  // not voiced
    Line(65, "four", "zed", 8);
    for (uint32_t line : {62u, 63u, 64u, 65u}) AddLine(many, static_cast<int>(line), line);
    auto* notes = BindingWorld::AddDlgNode<DlgNodeExchange>(mDlg, 31, "notes");
    notes->mEntries.Push_Back(DlgNodeExchange::Entry{1, DlgNodeExchange::eNote});

    const struct {
        const char* mpCall;
        const char* mpResult;
    } cases[] = {
        {"DlgGetExchangeNodeText('talk', 'hello')", "nil"},
        {"DlgGetExchangeNodeText('talk', 'hello', true)", "{[x] Hi}"},
        {"DlgGetExchangeNodeTextIDs('talk', 'hello', true)", "{61}"},
        {"DlgGetExchangeNodeSpeakers('talk', 'hello')", "nil"},
        {"DlgGetExchangeNodeSpeakerNames('talk', 'hello')", "{BOB}"},
        {"DlgGetExchangeNodeText('talk', 'many')", "{one, two, four}"},
        {"DlgGetExchangeNodeTextIDs('talk', 'many')", "{62, 63, 65}"},
        {"DlgGetExchangeNodeSpeakers('talk', 'many')", "{zed, Amy, zed}"},
        {"DlgGetExchangeNodeSpeakerNames('talk', 'many')", "{, Amy, zed}"},  // sorted, distinct
        {"DlgGetExchangeNodeText('talk', 'notes')", "nil"},
        {"DlgGetExchangeNodeText('talk', 'first')", ""},  // a child: no value
        {"DlgGetExchangeNodeText('talk', 'start')", ""},
        {"DlgGetExchangeNodeSpeakerNames('talk', 'start')", "{}"},
        {"DlgGetExchangeNodeSpeakerNames('nodialog', 'many')", "{}"},
    };
    for (const auto& c : cases) EXPECT_EQ(Eval(std::string("return ") + c.mpCall), c.mpResult) << c.mpCall;
}

TEST_F(LuaDlgGraphTest, NodeContentByKind) {
    Line(70, "A sign", "", 0);
    auto* text = BindingWorld::AddDlgNode<DlgNodeText>(mDlg, 40, "sign");
    text->mLangResProxy.mID = 70;
    Chore* chore = BindingWorld::MakeResource<Chore>("talking.chore").GetObject();
    chore->mName = "talking.chore";
    mHello->mhChore = chore->GetHandle();
    auto* indexed = BindingWorld::AddDlgNode<DlgNodeStart>(mDlg, 41, "indexed");
    indexed->mDlgObjectProps.GetProps(DlgObjectProps::eProductionProps)->SetKeyValue<int32_t>(
        DlgConstants::strPPOutputIndex, 3);

    const struct {
        const char* mpCall;
        const char* mpResult;
    } cases[] = {
        {"DlgGetTextNodeText('talk', 'sign')", "A sign"},
        {"DlgGetTextNodeText('talk', 'hello')", ""},
        {"DlgExchangeGetChore('talk', 'hello')", "talking.chore"},
        {"DlgExchangeGetChore('talk', 'dlg_id: 16')", "nil"},
        {"DlgStartGetOutputIndex('talk', 'start')", "10000"},
        {"DlgStartGetOutputIndex('talk', 'indexed')", "3"},
        {"DlgStartGetOutputIndex('talk', 'hello')", "-1"},
        {"DlgGetJumpBehavior('talk', 'jump')", "JumpAndReturn"},
        {"DlgGetJumpBehavior('talk', 'hello')", "nil"},
        {"DlgGetNodeName('talk', 'hello')", "?anonymous?"},
        {"DlgGetNodeName('talk', 'first')", "?anonymous?"},
        {"DlgGetNodeName('talk', 'missing')", "?anonymous?"},
        {"DlgGetActorAgentNames('talk')", "{}"},
        {"DlgGetActorAgentNames('nodialog')", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Eval(std::string("return ") + c.mpCall), c.mpResult) << c.mpCall;
}

TEST_F(LuaDlgGraphTest, UserPropertiesAreReadWithTheirParentsAndTestedAsOwn) {
    Handle<PropertySet> moods = BindingWorld::MakePropertySet("moods.prop");
    BindingWorld::SetOf(moods)->SetKeyValue<String>(Symbol("Mood"), String("calm"));
    PropertySet* props = mHello->mDlgObjectProps.GetProps(DlgObjectProps::eUserProps);
    props->AddParent(moods);
    props->SetKeyValue<int32_t>(Symbol("Own"), 4);
    EXPECT_EQ(Eval("return DlgGetObjUserPropsValue('talk', 'hello', 'Mood'), DlgUserPropIsLocal('talk', 'hello', 'Mood')"),
              "calm, false");
    EXPECT_EQ(Eval("return DlgGetObjUserPropsValue('talk', 'hello', 'Own'), DlgUserPropIsLocal('talk', 'hello', 'Own')"),
              "4, true");
    EXPECT_EQ(Eval("return DlgGetObjUserPropsValue('talk', 'hello', 'Nothing')"), "nil");
    // An object without user properties: no value; the own-key test makes the empty set.
    EXPECT_FALSE(mJump->mDlgObjectProps.HasProps(DlgObjectProps::eUserProps));
    EXPECT_EQ(Eval("return DlgGetObjUserPropsValue('talk', 'jump', 'Mood')"), "");
    EXPECT_EQ(Eval("return DlgUserPropIsLocal('talk', 'jump', 'Mood')"), "false");
    EXPECT_NE(static_cast<const DlgObjectProps&>(mJump->mDlgObjectProps).PropsByType(DlgObjectProps::eUserProps),
              nullptr);
    EXPECT_EQ(Eval("return DlgSetObjUserPropsValue('talk', 'hello', 'Mood', 'angry'), "
                   "DlgGetObjUserPropsValue('talk', 'hello', 'Mood')"),
              "false, calm");
}

TEST_F(LuaDlgGraphTest, TheExchangeRemapTakesEvenPairsAndTheLastOfAKey) {
    Eval("DlgSetExchangeChoreAgentRemap('x', 'y', 'x', 'z', 'a', 'b')");
    Map<String, String> expected;
    expected[String("x")] = String("z");
    expected[String("a")] = String("b");
    EXPECT_EQ(DlgNodeExchange::GetAgentRemap(), expected);
    Eval("DlgSetExchangeChoreAgentRemap('x', 'y', 'x')");
    EXPECT_TRUE(DlgNodeExchange::GetAgentRemap().empty());
    Eval("DlgSetExchangeChoreAgentRemap('x', 'y') DlgClearExchangeChoreAgentRemap()");
    EXPECT_TRUE(DlgNodeExchange::GetAgentRemap().empty());
}

TEST_F(LuaDlgGraphTest, ChoiceDisplayPropsListVisibleChoicesThatLeadSomewhere) {
    Line(80, "Go on", "", 0);
    mChoices[0]->mDlgObjectProps.GetProps(DlgObjectProps::eUserProps)
        ->SetKeyValue<LanguageResProxy>(Symbol("Choice Display Text"), LanguageResProxy(80));
    EXPECT_EQ(Eval("local t = DlgChoicesGetDisplayProps('talk', 'menu') "
                   "return t['dlg_id: 15']['Choice Display Text'], t['dlg_id: 17']['Choice Display Text']"),
              "Go on, nil");
    EXPECT_EQ(Eval("local t = DlgChoicesGetDisplayProps('talk', 'menu') local keys = {} "
                   "for k, v in pairs(t) do keys[#keys + 1] = k .. '=' .. type(v) end table.sort(keys) "
                   "return table.concat(keys, ',')"),
              "dlg_id: 15=table,dlg_id: 17=table");
    EXPECT_EQ(Eval("return DlgChoicesGetDisplayProps('talk', 'first'), DlgChoicesGetDisplayProps('talk', 'start')"),
              "nil, nil");
    HideChoices();
    EXPECT_EQ(Eval("return DlgChoicesGetDisplayProps('talk', 'menu')"), "nil");
}

TEST_F(LuaDlgGraphTest, EditsChangeNothingButTheScriptNodeBlockingDefault) {
    const int nodes = mDlg->mNodes.GetSize();
    const struct {
        const char* mpCall;
        const char* mpResult;
    } cases[] = {
        {"DlgSetNodeName('talk', 'hello', 'a')", "false"},
        {"DlgAddNode('talk', 'a', 'b', 'c')", "nil"},
        {"DlgInsertNode('talk', 'hello', 'exchange')", "nil"},
        {"DlgTextNodeSetText('talk', 'hello', 'text')", "nil"},
        {"DlgSetChore('talk', 'hello', 'talking')", "false"},
        {"DlgNodeSetIntRuleVisibility('talk', 'hello', 'a', 'b', 3)", "false"},
        {"DlgForceSequenceNodeConditional('talk', 'hello', true)", "false"},
        {"DlgSetNodeIdle('talk', 'hello', 1, 2)", "false"},
        {"DlgResetSequenceNodeElements(4711)", ""},
        {"DlgResetConditionNodeElements('x')", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Eval(std::string("return ") + c.mpCall), c.mpResult) << c.mpCall;
    EXPECT_EQ(mDlg->mNodes.GetSize(), nodes);
    EXPECT_EQ(mHello->mName, Symbol("hello"));
    EXPECT_EQ(Eval("return DlgFindNode('talk', 'a')"), "nil");

    DlgNodeScript before;
    Eval("DlgSetScriptNodeBlockingDefault(true)");
    DlgNodeScript after;
    EXPECT_FALSE(before.mbBlocking);
    EXPECT_TRUE(after.mbBlocking);
    Eval("DlgSetScriptNodeBlockingDefault()");
    EXPECT_FALSE(DlgNodeScript().mbBlocking);
}

// The resets act on the node a run stands at, each only on its own kind.
TEST_F(LuaDlgGraphTest, ResetsRebuildTheElementsOfTheSequenceOrConditionalARunStandsAt) {
    Chore* chore = BindingWorld::MakeResource<Chore>("long.chore").GetObject();
    chore->mName = "long.chore";
    chore->mLength = 100.0f;
    auto* conditional = BindingWorld::AddDlgNode<DlgNodeConditional>(mDlg, 50, "cond");
    auto* heard = BindingWorld::AddDlgNode<DlgNodeExchange>(mDlg, 51);
    heard->mhChore = chore->GetHandle();
    BindingWorld::AddDlgChild<DlgConditionalCase>(conditional->mCases, conditional, 52, heard);
    auto* sequence = BindingWorld::AddDlgNode<DlgNodeSequence>(mDlg, 53, "seq");
    auto* told = BindingWorld::AddDlgNode<DlgNodeExchange>(mDlg, 54);
    told->mhChore = chore->GetHandle();
    BindingWorld::AddDlgChild<DlgNodeSequence::Element>(sequence->mElements, sequence, 55, told);
    mDlg->UpdateChildLookupMap();
    Eval("atCase = DlgRun('talk', 'cond') atElement = DlgRun('talk', 'seq')");
    mWorld.StepFrame(0.1f);
    Ptr<DlgInstance> caseRun = DlgManager::GetManager()->FindDlg(std::stoi(Eval("return atCase")));
    Ptr<DlgInstance> elementRun = DlgManager::GetManager()->FindDlg(std::stoi(Eval("return atElement")));
    ASSERT_TRUE(caseRun && elementRun);
    EXPECT_EQ(Eval("return DlgGetCurrentNode(atCase), DlgGetCurrentNode(atElement)"), "dlg_id: 51, dlg_id: 54")
        << "the node the sequence or conditional plays, not the organizer";
    auto* atCase = dynamic_cast<DlgNodeInstanceConditional*>(caseRun->GetCurNodeInstance().get());
    auto* atElement = dynamic_cast<DlgNodeInstanceSequence*>(elementRun->GetCurNodeInstance().get());
    ASSERT_TRUE(atCase != nullptr && atElement != nullptr);
    ASSERT_EQ(atCase->mOptionInstances.size(), 1u);
    ASSERT_EQ(atElement->mElemInstances.size(), 1u);
    // The old instances are held, so new ones cannot take their place in memory.
    const Ptr<DlgConditionalCaseInstance> oldCase = atCase->mOptionInstances.begin()->second;
    const auto oldElement = atElement->mElemInstances[0];

    Eval("DlgResetSequenceNodeElements(atCase) DlgResetConditionNodeElements(atElement)");
    EXPECT_EQ(atCase->mOptionInstances.begin()->second.get(), oldCase.get()) << "another kind: nothing";
    EXPECT_EQ(atElement->mElemInstances[0].get(), oldElement.get());
    Eval("DlgResetConditionNodeElements(atCase + 0.9) DlgResetSequenceNodeElements(atElement)");
    ASSERT_EQ(atCase->mOptionInstances.size(), 1u);
    EXPECT_NE(atCase->mOptionInstances.begin()->second.get(), oldCase.get());
    ASSERT_EQ(atElement->mElemInstances.size(), 1u);
    EXPECT_NE(atElement->mElemInstances[0].get(), oldElement.get());
}

}  // namespace
