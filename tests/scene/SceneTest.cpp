#include <vector>

#include "SceneTestSupport.h"
#include "scene/RenderObjectInterface.h"

namespace {

class SceneTest : public SceneFixture {};

std::vector<String> ActiveNames() {
    std::vector<String> names;
    for (Scene* s = Scene::msActiveSceneList.GetHead(); s != nullptr; s = LinkedList<Scene, 0>::Next(s))
        names.push_back(s->mName);
    return names;
}

TEST_F(SceneTest, TheActiveListRunsByAscendingPriority) {
    EXPECT_EQ(Scene::GetWorldSceneName(), String());
    Scene* five = MakeScene("Five", 5);
    MakeScene("Zero", 0);
    EXPECT_EQ(ActiveNames(), (std::vector<String>{"Zero", "Five"}));
    EXPECT_EQ(Scene::GetWorldSceneName(), String("Zero"));
    MakeScene("AlsoZero", 0);  // after the scenes of equal priority
    EXPECT_EQ(ActiveNames(), (std::vector<String>{"Zero", "AlsoZero", "Five"}));
    five->SetPriority(-1);
    EXPECT_EQ(ActiveNames(), (std::vector<String>{"Five", "Zero", "AlsoZero"}));

    Scene* idle = MakeScene("Idle", 0, false);
    idle->SetPriority(3);  // inactive: only stored
    EXPECT_EQ(idle->GetPriority(), 3);
    EXPECT_EQ(ActiveNames().size(), 3u);

    EXPECT_EQ(Scene::FindScene(Symbol("ALSOZERO")).get(), mScenes[2].get());
    EXPECT_TRUE(Scene::IsActiveScene(Symbol("zero")));
    EXPECT_FALSE(Scene::IsActiveScene(Symbol("Idle")));
    for (Scene* s = Scene::msActiveSceneList.GetHead(); s != nullptr; s = LinkedList<Scene, 0>::Next(s))
        s->SetHidden(true);
    EXPECT_FALSE(Scene::GetBottomScene());
}

TEST_F(SceneTest, ACopyIsAFreshInactiveScene) {
    Scene* room = MakeScene("Room");
    room->mTimeScale = 2.0f;
    room->AddAgent("Chair", Handle<PropertySet>());
    Scene copy(*room);
    EXPECT_EQ(copy.mTimeScale, 1.0f);
    EXPECT_FALSE(copy.mbActive);
    EXPECT_TRUE(copy.mAgentList.IsEmpty());
    EXPECT_TRUE(copy.mName.empty());
    EXPECT_FALSE(Scene::msActiveSceneList.Contains(&copy));
}

struct CountingRenderObject : RenderObjectInterface {
    void SetRenderDirty(unsigned bits) override { mCalls.push_back(bits); }
    std::vector<unsigned> mCalls;
};

TEST_F(SceneTest, RenderDirtyBitsGoOutOnceBetweenRenders) {
    Scene* room = MakeScene("Room");
    CountingRenderObject object;
    room->AddRenderObject(&object, eRenderObjectPriority_Default);
    room->SetRenderDirty(32);
    room->SetRenderDirty(32);
    room->SetCameraFXColorActive(true);  // bit 32 again: already sent
    EXPECT_EQ(object.mCalls, (std::vector<unsigned>{32}));
    room->ClearRenderDirty();
    room->SetRenderDirty(32 | 1);
    EXPECT_EQ(object.mCalls, (std::vector<unsigned>{32, 33}));
    EXPECT_TRUE(room->GetFXColorActive());
    room->SetCameraFXColor(Color(1, 0, 0, 1));
    EXPECT_EQ(room->GetFXColor().r, 1.0f);
    room->SetCameraFXColorActive(false);
    EXPECT_EQ(room->GetFXColor().r, 0.0f);  // the scene's own grading again
    room->RemoveRenderObject(&object);
}

// What happens to a record's runtime set when its agent goes.
TEST_F(SceneTest, ARuntimeSetIsReleasedOnlyWhenItHoldsNothingWorthSaving) {
    struct Case {
        const char* mpName;
        bool mbExtraKey;
        bool mbTransient;
        bool mbExcluded;
        bool mbReleased;
    };
    const Case cases[] = {
        {"OnlyVisibility", false, false, false, true},
        {"OneMoreKey", true, false, false, false},
        {"Transient", true, true, false, true},
        {"Excluded", true, false, true, true},
    };
    for (const Case& c : cases) {
        Scene* scene = MakeScene(c.mpName);
        if (c.mbExcluded) scene->mFlags.mFlags |= Scene::kExcludeFromSaveGames;
        Ptr<Agent> agent =
            scene->CreateAgent("Thing", Handle<PropertySet>(), Vector3(), Quaternion::kIdentity, c.mbTransient, false, {});
        if (c.mbExtraKey) agent->GetAgentProps()->SetKeyValue<int>(Symbol("Score"), 7);
        Scene::AgentInfo* info = scene->FindAgentInfo(Symbol("Thing"));
        Handle<PropertySet> runtime = info->mhAgentRuntimeProps;
        EXPECT_EQ((SetOf(runtime)->mPropertyFlags.mFlags & 0x200) != 0, c.mbTransient || c.mbExcluded) << c.mpName;
        Ptr<Agent> freed = info->mpAgent;
        info->mpAgent = nullptr;
        Agent::FreeAgent(freed);
        info->ReleaseRuntimeProperties(scene);
        EXPECT_EQ(info->mhAgentRuntimeProps.IsEmpty(), c.mbReleased) << c.mpName;
        if (c.mbReleased) {
            EXPECT_EQ(SetOf(runtime)->GetNumKeys(false), 0) << c.mpName;
        }
        EXPECT_EQ(SetOf(runtime)->GetNumParents(), 0) << c.mpName;
    }
}

TEST_F(SceneTest, OlderLocationKeysBecomeOneRecord) {
    Scene* room = MakeScene("Room");
    Scene::AgentInfo* moved = room->AddAgent("Moved", Handle<PropertySet>());
    PropertySet& props = moved->mAgentSceneProps;
    props.RemoveKey(Scene::kSceneLocationInfo);
    props.SetKeyValue<Vector3>(Scene::kSceneStartPosKey, Vector3(1, 2, 3));
    props.SetKeyValue<bool>(Scene::kSceneAttachedKey, false);
    props.SetKeyValue<String>(Scene::kSceneAttachedAgentKey, String("Elsewhere"));
    room->CreateAgentFromAgentInfo(moved);
    LocationInfo info;
    ASSERT_TRUE(props.GetKeyValue<LocationInfo>(Scene::kSceneLocationInfo, info, PropertySet::eSearchOwn));
    ExpectNear(info.mInitialLocalTransform.mTrans, 1, 2, 3);
    EXPECT_EQ(info.mInitialLocalTransform.mRot.w, 1.0f);
    EXPECT_TRUE(info.mAttachmentAgent.empty());  // "Scene: Attached" false
    for (const Symbol& key : {Scene::kSceneStartPosKey, Scene::kSceneAttachedKey, Scene::kSceneAttachedAgentKey})
        EXPECT_FALSE(props.ExistKey(key, true));
    ExpectNear(moved->mpAgent->GetNode()->mLocalXform.mTrans, 1, 2, 3);

    // A record with its own location info keeps an older key that a parent gives.
    Handle<PropertySet> legacy = Cached("legacy_class.prop");
    SetOf(legacy)->SetKeyValue<Vector3>(Scene::kSceneStartPosKey, Vector3(9, 9, 9));
    Scene::AgentInfo* kept = room->AddAgent("Kept", legacy);
    room->CreateAgentFromAgentInfo(kept);
    EXPECT_TRUE(SetOf(legacy)->ExistKey(Scene::kSceneStartPosKey, false));
    kept->mAgentSceneProps.GetKeyValue<LocationInfo>(Scene::kSceneLocationInfo, info, PropertySet::eSearchOwn);
    ExpectNear(info.mInitialLocalTransform.mTrans, 0, 0, 0);
}

TEST_F(SceneTest, RecordsAreMadeOnceAndNamedAfterAgentAndScene) {
    Scene* room = MakeScene("Room");
    Handle<PropertySet> chairClass = Cached("chair.prop");
    Scene::AgentInfo* chair = room->AddAgent("Chair", chairClass, Vector3(1, 0, 0), Quaternion::kIdentity, false, true, {});
    EXPECT_EQ(room->GetScenePropertiesName(chair), String("\"Chair:Room\" Scene Properties"));
    EXPECT_EQ(room->GetRuntimePropertiesName(chair), String("\"Chair:Room\" Runtime Properties"));
    bool start = true;
    chair->mAgentSceneProps.GetKeyValue<bool>(Scene::kSceneStartVisibilityKey, start);
    EXPECT_FALSE(start);
    EXPECT_TRUE(chair->mAgentSceneProps.IsMyParent(chairClass, false));

    // Again, not transient: unchanged. Transient: moved, marked, new class set.
    Handle<PropertySet> other = Cached("other.prop");
    EXPECT_EQ(room->AddAgent("Chair", other), chair);
    EXPECT_TRUE(chair->mAgentSceneProps.IsMyParent(chairClass, false));
    room->AddAgent("Chair", other, Vector3(4, 0, 0), Quaternion::kIdentity, true, false, {});
    EXPECT_TRUE(chair->mAgentSceneProps.IsMyParent(other, false));
    EXPECT_FALSE(chair->mAgentSceneProps.IsMyParent(chairClass, false));
    LocationInfo info;
    chair->mAgentSceneProps.GetKeyValue<LocationInfo>(Scene::kSceneLocationInfo, info);
    EXPECT_EQ(info.mInitialLocalTransform.mTrans.x, 4.0f);
    bool transient = false;
    chair->mAgentSceneProps.GetKeyValue<bool>(Scene::kSceneTransientKey, transient);
    EXPECT_TRUE(transient);
    EXPECT_EQ(room->mAgentList.GetCount(), 1);

    // A class set whose flag 0x2 is set stands for its parents.
    Handle<PropertySet> group = Cached("group.prop");
    SetOf(group)->mPropertyFlags.mFlags |= Scene::kUseParentsAsClassFlag;
    SetOf(group)->AddParent(chairClass);
    room->SetAgentInfoProperties(chair, group);
    EXPECT_TRUE(chair->mAgentSceneProps.IsMyParent(chairClass, false));
    EXPECT_FALSE(chair->mAgentSceneProps.IsMyParent(group, false));
    // One that does not resolve leaves no class parent.
    Handle<PropertySet> missing;
    missing.SetObject(ResourceAddress(Symbol("missing.prop"), ResourceAddress::kCache),
                      MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription());
    room->SetAgentInfoProperties(chair, missing);
    EXPECT_EQ(chair->mAgentSceneProps.GetNumParents(), 0);

    // The agent made from a record reads the runtime set named after the record.
    Scene::AgentInfo* lamp = room->AddAgent("Lamp", Handle<PropertySet>());
    room->CreateAgentFromAgentInfo(lamp);
    EXPECT_EQ(lamp->mhAgentRuntimeProps.GetObjectName(), Symbol("\"Lamp:Room\" Runtime Properties"));
}

TEST_F(SceneTest, DeletionRequestsQueueAnAgentOnceAndNotDuringShutdown) {
    Scene* room = MakeScene("Room");
    Ptr<Agent> chair = room->CreateAgent("Chair", Handle<PropertySet>());
    room->RequestDeleteAgent(chair);
    room->RequestDeleteAgent(chair);
    EXPECT_EQ(room->mAgentsToDelete.size(), 1u);
    room->mAgentsToDelete.clear();
    room->mbShuttingDown = true;
    room->RequestDeleteAgent(chair);
    EXPECT_TRUE(room->mAgentsToDelete.empty());
}

TEST_F(SceneTest, AnAgentFreedOutsideItsSceneLeavesNoRecordNamingIt) {
    Scene* room = MakeScene("Room");
    Ptr<Agent> chair = room->CreateAgent("Chair", Handle<PropertySet>());
    Agent::FreeAgent(chair);
    // Without this the scene's destruction (at the fixture's end) frees the agent a second time.
    EXPECT_FALSE(room->FindAgentInfo(Symbol("Chair"))->mpAgent);
}

TEST_F(SceneTest, CreationOrderMovesAndClearing) {
    Scene* room = MakeScene("Room");
    room->AddAgent("Room", Handle<PropertySet>());
    Ptr<Agent> a = room->CreateAgent("A", Handle<PropertySet>());
    room->AddAgent("B", Handle<PropertySet>());
    room->AddAgent("C", Handle<PropertySet>());
    Ptr<Agent> b(new Agent(String("B")));
    Ptr<Agent> c(new Agent(String("C")));
    auto order = [&] {
        std::vector<String> names;
        for (auto* r = room->mAgentList.GetHead(); r; r = LinkedList<Scene::AgentInfo, 0>::Next(r))
            names.push_back(r->mAgentName);
        return names;
    };
    room->CreateOrderMoveForward(c);  // last: unchanged
    room->CreateOrderMoveBack(a);
    EXPECT_EQ(order(), (std::vector<String>{"A", "Room", "B", "C"}));
    room->CreateLast(a);
    room->CreateFirst(c);
    room->CreateOrderMoveForward(b);
    EXPECT_EQ(order(), (std::vector<String>{"C", "Room", "A", "B"}));
    EXPECT_NE(room->CreateOrderMoveBack(c), nullptr);  // first: unchanged, record returned
    EXPECT_EQ(order().front(), String("C"));
    delete b.get();
    delete c.get();

    room->ClearAgents();  // the scene's own record and the record whose agent lives stay
    EXPECT_EQ(order(), (std::vector<String>{"Room", "A"}));
}

}  // namespace
