#include <string>

#include "reflection/Console.h"
#include "SceneTestSupport.h"

namespace {

class SceneDuplicateTest : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        mRoom = MakeScene("Room");
        mClass = Cached("furniture.prop");
    }
    Ptr<Agent> Make(const char* name, const Vector3& at = Vector3()) {
        return mRoom->CreateAgent(name, mClass, at, Quaternion::kIdentity, false, false, {});
    }
    Ptr<Agent> Copy(const Ptr<Agent>& source, const char* name = "", bool children = false,
                    const Ptr<Node>& attachTo = Ptr<Node>()) {
        return mRoom->DuplicateAgent(source, name, "Copy", children, false, false, false, attachTo, nullptr, 0);
    }
    // Hangs `agent` below `parent` at `offset` through its record, as a scene file would.
    void HangBelow(const Ptr<Agent>& agent, const Ptr<Agent>& parent, const Vector3& offset) {
        LocationInfo info;
        info.mAttachmentAgent = parent->mName;
        info.mAttachmentNode = parent->mNameSymbol;
        info.mInitialLocalTransform.mTrans = offset;
        SetOf(agent->GetSceneProperties())->SetKeyValue<LocationInfo>(Scene::kSceneLocationInfo, info);
        PropertySet::UpdatePropertyChanges();
    }
    static bool Transient(Scene::AgentInfo* info) {
        bool transient = false;
        info->mAgentSceneProps.GetKeyValue<bool>(Scene::kSceneTransientKey, transient);
        return transient;
    }
    std::vector<String> Order(Scene* scene) const {
        std::vector<String> names;
        for (auto* r = scene->mAgentList.GetHead(); r; r = LinkedList<Scene::AgentInfo, 0>::Next(r))
            names.push_back(r->mAgentName);
        return names;
    }

    Scene* mRoom = nullptr;
    Handle<PropertySet> mClass;
};

TEST_F(SceneDuplicateTest, PrefixNamesAreMadeUniqueAndExplicitNamesAreNot) {
    Ptr<Agent> chair = Make("Chair", Vector3(2, 0, 1));
    for (const char* expected : {"Copy_Chair", "Copy_Chair1", "Copy_Chair2"}) {
        Ptr<Agent> copy = Copy(chair);
        ASSERT_TRUE(copy) << expected;
        EXPECT_EQ(copy->mName, String(expected));
    }
    EXPECT_FALSE(Copy(chair, "Copy_Chair1"));  // in use
    EXPECT_EQ(mRoom->mAgentList.GetCount(), 4);
    Ptr<Agent> stool = Copy(chair, "Stool");
    ASSERT_TRUE(stool);

    // A duplicate is transient, unattached, at the source's world transform, of the source's class.
    Scene::AgentInfo* record = mRoom->FindAgentInfo(Symbol("Stool"));
    EXPECT_TRUE(Transient(record));
    EXPECT_TRUE(record->mAgentSceneProps.IsMyParent(mClass, false));
    ExpectNear(stool->GetWorldPosition(), 2, 0, 1);
    EXPECT_EQ(stool->GetNode()->mpParent, nullptr);
}

TEST_F(SceneDuplicateTest, CopiedScenePropertiesStayTransient) {
    Ptr<Agent> chair = Make("Chair");
    SetOf(chair->GetSceneProperties())->SetKeyValue<int>(Symbol("Legs"), 4);
    Ptr<Agent> copy = mRoom->DuplicateAgent(chair, "", "Copy", false, true, false, false, Ptr<Node>(), nullptr, 0);
    ASSERT_TRUE(copy);
    Scene::AgentInfo* record = mRoom->FindAgentInfo(Symbol("Copy_Chair"));
    int legs = 0;
    EXPECT_TRUE(record->mAgentSceneProps.GetKeyValue<int>(Symbol("Legs"), legs, PropertySet::eSearchOwn));
    EXPECT_EQ(legs, 4);
    EXPECT_TRUE(Transient(record));  // the source's false was imported, then overwritten
}

TEST_F(SceneDuplicateTest, NothingIsMadeWhenTheDuplicateCannotBe) {
    Ptr<Agent> chair = Make("Chair");
    Ptr<Agent> classless = mRoom->CreateAgent("Classless", Handle<PropertySet>());
    Ptr<Node> bare(new Node());
    EXPECT_FALSE(Copy(classless));      // no class property set
    EXPECT_FALSE(Copy(chair, "", false, bare));  // a node of no agent
    mRoom->mbActive = false;
    EXPECT_FALSE(Copy(chair));
    mRoom->mbActive = true;
    EXPECT_EQ(mRoom->mAgentList.GetCount(), 2);
}

TEST_F(SceneDuplicateTest, ChildrenAreDuplicatedBelowTheCopyWithTheirOffsets) {
    Ptr<Agent> table = Make("Table", Vector3(1, 0, 0));
    Ptr<Agent> cup = Make("Cup");
    HangBelow(cup, table, Vector3(0, 1, 0));
    ASSERT_EQ(cup->GetNode()->mpParent, table->GetNode());
    // A node that belongs to no agent hangs there too: it is skipped.
    Ptr<Node> bare(new Node());
    NodeAttachmentManager::AttachNode(bare.get(), table->GetNode(), false);

    Ptr<Agent> copy = Copy(table, "", true);
    ASSERT_TRUE(copy);
    Ptr<Agent> copiedCup = Agent::FindAgent(Symbol("Copy_Cup"));
    ASSERT_TRUE(copiedCup);
    EXPECT_EQ(copiedCup->GetNode()->mpParent, copy->GetNode());
    ExpectNear(copiedCup->GetNode()->mLocalXform.mTrans, 0, 1, 0);
    ExpectNear(copiedCup->GetWorldPosition(), 1, 1, 0);
    EXPECT_TRUE(Transient(mRoom->FindAgentInfo(Symbol("Copy_Cup"))));
    EXPECT_EQ(mRoom->mAgentList.GetCount(), 4);
    NodeAttachmentManager::UnAttachNode(bare.get(), false);
}

TEST_F(SceneDuplicateTest, AScriptNamingFunctionNamesWithoutMakingUnique) {
    const Scene::NameFunctionCall saved = Scene::spCallNameFunction;
    Scene::spCallNameFunction = [](lua_State*, int function, const String& name, String& result) {
        if (function != 3) return false;
        result = "Named_";
        result += name;
        return true;
    };
    Ptr<Agent> chair = Make("Chair");
    int fakeState = 0;
    lua_State* L = reinterpret_cast<lua_State*>(&fakeState);
    Ptr<Agent> first = mRoom->DuplicateAgent(chair, "", "Copy", false, false, false, false, Ptr<Node>(), L, 3);
    Ptr<Agent> second = mRoom->DuplicateAgent(chair, "", "Copy", false, false, false, false, Ptr<Node>(), L, 3);
    // A function that gives no name leaves the prefix rule.
    Ptr<Agent> failed = mRoom->DuplicateAgent(chair, "", "Copy", false, false, false, false, Ptr<Node>(), L, 4);
    Scene::spCallNameFunction = saved;
    ASSERT_TRUE(first);
    EXPECT_EQ(first->mName, String("Named_Chair"));
    EXPECT_FALSE(second);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->mName, String("Copy_Chair"));
}

TEST_F(SceneDuplicateTest, RenamingToANameAnotherRecordHasChangesNothing) {
    Ptr<Agent> chair = Make("Chair");
    Ptr<Agent> table = Make("Table");
    EXPECT_FALSE(mRoom->RenameAgent(Symbol("Chair"), "Table"));
    EXPECT_EQ(mRoom->FindAgentInfo(Symbol("Chair"))->mpAgent, chair);
    EXPECT_EQ(mRoom->FindAgentInfo(Symbol("Table"))->mpAgent, table);
    EXPECT_EQ(chair->mName, String("Chair"));
    EXPECT_FALSE(mRoom->RenameAgent(Symbol("Nobody"), "Someone"));

    chair->SetName("Bench");
    EXPECT_EQ(chair->mName, String("Bench"));
    EXPECT_EQ(mRoom->FindAgentInfo(Symbol("Bench"))->mpAgent, chair);
    EXPECT_EQ(mRoom->FindAgentInfo(Symbol("Chair")), nullptr);
    EXPECT_EQ(Agent::FindAgent(Symbol("Bench")), chair);
    EXPECT_EQ(mRoom->FindAgentInfo(Symbol("Bench"))->mhAgentRuntimeProps.GetObjectName(),
              Symbol("\"Bench:Room\" Runtime Properties"));
}

TEST_F(SceneDuplicateTest, RenamingTheSceneCachesItsAgentsRuntimeSetUnderTheOldSceneName) {
    Ptr<Agent> own = Make("Room");
    PropertySet* runtime = own->GetRuntimeProps();
    ASSERT_NE(runtime, nullptr);
    own->SetName("Hall");  // the scene's own agent: the scene renames itself
    EXPECT_EQ(mRoom->mName, String("Hall"));
    EXPECT_EQ(own->mName, String("Hall"));
    EXPECT_EQ(mRoom->GetAgent(), own);
    Scene::AgentInfo* record = mRoom->FindAgentInfo(Symbol("Hall"));
    EXPECT_EQ(record->mhAgentRuntimeProps.GetObjectName(), Symbol("\"Hall:Room\" Runtime Properties"));
    EXPECT_EQ(SetOf(record->mhAgentRuntimeProps), runtime);

    // Refused for the scene's agent: the scene keeps its name too.
    Make("Attic");
    EXPECT_FALSE(mRoom->Rename("Attic"));
    EXPECT_EQ(mRoom->mName, String("Hall"));
    EXPECT_EQ(mRoom->GetAgent(), own);
}

TEST_F(SceneDuplicateTest, RestoringPutsBackLocationAndVisibilityAtOnce) {
    Ptr<Agent> table = Make("Table", Vector3(1, 0, 0));
    Ptr<Agent> cup = Make("Cup");
    HangBelow(cup, table, Vector3(0, 1, 0));
    cup->UnAttach(true);
    cup->GetNode()->mLocalXform.mTrans = Vector3(7, 7, 7);
    ASSERT_EQ(cup->GetNode()->mpParent, nullptr);

    mRoom->RestoreAgentToInitial(cup, 1);
    EXPECT_EQ(cup->GetNode()->mpParent, table->GetNode());
    ExpectNear(cup->GetNode()->mLocalXform.mTrans, 0, 1, 0);

    SetOf(cup->GetSceneProperties())->SetKeyValue<bool>(Scene::kSceneStartVisibilityKey, false);
    bool visible = true;
    mRoom->RestoreAgentToInitial(cup, 2);
    EXPECT_TRUE(cup->GetAgentProps()->GetKeyValue<bool>(Agent::kRuntimeVisibilityKeySymbol, visible));
    EXPECT_FALSE(visible);
    PropertySet::UpdatePropertyChanges();
    EXPECT_TRUE(cup->mbHidden);

    // Rebuilding restores everything.
    cup->UnAttach(true);
    mRoom->RebuildAgent(cup);
    EXPECT_EQ(cup->GetNode()->mpParent, table->GetNode());
}

TEST_F(SceneDuplicateTest, RecordsMoveWithinTheList) {
    struct Case {
        const char* mLabel;
        void (*mMove)(Scene*);
        std::vector<String> mOrder;
    };
    const Case cases[] = {
        {"Z before X", [](Scene* s) { s->InsertAgentInfo("Z", "X"); }, {"Z", "X", "Y"}},
        {"X before X", [](Scene* s) { s->InsertAgentInfo("X", "X"); }, {"X", "Y", "Z"}},
        {"before a missing one", [](Scene* s) { s->InsertAgentInfo("Z", "W"); }, {"X", "Y", "Z"}},
        {"names compared exactly", [](Scene* s) { s->InsertAgentInfo("Z", "x"); }, {"X", "Y", "Z"}},
        {"X to 3", [](Scene* s) { s->InsertAgentInfoAt("X", 3); }, {"Y", "X", "Z"}},
        {"Z to 1", [](Scene* s) { s->InsertAgentInfoAt("Z", 1); }, {"Z", "X", "Y"}},
        {"X to 4", [](Scene* s) { s->InsertAgentInfoAt("X", 4); }, {"X", "Y", "Z"}},
        {"X to 0", [](Scene* s) { s->InsertAgentInfoAt("X", 0); }, {"X", "Y", "Z"}},
        {"missing to 1", [](Scene* s) { s->InsertAgentInfoAt("W", 1); }, {"X", "Y", "Z"}},
    };
    for (const Case& c : cases) {
        Scene* scene = MakeScene("Order", 0, false);
        for (const char* name : {"X", "Y", "Z"}) scene->AddAgent(name, Handle<PropertySet>());
        c.mMove(scene);
        EXPECT_EQ(Order(scene), c.mOrder) << c.mLabel;
        EXPECT_EQ(scene->mAgentList.GetCount(), 3) << c.mLabel;
        EXPECT_NE(scene->FindAgentInfo(Symbol("X")), nullptr) << c.mLabel;
    }
}

TEST_F(SceneDuplicateTest, CapturingMakesTheCurrentStateInitial) {
    Ptr<Agent> lamp = Make("Lamp", Vector3(1, 0, 0));
    Scene::AgentInfo* record = mRoom->FindAgentInfo(Symbol("Lamp"));
    auto start = [&] {
        LocationInfo info;
        record->mAgentSceneProps.GetKeyValue<LocationInfo>(Scene::kSceneLocationInfo, info);
        return info.mInitialLocalTransform.mTrans;
    };
    auto startVisible = [&] {
        bool visible = true;
        record->mAgentSceneProps.GetKeyValue<bool>(Scene::kSceneStartVisibilityKey, visible);
        return visible;
    };
    lamp->GetNode()->mLocalXform.mTrans = Vector3(3, 0, 0);
    lamp->SetHidden(true);

    mRoom->SetAgentInitial(lamp, 2);  // visibility only
    EXPECT_FALSE(startVisible());
    ExpectNear(start(), 1, 0, 0);
    mRoom->SetAgentInitial(lamp, 0x10000001);  // selects no target: nothing
    ExpectNear(start(), 1, 0, 0);
    mRoom->SetAgentInitial(lamp, 1);
    ExpectNear(start(), 3, 0, 0);

    // Round trip: moved again, every agent restored to what was captured.
    lamp->UnAttach(false);
    lamp->GetNode()->mLocalXform.mTrans = Vector3(9, 0, 0);
    mRoom->RestoreAllAgentsToInitial(1);
    ExpectNear(lamp->GetNode()->mLocalXform.mTrans, 3, 0, 0);
}

TEST_F(SceneDuplicateTest, CapturingAllRemovesRecordsWithoutAgents) {
    Ptr<Agent> lamp = Make("Lamp");
    mRoom->AddAgent("Ghost", mClass);
    lamp->SetHidden(true);
    mRoom->SetAllAgentInitial(2);
    EXPECT_EQ(Order(mRoom), (std::vector<String>{"Lamp"}));
    EXPECT_EQ(mRoom->FindAgentInfo(Symbol("Ghost")), nullptr);
    bool visible = true;
    mRoom->FindAgentInfo(Symbol("Lamp"))->mAgentSceneProps.GetKeyValue<bool>(Scene::kSceneStartVisibilityKey, visible);
    EXPECT_FALSE(visible);
}

TEST_F(SceneDuplicateTest, FindingARecordByAnAncestorSearchesTheWholeChain) {
    Handle<PropertySet> base = Cached("base.prop");
    SetOf(mClass)->AddParent(base);
    mRoom->AddAgent("Plain", Handle<PropertySet>());
    Scene::AgentInfo* chair = mRoom->AddAgent("Chair", mClass);
    EXPECT_EQ(mRoom->FindAgentInfoWithParent(base), chair);
    Handle<PropertySet> unused = Cached("unused.prop");
    EXPECT_EQ(mRoom->FindAgentInfoWithParent(unused), nullptr);
}

// A record of a deep-referenced scene: restoring from it, and skipped when records are searched.
TEST_F(SceneDuplicateTest, DeepReferencedRecordsGiveTheirStartAndAreNotSearched) {
    Scene* town = MakeScene("Town", 0, false);
    town->AddAgent("Lamp", mClass, Vector3(5, 0, 0), Quaternion::kIdentity, false, false, {});
    HandleBase townHandle(HandleObjectInfoCache::smSingleton->AddCachedObject(
        ResourceAddress(Symbol("town.scene"), ResourceAddress::kCache), town,
        MetaClassDescription_Typed<Scene>::GetDescriptionAddress()));

    Ptr<Agent> lamp = Make("Lamp", Vector3(1, 0, 0));
    Scene::AgentInfo* record = mRoom->FindAgentInfo(Symbol("Lamp"));
    record->mhDeepReferenceScene = townHandle;
    Scene::AgentInfo* chair = mRoom->AddAgent("Chair", mClass);

    lamp->GetNode()->mLocalXform.mTrans = Vector3(9, 0, 0);
    mRoom->RestoreAgentToInitial(lamp, 0x10000001);
    ExpectNear(lamp->GetNode()->mLocalXform.mTrans, 5, 0, 0);
    mRoom->RestoreAgentToInitial(lamp, 1);
    ExpectNear(lamp->GetNode()->mLocalXform.mTrans, 1, 0, 0);

    EXPECT_EQ(mRoom->FindAgentInfoWithParent(mClass), chair);

    // The scene belongs to the test, not to the cache.
    record->mhDeepReferenceScene.Clear();
    townHandle.GetHandleObjectInfo()->mpObject.store(nullptr);
}

struct DumpLines {
    std::vector<std::string> mLines;
    void OnLine(const TextBuffer::Line& line) { mLines.push_back(line.GetText()); }
};

TEST_F(SceneDuplicateTest, TheDumpListsEveryInheritedSetAndAnUnknownCaptureSaysSo) {
    ConsoleBase console;
    DumpLines sink;
    console.mLineCallbacks.AddCallbackBase(
        new MethodOptimizedImpl<DumpLines, void(const TextBuffer::Line&)>(&sink, &DumpLines::OnLine));
    ConsoleBase* const previous = ConsoleBase::pgCon;
    ConsoleBase::pgCon = &console;

    SetOf(mClass)->AddParent(Cached("base.prop"));
    mRoom->AddAgent("Plain", Handle<PropertySet>());
    Ptr<Agent> chair = Make("Chair");
    mRoom->DebugDump();
    const std::vector<std::string> dump = sink.mLines;
    sink.mLines.clear();
    mRoom->SetAgentInitial(chair, 0x10000002);
    ConsoleBase::pgCon = previous;

    ASSERT_EQ(dump.size(), 4u);  // both ancestors of Chair's scene set, one line each
    EXPECT_EQ(dump[0], "Plain:");
    EXPECT_EQ(dump[1], "Chair:");
    EXPECT_EQ(dump[2].rfind("    ", 0), 0u);
    EXPECT_NE(dump[2], dump[3]);
    ASSERT_EQ(sink.mLines.size(), 1u);
    EXPECT_NE(sink.mLines[0].find("nothing captured"), std::string::npos);
}

}  // namespace
