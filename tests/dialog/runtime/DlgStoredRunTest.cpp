// A dialog written by the engine's writer, read back into the cache and played by the dialog manager from
// its start to its end: the nodes each frame begins, the choices offered and taken, the first line's text,
// the execution counts, and the dialog state carried through a save into a later run.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DlgRunFixture.h"
#include "animation/PlaybackController.h"
#include "chore/Chore.h"
#include "chore/ChoreInst.h"
#include "core/SaveLoadManager.h"
#include "dialog/DlgCondition.h"
#include "dialog/DlgConstants.h"
#include "dialog/DlgNodeChoices.h"
#include "dialog/DlgNodeConditional.h"
#include "dialog/DlgNodeExchange.h"
#include "dialog/DlgNodeJump.h"
#include "dialog/DlgNodeParallel.h"
#include "dialog/DlgNodeSequence.h"
#include "dialog/DlgUtils.h"
#include "dialog/runtime/DlgManager.h"
#include "dialog/runtime/DlgNodeInstanceChoices.h"
#include "dialog/runtime/DlgNodeInstanceSequence.h"
#include "localization/LanguageDB.h"
#include "localization/LanguageRes.h"
#include "reflection/ObjData.h"
#include "scene/Agent.h"

namespace {

std::vector<int> sStoredRunEnded;
void StoredRunOnEnd(int id) {
    sStoredRunEnded.push_back(id);
}

// Every node of the dialog, by the text its id and name are made of.
const char* const kStoredRunNodes[] = {"start", "greet",  "seq",    "s1",    "s2",   "s3",
                                       "cond",  "opened", "shut",   "par",   "left", "right",
                                       "talk",  "menu",   "answer", "again", "bye",  "hold"};

MetaOpResult SerializeStoredDlg(Dlg& dlg, MetaStream& stream) {
    return PerformMetaOperation(&dlg, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &stream);
}

// A node of the kind whose id and name are `id`, following `prev` (a child heading its chain when `head`).
template <class Kind>
Kind* StoredNode(Dlg& dlg, const char* id, const char* prev, const char* next, bool head = false) {
    auto* node = new Kind();
    node->mDlgObjID = DlgObjID(id);
    node->mName = Symbol(id);
    if (prev != nullptr) node->mPrev = DlgObjID(prev);
    if (next != nullptr) node->mNext = DlgObjID(next);
    if (head) node->mFlags.mFlags |= DlgNode::kPrevIsChainHead;
    EXPECT_TRUE(dlg.AddNode(node));
    return node;
}

template <class Child>
Child* StoredChild(DlgChildSet& set, const char* id, const char* first) {
    auto* child = new Child();
    child->mDlgObjID = DlgObjID(id);
    child->mName = Symbol(id);
    child->AssignLink(DlgObjID(first));
    EXPECT_TRUE(set.AddChild(child));
    return child;
}

void StoredLine(DlgNodeExchange& exchange, int32_t id, uint32_t text) {
    DlgLine line;
    line.miUniqueID = id;
    line.mLangResProxy.mID = text;
    exchange.GetLineCollection()->mLines[id] = line;
    exchange.mEntries.Push_Back(DlgNodeExchange::Entry{id, DlgNodeExchange::eLine});
}

}  // namespace

// The tavern dialog, built in memory, written and read back into the fixture's cached dialog:
//
//   folder "Main", child "head" -> start -> greet (text) -> seq -> cond -> par -> talk (exchange) -> menu
//   seq: looping, elements e1 -> s1, e2 -> s2, e3 -> s3 (texts), each once per pass
//   cond: case "open" (script condition door_open) -> opened, case "closed" (none) -> shut
//   par: elements p1 -> left, p2 -> right
//   talk: plays "talk.chore", whose agent "Bob" the exchanges' remap gives to "Robert"
//   menu (then "hold", a wait that never ends): choice "ask" (input, dies off) -> answer (exchange with a
//   line) -> again (jump to "greet");
//         choice "leave" (input) -> bye (exit)
//
// A Lua function hears every node begin, so the test sees the nodes in the order the runs reach them.
class DlgStoredRunTest : public DlgRunFixture {
protected:
    static constexpr uint32_t kAnswerLine = (1u << 21) | (4u << 12) | 7u;
    static constexpr uint32_t kTalkLine = (1u << 21) | (4u << 12) | 8u;

    void SetUp() override {
        DlgRunFixture::SetUp();
        SaveLoadManager::Initialize();
        DlgUtils::Dialog20SetEnabled(true);
        DlgManager::Initialize();
        ASSERT_NE(DlgManager::GetManager(), nullptr);
        Ship();
        sStoredRunEnded.clear();
        DlgCallbacks::cbDlgEnd.AddCallbackBase(new FunctionImpl<void(int)>(&StoredRunOnEnd));
        ASSERT_EQ(
            Lua("door_open = false begun = {} "
                "function on_node(name, id, instance, count) begun[#begun + 1] = id .. '#' .. count end"),
            "nil");
        DlgCallbacks::SetNodeBeginLuaCallback(DlgCallbacks::kKindAll, "on_node");

        MakeChore("talk.chore", "Bob");
        MakeChore("answer.chore", "Bob");
        Map<String, String> remap;
        remap["Bob"] = "Robert";
        DlgNodeExchange::SetAgentRemap(remap);
        mRobert = Agent::AllocateAgent("Robert", nullptr);
        ASSERT_TRUE(mRobert);

        mLanguage = std::make_unique<LanguageDB>();
        mLanguage->miUniqueID = 4;
        mLanguage->mProjectID = 1;
        AddText(kAnswerLine, "Any news from the harbour?");
        AddText(kTalkLine, "Welcome, traveller.");
        mLanguage->AddToGlobalList();

        Dlg written;
        Build(written);
        MetaStream out;
        ASSERT_TRUE(out.AttachToTempStream(ResourceAddress(), MetaStreamParams()));
        ASSERT_EQ(SerializeStoredDlg(written, out), eMetaOpResultSuccess);
        mFile = out.CloseAndDetachStream();
        ASSERT_TRUE(mFile);
        MetaStream in;
        ASSERT_TRUE(in.Attach(mFile, eMetaStream_Read, MetaStreamParams()));
        ASSERT_EQ(SerializeStoredDlg(*mDlg, in), eMetaOpResultSuccess);
        ASSERT_EQ(mDlg->mNodes.GetSize(), static_cast<int>(std::size(kStoredRunNodes)));
    }
    void TearDown() override {
        DlgManager::Shutdown();
        PlaybackController::TerminateAll();
        DlgNodeExchange::ClearAgentRemap();
        if (mRobert) Agent::FreeAgent(mRobert);
        mLanguage.reset();
        for (Handle<Chore>& chore : mChores) {
            if (Chore* object = chore.GetObject()) object->SetHandle(Handle<Chore>());
        }
        mChores.clear();
        DlgUtils::ResetDialog20Enabled();
        SaveLoadManager::ClearRuntimeProperties(true);
        SaveLoadManager::Shutdown();
        DlgRunFixture::TearDown();
    }

    static void Build(Dlg& dlg) {
        dlg.mName = "tavern";
        dlg.mDlgObjID = DlgObjID("tavern");
        Ptr<DlgFolder> folder = dlg.CreateFolder(Symbol("Main"), DlgObjID("Main"), false);
        auto* head = new DlgFolderChild();
        head->mDlgObjID = DlgObjID("head");
        head->AssignLink(DlgObjID("start"));
        ASSERT_TRUE(folder->AddChild(head));

        StoredNode<DlgNodeStart>(dlg, "start", "head", "greet", true);
        StoredNode<DlgNodeText>(dlg, "greet", "start", "seq");
        auto* seq = StoredNode<DlgNodeSequence>(dlg, "seq", "greet", "cond");
        seq->mLifetimeMode = DlgNodeSequence::eLooping;
        for (const char* element : {"1", "2", "3"}) {
            const std::string child = std::string("e") + element;
            const std::string first = std::string("s") + element;
            StoredChild<DlgNodeSequence::Element>(seq->mElements, child.c_str(), first.c_str());
            StoredNode<DlgNodeText>(dlg, first.c_str(), child.c_str(), nullptr, true);
        }
        auto* cond = StoredNode<DlgNodeConditional>(dlg, "cond", "seq", "par");
        StoredChild<DlgConditionalCase>(cond->mCases, "open", "opened")->mVisCond.mScriptVisCond =
            "door_open";
        StoredChild<DlgConditionalCase>(cond->mCases, "closed", "shut");
        StoredNode<DlgNodeText>(dlg, "opened", "open", nullptr, true);
        StoredNode<DlgNodeText>(dlg, "shut", "closed", nullptr, true);
        auto* par = StoredNode<DlgNodeParallel>(dlg, "par", "cond", "talk");
        StoredChild<DlgNodeParallel::PElement>(par->mPElements, "p1", "left");
        StoredChild<DlgNodeParallel::PElement>(par->mPElements, "p2", "right");
        StoredNode<DlgNodeText>(dlg, "left", "p1", nullptr, true);
        StoredNode<DlgNodeText>(dlg, "right", "p2", nullptr, true);
        auto* talk = StoredNode<DlgNodeExchange>(dlg, "talk", "par", "menu");
        talk->mhChore = Symbol("talk.chore");
        StoredLine(*talk, 1, kTalkLine);
        auto* menu = StoredNode<DlgNodeChoices>(dlg, "menu", "talk", "hold");
        auto* forever = new DlgConditionTime();
        forever->mDurationClass = DlgConditionTime::eIndefinitely;
        StoredNode<DlgNodeWait>(dlg, "hold", "menu", nullptr)->AddCondition(forever);
        auto* ask = StoredChild<DlgChoice>(menu->mChoices, "ask", "answer");
        ask->AddCondition(new DlgConditionInput());
        ask->mVisCond.mbDiesOff = true;
        StoredChild<DlgChoice>(menu->mChoices, "leave", "bye")->AddCondition(new DlgConditionInput());
        auto* answer = StoredNode<DlgNodeExchange>(dlg, "answer", "ask", "again", true);
        answer->mhChore = Symbol("answer.chore");
        StoredLine(*answer, 1, kAnswerLine);
        auto* again = StoredNode<DlgNodeJump>(dlg, "again", "answer", nullptr);
        again->mJumpTargetClass = DlgNodeJump::eToName;
        again->mJumpToName = Symbol("greet");
        again->mJumpBehavior = DlgNodeJump::eJumpAndExecute;
        StoredNode<DlgNodeExit>(dlg, "bye", "leave", nullptr, true);
        dlg.UpdateChildLookupMap();
    }

    void MakeChore(const char* name, const char* agent) {
        auto* chore = new Chore();
        chore->mName = name;
        chore->mLength = 0.5f;
        chore->AddAgent(agent);
        Handle<Chore> handle(HandleObjectInfoCache::smSingleton->AddCachedObject(
            ResourceAddress(Symbol(name), ResourceAddress::kCache), chore,
            MetaClassDescription_Typed<Chore>::GetMetaClassDescription()));
        chore->SetHandle(handle);
        mChores.push_back(handle);
    }
    void AddText(uint32_t id, const char* text) {
        LanguageRes& record = mLanguage->mLanguageResources[id];
        record.mID = id;
        LanguageResLocal local;
        local.mText = text;
        record.mLocalData.Push_Back(local);
    }

    static DlgManager& Manager() { return *DlgManager::GetManager(); }
    static PropertySet& State() { return *DlgManager::GetAllDlgState().GetObject(); }

    // A run of the dialog from its node named "start", in the manager's state.
    int32_t Run() {
        Ptr<DlgContext> context(new DlgContext(mDlg, DlgContext::eModeRun, nullptr, nullptr));
        return Manager().RunDlg(context, Symbol("start"), false);
    }
    // Frames of a quarter second: the chores play on, the manager updates its runs.
    static void Frames(int count) {
        for (int i = 0; i < count; ++i) {
            Manager().PeriodicCall();
            PlaybackController::UpdatePlaybackControllers(0.25f, 0.25f);
        }
    }
    static DlgNodeInstanceChoices::ChoiceArray Offered(int32_t run) {
        DlgNodeInstanceChoices::ChoiceArray offered;
        Ptr<DlgInstance> instance = Manager().FindDlg(run);
        if (instance) DlgNodeInstanceChoices::GetActiveChoices(Ptr<DlgContext>(instance.get()), offered);
        return offered;
    }
    static std::vector<std::string> OfferedNames(int32_t run) {
        DlgNodeInstanceChoices::ChoiceArray offered = Offered(run);
        std::vector<std::string> names;
        for (int i = 0; i < offered.GetSize(); ++i)
            names.push_back(offered[i]->mChoiceID == DlgObjID("ask")     ? "ask"
                            : offered[i]->mChoiceID == DlgObjID("leave") ? "leave"
                                                                         : "?");
        return names;
    }
    // Plays frames until the run offers choices (at most 40).
    static std::vector<std::string> PlayToChoices(int32_t run) {
        for (int frame = 0; frame < 40 && Offered(run).GetSize() == 0; ++frame) Frames(1);
        return OfferedNames(run);
    }
    // Answers the offered choice and plays the frame that takes it.
    static void Take(int32_t run, const char* name) {
        DlgNodeInstanceChoices::ChoiceArray offered = Offered(run);
        for (int i = 0; i < offered.GetSize(); ++i) {
            if (offered[i]->mChoiceID != DlgObjID(name)) continue;
            int32_t input = -1;
            ASSERT_TRUE(offered[i]->HasConditionInstanceInput(input));
            DlgConditionInstanceInput::SetSatisfied(input, true);
            Frames(1);
            return;
        }
        FAIL() << name << " is not offered";
    }

    // A whole first session: a run that asks (the choice then dies off) and leaves; its run id.
    int32_t PlayAskThenLeave() {
        const int32_t run = Run();
        PlayToChoices(run);
        Take(run, "ask");
        PlayToChoices(run);
        Take(run, "leave");
        Frames(3);
        return run;
    }

    // The nodes begun since the last call, as "name#count" (the count before the node ran).
    std::string Begun() {
        std::string ids = Lua("return table.concat(begun, ',')");
        Lua("begun = {}");
        std::string names;
        size_t at = 0;
        while (at < ids.size()) {
            size_t end = ids.find(',', at);
            if (end == std::string::npos) end = ids.size();
            const std::string entry = ids.substr(at, end - at);
            at = end + 1;
            const size_t hash = entry.find('#');
            std::string name = "?";
            for (const char* node : kStoredRunNodes) {
                if (entry.substr(0, hash) == "dlg_id: " + std::to_string(DlgObjID(node).mID.GetCRC()))
                    name = node;
            }
            names += (names.empty() ? "" : ",") + name + entry.substr(hash);
        }
        return names;
    }
    static int Count(const char* id) {
        const int* count = DlgContext::GetExecutionCountForIDAsPointer(&State(), DlgObjID(id));
        return count != nullptr ? *count : -1;
    }
    static Symbol Key(const char* id, const char* text) {
        return DlgStatePropKeyOwner::MakePropKey(DlgObjID(id), String(text));
    }
    // Changes the saved element list of the sequence "seq" (three elements) in place.
    template <class Edit>
    static void EditSequenceElements(PropertySet& state, Edit edit) {
        DCArray<DlgNodeInstanceSequence::ElemInstanceData> data;
        state.GetKeyValue(Key("seq", "elem data"), data);
        ASSERT_EQ(data.GetSize(), 3);
        edit(data);
        state.SetKeyValue(Key("seq", "elem data"), data);
    }

    // The dialog state as a save stores it, and read back into the emptied set as a load does.
    static Ptr<DataStream> SaveState() {
        MetaStream out;
        EXPECT_TRUE(out.AttachToTempStream(ResourceAddress(), MetaStreamParams()));
        EXPECT_EQ(
            PerformMetaOperation(&State(), MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription(),
                                 nullptr, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &out),
            eMetaOpResultSuccess);
        return out.CloseAndDetachStream();
    }
    static void LoadState(const Ptr<DataStream>& saved) {
        ASSERT_TRUE(saved);
        State().ClearKeys(true);
        MetaStream in;
        ASSERT_TRUE(in.Attach(saved, eMetaStream_Read, MetaStreamParams()));
        const MetaClassDescription* type = MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription();
        ASSERT_EQ(PerformMetaOperation(&State(), type, nullptr, eMetaOpSerializeAsync,
                                       &Meta::MetaOperation_SerializeAsync, &in),
                  eMetaOpResultSuccess);
        ASSERT_EQ(PerformMetaOperation(&State(), type, nullptr, eMetaOpSerializeMain,
                                       &Meta::MetaOperation_SerializeMain, &in),
                  eMetaOpResultSuccess);
    }

    // Whether a playing chore of that name built an agent instance for Robert.
    bool ChorePlaysForRobert(const char* chore) {
        for (PlaybackController* controller = PlaybackController::msPlaybackControllerList.mpHead;
             controller != nullptr; controller = controller->mpNextInList) {
            if (controller->mName != Symbol(chore)) continue;
            auto* inst = controller->GetObjData<ChoreInst>(Symbol(), false);
            if (inst != nullptr && inst->GetChoreAgentInst(mRobert)) return true;
        }
        return false;
    }

    Ptr<DataStream> mFile;
    std::vector<Handle<Chore>> mChores;
    Ptr<Agent> mRobert;
    std::unique_ptr<LanguageDB> mLanguage;
};

TEST_F(DlgStoredRunTest, AStoredDialogRunsThroughItsChoicesAndEnds) {
    const int32_t run = Run();
    ASSERT_GT(run, 0);
    EXPECT_EQ(PlayToChoices(run), (std::vector<std::string>{"ask", "leave"}));
    EXPECT_EQ(Begun(), "start#0,greet#0,seq#0,s1#0,cond#0,shut#0,par#0,left#0,right#0,talk#0,menu#0,hold#0");
    EXPECT_EQ(mDlg->mName, String("tavern"));

    // The first line of the exchange a choice leads to, in the language database's text.
    DlgNodeInstanceChoices::ChoiceArray offered = Offered(run);
    ASSERT_EQ(offered.GetSize(), 2);
    EXPECT_EQ(std::string(offered[0]->GetFirstLineText().c_str()), "Any news from the harbour?");
    EXPECT_EQ(std::string(offered[1]->GetFirstLineText().c_str()), "") << "leave leads to no exchange";

    Lua("door_open = true");
    Take(run, "ask");
    EXPECT_TRUE(ChorePlaysForRobert("answer.chore")) << "the remap gives Bob's part to Robert";
    // The choice died off: the menu comes back with "leave" alone, after the jump replayed the chain.
    EXPECT_EQ(PlayToChoices(run), std::vector<std::string>{"leave"});
    EXPECT_EQ(
        Begun(),
        "answer#0,again#0,greet#1,seq#1,s2#0,cond#1,opened#0,par#1,left#1,right#1,talk#1,menu#1,hold#1");

    Take(run, "leave");
    Frames(3);
    EXPECT_EQ(Begun(), "bye#0");
    EXPECT_EQ(sStoredRunEnded, std::vector<int>{run});
    EXPECT_FALSE(Manager().FindDlg(run));

    const struct {
        const char* node;
        int count;
    } counts[] = {{"start", 1}, {"greet", 2}, {"seq", 2},    {"s1", 1},    {"s2", 1},   {"s3", 0},
                  {"cond", 2},  {"shut", 1},  {"opened", 1}, {"par", 2},   {"left", 2}, {"right", 2},
                  {"talk", 2},  {"menu", 2},  {"answer", 1}, {"again", 1}, {"bye", 1}};
    for (const auto& c : counts) EXPECT_EQ(Count(c.node), c.count) << c.node;
}

TEST_F(DlgStoredRunTest, TheStateOfASaveCarriesTheSequenceCountsAndDiedOffChoicesIntoALaterRun) {
    const int32_t first = PlayAskThenLeave();
    ASSERT_FALSE(Manager().FindDlg(first));
    Ptr<DataStream> saved = SaveState();
    ASSERT_TRUE(saved);

    // A later session: the state is gone, then the save's is read back.
    DlgManager::ClearAllDlgState();
    EXPECT_EQ(Count("greet"), 0);
    LoadState(saved);
    EXPECT_EQ(Count("greet"), 2);
    Begun();

    const int32_t later = Run();
    EXPECT_EQ(PlayToChoices(later), std::vector<std::string>{"leave"}) << "ask died off in the saved game";
    EXPECT_EQ(Begun(), "start#1,greet#2,seq#2,s3#0,cond#2,shut#2,par#2,left#2,right#2,talk#2,menu#2,hold#2")
        << "the sequence goes on with its third element";
    Take(later, "leave");
    Frames(3);
    EXPECT_EQ(Count("menu"), 3);
    EXPECT_EQ(Count("s3"), 1);
}

TEST_F(DlgStoredRunTest, DamagedSequenceStateAndVisibilityFlagsInASaveAreRefused) {
    PlayAskThenLeave();
    Ptr<DataStream> saved = SaveState();

    // Each damage of the saved sequence state makes the sequence start its pass again (s1); a died-off
    // flag of the wrong type is not read, so the choice is offered again.
    struct Case {
        const char* what;
        void (*damage)(PropertySet& state);
        const char* element;
        std::vector<std::string> offered;
    };
    const Case cases[] = {
        {"nothing damaged", [](PropertySet&) {}, "s3", {"leave"}},
        {"an element the dialog does not have",
         [](PropertySet& state) {
             EditSequenceElements(state, [](DCArray<DlgNodeInstanceSequence::ElemInstanceData>& data) { data[2].mElemID = DlgObjID("e9"); });
         },
         "s1",
         {"leave"}},
        {"an element listed twice",
         [](PropertySet& state) {
             EditSequenceElements(state, [](DCArray<DlgNodeInstanceSequence::ElemInstanceData>& data) { data[2] = data[1]; });
         },
         "s1",
         {"leave"}},
        {"more uses than an element has",
         [](PropertySet& state) {
             EditSequenceElements(state, [](DCArray<DlgNodeInstanceSequence::ElemInstanceData>& data) { data[2].miCurNumUsesRemaining = 40; });
         },
         "s1",
         {"leave"}},
        {"element data of another type",
         [](PropertySet& state) { state.SetKeyValue<int32_t>(Key("seq", "elem data"), 7); },
         "s1",
         {"leave"}},
        {"an index past the elements",
         [](PropertySet& state) { state.SetKeyValue<int32_t>(Key("seq", "cur elem index"), 1000); },
         "s1",
         {"leave"}},
        {"a negative index",
         [](PropertySet& state) { state.SetKeyValue<int32_t>(Key("seq", "cur elem index"), -5); },
         "s1",
         {"leave"}},
        {"a looping sequence marked finished",
         [](PropertySet& state) { state.SetKeyValue<bool>(Key("seq", "finished"), true); },
         "s1",
         {"leave"}},
        {"marked finished, its element data of another type",
         [](PropertySet& state) {
             state.SetKeyValue<bool>(Key("seq", "finished"), true);
             state.SetKeyValue<int32_t>(Key("seq", "elem data"), 7);
         },
         "s1",
         {"leave"}},
        {"a died-off flag of another type",
         [](PropertySet& state) { state.SetKeyValue<int32_t>(Key("ask", "vis died off"), 1); },
         "s3",
         {"ask", "leave"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoadState(saved);
        c.damage(State());
        Begun();
        const int32_t later = Run();
        EXPECT_EQ(PlayToChoices(later), c.offered);
        const std::string begun = Begun();
        EXPECT_NE(begun.find(std::string(",") + c.element + "#"), std::string::npos) << begun;
        Manager().StopDlg(later, true, false);
    }
}
