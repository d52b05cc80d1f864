#include "SceneTestSupport.h"

#include "animation/ComputedValue.h"
#include "scene/LocationInfoAnimation.h"

namespace location_keyframed_test {

const Quaternion kQuarterY(0.0f, 0.70710678f, 0.0f, 0.70710678f);

class LocationKeyframedTest : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        mRoom = MakeScene("Room");
        mA = mRoom->CreateAgent("A", Handle<PropertySet>(), Vector3(1, 0, 0), kQuarterY, false, false, {});
        mB = mRoom->CreateAgent("B", Handle<PropertySet>(), Vector3(0, 0, 4), Quaternion::kIdentity, false, false, {});
    }
    static LocationInfo On(const char* agent, const Vector3& local, const Quaternion& rot = Quaternion::kIdentity) {
        LocationInfo info;
        info.mAttachmentAgent = agent;
        info.mAttachmentNode = Symbol(agent);
        info.mInitialLocalTransform = Transform(rot, local);
        return info;
    }
    static KeyframedValue<LocationInfo> Track(const LocationInfo& first, const LocationInfo& second, int mode,
                                              int32_t flags = 0) {
        KeyframedValue<LocationInfo> track;
        track.mFlags = flags;
        for (const LocationInfo* key : {&first, &second}) {
            auto& s = *track.mSamples.Push_Back();
            s.mTime = key == &first ? 0.0f : 1.0f;
            s.mTangentMode = mode;
            s.mValue = *key;
        }
        track.Update();
        return track;
    }
    static ComputedValue<LocationInfo> At(KeyframedValue<LocationInfo>& track, float time, float c = 1.0f) {
        ComputedValue<LocationInfo> out;
        track.ComputeValue(&out, nullptr, time, &c);
        return out;
    }

    Scene* mRoom = nullptr;
    Ptr<Agent> mA, mB;
};

TEST_F(LocationKeyframedTest, KeysOnOneNodeBlendLikeLocalTransforms) {
    auto track = Track(On("A", Vector3(0, 0, 0)), On("A", Vector3(2, 0, 0), kQuarterY), eTangentKnot);
    const ComputedValue<LocationInfo> out = At(track, 0.5f, 0.5f);
    EXPECT_EQ(out.mContribution, 0.5f);
    EXPECT_EQ(out.mValue.mAttachmentAgent, String("A"));
    ExpectNear(out.mValue.mInitialLocalTransform.mTrans, 1, 0, 0);
    Quaternion half;
    Quaternion::kIdentity.AnimationBlend(kQuarterY, 0.5f, half);
    EXPECT_NEAR(out.mValue.mInitialLocalTransform.mRot.y, half.y, 1e-5f);
    EXPECT_NEAR(out.mValue.mInitialLocalTransform.mRot.w, half.w, 1e-5f);
}

TEST_F(LocationKeyframedTest, KeysOnTwoNodesBlendInWorldSpaceAttachedToTheFirst) {
    const LocationInfo onA = On("A", Vector3(0, 0, 2)), onB = On("B", Vector3(0, 2, 0));
    const Transform wa = onA.GetWorldTransform(), wb = onB.GetWorldTransform();
    ExpectNear(wa.mTrans, 3, 0, 0);  // through A's turned node
    const Vector3 halfway = (wa.mTrans + wb.mTrans) * 0.5f;
    auto track = Track(onA, onB, eTangentKnot);
    const LocationInfo keyed = At(track, 0.5f).mValue;

    // Interpolate of a computed location does the same.
    ComputedValueCreateInfo create;
    CreateComputedValue_IntrinsicMetaOp<LocationInfo>::MetaOperation_CreateComputedValue(nullptr, nullptr, nullptr,
                                                                                         &create);
    ASSERT_NE(create.mpOutput, nullptr);
    auto* record = static_cast<ComputedValue<LocationInfo>*>(create.mpOutput->GetComputedValue());
    record->mValue = onB;
    record->mContribution = 1.0f;
    LocationInfo interpolated = onA;
    create.mpOutput->Interpolate(&interpolated, 0.5f);
    delete create.mpOutput;

    for (const LocationInfo& result : {keyed, interpolated}) {
        EXPECT_EQ(result.mAttachmentNode, Symbol("A"));
        const Transform world = result.GetWorldTransform();
        ExpectNear(world.mTrans, halfway.x, halfway.y, halfway.z);
        Quaternion rot;
        wa.mRot.AnimationBlend(wb.mRot, 0.5f, rot);
        EXPECT_NEAR(std::fabs(world.mRot.y), std::fabs(rot.y), 1e-5f);
        EXPECT_NEAR(std::fabs(world.mRot.w), std::fabs(rot.w), 1e-5f);
    }
}

TEST_F(LocationKeyframedTest, SplinesClampAdditivesAndEmptyTracks) {
    const LocationInfo p0 = On("A", Vector3(0, 0, 0)), p1 = On("B", Vector3(1, 0, 0)), p2 = On("A", Vector3(0, 3, 0)),
                       p3 = On("B", Vector3(2, 2, 2));
    using M = KeyframedValueMath<LocationInfo>;
    const Transform one = M::SplinePoint(p0, p1, p2, p3, 1.0f).GetWorldTransform();
    const Transform beyond = M::SplinePoint(p0, p1, p2, p3, 1.5f).GetWorldTransform();
    ExpectNear(beyond.mTrans, one.mTrans.x, one.mTrans.y, one.mTrans.z);
    ExpectNear(one.mTrans, p2.GetWorldTransform().mTrans.x, p2.GetWorldTransform().mTrans.y,
               p2.GetWorldTransform().mTrans.z);  // the segment ends at p2
    EXPECT_EQ(M::SplinePoint(p0, p1, p2, p3, 0.5f).mAttachmentNode, Symbol("B"));

    auto additive = Track(p0, p2, eTangentSmooth, AnimationValueInterfaceBase::eAdditive);
    const ComputedValue<LocationInfo> added = At(additive, 0.25f);
    EXPECT_EQ(added.mContribution, 0.0f);
    EXPECT_EQ(added.mAdditiveValue.mAttachmentNode, Symbol("A"));
    EXPECT_EQ(added.mValue.mAttachmentNode, Symbol());

    KeyframedValue<LocationInfo> empty;
    const ComputedValue<LocationInfo> none = At(empty, 0.5f);
    EXPECT_EQ(none.mContribution, 0.0f);
    EXPECT_TRUE(none.mValue.mAttachmentAgent.empty());
    EXPECT_EQ(none.mValue.mInitialLocalTransform.mRot.w, 1.0f);
    EXPECT_EQ(empty.GetMinTime(), 1000000.0f);
    EXPECT_EQ(empty.GetMaxTime(), 0.0f);

    // A stepped first key holds until the next key's time.
    auto stepped = Track(p0, p2, eTangentStepped);
    ExpectNear(At(stepped, 0.99f).mValue.mInitialLocalTransform.mTrans, 0, 0, 0);
}

}  // namespace location_keyframed_test
