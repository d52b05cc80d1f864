#pragma once

#include <memory>
#include <string>
#include <vector>

#include "SkeletonFixture.h"
#include "SkeletonTestSupport.h"
#include "animation/AnimatedValueInterface.h"
#include "animation/ComputedValue.h"
#include "animation/PlaybackController.h"
#include "skeleton/SkeletonPose.h"

// Skeletons in the object cache and playing controllers, for the pose values, the pose mixer and instances.
class SkeletonAnimationFixture : public SkeletonFixture {
protected:
    void SetUp() override {
        SkeletonFixture::SetUp();
        for (float& c : kDefaultContribution) c = 1.0f;
    }
    void TearDown() override {
        mControllers.clear();
        PlaybackController::GarbageCollect();
        SkeletonFixture::TearDown();
    }
    PlaybackController* Playing(int priority, float contribution = 1.0f) {
        mControllers.emplace_back(new PlaybackController());
        PlaybackController* controller = mControllers.back().get();
        controller->mPriority = priority;
        controller->mContribution = contribution;
        controller->_SetCachedContribution(contribution, true);
        controller->Play();
        return controller;
    }
    std::vector<Ptr<PlaybackController>> mControllers;
};

// A bone value (type code 3, homogenous) holding one local transform; counts its computations.
class FixedBoneValue : public AnimatedValueInterface<Transform> {
public:
    FixedBoneValue(const char* bone, const Transform& value, int32_t extraFlags = 0) : mValue(value) {
        mName = Symbol(bone);
        mFlags = eHomogenous | extraFlags;
        SetType(eTypeSkeletonBone);
    }
    void ComputeValue(void* out, PlaybackController*, float, const float* contributions) override {
        ++mComputes;
        auto* record = static_cast<ComputedValue<Transform>*>(out);
        const float c = contributions != nullptr ? contributions[0] : 1.0f;
        if (mFlags & eAdditive) {
            record->mAdditiveValue = mValue;
        } else {
            record->mValue = mValue;
            record->mContribution = c;
            record->mRotationContribution = mbTranslationOnly ? 0.0f : c;
        }
    }
    Transform mValue;
    bool mbTranslationOnly = false;
    int mComputes = 0;
};

inline Quaternion QuarterTurnY() { return Quaternion(Vector3(0, 1, 0), 1.5707963f); }
