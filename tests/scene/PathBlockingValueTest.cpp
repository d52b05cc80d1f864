#include "SceneTestSupport.h"

#include "animation/PlaybackController.h"
#include "foundation/Metrics.h"
#include "scene/Mover.h"
#include "scene/PathBlockingValue.h"

namespace path_blocking_value_test {

using Key = CompressedPathBlockingValue::CompressedPathInfoKey;
const Quaternion kQuarterY(0.0f, 0.70710678f, 0.0f, 0.70710678f);  // faces +x

class PathBlockingValueTest : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        mSavedFrameTime = Metrics::mFrameTime;
        mRoom = MakeScene("Room");
        mWalker = mRoom->CreateAgent("Walker", Handle<PropertySet>(), Vector3(), Quaternion::kIdentity, false, false, {});
        mTarget = mRoom->CreateAgent("Target", Handle<PropertySet>(), Vector3(0, 0, -5), Quaternion::kIdentity, false,
                                     false, {});
        mValue.mAgentName = Symbol("Walker");
        mValue.mName = Symbol("pathDistanceNode");
    }
    void TearDown() override {
        Metrics::mFrameTime = mSavedFrameTime;
        SceneFixture::TearDown();
        PlaybackController::GarbageCollect();
    }
    void PathKey(float time, const Transform& value) {
        auto& s = *mValue.mSamples.Push_Back();
        s.mTime = time;
        s.mValue = value;
        mValue.Update();
    }
    void InfoKey(float time, const Key& key) {
        auto& s = *mValue.mCompressedPathInfoKeys.mSamples.Push_Back();
        s.mTime = time;
        s.mValue = key;
        mValue.mCompressedPathInfoKeys.Update();
    }
    static Key Damped(float damping) {
        Key key;
        key.mfDampingFactor = damping;
        return key;
    }
    ComputedValue<Transform> Compute(float time) {
        ComputedValue<Transform> out;
        const float c = 1.0f;
        mValue.ComputeValue(&out, nullptr, time, &c);
        return out;
    }
    Mover* WalkerMover() { return Mover::GetOrCreate(mWalker.get()); }
    static Quaternion Between(float t) {
        Quaternion q;
        Quaternion_Slerp(q, Quaternion::kIdentity, kQuarterY, t);
        return q.Normalized();
    }
    static void ExpectRot(const Quaternion& a, const Quaternion& b) {
        EXPECT_NEAR(std::fabs(a.Dot(b)), 1.0f, 1e-5f) << a.x << " " << a.y << " " << a.z << " " << a.w;
    }

    Scene* mRoom = nullptr;
    Ptr<Agent> mWalker, mTarget;
    CompressedPathBlockingValue mValue;
    float mSavedFrameTime = 0.0f;
};

TEST_F(PathBlockingValueTest, TheRotationIsDampedFromTheMoversBase) {
    PathKey(0.0f, Transform(kQuarterY, Vector3(1, 0, 2)));
    WalkerMover();
    struct Case {
        float mFrameTime;
        float mFraction;
    } cases[] = {{0.04f, 0.5f}, {0.1f, 1.0f}, {0.0f, 0.0f}};
    for (const Case& c : cases) {
        Metrics::mFrameTime = c.mFrameTime;
        const ComputedValue<Transform> out = Compute(0.0f);
        ExpectRot(out.mValue.mRot, Between(c.mFraction));
        ExpectNear(out.mValue.mTrans, 1, 0, 2);
        EXPECT_EQ(out.mContribution, 1.0f);
        EXPECT_EQ(out.mRotationContribution, 1.0f);
    }
}

TEST_F(PathBlockingValueTest, WithoutAMoverTheAgentTurnsAtOnce) {
    PathKey(0.0f, Transform(kQuarterY, Vector3()));
    Metrics::mFrameTime = 0.01f;
    ExpectRot(Compute(0.0f).mValue.mRot, kQuarterY);
}

TEST_F(PathBlockingValueTest, EqualFacingsUseTheFirstKeyAndItsDamping) {
    PathKey(0.0f, Transform(kQuarterY, Vector3()));
    InfoKey(0.0f, Damped(10.0f));
    InfoKey(1.0f, Damped(20.0f));
    WalkerMover();
    Metrics::mFrameTime = 0.05f;  // 10: half way; 20 would snap
    ExpectRot(Compute(0.5f).mValue.mRot, Between(0.5f));

    // The keyed track itself interpolates the damping.
    ComputedValue<Key> halfway;
    const float c = 1.0f;
    mValue.mCompressedPathInfoKeys.ComputeValue(&halfway, nullptr, 0.5f, &c);
    EXPECT_FLOAT_EQ(halfway.mValue.mfDampingFactor, 15.0f);
}

TEST_F(PathBlockingValueTest, AFocusAgentIsFacedAndKeysBetweenFocusesInterpolate) {
    PathKey(0.0f, Transform(Quaternion::kIdentity, Vector3()));
    Key focus;
    focus.mFocusAgentName = Symbol("Target");  // straight behind: -z
    Key ahead;                                  // along the path: +z
    InfoKey(0.0f, focus);
    EXPECT_EQ(Compute(0.0f).mValue.mTrans.z, 0.0f);
    const Quaternion back = Compute(0.0f).mValue.mRot;
    EXPECT_NEAR((Vector3(0, 0, 1) * back).z, -1.0f, 1e-5f);

    // Offsets are in the focus node's frame; the focus is to the side now.
    focus.mFocusAgentOffset = Vector3(5, 0, 5);
    mValue.mCompressedPathInfoKeys.mSamples[0].mValue = focus;
    ExpectNear(Vector3(0, 0, 1) * Compute(0.0f).mValue.mRot, 1, 0, 0);

    // Half way from facing +x to facing +z.
    InfoKey(2.0f, ahead);
    const Vector3 facing = Vector3(0, 0, 1) * Compute(1.0f).mValue.mRot;
    EXPECT_NEAR(facing.x, facing.z, 1e-4f);
    EXPECT_GT(facing.x, 0.5f);
}

TEST_F(PathBlockingValueTest, NothingIsWrittenWithoutKeysOrAgent) {
    ComputedValue<Transform> out = Compute(0.0f);
    EXPECT_EQ(out.mContribution, 0.0f);
    PathKey(0.0f, Transform(kQuarterY, Vector3(1, 0, 0)));
    mValue.mAgentName = Symbol("Nobody");
    out = Compute(0.0f);
    EXPECT_EQ(out.mContribution, 0.0f);
    EXPECT_EQ(out.mValue.mTrans.x, 0.0f);
}

TEST_F(PathBlockingValueTest, TheChoresTimeIsFollowedUntilItsResourceCompletes) {
    PathKey(0.0f, Transform(Quaternion::kIdentity, Vector3(0, 0, 0)));
    PathKey(1.0f, Transform(Quaternion::kIdentity, Vector3(10, 0, 0)));
    Ptr<PlaybackController> chore(new PlaybackController());
    Ptr<PlaybackController> resource(new PlaybackController());
    resource->SetParent(chore);
    chore->mCachedTime = 0.5f;
    mValue.Initialize(resource.get());
    ExpectNear(Compute(0.0f).mValue.mTrans, 5, 0, 0);
    {
        CompressedPathBlockingValue dies(mValue);  // a copy registers nothing
    }
    resource->DoPlaybackEndAndComplete();
    EXPECT_FALSE(mValue.mpTimeController);
    ExpectNear(Compute(0.0f).mValue.mTrans, 0, 0, 0);

    // A value that dies first leaves nothing behind on its controller.
    Ptr<PlaybackController> other(new PlaybackController());
    auto* early = new CompressedPathBlockingValue(mValue);
    early->Initialize(other.get());
    delete early;
    other->DoPlaybackEndAndComplete();  // would call into freed memory
    resource->SetParent(Ptr<PlaybackController>());
}

TEST(PathInfoKeyTest, ArithmeticKeepsTheLeftOperandsNames) {
    Key a, b;
    a.mFocusAgentName = Symbol("A");
    a.mFocusAgentOffset = Vector3(1, 2, 3);
    a.mfDampingFactor = 10.0f;
    b.mFocusAgentName = Symbol("B");
    b.mFocusAgentBoneName = Symbol("head");
    b.mfDampingFactor = 4.0f;
    const Key d = a - b;
    EXPECT_EQ(d.mFocusAgentName, Symbol("A"));
    EXPECT_EQ(d.mFocusAgentBoneName, Symbol());
    EXPECT_FLOAT_EQ(d.mfDampingFactor, 6.0f);
    EXPECT_EQ((b + a).mFocusAgentName, Symbol("B"));
    EXPECT_FLOAT_EQ((a * 0.5f).mFocusAgentOffset.z, 1.5f);
    CatmullRomCurve<Key> curve;
    curve.Setup(b, a, a, a);
    EXPECT_EQ(curve.GetPoint(0.5f).mFocusAgentName, Symbol("B"));
    EXPECT_FLOAT_EQ(curve.GetPoint(1.0f).mfDampingFactor, 10.0f);
}

}  // namespace path_blocking_value_test
