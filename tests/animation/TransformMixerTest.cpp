#include <cmath>
#include <memory>
#include <string>

#include "AnimationTestSupport.h"

namespace {

struct EntrySpec {
    int mPriority;
    float mContribution;
    Transform mValue;
    bool mbAdditive = false;
    float mAdditiveMix = 1.0f;
    int32_t mControllerFlags = 0;  // eMirrored, eRelative
    const char* mpName = "bone";
    int mExpectedComputes = 1;     // ComputeValue calls
    int mExpectedDerivatives = 0;  // ComputeDerivativeValue calls
};

struct MixCase {
    const char* mpName;
    std::vector<EntrySpec> mEntries;
    bool mbMirrorPreference;
    Transform mExpectedValue;
    float mExpectedTranslationContribution;
    float mExpectedRotationContribution;
    float mExpectedPassThrough;
    Transform mExpectedAdditive;
};

const Quaternion kQ = Quaternion(0.0f, 0.6f, 0.0f, 0.8f);
const Quaternion kQuarterZ = Quaternion(0.0f, 0.0f, std::sqrt(0.5f), std::sqrt(0.5f));
const Transform kBlank(Quaternion(0.0f, 0.0f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, 0.0f));
const Transform kIdentity(Quaternion(0.0f, 0.0f, 0.0f, 1.0f), Vector3(0.0f, 0.0f, 0.0f));

class TransformMixerTest : public ControllerFixture {
protected:
    void TearDown() override {
        AnimationMixerBase::spMirrorNonSkeletalAnimations = mSavedMirror;
        ControllerFixture::TearDown();
    }
    const bool* mSavedMirror = AnimationMixerBase::spMirrorNonSkeletalAnimations;
};

void ExpectTransform(const Transform& actual, const Transform& expected, const std::string& what) {
    const float tolerance = 1e-5f;
    // q and -q are the same orientation.
    const Quaternion rot = actual.mRot.Dot(expected.mRot) < 0.0f ? -actual.mRot : actual.mRot;
    EXPECT_NEAR(rot.x, expected.mRot.x, tolerance) << what;
    EXPECT_NEAR(rot.y, expected.mRot.y, tolerance) << what;
    EXPECT_NEAR(rot.z, expected.mRot.z, tolerance) << what;
    EXPECT_NEAR(rot.w, expected.mRot.w, tolerance) << what;
    EXPECT_NEAR(actual.mTrans.x, expected.mTrans.x, tolerance) << what;
    EXPECT_NEAR(actual.mTrans.y, expected.mTrans.y, tolerance) << what;
    EXPECT_NEAR(actual.mTrans.z, expected.mTrans.z, tolerance) << what;
}

TEST_F(TransformMixerTest, BlendsByTheTable) {
    const float w = std::sqrt(1.0f - 0.14f);
    const MixCase cases[] = {
        {"empty mixer", {}, false, kBlank, 0.0f, 0.0f, 1.0f, kIdentity},
        {"one entry at full contribution, normalised",
         {{0, 1.0f, Transform(kQ * 2.0f, Vector3(1, 2, 3))}},
         false, Transform(kQ, Vector3(1, 2, 3)), 1.0f, 1.0f, 1.0f, kIdentity},
        {"one entry at half contribution keeps its value whole",
         {{0, 0.5f, Transform(kQ, Vector3(1, 2, 3))}},
         false, Transform(kQ, Vector3(1, 2, 3)), 0.5f, 0.5f, 1.0f, kIdentity},
        {"q and -q average to q",
         {{0, 1.0f, Transform(kQ, Vector3(2, 0, 0))}, {0, 1.0f, Transform(-kQ, Vector3(4, 0, 0))}},
         false, Transform(kQ, Vector3(3, 0, 0)), 1.0f, 1.0f, 1.0f, kIdentity},
        {"higher group at 0.5 covers the lower by half",
         {{5, 0.5f, Transform(kQuarterZ, Vector3(10, 0, 0))}, {1, 1.0f, Transform(kIdentity.mRot, Vector3(0, 0, 0))}},
         false,
         Transform(Quaternion(0.0f, 0.0f, 0.5f * std::sqrt(0.5f), 0.5f + 0.5f * std::sqrt(0.5f)).Normalized(),
                   Vector3(5, 0, 0)),
         1.0f, 1.0f, 1.0f, kIdentity},
        {"higher group at 1 replaces the lower, which is never computed",
         {{5, 1.0f, Transform(kQuarterZ, Vector3(10, 0, 0))},
          {1, 1.0f, Transform(kIdentity.mRot, Vector3(0, 0, 0)), false, 1.0f, 0, "bone", 0}},
         false, Transform(kQuarterZ, Vector3(10, 0, 0)), 1.0f, 1.0f, 1.0f, kIdentity},
        {"an additive value below a group holding everything back is never computed",
         {{5, 1.0f, Transform(kQ, Vector3(1, 0, 0)), false, 0.0f},
          {1, 1.0f, Transform(kQuarterZ, Vector3(0, 7, 0)), true, 1.0f, 0, "bone", 0}},
         false, Transform(kQ, Vector3(1, 0, 0)), 1.0f, 1.0f, 0.0f, kIdentity},
        {"with the default additive mix every value down to the additive one is computed",
         {{5, 1.0f, Transform(kQ, Vector3(1, 0, 0))},
          {3, 1.0f, Transform(kIdentity.mRot, Vector3(9, 0, 0))},
          {1, 1.0f, Transform(kQuarterZ, Vector3(0, 7, 0)), true}},
         false, Transform(kQ, Vector3(1, 0, 0)), 1.0f, 1.0f, 1.0f, Transform(kQuarterZ, Vector3(0, 7, 0))},
        {"a mirrored controller is mirrored in the plain phase",
         {{0, 1.0f, Transform(Quaternion(0.1f, 0.2f, 0.3f, w), Vector3(1, 2, 3)), false, 1.0f,
           PlaybackController::eMirrored}},
         true, Transform(Quaternion(0.1f, -0.2f, -0.3f, w), Vector3(-1, 2, 3)), 1.0f, 1.0f, 1.0f, kIdentity},
        {"without the preference nothing is mirrored",
         {{0, 1.0f, Transform(Quaternion(0.1f, 0.2f, 0.3f, w), Vector3(1, 2, 3)), false, 1.0f,
           PlaybackController::eMirrored}},
         false, Transform(Quaternion(0.1f, 0.2f, 0.3f, w), Vector3(1, 2, 3)), 1.0f, 1.0f, 1.0f, kIdentity},
        {"a mirrored controller is not mirrored in the additive phase",
         {{5, 1.0f, Transform(Quaternion(0.1f, 0.2f, 0.3f, w), Vector3(1, 2, 3)), false, 1.0f,
           PlaybackController::eMirrored},
          {1, 1.0f, kIdentity, true}},
         true, Transform(Quaternion(0.1f, 0.2f, 0.3f, w), Vector3(1, 2, 3)), 1.0f, 1.0f, 1.0f, kIdentity},
        {"a relative absoluteNode contributes its derivative in the plain phase",
         {{0, 1.0f, Transform(kQ, Vector3(1, 0, 0)), false, 1.0f, PlaybackController::eRelative, "absoluteNode", 0,
           1}},
         false, Transform(kQuarterZ, Vector3(0, 0, 5)), 1.0f, 1.0f, 1.0f, kIdentity},
        {"and its value in the additive phase",
         {{5, 1.0f, Transform(kQ, Vector3(1, 0, 0)), false, 1.0f, PlaybackController::eRelative, "absoluteNode"},
          {1, 1.0f, kIdentity, true}},
         false, Transform(kQ, Vector3(1, 0, 0)), 1.0f, 1.0f, 1.0f, kIdentity},
        {"a relative value of another name computes its value",
         {{0, 1.0f, Transform(kQ, Vector3(1, 0, 0)), false, 1.0f, PlaybackController::eRelative, "root"}},
         false, Transform(kQ, Vector3(1, 0, 0)), 1.0f, 1.0f, 1.0f, kIdentity},
        {"an additive mix of 0.5 holds back half for the additive value",
         {{5, 1.0f, Transform(kIdentity.mRot, Vector3(1, 0, 0)), false, 0.5f},
          {1, 1.0f, Transform(kIdentity.mRot, Vector3(0, 8, 0)), true}},
         false, Transform(kIdentity.mRot, Vector3(1, 0, 0)), 1.0f, 1.0f, 0.5f,
         Transform(kIdentity.mRot, Vector3(0, 4, 0))},
    };
    static bool mirror = false;
    AnimationMixerBase::spMirrorNonSkeletalAnimations = &mirror;
    for (const MixCase& c : cases) {
        mirror = c.mbMirrorPreference;
        std::vector<std::unique_ptr<FixedTransformValue>> values;  // outlive the mixer's entries
        TestTransformMixer mixer;
        for (const EntrySpec& e : c.mEntries) {
            PlaybackController* controller = Playing(e.mPriority, e.mContribution);
            controller->SetAdditiveMix(e.mAdditiveMix);
            controller->mFlags.mFlags |= e.mControllerFlags;
            values.push_back(std::make_unique<FixedTransformValue>(e.mValue, e.mbAdditive));
            values.back()->mName = Symbol(e.mpName);
            values.back()->mDerivative = Transform(kQuarterZ, Vector3(0, 0, 5));
            mixer.AddValue(controller, values.back().get(), Handle<TransitionMap>(), kDefaultContribution, 0);
        }
        ComputedValue<Transform> out;
        mixer.ComputeValue(&out, nullptr, 0.0f, kDefaultContribution);
        ExpectTransform(out.mValue, c.mExpectedValue, std::string(c.mpName) + ": value");
        ExpectTransform(out.mAdditiveValue, c.mExpectedAdditive, std::string(c.mpName) + ": additive");
        EXPECT_NEAR(out.mContribution, c.mExpectedTranslationContribution, 1e-6f) << c.mpName;
        EXPECT_NEAR(out.mRotationContribution, c.mExpectedRotationContribution, 1e-6f) << c.mpName;
        EXPECT_NEAR(out.mAdditiveMix, c.mExpectedPassThrough, 1e-6f) << c.mpName;
        for (size_t i = 0; i < values.size(); ++i) {
            EXPECT_EQ(values[i]->mComputeCount, c.mEntries[i].mExpectedComputes) << c.mpName << " entry " << i;
            EXPECT_EQ(values[i]->mDerivativeCount, c.mEntries[i].mExpectedDerivatives) << c.mpName << " entry " << i;
        }
    }
}

TEST_F(TransformMixerTest, SkipsValuesOfPausedRootsWhenAskedTo) {
    FixedTransformValue skipped(Transform(kQ, Vector3(9, 9, 9)));
    FixedTransformValue computed(Transform(kQuarterZ, Vector3(1, 0, 0)));
    TestTransformMixer mixer;
    mixer.mFlags |= AnimationValueInterfaceBase::eSkipPausedRoots;
    PlaybackController* paused = Playing(5);
    paused->mFlags.mFlags |= PlaybackController::ePaused;
    PlaybackController* playing = Playing(1);
    mixer.AddValue(paused, &skipped, Handle<TransitionMap>(), kDefaultContribution, 0);
    mixer.AddValue(playing, &computed, Handle<TransitionMap>(), kDefaultContribution, 0);
    ComputedValue<Transform> out;
    mixer.ComputeValue(&out, nullptr, 0.0f, kDefaultContribution);
    EXPECT_EQ(skipped.mComputeCount, 0);
    ExpectTransform(out.mValue, Transform(kQuarterZ, Vector3(1, 0, 0)), "paused root skipped");

    // A paused root alone: nothing is computed and nothing applies.
    TestTransformMixer alone;
    alone.mFlags |= AnimationValueInterfaceBase::eSkipPausedRoots;
    alone.AddValue(paused, &skipped, Handle<TransitionMap>(), kDefaultContribution, 0);
    ComputedValue<Transform> none;
    none.mContribution = none.mRotationContribution = 0.7f;
    alone.ComputeValue(&none, nullptr, 0.0f, kDefaultContribution);
    EXPECT_EQ(skipped.mComputeCount, 0);
    EXPECT_EQ(none.mContribution, 0.0f);
    EXPECT_EQ(none.mRotationContribution, 0.0f);
    EXPECT_EQ(none.mAdditiveMix, 1.0f);
}

TEST_F(TransformMixerTest, WeighsByTheControllerTheFactorsAndTheCallersContribution) {
    FixedTransformValue value(Transform(kIdentity.mRot, Vector3(4, 0, 0)));
    TestTransformMixer mixer;
    PlaybackController* controller = Playing(0, 0.5f);
    const float factor = 0.5f;
    mixer.AddValue(controller, &value, Handle<TransitionMap>(), &factor, 0);
    controller->mCachedTime = 2.5f;
    const float caller = 0.5f;
    ComputedValue<Transform> out;
    mixer.ComputeValue(&out, nullptr, 0.0f, &caller);
    EXPECT_FLOAT_EQ(out.mContribution, 0.125f);
    EXPECT_EQ(value.mLastController, controller);
    EXPECT_EQ(value.mLastTime, 2.5f);
}

TEST_F(TransformMixerTest, ManyEntriesUseScratchBeyondTheInlineRecords) {
    std::vector<std::unique_ptr<FixedTransformValue>> values;
    TestTransformMixer mixer;
    const int count = kTransformMixerInlineEntries * 2 + 3;
    for (int i = 0; i < count; ++i) {
        values.push_back(std::make_unique<FixedTransformValue>(Transform(kQ, Vector3(float(i % 2) * 2.0f, 0, 0))));
        mixer.AddValue(Playing(i % 5), values.back().get(), Handle<TransitionMap>(), kDefaultContribution, 0);
    }
    ComputedValue<Transform> out;
    mixer.ComputeValue(&out, nullptr, 0.0f, kDefaultContribution);
    // The top group (priority 4) alone shows: its seven values average to 6/7 * 2 / ... by their parity.
    int odd = 0, total = 0;
    for (int i = 0; i < count; ++i) {
        if (i % 5 != 4) continue;
        ++total;
        odd += i % 2;
    }
    EXPECT_NEAR(out.mValue.mTrans.x, 2.0f * float(odd) / float(total), 1e-5f);
    ExpectTransform(Transform(out.mValue.mRot, Vector3()), Transform(kQ, Vector3()), "rotation");
}

TEST(TransformAccumulaterTest, GroupAverageAndLayering) {
    ComputedValue<Transform> records[2];
    records[0].mValue = Transform(kQ, Vector3(2, 0, 0));
    records[0].mContribution = 0.25f;
    records[0].mRotationContribution = 0.5f;
    records[1].mValue = Transform(-kQ, Vector3(6, 0, 0));
    records[1].mContribution = 0.75f;
    records[1].mRotationContribution = 0.5f;
    ComputedValue<Transform> group;
    AnimationMixerAccumulater<Transform>::AccumulateCurrent(records, 2, &group, 1.0f, 1.0f);
    EXPECT_FLOAT_EQ(group.mValue.mTrans.x, 5.0f);
    EXPECT_FLOAT_EQ(group.mValue.mRot.y, 0.6f);  // signs aligned, not normalised
    EXPECT_FLOAT_EQ(group.mContribution, 0.75f);
    EXPECT_FLOAT_EQ(group.mRotationContribution, 0.5f);
    // A vanishing sum divides by 1e-6: the tiny contributions are scaled up, not divided by zero.
    AnimationMixerAccumulater<Transform>::AccumulateCurrent(records, 1, &group, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(group.mValue.mTrans.x, 2.0f * 0.25f * 1e6f);

    ComputedValue<Transform> groups[2];
    groups[0].mValue = Transform(kQuarterZ, Vector3(10, 0, 0));
    groups[0].mContribution = 0.5f;
    groups[0].mRotationContribution = 1.0f;
    groups[1].mValue = Transform(Quaternion(0, 0, 0, 0), Vector3(0, 0, 0));
    groups[1].mContribution = 1.0f;
    groups[1].mRotationContribution = 1.0f;
    Transform out;
    AnimationMixerAccumulater<Transform>::AccumulateFinal(&out, groups, 2, 1.0f, 1.0f);
    EXPECT_FLOAT_EQ(out.mTrans.x, 5.0f);
    ExpectTransform(Transform(out.mRot, Vector3()), Transform(kQuarterZ, Vector3()), "full rotation cover");
    // A degenerate single group normalises to the identity.
    AnimationMixerAccumulater<Transform>::AccumulateFinal(&out, groups + 1, 1, 1.0f, 1.0f);
    ExpectTransform(Transform(out.mRot, Vector3()), kIdentity, "degenerate");
}

}  // namespace
