#include "script/ScriptEnum.h"

#include <gtest/gtest.h>

#include "reflection/MetaClassDescription_Typed.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "script/ScriptEnumKeyframedValue.h"

#include <cstddef>

namespace {

ScriptEnum Named(const char* name) {
    ScriptEnum value;
    value.mCurValue = name;
    return value;
}

}  // namespace

TEST(ScriptEnum, TextOperationsKeepNamesAsGiven) {
    ScriptEnum value = Named("Open");
    const String undeclared("NotDeclared");
    EXPECT_EQ(ScriptEnum::MetaOperation_FromString(&value, nullptr, nullptr, const_cast<String*>(&undeclared)),
              eMetaOpResultSuccess);
    EXPECT_EQ(value.mCurValue, undeclared);
    String out;
    ScriptEnum::MetaOperation_ToString(&value, nullptr, nullptr, &out);
    EXPECT_EQ(out, undeclared);

    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    for (const Case& c : {Case{"Open", "Open", true}, Case{"Open", "open", false}, Case{"Open", "Opened", false}}) {
        ScriptEnum a = Named(c.a), b = Named(c.b);
        Meta::EquivalenceInfo info;
        info.mpOther = &b;
        ScriptEnum::MetaOperation_Equivalence(&a, nullptr, nullptr, &info);
        EXPECT_EQ(info.mbEqual, c.equal) << c.a << " " << c.b;
    }
}

TEST(ScriptEnum, DescriptionCarriesTheOperations) {
    MetaClassDescription* d = MetaClassDescription_Typed<ScriptEnum>::GetMetaClassDescription();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->GetOperationSpecialization(eMetaOpEquivalence), &ScriptEnum::MetaOperation_Equivalence);
    EXPECT_EQ(d->GetOperationSpecialization(eMetaOpToString), &ScriptEnum::MetaOperation_ToString);
    EXPECT_EQ(d->GetOperationSpecialization(eMetaOpFromString), &ScriptEnum::MetaOperation_FromString);
}

TEST(ScriptEnum, NamesSwitchAtTheHalfwayPoint) {
    const ScriptEnum value = Named("B");
    ScriptEnum target = Named("A");
    ScriptEnum::Interpolate(target, value, 1.0f, 0.49f);
    EXPECT_EQ(target.mCurValue, String("A"));
    ScriptEnum::Interpolate(target, value, 1.0f, 0.5f);
    EXPECT_EQ(target.mCurValue, String("B"));

    const ScriptEnum a = Named("a"), b = Named("b"), c = Named("c");
    const ScriptEnum::BlendGroup groups[] = {{&a, 0.6f}, {&b, 0.3f}, {&c, 0.1f}};
    ScriptEnum out;
    ScriptEnum::AccumulateFinal(out, groups, 3, 1.0f);
    EXPECT_EQ(out.mCurValue, String("a"));
    ScriptEnum::AccumulateFinal(out, groups, 3, 2.0f);  // no group reaches half of the total
    EXPECT_EQ(out.mCurValue, String("c"));
    ScriptEnum::AccumulateFinal(out, groups, 3, 0.0f);  // total at most 1e-6: any contribution counts
    EXPECT_EQ(out.mCurValue, String("a"));

    ScriptEnum accumulated = Named("x");
    ScriptEnum::ScaledAccumulate(accumulated, b, 0.0f);
    EXPECT_EQ(accumulated.mCurValue, String("b"));
}

// Operations 7 and 48: a mixer of the standard kind only (another kind makes none and still succeeds), and a
// computed value that takes a name at the halfway point.
TEST(ScriptEnum, MixersAndComputedValuesSwitchNamesAtOneHalf) {
    MetaClassDescription* d = MetaClassDescription_Typed<ScriptEnum>::GetMetaClassDescription();
    for (int kind : {0, 1, 2}) {
        Meta::CreateAnimMixerInfo info;
        info.mMixerType = kind;
        EXPECT_EQ(PerformMetaOperation(nullptr, d, nullptr, eMetaOpCreateAnimMixer, nullptr, &info),
                  eMetaOpResultSuccess);
        if (kind != 0) {
            EXPECT_EQ(info.mpMixer, nullptr) << kind;
            continue;
        }
        ASSERT_NE(info.mpMixer, nullptr);
        EXPECT_EQ(info.mpMixer->GetValueClassDescription(), d);
        delete info.mpMixer;
    }

    // The group steps of the mixer: a higher group replaces the lowest at half of the largest contribution.
    const ScriptEnum higher = Named("higher"), lower = Named("lower");
    for (const float contribution : {0.49f, 0.5f}) {
        ComputedValue<ScriptEnum> slots[2];
        slots[0].mValue = higher;
        slots[0].mContribution = contribution;
        slots[1].mValue = lower;
        slots[1].mContribution = 1.0f;
        alignas(ComputedValue<ScriptEnum>) unsigned char raw[2][sizeof(ComputedValue<ScriptEnum>)];
        auto* groups = reinterpret_cast<ComputedValue<ScriptEnum>*>(raw);
        AnimationMixerAccumulater<ScriptEnum>::AccumulateCurrent(&slots[0], 1, &groups[0], contribution);
        AnimationMixerAccumulater<ScriptEnum>::AccumulateCurrent(&slots[1], 1, &groups[1], 1.0f);
        ScriptEnum out;
        AnimationMixerAccumulater<ScriptEnum>::AccumulateFinal(&out, groups, 2, 1.0f);
        EXPECT_EQ(out.mCurValue, contribution < 0.5f ? String("lower") : String("higher"));
    }

    alignas(std::max_align_t) unsigned char buffer[256];
    ComputedValueCreateInfo create;
    create.mpInitialValue = &higher;
    create.mpBuffer = buffer;
    create.mBufferSize = sizeof(buffer);
    ASSERT_EQ(PerformMetaOperation(nullptr, d, nullptr, eMetaOpCreateComputedValue, nullptr, &create),
              eMetaOpResultSuccess);
    ASSERT_EQ(static_cast<void*>(create.mpOutput), static_cast<void*>(buffer));
    auto* value = static_cast<ComputedValue<ScriptEnum>*>(create.mpOutput->GetComputedValue());
    EXPECT_EQ(value->mContribution, 0.0f);
    EXPECT_EQ(create.mpOutput->GetContribution(), 0.0f);
    value->mContribution = 1.0f;
    EXPECT_EQ(create.mpOutput->GetContribution(), 1.0f);
    ScriptEnum target = Named("start");
    create.mpOutput->Interpolate(&target, 0.49f);
    EXPECT_EQ(target.mCurValue, String("start"));
    create.mpOutput->Interpolate(&target, 0.5f);
    EXPECT_EQ(target.mCurValue, String("higher"));
    create.mpOutput->~ComputedValueBase();
}
