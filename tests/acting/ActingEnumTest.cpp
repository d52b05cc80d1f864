#include <gtest/gtest.h>

#include <functional>

#include "ActingFixture.h"
#include "acting/ActingPalette.h"
#include "acting/ActingPaletteGroup.h"
#include "animation/EnumeTangentModes.h"
#include "reflection/MetaDefaultOperations.h"

namespace {

using ActingEnumTest = ActingFixture;

template <class T>
MetaOpResult FromString(T& value, const char* text) {
    String s(text);
    return PerformMetaOperation(&value, eMetaOpFromString, nullptr, &s);
}
template <class T>
MetaOpResult ToString(T& value, String& text) {
    return PerformMetaOperation(&value, eMetaOpToString, nullptr, &text);
}

struct TextCase {
    const char* mName;
    std::function<int32_t(const char*, int32_t, MetaOpResult&)> mFromString;  // start value in, value out
    const char* mText;
    int32_t mStart;
    MetaOpResult mResult;
    int32_t mValue;
};

template <class T>
int32_t ConvertText(const char* text, int32_t start, MetaOpResult& result) {
    T value;
    value.mVal = start;
    result = FromString(value, text);
    return value.mVal;
}

TEST_F(ActingEnumTest, TextConvertsOnlyByAnExactName) {
    const TextCase cases[] = {
        {"active during", &ConvertText<ActingPalette::EnumActiveDuring>, "talking", 1, eMetaOpResultSuccess, 2},
        {"case differs", &ConvertText<ActingPalette::EnumActiveDuring>, "Talking", 3, eMetaOpResultFailure, 3},
        {"end relative", &ConvertText<ActingPalette::EnumEndRelativeTo>, "transition", 1, eMetaOpResultSuccess, 3},
        {"offset relative", &ConvertText<ActingPalette::EnumEndOffsetRelativeTo>, "both", 1, eMetaOpResultSuccess, 3},
        {"overrun", &ConvertText<ActingPalette::EnumOverrun>, "allowed", 0, eMetaOpResultSuccess, 1},
        {"idle transition", &ConvertText<ActingPaletteGroup::EnumIdleTransition>, "transitionEaseInOut", 1,
         eMetaOpResultSuccess, 2},
        {"tangent", &ConvertText<EnumeTangentModes>, "eTangentFlat", 0, eMetaOpResultSuccess, 4},
        {"tangent lower case", &ConvertText<EnumeTangentModes>, "etangentflat", 2, eMetaOpResultFailure, 2},
        {"prefix only", &ConvertText<EnumeTangentModes>, "eTangent", 1, eMetaOpResultFailure, 1},
    };
    for (const TextCase& c : cases) {
        MetaOpResult result = eMetaOpResultSuccess;
        EXPECT_EQ(c.mFromString(c.mText, c.mStart, result), c.mValue) << c.mName;
        EXPECT_EQ(result, c.mResult) << c.mName;
    }
}

TEST_F(ActingEnumTest, NumbersWithoutANameHaveNoText) {
    EnumeTangentModes smooth(eTangentSmooth);
    String text("kept");
    EXPECT_EQ(ToString(smooth, text), eMetaOpResultSuccess);
    EXPECT_EQ(text, "eTangentSmooth");
    EnumeTangentModes seven(7);
    text = "kept";
    EXPECT_EQ(ToString(seven, text), eMetaOpResultFailure);
    EXPECT_EQ(text, "kept");
    ActingPalette::EnumActiveDuring unnamed;  // 0 names nothing here
    EXPECT_EQ(ToString(unnamed, text), eMetaOpResultFailure);
    EXPECT_EQ(text, "kept");
}

TEST_F(ActingEnumTest, ConvertsFromAnInt) {
    ActingPalette::EnumOverrun overrun;
    int32_t five = 5;
    Meta::ConvertFromInfo info;
    info.mpSource = &five;
    info.mpSourceDescription = GetMetaClassDescription_int32();
    EXPECT_EQ(PerformMetaOperation(&overrun, eMetaOpConvertFrom, nullptr, &info), eMetaOpResultSuccess);
    EXPECT_EQ(overrun.mVal, 5);
}

}  // namespace
