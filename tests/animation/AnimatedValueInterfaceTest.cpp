#include <gtest/gtest.h>

#include "animation/AnimatedValueInterface.h"
#include "animation/Animation.h"
#include "animation/ComputedValue.h"
#include "animation/PlaybackController.h"
#include "reflection/MetaClassDescription.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "stream/MetaStream.h"

namespace {

// A value type whose computed-value record blends linearly: enough to watch a blind evaluation.
struct BlindProbe {
    static constexpr auto kMetaTypeName = MetaName{"AnimTestBlindProbe"};
    float mValue = 0.0f;

    struct Computed : ComputedValueBase {
        struct {
            float mValue = 0.0f;
        } mValue;
        float mContribution = 0.0f;
        void* GetComputedValue() override { return this; }
        void* GetValue() override { return &mValue; }
        float GetContribution() const override { return mContribution != 0.0f ? 1.0f : 0.0f; }
        void Interpolate(void* dst, float t) override {
            float* target = &static_cast<BlindProbe*>(dst)->mValue;
            *target += (mValue.mValue - *target) * mContribution * t;
        }
    };
    static inline int sLiveRecords = 0;
    struct CountedComputed : Computed {
        CountedComputed() { ++sLiveRecords; }
        ~CountedComputed() override { --sLiveRecords; }
    };

    static MetaOpResult CreateComputed(void*, const MetaClassDescription*, const MetaMemberDescription*,
                                       void* userData) {
        static_cast<ComputedValueCreateInfo*>(userData)->mpOutput = new CountedComputed();
        return eMetaOpResultSuccess;
    }
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<BlindProbe>(d, {}, META_MEMBER(BlindProbe, mValue, 0),
                                 MetaOp{eMetaOpCreateComputedValue, &BlindProbe::CreateComputed});
    }
};

// Computes 8 at full contribution and records what it was asked.
class ProbeValue : public AnimatedValueInterface<BlindProbe> {
public:
    void ComputeValue(void* out, PlaybackController* controller, float time, const float* contributions) override {
        auto* record = static_cast<BlindProbe::Computed*>(out);
        record->mValue.mValue = 8.0f;
        record->mContribution = contributions[0];
        mController = controller;
        mTime = time;
    }
    PlaybackController* mController = nullptr;
    float mTime = -1.0f;
};

TEST(AnimatedValueInterfaceTest, SetTypeKeepsTheLowBitsAndStoresTheCodeModulo256) {
    ProbeValue value;
    value.mFlags = 0x7F123456;
    value.SetType(300);
    EXPECT_EQ(static_cast<uint32_t>(value.mFlags), 0x2C123456u);
    EXPECT_EQ(value.GetType(), 44);
    value.SetType(0xFF);
    EXPECT_EQ(static_cast<uint32_t>(value.mFlags), 0xFF123456u);
}

TEST(AnimatedValueInterfaceTest, NonHomogenousNamesLeaveOutHomogenousValues) {
    ProbeValue plain;
    plain.mName = Symbol("head");
    ProbeValue homogenous;
    homogenous.mName = Symbol("neck");
    homogenous.mFlags = AnimationValueInterfaceBase::eHomogenous;
    Set<Symbol> names;
    plain.GetNonHomogenousNames(names);
    plain.GetNonHomogenousNames(names);
    homogenous.GetNonHomogenousNames(names);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(*names.begin(), Symbol("head"));
}

TEST(AnimatedValueInterfaceTest, BaseOperationsAnswerTheirDefaults) {
    ProbeValue value;
    EXPECT_EQ(value.Clone(), nullptr);
    EXPECT_EQ(value.GetMinTime(), 10000.0f);
    EXPECT_EQ(value.GetMaxTime(), 0.0f);
    EXPECT_EQ(value.CastToMixer(), nullptr);
    EXPECT_FALSE(value.RemoveValue(nullptr));
    EXPECT_FALSE(value.IsPoseValue());
    EXPECT_FALSE(value.IsEmptyValue());
    EXPECT_EQ(value.GetSampleValues(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(value.GetValueClassDescription(), MetaClassDescription_Typed<BlindProbe>::GetMetaClassDescription());
    // A bare typed value computes nothing.
    AnimatedValueInterface<BlindProbe> bare;
    BlindProbe::Computed record;
    record.mValue.mValue = 3.0f;
    record.mContribution = 0.25f;
    bare.ComputeValue(&record, nullptr, 1.0f, kDefaultContribution);
    EXPECT_EQ(record.mValue.mValue, 3.0f);
    EXPECT_EQ(record.mContribution, 0.25f);
}

TEST(AnimatedValueInterfaceTest, DescriptionsListTheMembersInOrder) {
    MetaClassDescription* base = MetaClassDescription_Typed<AnimationValueInterfaceBase>::GetMetaClassDescription();
    ASSERT_NE(base->mpFirstMember, nullptr);
    EXPECT_STREQ(base->mpFirstMember->mpName, "mName");
    ASSERT_NE(base->mpFirstMember->mpNextMember, nullptr);
    EXPECT_STREQ(base->mpFirstMember->mpNextMember->mpName, "mFlags");
    EXPECT_EQ(base->mpFirstMember->mpNextMember->mpNextMember, nullptr);
    MetaClassDescription* typed =
        MetaClassDescription_Typed<AnimatedValueInterface<BlindProbe>>::GetMetaClassDescription();
    ASSERT_NE(typed->mpFirstMember, nullptr);
    EXPECT_STREQ(typed->mpFirstMember->mpName, "Baseclass_AnimationValueInterfaceBase");
    EXPECT_EQ(typed->mpFirstMember->mpNextMember, nullptr);
    // The most-derived object is reached through the base's view.
    ProbeValue value;
    AnimationValueInterfaceBase* view = &value;
    EXPECT_EQ(view->GetMetaClassObjPointer(), static_cast<const void*>(&value));
}

TEST(AnimatedValueInterfaceTest, AllocateRoundsToFourAfterA32ByteStart) {
    alignas(32) uint8_t buffer[128] = {};
    AnimationValueSerializeContext context;
    context.mpBuffer = buffer;
    context.mBufferSize = sizeof(buffer);
    context.mUsed = 40;
    context.BeginValue();
    EXPECT_EQ(context.mUsed, 64);
    EXPECT_EQ(context.Allocate(5), buffer + 64);
    EXPECT_EQ(context.mUsed, 72);
    context.BeginValue();
    EXPECT_EQ(context.mUsed, 96);
    context.BeginValue();
    EXPECT_EQ(context.mUsed, 96);
}

TEST(AnimatedValueInterfaceTest, AllocateRefusesWhatDoesNotFit) {
    alignas(32) uint8_t buffer[64] = {};
    struct Case {
        uint8_t* mpBuffer;
        int32_t mSize;
        int32_t mUsed;
        int mBytes;
        bool mbGranted;
    };
    const Case cases[] = {
        {buffer, 64, 60, 4, true},           // exactly the rest
        {buffer, 64, 60, 1, true},           // 1 rounds to 4: still fits
        {buffer, 64, 61, 3, false},          // 3 rounds to 4: one byte too many
        {buffer, 64, 0, -1, false},          // negative size
        {buffer, 64, 0, 0x7FFFFFFF, false},  // rounding must not wrap
        {buffer, 64, 64, 0, true},           // nothing at the very end
        {nullptr, 0, 0, 4, false},           // older layouts have no buffer
    };
    for (const Case& c : cases) {
        AnimationValueSerializeContext context;
        context.mpBuffer = c.mpBuffer;
        context.mBufferSize = c.mSize;
        context.mUsed = c.mUsed;
        void* block = context.Allocate(c.mBytes);
        EXPECT_EQ(block != nullptr, c.mbGranted) << c.mUsed << " + " << c.mBytes;
        if (!c.mbGranted) {
            EXPECT_EQ(context.mUsed, c.mUsed);
        }
    }
    AnimationValueSerializeContext huge;
    huge.mpBuffer = buffer;
    huge.mBufferSize = 0x7FFFFFFF;
    huge.mUsed = 0x7FFFFFF0;
    huge.BeginValue();
    EXPECT_EQ(huge.mUsed, 0x7FFFFFFF);
}

TEST(AnimatedValueInterfaceTest, BlindValueBlendsByTheWeightAndIgnoresANegligibleOne) {
    Animation::Initialize();
    ProbeValue value;
    struct Case {
        float mWeight;
        float mExpected;
    };
    const Case cases[] = {{1e-6f, 2.0f}, {0.0f, 2.0f}, {-1.0f, 2.0f}, {0.5f, 5.0f}, {1.0f, 8.0f}};
    for (const Case& c : cases) {
        BlindProbe target{2.0f};
        value.GetBlindValue(&target, 0.75f, c.mWeight, nullptr);
        EXPECT_FLOAT_EQ(target.mValue, c.mExpected) << c.mWeight;
    }
    EXPECT_EQ(value.mTime, 0.75f);
    EXPECT_EQ(BlindProbe::sLiveRecords, 0);
}

TEST(AnimatedValueInterfaceTest, BlindValueUnderAControllerUsesItsTimeAndMixerContribution) {
    Animation::Initialize();
    ProbeValue value;
    Ptr<PlaybackController> controller(new PlaybackController());
    controller->mCachedTime = 1.5f;
    controller->mCachedMixerContribution = 0.0f;  // not active: nothing
    BlindProbe target{2.0f};
    value.GetBlindValue(&target, controller);
    EXPECT_EQ(target.mValue, 2.0f);
    controller->mCachedMixerContribution = 0.5f;
    value.GetBlindValue(&target, controller);
    EXPECT_FLOAT_EQ(target.mValue, 5.0f);
    EXPECT_EQ(value.mTime, 1.5f);
    EXPECT_EQ(value.mController, controller.get());
    // Without a controller: time 0, full weight.
    value.GetBlindValue(&target, nullptr);
    EXPECT_FLOAT_EQ(target.mValue, 8.0f);
    EXPECT_EQ(value.mTime, 0.0f);
    controller = nullptr;
    PlaybackController::GarbageCollect();
}

// Reads itself through its own class's serialization operation.
class SelfReadingValue : public AnimatedValueInterface<BlindProbe> {
public:
    static constexpr auto kMetaTypeName = MetaName{"AnimTestSelfReadingValue"};
    static inline void* sSeenObject = nullptr;
    static inline void* sSeenStream = nullptr;
    MetaClassDescription* GetMetaClassDescription() const override {
        return MetaClassDescription_Typed<SelfReadingValue>::GetMetaClassDescription();
    }
    static MetaOpResult Read(void* obj, const MetaClassDescription*, const MetaMemberDescription*, void* userData) {
        sSeenObject = obj;
        sSeenStream = userData;
        return eMetaOpResultOutOfMemory;
    }
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<SelfReadingValue>(d, {}, MetaOp{eMetaOpSerializeAsync, &SelfReadingValue::Read});
    }
};

TEST(AnimatedValueInterfaceTest, SerializeInRunsTheOwnClassesReadWithTheContextsStream) {
    SelfReadingValue value;
    AnimationValueInterfaceBase& base = value;
    AnimationValueSerializeContext context;
    context.mpStream = reinterpret_cast<MetaStream*>(&context);  // only passed on
    EXPECT_EQ(base.SerializeIn(context, 7), eMetaOpResultOutOfMemory);
    EXPECT_EQ(SelfReadingValue::sSeenObject, static_cast<void*>(&value));
    EXPECT_EQ(SelfReadingValue::sSeenStream, static_cast<void*>(&context));
}

TEST(AnimatedValueInterfaceTest, DefaultContributionIsAllOnesAfterStartUp) {
    Animation::Initialize();
    for (float contribution : kDefaultContribution) ASSERT_EQ(contribution, 1.0f);
}

}  // namespace
