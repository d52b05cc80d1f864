#include <cmath>
#include <cstring>
#include <limits>

#include "AnimationTestSupport.h"
#include "reflection/MetaOperations.h"

namespace {

// A value of type T with a fixed result. Plain: writes its value with the weight it is given as its
// contribution. Additive: writes its value as the additive part (as given), contribution 0.
template <class T>
class FixedValue : public AnimatedValueInterface<T> {
public:
    explicit FixedValue(const T& value, bool additive = false) : mValue(value) {
        if (additive) this->mFlags |= AnimationValueInterfaceBase::eAdditive;
    }
    void ComputeValue(void* out, PlaybackController*, float, const float* contributions) override {
        ++mComputeCount;
        auto* record = static_cast<ComputedValue<T>*>(out);
        if ((this->mFlags & AnimationValueInterfaceBase::eAdditive) != 0) {
            record->mAdditiveValue = mValue;
            record->mContribution = 0.0f;
        } else {
            record->mValue = mValue;
            record->mContribution = contributions[0];
        }
    }
    T mValue;
    int mComputeCount = 0;
};

class ValueMixerTest : public ControllerFixture {
protected:
    template <class T>
    FixedValue<T>* Add(AnimationMixerBase& mixer, PlaybackController* controller, const T& value,
                       bool additive = false) {
        auto* v = new FixedValue<T>(value, additive);
        v->mFlags |= AnimationValueInterfaceBase::eOwnedByEntry;
        mixer.AddValue(controller, Ptr<AnimationValueInterfaceBase>(v), Handle<TransitionMap>(), kDefaultContribution, 0);
        return v;
    }
    template <class T>
    static ComputedValue<T> Compute(AnimationMixer<T>& mixer, float k = 1.0f) {
        ComputedValue<T> out;
        mixer.ComputeValue(&out, nullptr, 0.0f, &k);
        return out;
    }
};

TEST_F(ValueMixerTest, AnEmptyMixerWritesContributionZeroOnly) {
    AnimationMixer<float> mixer;
    ComputedValue<float> out;
    out.mValue = 7.0f;
    out.mContribution = 0.5f;
    out.mAdditiveMix = 0.25f;
    const float k = 1.0f;
    mixer.ComputeValue(&out, nullptr, 0.0f, &k);
    EXPECT_EQ(out.mValue, 7.0f);
    EXPECT_EQ(out.mContribution, 0.0f);
    EXPECT_EQ(out.mAdditiveMix, 0.25f);
    EXPECT_EQ(mixer.CastToMixer(), &mixer);
}

TEST_F(ValueMixerTest, GroupsAndLayersBlendAsTheTableSays) {
    struct Case {
        const char* name;
        int priorityA;
        float contributionA;
        int priorityB;
        float contributionB;
        Vector3 expect;
        float expectContribution;
    };
    const Vector3 a(4.0f, 0.0f, 8.0f), b(0.0f, 4.0f, 0.0f);
    const Case cases[] = {
        {"one group 0.2/0.6", 0, 0.2f, 0, 0.6f, Vector3(1.0f, 3.0f, 2.0f), 0.6f},
        {"one group 1/1", 0, 1.0f, 0, 1.0f, Vector3(2.0f, 2.0f, 4.0f), 1.0f},
        {"0.5 over 1.0", 1, 0.5f, 0, 1.0f, Vector3(2.0f, 2.0f, 4.0f), 1.0f},
        {"0.5 over 0.3", 1, 0.5f, 0, 0.3f, a, 0.5f},
    };
    for (const Case& k : cases) {
        AnimationMixer<Vector3> mixer;
        Add(mixer, Playing(k.priorityA, k.contributionA), a);
        Add(mixer, Playing(k.priorityB, k.contributionB), b);
        const ComputedValue<Vector3> out = Compute(mixer);
        EXPECT_NEAR(out.mValue.x, k.expect.x, 1e-5f) << k.name;
        EXPECT_NEAR(out.mValue.y, k.expect.y, 1e-5f) << k.name;
        EXPECT_NEAR(out.mValue.z, k.expect.z, 1e-5f) << k.name;
        EXPECT_FLOAT_EQ(out.mContribution, k.expectContribution) << k.name;
        EXPECT_EQ(out.mAdditiveMix, 1.0f) << k.name;
    }
}

TEST_F(ValueMixerTest, OneValueKeepsItsValueAndWeight) {
    AnimationMixer<float> mixer;
    Add(mixer, Playing(0, 0.5f), 3.0f);
    const ComputedValue<float> out = Compute(mixer);
    EXPECT_EQ(out.mValue, 3.0f);
    EXPECT_EQ(out.mContribution, 0.5f);
    EXPECT_EQ(out.mAdditiveMix, 1.0f);
}

TEST_F(ValueMixerTest, AnOpaqueGroupSparesTheLowerValues) {
    AnimationMixer<float> mixer;
    Add(mixer, Playing(2), 1.0f);
    FixedValue<float>* lower = Add(mixer, Playing(1), 2.0f);
    EXPECT_EQ(Compute(mixer).mValue, 1.0f);
    EXPECT_EQ(lower->mComputeCount, 0);
}

TEST_F(ValueMixerTest, AnInactiveControllerGivesWeightZero) {
    AnimationMixer<float> mixer;
    PlaybackController* c = Make();
    Add(mixer, c, 5.0f);
    const ComputedValue<float> out = Compute(mixer);
    EXPECT_EQ(out.mContribution, 0.0f);
}

TEST_F(ValueMixerTest, PausedTreesAreSkippedWhenTheMixerAsks) {
    AnimationMixer<float> mixer;
    PlaybackController* paused = Playing(1);
    paused->Pause();
    FixedValue<float>* skipped = Add(mixer, paused, 1.0f);
    Add(mixer, Playing(0), 2.0f);
    mixer.mFlags |= AnimationValueInterfaceBase::eSkipPausedRoots;
    EXPECT_EQ(Compute(mixer).mValue, 2.0f);
    EXPECT_EQ(skipped->mComputeCount, 0);
    mixer.mFlags &= ~AnimationValueInterfaceBase::eSkipPausedRoots;
    EXPECT_EQ(Compute(mixer).mValue, 1.0f);
    EXPECT_EQ(skipped->mComputeCount, 1);
}

TEST_F(ValueMixerTest, IntegersTruncateEveryTermAndStep) {
    AnimationMixer<int> mixer;
    Add(mixer, Playing(0), 1);
    Add(mixer, Playing(0), 2);
    EXPECT_EQ(Compute(mixer).mValue, 1);
    AnimationMixer<int> layered;
    Add(layered, Playing(1, 0.5f), -3);
    Add(layered, Playing(0), 0);
    EXPECT_EQ(Compute(layered).mValue, -1);  // 0 + trunc(-1.5)
    EXPECT_EQ(Compute(layered).mAdditiveValue, 0);
}

TEST_F(ValueMixerTest, BooleansTakeAHigherGroupFromHalfTheLargest) {
    for (const float upper : {0.5f, 0.49f}) {
        AnimationMixer<bool> mixer;
        Add(mixer, Playing(1, upper), true);
        Add(mixer, Playing(0, 1.0f), false);
        EXPECT_EQ(Compute(mixer).mValue, upper >= 0.5f) << upper;
    }
}

TEST_F(ValueMixerTest, QuaternionsAlignSignsAndNormalise) {
    const Quaternion q = Quaternion(0.1f, 0.2f, 0.3f, 0.9f).Normalized();
    AnimationMixer<Quaternion> mixer;
    Add(mixer, Playing(0), q);
    Add(mixer, Playing(0), q * -1.0f);
    const Quaternion out = Compute(mixer).mValue;
    // The group takes the sign of the value met first.
    const Quaternion first = static_cast<FixedValue<Quaternion>*>(mixer.mpActiveFirst->mpValue)->mValue;
    EXPECT_NEAR(out.x, first.x, 1e-5f);
    EXPECT_NEAR(out.w, first.w, 1e-5f);
    AnimationMixer<Quaternion> zero;
    Add(zero, Playing(0), Quaternion(0.0f, 0.0f, 0.0f, 0.0f));
    const Quaternion identity = Compute(zero).mValue;
    EXPECT_EQ(identity.w, 1.0f);
    EXPECT_EQ(identity.x, 0.0f);
}

TEST_F(ValueMixerTest, AdditiveValuesBelowAPlainOneDependOnItsAdditiveMix) {
    for (const float mix : {0.0f, 1.0f}) {
        AnimationMixer<Vector3> mixer;
        PlaybackController* upper = Playing(1);
        upper->SetAdditiveMix(mix);
        Add(mixer, upper, Vector3(1.0f, 1.0f, 1.0f));
        PlaybackController* lower = Playing(0);
        FixedValue<Vector3>* additive = Add(mixer, lower, Vector3(0.0f, 2.0f, 0.0f), true);
        const ComputedValue<Vector3> out = Compute(mixer);
        EXPECT_EQ(out.mValue.x, 1.0f);
        EXPECT_EQ(out.mAdditiveMix, mix) << mix;
        EXPECT_EQ(out.mAdditiveValue.y, mix == 0.0f ? 0.0f : 2.0f) << mix;
        EXPECT_EQ(additive->mComputeCount, mix == 0.0f ? 0 : 1) << mix;
    }
}

TEST_F(ValueMixerTest, OnlyAdditiveValuesLeaveTheValueAndWriteTheAdditivePart) {
    AnimationMixer<float> mixer;
    Add(mixer, Playing(0), 0.75f, true);
    ComputedValue<float> out;
    out.mValue = 9.0f;
    const float k = 1.0f;
    mixer.ComputeValue(&out, nullptr, 0.0f, &k);
    EXPECT_EQ(out.mValue, 9.0f);
    EXPECT_EQ(out.mContribution, 0.0f);
    EXPECT_EQ(out.mAdditiveValue, 0.75f);
}

TEST_F(ValueMixerTest, SixtyFourEntriesBlendFromScratchBeyondTheInlineRecords) {
    AnimationMixer<float> mixer;
    for (int i = 0; i < 64; ++i) Add(mixer, Playing(i % 4), static_cast<float>(i % 4));
    const ComputedValue<float> out = Compute(mixer);
    EXPECT_EQ(out.mValue, 3.0f);  // the top group is opaque
    EXPECT_EQ(out.mContribution, 1.0f);
}

// Computed values ---------------------------------------------------------------------------------------

TEST_F(ValueMixerTest, ContributionsAsTheTypeErasedUsersReadThem) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float contribution, expect;
    };
    for (const Case& k : {Case{0.3f, 1.0f}, Case{-1.0f, 1.0f}, Case{nan, 1.0f}, Case{0.0f, 0.0f}}) {
        ComputedValueDerived<float> value;
        value.mContribution = k.contribution;
        EXPECT_EQ(value.GetContribution(), k.expect) << k.contribution;
    }
    ComputedValueDerived<Transform> transform;
    transform.mContribution = 0.2f;
    transform.mRotationContribution = 0.7f;
    EXPECT_EQ(transform.GetContribution(), 0.7f);
}

TEST_F(ValueMixerTest, InterpolateBlendsByKind) {
    ComputedValueDerived<int> up;
    up.mValue = 13;
    up.mContribution = 1.0f;
    int target = 10;
    up.Interpolate(&target, 0.5f);
    EXPECT_EQ(target, 11);
    ComputedValueDerived<int> down;
    down.mValue = 10;
    down.mContribution = 1.0f;
    target = 13;
    down.Interpolate(&target, 0.5f);
    EXPECT_EQ(target, 12);

    ComputedValueDerived<bool> flag;
    flag.mValue = true;
    flag.mContribution = 1.0f;
    bool b = false;
    flag.Interpolate(&b, 0.49f);
    EXPECT_FALSE(b);
    flag.Interpolate(&b, 0.5f);
    EXPECT_TRUE(b);

    ComputedValueDerived<Vector3> v;
    v.mValue = Vector3(2.0f, 4.0f, 6.0f);
    v.mContribution = 0.5f;
    Vector3 at(0.0f, 0.0f, 0.0f);
    v.Interpolate(&at, 1.0f);
    EXPECT_EQ(at.y, 2.0f);
}

TEST_F(ValueMixerTest, CreationUsesTheBufferWhenItFitsAndAPoolBlockOtherwise) {
    Meta::MetaCreateComputedValue_InitializeIntrinsics();
    MetaClassDescription* d = MetaClassDescription_Typed<float>::GetMetaClassDescription();
    alignas(16) unsigned char buffer[sizeof(ComputedValueDerived<float>)];
    const float initial = 2.5f;
    for (const int size : {static_cast<int>(sizeof(buffer)), static_cast<int>(sizeof(buffer)) - 1}) {
        ComputedValueCreateInfo info;
        info.mpBuffer = buffer;
        info.mBufferSize = size;
        info.mpInitialValue = &initial;
        ASSERT_EQ(PerformMetaOperation(nullptr, d, nullptr, eMetaOpCreateComputedValue, nullptr, &info),
                  eMetaOpResultSuccess);
        ASSERT_NE(info.mpOutput, nullptr);
        EXPECT_EQ(*static_cast<float*>(info.mpOutput->GetValue()), 2.5f);
        const bool inBuffer = static_cast<void*>(info.mpOutput) == static_cast<void*>(buffer);
        EXPECT_EQ(inBuffer, size == static_cast<int>(sizeof(buffer))) << size;
        if (inBuffer)
            info.mpOutput->~ComputedValueBase();
        else
            delete info.mpOutput;
    }
    // A type without the operation makes nothing.
    ComputedValueCreateInfo none;
    EXPECT_EQ(PerformMetaOperation(nullptr, GetMetaClassDescription_uint32(), nullptr, eMetaOpCreateComputedValue,
                                   &Meta::MetaOperation_CreateComputedValue, &none),
              eMetaOpResultFailure);
    EXPECT_EQ(none.mpOutput, nullptr);
}

TEST_F(ValueMixerTest, ABlindValueAtFullWeightEndsAtTheComputedValue) {
    Meta::MetaCreateComputedValue_InitializeIntrinsics();
    FixedValue<float> value(4.0f);
    float target = 1.0f;
    value.GetBlindValue(&target, 0.0f, 1.0f, nullptr);
    EXPECT_EQ(target, 4.0f);
}

// Mixer creation ------------------------------------------------------------------------------------------

TEST_F(ValueMixerTest, CreateAnimMixerMakesTheStandardKindOnly) {
    Meta::MetaCreateAnimMixer_InitializeIntrinsics();
    MetaClassDescription* d = MetaClassDescription_Typed<Vector3>::GetMetaClassDescription();
    Meta::CreateAnimMixerInfo info;
    ASSERT_EQ(PerformMetaOperation(nullptr, d, nullptr, eMetaOpCreateAnimMixer, &Meta::MetaOperation_CreateAnimMixer,
                                   &info),
              eMetaOpResultSuccess);
    ASSERT_NE(info.mpMixer, nullptr);
    EXPECT_EQ(info.mpMixer->GetValueClassDescription(), d);
    EXPECT_EQ(info.mpMixer->mActiveCount + info.mpMixer->mInactiveCount, 0);
    delete info.mpMixer;

    Meta::CreateAnimMixerInfo other;
    other.mMixerType = 1;
    EXPECT_EQ(PerformMetaOperation(nullptr, d, nullptr, eMetaOpCreateAnimMixer, &Meta::MetaOperation_CreateAnimMixer,
                                   &other),
              eMetaOpResultSuccess);
    EXPECT_EQ(other.mpMixer, nullptr);

    Meta::CreateAnimMixerInfo none;
    EXPECT_EQ(PerformMetaOperation(nullptr, GetMetaClassDescription_uint32(), nullptr, eMetaOpCreateAnimMixer,
                                   &Meta::MetaOperation_CreateAnimMixer, &none),
              eMetaOpResultFailure);
    EXPECT_EQ(none.mpMixer, nullptr);
}

TEST_F(ValueMixerTest, TheTypedMixerDescriptionHasOneBaseMember) {
    MetaClassDescription* d = MetaClassDescription_Typed<AnimationMixer<Vector3>>::GetMetaClassDescription();
    EXPECT_STREQ(d->mpTypeName, "AnimationMixer<Vector3>");
    EXPECT_EQ(d->mHash, 0x37aee9131e0dc417ull);
    ASSERT_NE(d->mpFirstMember, nullptr);
    EXPECT_STREQ(d->mpFirstMember->mpName, "Baseclass_AnimationValueInterfaceBase");
    EXPECT_EQ(d->mpFirstMember->mFlags & 0x10, 0x10);
    EXPECT_EQ(d->mpFirstMember->mpNextMember, nullptr);
    AnimationMixer<int> ints;
    EXPECT_EQ(ints.GetValueClassDescription(), GetMetaClassDescription_int32());
    EXPECT_STREQ(ints.GetValueClassDescription()->mpTypeName, "int32");
}

TEST_F(ValueMixerTest, ACopyTakesTheSettingsButNoEntries) {
    AnimationMixer<float> mixer;
    mixer.mName = Symbol("alpha");
    Add(mixer, Playing(0), 1.0f);
    AnimationMixer<float> copy(mixer);
    EXPECT_EQ(copy.mName, Symbol("alpha"));
    EXPECT_EQ(copy.mActiveCount + copy.mInactiveCount, 0);
    EXPECT_EQ(copy.mpActiveFirst, nullptr);
}

}  // namespace
