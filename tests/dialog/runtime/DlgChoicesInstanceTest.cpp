#include <lua.hpp>

#include <functional>
#include <string>

#include "DlgRunFixture.h"
#include "dialog/DlgCondition.h"
#include "dialog/DlgNodeCancelChoices.h"
#include "dialog/DlgNodeChoices.h"
#include "dialog/runtime/DlgNodeInstanceChoices.h"

namespace {

std::vector<int> sChoicesAvailable;
std::vector<int> sChoicesChanged;
void ChoicesAvailable(int id) { sChoicesAvailable.push_back(id); }
void ChoicesChanged(int id) { sChoicesChanged.push_back(id); }

// The run whose choices the script function "clearChoices" clears.
Ptr<DlgContext> sChoicesClearedRun;

}  // namespace

// A choices node "menu" after a start node: c1 leads to a logic node, c2 has an empty chain, c3 leads to a
// logic node but is invisible; each waits for input. The pre-choice leads to "before", the post-choice to
// "after".
class DlgChoicesInstanceTest : public DlgRunFixture {
protected:
    void SetUp() override {
        DlgRunFixture::SetUp();
        Ship();
        sChoicesAvailable.clear();
        sChoicesChanged.clear();
        DlgCallbacks::cbChoicesAvailable.AddCallbackBase(new FunctionImpl<void(int)>(&ChoicesAvailable));
        DlgCallbacks::cbChoicesChanged.AddCallbackBase(new FunctionImpl<void(int)>(&ChoicesChanged));
        mStart = AddNode<DlgNodeStart>("start");
        mMenu = AddNode<DlgNodeChoices>("menu");
        Chain({mStart, mMenu});
        AddNode<DlgNodeLogic>("one");
        AddNode<DlgNodeLogic>("three");
        AddNode<DlgNodeLogic>("before");
        AddNode<DlgNodeLogic>("after");
        mC1 = AddChoice(mMenu, "c1", "one");
        AddChoice(mMenu, "c2", nullptr);
        DlgChoice* c3 = AddChoice(mMenu, "c3", "three");
        c3->mVisCond.mScriptVisCond = "false";
        auto* pre = new DlgChoicesChildPre();
        pre->mDlgObjID = DlgObjID("pre");
        pre->AssignLink(DlgObjID("before"));
        mMenu->mPreChoice.AddChild(pre);
        auto* post = new DlgChoicesChildPost();
        post->mDlgObjID = DlgObjID("post");
        post->AssignLink(DlgObjID("after"));
        mMenu->mPostChoice.AddChild(post);
        mDlg->UpdateChildLookupMap();
    }
    void TearDown() override {
        sChoicesClearedRun = nullptr;
        // What the manager does when a run ends: offered choices hold their run's runtime set.
        for (const Ptr<DlgContext>& run : mRuns) DlgNodeInstanceChoices::OnInstanceEnding(run);
        mRuns.clear();
        DlgRunFixture::TearDown();
    }

    static DlgChoice* AddChoice(DlgNodeChoices* node, const char* id, const char* target, bool input = true) {
        auto* choice = new DlgChoice();
        choice->mDlgObjID = DlgObjID(id);
        if (target != nullptr) choice->AssignLink(DlgObjID(target));
        if (input) choice->AddCondition(new DlgConditionInput());
        EXPECT_TRUE(node->mChoices.AddChild(choice));
        return choice;
    }

    // Runs the node's instance in the run once; its status.
    static int Offer(DlgNode* node, const Ptr<DlgContext>& run) {
        Ptr<DlgNodeInstance> instance = node->CreateInstance(run, Handle<Dlg>());
        EXPECT_TRUE(instance);
        return instance ? instance->Update() : -1;
    }

    static std::vector<std::string> Offered(const Ptr<DlgContext>& run) {
        DlgNodeInstanceChoices::ChoiceArray choices;
        DlgNodeInstanceChoices::GetActiveChoices(run, choices);
        std::vector<std::string> ids;
        for (int i = 0; i < choices.GetSize(); ++i) {
            const DlgObjID id = choices[i]->mChoiceID;
            ids.push_back(id == DlgObjID("c1") ? "c1" : id == DlgObjID("c2") ? "c2" : id == DlgObjID("c3") ? "c3" : "?");
        }
        return ids;
    }

    static int InputOf(const Ptr<DlgContext>& run, int index) {
        DlgNodeInstanceChoices::ChoiceArray choices;
        DlgNodeInstanceChoices::GetActiveChoices(run, choices);
        int id = -1;
        if (index < choices.GetSize()) choices[index]->HasConditionInstanceInput(id);
        return id;
    }

    Ptr<DlgContext> Run(DlgContext::Mode mode = DlgContext::eModeRun) {
        mRuns.push_back(Root(mode));
        return mRuns.back();
    }

    std::vector<Ptr<DlgContext>> mRuns;
    DlgNodeStart* mStart = nullptr;
    DlgNodeChoices* mMenu = nullptr;
    DlgChoice* mC1 = nullptr;
};

TEST_F(DlgChoicesInstanceTest, OnlyVisibleChoicesThatLeadToAnActionAreOffered) {
    Ptr<DlgContext> run = Run();
    EXPECT_EQ(Offer(mMenu, run), DlgNodeInstance::eFinished);
    EXPECT_EQ(Offered(run), std::vector<std::string>{"c1"});
    EXPECT_EQ(sChoicesAvailable, std::vector<int>{run->GetID()});
    EXPECT_EQ(run->GetIDExecutionCount(mMenu->GetID()), 1);

    // Running the node again replaces its offer instead of adding to it.
    DlgNodeInstanceChoices::ChoiceArray before;
    DlgNodeInstanceChoices::GetActiveChoices(run, before);
    EXPECT_EQ(Offer(mMenu, run), DlgNodeInstance::eFinished);
    DlgNodeInstanceChoices::ChoiceArray after;
    DlgNodeInstanceChoices::GetActiveChoices(run, after);
    ASSERT_EQ(after.GetSize(), 1);
    EXPECT_NE(after[0].get(), before[0].get());
    EXPECT_EQ(sChoicesAvailable.size(), 2u);
}

TEST_F(DlgChoicesInstanceTest, ChoicesWithoutInputAreOfferedSilently) {
    mC1->Clear();
    auto* time = new DlgConditionTime();
    time->mSeconds = 60.0f;
    mC1->AddCondition(time);
    Ptr<DlgContext> run = Run();
    EXPECT_EQ(Offer(mMenu, run), DlgNodeInstance::eFinished);
    EXPECT_EQ(Offered(run), std::vector<std::string>{"c1"});
    EXPECT_TRUE(sChoicesAvailable.empty());
}

TEST_F(DlgChoicesInstanceTest, EvaluationsOfferNothingAndOnlyTheCountedOneCounts) {
    for (DlgContext::Mode mode : {DlgContext::eModeEvaluate, DlgContext::eModeEvaluateCounted}) {
        mState.Clear();
        Ptr<DlgContext> run = Run(mode);
        EXPECT_EQ(Offer(mMenu, run), DlgNodeInstance::eFinished);
        EXPECT_TRUE(Offered(run).empty());
        EXPECT_EQ(run->GetIDExecutionCount(mMenu->GetID()), mode == DlgContext::eModeEvaluateCounted ? 1 : 0);
    }
    EXPECT_TRUE(sChoicesAvailable.empty());
}

TEST_F(DlgChoicesInstanceTest, ATakenChoiceJumpsThroughTheVisibleSideChainsAndWithdrawsItsNode) {
    Ptr<DlgContext> run = Run();
    ASSERT_EQ(Offer(mMenu, run), DlgNodeInstance::eFinished);
    DlgNodeInstanceChoices::PeriodicCallPerInstance(run);
    EXPECT_EQ(run->GetEventQueue()->GetCount(), 0) << "nothing taken yet";
    EXPECT_EQ(Offered(run).size(), 1u);

    DlgConditionInstanceInput::SetSatisfied(InputOf(run, 0), true);
    DlgNodeInstanceChoices::PeriodicCallPerInstance(run);
    EXPECT_TRUE(Offered(run).empty());
    const DlgEvent* event = run->GetEventQueue()->GetFrontEvent();
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(run->GetEventQueue()->GetCount(), 1);
    EXPECT_EQ(event->mType, DlgEvent::eEventJump);
    EXPECT_EQ(event->mPriority, 500);
    auto* target = const_cast<PropertySet&>(event->mProps).GetKeyValuePtr<DlgObjID>(DlgEvent::msKeyJumpToNodeID);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(*target, DlgObjID("before"));
    auto* pending = const_cast<PropertySet&>(event->mProps)
                        .GetKeyValuePtr<DCArray<DlgStructs::DlgObjIDAndDlg>>(DlgEvent::msKeyJumpPendingNodeIDs);
    ASSERT_NE(pending, nullptr);
    ASSERT_EQ(pending->GetSize(), 2);
    EXPECT_EQ((*pending)[0].mID, DlgObjID("one"));
    EXPECT_EQ((*pending)[1].mID, DlgObjID("after"));
}

TEST_F(DlgChoicesInstanceTest, APassThatFoundNothingIsRepeatedOnceWhatItReadsChanges) {
    // Each change comes after two passes that took nothing; the next pass must take a choice.
    auto firstCondition = [](const Ptr<DlgContext>& run) {
        DlgNodeInstanceChoices::ChoiceArray choices;
        DlgNodeInstanceChoices::GetActiveChoices(run, choices);
        return choices[0]->mConditionInstances[0];
    };
    auto* open = AddNode<DlgNodeChoices>("open");
    AddChoice(open, "free", "one", false);
    mDlg->UpdateChildLookupMap();
    using Step = std::function<void(const Ptr<DlgContext>&)>;
    struct Case {
        const char* name;
        bool timed;   // c1 waits for a time condition of no seconds instead of input
        Step offered;  // after the offer, before the passes
        Step change;
    };
    const Case cases[] = {
        {"flag set", false, nullptr,
         [](const Ptr<DlgContext>& run) { DlgConditionInstanceInput::SetSatisfied(InputOf(run, 0), true); }},
        {"input activated", false,
         [&](const Ptr<DlgContext>& run) {
             firstCondition(run)->Activate(false);
             DlgConditionInstanceInput::SetSatisfied(InputOf(run, 0), true);
         },
         [&](const Ptr<DlgContext>& run) { firstCondition(run)->Activate(true); }},
        {"a choice without conditions offered", false, nullptr,
         [&](const Ptr<DlgContext>& run) { Offer(open, run); }},
        // A time condition's answer moves with the clock: a paused one that resumes holds again.
        {"time condition resumed", true,
         [](const Ptr<DlgContext>& run) { DlgNodeInstanceChoices::PauseActiveChoices(run, true); },
         [](const Ptr<DlgContext>& run) { DlgNodeInstanceChoices::PauseActiveChoices(run, false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.timed) {
            mC1->Clear();
            auto* time = new DlgConditionTime();
            time->mSeconds = 0.0f;
            mC1->AddCondition(time);
        }
        Ptr<DlgContext> run = Run();
        ASSERT_EQ(Offer(mMenu, run), DlgNodeInstance::eFinished);
        if (c.offered) c.offered(run);
        for (int pass = 0; pass < 2; ++pass) DlgNodeInstanceChoices::PeriodicCallPerInstance(run);
        ASSERT_EQ(run->GetEventQueue()->GetCount(), 0);
        c.change(run);
        DlgNodeInstanceChoices::PeriodicCallPerInstance(run);
        EXPECT_EQ(run->GetEventQueue()->GetCount(), 1);
    }
}

TEST_F(DlgChoicesInstanceTest, InvisibleSideChainsAreLeftOutAndAnEmptyPendingListIsNotStored) {
    mMenu->GetPreChoice()->mVisCond.mScriptVisCond = "false";
    mMenu->GetPostChoice()->ClearLink();
    Ptr<DlgContext> run = Run();
    ASSERT_EQ(Offer(mMenu, run), DlgNodeInstance::eFinished);
    DlgConditionInstanceInput::SetSatisfied(InputOf(run, 0), true);
    DlgNodeInstanceChoices::PeriodicCallPerInstance(run);
    const DlgEvent* event = run->GetEventQueue()->GetFrontEvent();
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(*const_cast<PropertySet&>(event->mProps).GetKeyValuePtr<DlgObjID>(DlgEvent::msKeyJumpToNodeID),
              DlgObjID("one"));
    EXPECT_FALSE(const_cast<PropertySet&>(event->mProps).ExistKey(DlgEvent::msKeyJumpPendingNodeIDs, false));
}

TEST_F(DlgChoicesInstanceTest, ACallbackThatClearsEveryChoiceMidPassIsSafe) {
    auto* second = AddNode<DlgNodeChoices>("second");
    AddChoice(second, "c1b", "one");
    mDlg->UpdateChildLookupMap();
    Ptr<DlgContext> run = Run();
    ASSERT_EQ(Offer(mMenu, run), DlgNodeInstance::eFinished);
    ASSERT_EQ(Offer(second, run), DlgNodeInstance::eFinished);
    ASSERT_EQ(Offered(run).size(), 2u);
    DlgConditionInstanceInput::SetSatisfied(InputOf(run, 0), true);
    DlgConditionInstanceInput::SetSatisfied(InputOf(run, 1), true);

    sChoicesClearedRun = run;
    lua_pushcfunction(L, [](lua_State*) {
        DlgNodeInstanceChoices::ClearAllInstChoices(sChoicesClearedRun);
        return 0;
    });
    lua_setglobal(L, "clearChoices");
    DlgCallbacks::SetNodeBeginLuaCallback(DlgCallbacks::kKindChoice, "clearChoices");
    DlgNodeInstanceChoices::PeriodicCallPerInstance(run);
    EXPECT_TRUE(Offered(run).empty());
    EXPECT_EQ(run->GetEventQueue()->GetCount(), 2) << "both taken choices jump";
    EXPECT_EQ(sChoicesChanged.size(), 2u);
}

TEST_F(DlgChoicesInstanceTest, CancellingFiresChoicesChangedEvenWithNothingOnOffer) {
    auto* cancel = AddNode<DlgNodeCancelChoices>("cancel");
    Ptr<DlgContext> run = Run();
    ASSERT_EQ(Offer(mMenu, run), DlgNodeInstance::eFinished);
    EXPECT_EQ(Offer(cancel, run), DlgNodeInstance::eFinished);
    EXPECT_TRUE(Offered(run).empty());
    EXPECT_EQ(Offer(cancel, run), DlgNodeInstance::eFinished);
    EXPECT_EQ(sChoicesChanged, (std::vector<int>{run->GetID(), run->GetID()}));
    EXPECT_TRUE(run->GetRuntimeProps()->ExistKey(DlgNodeInstanceChoices::msKeyActiveChoicesInstProps, false))
        << "the nested sets stay";

    DlgNodeInstanceChoices::OnInstanceEnding(run);
    EXPECT_FALSE(run->GetRuntimeProps()->ExistKey(DlgNodeInstanceChoices::msKeyActiveChoicesInstProps, false));
    EXPECT_FALSE(run->GetRuntimeProps()->ExistKey(DlgNodeInstanceChoices::msKeyPendingChoicesInstProps, false));
}

TEST_F(DlgChoicesInstanceTest, NodesAreListedInAscendingUnsignedIdOrder) {
    Symbol high;
    high.mCrc64 = 0x8000000000000001ull;
    Symbol low;
    low.mCrc64 = 0x0000000000000002ull;
    DlgNodeChoices* nodes[2];
    Symbol ids[2] = {high, low};
    const char* targets[2] = {"c-high", "c-low"};
    for (int i = 0; i < 2; ++i) {
        nodes[i] = new DlgNodeChoices();
        nodes[i]->mDlgObjID = DlgObjID(ids[i]);
        ASSERT_TRUE(mDlg->AddNode(nodes[i]));
        AddChoice(nodes[i], targets[i], "one");
    }
    mDlg->UpdateChildLookupMap();
    Ptr<DlgContext> run = Run();
    for (DlgNodeChoices* node : nodes) ASSERT_EQ(Offer(node, run), DlgNodeInstance::eFinished);
    DlgNodeInstanceChoices::ChoiceArray choices;
    DlgNodeInstanceChoices::GetActiveChoices(run, choices);
    ASSERT_EQ(choices.GetSize(), 2);
    EXPECT_EQ(choices[0]->mChoicesNodeID, DlgObjID(low));
    EXPECT_EQ(choices[1]->mChoicesNodeID, DlgObjID(high));
}

TEST_F(DlgChoicesInstanceTest, LeadsToUnplayedNodeLooksBehindVisibleChoicesAndCanSkipSeenNodes) {
    DlgExecutor executor;
    DlgNodeCriteria logic;
    logic.AddClassID(DlgConstants::eNodeLogic);
    Ptr<DlgContext> run = Run();
    EXPECT_FALSE(executor.LeadsToUnplayedNode(run, Handle<Dlg>(), logic, mStart->GetID(), 0, false));
    EXPECT_TRUE(executor.LeadsToUnplayedNode(run, Handle<Dlg>(), logic, mStart->GetID(), 1, false));
    // Starting at the choices node, it is seen already: skipping seen nodes looks no further.
    EXPECT_TRUE(executor.LeadsToUnplayedNode(run, Handle<Dlg>(), logic, mMenu->GetID(), 1, false));
    EXPECT_FALSE(executor.LeadsToUnplayedNode(run, Handle<Dlg>(), logic, mMenu->GetID(), 1, true));
    // Every visible child counts, the side chains too; the invisible choice's target does not.
    for (const char* played : {"one", "before"}) run->IncrementIDExecutionCount(DlgObjID(played));
    EXPECT_TRUE(executor.LeadsToUnplayedNode(run, Handle<Dlg>(), logic, mStart->GetID(), 1, false));
    run->IncrementIDExecutionCount(DlgObjID("after"));
    EXPECT_FALSE(executor.LeadsToUnplayedNode(run, Handle<Dlg>(), logic, mStart->GetID(), 1, false))
        << "only the invisible choice's target is left";
}
