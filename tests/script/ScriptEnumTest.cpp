#include "script/ScriptEnum.h"

#include <gtest/gtest.h>

#include "reflection/MetaClassDescription_Typed.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"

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
