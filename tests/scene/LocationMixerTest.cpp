#include "SceneTestSupport.h"

#include "animation/AnimationMixer.h"
#include "animation/PlaybackController.h"
#include "scene/LocationInfoAnimation.h"

namespace location_mixer_test {

const Quaternion kQuarterY(0.0f, 0.70710678f, 0.0f, 0.70710678f);

// A location value with a fixed result, written with the contribution it is given.
class FixedLocation : public AnimatedValueInterface<LocationInfo> {
public:
    explicit FixedLocation(const LocationInfo& value) : mValue(value) {}
    void ComputeValue(void* out, PlaybackController*, float, const float* contributions) override {
        auto* record = static_cast<ComputedValue<LocationInfo>*>(out);
        record->mValue = mValue;
        record->mContribution = contributions[0];
    }
    LocationInfo mValue;
};

class LocationMixerTest : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        for (float& c : kDefaultContribution) c = 1.0f;
        mRoom = MakeScene("Room");
        mA = mRoom->CreateAgent("A", Handle<PropertySet>(), Vector3(1, 0, 0), kQuarterY, false, false, {});
        mB = mRoom->CreateAgent("B", Handle<PropertySet>(), Vector3(0, 0, 4), Quaternion::kIdentity, false, false, {});
    }
    void TearDown() override {
        mMixer.reset();
        mValues.clear();
        mControllers.clear();
        PlaybackController::GarbageCollect();
        SceneFixture::TearDown();
    }
    static LocationInfo On(const char* agent, const Vector3& local, const Quaternion& rot = Quaternion::kIdentity) {
        LocationInfo info;
        info.mAttachmentAgent = agent;
        info.mAttachmentNode = Symbol(agent);
        info.mInitialLocalTransform = Transform(rot, local);
        return info;
    }
    // Adds a value under a playing controller of that priority and contribution.
    void Add(const LocationInfo& value, int priority, float contribution) {
        Ptr<PlaybackController> controller(new PlaybackController());
        controller->mPriority = priority;
        controller->mContribution = contribution;
        controller->_SetCachedContribution(contribution, true);
        controller->Play();
        mControllers.push_back(controller);
        mValues.push_back(std::make_unique<FixedLocation>(value));
        mMixer->AddValue(controller.get(), Ptr<AnimationValueInterfaceBase>(mValues.back().get()),
                         Handle<TransitionMap>(), kDefaultContribution, 1);
    }
    ComputedValue<LocationInfo> Mix() {
        ComputedValue<LocationInfo> out;
        mMixer->ComputeValue(&out, nullptr, 0.0f, kDefaultContribution);
        return out;
    }

    Scene* mRoom = nullptr;
    Ptr<Agent> mA, mB;
    std::unique_ptr<AnimationMixer<LocationInfo>> mMixer = std::make_unique<AnimationMixer<LocationInfo>>();
    std::vector<std::unique_ptr<FixedLocation>> mValues;
    std::vector<Ptr<PlaybackController>> mControllers;
};

TEST_F(LocationMixerTest, UnknownAgentsAreTheWorldAndSettersKeepTheOtherPart) {
    LocationInfo info = On("Nobody", Vector3(1, 2, 3), kQuarterY);
    EXPECT_EQ(info.GetAttachNode(), nullptr);
    const Transform world = info.GetWorldTransform();
    ExpectNear(world.mTrans, 1, 2, 3);
    EXPECT_EQ(world.mRot, kQuarterY);

    info.SetInitialPos(Vector3(5, 6, 7));
    EXPECT_EQ(info.mInitialLocalTransform.mRot, kQuarterY);
    info.SetInitialRot(Quaternion::kIdentity);
    ExpectNear(info.mInitialLocalTransform.mTrans, 5, 6, 7);
    EXPECT_EQ(info.mInitialLocalTransform.mRot, Quaternion::kIdentity);
}

TEST_F(LocationMixerTest, AHigherGroupBlendsInWorldSpaceRelativeToTheLowerGroupsNode) {
    const LocationInfo low = On("A", Vector3(0, 0, 2)), high = On("B", Vector3(0, 2, 0), kQuarterY);
    Add(high, 2, 0.5f);
    Add(low, 1, 1.0f);
    const ComputedValue<LocationInfo> out = Mix();
    EXPECT_FLOAT_EQ(out.mContribution, 1.0f);
    EXPECT_EQ(out.mValue.mAttachmentAgent, String("A"));
    EXPECT_EQ(out.mValue.mAttachmentNode, Symbol("A"));
    const Transform wl = low.GetWorldTransform(), wh = high.GetWorldTransform();
    const Transform world = out.mValue.GetWorldTransform();
    const Vector3 halfway = (wl.mTrans + wh.mTrans) * 0.5f;
    ExpectNear(world.mTrans, halfway.x, halfway.y, halfway.z);
    Quaternion rot;
    wl.mRot.AnimationBlend(wh.mRot, 0.5f, rot);
    EXPECT_NEAR(world.mRot.y, rot.y, 1e-5f);
    EXPECT_NEAR(world.mRot.w, rot.w, 1e-5f);
    // The local transform is relative to A's turned node, not a world transform.
    EXPECT_GT(std::fabs(out.mValue.mInitialLocalTransform.mTrans.x - halfway.x), 0.1f);
    EXPECT_TRUE(out.mAdditiveValue.mAttachmentAgent.empty());
}

TEST_F(LocationMixerTest, OneGroupStandsForItsLastValueScaledByItsShare) {
    const Quaternion tilted = Quaternion(0.2f, 0.4f, 0.1f, 0.8f).Normalized();
    // The mixer lists entries of one priority newest first: B (0.75) comes second.
    Add(On("B", Vector3(4, 0, 8), tilted), 1, 0.75f);
    Add(On("A", Vector3(9, 9, 9)), 1, 0.25f);

    const ComputedValue<LocationInfo> out = Mix();
    EXPECT_FLOAT_EQ(out.mContribution, 0.75f);
    EXPECT_EQ(out.mValue.mAttachmentAgent, String("B"));
    const Transform& local = out.mValue.mInitialLocalTransform;
    ExpectNear(local.mTrans, 3, 0, 6);
    EXPECT_NEAR(local.mRot.LengthSquared(), 1.0f, 1e-5f);
    EXPECT_NEAR(local.mRot.x, tilted.x, 1e-5f);
    EXPECT_NEAR(local.mRot.w, tilted.w, 1e-5f);
}

TEST_F(LocationMixerTest, AnEmptyMixerWritesOnlyAZeroContribution) {
    ComputedValue<LocationInfo> out;
    out.mValue = On("B", Vector3(1, 1, 1));
    out.mContribution = 0.5f;
    mMixer->ComputeValue(&out, nullptr, 0.0f, kDefaultContribution);
    EXPECT_EQ(out.mContribution, 0.0f);
    EXPECT_EQ(out.mValue.mAttachmentAgent, String("B"));
}

TEST_F(LocationMixerTest, CreateAnimMixerMakesALocationMixer) {
    Meta::InstallCreateAnimMixer<LocationInfo>(MetaClassDescription_Typed<LocationInfo>::GetMetaClassDescription());
    Meta::CreateAnimMixerInfo info;
    const MetaClassDescription* type = MetaClassDescription_Typed<LocationInfo>::GetMetaClassDescription();
    ASSERT_EQ(PerformMetaOperation(nullptr, type, nullptr, eMetaOpCreateAnimMixer, &Meta::MetaOperation_CreateAnimMixer,
                                   &info),
              eMetaOpResultSuccess);
    ASSERT_NE(info.mpMixer, nullptr);
    EXPECT_EQ(info.mpMixer->GetValueClassDescription(), type);
    delete info.mpMixer;
}

}  // namespace location_mixer_test
