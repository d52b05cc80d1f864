#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "animation/AnimatedValueInterface.h"
#include "animation/AnimationMixer.h"
#include "animation/AnimationMixerBase.h"
#include "animation/PlaybackController.h"

// A transform value with fixed results. Plain: writes its transform with both contributions set to the
// contribution it is given. Additive (0x10000): writes its transform as the additive value, weakened by a
// contribution below 0.99999 (rotation from the identity, translation scaled), contributions 0.
class FixedTransformValue : public AnimatedValueInterface<Transform> {
public:
    explicit FixedTransformValue(const Transform& value = Transform::kIdentity, bool additive = false)
        : mValue(value) {
        if (additive) mFlags |= eAdditive;
    }
    void ComputeValue(void* out, PlaybackController* controller, float time, const float* contributions) override {
        ++mComputeCount;
        Write(static_cast<ComputedValue<Transform>*>(out), mValue, contributions[0]);
        mLastController = controller;
        mLastTime = time;
    }
    void ComputeDerivativeValue(void* out, PlaybackController*, float, const float* contributions) override {
        ++mDerivativeCount;
        Write(static_cast<ComputedValue<Transform>*>(out), mDerivative, contributions[0]);
    }

    Transform mValue;
    Transform mDerivative;
    float mPassThrough = 1.0f;
    int mComputeCount = 0;
    int mDerivativeCount = 0;
    PlaybackController* mLastController = nullptr;
    float mLastTime = -1.0f;

private:
    void Write(ComputedValue<Transform>* out, const Transform& value, float c) const {
        out->mAdditiveMix = mPassThrough;
        if ((mFlags & eAdditive) == 0) {
            out->mValue = value;
            out->mContribution = c;
            out->mRotationContribution = c;
            return;
        }
        Transform additive = value;
        if (c < 0.99999f) {
            const Quaternion& q = value.mRot;
            additive.mRot = Quaternion(q.x * c, q.y * c, q.z * c, 1.0f + (q.w - 1.0f) * c).Normalized();
            additive.mTrans = value.mTrans * c;
        }
        out->mAdditiveValue = additive;
        out->mContribution = 0.0f;
        out->mRotationContribution = 0.0f;
    }
};

// The transform mixer as the typed mixer will run it.
class TestTransformMixer : public AnimationMixerBase {
public:
    MetaClassDescription* GetValueClassDescription() override {
        return MetaClassDescription_Typed<Transform>::GetMetaClassDescription();
    }
    void ComputeValue(void* out, PlaybackController*, float, const float* contributions) override {
        AnimationMixer_ComputeValue(this, static_cast<ComputedValue<Transform>*>(out), contributions);
    }
};

// Owns the controllers a test makes and collects them afterwards.
class ControllerFixture : public ::testing::Test {
protected:
    void SetUp() override { Animation_InitializeContributions(); }
    void TearDown() override {
        mControllers.clear();
        PlaybackController::GarbageCollect();
        EXPECT_EQ(PlaybackController::msPlaybackControllerList.mCount, mCountBefore);
    }
    // A playing controller (active) of that priority and own contribution.
    PlaybackController* Playing(int priority, float contribution = 1.0f) {
        PlaybackController* controller = Make();
        controller->mPriority = priority;
        controller->mContribution = contribution;
        controller->_SetCachedContribution(contribution, true);
        controller->Play();
        return controller;
    }
    PlaybackController* Make() {
        mControllers.emplace_back(new PlaybackController());
        return mControllers.back().get();
    }
    static void Animation_InitializeContributions() {
        for (float& c : kDefaultContribution) c = 1.0f;
    }

    std::vector<Ptr<PlaybackController>> mControllers;
    int mCountBefore = PlaybackController::msPlaybackControllerList.mCount;
};
