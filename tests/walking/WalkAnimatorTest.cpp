#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "../scene/SceneTestSupport.h"
#include "animation/Animation.h"
#include "animation/PlaybackController.h"
#include "containers/DCArray.h"
#include "reflection/Callbacks.h"
#include "reflection/MetaOperations.h"
#include "scene/AnimationManager.h"
#include "scene/PlacementHooks.h"
#include "scene/ProceduralLookAt.h"
#include "skeleton/Skeleton.h"
#include "walking/WalkAnimator.h"

namespace walk_animator_test {

// Records the animations a walk animator's forward callbacks hand over.
struct ForwardListener {
    std::vector<Animation*> mSeen;
    void OnForward(const Ptr<Animation>& animation) { mSeen.push_back(animation.get()); }
};

class WalkAnimatorTest : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        mModule = ModuleSet(kWalkAnimatorPropName);
        InitializeAgentModules();
        mIdle = CacheAnimation("idle.anm", 2.0f);
        mWalk = CacheAnimation("walk.anm", 1.0f);
        mRun = CacheAnimation("run.anm", 0.5f);
        mWalker = Cached("walker.prop");
        SetOf(mWalker)->AddParent(mModule);
        SetOf(mWalker)->SetKeyValue<AnimOrChore>(WalkAnimator::kIdleKeyName, Ref("idle.anm"));
        SetOf(mWalker)->SetKeyValue<AnimOrChore>(WalkAnimator::kForwardKeyName, Ref("walk.anm"));
        SetOf(mWalker)->SetKeyValue<float>(WalkAnimator::kMaxWalkSpeed, 4.0f);
        mRoom = MakeScene("Room");
    }
    void TearDown() override {
        WalkAnimator::kWalkAnimatorFlags = 0;
        WalkAnimator::kForwardPriority = WalkAnimator::kForwardPriority1;
        WalkAnimator::kEyePriority = WalkAnimator::kEyePriority1;
        mAgent = nullptr;
        // The agents' walk animators end their controllers; they go while the handles they lock still live.
        Scene::ShutdownAll();
        PlaybackController::GarbageCollect();
        SceneFixture::TearDown();
    }

    static Animation* CacheAnimation(const char* name, float length) {
        const MetaClassDescription* type = MetaClassDescription_Typed<Animation>::GetMetaClassDescription();
        auto* animation = static_cast<Animation*>(type->New());
        animation->mLength = length;
        HandleObjectInfoCache::smSingleton->AddCachedObject(ResourceAddress(Symbol(name)), animation, type);
        return animation;
    }
    static AnimOrChore Ref(const char* name) {
        AnimOrChore ref;
        Handle<Animation> handle;
        handle = ResourceAddress(Symbol(name));
        ref.SetAnimation(handle);
        return ref;
    }
    WalkAnimator* MakeWalker() {
        mAgent = mRoom->CreateAgent("Walker", mWalker);
        return WalkAnimator::Find(mAgent.get());
    }
    void MoveTo(const Vector3& pos) {
        mAgent->GetNode()->mLocalXform.mTrans = pos;
        mAgent->GetNode()->Invalidate();
    }

    Handle<PropertySet> mModule, mWalker;
    Animation *mIdle = nullptr, *mWalk = nullptr, *mRun = nullptr;
    Scene* mRoom = nullptr;
    Ptr<Agent> mAgent;
};

TEST_F(WalkAnimatorTest, AgentsOfTheModuleWalkWithAForwardWeightFollowingTheirSpeed) {
    WalkAnimator* walker = MakeWalker();
    ASSERT_NE(walker, nullptr);
    Ptr<Agent> plain = mRoom->CreateAgent("Plain", Handle<PropertySet>());
    EXPECT_EQ(WalkAnimator::Find(plain.get()), nullptr);
    EXPECT_TRUE(WalkAnimator::msWalkAnimatorList.Contains(walker));
    EXPECT_EQ(walker->mpAgent.get(), mAgent.get());

    // The first step measures nothing and starts the idle at full weight, the forward walk at none.
    MoveTo(Vector3(3, 0, 0));
    WalkAnimator::UpdateWalkAnimators(0.5f);
    ExpectNear(walker->GetCurrentWalkVelocity(), 0, 0, 0);
    ASSERT_TRUE(walker->mpIdleController && walker->mpForwardController);
    EXPECT_TRUE(walker->mpIdleController->IsActive());
    EXPECT_EQ(walker->mpIdleController->mPriority, WalkAnimator::kIdlePriority);
    EXPECT_EQ(walker->mpIdleController->mContribution, 1.0f);
    EXPECT_EQ(walker->mpIdleController->mLength, 2.0f);
    EXPECT_EQ(walker->mpForwardController->mPriority, -599);
    EXPECT_EQ(walker->mpForwardController->mContribution, 0.0f);
    AnimationManager* manager = mAgent->GetNode()->GetObjData<AnimationManager>(Symbol(), false);
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->mpControllers.size(), 2u);

    // Two units in half a second: speed 4 of a maximum of 4 ... then one unit: half weight.
    MoveTo(Vector3(3, 0, 2));
    WalkAnimator::UpdateWalkAnimators(0.5f);
    ExpectNear(walker->GetCurrentWalkVelocity(), 0, 0, 4);
    EXPECT_FLOAT_EQ(walker->mpForwardController->mContribution, 1.0f);
    MoveTo(Vector3(3, 0, 3));
    WalkAnimator::UpdateWalkAnimators(0.5f);
    EXPECT_FLOAT_EQ(walker->mpForwardController->mContribution, 0.5f);
    ExpectNear(walker->mPrevPos, 3, 0, 3);
    // A step without time keeps the velocity.
    WalkAnimator::UpdateWalkAnimators(0.0f);
    ExpectNear(walker->GetCurrentWalkVelocity(), 0, 0, 2);

    // Disabled: the walk animations end; they come back with the key.
    SetOf(mWalker)->SetKeyValue<bool>(WalkAnimator::kWalkEnabled, false);
    PropertySet::UpdatePropertyChanges();
    Ptr<PlaybackController> idle = walker->mpIdleController;
    WalkAnimator::UpdateWalkAnimators(0.5f);
    EXPECT_FALSE(walker->mpIdleController || walker->mpForwardController);
    EXPECT_FALSE(idle->IsActive());
    EXPECT_TRUE(manager->mpControllers.empty());
}

TEST_F(WalkAnimatorTest, ForwardWeightByTable) {
    WalkAnimator animator;
    struct Case {
        float speed, scale, max;
        bool clampOn;
        float clamp, weight;
    } const kCases[] = {
        {0.0f, 1.0f, 4.0f, false, 0.0f, 0.0f},  {2.0f, 1.0f, 4.0f, false, 0.0f, 0.5f},
        {2.0f, 2.0f, 4.0f, false, 0.0f, 1.0f},  {9.0f, 1.0f, 4.0f, false, 0.0f, 1.0f},
        {0.1f, 1.0f, 0.0f, false, 0.0f, 1.0f},  {0.4f, 1.0f, 4.0f, true, 0.3f, 0.3f},
        {0.0f, 1.0f, 4.0f, true, 0.3f, 0.0f},   {std::nanf(""), 1.0f, 4.0f, false, 0.0f, 0.0f},
        {2.0f, -1.0f, 4.0f, false, 0.0f, 0.0f},
    };
    for (const Case& c : kCases) {
        animator.SetWalkSpeedScale(c.scale);
        animator.SetMaxWalkSpeed(c.max);
        animator.SetUseForwardScaleMinClamp(c.clampOn);
        animator.SetForwardScaleMinClamp(c.clamp);
        EXPECT_FLOAT_EQ(animator.ForwardWeight(c.speed), c.weight) << c.speed << " " << c.scale << " " << c.max;
    }
}

TEST_F(WalkAnimatorTest, PrioritiesVer2GiveTheForwardWalkMinus549) {
    WalkAnimator* walker = MakeWalker();
    ASSERT_NE(walker, nullptr);
    WalkAnimator::UpdateWalkAnimators(0.1f);
    ASSERT_TRUE(walker->mpForwardController);
    EXPECT_EQ(walker->mpForwardController->mPriority, -599);

    WalkAnimator::UseCurrentPriorities();
    EXPECT_EQ(WalkAnimator::kWalkAnimatorFlags, 3u);
    EXPECT_EQ(WalkAnimator::kForwardPriority, -599);

    WalkAnimator::UsePrioritiesVer2();
    EXPECT_EQ(WalkAnimator::kWalkAnimatorFlags, 3u);
    EXPECT_EQ(WalkAnimator::kForwardPriority, -549);
    EXPECT_EQ(WalkAnimator::kForwardPriority, WalkAnimator::kForwardPriority2);
    EXPECT_EQ(WalkAnimator::kEyePriority, WalkAnimator::kEyePriority2);
    // The playing controller follows on the next step; a new one starts there.
    WalkAnimator::UpdateWalkAnimators(0.1f);
    EXPECT_EQ(walker->mpForwardController->mPriority, -549);
    SetOf(mWalker)->SetKeyValue<AnimOrChore>(WalkAnimator::kForwardKeyName, Ref("run.anm"));
    PropertySet::UpdatePropertyChanges();
    WalkAnimator::UpdateWalkAnimators(0.1f);
    ASSERT_TRUE(walker->mpForwardController);
    EXPECT_EQ(walker->mpForwardController->mPriority, -549);
}

TEST_F(WalkAnimatorTest, QueryingTheForwardWalkRestoresItsStateAndContribution) {
    WalkAnimator* walker = MakeWalker();
    ASSERT_NE(walker, nullptr);
    WalkAnimator::UpdateWalkAnimators(0.1f);
    Ptr<PlaybackController> forward = walker->mpForwardController;
    ASSERT_TRUE(forward);
    struct Case {
        bool active;
        float contribution;
    } const kCases[] = {{true, 0.25f}, {false, 0.0f}, {false, 0.75f}};
    for (const Case& c : kCases) {
        forward->SetContribution(c.contribution);
        forward->Activated(c.active);
        walker->EnableQueryWalkForward(true);
        EXPECT_TRUE(forward->IsActive());
        EXPECT_EQ(forward->mContribution, 1.0f);
        walker->EnableQueryWalkForward(true);  // nested: still the first state is kept
        // A step while querying (the agent stands still) leaves the weight alone.
        WalkAnimator::UpdateWalkAnimators(0.1f);
        EXPECT_EQ(forward->mContribution, 1.0f);
        walker->EnableQueryWalkForward(false);
        EXPECT_EQ(forward->IsActive(), c.active);
        EXPECT_EQ(forward->mContribution, c.contribution);
        EXPECT_EQ(forward->mCachedContribution, c.contribution);
    }
    // Without a forward controller when the query began, ending it changes no controller started since.
    SetOf(mWalker)->SetKeyValue<AnimOrChore>(WalkAnimator::kForwardKeyName, Ref("run.anm"));
    PropertySet::UpdatePropertyChanges();
    EXPECT_FALSE(walker->mpForwardController);
    walker->EnableQueryWalkForward(true);
    WalkAnimator::UpdateWalkAnimators(0.1f);
    ASSERT_TRUE(walker->mpForwardController);
    walker->mpForwardController->SetContribution(0.5f);
    walker->EnableQueryWalkForward(false);
    EXPECT_TRUE(walker->mpForwardController->IsActive());
    EXPECT_EQ(walker->mpForwardController->mContribution, 0.5f);
}

TEST_F(WalkAnimatorTest, ForwardCallbacksGetTheNewAnimation) {
    WalkAnimator* walker = MakeWalker();
    ASSERT_NE(walker, nullptr);
    EXPECT_EQ(walker->GetForwardAnimation().get(), mWalk);
    ForwardListener listener;
    walker->mForwardAnimationCallbacks.AddCallbackBase(new MethodOptimizedImpl<ForwardListener, void(const Ptr<Animation>&)>(
        &listener, &ForwardListener::OnForward));
    WalkAnimator::UpdateWalkAnimators(0.1f);
    Ptr<PlaybackController> old = walker->mpForwardController;
    ASSERT_TRUE(old);

    SetOf(mWalker)->SetKeyValue<AnimOrChore>(WalkAnimator::kForwardKeyName, Ref("run.anm"));
    PropertySet::UpdatePropertyChanges();
    EXPECT_EQ(listener.mSeen, (std::vector<Animation*>{mRun}));
    EXPECT_EQ(walker->GetForwardAnimation().get(), mRun);
    EXPECT_FALSE(old->IsActive());  // the old walk ended; the next step plays the new one
    WalkAnimator::UpdateWalkAnimators(0.1f);
    ASSERT_TRUE(walker->mpForwardController);
    EXPECT_EQ(walker->mpForwardController->mLength, 0.5f);

    walker->SetForwardAnimation(Ptr<Animation>(mRun));  // the same animation: nothing
    walker->SetForwardAnimation(Ptr<Animation>());
    EXPECT_EQ(listener.mSeen, (std::vector<Animation*>{mRun, nullptr}));
    EXPECT_FALSE(walker->mpForwardController);
}

TEST_F(WalkAnimatorTest, HiddenAgentsLookAtPosesRemapsAndTalkingIdles) {
    Map<String, String> remap;
    remap[String("default")] = String("Walker");
    SetOf(mWalker)->SetKeyValue<Map<String, String>>(WalkAnimator::kIdleAgentRemap, remap);
    SetOf(mWalker)->SetKeyValue<float>(WalkAnimator::kTurnDampen, 6.0f);
    WalkAnimator* walker = MakeWalker();
    ASSERT_NE(walker, nullptr);
    EXPECT_EQ(walker->GetIdleAgentRemap().size(), 1u);
    EXPECT_EQ(walker->GetTurnDampen(), 6.0f);

    // Hidden: the step measures but starts nothing.
    mAgent->SetHidden(true);
    EXPECT_TRUE(walker->IsHidden());
    MoveTo(Vector3(1, 0, 0));
    WalkAnimator::UpdateWalkAnimators(0.5f);
    WalkAnimator::UpdateWalkAnimators(0.5f);
    EXPECT_FALSE(walker->mpIdleController);
    ExpectNear(walker->mPrevPos, 1, 0, 0);
    mAgent->SetHidden(false);
    EXPECT_FALSE(walker->IsHidden());

    // The talking idle plays while "Talking" holds.
    EXPECT_FALSE(walker->HasTalkAnimation());
    SetOf(mWalker)->SetKeyValue<AnimOrChore>(WalkAnimator::kTalkAnimKeyName, Ref("run.anm"));
    SetOf(mWalker)->SetKeyValue<bool>(WalkAnimator::kTalkingKeyName, true);
    PropertySet::UpdatePropertyChanges();
    EXPECT_TRUE(walker->HasTalkAnimation());
    WalkAnimator::UpdateWalkAnimators(0.5f);
    ASSERT_TRUE(walker->mpTalkController);
    SetOf(mWalker)->SetKeyValue<bool>(WalkAnimator::kTalkingKeyName, false);
    PropertySet::UpdatePropertyChanges();
    WalkAnimator::UpdateWalkAnimators(0.5f);
    EXPECT_FALSE(walker->mpTalkController);

    // The look-at's pose, through the hooks the look-at code reaches it by (the skeleton's pass it on).
    ASSERT_NE(PlacementHooks::spWalk, nullptr);
    ASSERT_NE(PlacementHooks::spSkeleton, nullptr);
    EXPECT_TRUE(PlacementHooks::spSkeleton->HasWalkAnimator(mAgent.get()));
    EXPECT_FALSE(PlacementHooks::spSkeleton->HasWalkAnimator(nullptr));
    Skeleton skeleton;
    skeleton.mEntries.Push_Back();
    ComputedValue<SkeletonPose> pose;
    pose.Allocate(&skeleton);
    Transform turned;
    turned.mTrans = Vector3(0, 1, 0);
    pose.Pose().SetTransform(0, turned);
    Transform out;
    EXPECT_FALSE(PlacementHooks::spWalk->GetIdleLookatTransform(mAgent.get(), 0, out));
    PlacementHooks::spSkeleton->SetIdleLookatValue(mAgent.get(), &pose);
    pose.Pose().SetTransform(0, Transform());  // a copy was kept
    ASSERT_TRUE(PlacementHooks::spWalk->GetIdleLookatTransform(mAgent.get(), 0, out));
    ExpectNear(out.mTrans, 0, 1, 0);
    EXPECT_FALSE(PlacementHooks::spWalk->GetIdleLookatTransform(mAgent.get(), 1, out));
    PlacementHooks::spWalk->ClearIdleLookatValue(mAgent.get());
    EXPECT_EQ(walker->GetIdleLookatValue(), nullptr);
}

TEST_F(WalkAnimatorTest, ResourcesAndLeavingWithTheAgent) {
    WalkAnimator* walker = MakeWalker();
    ASSERT_NE(walker, nullptr);
    DCArray<HandleBase> handles;
    EXPECT_EQ(PerformMetaOperation(walker, eMetaOpGetDependentResourceHandles,
                                   &Meta::MetaOperation_GetDependentResourceHandles, &handles),
              eMetaOpResultSuccess);
    ASSERT_EQ(handles.mSize, 2);
    EXPECT_EQ(handles[0].GetObjectName(), Symbol("idle.anm"));
    EXPECT_EQ(handles[1].GetObjectName(), Symbol("walk.anm"));

    WalkAnimator::UpdateWalkAnimators(0.1f);
    Ptr<PlaybackController> idle = walker->mpIdleController;
    ASSERT_TRUE(idle);
    {
        // A copy shares the controllers but neither drives nor ends them.
        WalkAnimator copy(*walker);
        EXPECT_EQ(copy.mpIdleController, idle);
        EXPECT_EQ(copy.mpAgent.get(), mAgent.get());
        MoveTo(Vector3(0, 0, 1));
        WalkAnimator::UpdateWalkAnimators(0.25f);
        EXPECT_FLOAT_EQ(walker->mpForwardController->mContribution, 1.0f);
    }
    EXPECT_TRUE(idle->IsActive());
    EXPECT_EQ(walker->mpIdleController, idle);
    const int before = WalkAnimator::msWalkAnimatorList.GetCount();
    Scene::AgentInfo* info = mRoom->FindAgentInfo(Symbol("Walker"));
    ASSERT_NE(info, nullptr);
    Ptr<Agent> agent = info->mpAgent;
    info->mpAgent = nullptr;
    mAgent = nullptr;
    Agent::FreeAgent(agent);
    EXPECT_EQ(WalkAnimator::msWalkAnimatorList.GetCount(), before - 1);
    EXPECT_FALSE(idle->IsActive());
}

TEST_F(WalkAnimatorTest, AnimationSetsAndAutomaticLookAtDefaults) {
    Set<String> names;
    names.insert(String("wave.anm"));
    SetOf(mWalker)->SetKeyValue<Set<String>>(WalkAnimator::kAnimationSet, names);
    WalkAnimator* walker = MakeWalker();
    ASSERT_NE(walker, nullptr);
    // The set reaches the agent's animation manager, made for it.
    AnimationManager* manager = mAgent->GetNode()->GetObjData<AnimationManager>(Symbol(), false);
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->mAnimationSet.size(), 1u);

    Handle<PropertySet> lookAt = ModuleSet(String(Procedural_LookAt::kProceduralLookAtPropName));
    PropertySet props;
    props.SetKeyValue<bool>(Symbol(Procedural_LookAt::kRotateHostNode), true);
    WalkAnimator::SetAutoActLookatDefaults(props);
    EXPECT_TRUE(props.IsMyParent(lookAt, false));
    bool privateNode = true, rotate = true;
    float increment = 1.0f;
    EXPECT_TRUE(props.GetKeyValue<bool>(Symbol(Procedural_LookAt::kUsePrivateNode), privateNode));
    EXPECT_TRUE(props.GetKeyValue<bool>(Symbol(Procedural_LookAt::kRotateHostNode), rotate));
    EXPECT_TRUE(props.GetKeyValue<float>(Symbol(Procedural_LookAt::kMaxAngleIncrement), increment));
    EXPECT_FALSE(privateNode || rotate);
    EXPECT_EQ(increment, 0.0f);
}

std::vector<std::string>* gWalkWritten = nullptr;

TEST_F(WalkAnimatorTest, TheModuleFileHoldsTheWalkKeys) {
    std::vector<std::string> written;
    gWalkWritten = &written;
    AgentModules::GeneratePropsFunction saved = AgentModules::spGenerateProps;
    AgentModules::spGenerateProps = [](const Ptr<ResourceConcreteLocation>&, const String& name,
                                       const PropertySet& defaults) {
        if (name != kWalkAnimatorPropName) return;
        float dampen = 0.0f;
        bool enabled = false;
        auto& set = const_cast<PropertySet&>(defaults);
        set.GetKeyValue<float>(WalkAnimator::kTurnDampen, dampen);
        set.GetKeyValue<bool>(WalkAnimator::kWalkEnabled, enabled);
        gWalkWritten->push_back(std::string(name.c_str()) + " " + std::to_string(dampen) + " " +
                                (enabled ? "on" : "off"));
    };
    CreateModuleProps(Ptr<ResourceConcreteLocation>());
    AgentModules::spGenerateProps = saved;
    gWalkWritten = nullptr;
    EXPECT_EQ(written, (std::vector<std::string>{"module_walk_animator.prop 12.500000 on"}));
}

}  // namespace walk_animator_test
