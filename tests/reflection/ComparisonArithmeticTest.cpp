#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "foundation/text/String.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "reflection/MetaOperations.h"

namespace {

class Operations : public ::testing::Test {
protected:
    void SetUp() override {
        Meta::MetaEquivalence_InitializeIntrinsics();
        Meta::MetaComparison_InitializeIntrinsics();
        Meta::MetaArithmetic_InitializeIntrinsics();
    }

    template <class T>
    static bool Equal(T a, T b) {
        Meta::EquivalenceInfo info{false, &b};
        EXPECT_EQ(PerformMetaOperation(&a, eMetaOpEquivalence, &Meta::MetaOperation_Equivalence, &info),
                  eMetaOpResultSuccess);
        return info.mbEqual;
    }

    // "=", "<", ">", or a combination, from the three flags.
    template <class T>
    static std::string Compare(T a, T b, MetaOpResult expected = eMetaOpResultSuccess) {
        Meta::ComparisonInfo info{false, false, false, &b};
        EXPECT_EQ(PerformMetaOperation(&a, eMetaOpComparison, &Meta::MetaOperation_Comparison, &info),
                  expected);
        std::string flags;
        if (info.mbEqual) flags += "=";
        if (info.mbLess) flags += "<";
        if (info.mbGreater) flags += ">";
        return flags;
    }

    template <class T>
    static T Arith(int op, T a, T b, T start = T{}) {
        T result = start;
        Meta::ArithmeticInfo info{op, &b, &result};
        EXPECT_EQ(PerformMetaOperation(&a, eMetaOpArithmetic, &Meta::MetaOperation_Arithmetic, &info),
                  eMetaOpResultSuccess);
        return result;
    }
};

TEST_F(Operations, ComparisonUsesTheSignednessOfTheType) {
    EXPECT_EQ(Compare<int8_t>(-1, 1), "<");
    EXPECT_EQ(Compare<uint8_t>(255, 1), ">");
    EXPECT_EQ(Compare<int16_t>(-300, -300), "=");
    EXPECT_EQ(Compare<uint32_t>(0xFFFFFFFFu, 0), ">");
    EXPECT_EQ(Compare<int32_t>(INT32_MIN, 0), "<");
    EXPECT_EQ(Compare<double>(1.5, 0.5), ">");
}

TEST_F(Operations, ANaNComparesAsEqualAndLess) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(Compare<float>(nan, 1.0f), "=<");
    EXPECT_EQ(Compare<float>(1.0f, nan), "=<");
    EXPECT_EQ(Compare<double>(std::nan(""), 0.0), "=<");
    EXPECT_EQ(Compare<float>(0.0f, -0.0f), "=");
}

TEST_F(Operations, SixtyFourBitIntegersHaveNoComparisonOrArithmetic) {
    EXPECT_EQ(Compare<int64_t>(1, 2, eMetaOpResultFailure), "");
    int64_t a = 1, b = 2, result = 9;
    Meta::ArithmeticInfo info{Meta::ArithmeticInfo::eAdd, &b, &result};
    EXPECT_EQ(PerformMetaOperation(&a, eMetaOpArithmetic, &Meta::MetaOperation_Arithmetic, &info),
              eMetaOpResultFailure);
    EXPECT_EQ(result, 9);
}

TEST_F(Operations, ArithmeticWrapsAtTheWidth) {
    EXPECT_EQ(Arith<int32_t>(Meta::ArithmeticInfo::eSubtract, 3, 5), -2);
    EXPECT_EQ(Arith<uint8_t>(Meta::ArithmeticInfo::eSubtract, 3, 5), 254);
    EXPECT_EQ(Arith<int8_t>(Meta::ArithmeticInfo::eAdd, 127, 1), -128);
    EXPECT_EQ(Arith<uint16_t>(Meta::ArithmeticInfo::eMultiply, 65535, 65535), 1);
    EXPECT_EQ(Arith<int32_t>(Meta::ArithmeticInfo::eMultiply, INT32_MAX, 2), -2);
    EXPECT_EQ(Arith<int16_t>(Meta::ArithmeticInfo::eMaximum, -7, 3), 3);
    EXPECT_EQ(Arith<uint16_t>(Meta::ArithmeticInfo::eMinimum, 7, 3), 3);
    EXPECT_EQ(Arith<double>(Meta::ArithmeticInfo::eAdd, 0.25, 0.5), 0.75);
    // An unknown operation writes nothing and still succeeds.
    EXPECT_EQ(Arith<int32_t>(7, 3, 5, 42), 42);
}

TEST_F(Operations, FloatMaximumAndMinimumFollowTheSignOfTheDifference) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(Arith<float>(Meta::ArithmeticInfo::eMaximum, 1.0f, 2.0f), 2.0f);
    EXPECT_EQ(Arith<float>(Meta::ArithmeticInfo::eMinimum, 1.0f, 2.0f), 1.0f);
    // a - b is NaN, which is not negative: the maximum is a, the minimum b.
    EXPECT_TRUE(std::isnan(Arith<float>(Meta::ArithmeticInfo::eMaximum, nan, 2.0f)));
    EXPECT_EQ(Arith<float>(Meta::ArithmeticInfo::eMinimum, nan, 2.0f), 2.0f);
    // double compares directly: with a NaN both pick b.
    EXPECT_EQ(Arith<double>(Meta::ArithmeticInfo::eMaximum, std::nan(""), 2.0), 2.0);
}

TEST_F(Operations, IntrinsicEquivalenceIsBitForBit) {
    EXPECT_FALSE(Equal(0.0f, -0.0f));
    EXPECT_FALSE(Equal(0.0, -0.0));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(Equal(nan, nan));
    EXPECT_TRUE(Equal<int16_t>(-5, -5));
    EXPECT_FALSE(Equal<uint32_t>(1, 2));
    EXPECT_TRUE(Equal<int64_t>(1ll << 40, 1ll << 40));  // the bytewise default
    EXPECT_FALSE(Equal(String("Name"), String("name")));
    EXPECT_TRUE(Equal(String("name"), String("name")));
    EXPECT_FALSE(Equal(String("name"), String("name ")));
}

struct Plain8 {
    static constexpr auto kMetaTypeName = MetaName{"OperationsTestPlain8"};
    uint32_t mA;
    uint32_t mB;
};

struct Base {
    static constexpr auto kMetaTypeName = MetaName{"OperationsTestBase"};
    int32_t mId = 0;
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        // clang-format off
        MetaDescribe<Base>(d,
                           {},
                           META_MEMBER(Base, mId, 0));
        // clang-format on
    }
};

struct Derived : Base {
    static constexpr auto kMetaTypeName = MetaName{"OperationsTestDerived"};
    String mName;
    float mLast = 0;
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        // clang-format off
        MetaDescribe<Derived>(d,
                              {},
                              META_BASE_CLASS(Derived, Base),
                              META_MEMBER(Derived, mName, 0),
                              META_MEMBER(Derived, mLast, 0));
        // clang-format on
    }
};

TEST_F(Operations, DefaultEquivalenceIsBytewiseWithoutMembersAndMemberwiseWithThem) {
    EXPECT_TRUE(Equal(Plain8{1, 2}, Plain8{1, 2}));
    EXPECT_FALSE(Equal(Plain8{1, 2}, Plain8{1, 3}));

    Derived a;
    a.mId = 4;
    a.mName = "x";
    a.mLast = 1.0f;
    Derived b = a;
    EXPECT_TRUE(Equal(a, b));
    b.mLast = 2.0f;
    EXPECT_FALSE(Equal(a, b));
    b = a;
    b.mId = 5;
    EXPECT_FALSE(Equal(a, b));
}

}  // namespace
