// The animated values of the four sound resource handles (reverb definitions, bus snapshots, snapshot suites,
// ambience definitions): keyframed tracks pick keys, never blend; values hold their handles counted for as
// long as they live; an additive single value is written unscaled; the records carry their handle types.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StoredTypesTestSupport.h"
#include "animation/ComputedValue.h"
#include "animation/CompressedKeys.h"
#include "animation/KeyframedValue.h"
#include "animation/SingleValue.h"
#include "resource/HandleObjectInfo.h"
#include "sound/SoundAmbience.h"
#include "sound/SoundBusSnapshot.h"
#include "sound/SoundReverbDefinition.h"

namespace {

template <class H>
struct ResourceOf;
template <class R>
struct ResourceOf<Handle<R>> {
    using Type = R;
};

template <class H>
class SoundHandleValuesTest : public soundtest::StoredTypesTest {
protected:
    using Resource = typename ResourceOf<H>::Type;
    // A cached resource of this type under the name; the test's own handle is dropped at once.
    H Named(const char* name) {
        H handle;
        handle.SetObject(Cached<Resource>(name).GetHandleObjectInfo());
        return handle;
    }
    static Symbol NameOf(const H& handle) { return handle.GetObjectName(); }
};

using HandleTypes = ::testing::Types<Handle<SoundReverbDefinition>, Handle<SoundBusSnapshot::Snapshot>,
                                     Handle<SoundBusSnapshot::SnapshotSuite>, Handle<SoundAmbience::AmbienceDefinition>>;
TYPED_TEST_SUITE(SoundHandleValuesTest, HandleTypes);

// Keys A at 0 and B at 1: Knot/Knot gives B for every time in between and after; a stepped A holds A until
// 1. Before the first key, A. No keys: an empty handle with contribution 0.
TYPED_TEST(SoundHandleValuesTest, KeyframedTracksPickTheirKeys) {
    using H = TypeParam;
    const H a = this->Named("a.res"), b = this->Named("b.res");
    for (int firstTangent : {eTangentKnot, eTangentStepped}) {
        KeyframedValue<H> track;
        for (int i = 0; i < 2; ++i) {
            typename KeyframedValue<H>::Sample* key = track.mSamples.Push_Back();
            key->mTime = static_cast<float>(i);
            key->mTangentMode = i == 0 ? firstTangent : eTangentKnot;
            key->mValue = i == 0 ? a : b;
        }
        track.Update();
        const float contribution = 1.0f;
        struct Case {
            float mTime;
            Symbol mKnot, mStepped;
        };
        for (const Case& c : {Case{-1.0f, Symbol("a.res"), Symbol("a.res")}, Case{0.0f, Symbol("b.res"), Symbol("a.res")},
                              Case{0.5f, Symbol("b.res"), Symbol("a.res")}, Case{0.999f, Symbol("b.res"), Symbol("a.res")},
                              Case{1.0f, Symbol("b.res"), Symbol("b.res")}, Case{3.0f, Symbol("b.res"), Symbol("b.res")}}) {
            ComputedValue<H> out;
            track.ComputeValue(&out, nullptr, c.mTime, &contribution);
            EXPECT_EQ(this->NameOf(out.mValue), firstTangent == eTangentKnot ? c.mKnot : c.mStepped)
                << "time " << c.mTime << " tangent " << firstTangent;
            EXPECT_EQ(out.mContribution, 1.0f);
        }
    }
    KeyframedValue<H> none;
    ComputedValue<H> out;
    out.mValue = a;
    const float contribution = 1.0f;
    none.ComputeValue(&out, nullptr, 0.5f, &contribution);
    EXPECT_EQ(out.mValue.GetHandleObjectInfo(), nullptr);
    EXPECT_EQ(out.mContribution, 0.0f);
}

// Every value holds one count per handle it keeps, and gives them back when it goes.
TYPED_TEST(SoundHandleValuesTest, ValuesHoldTheirHandlesWhileTheyLive) {
    using H = TypeParam;
    const H a = this->Named("a.res"), b = this->Named("b.res");
    HandleObjectInfo* infoA = a.GetHandleObjectInfo();
    HandleObjectInfo* infoB = b.GetHandleObjectInfo();
    const int countA = infoA->mHandleCount.load(), countB = infoB->mHandleCount.load();
    {
        KeyframedValue<H> track;
        track.mSamples.Push_Back()->mValue = a;
        track.mSamples.Push_Back()->mValue = b;
        track.mSamples.Push_Back()->mValue = b;
        SingleValue<H> single;
        single.mValue = a;
        EXPECT_EQ(infoA->mHandleCount.load(), countA + 2);
        EXPECT_EQ(infoB->mHandleCount.load(), countB + 2);
        KeyframedValue<H> copy(track);
        EXPECT_EQ(infoB->mHandleCount.load(), countB + 4);
    }
    EXPECT_EQ(infoA->mHandleCount.load(), countA);
    EXPECT_EQ(infoB->mHandleCount.load(), countB);
}

// An additive single value writes its handle into the additive field, unscaled, with contribution 0; a
// plain one writes the value with the contribution given.
TYPED_TEST(SoundHandleValuesTest, AnAdditiveSingleValueIsUnscaled) {
    using H = TypeParam;
    SingleValue<H> single;
    single.mValue = this->Named("a.res");
    const float half = 0.5f;
    ComputedValue<H> out;
    single.ComputeValue(&out, nullptr, 0.0f, &half);
    EXPECT_EQ(this->NameOf(out.mValue), Symbol("a.res"));
    EXPECT_EQ(out.mContribution, 0.5f);
    single.mFlags |= AnimationValueInterfaceBase::eAdditive;
    ComputedValue<H> additive;
    single.ComputeValue(&additive, nullptr, 0.0f, &half);
    EXPECT_EQ(this->NameOf(additive.mAdditiveValue), Symbol("a.res"));
    EXPECT_EQ(additive.mValue.GetHandleObjectInfo(), nullptr);
    EXPECT_EQ(additive.mContribution, 0.0f);
}

// The records name the handle type: the keyframed value's five members, its range bounds of the handle
// type; the compressed and single values under their names.
TYPED_TEST(SoundHandleValuesTest, TheRecordsCarryTheHandleType) {
    using H = TypeParam;
    const MetaClassDescription* handle = MetaClassDescription_Typed<H>::GetMetaClassDescription();
    const std::string name = handle->mpTypeName;
    const MetaClassDescription* keyed = MetaClassDescription_Typed<KeyframedValue<H>>::GetMetaClassDescription();
    EXPECT_EQ(std::string(keyed->mpTypeName), "KeyframedValue<" + name + ">");
    std::vector<std::string> members;
    for (const MetaMemberDescription* m = keyed->mpFirstMember; m != nullptr; m = m->mpNextMember)
        members.push_back(m->mpName);
    EXPECT_EQ(members, (std::vector<std::string>{"Baseclass_AnimatedValueInterface<T>", "Baseclass_KeyframedValueInterface",
                                                 "mMinVal", "mMaxVal", "mSamples"}));
    EXPECT_EQ(keyed->GetMemberDescription("mMinVal")->mpMemberType, handle);
    EXPECT_EQ(keyed->GetMemberDescription("mMaxVal")->mpMemberType, handle);
    EXPECT_EQ(std::string(MetaClassDescription_Typed<CompressedKeys<H>>::GetMetaClassDescription()->mpTypeName),
              "CompressedKeys<" + name + ">");
    EXPECT_EQ(std::string(MetaClassDescription_Typed<SingleValue<H>>::GetMetaClassDescription()->mpTypeName),
              "SingleValue<" + name + ">");
}

}  // namespace
