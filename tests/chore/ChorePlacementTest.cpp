// Look-ats, eyes and path values played by real chores: what the chores hand them when they bind.
#include "ChoreSupport.h"

#include <algorithm>

#include "scene/PathBlockingValue.h"
#include "scene/PlacementHooks.h"
#include "scene/ProceduralEyes.h"
#include "scene/ProceduralLookAt.h"
#include "skeleton/Skeleton.h"
#include "skeleton/SkeletonPose.h"

namespace chore_placement_test {

using namespace chore_test;

template <class T>
const MetaClassDescription* TypeOf() {
    return MetaClassDescription_Typed<T>::GetMetaClassDescription();
}

class ChorePlacementTest : public ChoreFixture {
protected:
    void SetUp() override {
        ChoreFixture::SetUp();
        mRoom = MakeScene("Room");
        mAnn = MakeAgent(mRoom, "Ann");
        mBob = MakeAgent(mRoom, "Bob");
    }
    // An object of type T in the cache under the name; the cache owns it.
    template <class T>
    T* Cached(const char* name) {
        auto* object = static_cast<T*>(TypeOf<T>()->New());
        HandleObjectInfoCache::smSingleton->AddCachedObject(ResourceAddress(Symbol(name)), object, TypeOf<T>());
        return object;
    }
    // A chore playing the cached resource on "Ann"; its resource index.
    int AddToAnn(Chore* chore, const char* resourceName, const MetaClassDescription* type) {
        const int resource = chore->AddResource(Symbol(resourceName), type, 0);
        int ann = chore->FindAgent(Symbol("Ann"));
        if (ann < 0) ann = chore->AddAgent("Ann");
        chore->GetAgent(ann)->AddChoreResource(resource);
        return resource;
    }
    static bool Holds(const ChoreAgentInst& inst, const AnimationValueInterfaceBase* value) {
        for (int i = 0; i < inst.mAnimation.mValues.GetSize(); ++i)
            if (inst.mAnimation.mValues[i].get() == value) return true;
        return false;
    }

    float mContributions[4] = {};
    Scene* mRoom = nullptr;
    Agent* mAnn = nullptr;
    Agent* mBob = nullptr;
};

TEST_F(ChorePlacementTest, ALookAtBindsToItsChoreAndFindsItsTargetThroughTheChoresNames) {
    ASSERT_NE(PlacementHooks::spChore, nullptr);
    auto* lookAt = Cached<Procedural_LookAt>("head.look");
    Chore* chore = CachedChore("look.chore");
    chore->mLength = 2.0f;
    const int resource = AddToAnn(chore, "head.look", TypeOf<Procedural_LookAt>());
    // The target is a chore agent that this instance plays with Bob.
    CachedClip("stand.clip", {new TimeFloat(Symbol("Glow"))});
    chore->GetAgent(chore->AddAgent("Stand-in"))->AddChoreResource(chore->AddResource(Symbol("stand.clip"), ClipType(), 0));
    PropertySet& keys = chore->GetResource(resource)->mResourceProperties;
    keys.SetKeyValue<String>(Symbol("Target Agent"), String("Stand-in"));
    keys.SetKeyValue<String>(Symbol("Host Agent Node"), String("head"));
    mBob->GetNode()->mLocalXform.mTrans = Vector3(0, 0, 5);
    mBob->GetNode()->Invalidate();

    Map<String, String> remap;
    remap[String("Stand-in")] = String("Bob");
    Ptr<PlaybackController> controller = NewController();
    Ptr<ChoreInst> inst = chore->CreateInstance(1, &remap, controller.get(), nullptr, false, true);
    ASSERT_TRUE(inst);
    Ptr<ChoreAgentInst> ann = inst->GetChoreAgentInst(Ptr<Agent>(mAnn));
    ASSERT_TRUE(ann);

    EXPECT_EQ(lookAt->mpResourceProperties, &keys);
    EXPECT_EQ(lookAt->mTargetAgent, String("Stand-in"));
    ASSERT_TRUE(lookAt->mpLookAtValue);
    EXPECT_TRUE(Holds(*ann, lookAt->mpLookAtValue.get()));
    ASSERT_EQ(ann->mResourceEntries.size(), 1u);
    ChoreAgentInst::ResourceLoadEntry* entry = ann->mResourceEntries[0];
    auto* data = entry->mpController->GetObjData<Procedural_LookAt_InstanceData>(Symbol(), false);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->mpChoreInst, inst.get());
    EXPECT_EQ(data->mpChoreResource, chore->GetResource(resource));
    EXPECT_EQ(data->mpController, entry->mpController.get());
    EXPECT_EQ(data->mpHostAgent.get(), mAnn);

    // "Stand-in" names no agent of the scene: only the chore's remap finds Bob, straight ahead.
    float lr = -7, ud = -7, lrWeight = -7, udWeight = -7;
    ASSERT_TRUE(lookAt->GetLookAtAngles(data, lr, ud, lrWeight, udWeight));
    EXPECT_NEAR(lr, 0.0f, 1e-3f);
    EXPECT_NEAR(ud, 0.0f, 1e-3f);
    EXPECT_EQ(PlacementHooks::spChore->GetRemappedAgentName(inst.get(), String("Stand-in")), String("Bob"));
    EXPECT_EQ(PlacementHooks::spChore->GetRemappedAgentName(nullptr, String("Stand-in")), String("Stand-in"));
}

// A whole-pose value (type code 8) that remembers the time it was last computed at.
class PoseProbe : public AnimatedValueInterface<Transform> {
public:
    PoseProbe() {
        mName = Symbol("SkeletonPose");
        SetType(eTypeSkeletonPose);
    }
    void ComputeValue(void*, PlaybackController*, float time, const float*) override { mTime = time; }
    float mTime = -1.0f;
};

TEST_F(ChorePlacementTest, ALookAtsAxisChorePlaysItsHostsChoreAgentInsideTheLookAt) {
    auto* lookAt = Cached<Procedural_LookAt>("axis.look");
    Chore* chore = CachedChore("look.chore");
    chore->mLength = 2.0f;
    const int resource = AddToAnn(chore, "axis.look", TypeOf<Procedural_LookAt>());
    ChoreResource* lookResource = chore->GetResource(resource);
    lookResource->mPriority = 7;
    mBob->GetNode()->mLocalXform.mTrans = Vector3(5, 0, 5);  // 45 degrees to the side: the window's edge
    mBob->GetNode()->Invalidate();

    // The axis chore plays "Actor" (the look-at's chore calls Ann so) and "default"; each has a clip of a pose
    // value and a bone value.
    auto* actorPose = new PoseProbe();
    auto* defaultPose = new PoseProbe();
    auto* bone = new PoseProbe();
    bone->SetType(AnimationValueInterfaceBase::eTypeSkeletonBone);
    CachedClip("actor.clip", {actorPose, bone}, 4.0f);
    CachedClip("default.clip", {defaultPose}, 4.0f);
    Chore* axisChore = CachedChore("lr.chore");
    axisChore->mLength = 4.0f;
    const int actorClip = axisChore->AddResource(Symbol("actor.clip"), ClipType(), 0);
    axisChore->GetAgent(axisChore->AddAgent("Actor"))->AddChoreResource(actorClip);
    const int defaultClip = axisChore->AddResource(Symbol("default.clip"), ClipType(), 0);
    axisChore->GetAgent(axisChore->AddAgent("default"))->AddChoreResource(defaultClip);

    PropertySet& keys = lookResource->mResourceProperties;
    keys.SetKeyValue<String>(Symbol("Target Agent"), String("Bob"));
    keys.SetKeyValue<String>(Symbol("Host Agent Node"), String("head"));
    DCArray<Procedural_LookAt::Constraint> windows;
    *windows.Push_Back() = Procedural_LookAt::Constraint{30, -30, 35, -20, 0, 0};
    keys.SetKeyValue<DCArray<Procedural_LookAt::Constraint>>(Symbol("Constraints"), windows);
    AnimOrChore axis;
    axis.SetChore(Handle<Chore>(HandleObjectInfoCache::smSingleton->RetrieveObject(ResourceAddress(Symbol("lr.chore")), ChoreType())));
    ASSERT_FALSE(axis.mhChore.IsEmpty());
    keys.SetKeyValue<AnimOrChore>(Symbol("X Axis Chore"), axis);
    Map<String, String> remap;
    remap[String("Actor")] = String("Ann");
    keys.SetKeyValue<Map<String, String>>(Chore::kPropertyKeyAgentNameRemap, remap);

    Ptr<PlaybackController> controller = NewController();
    controller->Play();
    Ptr<ChoreInst> inst = chore->CreateInstance(1, nullptr, controller.get(), nullptr, false, true);
    ASSERT_TRUE(inst);
    Ptr<ChoreAgentInst> ann = inst->GetChoreAgentInst(Ptr<Agent>(mAnn));
    ASSERT_TRUE(ann);
    PlaybackController* lookController = ann->mResourceEntries[0]->mpController.get();
    auto* data = lookController->GetObjData<Procedural_LookAt_InstanceData>(Symbol(), false);
    ASSERT_NE(data, nullptr);
    Procedural_AnimatedLookAt_Value* mixer = data->mpAnimatedValue.get();
    ASSERT_NE(mixer, nullptr);
    EXPECT_EQ(mixer->mpLookAt, lookAt);
    EXPECT_TRUE(Holds(*ann, mixer));

    PlaybackController* x = mixer->mpXAxisController.get();
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->mpParent.get(), lookController);
    EXPECT_EQ(x->mLength, 4.0f);
    EXPECT_EQ(x->mPriority, 7);
    EXPECT_EQ(x->mName, Symbol("lr.chore"));
    EXPECT_FALSE(mixer->mpYAxisController);
    // The chore agent that stands for Ann plays on Ann, for the mixer only: its whole-pose values, which are
    // its pose value and the compound its animation made of its bone value.
    ASSERT_NE(mixer->mpXAxisAgentInst, nullptr);
    EXPECT_EQ(mixer->mpXAxisAgentInst->mpChoreAgent->mAgentName, String("Actor"));
    EXPECT_EQ(mixer->mpXAxisAgentInst->GetAgent(), mAnn);
    EXPECT_NE(x->GetObjData<ChoreInst>(Symbol(), false), nullptr);
    EXPECT_EQ(mixer->mActiveCount + mixer->mInactiveCount, 2);

    // Computed: the weight +1 sets the chore to its end, and the pose value is computed there.
    for (float& c : mContributions) c = 1.0f;
    const MetaClassDescription* skeletonType = MetaClassDescription_Typed<Skeleton>::GetMetaClassDescription();
    auto* skeleton = static_cast<Skeleton*>(skeletonType->New());
    skeleton->mEntries.Push_Back()->mJointName = Symbol("head");
    ComputedValue<SkeletonPose> pose;
    pose.Allocate(skeleton);
    mixer->ComputeValue(&pose, lookController, 0.0f, mContributions);
    EXPECT_NEAR(x->mTime, 4.0f, 1e-4f);
    EXPECT_NEAR(actorPose->mTime, 4.0f, 1e-4f);
    EXPECT_EQ(defaultPose->mTime, -1.0f);
    EXPECT_EQ(bone->mTime, -1.0f);
    skeletonType->Delete(skeleton);
}

TEST_F(ChorePlacementTest, EyesHandTheirThreeValuesToTheAgentInstance) {
    auto* eyes = Cached<ProceduralEyes>("eyes.eyes");
    Chore* chore = CachedChore("eyes.chore");
    AddToAnn(chore, "eyes.eyes", TypeOf<ProceduralEyes>());
    Ptr<PlaybackController> controller = NewController();
    Ptr<ChoreInst> inst = chore->CreateInstance(1, nullptr, controller.get(), nullptr, false, true);
    ASSERT_TRUE(inst);
    Ptr<ChoreAgentInst> ann = inst->GetChoreAgentInst(Ptr<Agent>(mAnn));
    ASSERT_TRUE(ann);
    for (const Procedural_Eyes_Value* value : {eyes->mpEyeValue1, eyes->mpEyeValue2, eyes->mpEyeValue3})
        EXPECT_TRUE(Holds(*ann, value));
}

TEST_F(ChorePlacementTest, APathValueFollowsTheChoreClockOnlyUnderItsReservedName) {
    auto* path = new CompressedPathBlockingValue();
    path->mName = Animation::kPathDistanceNode;
    auto* other = new CompressedPathBlockingValue();
    other->mName = Symbol("walkNode");
    CachedClip("walk.clip", {path, other});
    Chore* chore = CachedChore("walk.chore");
    AddToAnn(chore, "walk.clip", ClipType());
    Ptr<PlaybackController> controller = NewController();
    ASSERT_TRUE(chore->CreateInstance(1, nullptr, controller.get(), nullptr, false, true));
    EXPECT_EQ(path->mpTimeController, controller);
    EXPECT_FALSE(other->mpTimeController);
}

}  // namespace chore_placement_test
