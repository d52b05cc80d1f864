#include "SceneTestSupport.h"

#include "animation/Animation.h"
#include "animation/AnimationMixer.h"
#include "animation/ControllerCallback.h"
#include "animation/PlaybackController.h"
#include "foundation/Metrics.h"
#include "scene/Mover.h"

namespace mover_test {

const Quaternion kQuarterY(0.0f, 0.70710678f, 0.0f, 0.70710678f);  // +z turns to +x

// A transform value with a fixed result and a name, written with the contribution it is given.
class NamedTransform : public AnimatedValueInterface<Transform> {
public:
    NamedTransform(const char* name, const Transform& value, int32_t flags = 0) : mValue(value) {
        mName = Symbol(name);
        mFlags = flags;
    }
    void ComputeValue(void* out, PlaybackController*, float, const float* contributions) override {
        auto* record = static_cast<ComputedValue<Transform>*>(out);
        record->mValue = mValue;
        record->mContribution = contributions[0];
        record->mRotationContribution = contributions[0];
    }
    Transform mValue;
};

class NamedFloat : public AnimatedValueInterface<float> {
public:
    explicit NamedFloat(const char* name) { mName = Symbol(name); }
};

class MoverTest : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        for (float& c : kDefaultContribution) c = 1.0f;
        Meta::MetaCreateAnimMixer_InitializeIntrinsics();
        mSavedFrameTime = Metrics::mFrameTime;
        mSavedScale = Metrics::mScale;
        Metrics::mFrameTime = 0.1f;
        Metrics::mScale = 1.0f;
        mRoom = MakeScene("Room");
        mAgent = mRoom->CreateAgent("Walker", Handle<PropertySet>(), Vector3(0, 0, 0), kQuarterY, false, false, {});
        mMover = Mover::GetOrCreate(mAgent.get());
    }
    void TearDown() override {
        Metrics::mFrameTime = mSavedFrameTime;
        Metrics::mScale = mSavedScale;
        Mover::smbEnableMovers = true;
        Mover::smbEnableActiveCameraMover = true;
        SceneFixture::TearDown();  // the agent's node deletes the mover
        mValues.clear();
        mControllers.clear();
        PlaybackController::GarbageCollect();
    }
    Ptr<PlaybackController> Playing(bool relative = false) {
        Ptr<PlaybackController> controller(new PlaybackController());
        if (relative) controller->mFlags.mFlags |= PlaybackController::eRelative;
        controller->mContribution = 1.0f;
        controller->_SetCachedContribution(1.0f, true);
        controller->Play();
        mControllers.push_back(controller);
        return controller;
    }
    AnimationValueInterfaceBase* Keep(AnimationValueInterfaceBase* value) {
        mValues.emplace_back(value);
        return value;
    }
    // Plays the value on the mover as the animation manager does.
    Ptr<PlaybackController> Give(AnimationValueInterfaceBase* value, bool relative = false) {
        Ptr<PlaybackController> controller = Playing(relative);
        mMover->ApplyAnimation(controller, Ptr<Animation>());
        EXPECT_TRUE(mMover->AddAnimatedValue(controller, Ptr<AnimationValueInterfaceBase>(Keep(value))));
        return controller;
    }
    static int Entries(const AnimationMixerBase* mixer) {
        return mixer == nullptr ? 0 : mixer->mActiveCount + mixer->mInactiveCount;
    }
    Node* AgentNode() { return mAgent->GetNode(); }

    Scene* mRoom = nullptr;
    Ptr<Agent> mAgent;
    Mover* mMover = nullptr;
    std::vector<std::unique_ptr<AnimationValueInterfaceBase>> mValues;
    std::vector<Ptr<PlaybackController>> mControllers;
    float mSavedFrameTime = 0.0f, mSavedScale = 1.0f;
};

TEST_F(MoverTest, ValuesAreRoutedByNameTypeAndTheRelativeBit) {
    ASSERT_NE(mMover, nullptr);
    EXPECT_EQ(mMover->mpAgent.get(), mAgent.get());
    EXPECT_EQ(Mover::GetOrCreate(mAgent.get()), mMover);

    Give(new NamedTransform("absoluteNode", Transform::kIdentity));
    EXPECT_EQ(Entries(mMover->mpBaseMixer), 1);
    EXPECT_EQ(Entries(mMover->mpOverlayMixer), 0);
    EXPECT_EQ(mMover->mpRelativeMixer, nullptr);

    Give(new NamedTransform("absoluteNode", Transform::kIdentity), true);
    ASSERT_NE(mMover->mpRelativeMixer, nullptr);
    EXPECT_EQ(Entries(mMover->mpRelativeMixer), 1);
    EXPECT_NE(mMover->mpRelativeMixer->mFlags & Mover::kRelativeMixerFlags, 0);

    Give(new NamedTransform("pathDistanceNode", Transform::kIdentity), true);
    Give(new NamedTransform("absoluteNode", Transform::kIdentity, Mover::kOverlayValueFlag));
    Give(new NamedTransform("relativeNode", Transform::kIdentity));
    EXPECT_EQ(Entries(mMover->mpBaseMixer), 2);
    EXPECT_EQ(Entries(mMover->mpOverlayMixer), 1);
    EXPECT_EQ(Entries(mMover->mpRelativeMixer), 2);

    // Not taken, still true.
    Give(new NamedTransform("elsewhere", Transform::kIdentity));
    Give(new NamedFloat("absoluteNode"));
    Give(new NamedFloat("relativeNode"));
    EXPECT_EQ(Entries(mMover->mpBaseMixer) + Entries(mMover->mpOverlayMixer) + Entries(mMover->mpRelativeMixer), 5);
}

TEST_F(MoverTest, RelativeVelocityMovesAlongTheFacingAndTwoUpdatesMoveTwice) {
    Give(new NamedTransform("relativeNode", Transform(Quaternion::kIdentity, Vector3(0, 0, 1))));
    mMover->Update(0.0f);  // the first update takes the node's placement as its base
    ExpectNear(AgentNode()->mLocalXform.mTrans, 0, 0, 0);
    mMover->Update(0.0f);
    ExpectNear(AgentNode()->mLocalXform.mTrans, 0.1f, 0, 0);
    EXPECT_EQ(AgentNode()->mLocalXform.mRot, kQuarterY);
    EXPECT_TRUE(AgentNode()->GetWorldTransform().mTrans.x > 0.09f);  // the world follows

    mMover->Update(0.0f);
    mMover->Update(0.0f);
    ExpectNear(AgentNode()->mLocalXform.mTrans, 0.3f, 0, 0);

    // The scene's time scale scales the step.
    mRoom->mTimeScale = 0.5f;
    Mover::UpdateMovers(0.1f);
    ExpectNear(AgentNode()->mLocalXform.mTrans, 0.35f, 0, 0);
}

TEST_F(MoverTest, AMoveFromElsewhereRebasesTheMover) {
    Give(new NamedTransform("relativeNode", Transform(Quaternion::kIdentity, Vector3(0, 0, 1))));
    mMover->Update(0.0f);
    AgentNode()->mLocalXform.mTrans = Vector3(5, 0, 0);
    AgentNode()->Invalidate();
    mMover->Update(0.0f);
    ExpectNear(AgentNode()->mLocalXform.mTrans, 5, 0, 0);  // this frame's motion is dropped
    mMover->Update(0.0f);
    ExpectNear(AgentNode()->mLocalXform.mTrans, 5.1f, 0, 0);
}

TEST_F(MoverTest, AbsoluteValuesPlaceTheNodeAndAdditivesAccumulate) {
    const Transform spot(Quaternion::kIdentity, Vector3(2, 0, 3));
    Ptr<PlaybackController> controller = Give(new NamedTransform("absoluteNode", spot));
    mMover->Update(0.0f);
    ExpectNear(AgentNode()->mLocalXform.mTrans, 2, 0, 3);
    EXPECT_NEAR(AgentNode()->mLocalXform.mRot.w, 1.0f, 1e-6f);
    ExpectNear(mMover->mBaseTransform.mTrans, 2, 0, 3);

    // An overlay applies on top without being kept.
    Ptr<PlaybackController> overlay =
        Give(new NamedTransform("absoluteNode", Transform(Quaternion::kIdentity, Vector3(0, 1, 0)), Mover::kOverlayValueFlag));
    mMover->Update(0.0f);
    ExpectNear(AgentNode()->mLocalXform.mTrans, 0, 1, 0);
    ExpectNear(mMover->mAccumulated.mTrans, 2, 0, 3);

    // Completion takes the values out of every mixer and the mover's callback off the controller.
    controller->DoPlaybackEndAndComplete();
    overlay->DoPlaybackEndAndComplete();
    EXPECT_EQ(Entries(mMover->mpBaseMixer) + Entries(mMover->mpOverlayMixer), 0);
    EXPECT_TRUE(mMover->mControllers.empty());
    ControllerCallback<Mover> probe(mMover, &Mover::RemoveAnimation);
    EXPECT_FALSE(controller->mCompletedCallbacks.HasCallback(&probe));

    // Nothing left: contribution 0 keeps the node where it is.
    mMover->Update(0.0f);
    ExpectNear(AgentNode()->mLocalXform.mTrans, 2, 0, 3);
}

TEST_F(MoverTest, NothingRunsWithoutTimeUnlessDirtyNorWhenDisabled) {
    Give(new NamedTransform("relativeNode", Transform(Quaternion::kIdentity, Vector3(0, 0, 1))));
    Metrics::mFrameTime = 0.0f;
    mMover->mAccumulated.mTrans = Vector3(7, 0, 0);  // seen only when an update runs
    AgentNode()->mLocalXform = mMover->mLastApplied;
    mMover->Update(0.0f);  // dirty from the add: runs once
    EXPECT_EQ(mMover->mMoverFlags & Mover::eMoverDirty, 0u);
    ExpectNear(AgentNode()->mLocalXform.mTrans, 7, 0, 0);
    mMover->mAccumulated.mTrans = Vector3(9, 0, 0);
    mMover->Update(0.0f);
    ExpectNear(AgentNode()->mLocalXform.mTrans, 7, 0, 0);

    Metrics::mFrameTime = 0.1f;
    mMover->mMoverFlags |= Mover::eMoverDisabled;
    mMover->Update(0.0f);
    ExpectNear(AgentNode()->mLocalXform.mTrans, 7, 0, 0);
    mMover->mMoverFlags &= ~Mover::eMoverDisabled;
    Mover::smbEnableMovers = false;
    mMover->Update(0.0f);
    ExpectNear(AgentNode()->mLocalXform.mTrans, 7, 0, 0);
}

}  // namespace mover_test
