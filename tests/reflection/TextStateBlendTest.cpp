#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>

#include "foundation/math/Quaternion.h"
#include "foundation/math/Transform.h"
#include "foundation/math/Vector.h"
#include "foundation/text/CRC32.h"
#include "foundation/text/DebugString.h"
#include "foundation/text/String.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "reflection/MetaOperations.h"

namespace {

class TextStateBlend : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Meta::MetaToString_InitializeIntrinsics();
        Meta::MetaObjectState_InitializeIntrinsics();
        Meta::MetaInterpolate_InitializeIntrinsics();
        Meta::MetaMouseWheel_InitializeIntrinsics();
    }
};

template <class T>
String ToText(T value) {
    String text("unchanged");
    const MetaOpResult r = PerformMetaOperation(&value, eMetaOpToString, &Meta::MetaOperation_ToString, &text);
    EXPECT_EQ(r, eMetaOpResultSuccess);
    return text;
}

template <class T>
uint32_t StateOf(T value, uint32_t start = 0) {
    Meta::ObjectState state;
    state.mStateValue = start;
    PerformMetaOperation(&value, eMetaOpObjectState, &Meta::MetaOperation_ObjectState, &state);
    return state.mStateValue;
}

template <class T>
T Blend(T from, const T& to, float t) {
    Meta::InterpolateInfo info{t, &to};
    EXPECT_EQ(PerformMetaOperation(&from, eMetaOpInterpolate, &Meta::MetaOperation_Interpolate, &info),
              eMetaOpResultSuccess);
    return from;
}

struct Plain {
    static constexpr auto kMetaTypeName = MetaName{"TsbPlain"};
    int32_t mA = 0;
    int64_t mWide = 0;
    int32_t mIgnored = 0;
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<Plain>(d, {}, META_MEMBER(Plain, mA, 0), META_MEMBER(Plain, mWide, 0),
                            META_MEMBER(Plain, mIgnored, eMemberFlagNoObjectState));
    }
};

}  // namespace

TEST_F(TextStateBlend, IntrinsicTexts) {
    EXPECT_STREQ(ToText<signed char>(65).c_str(), "A");
    EXPECT_STREQ(ToText<signed char>(0).c_str(), "");
    EXPECT_STREQ(ToText<unsigned char>(200).c_str(), "200");
    EXPECT_STREQ(ToText(true).c_str(), "True");
    EXPECT_STREQ(ToText(false).c_str(), "False");
    EXPECT_STREQ(ToText(1.5f).c_str(), "1.500000");
    EXPECT_STREQ(ToText<short>(-5).c_str(), "-5");
    EXPECT_STREQ(ToText<unsigned short>(65535).c_str(), "65535");
    EXPECT_STREQ(ToText<int32_t>(-2147483647 - 1).c_str(), "-2147483648");
    EXPECT_STREQ(ToText<uint32_t>(4294967295u).c_str(), "4294967295");
    EXPECT_STREQ(ToText<int64_t>(-9223372036854775807LL - 1).c_str(), "-9223372036854775808");
    EXPECT_STREQ(ToText<uint64_t>(18446744073709551615ULL).c_str(), "18446744073709551615");
    EXPECT_STREQ(ToText(String("abc")).c_str(), "abc");
    EXPECT_STREQ(ToText(DebugString("dbg")).c_str(), "dbg");
}

TEST_F(TextStateBlend, TheLargestDoubleIsPrintedWhole) {
    const String text = ToText(DBL_MAX);
    EXPECT_GT(text.size(), 300u);
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), DBL_MAX);
    EXPECT_STREQ(text.c_str() + text.size() - 7, ".000000");
}

TEST_F(TextStateBlend, TheDefaultToStringFailsAndLeavesTheText) {
    Plain p;
    String text("kept");
    EXPECT_EQ(PerformMetaOperation(&p, eMetaOpToString, &Meta::MetaOperation_ToString, &text), eMetaOpResultFailure);
    EXPECT_STREQ(text.c_str(), "kept");
}

TEST_F(TextStateBlend, ObjectStateFoldsTheValueBytes) {
    EXPECT_EQ(StateOf(String("abc")), CRC32(0, "abc", 3));
    EXPECT_EQ(StateOf(String()), 0u);
    const double d = 2.5;
    EXPECT_EQ(StateOf(d, 9), CRC32(9, &d, 8));
    const uint16_t s = 0x1234;
    EXPECT_EQ(StateOf(s), CRC32(0, &s, 2));
    EXPECT_EQ(StateOf<int64_t>(12345, 77), 77u);  // int64 folds nothing
}

TEST_F(TextStateBlend, AMemberKeptOutOfTheStateDoesNotChangeIt) {
    Plain a;
    a.mA = 3;
    a.mWide = 1;
    Plain b = a;
    b.mIgnored = 99;
    b.mWide = 2;  // int64 folds nothing either
    EXPECT_EQ(StateOf(a), StateOf(b));
    EXPECT_EQ(StateOf(a), CRC32(0, &a.mA, 4));
}

TEST_F(TextStateBlend, StepBlendsTakeTheTargetFromOneHalf) {
    EXPECT_FALSE(Blend(false, true, 0.49f));
    EXPECT_TRUE(Blend(false, true, 0.5f));
    EXPECT_STREQ(Blend(String("a"), String("b"), 0.2f).c_str(), "a");
    EXPECT_STREQ(Blend(String("a"), String("b"), NAN).c_str(), "b");
}

TEST_F(TextStateBlend, IntegerBlendsTruncateTowardZeroFromEitherSide) {
    struct Case {
        int32_t from, to;
        float t;
        int32_t expected;
    };
    for (const Case& c : {Case{0, 3, 0.5f, 1}, Case{0, -3, 0.5f, -1}, Case{10, 0, 0.5f, 5}, Case{5, 5, 0.7f, 5},
                          Case{0, 10, 1.0f, 10}}) {
        EXPECT_EQ(Blend(c.from, c.to, c.t), c.expected) << c.from << "->" << c.to;
    }
    EXPECT_EQ(Blend<uint32_t>(10, 0, 0.5f), 5u);
    EXPECT_EQ(Blend<uint32_t>(0, 10, 0.5f), 5u);
    EXPECT_EQ(Blend<uint32_t>(4000000000u, 4000000010u, 0.5f), 4000000005u);
}

TEST_F(TextStateBlend, FloatAndVectorBlendsAreLinear) {
    EXPECT_FLOAT_EQ(Blend(1.0f, 3.0f, 0.25f), 1.5f);
    const Vector3 v = Blend(Vector3{0, 2, 4}, Vector3{4, 2, 0}, 0.5f);
    EXPECT_FLOAT_EQ(v.x, 2.0f);
    EXPECT_FLOAT_EQ(v.y, 2.0f);
    EXPECT_FLOAT_EQ(v.z, 2.0f);
    Transform from;
    Transform to;
    to.mTrans = Vector3{2, 0, 0};
    const Transform t = Blend(from, to, 0.5f);
    EXPECT_FLOAT_EQ(t.mTrans.x, 1.0f);
    Quaternion expected;
    from.mRot.AnimationBlend(to.mRot, 0.5f, expected);
    EXPECT_FLOAT_EQ(t.mRot.w, expected.w);
}

TEST_F(TextStateBlend, DefaultsForClasses) {
    Plain p;
    p.mA = 4;
    Plain target;
    target.mA = 8;
    Meta::InterpolateInfo info{0.5f, &target};
    EXPECT_EQ(PerformMetaOperation(&p, eMetaOpInterpolate, &Meta::MetaOperation_Interpolate, &info),
              eMetaOpResultFailure);
    EXPECT_EQ(p.mA, 4);
    EXPECT_EQ(PerformMetaOperation(&p, eMetaOpMouseWheel, &Meta::MetaOperation_MouseWheel, nullptr),
              eMetaOpResultSuccess);
    int32_t i = 3;
    EXPECT_EQ(PerformMetaOperation(&i, eMetaOpMouseWheel, nullptr, nullptr), eMetaOpResultSuccess);
    EXPECT_EQ(i, 3);
}
