#include <string>

#include "ChoreSupport.h"
#include "reflection/Console.h"

namespace chore_test {

int gNavCamResets = 0;
void CountNavCamReset() { ++gNavCamResets; }

class ChoreInstTest : public ChoreFixture {
protected:
    void SetUp() override {
        ChoreFixture::SetUp();
        mRoom = MakeScene("Room");
        mAnn = MakeAgent(mRoom, "Ann");
        mAnn->GetRuntimeProps()->SetKeyValue<float>(Symbol("Glow"), -1.0f);
    }
    // A chore on "Ann" with one clip resource driving "Glow" with its controller's time.
    Chore* MakeChore(const char* name, float clipLength = 2.0f) {
        Chore* chore = CachedChore(name);
        const String clipName = String(name) + ".clip";
        CachedClip(clipName.c_str(), {new TimeFloat(Symbol("Glow"))}, clipLength);
        const int resource = chore->AddResource(Symbol(clipName), ClipType(), 0);
        chore->GetResource(resource)->mPriority = 5;
        chore->GetAgent(chore->AddAgent("Ann"))->AddChoreResource(resource);
        chore->mLength = 4.0f;
        return chore;
    }
    float Glow() {
        float value = -2.0f;
        mAnn->GetRuntimeProps()->GetKeyValue<float>(Symbol("Glow"), value, PropertySet::eSearchOwn);
        return value;
    }

    Scene* mRoom = nullptr;
    Agent* mAnn = nullptr;
};

TEST_F(ChoreInstTest, AnInstanceNamesAndSetsUpItsControllerOnce) {
    Chore* chore = MakeChore("wave.chore");
    chore->mFlags.mFlags |= Chore::eEndPause;
    Ptr<PlaybackController> controller = NewController();
    Ptr<ChoreInst> inst = chore->CreateInstance(40, nullptr, controller.get(), nullptr, false, true);
    ASSERT_TRUE(inst);
    EXPECT_TRUE(controller->HasChoreInstObjDataAssigned());
    EXPECT_EQ(controller->mName, Symbol("wave.chore"));
    EXPECT_EQ(controller->mPriority, 40);
    EXPECT_EQ(controller->mLength, 4.0f);
    EXPECT_NE(controller->mFlags.mFlags & PlaybackController::eEndPause, 0);
    // One chore per controller: a second request answers the first.
    EXPECT_EQ(chore->CreateInstance(1, nullptr, controller.get(), nullptr, false, true), inst);

    AnimationManager* manager = ManagerOf(mAnn);
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->FindAnimation(Symbol("wave.chore")), controller);
    Ptr<ChoreAgentInst> agentInst = inst->GetChoreAgentInst(Ptr<Agent>(mAnn));
    ASSERT_TRUE(agentInst);
    ASSERT_EQ(agentInst->mResourceEntries.size(), 1u);
    PlaybackController* child = agentInst->mResourceEntries[0]->mpController.get();
    EXPECT_EQ(child->mpParent, controller);
    EXPECT_EQ(child->mPriority, 5);
    EXPECT_EQ(child->mLength, 2.0f);
    EXPECT_NE(child->mFlags.mFlags & PlaybackController::eExternalTime, 0);
    EXPECT_EQ(agentInst->mAnimation.mValues.GetSize(), 1);

    // With a flag 8 chore gone, the flag is cleared again.
    Chore* plain = MakeChore("plain.chore");
    Ptr<PlaybackController> other = NewController();
    other->mFlags.mFlags |= PlaybackController::eEndPause;
    plain->CreateInstance(1, nullptr, other.get(), nullptr, false, true);
    EXPECT_EQ(other->mFlags.mFlags & PlaybackController::eEndPause, 0);
}

TEST_F(ChoreInstTest, ResourcesPlayOnTheChoreClockUnlessATimeCurveDrivesThem) {
    Chore* chore = MakeChore("clock.chore");
    Ptr<PlaybackController> controller = NewController();
    chore->CreateInstance(1, nullptr, controller.get(), nullptr, false, true);
    controller->Play();
    controller->SetTime(1.5f);
    ChoreInst::UpdateChoreInstances();
    AnimationManager::UpdateAnimationManagers(-2);
    EXPECT_NEAR(Glow(), 1.5f, 1e-5f);

    // A keyed "time" curve maps the chore's time to the resource's time fraction.
    Chore* timed = MakeChore("timed.chore");
    mAnn->GetRuntimeProps()->SetKeyValue<float>(Symbol("Glow"), -1.0f);
    ChoreResource* resource = timed->GetResource(0);
    auto* time = static_cast<KeyframedValue<float>*>(resource->GetControlValue(ChoreResource::kValueTime, 0).get());
    AddKeys(*time, {{0.0f, 1.0f}, {4.0f, 0.0f}});  // plays the 2 s clip backwards over 4 s
    controller->DoPlaybackEndAndComplete();
    Ptr<PlaybackController> second = NewController();
    Ptr<ChoreInst> inst = timed->CreateInstance(1, nullptr, second.get(), nullptr, false, true);
    second->Play();
    second->SetTime(1.0f);
    ChoreInst::UpdateChoreInstances();
    PlaybackController* child = inst->GetChoreAgentInst(Ptr<Agent>(mAnn))->mResourceEntries[0]->mpController.get();
    EXPECT_NEAR(child->mTime, 1.5f, 1e-5f);  // fraction 0.75 of 2 s
    AnimationManager::UpdateAnimationManagers(-2);
    EXPECT_NEAR(Glow(), 1.5f, 1e-5f);
}

TEST_F(ChoreInstTest, RemapsAreExactAndAnEmptyOneMeansTheDefault) {
    Chore* chore = MakeChore("remap.chore");
    chore->GetAgent(0)->mAgentName = "Stand-in";
    Agent* bob = MakeAgent(mRoom, "Bob");
    Map<String, String> defaults;
    defaults[String("Stand-in")] = String("Bob");
    Chore::SetAgentRemap(&defaults);
    Map<String, String> empty;
    Ptr<PlaybackController> controller = NewController();
    Ptr<ChoreInst> inst = chore->CreateInstance(1, &empty, controller.get(), nullptr, false, true);
    EXPECT_TRUE(inst->GetChoreAgentInst(Ptr<Agent>(bob)));
    EXPECT_EQ(inst->GetRemappedAgentName("Stand-in", true), String("Bob"));
    EXPECT_EQ(inst->GetRemappedAgentName("stand-in", true), String("stand-in"));

    // A name no agent answers builds nothing, unless absent agents are asked for.
    Map<String, String> nowhere;
    nowhere[String("Stand-in")] = String("Nobody");
    Ptr<PlaybackController> c2 = NewController();
    EXPECT_TRUE(chore->CreateInstance(1, &nowhere, c2.get(), nullptr, false, true)->mAgentInsts.empty());
    Ptr<PlaybackController> c3 = NewController();
    Ptr<ChoreInst> absent = chore->CreateInstance(1, &nowhere, c3.get(), nullptr, true, true);
    ASSERT_EQ(absent->mAgentInsts.size(), 1u);
    EXPECT_FALSE(absent->GetChoreAgentInst(Ptr<Agent>()) == nullptr);
}

TEST_F(ChoreInstTest, CompletionRemovesTheValuesAndResetsNavigationCameras) {
    ChoreInst::spResetNavCams = &CountNavCamReset;
    gNavCamResets = 0;
    Chore* chore = MakeChore("end.chore");
    chore->mFlags.mFlags |= Chore::eResetNavCams;
    Ptr<PlaybackController> controller = NewController();
    Ptr<ChoreInst> inst = chore->CreateInstance(1, nullptr, controller.get(), nullptr, false, true);
    controller->Play();
    AnimationManager* manager = ManagerOf(mAnn);
    EXPECT_EQ(manager->mRuntimeEntries.Count(), 1);
    Ptr<PlaybackController> child = inst->GetChoreAgentInst(Ptr<Agent>(mAnn))->mResourceEntries[0]->mpController;
    controller->DoPlaybackEndAndComplete();
    EXPECT_NE(child->mFlags.mFlags & PlaybackController::eCompleted, 0);  // completes with its chore
    EXPECT_EQ(gNavCamResets, 1);
    EXPECT_EQ(manager->mRuntimeEntries.Count(), 0);
    EXPECT_FALSE(manager->FindAnimation(Symbol("end.chore")));

    controller->DestroyChoreInstObjData();
    EXPECT_FALSE(controller->HasChoreInstObjDataAssigned());
}

TEST_F(ChoreInstTest, TheSceneAgentGetsAChoreCameraLayerInBothModes) {
    mRoom->mpSceneAgent = Ptr<Agent>(mAnn);
    for (bool legacy : {true, false}) {
        Scene::sbUseDeprecatedChoreCameraLayers = legacy;
        Chore* chore = MakeChore(legacy ? "legacy.chore" : "shared.chore");
        Ptr<PlaybackController> a = NewController();
        Ptr<PlaybackController> b = NewController();
        chore->CreateInstance(1, nullptr, a.get(), nullptr, false, true);
        chore->CreateInstance(1, nullptr, b.get(), nullptr, false, true);
        const String name = legacy ? String("legacy.chore") : String("Chore");
        int layers = 0;
        for (Scene::CameraLayer* l = mRoom->mCameraLayers.GetHead(); l != nullptr;
             l = LinkedList<Scene::CameraLayer, 0>::Next(l))
            if (l->mName == name) ++layers;
        EXPECT_EQ(layers, legacy ? 2 : 1) << legacy;
        a->DoPlaybackEndAndComplete();
        b->DoPlaybackEndAndComplete();
        for (Scene::CameraLayer* l = mRoom->mCameraLayers.GetHead(); l != nullptr;
             l = LinkedList<Scene::CameraLayer, 0>::Next(l))
            EXPECT_FALSE(l->mName == name) << legacy;
    }
    mRoom->mpSceneAgent = nullptr;
    Scene::sbUseDeprecatedChoreCameraLayers = true;
}

TEST_F(ChoreInstTest, ACopiedInstanceLinksItselfWithoutTheAgentInstances) {
    Chore* chore = MakeChore("copy.chore");
    Ptr<PlaybackController> controller = NewController();
    Ptr<ChoreInst> inst = chore->CreateInstance(1, nullptr, controller.get(), nullptr, false, true);
    const int before = ChoreInst::msChoreInstList.GetCount();
    {
        auto* copy = static_cast<ChoreInst*>(MetaClassDescription_Typed<ChoreInst>::GetMetaClassDescription()->New());
        ASSERT_NE(copy, nullptr);
        ChoreInst duplicate(*inst);
        EXPECT_TRUE(duplicate.mAgentInsts.empty());
        EXPECT_EQ(duplicate.GetChore(), chore);
        EXPECT_EQ(ChoreInst::msChoreInstList.GetCount(), before + 2);
        MetaClassDescription_Typed<ChoreInst>::GetMetaClassDescription()->Delete(copy);
    }
    EXPECT_EQ(ChoreInst::msChoreInstList.GetCount(), before);
    EXPECT_EQ(inst->mAgentInsts.size(), 1u);
    ChoreInst::UpdateChoreInstances();  // the list still walks
}

}  // namespace chore_test

#include "scene/BlockingValue.h"

namespace chore_test {

// The agent's placement value, as an animation holds it.
class PlacementValue : public AnimatedValueInterface<Transform> {
public:
    explicit PlacementValue(int typeCode) {
        mName = Animation::kAbsoluteNode;
        SetType(typeCode);
    }
    AnimationValueInterfaceBase* Clone() override { return new PlacementValue(*this); }
};

TEST_F(ChoreInstTest, AddedValuesFollowTheResourceAndAgentRules) {
    struct Case {
        const char* mName;
        int mResourceFlags;
        bool mAgentAttaches;
        int mTypeCode;
        bool mTaken;
        bool mWrapped;
        Symbol mFiledAs;
    };
    const Case cases[] = {
        {"mover value, resource refuses movers", ChoreResource::eNoMoverValues, false, 4, false, false, Symbol()},
        {"mover value wrapped for blocking", 0, false, 4, true, true, Animation::kAbsoluteNode},
        {"attached mover keeps its own value", 0, true, 4, true, false, Animation::kAbsoluteNode},
        {"property-coded placement is wrapped", 0, true, 5, true, true, Animation::kAbsoluteNode},
        {"relative resource files it relative", ChoreResource::eRelative, false, 4, true, true, Animation::kRealtiveNode},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "rule" + std::to_string(n++) + ".chore";
        Chore* chore = CachedChore(name.c_str());
        const std::string clipName = name + ".clip";
        CachedClip(clipName.c_str(), {new PlacementValue(c.mTypeCode)});
        const int index = chore->AddResource(Symbol(clipName.c_str()), ClipType(), 0);
        ChoreResource* resource = chore->GetResource(index);
        resource->mFlags.mFlags = c.mResourceFlags;
        auto* offset = new KeyframedValue<Transform>();
        offset->mName = Animation::kAbsoluteNode;
        offset->SetType(AnimationValueInterfaceBase::eTypeBlockingOffset);
        resource->mControlAnimation.mValues.Push_Back(Ptr<AnimationValueInterfaceBase>(offset));
        Ptr<ChoreAgent> choreAgent = chore->GetAgent(chore->AddAgent("Ann"));
        choreAgent->AddChoreResource(index);
        choreAgent->mAttachment.mbDoAttach = c.mAgentAttaches;
        Ptr<PlaybackController> controller = NewController();
        Ptr<ChoreInst> inst = chore->CreateInstance(1, nullptr, controller.get(), nullptr, false, true);
        const Animation& values = inst->GetChoreAgentInst(Ptr<Agent>(mAnn))->mAnimation;
        ASSERT_EQ(values.mValues.GetSize(), c.mTaken ? 1 : 0) << c.mName;
        if (!c.mTaken) continue;
        AnimationValueInterfaceBase* filed = values.mValues[0].get();
        EXPECT_EQ(dynamic_cast<BlockingValue*>(filed) != nullptr, c.mWrapped) << c.mName;
        EXPECT_EQ(filed->mName, c.mFiledAs) << c.mName;
        if (c.mWrapped) {
            EXPECT_EQ(static_cast<BlockingValue*>(filed)->mpBlockingValue, offset) << c.mName;
        }
    }
}

}  // namespace chore_test

namespace chore_test {

TEST_F(ChoreInstTest, ACompletedChoreAndItsControllersAreCollected) {
    Chore* chore = MakeChore("collect.chore");
    const int before = PlaybackController::msPlaybackControllerList.mCount;
    {
        Ptr<PlaybackController> controller(new PlaybackController());
        chore->CreateInstance(1, nullptr, controller.get(), nullptr, false, true);
        controller->Play();
        EXPECT_EQ(PlaybackController::msPlaybackControllerList.mCount, before + 2);
        controller->DoPlaybackEndAndComplete();
    }
    PlaybackController::GarbageCollect();
    EXPECT_EQ(PlaybackController::msPlaybackControllerList.mCount, before);
    EXPECT_EQ(ManagerOf(mAnn)->mpControllers.size(), 0u);
}

// Chores on "Ann", each listing the chores named after it as resources (`times` each).
class NestedChoreTest : public ChoreInstTest {
protected:
    void Nest(Chore* outer, const char* inner, int times) {
        int agent = outer->FindAgent(Symbol("Ann"));
        if (agent < 0) agent = outer->AddAgent("Ann");
        for (int i = 0; i < times; ++i)
            outer->GetAgent(agent)->AddChoreResource(outer->AddResource(Symbol(inner), ChoreType(), 0));
    }
    static int Instances() {
        int count = 0;
        for (ChoreInst* inst = ChoreInst::msChoreInstList.GetHead(); inst != nullptr;
             inst = ChoreInst::msChoreInstList.Next(inst))
            ++count;
        return count;
    }
};

TEST_F(NestedChoreTest, AChoreThatComesBackToAnEnclosingOneIsNotPlayedAgain) {
    Chore* a = CachedChore("a.chore");
    Chore* b = CachedChore("b.chore");
    Nest(a, "b.chore", 1);
    Nest(b, "a.chore", 1);
    Ptr<PlaybackController> controller = NewController();
    Ptr<ChoreInst> inst = a->CreateInstance(1, nullptr, controller.get(), nullptr, false, true);
    ASSERT_TRUE(inst);
    EXPECT_EQ(Instances(), 2);  // a, and b inside it; a inside b is refused
    Ptr<ChoreAgentInst> agentInst = inst->GetChoreAgentInst(Ptr<Agent>(mAnn));
    ASSERT_TRUE(agentInst);
    ASSERT_EQ(agentInst->mResourceEntries.size(), 1u);
    auto* nested = static_cast<ChoreInst*>(agentInst->mResourceEntries[0]->mpController->FindObjDataBlind(
        Symbol(), MetaClassDescription_Typed<ChoreInst>::GetMetaClassDescription()));
    ASSERT_NE(nested, nullptr);
    EXPECT_EQ(nested->mpParentInst, inst.get());
    EXPECT_EQ(nested->GetOutermostInst(), inst.get());
}

TEST_F(NestedChoreTest, TheResourceControllersOfOneInstanceAreBudgeted) {
    ConsoleBase console;
    struct Lines {
        std::vector<std::string> mTexts;
        void OnLine(const TextBuffer::Line& line) { mTexts.push_back(line.GetText()); }
    } lines;
    console.mLineCallbacks.AddCallbackBase(
        new MethodOptimizedImpl<Lines, void(const TextBuffer::Line&)>(&lines, &Lines::OnLine));
    ConsoleBase* const previous = ConsoleBase::pgCon;
    ConsoleBase::pgCon = &console;

    // Thirteen chores, each listing the next twice: 2 + 4 + ... + 4096 = 8190 resources in all.
    constexpr int kChores = 13;
    std::vector<Chore*> chores;
    std::vector<std::string> names;
    for (int i = 0; i < kChores; ++i) {
        names.push_back("chain" + std::to_string(i) + ".chore");
        chores.push_back(CachedChore(names.back().c_str()));
    }
    for (size_t i = 0; i + 1 < chores.size(); ++i) Nest(chores[i], names[i + 1].c_str(), 2);
    const int before = PlaybackController::msPlaybackControllerList.mCount;
    Ptr<PlaybackController> controller = NewController();
    Ptr<ChoreInst> inst = chores[0]->CreateInstance(1, nullptr, controller.get(), nullptr, false, true);
    ConsoleBase::pgCon = previous;
    ASSERT_TRUE(inst);
    EXPECT_EQ(PlaybackController::msPlaybackControllerList.mCount - before - 1, ChoreInst::kMaxResourceControllers);
    EXPECT_EQ(inst->mResourceControllers, ChoreInst::kMaxResourceControllers);
    ASSERT_EQ(lines.mTexts.size(), 1u);
    EXPECT_NE(lines.mTexts[0].find("chain0.chore"), std::string::npos) << lines.mTexts[0];
    // What fits plays: the outermost chore has both its resources.
    Ptr<ChoreAgentInst> agentInst = inst->GetChoreAgentInst(Ptr<Agent>(mAnn));
    ASSERT_TRUE(agentInst);
    EXPECT_EQ(agentInst->mResourceEntries.size(), 2u);
}

}  // namespace chore_test
