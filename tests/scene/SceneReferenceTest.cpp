#include <algorithm>
#include <vector>

#include "SceneTestSupport.h"
#include "scene/LocationInfo.h"

namespace {

class SceneReferenceTest : public SceneFixture {
protected:
    // A record of the scene with a text key, when given.
    static Scene::AgentInfo* Record(Scene* scene, const char* name, const char* key = nullptr,
                                    const char* value = nullptr) {
        Scene::AgentInfo* info = scene->FindAgentInfo(Symbol(name));
        if (info == nullptr) info = scene->AddAgent(name, Handle<PropertySet>());
        if (key != nullptr) info->mAgentSceneProps.SetKeyValue<String>(Symbol(key), String(value));
        return info;
    }
    static void Refer(Scene* from, const char* to) {
        from->mReferencedScenes.Push_Back(HandleLock<Scene>(String(to) + ".scene"));
    }
    static String Read(const Ptr<Agent>& agent, const char* key) {
        String value;
        if (agent && agent->GetAgentProps() != nullptr) agent->GetAgentProps()->GetKeyValue<String>(Symbol(key), value);
        return value;
    }
    static int Locks(const char* scene) { return SceneHandle(scene).GetHandleObjectInfo()->mLockCount.load(); }
};

TEST_F(SceneReferenceTest, ANestedReferenceReadsTheReferencingSceneFirstThenEachSceneBelow) {
    Scene* s = CachedScene("S");
    Scene* t = CachedScene("T");
    Scene* u = CachedScene("U");
    Record(s, "Box", "A", "s");
    Record(t, "Box", "A", "t");
    Record(t, "Box", "B", "t");
    for (const char* key : {"A", "B", "C"}) Record(u, "Box", key, "u");
    Record(u, "Crate", "A", "u");
    Refer(s, "T");
    Refer(t, "U");

    s->Initialize();
    ASSERT_TRUE(s->mbActive);
    Scene::AgentInfo* box = s->FindAgentInfo(Symbol("Box"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->mhDeepReferenceScene.GetHandleObjectInfo(), SceneHandle("T").GetHandleObjectInfo());
    EXPECT_EQ(t->FindAgentInfo(Symbol("Box"))->mhDeepReferenceScene.GetHandleObjectInfo(),
              SceneHandle("U").GetHandleObjectInfo());
    ASSERT_TRUE(box->mpAgent);
    EXPECT_TRUE(box->mpAgent->mbReferenced);
    EXPECT_EQ(Read(box->mpAgent, "A"), String("s"));
    EXPECT_EQ(Read(box->mpAgent, "B"), String("t"));
    EXPECT_EQ(Read(box->mpAgent, "C"), String("u"));
    // S gets the names of the scenes it references itself; a name only U has stays in U.
    EXPECT_EQ(s->FindAgentInfo(Symbol("Crate")), nullptr);
    EXPECT_EQ(Agent::FindAgent(Symbol("Box")), box->mpAgent);
    EXPECT_FALSE(t->FindAgentInfo(Symbol("Box"))->mpAgent);  // one agent, in the referencing scene

    // Shutdown takes the deep-reference parents off again.
    s->Shutdown();
    EXPECT_EQ(box->mAgentSceneProps.GetNumParents(), 0);
    EXPECT_EQ(t->FindAgentInfo(Symbol("Box"))->mAgentSceneProps.GetNumParents(), 0);
}

TEST_F(SceneReferenceTest, LocksReturnToTheirBaselineAfterReferencingWhileActive) {
    Scene* s = CachedScene("S");
    CachedScene("T");
    Scene* v = CachedScene("V");
    CachedScene("W");
    Refer(s, "T");
    Refer(v, "W");
    const int s0 = Locks("S"), t0 = Locks("T"), v0 = Locks("V"), w0 = Locks("W");

    s->Initialize();
    EXPECT_EQ(Locks("S"), s0 + 1);
    EXPECT_EQ(Locks("T"), t0 + 1);
    EXPECT_TRUE(s->Reference(SceneHandle("V")));
    EXPECT_FALSE(s->Reference(SceneHandle("V")));  // already referenced
    EXPECT_EQ(Locks("V"), v0 + 2);                  // the element and the active scene's lock
    EXPECT_EQ(Locks("W"), w0 + 1);
    s->Shutdown();
    EXPECT_EQ(Locks("S"), s0);
    EXPECT_EQ(Locks("T"), t0);
    EXPECT_EQ(Locks("V"), v0 + 1);
    EXPECT_EQ(Locks("W"), w0);

    s->Initialize();
    s->Dereference(SceneHandle("V"));
    s->Shutdown();
    EXPECT_EQ(Locks("S"), s0);
    EXPECT_EQ(Locks("T"), t0);
    EXPECT_EQ(Locks("V"), v0);
    EXPECT_EQ(Locks("W"), w0);
}

TEST_F(SceneReferenceTest, ACycleIsRefusedAndWalksStopAtAScenePassedBefore) {
    Scene* s = CachedScene("S");
    Scene* t = CachedScene("T");
    Record(s, "Box", "A", "s");
    Record(t, "Box", "A", "t");
    EXPECT_FALSE(s->Reference(SceneHandle("S")));
    EXPECT_TRUE(s->Reference(SceneHandle("T")));
    EXPECT_FALSE(t->Reference(SceneHandle("S")));
    EXPECT_EQ(t->mReferencedScenes.GetSize(), 0);
    EXPECT_FALSE(s->Reference(SceneHandle("Missing")));

    // A cycle written in the files themselves: every walk ends.
    Refer(t, "S");
    const int s0 = Locks("S"), t0 = Locks("T");
    s->Initialize();
    Scene::AgentInfo* box = s->FindAgentInfo(Symbol("Box"));
    ASSERT_TRUE(box->mpAgent);
    EXPECT_EQ(Read(box->mpAgent, "A"), String("s"));
    s->Shutdown();
    EXPECT_EQ(Locks("S"), s0);
    EXPECT_EQ(Locks("T"), t0);
}

TEST_F(SceneReferenceTest, DereferencingQueuesExactlyTheReferencedAgentsAndTheNextFrameFreesThem) {
    Scene* s = CachedScene("S");
    Scene* t = CachedScene("T");
    Record(s, "Own");
    Record(t, "Box");
    Record(t, "Crate");
    Refer(s, "T");
    s->Initialize();
    ASSERT_EQ(s->mAgentList.GetCount(), 3);

    s->Dereference(SceneHandle("Missing"));
    EXPECT_TRUE(s->mAgentsToDelete.empty());
    s->Dereference(SceneHandle("T"));
    EXPECT_EQ(s->mReferencedScenes.GetSize(), 0);
    std::vector<String> queued;
    for (const Ptr<Agent>& agent : s->mAgentsToDelete) queued.push_back(agent->mName);
    EXPECT_EQ(queued, (std::vector<String>{"Box", "Crate"}));

    Scene::UpdateScenes();
    EXPECT_TRUE(s->mAgentsToDelete.empty());
    EXPECT_EQ(s->mAgentList.GetCount(), 1);
    EXPECT_EQ(s->FindAgentInfo(Symbol("Box")), nullptr);
    EXPECT_FALSE(Agent::FindAgent(Symbol("Crate")));
    EXPECT_TRUE(Agent::FindAgent(Symbol("Own")));
}

TEST_F(SceneReferenceTest, ImportCopiesMatchingRecordsOnceAndNeverTheSourceScenesOwnAgent) {
    Scene* s = CachedScene("S");
    Scene* w = CachedScene("W");
    Handle<PropertySet> sceneModule = ModuleSet("module_scene.prop");
    w->AddAgent("W", sceneModule);
    for (const char* name : {"RedBall", "redball2", "BlueBall", "Cone"}) Record(w, name, "From", "w");
    Record(s, "BlueBall", "From", "s");
    s->Initialize();

    EXPECT_TRUE(s->Import(SceneHandle("Missing"), "").empty());
    Set<String> first = s->Import(SceneHandle("W"), "Ball");
    EXPECT_EQ(std::vector<String>(first.begin(), first.end()), (std::vector<String>{"RedBall"}));
    Set<String> rest = s->Import(SceneHandle("W"), "");
    EXPECT_EQ(std::vector<String>(rest.begin(), rest.end()), (std::vector<String>{"Cone", "redball2"}));
    EXPECT_EQ(s->FindAgentInfo(Symbol("W")), nullptr);
    EXPECT_EQ(Read(Agent::FindAgent(Symbol("Cone")), "From"), String("w"));
    EXPECT_EQ(Read(Agent::FindAgent(Symbol("BlueBall")), "From"), String("s"));
    EXPECT_TRUE(w->mAgentList.GetHead() != nullptr && w->mReferencedScenes.GetSize() == 0);
}

TEST_F(SceneReferenceTest, MovingAReferenceToTheFrontKeepsTheOthersInOrder) {
    Scene* s = CachedScene("S");
    for (const char* name : {"A", "B", "C"}) {
        CachedScene(name);
        Refer(s, name);
    }
    s->CreateReferencedSceneFirst(SceneHandle("Missing"));
    s->CreateReferencedSceneFirst(SceneHandle("C"));
    std::vector<Symbol> order;
    for (int i = 0; i < s->mReferencedScenes.GetSize(); ++i) order.push_back(s->mReferencedScenes[i].GetObjectName());
    EXPECT_EQ(order, (std::vector<Symbol>{Symbol("C.scene"), Symbol("A.scene"), Symbol("B.scene")}));
    EXPECT_EQ(Locks("C"), 1);
}

TEST_F(SceneReferenceTest, RestoringFromTheDeepReferenceReadsTheReferencedRecord) {
    Scene* s = CachedScene("S");
    Scene* t = CachedScene("T");
    LocationInfo below;
    below.mInitialLocalTransform.mTrans = Vector3(1.0f, 2.0f, 3.0f);
    LocationInfo own;
    own.mInitialLocalTransform.mTrans = Vector3(9.0f, 9.0f, 9.0f);
    Record(t, "Box")->mAgentSceneProps.SetKeyValue<LocationInfo>(Scene::kSceneLocationInfo, below);
    Record(s, "Box")->mAgentSceneProps.SetKeyValue<LocationInfo>(Scene::kSceneLocationInfo, own);
    Refer(s, "T");
    s->Initialize();
    Ptr<Agent> box = Agent::FindAgent(Symbol("Box"));
    ASSERT_TRUE(box);

    s->RestoreAgentToInitial(box, static_cast<int>(Scene::kInitialFromDeepReference | Scene::kInitialLocation));
    LocationInfo restored;
    ASSERT_TRUE(box->GetAgentProps()->GetKeyValue<LocationInfo>(Scene::kSceneLocationInfo, restored));
    ExpectNear(restored.mInitialLocalTransform.mTrans, 1.0f, 2.0f, 3.0f);
    s->RestoreAgentToInitial(box, static_cast<int>(Scene::kInitialLocation));
    ASSERT_TRUE(box->GetAgentProps()->GetKeyValue<LocationInfo>(Scene::kSceneLocationInfo, restored));
    ExpectNear(restored.mInitialLocalTransform.mTrans, 9.0f, 9.0f, 9.0f);
}

}  // namespace
