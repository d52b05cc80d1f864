#include <gtest/gtest.h>

#include "animation/ComputedValue.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"

namespace {

TEST(ComputedValueTest, NewRecordsHoldTheirTypesBlankContents) {
    const ComputedValue<Quaternion> q;
    EXPECT_EQ(q.mValue, Quaternion(0, 0, 0, 0));
    EXPECT_EQ(q.mAdditiveValue, Quaternion(0, 0, 0, 1));
    const ComputedValue<Transform> t;
    EXPECT_EQ(t.mValue.mRot, Quaternion(0, 0, 0, 0));
    EXPECT_EQ(t.mAdditiveValue.mRot, Quaternion(0, 0, 0, 1));
    EXPECT_EQ(t.mContribution, 0.0f);
    EXPECT_EQ(t.mRotationContribution, 0.0f);
    EXPECT_EQ(t.mAdditiveMix, 1.0f);
    const ComputedValue<Color> c;
    EXPECT_EQ(c.mValue.a, 0.0f);
    EXPECT_EQ(c.mAdditiveValue.a, 1.0f);
    const ComputedValue<Polar> p;
    EXPECT_EQ(p.mValue.mR, 0.0f);
    EXPECT_EQ(p.mAdditiveValue.mR, 1.0f);
    const ComputedValue<float> f;
    EXPECT_EQ(f.mValue, 0.0f);
    EXPECT_EQ(f.mContribution, 0.0f);
    EXPECT_EQ(f.mAdditiveMix, 1.0f);
    const ComputedValue<Symbol> s;
    EXPECT_EQ(s.mValue, Symbol::EmptySymbol);
    const ComputedValue<String> text;
    EXPECT_TRUE(text.mAdditiveValue.empty());
}

TEST(ComputedValueTest, FieldsLieInTheirOrder) {
    EXPECT_LT(offsetof(ComputedValue<Transform>, mAdditiveValue), offsetof(ComputedValue<Transform>, mContribution));
    EXPECT_EQ(offsetof(ComputedValue<Transform>, mRotationContribution),
              offsetof(ComputedValue<Transform>, mContribution) + sizeof(float));
    EXPECT_EQ(offsetof(ComputedValue<Transform>, mAdditiveMix),
              offsetof(ComputedValue<Transform>, mRotationContribution) + sizeof(float));
    EXPECT_EQ(offsetof(ComputedValue<float>, mAdditiveValue), sizeof(float));
    EXPECT_EQ(offsetof(ComputedValue<float>, mAdditiveMix), 3 * sizeof(float));
}

}  // namespace
