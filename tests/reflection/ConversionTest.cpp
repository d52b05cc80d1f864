#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "containers/DCArray.h"
#include "foundation/math/Color.h"
#include "foundation/math/Vector.h"
#include "foundation/text/DebugString.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "reflection/Flags.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "reflection/MetaOperations.h"
#include "font/TextAlignment.h"

namespace {

class Conversion : public ::testing::Test {
protected:
    void SetUp() override {
        Meta::MetaConvertFrom_InitializeIntrinsics();
        Meta::MetaFromString_InitializeIntrinsics();
    }

    // ConvertFrom on `dst` from `src`, as every caller performs it.
    template <class D, class S>
    static MetaOpResult Convert(D& dst, const S& src) {
        Meta::ConvertFromInfo info{&src, MetaClassDescription_Typed<S>::GetMetaClassDescription()};
        return PerformMetaOperation(&dst, eMetaOpConvertFrom, &Meta::MetaOperation_ConvertFrom, &info);
    }

    template <class T>
    static MetaOpResult FromString(T& dst, const char* text) {
        String s(text);
        return PerformMetaOperation(&dst, eMetaOpFromString, &Meta::MetaOperation_FromString, &s);
    }
};

TEST_F(Conversion, ArrayOfStringsBecomesArrayOfSymbolsInFrontOfOldElements) {
    DCArray<String> texts;
    texts.Push_Back(String("Agent"));
    texts.Push_Back(String("module_prop"));
    DCArray<Symbol> symbols;
    EXPECT_EQ(Convert(symbols, texts), eMetaOpResultSuccess);
    ASSERT_EQ(symbols.GetSize(), 2);
    EXPECT_EQ(symbols[0], Symbol("agent"));
    EXPECT_EQ(symbols[1], Symbol("module_prop"));

    // Element i is added at index i: converting again puts the new elements first.
    DCArray<String> more;
    more.Push_Back(String("x"));
    EXPECT_EQ(Convert(symbols, more), eMetaOpResultSuccess);
    ASSERT_EQ(symbols.GetSize(), 3);
    EXPECT_EQ(symbols[0], Symbol("x"));
    EXPECT_EQ(symbols[1], Symbol("agent"));
}

TEST_F(Conversion, ElementsWithoutAConversionAreAddedNewlyConstructed) {
    DCArray<int32_t> ints;
    ints.Push_Back(7);
    ints.Push_Back(-3);
    DCArray<float> floats;
    EXPECT_EQ(Convert(floats, ints), eMetaOpResultSuccess);
    ASSERT_EQ(floats.GetSize(), 2);
    EXPECT_EQ(floats[0], 0.0f);
    EXPECT_EQ(floats[1], 0.0f);
}

TEST_F(Conversion, TypePairs) {
    bool flag = false;
    EXPECT_EQ(Convert(flag, int32_t{2}), eMetaOpResultSuccess);
    EXPECT_TRUE(flag);
    EXPECT_EQ(Convert(flag, int32_t{0}), eMetaOpResultSuccess);
    EXPECT_FALSE(flag);

    Color color(0.1f, 0.2f, 0.3f, 0.4f);
    EXPECT_EQ(Convert(color, ColorHDR(0.5f, 0.5f, 0.5f, 2.0f)), eMetaOpResultSuccess);
    EXPECT_EQ(color, Color(1.0f, 1.0f, 1.0f, 1.0f));

    ColorHDR hdr(0, 0, 0, 5.0f);
    EXPECT_EQ(Convert(hdr, Color(0.25f, 0.5f, 0.75f, 0.1f)), eMetaOpResultSuccess);
    EXPECT_EQ(hdr.r, 0.25f);
    EXPECT_EQ(hdr.b, 0.75f);
    EXPECT_EQ(hdr.intensity, 1.0f);

    Vector2 v(1, 2);
    EXPECT_EQ(Convert(v, 3.5f), eMetaOpResultSuccess);
    EXPECT_EQ(v.x, 3.5f);
    EXPECT_EQ(v.y, 3.5f);

    float intensity = 0;
    EXPECT_EQ(Convert(intensity, ColorHDR(1, 1, 1, 4.0f)), eMetaOpResultSuccess);
    EXPECT_EQ(intensity, 4.0f);
}

TEST_F(Conversion, AlignmentWrappersFromTheAlignmentBits) {
    const struct {
        int32_t mAlignment;
        int32_t mHorizontal;
        int32_t mVertical;
    } kCases[] = {{1, 1, 0}, {2, 2, 0}, {4, 3, 0}, {8, 0, 1}, {16, 0, 2}, {32, 0, 3}, {0, 0, 0}, {10, 0, 0}};
    for (const auto& c : kCases) {
        TextAlignmentType alignment;
        alignment.mAlignmentType = c.mAlignment;
        EnumHTextAlignmentType h;
        h.mVal = 9;
        EnumVTextAlignmentType v;
        v.mVal = 9;
        EXPECT_EQ(Convert(h, alignment), eMetaOpResultSuccess) << c.mAlignment;
        EXPECT_EQ(Convert(v, alignment), eMetaOpResultSuccess) << c.mAlignment;
        EXPECT_EQ(h.mVal, c.mHorizontal) << c.mAlignment;
        EXPECT_EQ(v.mVal, c.mVertical) << c.mAlignment;
    }
}

TEST_F(Conversion, InstalledIntegerConversionsTakeFlagsAndBoolOnly) {
    int32_t i = 9;
    EXPECT_EQ(Convert(i, Flags(0x40)), eMetaOpResultSuccess);
    EXPECT_EQ(i, 0x40);
    EXPECT_EQ(Convert(i, true), eMetaOpResultSuccess);
    EXPECT_EQ(i, 1);
    uint32_t u = 5;
    EXPECT_EQ(Convert(u, false), eMetaOpResultSuccess);
    EXPECT_EQ(u, 0u);

    // The default would copy an int32; the installed conversion takes the call first and refuses.
    i = 9;
    EXPECT_EQ(Convert(i, int32_t{4}), eMetaOpResultFailure);
    EXPECT_EQ(i, 9);
}

TEST_F(Conversion, UndefinedPairsFailAndLeaveTheDestination) {
    int32_t i = 17;
    EXPECT_EQ(Convert(i, 2.5f), eMetaOpResultFailure);
    EXPECT_EQ(i, 17);
    String s("keep");
    EXPECT_EQ(Convert(s, int32_t{1}), eMetaOpResultFailure);
    EXPECT_EQ(s, String("keep"));
    Color c(0.1f, 0.2f, 0.3f, 0.4f);
    EXPECT_EQ(Convert(c, 1.0f), eMetaOpResultFailure);
    EXPECT_EQ(c, Color(0.1f, 0.2f, 0.3f, 0.4f));
    Flags flags(3);
    EXPECT_EQ(Convert(flags, 1.0f), eMetaOpResultFailure);
    EXPECT_EQ(flags.mFlags, 3);
    EXPECT_EQ(Convert(flags, int32_t{5}), eMetaOpResultSuccess);
    EXPECT_EQ(flags.mFlags, 5);
}

TEST_F(Conversion, SymbolAndDebugStringTakeStringsAndHandOtherSourcesToTheDefault) {
    Symbol sym;
    EXPECT_EQ(Convert(sym, String("Name")), eMetaOpResultSuccess);
    EXPECT_EQ(sym, Symbol("name"));
    EXPECT_EQ(Convert(sym, 1.0f), eMetaOpResultFailure);
    EXPECT_EQ(sym, Symbol("name"));

    DebugString debug;
    EXPECT_EQ(Convert(debug, String("tool text")), eMetaOpResultSuccess);
    EXPECT_EQ(static_cast<const String&>(debug), String("tool text"));
}

TEST_F(Conversion, DefaultHoldsTheIntegerRowsThatTheInstallersShadow) {
    // Reached only when the default is performed directly.
    Meta::ConvertFromInfo info;
    int16_t narrow = 0;
    int32_t wide = 0x12345;
    info = {&wide, GetMetaClassDescription_int32()};
    EXPECT_EQ(Meta::MetaOperation_ConvertFrom(&narrow, GetMetaClassDescription_int16(), nullptr, &info),
              eMetaOpResultSuccess);
    EXPECT_EQ(narrow, 0x2345);
    uint32_t low = 0;
    uint64_t big = 0x100000007ull;
    info = {&big, GetMetaClassDescription_uint64()};
    EXPECT_EQ(Meta::MetaOperation_ConvertFrom(&low, GetMetaClassDescription_uint32(), nullptr, &info),
              eMetaOpResultSuccess);
    EXPECT_EQ(low, 7u);
}

struct FromStringCase {
    const char* mpText;
    MetaOpResult mResult;
    int64_t mExpected;  // the value afterwards; the start value is 77
};

TEST_F(Conversion, FromStringOfInt64) {
    const FromStringCase kCases[] = {
        {"-12", eMetaOpResultSuccess, -12},
        {"12a", eMetaOpResultFailure, 77},
        {" 12", eMetaOpResultFailure, 77},
        {"+12", eMetaOpResultFailure, 77},
        {"", eMetaOpResultSuccess, 0},
        {"-", eMetaOpResultSuccess, 0},
        {"9223372036854775807", eMetaOpResultSuccess, INT64_MAX},
        {"-9223372036854775808", eMetaOpResultSuccess, INT64_MIN},
        {"9223372036854775808", eMetaOpResultFailure, 77},
        {"18446744073709551617", eMetaOpResultFailure, 77},
        {"99999999999999999999", eMetaOpResultFailure, 77},
    };
    for (const FromStringCase& c : kCases) {
        int64_t value = 77;
        EXPECT_EQ(FromString(value, c.mpText), c.mResult) << c.mpText;
        EXPECT_EQ(value, c.mExpected) << c.mpText;
    }
}

TEST_F(Conversion, FromStringOfUInt64) {
    const struct {
        const char* mpText;
        MetaOpResult mResult;
        uint64_t mExpected;
    } kCases[] = {
        {"18446744073709551615", eMetaOpResultSuccess, UINT64_MAX},
        {"18446744073709551616", eMetaOpResultFailure, 77},
        {"99999999999999999999", eMetaOpResultFailure, 77},
        {"-1", eMetaOpResultFailure, 77},
        {"42", eMetaOpResultSuccess, 42},
        {"", eMetaOpResultSuccess, 0},
    };
    for (const auto& c : kCases) {
        uint64_t value = 77;
        EXPECT_EQ(FromString(value, c.mpText), c.mResult) << c.mpText;
        EXPECT_EQ(value, c.mExpected) << c.mpText;
    }
}

TEST_F(Conversion, FromStringOfBool) {
    const struct {
        const char* mpText;
        bool mExpected;
    } kCases[] = {{"true", true}, {"1", true},    {"True", true},  {"TRUE", true},   {"t", true},
                  {"T", true},    {"yes", false}, {"tRUE", false}, {" true", false}, {"", false}};
    for (const auto& c : kCases) {
        bool value = !c.mExpected;
        EXPECT_EQ(FromString(value, c.mpText), eMetaOpResultSuccess) << c.mpText;
        EXPECT_EQ(value, c.mExpected) << c.mpText;
    }
}

TEST_F(Conversion, FromStringOfNarrowIntegersStopsAtTheFirstStrayCharacter) {
    int32_t i = 5;
    EXPECT_EQ(FromString(i, "12a"), eMetaOpResultSuccess);
    EXPECT_EQ(i, 12);
    EXPECT_EQ(FromString(i, "  -40x"), eMetaOpResultSuccess);
    EXPECT_EQ(i, -40);
    EXPECT_EQ(FromString(i, "abc"), eMetaOpResultSuccess);
    EXPECT_EQ(i, 0);
    // A 32-bit long conversion saturates.
    EXPECT_EQ(FromString(i, "99999999999"), eMetaOpResultSuccess);
    EXPECT_EQ(i, INT32_MAX);
    int8_t small = 0;
    EXPECT_EQ(FromString(small, "300"), eMetaOpResultSuccess);
    EXPECT_EQ(small, static_cast<int8_t>(300 & 0xFF));
    uint16_t u16 = 0;
    EXPECT_EQ(FromString(u16, "-1"), eMetaOpResultSuccess);
    EXPECT_EQ(u16, 0xFFFF);
    uint32_t u32 = 0;
    EXPECT_EQ(FromString(u32, "4294967297"), eMetaOpResultSuccess);
    EXPECT_EQ(u32, 0xFFFFFFFFu);
    EXPECT_EQ(FromString(u32, "-5"), eMetaOpResultSuccess);
    EXPECT_EQ(u32, 0u - 5u);
}

TEST_F(Conversion, FromStringOfRealsTextsAndTypesWithoutOne) {
    float f = 1;
    EXPECT_EQ(FromString(f, "2.5e1xyz"), eMetaOpResultSuccess);
    EXPECT_EQ(f, 25.0f);
    double d = 1;
    EXPECT_EQ(FromString(d, "nothing"), eMetaOpResultSuccess);
    EXPECT_EQ(d, 0.0);
    String s("old");
    EXPECT_EQ(FromString(s, "new text"), eMetaOpResultSuccess);
    EXPECT_EQ(s, String("new text"));
    DebugString debug;
    EXPECT_EQ(FromString(debug, "dbg"), eMetaOpResultSuccess);
    EXPECT_EQ(static_cast<const String&>(debug), String("dbg"));
    Symbol sym;
    EXPECT_EQ(FromString(sym, "12345"), eMetaOpResultSuccess);
    EXPECT_EQ(sym, Symbol("12345"));
    // A type without a FromString of its own falls to the default: failure, untouched.
    Flags flags(6);
    EXPECT_EQ(FromString(flags, "1"), eMetaOpResultFailure);
    EXPECT_EQ(flags.mFlags, 6);
}

}  // namespace
